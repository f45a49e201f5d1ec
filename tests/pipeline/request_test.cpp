/*
 * Checks how a request is built from a URL, an optional base and the proxy variables in the
 * environment, and how its list of accepted content types behaves. The fixture registers stub
 * handlers for a fixed set of schemes, so a test can tell from the hooks in the request which
 * handler would fetch. Most resolution and proxy rules sit in one table, whose loop sets the
 * environment of a row, creates the request and compares its URL, scheme, handler and proxy.
 * Because the environment belongs to the whole process, it is cleared before and after each test
 * and again for each row.
 */
#include "pipeline/request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "view/render.h"
#include "view/render_helpers.h"
#include "testutil.h"

namespace {

void *NullInit(Source *, Request *, void *) { return nullptr; }
void NoStop(void *) {}
void NoDestroy(void *) {}
void NoData(void *, const char **, size_t *, MIMEHeader **) {}
// Accepts any URL unchanged, which lets the table show that a handler with its own fix_url
// bypasses the usual resolution against the base. The copy is made in the caller's pool.
char *KeepURL(MemPool *pool, const char *url, const char *) { return MPStrDup(pool, url); }
// A null result refuses the URL, and RequestCreate then returns null, as the strict row expects.
char *RejectURL(MemPool *, const char *, const char *) { return nullptr; }

// The variables that are wiped between rows. file_proxy is not among them, so the table test
// removes it separately.
const char *kProxyVariables[] = {"http_proxy", "ftp_proxy", "gopher_proxy", "all_proxy",
                                 "all_proxy_list", "no_proxy"};

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings inherited from the shell that runs the tests would otherwise change which
    // handler and proxy a request gets.
    ClearEnvironment();
    ctx = TestContext(false);
    // gopher is left out on purpose: its rows need a scheme without a handler, which is refused
    // when fetched directly but works through a proxy.
    for (const char *scheme : {"http", "ftp", "file", "mailto"}) Register(scheme, nullptr);
    Register("strict", RejectURL);
    Register("x-keep", KeepURL);
  }
  void TearDown() override {
    TestContextDestroy(ctx);
    ClearEnvironment();
  }
  static void ClearEnvironment() {
    for (const char *v : kProxyVariables) unsetenv(v);
  }
  void Register(const char *scheme, char *(*fix)(MemPool *, const char *, const char *)) {
    SourceHooks h{.name = scheme, .closure = nullptr, .init = NullInit, .stop = NoStop,
                  .destroy = NoDestroy, .class_destroy = nullptr, .getdata = NoData,
                  .fix_url = fix};
    ProtocolRegister(ctx, &h);
  }
  BrowserContext *ctx = nullptr;
};

// One row of the table. When expected is null the request must be refused, and handler and proxy
// are not looked at.
struct ResolveCase {
  const char *url;
  const char *base;
  const char *env;       // "name=value;name=value", or ""
  const char *expected;  // canonical url, or nullptr for a refusal
  const char *handler;   // name of the hooks that fetch
  const char *proxy;     // "host:port" of the proxy, or nullptr
};

// A no_proxy entry matches a host that is equal to it or ends in a dot plus the entry, and the
// same holds with the two swapped. So b.c covers a.b.c, and a.b.c covers b.c, but xb.c is not
// covered. The empty entry in x,,y therefore matches the host h. with its final dot, but not h. A
// scheme's own variable wins over all_proxy, and all_proxy_list does not limit it: with only http
// listed, ftp still goes to f:2.
const ResolveCase kCases[] = {
    // Resolution.
    {"h.b.c", nullptr, "", nullptr, nullptr, nullptr},
    {"foo.html", "http://h/a/b.html", "", "http://h/a/foo.html", "http", nullptr},
    {"foo.html#part", "http://h/a/b.html", "", "http://h/a/foo.html#part", "http", nullptr},
    {"ftp://h/x", "http://h/a/b.html", "", "ftp://h/x", "ftp", nullptr},
    {"gopher://h/x", nullptr, "", nullptr, nullptr, nullptr},
    {"strict://h/x", nullptr, "", nullptr, nullptr, nullptr},
    {"x-keep:anything at all", "http://h/", "", "x-keep:anything at all", "x-keep", nullptr},
    {"mailto:joe@h.b.c", nullptr, "", "mailto:joe@h.b.c", "mailto", nullptr},
    {"mailto:joe@h.b.c", "http://h/a/b.html", "", "mailto:joe@h.b.c", "mailto", nullptr},
    // Per-scheme proxies: the proxy scheme's handler fetches.
    {"ftp://h/x", "http://h/a", "ftp_proxy=http://p:8080/", "ftp://h/x", "http", "p:8080"},
    {"http://h/x", nullptr, "http_proxy=http://p:3128/", "http://h/x", "http", "p:3128"},
    {"http://localhost/x", nullptr, "http_proxy=http://p:3128/", "http://localhost/x", "http", nullptr},
    {"file:/etc/motd", nullptr, "file_proxy=http://p:3128/", "file:/etc/motd", "file", nullptr},
    {"http://h/x", nullptr, "http_proxy=wais://p:1/", "http://h/x", "http", nullptr},
    {"http://h/x", nullptr, "http_proxy=p:1", "http://h/x", "http", nullptr},
    // Only an HTTP server is a proxy, whatever other handlers are registered.
    {"http://h/x", nullptr, "http_proxy=file:/", "http://h/x", "http", nullptr},
    {"http://h/x", nullptr, "http_proxy=ftp://p:21/", "http://h/x", "http", nullptr},
    {"ftp://h/", nullptr, "all_proxy=file:/etc/", "ftp://h/", "ftp", nullptr},
    {"http://h/x", nullptr, "http_proxy=HTTP://p:1/", "http://h/x", "http", "p:1"},
    // no_proxy: domain match in both directions, case-sensitive, entries untrimmed.
    {"http://a.b.c/", nullptr, "http_proxy=http://p:1/;no_proxy=b.c,intra", "http://a.b.c/", "http", nullptr},
    {"http://b.c.d/", nullptr, "http_proxy=http://p:1/;no_proxy=b.c,intra", "http://b.c.d/", "http", "p:1"},
    {"http://intra/", nullptr, "http_proxy=http://p:1/;no_proxy=b.c,intra", "http://intra/", "http", nullptr},
    {"http://b.c/", nullptr, "http_proxy=http://p:1/;no_proxy=a.b.c", "http://b.c/", "http", nullptr},
    {"http://a.b.c/", nullptr, "http_proxy=http://p:1/;no_proxy=.b.c", "http://a.b.c/", "http", "p:1"},
    {"http://xb.c/", nullptr, "http_proxy=http://p:1/;no_proxy=b.c", "http://xb.c/", "http", "p:1"},
    {"http://a.B.c/", nullptr, "http_proxy=http://p:1/;no_proxy=b.c", "http://a.B.c/", "http", "p:1"},
    {"http://a.b.c/", nullptr, "http_proxy=http://p:1/;no_proxy=x, b.c", "http://a.b.c/", "http", "p:1"},
    {"http://h./", nullptr, "http_proxy=http://p:1/;no_proxy=x,,y", "http://h./", "http", nullptr},
    {"http://h/", nullptr, "http_proxy=http://p:1/;no_proxy=x,,y", "http://h/", "http", "p:1"},
    // all_proxy, limited by all_proxy_list.
    {"http://h/", nullptr, "all_proxy=http://q:8/;all_proxy_list=ftp,gopher", "http://h/", "http", nullptr},
    {"ftp://h/", nullptr, "all_proxy=http://q:8/;all_proxy_list=ftp,gopher", "ftp://h/", "http", "q:8"},
    {"ftp://h/", nullptr, "all_proxy=http://q:8/;all_proxy_list=,,ftp", "ftp://h/", "http", "q:8"},
    {"ftp://h/", nullptr, "all_proxy=http://q:8/;all_proxy_list=ft", "ftp://h/", "ftp", nullptr},
    {"ftp://h/", nullptr, "all_proxy=http://q:8/", "ftp://h/", "http", "q:8"},
    {"ftp://h/", nullptr, "ftp_proxy=http://f:2/;all_proxy=http://q:8/;all_proxy_list=http", "ftp://h/", "http", "f:2"},
    // A scheme without a handler of its own can still be fetched through a proxy.
    {"gopher://h/x", nullptr, "all_proxy=http://q:8/", "gopher://h/x", "http", "q:8"},
};

void SetEnvironment(const std::string &assignments) {
  size_t start = 0;
  while (start < assignments.size()) {
    size_t end = assignments.find(';', start);
    // The last item has no semicolon after it. Taking the size as its end makes the next start lie
    // past the string, which ends the loop.
    if (end == std::string::npos) end = assignments.size();
    std::string item = assignments.substr(start, end - start);
    // Only the first equals sign separates name from value. Each item must contain one, since
    // there is no check for a missing sign.
    size_t eq = item.find('=');
    setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
    start = end + 1;
  }
}

TEST_F(RequestTest, ResolutionAndProxyTable) {
  for (const ResolveCase &c : kCases) {
    SCOPED_TRACE(std::string(c.url) + " base " + (c.base ? c.base : "-") + " env " + c.env);
    // Without this, a proxy set for one row would still apply to the next.
    ClearEnvironment();
    SetEnvironment(c.env);
    Request *r = RequestCreate(ctx, c.url, c.base);
    // Done before the null check, so that the rows that leave the loop body early cannot carry the
    // variable into the next row.
    unsetenv("file_proxy");
    if (c.expected == nullptr) {
      EXPECT_EQ(r, nullptr);
      // A refused URL gives no request, so there is nothing to destroy.
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(RequestGetURL(r), c.expected);
    EXPECT_STREQ(r->hooks.name, c.handler);
    // The scheme is the URL's own, also when a proxy handler fetches it.
    MemPool *pool = MPCreate();
    EXPECT_STREQ(r->scheme, URLGetScheme(pool, c.expected));
    // The pool was handed to URLGetScheme for its result, so it must last until the comparison is
    // done.
    MPDestroy(pool);
    if (c.base != nullptr) {
      EXPECT_STREQ(r->base, c.base);
    }
    URLParts *proxy = RequestGetProxy(r);
    if (c.proxy == nullptr) {
      EXPECT_EQ(proxy, nullptr);
    } else {
      ASSERT_NE(proxy, nullptr);
      // Joins host and port into one string so that a row can state both at once, as in p:8080.
      EXPECT_EQ(std::string(proxy->hostname) + ":" + std::to_string(proxy->port), c.proxy);
    }
    RequestDestroy(r);
  }
}

TEST_F(RequestTest, NullURLIsFatal) {
  EXPECT_DEATH(RequestCreate(ctx, nullptr, nullptr), "URL passed to RequestCreate is NULL");
}

TEST(ContentTypeMatch, Patterns) {
  struct Case {
    const char *pattern, *type;
    bool match;
  } cases[] = {
      {"image/*", "image/gif", true},   {"*/*", "text/plain", true},
      {"*/*", "text", false},           {"text/html", "text/*", false},
      {"TEXT/Html", "text/HTML", true}, {"text/*", "image/gif", false},
      {"*/gif", "image/gif", true},     {"image", "image", false},
      {"text/html", "text/htmlx", false}, {"text/htm", "text/html", false},
      {"*/*", "/", true},               {nullptr, "text/html", false},
      {"*/*", nullptr, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ContentTypeMatch(c.pattern, c.type), c.match)
        << (c.pattern ? c.pattern : "NULL") << " vs " << (c.type ? c.type : "NULL");
  }
}

TEST_F(RequestTest, AcceptLists) {
  Request *a = RequestCreate(ctx, "http://h/", nullptr);
  Request *b = RequestCreate(ctx, "http://h/", nullptr);
  Request *c = RequestCreate(ctx, "http://h/#x", nullptr);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(RequestAccepts(a, "text/html"));  // no list accepts everything
  EXPECT_TRUE(RequestSameAccept(a, b));
  EXPECT_TRUE(RequestSameURL(a, b));
  // The fragment counts as part of the URL here, so the same page with #x is a different one.
  EXPECT_FALSE(RequestSameURL(a, c));
  EXPECT_TRUE(RequestSameAccept(a, a));

  // The first pattern ends the state in which everything is accepted; from here on only listed
  // types pass.
  RequestAddAccept(a, "image/*");
  EXPECT_FALSE(RequestAccepts(a, "text/html"));
  EXPECT_TRUE(RequestAccepts(a, "IMAGE/GIF"));
  EXPECT_FALSE(RequestSameAccept(a, b));
  // Patterns that differ only in case make equal lists.
  RequestAddAccept(b, "IMAGE/*");
  EXPECT_TRUE(RequestSameAccept(a, b));
  // Now b holds one pattern more than a, which is enough to make the lists differ.
  RequestAddAccept(b, "text/html");
  EXPECT_FALSE(RequestSameAccept(a, b));
  EXPECT_TRUE(RequestSameAccept(b, b));

  RequestSetReload(c, true);
  EXPECT_TRUE(c->reload);
  RequestDestroy(a);
  RequestDestroy(b);
  RequestDestroy(c);
}

TEST_F(RequestTest, RendererTypesInRegistryOrder) {
  // Types of their own: the context already holds the image renderer's.
  for (const char *type : {"text/html", "x-test/gif", "x-test/png"}) {
    RenderHooks h = TestRenderHooks(type);
    RenderRegister(ctx, &h);
  }
  Request *r = RequestCreate(ctx, "http://h/", nullptr);
  ASSERT_NE(r, nullptr);
  // Adds each registered type that fits the pattern to the request's accept list and returns how
  // many it added. The text/html renderer does not fit and stays out.
  EXPECT_EQ(RequestAddRendererTypes(ctx, r, "x-test/*"), 2);
  RequestAddAccept(r, "*/*");
  std::string got;
  for (const char *pattern : r->accept) {
    got += pattern;
    got += ' ';
  }
  // Registered last, found first.
  EXPECT_EQ(got, "x-test/png x-test/gif */* ");
  EXPECT_EQ(RequestAddRendererTypes(ctx, r, "audio/*"), 0);
  // Only a lower bound can be checked, because the context also holds renderers that this test did
  // not register.
  EXPECT_GE(RequestAddRendererTypes(ctx, r, "*/*"), 3);
  RequestDestroy(r);
}

}  // namespace
