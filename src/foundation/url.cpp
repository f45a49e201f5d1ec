/*
 * Splits URL text into parts, resolves one set of parts against another and writes parts back as a
 * string, with percent-encoding and path helpers beside that. URLParse fills a URLParts,
 * URLResolve combines a reference with its base through ResolvePath and NormalizePath, and
 * URLMakeString joins the result into text again. Strings are built in std::string or string_view
 * and then copied into the caller's pool by Dup, so they live as long as that pool. No state is
 * kept between calls.
 */
#include "foundation/url.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mempool.h"

static char *Dup(MemPool *pool, std::string_view s) { return MPStrNDup(pool, s.data(), s.size()); }

// atoi without its overflow: a number beyond an int reads as the nearest int,
// so that a port far too large stays a port that does not exist instead of
// wrapping round to one that does.
static int PortNumber(const char *text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
  // The sign is read before the digits, so "-5" gives -5 and text without digits gives 0.
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    // Checked after each digit: value is at most INT_MAX before the next multiplication by ten, so
    // the long long itself cannot overflow however many digits follow.
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

URLParts *URLParse(MemPool *pool, const char *text) {
  auto *u = MPNew<URLParts>(pool);
  if (text == nullptr) return u;
  while (*text != '\0' && static_cast<unsigned char>(*text) <= 32) text++;

  const char *colon = std::strchr(text, ':');
  const char *delim = std::strchr(text, '/');
  if (delim == nullptr) delim = std::strchr(text, ';');
  if (delim == nullptr) delim = std::strchr(text, '?');
  if (delim == nullptr) delim = std::strchr(text, '#');

  // A colon behind the delimiter belongs to the path: "a/b:c" has no scheme.
  if (colon != nullptr && (delim == nullptr || colon < delim)) u->scheme = Dup(pool, {text, size_t(colon - text)});

  const char *filename = nullptr;
  if (delim != nullptr) {
    // Two slashes announce a host only directly after the colon, or at the very start of text that
    // holds no colon. The "//" inside "a//b" therefore stays part of the path.
    bool authority = delim[0] == '/' && delim[1] == '/' &&
                     ((colon == nullptr && delim == text) || (colon != nullptr && delim == colon + 1));
    if (authority) {
      const char *t = delim + 2;
      const char *slash = std::strchr(t, '/');
      if (slash != nullptr) {
        u->hostname = Dup(pool, {t, size_t(slash - t)});
        filename = slash;
      } else {
        u->hostname = MPStrDup(pool, t);
      }
    } else if (colon != nullptr && colon < delim) {
      filename = colon + 1;
    } else {
      filename = text;
    }
  } else {
    filename = colon != nullptr ? colon + 1 : text;
  }

  if (u->hostname != nullptr) {
    // User info must come off before the port is looked for, or the colon in "me:pw@host" would be
    // taken for the port's. Username, password and hostname end up as pointers into one shared
    // pool string, separated by the NULs written here.
    char *at = std::strchr(u->hostname, '@');
    if (at != nullptr) {
      *at = '\0';
      char *user = u->hostname;
      u->hostname = at + 1;
      char *c = std::strchr(user, ':');
      if (c != nullptr) {
        *c = '\0';
        u->password = c + 1;
      }
      u->username = user;
    }
    // An IPv6 address is written in brackets, its colons are not the port's;
    // the hostname is the address itself. Without a closing bracket the text
    // is no address and the first colon starts the port as usual.
    char *close = u->hostname[0] == '[' ? std::strchr(u->hostname, ']') : nullptr;
    // "[::1]:8080" becomes hostname "::1" and port 8080; URLHostForm puts the brackets back when
    // the URL is written.
    if (close != nullptr) {
      *close = '\0';
      if (close[1] == ':') u->port = PortNumber(close + 2);
      u->hostname++;
    } else if (char *c = std::strchr(u->hostname, ':'); c != nullptr) {
      u->port = PortNumber(c + 1);
      *c = '\0';
    }
  }

  if (filename != nullptr) {
    u->filename = MPStrDup(pool, filename);
    char *hash = std::strchr(u->filename, '#');
    if (hash != nullptr) {
      u->fragment = hash + 1;
      *hash = '\0';
    }
    // Text such as "#top" leaves nothing before the hash; filename is then NULL, which ResolvePath
    // passes on as NULL.
    if (u->filename[0] == '\0') u->filename = nullptr;
  }
  return u;
}

// Collapses "//", drops "." segments and lets ".." remove the segment before
// it (never climbing above the root). A trailing "." or ".." keeps the slash.
static std::string NormalizePath(std::string_view path) {
  std::vector<std::string_view> segs;
  bool trailing = false;
  size_t i = 0;
  // The bound includes path.size() so that a final "/" yields one last empty segment, which sets
  // trailing. "/a/b/../c/" gives the segments a and c, and so "/a/c/".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    bool last = j >= path.size();
    if (seg.empty()) {
      if (last) trailing = true;
    } else if (seg == ".") {
      if (last) trailing = true;
    } else if (seg == "..") {
      // With no segment left to remove, ".." is simply dropped: "/../a" becomes "/a".
      if (!segs.empty()) segs.pop_back();
      if (last) trailing = true;
    } else {
      segs.push_back(seg);
      trailing = false;
    }
    i = j + 1;
  }
  std::string out;
  for (auto s : segs) {
    out += '/';
    out += s;
  }
  if (out.empty()) return "/";
  if (trailing) out += '/';
  return out;
}

// Only relative paths are joined to the base and normalized; one starting with "/" is copied as it
// stands. A leading "~" gets a slash in front, the "/~" form that ExpandHome also accepts.
static char *ResolvePath(MemPool *pool, const char *path, const char *basepath) {
  if (path == nullptr) return nullptr;
  if (path[0] == '/') return MPStrDup(pool, path);
  if (path[0] == '~') return Dup(pool, std::string("/") + path);
  std::string joined = "/";
  if (basepath != nullptr && basepath[0] == '/') {
    std::string_view b(basepath);
    // Keeps the base up to and including its last slash. Base "/docs/a.html" with path
    // "../img/x.gif" is joined as "/docs//../img/x.gif" and normalized to "/img/x.gif".
    joined = std::string(b.substr(0, b.rfind('/') + 1));
  }
  joined += '/';
  joined += path;
  return Dup(pool, NormalizePath(joined));
}

URLParts *URLCopy(MemPool *pool, const URLParts *p) {
  auto *u = MPNew<URLParts>(pool);
  u->scheme = MPStrDup(pool, p->scheme);
  u->username = MPStrDup(pool, p->username);
  u->password = MPStrDup(pool, p->password);
  u->hostname = MPStrDup(pool, p->hostname);
  u->port = p->port;
  u->filename = MPStrDup(pool, p->filename ? p->filename : "/");
  u->fragment = MPStrDup(pool, p->fragment);
  return u;
}

URLParts *URLResolve(MemPool *pool, const URLParts *rel, const URLParts *base) {
  // Both schemes must be present and differ for the base to be ignored; a reference without a
  // scheme, or with the same one in another case, goes on below.
  if (rel->scheme != nullptr && base->scheme != nullptr && strcasecmp(rel->scheme, base->scheme) != 0) {
    URLParts *u = URLCopy(pool, rel);
    if (u->hostname == nullptr) u->hostname = MPStrDup(pool, "localhost");
    if (rel->filename != nullptr) u->filename = ResolvePath(pool, rel->filename, nullptr);
    return u;
  }
  auto *u = MPNew<URLParts>(pool);
  const char *scheme = rel->scheme ? rel->scheme : base->scheme ? base->scheme : "file";
  u->scheme = MPStrDup(pool, scheme);
  if (rel->hostname != nullptr) {
    u->hostname = MPStrDup(pool, rel->hostname);
    // Port and host travel together: a reference naming its own host without a port gets 0, not
    // the base's port.
    u->port = rel->port;
  } else if (base->hostname != nullptr) {
    u->hostname = MPStrDup(pool, base->hostname);
    u->port = base->port;
  } else {
    u->hostname = MPStrDup(pool, "localhost");
  }
  u->filename = ResolvePath(pool, rel->filename, base->filename);
  // User info comes from the reference alone, so a base's name and password are not carried over
  // to the resolved URL.
  u->username = MPStrDup(pool, rel->username);
  u->password = MPStrDup(pool, rel->password);
  u->fragment = MPStrDup(pool, rel->fragment);
  return u;
}

char *URLMakeString(MemPool *pool, const URLParts *p, bool with_fragment) {
  const char *scheme = p->scheme && *p->scheme ? p->scheme : "file";
  const char *path = p->filename && *p->filename ? p->filename : "/";
  bool host = p->hostname && *p->hostname;
  bool frag = with_fragment && p->fragment;
  std::string s = scheme;
  s += ':';
  if (host) {
    s += "//";
    s += URLHostForm(pool, p->hostname);
    // 0 means that no port was given, so none is written.
    if (p->port != 0) {
      s += ':';
      s += std::to_string(p->port);
    }
  }
  s += path;
  if (frag) {
    s += '#';
    s += p->fragment;
  }
  return Dup(pool, s);
}

char *URLHostForm(MemPool *pool, const char *host) {
  if (host == nullptr) return nullptr;
  if (std::strchr(host, ':') == nullptr) return MPStrDup(pool, host);
  return Dup(pool, std::string("[") + host + "]");
}

char *URLGetScheme(MemPool *pool, const char *text) {
  if (text == nullptr) return nullptr;
  // Stops at whichever of the four characters comes first; for "/a:b" that is the slash, so there
  // is no scheme.
  const char *c = std::strpbrk(text, ":/?#");
  if (c == nullptr || *c != ':') return nullptr;
  return Dup(pool, {text, size_t(c - text)});
}

static char *Escape(MemPool *pool, const char *text, bool form_mode, bool keep_slashes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kSafe = "$-_.'(),+!*";
  size_t len = std::strlen(text);
  // Each byte grows to at most three characters, and the extra bytes hold the final NUL and keep
  // the request above zero for empty text.
  auto *out = static_cast<char *>(MPGet(pool, 3 * len + 2));
  char *o = out;
  for (const char *s = text; *s; s++) {
    auto c = static_cast<unsigned char>(*s);
    // In form mode "a b+c" becomes "a+b%2Bc": a literal plus has to be escaped because "+" now
    // stands for a space. The c < 128 test keeps bytes outside ASCII escaped whatever the locale's
    // isalnum says.
    if (form_mode && c == ' ') {
      *o++ = '+';
    } else if ((form_mode && c == '+') ||
               !((c < 128 && std::isalnum(c)) || kSafe.find(char(c)) != std::string_view::npos ||
                 (keep_slashes && c == '/'))) {
      *o++ = '%';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
    } else {
      *o++ = char(c);
    }
  }
  *o = '\0';
  return out;
}

char *URLEscape(MemPool *pool, const char *text, bool form_mode) {
  return Escape(pool, text, form_mode, false);
}

char *URLEscapePath(MemPool *pool, const char *path) { return Escape(pool, path, false, true); }

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char *URLDecodePart(MemPool *pool, const char *text, size_t *length) {
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(MPGet(pool, n + 1));
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    // Both digits must lie inside the text, so a "%4" at the end is copied unchanged, as is "%zz".
    // Decoded output is not scanned again: "%2541" gives "%41".
    int hi = text[i] == '%' && i + 2 < n ? HexValue(text[i + 1]) : -1;
    int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
    if (lo >= 0) {
      out[o++] = char(hi * 16 + lo);
      i += 2;
    } else {
      out[o++] = text[i];
    }
  }
  out[o] = '\0';
  *length = o;
  return out;
}

char *ExpandHome(MemPool *pool, const char *path) {
  if (path == nullptr) return nullptr;
  const char *t = nullptr;
  if (path[0] == '~') t = path;
  else if (path[0] == '/' && path[1] == '~') t = path + 1;
  if (t == nullptr) return MPStrDup(pool, path);
  const char *after = t + 1;
  if (*after == '/' || *after == '\0') {
    const char *home = std::getenv("HOME");
    if (home == nullptr) return nullptr;
    // after still starts with its slash or is empty, so with HOME "/home/u" the path "~/x" gives
    // "/home/u/x" and "~" gives "/home/u".
    return Dup(pool, std::string(home) + after);
  }
  const char *end = std::strchr(after, '/');
  std::string user = end ? std::string(after, end) : std::string(after);
  // getpwnam returns storage that a later call may overwrite, so the directory is copied into the
  // pool before returning.
  struct passwd *pw = getpwnam(user.c_str());
  if (pw == nullptr || pw->pw_dir == nullptr) return nullptr;
  return Dup(pool, std::string(pw->pw_dir) + (end ? end : ""));
}

std::vector<std::string_view> SplitTokens(std::string_view text, char separator) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string_view::npos) j = text.size();
    // An empty stretch between separators is skipped: "a,,b" split at "," gives "a" and "b".
    if (j > i) tokens.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return tokens;
}

const char *PathBaseName(const char *path) {
  if (path == nullptr) return nullptr;
  const char *slash = std::strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  // The result points into path rather than to a copy; "/a/b/" ends in a slash and gives NULL.
  return *base ? base : nullptr;
}

char *MakeTempName(MemPool *pool) {
  auto *buf = static_cast<char *>(MPGet(pool, 16));
  std::snprintf(buf, 15, "%s/%d%ld", ".", int(getpid()), long(std::time(nullptr)));
  return buf;
}
