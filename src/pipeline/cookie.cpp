/*
 * Parses Set-Cookie fields into a jar, picks the cookies that go out with a request, and keeps the
 * persistent ones in a tab-separated text file. A request passes through TargetOf, which applies
 * the policy and reduces the URL to host, path and two flags, and then through the jar's Header or
 * Set. The jar and its settings hang off the context, are made on first use by RecordOf and live
 * until CookieJarClose. Changes to persistent cookies mark the jar dirty, which leads to one
 * scheduled write, and closing writes whatever is still unsaved.
 */
#include "pipeline/cookie.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpsl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "pipeline/state.h"
#include "pipeline/task.h"

// An attribute value longer than this is ignored (the cookie stays).
static constexpr size_t kMaxAttributeValue = 1024;
// The longest lifetime in seconds, applied to both Expires and Max-Age. Clamping to it also keeps
// the digit loop for Max-Age from overflowing.
static constexpr int64_t kMaxAge = kCookieMaxAgeDays * 24 * 60 * 60;
// A jar file larger than this is not a jar this program wrote.
static constexpr off_t kMaxFileBytes = 64 << 20;

// ---- text helpers -----------------------------------------------------------

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs go, and the result is a view into the caller's text, so it lives no longer
// than that text does.
static std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Tab and newline count as control bytes, so a name or value that passes cannot break the
// tab-separated lines of the jar file. The cast to unsigned lets bytes from 0x80 up pass.
static bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// The sizes are compared first because a view need not end in a NUL, and because strncasecmp alone
// would accept a mere prefix.
static bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

static bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

static std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The copy into a string supplies the NUL that inet_pton needs, and 16 bytes hold the larger of
// the two address forms.
static bool IsAddress(std::string_view host) {
  std::string text(host);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// ---- public suffixes and sites -----------------------------------------------

// libpsl's newest list: the one built in, or the system's when that is newer.
static const psl_ctx_t *PublicSuffixes() {
  // Looked up once, by the first caller, and kept for the life of the program. It is still null
  // when libpsl has neither list, which both callers handle.
  static const psl_ctx_t *psl = [] {
    const psl_ctx_t *latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return psl;
}

bool CookieIsPublicSuffix(std::string_view host) {
  if (host.empty() || IsAddress(host)) return false;
  const psl_ctx_t *psl = PublicSuffixes();
  std::string text = Lower(host);
  // Without a list every single-label name counts as one, as the list's
  // default rule has it.
  if (!psl) return text.find('.') == std::string::npos;
  return psl_is_public_suffix2(psl, text.c_str(), PSL_TYPE_ANY) != 0;
}

std::string CookieSite(std::string_view host) {
  std::string text = Lower(host);
  if (text.empty() || IsAddress(text)) return text;
  const psl_ctx_t *psl = PublicSuffixes();
  const char *site = psl ? psl_registrable_domain(psl, text.c_str()) : nullptr;
  return site ? std::string(site) : text;
}

// host is domain, or a name ending in "." + domain.
static bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.' && !IsAddress(host);
}

// The path a cookie without Path gets: the request path up to its last "/".
static std::string DefaultPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return "/";
  size_t slash = path.rfind('/');
  // "/a/b" gives "/a", while "/a" has its last slash at 0 and gives "/" rather than an empty path.
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

static bool PathMatches(std::string_view request, std::string_view cookie) {
  if (request == cookie) return true;
  if (request.size() <= cookie.size() || request.substr(0, cookie.size()) != cookie) return false;
  // The prefix has to end at a segment: "/doc" covers "/doc/x" but not "/docs", and "/doc/" covers
  // "/doc/x" by its own final slash. Reading back() relies on cookie paths never being empty,
  // which Set and ParseLine ensure by requiring a leading "/".
  return cookie.back() == '/' || request[cookie.size()] == '/';
}

// ---- dates --------------------------------------------------------------------

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
static int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps it out of the month arithmetic.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 to round down to its
  // 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since March 1, built on five months from March having 153 days: March gives 2 / 5 = 0,
  // April 155 / 5 = 31, May 308 / 5 = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. For 1970-01-01 the year becomes 1969, so era is 4 and doe 135080, and
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The colon (0x3a) is left out of the ranges so that "08:49:37" stays one token.
static bool IsDateDelimiter(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) || (u >= 0x5b && u <= 0x60) ||
         (u >= 0x7b && u <= 0x7e);
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 1 to max_digits digits at the start of token, followed by anything but a digit.
static bool LeadingNumber(std::string_view token, size_t min_digits, size_t max_digits, int *value,
                          size_t *used = nullptr) {
  size_t n = 0;
  int v = 0;
  while (n < token.size() && IsDigit(token[n])) {
    // One digit too many refuses the token instead of cutting it short, so "1994" is not read as
    // day 19.
    if (n == max_digits) return false;
    v = v * 10 + (token[n] - '0');
    n++;
  }
  if (n < min_digits) return false;
  *value = v;
  if (used) *used = n;
  return true;
}

// hh:mm:ss, each of one or two digits, anything after the seconds allowed.
static bool ParseTime(std::string_view token, int *h, int *m, int *s) {
  int *parts[3] = {h, m, s};
  for (int i = 0; i < 3; i++) {
    size_t used = 0;
    // The parts are written as they are read, so a token such as "06" changes the hour before it
    // fails. The caller uses them only after a success, which has set all three.
    if (!LeadingNumber(token, 1, 2, parts[i], &used)) return false;
    token.remove_prefix(used);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    }
  }
  return true;
}

// 1 to 12 for the first three letters of a month's name, any case; else 0.
static int MonthOf(std::string_view letters) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; i++)
    if (EqualNoCase(letters, kMonths[i])) return i + 1;
  return 0;
}

// Takes the fields in nearly any order, each from the first token that fits, and ignores words
// such as the weekday or "GMT". "Sun, 06 Nov 1994 08:49:37 GMT" is day 9075 and second 31777 of
// that day, so *seconds becomes 784111777. On false *seconds is untouched.
bool CookieParseDate(std::string_view text, int64_t *seconds) {
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(text[i])) i++;
    size_t start = i;
    while (i < text.size() && !IsDateDelimiter(text[i])) i++;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    int value = 0;
    // The order of the tests matters: "08:49:37" would also pass as day 8, and "06" as a year, so
    // the time is tried before the day and the day before the year.
    if (!have_time && ParseTime(token, &hour, &minute, &second)) {
      have_time = true;
    } else if (!have_day && LeadingNumber(token, 1, 2, &value)) {
      have_day = true;
      day = value;
    } else if (!have_month && token.size() >= 3 &&
               (month = MonthOf(token.substr(0, 3))) != 0) {
      have_month = true;
    } else if (!have_year && LeadingNumber(token, 2, 4, &value)) {
      have_year = true;
      year = value;
    }
  }
  if (!have_time || !have_day || !have_month || !have_year) return false;
  // Two-digit years are given a century: 94 becomes 1994 and 25 becomes 2025. A three-digit year
  // stays as it is and falls to the 1601 limit below.
  if (year >= 70 && year <= 99) year += 1900;
  else if (year >= 0 && year <= 69) year += 2000;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table holds 29 for February, so only a common year needs the correction. The index is in
  // range because have_month implies a month from 1 to 12.
  int month_days = month == 2 && !leap ? 28 : kDays[month - 1];
  if (day < 1 || day > month_days || year < 1601 || hour > 23 || minute > 59 || second > 59) return false;
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// ---- the jar --------------------------------------------------------------------

CookieJar::CookieJar(std::string file) : file_(std::move(file)), writable_(!file_.empty()) {}

// A session cookie never expires by time, and a persistent one is already gone in the second its
// expiry names.
static bool Expired(const Cookie &cookie, int64_t now) { return cookie.persistent && cookie.expiry <= now; }

void CookieJar::DropExpired(int64_t now) {
  auto gone = std::remove_if(cookies_.begin(), cookies_.end(), [&](const Cookie &c) {
    if (!Expired(c, now)) return false;
    // Whatever expires is persistent, so the file may still list it and needs a new write.
    dirty_ = true;
    return true;
  });
  cookies_.erase(gone, cookies_.end());
}

// Keeps the jar within its limits, the least recently used going first: in
// the site the last cookie went to, then in all.
void CookieJar::Evict(int64_t now, const std::string &site) {
  DropExpired(now);
  // Removes the entry with the smallest access number among those belongs accepts. The numbers
  // come from clock_, a counter raised on each use, so cookies used within the same second still
  // have an order.
  auto drop_oldest = [&](auto belongs) {
    auto oldest = cookies_.end();
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
      if (belongs(*it) && (oldest == cookies_.end() || it->accessed < oldest->accessed)) oldest = it;
    if (oldest == cookies_.end()) return;
    if (oldest->persistent) dirty_ = true;
    cookies_.erase(oldest);
  };
  auto in_site = [&](const Cookie &c) { return c.site == site; };
  while (static_cast<size_t>(std::count_if(cookies_.begin(), cookies_.end(), in_site)) > kCookieMaxPerSite)
    drop_oldest(in_site);
  while (cookies_.size() > kCookieMaxTotal) drop_oldest([](const Cookie &) { return true; });
}

// Puts cookie in place of the one of the same name, domain, host-only flag
// and path, keeping that one's creation time.
void CookieJar::Store(Cookie cookie, int64_t now) {
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie &c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.host_only == cookie.host_only &&
           c.path == cookie.path;
  });
  cookie.accessed = ++clock_;
  cookie.created = clock_;
  if (same != cookies_.end()) {
    // Header orders equal-length paths by creation, so a replaced cookie keeps its place in the
    // line. The old entry being persistent is enough to mark the jar dirty, even when a session
    // cookie takes over.
    cookie.created = same->created;
    if (same->persistent) dirty_ = true;
    cookies_.erase(same);
  }
  // This is how a server deletes a cookie: the match has been erased above and the expired
  // replacement is not added.
  if (Expired(cookie, now)) return;
  if (cookie.persistent) dirty_ = true;
  cookie.site = CookieSite(cookie.domain);
  // Copied before the move, because Evict needs the site after the cookie has gone into the
  // vector, and a reference into an element would not survive the erasing there.
  std::string site = cookie.site;
  cookies_.push_back(std::move(cookie));
  Evict(now, site);
}

// Reads the name and value, then the attributes, and only then judges the result against the
// target, since the checks depend on combinations of attributes. A refusal at any point leaves the
// jar unchanged.
CookieResult CookieJar::Set(const CookieTarget &target, std::string_view set_cookie, int64_t now) {
  std::string_view rest = set_cookie;
  size_t semicolon = rest.find(';');
  std::string_view pair = rest.substr(0, semicolon);
  rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);

  Cookie cookie;
  size_t equals = pair.find('=');
  // Without "=" the whole pair is the value of a nameless cookie.
  std::string_view name = equals == std::string_view::npos ? std::string_view() : Trim(pair.substr(0, equals));
  std::string_view value = Trim(equals == std::string_view::npos ? pair : pair.substr(equals + 1));
  if (name.empty() && value.empty()) return CookieResult::refused;
  if (name.size() + value.size() > kCookieMaxBytes) return CookieResult::refused;
  if (HasControlByte(name) || HasControlByte(value)) return CookieResult::refused;
  // A nameless cookie must not pass for a prefixed one in the Cookie line.
  if (name.empty() && (StartsNoCase(value, "__Secure-") || StartsNoCase(value, "__Host-")))
    return CookieResult::refused;
  cookie.name = name;
  cookie.value = value;

  bool have_max_age = false, have_domain = false, have_path = false;
  int64_t expiry = 0;
  std::string domain;
  while (!rest.empty()) {
    semicolon = rest.find(';');
    std::string_view attribute = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    equals = attribute.find('=');
    std::string_view key = Trim(attribute.substr(0, equals));
    std::string_view arg = equals == std::string_view::npos ? std::string_view() : Trim(attribute.substr(equals + 1));
    if (arg.size() > kMaxAttributeValue) continue;
    if (EqualNoCase(key, "expires")) {
      int64_t when = 0;
      // Max-Age wins in either order: a later Expires is skipped here, and an earlier one is
      // overwritten below. A date that does not parse leaves the cookie as the other attributes
      // made it.
      if (have_max_age || !CookieParseDate(arg, &when)) continue;
      expiry = std::min(when, now + kMaxAge);
      cookie.persistent = true;
    } else if (EqualNoCase(key, "max-age")) {
      if (arg.empty() || !(IsDigit(arg.front()) || arg.front() == '-')) continue;
      bool negative = arg.front() == '-';
      std::string_view digits = negative ? arg.substr(1) : arg;
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
      int64_t delta = 0;
      // Clamping after each digit keeps delta small however long the number is.
      for (char c : digits) delta = std::min<int64_t>(delta * 10 + (c - '0'), kMaxAge);
      // Zero or a negative age means delete at once, and INT64_MIN lies before any possible now.
      expiry = negative || delta == 0 ? INT64_MIN : now + delta;
      cookie.persistent = true;
      have_max_age = true;
    } else if (EqualNoCase(key, "domain")) {
      if (arg.empty()) continue;
      if (arg.front() == '.') arg.remove_prefix(1);
      domain = Lower(arg);
      have_domain = true;
    } else if (EqualNoCase(key, "path")) {
      if (arg.empty() || arg.front() != '/') {
        // A later invalid Path cancels an earlier valid one, and the default path is used in the
        // end.
        have_path = false;
        continue;
      }
      cookie.path = arg;
      have_path = true;
    } else if (EqualNoCase(key, "secure")) {
      cookie.secure = true;
    } else if (EqualNoCase(key, "httponly")) {
      cookie.http_only = true;
    } else if (EqualNoCase(key, "samesite")) {
      // An unknown word counts as unset, which is treated like lax and strict in this jar: only
      // none goes with cross-site requests.
      cookie.same_site = EqualNoCase(arg, "none")     ? CookieSameSite::none
                         : EqualNoCase(arg, "strict") ? CookieSameSite::strict
                         : EqualNoCase(arg, "lax")    ? CookieSameSite::lax
                                                      : CookieSameSite::unset;
    }
  }
  cookie.expiry = expiry;

  std::string host = Lower(target.host);
  if (host.empty()) return CookieResult::refused;
  if (have_domain && CookieIsPublicSuffix(domain)) {
    // A host that is itself a public suffix may set a cookie for itself only.
    if (domain != host) return CookieResult::refused;
    // The Domain attribute is dropped, so the cookie becomes host-only and cannot reach the names
    // below the suffix.
    have_domain = false;
  }
  if (have_domain) {
    if (!DomainMatches(host, domain) || HasControlByte(domain)) return CookieResult::refused;
    cookie.domain = domain;
  } else {
    cookie.host_only = true;
    cookie.domain = host;
  }
  if (!have_path) cookie.path = DefaultPath(target.path);
  if (HasControlByte(cookie.path)) return CookieResult::refused;

  if (cookie.secure && !target.secure) return CookieResult::refused;
  if (cookie.same_site == CookieSameSite::none && !cookie.secure) return CookieResult::refused;
  // In a cross-site request only a cookie marked SameSite=None is accepted, and the line above
  // requires that one to be Secure.
  if (!target.same_site && cookie.same_site != CookieSameSite::none) return CookieResult::refused;
  if (StartsNoCase(cookie.name, "__Secure-") && !(cookie.secure && target.secure)) return CookieResult::refused;
  if (StartsNoCase(cookie.name, "__Host-") &&
      !(cookie.secure && target.secure && cookie.host_only && have_path && cookie.path == "/"))
    return CookieResult::refused;
  // Plain HTTP must not replace (or shadow) what a secure connection set.
  if (!target.secure) {
    for (const Cookie &old : cookies_) {
      if (!old.secure || old.name != cookie.name) continue;
      // Domains overlap when either covers the other. With a secure cookie at "/login", a plain
      // one of the same name at "/login/en" is refused, while one at "/" is accepted.
      if ((DomainMatches(old.domain, cookie.domain) || DomainMatches(cookie.domain, old.domain)) &&
          PathMatches(cookie.path, old.path))
        return CookieResult::refused;
    }
  }
  // Worked out before Store takes the cookie by move. The answer is removed even when the jar held
  // no such cookie.
  bool removal = cookie.persistent && cookie.expiry <= now;
  Store(std::move(cookie), now);
  return removal ? CookieResult::removed : CookieResult::stored;
}

// Expired cookies are dropped first, so the selection need not look at expiry. The pointers in
// chosen stay valid because nothing is added to or erased from cookies_ after that.
std::string CookieJar::Header(const CookieTarget &target, int64_t now) {
  DropExpired(now);
  std::string host = Lower(target.host);
  std::string_view path = target.path.empty() ? std::string_view("/") : target.path;
  std::vector<Cookie *> chosen;
  for (Cookie &c : cookies_) {
    if (c.host_only ? host != c.domain : !DomainMatches(host, c.domain)) continue;
    if (!PathMatches(path, c.path)) continue;
    if (c.secure && !target.secure) continue;
    if (!target.same_site && c.same_site != CookieSameSite::none) continue;
    chosen.push_back(&c);
  }
  // Longer paths come first, so a cookie for "/docs" precedes one of the same name for "/"; among
  // equal lengths the older comes first.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie *a, const Cookie *b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string line;
  for (Cookie *c : chosen) {
    if (!line.empty()) line += "; ";
    if (!c->name.empty()) line += c->name + "=";
    line += c->value;
    // Being sent counts as use and protects the cookie from Evict. It does not mark the jar dirty,
    // as access numbers are not written to the file.
    c->accessed = ++clock_;
  }
  return line;
}

// ---- the file ---------------------------------------------------------------------

static constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";

// Each line has seven fields split by tabs: domain, subdomain flag, path, secure flag, expiry,
// name, value. ParseLine reads the same layout back, so the two must change together.
std::string CookieJar::Write(int64_t now) const {
  std::string text =
      "# Netscape HTTP Cookie File\n"
      "# Written by Vorlane. Session cookies are not kept here.\n\n";
  // Oldest first, so that a jar read back keeps their order in the Cookie line.
  std::vector<const Cookie *> kept;
  for (const Cookie &c : cookies_)
    if (c.persistent && !Expired(c, now)) kept.push_back(&c);
  std::sort(kept.begin(), kept.end(), [](const Cookie *a, const Cookie *b) { return a->created < b->created; });
  for (const Cookie *cookie : kept) {
    const Cookie &c = *cookie;
    if (c.http_only) text += kHttpOnlyMark;
    if (!c.host_only) text += '.';
    text += c.domain;
    text += c.host_only ? "\tFALSE\t" : "\tTRUE\t";
    text += c.path;
    text += c.secure ? "\tTRUE\t" : "\tFALSE\t";
    text += std::to_string(c.expiry);
    text += '\t';
    text += c.name;
    text += '\t';
    text += c.value;
    text += '\n';
  }
  return text;
}

static bool ParseFlag(std::string_view text, bool *flag) {
  if (text == "TRUE") *flag = true;
  else if (text == "FALSE") *flag = false;
  else return false;
  return true;
}

// One cookie line; false when it is not one.
static bool ParseLine(std::string_view line, Cookie *cookie) {
  if (line.substr(0, kHttpOnlyMark.size()) == kHttpOnlyMark) {
    cookie->http_only = true;
    line.remove_prefix(kHttpOnlyMark.size());
  }
  std::vector<std::string_view> fields;
  while (true) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  // A cookie with an empty value may lose its last tab.
  if (fields.size() == 6) fields.emplace_back();
  if (fields.size() != 7) return false;
  bool subdomains = false;
  if (!ParseFlag(fields[1], &subdomains) || !ParseFlag(fields[3], &cookie->secure)) return false;
  std::string_view domain = fields[0];
  // The dot is optional on reading; the flag in the second field alone decides whether the cookie
  // is host-only.
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  if (domain.empty() || fields[2].empty() || fields[2].front() != '/') return false;
  // At most 18 digits fit in 64 bits, so strtoll cannot overflow, and the digit test rules out a
  // sign.
  if (fields[4].empty() || fields[4].size() > 18 || !std::all_of(fields[4].begin(), fields[4].end(), IsDigit))
    return false;
  if (HasControlByte(fields[5]) || HasControlByte(fields[6]) || HasControlByte(domain)) return false;
  if (fields[5].size() + fields[6].size() > kCookieMaxBytes) return false;
  cookie->domain = Lower(domain);
  cookie->host_only = !subdomains;
  cookie->path = fields[2];
  cookie->expiry = std::strtoll(std::string(fields[4]).c_str(), nullptr, 10);
  // An expiry of 0 is how curl writes a session cookie.
  cookie->persistent = cookie->expiry != 0;
  cookie->name = fields[5];
  cookie->value = fields[6];
  return !(cookie->name.empty() && cookie->value.empty());
}

// All lines are parsed before the first is stored, so one bad line fails the whole text and leaves
// the jar as it was.
bool CookieJar::Read(std::string_view text, int64_t now) {
  std::vector<Cookie> read;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) continue;
    // A line with the HttpOnly mark starts with "#" as well but is a cookie, not a comment.
    if (line.front() == '#' && line.substr(0, kHttpOnlyMark.size()) != kHttpOnlyMark) continue;
    Cookie cookie;
    if (!ParseLine(line, &cookie)) return false;
    read.push_back(std::move(cookie));
  }
  bool was_dirty = dirty_;
  // Store numbers the cookies as they come, so the order of the lines becomes their creation
  // order, and it leaves out those that have expired.
  for (Cookie &cookie : read) Store(std::move(cookie), now);
  // What was just read is what the file holds.
  dirty_ = was_dirty;
  return true;
}

// No file name and a file that does not exist yet both count as success with an empty jar. Any
// other failure clears writable_, so Save cannot replace a file whose contents were not
// understood.
bool CookieJar::Load(int64_t now) {
  if (file_.empty()) return true;
  int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    writable_ = false;
    return false;
  }
  std::string text;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
  char buffer[8192];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // The size is checked again while reading, since the file may grow after fstat.
    ok = text.size() <= static_cast<size_t>(kMaxFileBytes);
  }
  close(fd);
  if (!ok || !Read(text, now)) {
    writable_ = false;
    return false;
  }
  return true;
}

// All of text to fd; false on any failure.
static bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool CookieJar::Save(int64_t now) {
  if (!writable_) return false;
  std::string text = Write(now);
  // The temporary file sits beside the real one, hence on the same file system, so rename replaces
  // the jar in one step and a reader sees either the old file or the new one.
  std::string temporary = file_ + ".XXXXXX";
  // mkstemp makes the file with mode 0600, readable by the user alone.
  int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  // The data is synced before the rename, so that a crash does not leave the jar's name on a
  // half-written file.
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  // close stands first in the expression so that it runs even after an earlier failure; its own
  // error counts as a failed write too.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), file_.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

// ---- the program's jar ----------------------------------------------------------

// The jar of the context and the state of its writing.
struct CookieJarRecord {
  CookieJar jar;  // in memory until the file is known
  CookiePolicy policy = CookiePolicy::first_party;
  // Not null while a write is scheduled, which keeps CookieSetFrom from scheduling a second one.
  Task *save_task = nullptr;
  // The default jar's folder, made (for the user alone) when the jar is
  // first written; a named file's folder is the user's to make.
  std::string folder;
  bool save_failed = false;  // said once on standard error
};

static int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Reads the settings and the file once, on first use; later changes to the settings have no effect
// on this record.
static CookieJarRecord *RecordOf(BrowserContext *ctx) {
  if (ctx->pipeline->cookie_jar) return ctx->pipeline->cookie_jar;
  MemPool *scratch = MPCreate();
  // An unset name means ".vorlane/cookies" under HOME, or memory only without HOME. A name set to
  // the empty string also keeps the jar in memory.
  const char *name = ResourceGetString(ctx, "http.cookieFile");
  char *file = nullptr;
  std::string folder;
  if (!name) {
    if (const char *home = std::getenv("HOME"); home && *home) {
      folder = std::string(home) + "/.vorlane";
      file = MPStrDup(scratch, (folder + "/cookies").c_str());
    }
  } else if (*name) {
    file = ResourceGetFilename(ctx, scratch, "http.cookieFile");
  }
  auto *record = new CookieJarRecord;
  record->jar = CookieJar(file ? file : "");
  record->folder = folder;
  MPDestroy(scratch);
  // After a failed load the jar still works in memory for this run.
  if (!record->jar.Load(Now()))
    std::fprintf(stderr, "Cannot read the cookie file %s: it is kept as it is, and this run's cookies are not written\n",
                 record->jar.file().c_str());
  if (const char *policy = ResourceGetString(ctx, "http.cookies")) {
    if (strcasecmp(policy, "all") == 0) record->policy = CookiePolicy::all;
    else if (strcasecmp(policy, "none") == 0) record->policy = CookiePolicy::none;
  }
  ctx->pipeline->cookie_jar = record;
  return record;
}

CookieJar *CookieJarOf(BrowserContext *ctx) { return &RecordOf(ctx)->jar; }

CookiePolicy CookiePolicyOf(BrowserContext *ctx) { return RecordOf(ctx)->policy; }

static void SaveJar(CookieJarRecord *record) {
  if (!record->jar.dirty() || !record->jar.writable()) return;
  // The result is not looked at, since the folder usually exists already; if it could not be made,
  // Save fails and reports it.
  if (!record->folder.empty()) mkdir(record->folder.c_str(), 0700);
  if (!record->jar.Save(Now()) && !record->save_failed) {
    record->save_failed = true;
    std::fprintf(stderr, "Cannot write the cookie file %s: %s\n", record->jar.file().c_str(), std::strerror(errno));
  }
}

static void SaveTask(void *closure) {
  auto *record = static_cast<CookieJarRecord *>(closure);
  // Cleared before the write so that the next change can schedule a new task.
  record->save_task = nullptr;
  SaveJar(record);
}

// The target of a request by the policy; false when cookies stay out of it.
static bool TargetOf(CookieJarRecord *record, const URLParts *url, const char *first_party, CookieTarget *target) {
  if (record->policy == CookiePolicy::none || !url->hostname || !*url->hostname) return false;
  target->host = url->hostname;
  std::string_view path = url->filename ? url->filename : "/";
  // The query and fragment take no part in path matching: "/a?b=1" becomes "/a".
  target->path = path.substr(0, path.find_first_of("?#"));
  target->secure = url->scheme && strcasecmp(url->scheme, "https") == 0;
  // A request without a first party counts as same-site.
  target->same_site = true;
  if (first_party) {
    MemPool *scratch = MPCreate();
    URLParts *page = URLParse(scratch, first_party);
    target->same_site = page->hostname && CookieSite(page->hostname) == CookieSite(url->hostname);
    MPDestroy(scratch);
  }
  // Under the first-party policy a cross-site request neither sends nor sets cookies. Under "all"
  // it goes on with same_site false, and the jar then admits only SameSite=None cookies.
  return target->same_site || record->policy == CookiePolicy::all;
}

std::string CookieHeaderFor(BrowserContext *ctx, const URLParts *url, const char *first_party) {
  CookieJarRecord *record = RecordOf(ctx);
  CookieTarget target;
  if (!TargetOf(record, url, first_party, &target)) return {};
  return record->jar.Header(target, Now());
}

void CookieSetFrom(BrowserContext *ctx, const URLParts *url, const char *first_party, const char *set_cookie) {
  CookieJarRecord *record = RecordOf(ctx);
  CookieTarget target;
  if (!set_cookie || !TargetOf(record, url, first_party, &target)) return;
  record->jar.Set(target, set_cookie, Now());
  // Several cookies set before the task runs share one write. Session cookies alone leave the jar
  // clean and schedule nothing.
  if (record->jar.dirty() && record->jar.writable() && !record->save_task)
    record->save_task = TaskSchedule(ctx, SaveTask, record);
}

void CookieJarClose(BrowserContext *ctx) {
  CookieJarRecord *record = ctx->pipeline->cookie_jar;
  if (!record) return;
  ctx->pipeline->cookie_jar = nullptr;
  // The task holds a pointer to the record, so it has to go before the record is deleted; the
  // direct save below does its work instead.
  TaskRemove(ctx, record->save_task);
  SaveJar(record);
  delete record;
}
