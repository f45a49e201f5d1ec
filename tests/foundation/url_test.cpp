#include "foundation/url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mempool.h"

namespace {

class URLTest : public ::testing::Test {
 protected:
  void SetUp() override { pool = MPCreate(); }
  void TearDown() override { MPDestroy(pool); }
  MemPool *pool;
};

std::string S(const char *s) { return s ? s : "(null)"; }

TEST_F(URLTest, ParseTable) {
  struct Case {
    const char *text, *scheme, *user, *pass, *host;
    int port;
    const char *file, *frag;
  } cases[] = {
      {"http://u:p@h:81/a/b?q=1#top", "http", "u", "p", "h", 81, "/a/b?q=1", "top"},
      {" //h", nullptr, nullptr, nullptr, "h", 0, nullptr, nullptr},
      {"a/b:c", nullptr, nullptr, nullptr, nullptr, 0, "a/b:c", nullptr},
      {"http:foo", "http", nullptr, nullptr, nullptr, 0, "foo", nullptr},
      {"mailto:joe@x.org", "mailto", nullptr, nullptr, nullptr, 0, "joe@x.org", nullptr},
      {"file:/tmp/x", "file", nullptr, nullptr, nullptr, 0, "/tmp/x", nullptr},
      {"http://h", "http", nullptr, nullptr, "h", 0, nullptr, nullptr},
      {"http://h:8080/", "http", nullptr, nullptr, "h", 8080, "/", nullptr},
      {"page.html#sec", nullptr, nullptr, nullptr, nullptr, 0, "page.html", "sec"},
      {"#only", nullptr, nullptr, nullptr, nullptr, 0, nullptr, "only"},
      {"x;p=1", nullptr, nullptr, nullptr, nullptr, 0, "x;p=1", nullptr},
      {"", nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
      {"ftp://anon@ftp.x/pub/", "ftp", "anon", nullptr, "ftp.x", 0, "/pub/", nullptr},
      // A port beyond an int does not wrap round to a real one.
      {"http://h:4294967376/", "http", nullptr, nullptr, "h", INT_MAX, "/", nullptr},
      {"http://h:-4294967376/", "http", nullptr, nullptr, "h", INT_MIN, "/", nullptr},
      {"http://h:81x/", "http", nullptr, nullptr, "h", 81, "/", nullptr},
      // IPv6 addresses in brackets: their colons are not the port's.
      {"http://[::1]:8080/x", "http", nullptr, nullptr, "::1", 8080, "/x", nullptr},
      {"http://[2001:db8::7]/", "http", nullptr, nullptr, "2001:db8::7", 0, "/", nullptr},
      {"http://u:p@[::1]:81", "http", "u", "p", "::1", 81, nullptr, nullptr},
      {"http://[::ffff:127.0.0.1]:9", "http", nullptr, nullptr, "::ffff:127.0.0.1", 9, nullptr, nullptr},
      // Without the closing bracket there is no address: the first colon
      // starts the port.
      {"http://[::1/x", "http", nullptr, nullptr, "[", 0, "/x", nullptr},
  };
  for (auto &c : cases) {
    URLParts *u = URLParse(pool, c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(S(u->scheme), S(c.scheme));
    EXPECT_EQ(S(u->username), S(c.user));
    EXPECT_EQ(S(u->password), S(c.pass));
    EXPECT_EQ(S(u->hostname), S(c.host));
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(S(u->filename), S(c.file));
    EXPECT_EQ(S(u->fragment), S(c.frag));
    // "?q=1" and ";p=1" stay inside filename, so these two parts are left null.
    EXPECT_EQ(u->params, nullptr);
    EXPECT_EQ(u->query, nullptr);
  }
}

TEST_F(URLTest, ResolveTable) {
  struct Case {
    const char *rel, *base, *result;
  } cases[] = {
      {"../c", "http://h/a/b/d.html", "http://h/a/c"},
      {"/abs/./x", "http://h/a/b", "http://h/abs/./x"},
      {"~joe/p", "http://h/a/b", "http://h/~joe/p"},
      {"x", "", "file://localhost/x"},
      {"relative/page.html", "file:/home/u/", "file://localhost/home/u/relative/page.html"},
      {"./x/../y/.", "http://h:81/d/", "http://h:81/d/y/"},
      {"../../../x", "http://h/a/", "http://h/x"},
      {"a//b", "http://h/", "http://h/a/b"},
      {"..x/.y", "http://h/d/", "http://h/d/..x/.y"},
      {"q/..", "http://h/d/e", "http://h/d/"},
      {"ftp://f/x", "http://h/a", "ftp://f/x"},
      // Another scheme than the base's: absolute, nothing of the base is used.
      {"ftp:y", "http://h/a/b", "ftp://localhost/y"},
      {"ftp:../y/./z", "http://h/a/b", "ftp://localhost/y/z"},
      {"file:/etc/x", "http://h:81/a/b", "file://localhost/etc/x"},
      {"http:p", "https://h/a/b", "http://localhost/p"},
      {"http://o/z#f", "http://h/a", "http://o/z#f"},
      {"//other/p", "http://h/a", "http://other/p"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.rel) + " against " + c.base);
    URLParts *r = URLResolve(pool, URLParse(pool, c.rel), URLParse(pool, c.base));
    EXPECT_EQ(S(URLMakeString(pool, r, true)), c.result);
  }
}

// A relative link takes the host of its base but not the user name and password, so they do not
// spread to URLs resolved against it.
TEST_F(URLTest, ResolveNeverInheritsCredentialsOrFragment) {
  URLParts *r = URLResolve(pool, URLParse(pool, "x"), URLParse(pool, "http://u:p@h/a#f"));
  EXPECT_EQ(r->username, nullptr);
  EXPECT_EQ(r->password, nullptr);
  EXPECT_EQ(r->fragment, nullptr);
  EXPECT_STREQ(r->hostname, "h");
}

TEST_F(URLTest, MakeString) {
  URLParts p{};
  EXPECT_STREQ(URLMakeString(pool, &p, true), "file:/");
  p.scheme = const_cast<char *>("http");
  p.hostname = const_cast<char *>("a");
  p.port = 8080;
  p.filename = const_cast<char *>("/x/y");
  p.fragment = const_cast<char *>("f");
  p.username = const_cast<char *>("secret");
  EXPECT_STREQ(URLMakeString(pool, &p, true), "http://a:8080/x/y#f");
  EXPECT_STREQ(URLMakeString(pool, &p, false), "http://a:8080/x/y");
  // Without a host the port is left out too, though p.port is still 8080.
  p.hostname = nullptr;
  EXPECT_STREQ(URLMakeString(pool, &p, false), "http:/x/y");
}

// A URL written from its parts and read again gives the same host and port;
// an IPv6 address goes out in brackets.
TEST_F(URLTest, IPv6AddressesRoundTrip) {
  // Text between the closing bracket and the next colon is dropped together with the port, so
  // "[::1]junk:81" parses to port 0 and none is written.
  struct Case {
    const char *text, *written;
  } cases[] = {
      {"http://[::1]:8080/a#f", "http://[::1]:8080/a#f"},
      {"https://[fe80::1:2]/", "https://[fe80::1:2]/"},
      {"http://[::1]", "http://[::1]/"},
      {"http://[::1]junk:81/", "http://[::1]/"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    URLParts *u = URLParse(pool, c.text);
    char *written = URLMakeString(pool, u, true);
    EXPECT_STREQ(written, c.written);
    // hostname holds the address without brackets. Written bare, fe80::1:2 would be read back as
    // host fe80, with the first colon starting the port.
    URLParts *again = URLParse(pool, written);
    EXPECT_EQ(S(again->hostname), S(u->hostname));
    EXPECT_EQ(again->port, u->port);
  }
  // Resolving keeps the address whole.
  URLParts *r = URLResolve(pool, URLParse(pool, "../b"), URLParse(pool, "http://[::1]:81/x/y/z"));
  EXPECT_STREQ(URLMakeString(pool, r, false), "http://[::1]:81/x/b");
  EXPECT_STREQ(URLHostForm(pool, "::1"), "[::1]");
  EXPECT_STREQ(URLHostForm(pool, "h.example"), "h.example");
  EXPECT_EQ(URLHostForm(pool, nullptr), nullptr);
}

TEST_F(URLTest, GetScheme) {
  // A slash or question mark before the colon means no scheme, which is null; a colon at the very
  // start gives an empty scheme instead.
  EXPECT_EQ(URLGetScheme(pool, "news/x:y"), nullptr);
  EXPECT_STREQ(URLGetScheme(pool, "HTTP://x"), "HTTP");
  EXPECT_STREQ(URLGetScheme(pool, ":x"), "");
  EXPECT_EQ(URLGetScheme(pool, "plain"), nullptr);
  EXPECT_EQ(URLGetScheme(pool, "a?b:c"), nullptr);
  EXPECT_STREQ(URLGetScheme(pool, " http:x"), " http");  // no whitespace skipping
}

TEST_F(URLTest, EscapeAndUnescape) {
  EXPECT_STREQ(URLEscape(pool, "a b+c", true), "a+b%2Bc");
  EXPECT_STREQ(URLEscape(pool, "a b+c", false), "a%20b+c");
  EXPECT_STREQ(URLEscape(pool, "$-_.'(),+!*~/\xe9", false), "$-_.'(),+!*%7E%2F%E9");
  EXPECT_STREQ(URLEscape(pool, "", false), "");
  // A path keeps its slashes, empty segments included; everything that is URL
  // syntax elsewhere becomes part of a name.
  EXPECT_STREQ(URLEscapePath(pool, "/a b//c%d#e?f;g~/"), "/a%20b//c%25d%23e%3Ff%3Bg%7E/");
  EXPECT_STREQ(URLEscapePath(pool, "rel/x+y"), "rel/x+y");
}

TEST_F(URLTest, ExpandHome) {
  const char *old = getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", "/home/u", 1);
  EXPECT_STREQ(ExpandHome(pool, "~/x"), "/home/u/x");
  EXPECT_STREQ(ExpandHome(pool, "/~/x"), "/home/u/x");
  EXPECT_STREQ(ExpandHome(pool, "~"), "/home/u");
  EXPECT_STREQ(ExpandHome(pool, "/etc/x"), "/etc/x");
  // This wants root's own home and not HOME, so it holds where that directory is /root.
  EXPECT_STREQ(ExpandHome(pool, "~root/y"), "/root/y");
  EXPECT_EQ(ExpandHome(pool, "~no-such-user-here/y"), nullptr);
  unsetenv("HOME");
  EXPECT_EQ(ExpandHome(pool, "~/x"), nullptr);
  if (old) setenv("HOME", saved.c_str(), 1);
}

TEST_F(URLTest, NextTokenAndBaseName) {
  using Tokens = std::vector<std::string_view>;
  EXPECT_EQ(SplitTokens("a::b:", ':'), (Tokens{"a", "b"}));
  EXPECT_EQ(SplitTokens(":a", ':'), (Tokens{"a"}));
  EXPECT_EQ(SplitTokens("", ':'), Tokens{});
  EXPECT_EQ(SplitTokens(":::", ':'), Tokens{});
  // Tokens of any length come back whole.
  const std::string big(6000, 'x'), path = big + ":" + std::string(10000, 'y');
  const Tokens two = SplitTokens(path, ':');
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], big);
  EXPECT_EQ(two[1].size(), 10000u);

  EXPECT_EQ(PathBaseName(nullptr), nullptr);
  EXPECT_STREQ(PathBaseName("/a/b.txt"), "b.txt");
  EXPECT_STREQ(PathBaseName("b"), "b");
  EXPECT_EQ(PathBaseName("/a/"), nullptr);
}

TEST_F(URLTest, TempName) {
  char *t = MakeTempName(pool);
  EXPECT_LE(std::string(t).size(), 14u);
  EXPECT_EQ(std::string(t).rfind("./", 0), 0u);
}

}  // namespace
