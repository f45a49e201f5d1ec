#include "browser/address.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"

// The cast keeps bytes above 127, as in UTF-8 names, from comparing as negative and being trimmed
// as blanks.
static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

static std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

static bool IsLabel(std::string_view label) {
  // The DNS limits: 1 to 63 characters with no hyphen at either end.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
  return true;
}

// Decimal digits only, at most max_digits of them, worth low to high.
static bool IsNumberIn(std::string_view s, size_t max_digits, long low, long high) {
  // The length check also bounds value: five digits reach at most 99999, so a long cannot
  // overflow, and "00080" passes as port 80.
  if (s.empty() || s.size() > max_digits) return false;
  long value = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

static bool IsPort(std::string_view s) { return IsNumberIn(s, 5, 1, 65535); }
static bool IsOctet(std::string_view s) { return IsNumberIn(s, 3, 0, 255); }

static bool IsIPv4(std::string_view name) {
  for (int i = 0; i < 3; i++) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos || !IsOctet(name.substr(0, dot))) return false;
    name.remove_prefix(dot + 1);
  }
  // What is left must be one octet with no dot: "1.2.3.4.5" fails here on "4.5", while "1.2.3"
  // already fails in the loop's third pass.
  return IsOctet(name);
}

// "example.org" is far likelier meant as a site than as a URL with no scheme,
// but "notes" or "a b" is not: only what has the shape of a host name counts.
static bool LooksLikeHost(std::string_view word) {
  std::string_view host = word.substr(0, word.find_first_of("/?#"));
  bool has_port = false;
  if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    if (!IsPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
    has_port = true;
  }
  if (host.empty() || host.size() > 253) return false;
  int labels = 0;
  std::string_view rest = host, last;
  while (true) {
    size_t dot = rest.find('.');
    last = rest.substr(0, dot);
    // A trailing dot leaves an empty last label, so "example.org." is not a host.
    if (!IsLabel(last)) return false;
    labels++;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (has_port || (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0)) return true;
  return labels >= 2 && (IsLetter(last.front()) || IsIPv4(host));
}

static Request *FileRequest(BrowserContext *ctx, MemPool *pool, const char *path) {
  if (path == nullptr || path[0] != '/') return nullptr;
  std::string url = std::string("file://localhost") + URLEscapePath(pool, path);
  return RequestCreate(ctx, url.c_str(), nullptr);
}

// The working directory as a base URL, its name encoded like any path; NULL
// when it is unknown (resolving against "/" instead would open another file
// than the one named).
static const char *WorkingDirectoryURL(MemPool *pool) {
  char *cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return nullptr;
  std::string base = std::string("file:") + URLEscapePath(pool, cwd);
  std::free(cwd);
  // Without the final slash, resolving "a" against "file:/home/x" would replace "x" instead of
  // adding to it; the root directory already ends in one.
  if (base.back() != '/') base += '/';
  return MPStrDup(pool, base.c_str());
}

static Request *RelativeFileRequest(BrowserContext *ctx, MemPool *pool, const std::string &path) {
  const char *base = WorkingDirectoryURL(pool);
  return base != nullptr ? RequestCreate(ctx, URLEscapePath(pool, path.c_str()), base) : nullptr;
}

static bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

static Request *Decide(BrowserContext *ctx, MemPool *pool, const std::string &word, AddressPlace place) {
  if (word.empty()) return nullptr;
  if (word[0] == '/') return FileRequest(ctx, pool, word.c_str());
  if (word[0] == '~') return FileRequest(ctx, pool, ExpandHome(pool, word.c_str()));
  const bool command_line = place == AddressPlace::command_line;
  const char *scheme = URLGetScheme(pool, word.c_str());
  // An unregistered scheme does not settle the reading: "localhost:8080" reads as scheme
  // "localhost", yet goes on to the host test.
  if (scheme == nullptr || ProtocolFind(ctx, scheme) == nullptr) {
    if (command_line && FileExists(word)) return RelativeFileRequest(ctx, pool, word);
    if (LooksLikeHost(word)) return RequestCreate(ctx, ("http://" + word).c_str(), nullptr);
    if (command_line && scheme == nullptr) return RelativeFileRequest(ctx, pool, word);
  }
  return RequestCreate(ctx, word.c_str(), command_line ? WorkingDirectoryURL(pool) : nullptr);
}

Request *AddressRequest(BrowserContext *ctx, const char *text, AddressPlace place) {
  if (text == nullptr) return nullptr;
  MemPool *pool = MPCreate();
  Request *request = Decide(ctx, pool, std::string(Trim(text)), place);
  MPDestroy(pool);
  if (request != nullptr) {
    request->user_action = true;
    // What the user wrote is no link of a page: the base it was resolved
    // against names no referrer (the HTTP client takes the Referer from it).
    request->base = nullptr;
  }
  return request;
}
