// Cookies: the jar that keeps what servers set with Set-Cookie and gives
// back the Cookie line of every request, by the rules of today's browsers.
//
// Setting: a Set-Cookie value is "name=value" and attributes Expires,
// Max-Age (before Expires), Domain, Path, Secure, HttpOnly and SameSite.
// A cookie is refused when
// - name and value hold more than kCookieMaxBytes bytes together, or any
//   control byte (a tab too: the jar file is tab-separated), or both are
//   empty;
// - its Domain is a public suffix ("com", "co.uk", by libpsl's list) other
//   than the host itself, or a domain the host does not belong to;
// - it says Secure, or its name begins with "__Secure-" or "__Host-", and
//   did not come over https; a "__Host-" cookie must also have no Domain
//   and the path "/";
// - it did not come over https and would replace a Secure cookie of the same
//   name whose domain and path cover it;
// - it says SameSite=None without Secure, or it is not SameSite=None and
//   came with a request another site's page made (a picture, a frame).
// A cookie whose time is past removes the one it matches. At most
// kCookieMaxPerSite cookies are kept for one site (the registrable domain)
// and kCookieMaxTotal in all: past either the least recently used goes
// first. An expiry is at most kCookieMaxAgeDays days ahead.
//
// Sending: the cookies whose domain and path match the request, Secure ones
// over https only, in the Cookie line "a=1; b=2" with the longest paths
// first and, among equal paths, the oldest first. A request another site's
// page made gets only SameSite=None cookies.
//
// The jar file is the "Netscape cookie file" that curl and wget read and
// write: comment lines, then one line per cookie of seven tab-separated
// fields (domain, TRUE when the cookie covers subdomains, path, TRUE when
// Secure, expiry in seconds since the epoch, name, value); "#HttpOnly_"
// before the domain marks an HttpOnly cookie. Session cookies are never
// written, nor is SameSite (the format has no place for it: a cookie read
// back is treated as one without the attribute). The file is written beside
// itself and renamed over, with mode 0600. A file that exists but cannot be
// read, or holds a line that is neither a comment nor a cookie, is left
// alone for the rest of the run: it is never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BrowserContext;
struct URLParts;

inline constexpr size_t kCookieMaxBytes = 4096;
inline constexpr size_t kCookieMaxPerSite = 50;
inline constexpr size_t kCookieMaxTotal = 3000;
inline constexpr int64_t kCookieMaxAgeDays = 400;

enum class CookieSameSite : uint8_t { unset, none, lax, strict };

// Which requests take part in cookies ("http.cookies": "all", "firstParty",
// "none"). first_party, the default: a request another site's page made (a
// picture, a frame) neither sets nor gets any.
enum class CookiePolicy : uint8_t { all, first_party, none };

struct Cookie {
  std::string name, value;
  std::string domain;  // lower case, no leading dot
  std::string path;
  std::string site;    // CookieSite(domain), kept for the per-site limit
  int64_t expiry = 0;  // seconds since the epoch; meaningful when persistent
  uint64_t created = 0;   // the jar's clock when first set (kept when replaced)
  uint64_t accessed = 0;  // the jar's clock when last set or sent
  bool persistent = false;
  bool host_only = false;
  bool secure = false;
  bool http_only = false;
  CookieSameSite same_site = CookieSameSite::unset;
};

// The request a cookie comes with or goes to.
struct CookieTarget {
  std::string_view host;  // host name (lower case) or address, no port, no brackets
  std::string_view path;  // the request's path, query and fragment left out
  bool secure = false;    // over https
  // The request is for a document of its own or for a page of its own site:
  // false for another site's picture or frame.
  bool same_site = true;
};

enum class CookieResult { stored, removed, refused };

class CookieJar {
 public:
  // file: where the jar is kept; "" keeps it in memory only.
  explicit CookieJar(std::string file = {});

  // Reads the file (none is an empty jar). False when it exists but is
  // unreadable or malformed: the jar then never writes it.
  bool Load(int64_t now);
  // Writes the persistent cookies to the file (beside and renamed, 0600).
  // False when it could not, or must not (after a failed Load, or no file).
  bool Save(int64_t now);
  // The file's text for the persistent cookies that have not expired.
  std::string Write(int64_t now) const;
  // Adds the cookies of a jar file's text; false (and nothing added) when a
  // line is malformed.
  bool Read(std::string_view text, int64_t now);

  CookieResult Set(const CookieTarget &target, std::string_view set_cookie, int64_t now);
  // The value of the Cookie line for target ("" when none applies); the
  // cookies sent count as used.
  std::string Header(const CookieTarget &target, int64_t now);

  const std::vector<Cookie> &cookies() const { return cookies_; }
  const std::string &file() const { return file_; }
  bool writable() const { return writable_; }
  // Persistent cookies changed since the last Save.
  bool dirty() const { return dirty_; }

 private:
  void Store(Cookie cookie, int64_t now);
  void Evict(int64_t now, const std::string &site);
  void DropExpired(int64_t now);

  std::string file_;
  std::vector<Cookie> cookies_;
  uint64_t clock_ = 0;
  bool writable_ = true;
  bool dirty_ = false;
};

// ---- pieces, usable on their own -------------------------------------------

// A cookie date (Expires) in seconds since the epoch; false when the text
// holds no valid date.
bool CookieParseDate(std::string_view text, int64_t *seconds);
// The site of a host: its registrable domain ("example.co.uk" for
// "www.example.co.uk"), or the host itself for an address or a public suffix.
std::string CookieSite(std::string_view host);
// Whether host is a public suffix by libpsl's list.
bool CookieIsPublicSuffix(std::string_view host);

// ---- the program's jar ------------------------------------------------------

// The context's jar, made at the first call: its file is "http.cookieFile"
// (default "~/.vorlane/cookies"), read then. A file that cannot be read is
// named on standard error.
CookieJar *CookieJarOf(BrowserContext *ctx);
CookiePolicy CookiePolicyOf(BrowserContext *ctx);
// The Cookie value for a request to url made for the page first_party (NULL:
// a document of its own), by the policy; "" when none.
std::string CookieHeaderFor(BrowserContext *ctx, const URLParts *url, const char *first_party);
// Takes a Set-Cookie value that came with the response to such a request.
// Persistent changes are written from the task queue.
void CookieSetFrom(BrowserContext *ctx, const URLParts *url, const char *first_party,
                   const char *set_cookie);
// Writes what changed and frees the jar (the context's teardown).
void CookieJarClose(BrowserContext *ctx);
