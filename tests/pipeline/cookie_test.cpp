/*
 * Checks the cookie code at three levels: the free functions that parse dates and find a host's
 * site, the CookieJar that stores, sends, evicts and saves cookies, and the context-level calls
 * that apply the configured policy. Most jar tests run the same loop: Set takes a Set-Cookie line
 * with the target it came from, and Header then shows what a request to some target would carry.
 * Time is an argument throughout, so expiry is tested by passing a later number rather than by
 * waiting. The file tests add Load, Save and Read, where a jar must load its file successfully
 * before it may write it back.
 */
#include "pipeline/cookie.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/mempool.h"
#include "foundation/url.h"
#include "testutil.h"

namespace {

// All expiry arithmetic hangs on this base. Max-Age=3600, for example, must reach the file as
// 1800003600, and literal Expires dates must lie after it to count as live.
constexpr int64_t kNow = 1800000000;  // 2027-01-15

// Leaves secure and same_site at CookieTarget's defaults. Https switches the first on and
// CrossSite switches the second off, so a table row states only how it differs from a plain
// same-site request.
CookieTarget Http(const char *host, const char *path = "/") {
  CookieTarget t;
  t.host = host;
  t.path = path;
  return t;
}

CookieTarget Https(const char *host, const char *path = "/") {
  CookieTarget t = Http(host, path);
  t.secure = true;
  return t;
}

// Takes the target by value, so it can wrap a temporary from Http or Https and return a changed
// copy.
CookieTarget CrossSite(CookieTarget t) {
  t.same_site = false;
  return t;
}

TEST(CookieDate, Formats) {
  // The rows cover separators, field order and ranges. The weekday may be missing, month names
  // match in any case, and the year 21 reads as 2021. Days are checked against the real month: 29
  // February passes in 2020 but not in 2021. Hour 24, the year 1600, a missing time and empty text
  // all fail.
  struct Case {
    const char *text;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"Wed, 09 Jun 2021 10:18:14 GMT", true, 1623233894},
      {"Wednesday, 09-Jun-21 10:18:14 GMT", true, 1623233894},  // two-digit year
      {"Wed Jun  9 10:18:14 2021", true, 1623233894},           // asctime
      {"9 jun 2021 10:18:14", true, 1623233894},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
      {"Sat, 29 Feb 2020 00:00:00 GMT", true, 1582934400},
      {"Sun, 29 Feb 2021 00:00:00 GMT", false, 0},  // no such day
      {"Wed, 09 Jun 2021 24:00:00 GMT", false, 0},
      {"Wed, 09 Jun 1600 10:18:14 GMT", false, 0},
      {"Wed, 09 Jun 2021", false, 0},               // no time
      {"", false, 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", true, 253402300799},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at -1 so that the epoch row, whose right answer is 0, passes only if the parser
    // really wrote a result.
    int64_t seconds = -1;
    EXPECT_EQ(CookieParseDate(c.text, &seconds), c.ok);
    // On failure only the return value is checked; the content of seconds is left open.
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

TEST(CookieSite, RegistrableDomains) {
  // The suffix may span several labels: co.uk is public, so the site keeps three labels here but
  // two under com. An address or a single-label host has no suffix to strip and comes back whole.
  EXPECT_EQ(CookieSite("www.example.co.uk"), "example.co.uk");
  EXPECT_EQ(CookieSite("a.b.example.com"), "example.com");
  EXPECT_EQ(CookieSite("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(CookieSite("localhost"), "localhost");
  EXPECT_TRUE(CookieIsPublicSuffix("com"));
  EXPECT_TRUE(CookieIsPublicSuffix("co.uk"));
  EXPECT_FALSE(CookieIsPublicSuffix("example.com"));
}

// Each case sets one cookie on an empty jar and reads the line back.
TEST(CookieJar, SettingRules) {
  // Path rows, traced: a cookie set from /dir/page.html without a Path gets /dir, so /dir/other
  // receives it and / does not. A cookie with Path=/dir reaches /dir/x but not /directory, because
  // a match must end at a segment boundary.
  struct Case {
    const char *name;
    CookieTarget from;
    // Null marks the row whose line is too long for a literal; the loop builds that one.
    const char *set_cookie;
    // Three outcomes are told apart: stored, refused by a rule, and removed for a line that is
    // already expired. The last is reported even when the jar held nothing to remove.
    CookieResult result;
    // Often differs from the setting target, so a row can show that a stored cookie is still
    // withheld, as with a Secure cookie and an http request.
    CookieTarget to;
    // The exact header value; an empty string means no cookie is sent.
    const char *sent;
  } cases[] = {
      {"plain", Http("example.com"), "a=1", CookieResult::stored, Http("example.com"), "a=1"},
      {"blanks trimmed", Http("example.com"), "  a = 1 ; Path=/", CookieResult::stored, Http("example.com"), "a=1"},
      {"no name", Http("example.com"), "justvalue", CookieResult::stored, Http("example.com"), "justvalue"},
      {"empty refused", Http("example.com"), "=", CookieResult::refused, Http("example.com"), ""},
      {"host-only not for subdomain", Http("example.com"), "a=1", CookieResult::stored, Http("www.example.com"), ""},
      {"domain covers subdomain", Http("www.example.com"), "a=1; Domain=.Example.COM", CookieResult::stored,
       Http("shop.example.com"), "a=1"},
      {"public suffix com", Http("www.example.com"), "a=1; Domain=com", CookieResult::refused,
       Http("other.com"), ""},
      {"public suffix co.uk", Http("www.example.co.uk"), "a=1; Domain=co.uk", CookieResult::refused,
       Http("example.co.uk"), ""},
      {"other site", Http("www.example.com"), "a=1; Domain=example.org", CookieResult::refused,
       Http("example.org"), ""},
      {"address not a domain", Http("127.0.0.1"), "a=1; Domain=0.0.1", CookieResult::refused,
       Http("127.0.0.1"), ""},
      {"suffix host for itself", Http("com"), "a=1; Domain=com", CookieResult::stored, Http("com"), "a=1"},
      {"secure over http refused", Http("example.com"), "a=1; Secure", CookieResult::refused,
       Https("example.com"), ""},
      {"secure over https", Https("example.com"), "a=1; Secure", CookieResult::stored, Https("example.com"), "a=1"},
      {"secure not sent over http", Https("example.com"), "a=1; Secure", CookieResult::stored,
       Http("example.com"), ""},
      {"__Secure- needs Secure", Https("example.com"), "__Secure-a=1", CookieResult::refused,
       Https("example.com"), ""},
      {"__Secure- prefix any case", Https("example.com"), "__SECURE-a=1", CookieResult::refused,
       Https("example.com"), ""},
      {"__Secure- over https", Https("example.com"), "__Secure-a=1; Secure", CookieResult::stored,
       Https("example.com"), "__Secure-a=1"},
      {"__Host- with domain", Https("www.example.com"), "__Host-a=1; Secure; Path=/; Domain=www.example.com",
       CookieResult::refused, Https("www.example.com"), ""},
      {"__Host- without path", Https("example.com"), "__Host-a=1; Secure", CookieResult::refused,
       Https("example.com"), ""},
      {"__Host- right", Https("example.com"), "__Host-a=1; Secure; Path=/", CookieResult::stored,
       Https("example.com"), "__Host-a=1"},
      {"nameless posing as prefixed", Https("example.com"), "__Host-a; Secure; Path=/", CookieResult::refused,
       Https("example.com"), ""},
      {"SameSite=None needs Secure", Https("example.com"), "a=1; SameSite=None", CookieResult::refused,
       Https("example.com"), ""},
      {"cross-site Lax refused", CrossSite(Https("example.com")), "a=1; SameSite=Lax; Secure",
       CookieResult::refused, Https("example.com"), ""},
      {"cross-site None kept", CrossSite(Https("example.com")), "a=1; SameSite=None; Secure", CookieResult::stored,
       CrossSite(Https("example.com")), "a=1"},
      {"Lax not sent cross-site", Https("example.com"), "a=1; SameSite=Lax", CookieResult::stored,
       CrossSite(Https("example.com")), ""},
      {"default path", Http("example.com", "/dir/page.html"), "a=1", CookieResult::stored,
       Http("example.com", "/dir/other"), "a=1"},
      {"default path not above", Http("example.com", "/dir/page.html"), "a=1", CookieResult::stored,
       Http("example.com", "/"), ""},
      {"path no partial segment", Http("example.com"), "a=1; Path=/dir", CookieResult::stored,
       Http("example.com", "/directory"), ""},
      {"path segment", Http("example.com"), "a=1; Path=/dir", CookieResult::stored, Http("example.com", "/dir/x"),
       "a=1"},
      {"expired is no cookie", Http("example.com"), "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
       CookieResult::removed, Http("example.com"), ""},
      {"max-age over expires", Http("example.com"), "a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
       CookieResult::stored, Http("example.com"), "a=1"},
      {"max-age zero", Http("example.com"), "a=1; Max-Age=0", CookieResult::removed, Http("example.com"), ""},
      {"bad max-age ignored", Http("example.com"), "a=1; Max-Age=1x", CookieResult::stored, Http("example.com"),
       "a=1"},
      {"tab in value refused", Http("example.com"), "a=1\t2", CookieResult::refused, Http("example.com"), ""},
      {"too long refused", Http("example.com"), nullptr, CookieResult::refused, Http("example.com"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new jar for each row keeps one row's cookie from showing up in the next row's header.
    CookieJar jar;
    // One byte over the limit: the name takes 1 byte and the value kCookieMaxBytes.
    // LongestCookieFits uses a value one byte shorter and must be stored, so the two together pin
    // the limit to name plus value, without the equals sign.
    std::string set = c.set_cookie ? c.set_cookie : "a=" + std::string(kCookieMaxBytes, 'x');
    EXPECT_EQ(jar.Set(c.from, set, kNow), c.result);
    EXPECT_EQ(jar.Header(c.to, kNow), c.sent);
  }
}

TEST(CookieJar, LongestCookieFits) {
  CookieJar jar;
  EXPECT_EQ(jar.Set(Http("example.com"), "a=" + std::string(kCookieMaxBytes - 1, 'x'), kNow), CookieResult::stored);
}

TEST(CookieJar, HeaderOrderAndReplacement) {
  CookieJar jar;
  // The deep path makes cookies at /, /a and /a/b all match the same request, which is what lets
  // the order be seen.
  CookieTarget from = Http("www.example.com", "/a/b/page");
  ASSERT_EQ(jar.Set(from, "first=1; Path=/", kNow), CookieResult::stored);
  ASSERT_EQ(jar.Set(from, "deep=2; Path=/a/b", kNow), CookieResult::stored);
  ASSERT_EQ(jar.Set(from, "second=3; Path=/", kNow), CookieResult::stored);
  ASSERT_EQ(jar.Set(from, "mid=4; Path=/a; Domain=example.com", kNow), CookieResult::stored);
  // Longer paths come first, and equal paths keep the order in which they were set. So deep (/a/b)
  // leads, mid (/a) follows although it was set last, and first precedes second. That mid is a
  // domain cookie and the others host-only plays no part.
  EXPECT_EQ(jar.Header(from, kNow), "deep=2; mid=4; first=1; second=3");
  // A new value keeps the cookie's place among equal paths.
  ASSERT_EQ(jar.Set(from, "first=5; Path=/", kNow), CookieResult::stored);
  EXPECT_EQ(jar.Header(from, kNow), "deep=2; mid=4; first=5; second=3");
  // A negative Max-Age deletes like zero does. The Path must be repeated, because without it the
  // default path from /a/b/page would be /a/b and name a different cookie.
  ASSERT_EQ(jar.Set(from, "first=; Max-Age=-1; Path=/", kNow), CookieResult::removed);
  EXPECT_EQ(jar.Header(from, kNow), "deep=2; mid=4; second=3");
  // Expiry passes with time.
  ASSERT_EQ(jar.Set(from, "brief=1; Max-Age=10; Path=/", kNow), CookieResult::stored);
  // Requesting / leaves out deep and mid, whose paths lie below it.
  EXPECT_EQ(jar.Header(Http("www.example.com", "/"), kNow + 5), "second=3; brief=1");
  // The expiry second itself already counts as expired: set at kNow with Max-Age=10, the cookie is
  // gone at exactly kNow + 10.
  EXPECT_EQ(jar.Header(Http("www.example.com", "/"), kNow + 10), "second=3");
}

TEST(CookieJar, HttpNeverReplacesSecure) {
  CookieJar jar;
  ASSERT_EQ(jar.Set(Https("example.com"), "id=safe; Secure; Path=/", kNow), CookieResult::stored);
  // Same name, host and path as the secure cookie, so this would be a plain replacement if it came
  // over https.
  EXPECT_EQ(jar.Set(Http("example.com"), "id=evil", kNow), CookieResult::refused);
  // The guard is wider than exact identity: this cookie differs in domain scope and path, yet it
  // is refused because it would overlap the secure one by name.
  EXPECT_EQ(jar.Set(Http("www.example.com"), "id=evil; Domain=example.com; Path=/x", kNow), CookieResult::refused);
  // Deletion counts as a change too, so the result is refused, not removed.
  EXPECT_EQ(jar.Set(Http("example.com"), "id=; Max-Age=0", kNow), CookieResult::refused);
  EXPECT_EQ(jar.Header(Https("example.com"), kNow), "id=safe");
  // Over https it may be replaced.
  EXPECT_EQ(jar.Set(Https("example.com"), "id=new; Secure", kNow), CookieResult::stored);
  EXPECT_EQ(jar.Header(Https("example.com"), kNow), "id=new");
}

TEST(CookieJar, Limits) {
  // 50 for one site: each host of example.com keeps one host-only cookie.
  CookieJar jar;
  // Distinct hosts under one registrable domain: each cookie is separate, yet all count towards
  // the same site's limit.
  auto host = [](size_t i) { return "h" + std::to_string(i) + ".example.com"; };
  // The bound is inclusive, so one cookie more than the limit is set, h0 to h50, and the last Set
  // must push out h0. The temporary string behind c_str() lives until the end of the whole Set
  // expression.
  for (size_t i = 0; i <= kCookieMaxPerSite; i++)
    ASSERT_EQ(jar.Set(Http(host(i).c_str()), "c=" + std::to_string(i), kNow), CookieResult::stored);
  EXPECT_EQ(jar.cookies().size(), kCookieMaxPerSite);
  EXPECT_EQ(jar.Header(Http(host(0).c_str()), kNow), "") << "the oldest stays";
  // Reading a header also marks its cookies as used, which the next step relies on. Every call
  // passes the same kNow, so the order of use cannot be taken from that time alone.
  EXPECT_EQ(jar.Header(Http(host(50).c_str()), kNow), "c=50");
  // The least recently used goes next: h1's was just sent, so h2's goes.
  EXPECT_EQ(jar.Header(Http(host(1).c_str()), kNow), "c=1");
  jar.Set(Http(host(51).c_str()), "c=51", kNow);
  EXPECT_EQ(jar.Header(Http(host(1).c_str()), kNow), "c=1");
  // After h0 went, h1 was the oldest, but its header was read before h51 was added. That left h2
  // as the least recently used.
  EXPECT_EQ(jar.Header(Http(host(2).c_str()), kNow), "");
  EXPECT_EQ(jar.cookies().size(), kCookieMaxPerSite);
  // Another site is not limited by this one.
  jar.Set(Http("example.org"), "o=1", kNow);
  EXPECT_EQ(jar.cookies().size(), kCookieMaxPerSite + 1);

  // 3000 in all: the oldest site's cookies go first.
  CookieJar many;
  // The 3005 cookies are spread over 100 sites, about 30 each, so the per-site limit of 50 stays
  // out of play and only the total limit evicts.
  for (size_t i = 0; i < kCookieMaxTotal + 5; i++)
    many.Set(Http(("h" + std::to_string(i) + ".example" + std::to_string(i % 100) + ".com").c_str()), "a=1", kNow);
  EXPECT_EQ(many.cookies().size(), kCookieMaxTotal);
  EXPECT_EQ(many.Header(Http("h0.example0.com"), kNow), "");
  // The last one set: i is 3004, and 3004 % 100 gives example4.com.
  EXPECT_EQ(many.Header(Http("h3004.example4.com"), kNow), "a=1");
}

TEST(CookieJar, FileRoundTripKeepsOnlyPersistent) {
  std::string dir = TestTempDir();
  std::string file = dir + "/jar";
  {
    CookieJar jar(file);
    // The test has not written the file yet; loading must succeed all the same, so that a first
    // run can save later.
    ASSERT_TRUE(jar.Load(kNow));
    // Set from www but scoped to example.com, so the file must show a leading dot and TRUE for
    // subdomains.
    jar.Set(Https("www.example.com"), "id=42; Max-Age=3600; Secure; HttpOnly; Domain=example.com", kNow);
    jar.Set(Http("example.org", "/app/x"), "pref=blue; Expires=Fri, 31 Dec 2027 00:00:00 GMT", kNow);
    // With neither Max-Age nor Expires this is a session cookie: it lives in the jar but must not
    // reach the file.
    jar.Set(Http("example.org"), "session=abc", kNow);
    ASSERT_TRUE(jar.dirty());
    ASSERT_TRUE(jar.Save(kNow));
    EXPECT_FALSE(jar.dirty());
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Cookie values can be credentials, so only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = TestReadFile(file);
  EXPECT_EQ(text.find("session"), std::string::npos) << text;
  // Tab-separated columns: domain, subdomain flag, path, secure flag, expiry, name, value.
  // HttpOnly has no column and travels as a prefix on the domain.
  EXPECT_NE(text.find("#HttpOnly_.example.com\tTRUE\t/\tTRUE\t1800003600\tid\t42\n"), std::string::npos) << text;
  // The leading newline proves that the line starts with the bare host: no dot, since the cookie
  // is host-only, and no HttpOnly prefix. The path /app is the default derived from /app/x.
  EXPECT_NE(text.find("\nexample.org\tFALSE\t/app\tFALSE\t1830211200\tpref\tblue\n"), std::string::npos) << text;

  // A replaced cookie keeps its place: older than one set after it.
  {
    CookieJar jar(file);
    ASSERT_TRUE(jar.Load(kNow));
    jar.Set(Http("example.org", "/app/x"), "z=last; Max-Age=600; Path=/app", kNow);
    jar.Set(Http("example.org", "/app/x"), "pref=green; Expires=Fri, 31 Dec 2027 00:00:00 GMT", kNow);
    ASSERT_EQ(jar.Header(Http("example.org", "/app/y"), kNow), "pref=green; z=last");
    ASSERT_TRUE(jar.Save(kNow));
    // The columns hold no creation time, so the order of the lines has to carry it. Both cookies
    // have the path /app, hence only age decides which is sent first.
    CookieJar read(file);
    ASSERT_TRUE(read.Load(kNow));
    EXPECT_EQ(read.Header(Http("example.org", "/app/y"), kNow), "pref=green; z=last");
    // Puts pref back to blue and deletes z, so the checks after this block see the state from the
    // first one.
    read.Set(Http("example.org", "/app/x"), "pref=blue; Expires=Fri, 31 Dec 2027 00:00:00 GMT", kNow);
    read.Set(Http("example.org", "/app/x"), "z=; Max-Age=0; Path=/app", kNow);
    ASSERT_TRUE(read.Save(kNow));
  }

  CookieJar again(file);
  ASSERT_TRUE(again.Load(kNow));
  EXPECT_EQ(again.Header(Https("shop.example.com"), kNow), "id=42");
  EXPECT_EQ(again.Header(Http("example.org", "/app/y"), kNow), "pref=blue");
  // Expired cookies in the file are not taken.
  CookieJar later(file);
  // Two hours on, the id cookie with its one-hour Max-Age is past its expiry.
  ASSERT_TRUE(later.Load(kNow + 7200));
  EXPECT_EQ(later.Header(Https("shop.example.com"), kNow + 7200), "");
}

TEST(CookieJar, ReadsCurlFiles) {
  CookieJar jar;
  // A line starting with # is a comment unless it starts with #HttpOnly_, which introduces a
  // cookie. An empty value is accepted both with its trailing tab and without it.
  ASSERT_TRUE(jar.Read("# Netscape HTTP Cookie File\n"
                       "# https://curl.se/docs/http-cookies.html\n"
                       "\n"
                       ".example.com\tTRUE\t/\tFALSE\t1900000000\tcurl\tyes\n"
                       "#HttpOnly_host.example.net\tFALSE\t/\tTRUE\t1900000000\tsecret\tv\n"
                       "host.example.net\tFALSE\t/\tFALSE\t1900000000\tempty\t\n"
                       "host.example.net\tFALSE\t/\tFALSE\t1900000000\tnotab\n",
                       kNow));
  EXPECT_EQ(jar.Header(Http("www.example.com"), kNow), "curl=yes");
  EXPECT_EQ(jar.Header(Https("host.example.net"), kNow), "secret=v; empty=; notab=");
  // The flag columns must be TRUE or FALSE; any other word fails the read instead of being taken
  // as false.
  EXPECT_FALSE(jar.Read("example.com\tMAYBE\t/\tFALSE\t1900000000\ta\tb\n", kNow));
  EXPECT_FALSE(jar.Read("not a cookie line\n", kNow));
}

TEST(CookieJar, UnreadableFileIsNeverOverwritten) {
  std::string dir = TestTempDir();
  struct Case {
    const char *name;
    std::string bytes;
    mode_t mode;
  } cases[] = {
      {"malformed", "this is someone's notes\nnot cookies\n", 0600},
      {"no permission", ".example.com\tTRUE\t/\tFALSE\t1900000000\ta\tb\n", 0000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir + "/" + c.name;
    // Written before chmod, since mode 0000 would block an ordinary user's write.
    TestWriteFile(file, c.bytes);
    chmod(file.c_str(), c.mode);
    // Root reads any file: the permission case means nothing then.
    if (c.mode == 0000 && access(file.c_str(), R_OK) == 0) {
      if (geteuid() == 0) {
        // Stand in with a folder where the file should be: unreadable too.
        unlink(file.c_str());
        // Reading a directory as a file fails even for root, so Load still meets something it
        // cannot read.
        ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
      }
    }
    CookieJar jar(file);
    EXPECT_FALSE(jar.Load(kNow));
    // Max-Age makes the cookie persistent, so Save has something to write and its failure comes
    // from the earlier failed Load, not from an empty jar.
    jar.Set(Http("example.com"), "a=1; Max-Age=100", kNow);
    EXPECT_FALSE(jar.Save(kNow));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
      chmod(file.c_str(), 0600);
      EXPECT_EQ(TestReadFile(file), c.bytes);
    }
  }
}

// The policy, by the context's resource: cookies that SameSite would let
// through across sites (None, Secure, over https) still stay out of another
// site's picture unless the policy is "all".
TEST(CookiePolicy, ByResource) {
  struct Case {
    const char *lines;
    bool cross_site;  // the cookie is set and sent for another site's picture
    bool own;         // and for the page's own
  } cases[] = {
      {"", false, true},
      {"http.cookies: firstParty\n", false, true},
      {"http.cookies: all\n", true, true},
      {"http.cookies: none\n", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string dir = TestTempDir();
    BrowserContext *ctx = TestContext(false, "http.cookieFile: " + dir + "/jar\n" + c.lines);
    // The parsed URL is allocated from this pool, so the pool is destroyed only after the last
    // call that uses picture.
    MemPool *pool = MPCreate();
    URLParts *picture = URLParse(pool, "https://cdn.example.net/pic.gif");
    const char *page = "https://www.example.com/page.html";
    // The picture is on example.net and the page on example.com, so this is a third-party set;
    // only the "all" policy stores p.
    CookieSetFrom(ctx, picture, page, "p=1; SameSite=None; Secure");
    // A null page means the request has no other site around it, so it counts as first party. An
    // empty result here therefore shows that p was never stored, not merely withheld.
    EXPECT_EQ(CookieHeaderFor(ctx, picture, nullptr), c.cross_site ? "p=1" : "");
    CookieSetFrom(ctx, picture, nullptr, "q=1; SameSite=None; Secure");
    // Under firstParty the jar does hold q by now, yet the header stays empty: the policy is
    // applied on sending as well as on setting.
    EXPECT_EQ(CookieHeaderFor(ctx, picture, page), c.cross_site ? "p=1; q=1" : "");
    // img.example.net and cdn.example.net share the site example.net. So firstParty sends q=1,
    // "all" sends both cookies, and "none" sends nothing even here.
    EXPECT_EQ(CookieHeaderFor(ctx, picture, "https://img.example.net/"), c.own ? (c.cross_site ? "p=1; q=1" : "q=1") : "")
        << "a page of the same site is first party";
    MPDestroy(pool);
    TestContextDestroy(ctx);
  }
}

}  // namespace
