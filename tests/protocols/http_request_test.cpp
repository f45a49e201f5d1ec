// The HTTP request as bytes, built without a connection: every line in its
// place, form data where its method puts it, and nothing from a URL, a form
// or an extension able to add a line of its own.
#include <gtest/gtest.h>

#include "protocols/http_request.h"

#include <cstring>
#include <functional>
#include <string>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/request.h"

namespace {

struct Built {
  bool made = false;
  std::string bytes;
};

// A request record for url as the pipeline would hand it over; setup fills
// the form fields and flags.
Built Build(const std::string &url, const std::function<void(Request *, HTTPRequestParts *)> &setup = {}) {
  MemPool *pool = MPCreate();
  auto *request = MPNew<Request>(pool);
  request->pool = pool;
  request->accept.Init(pool);
  HTTPRequestParts parts{};
  parts.request = request;
  parts.url = URLParse(pool, url.c_str());
  if (setup) setup(request, &parts);
  size_t length = 0;
  char *bytes = HTTPBuildRequest(pool, parts, &length);
  Built built;
  if (bytes) {
    built.made = true;
    built.bytes.assign(bytes, length);
  }
  MPDestroy(pool);
  return built;
}

void Form(Request *r, const char *method, const char *body, const char *type) {
  r->method = method ? MPStrDup(r->pool, method) : nullptr;
  r->body = MPStrDup(r->pool, body);
  r->body_length = static_cast<int>(std::strlen(body));
  r->body_type = type ? MPStrDup(r->pool, type) : nullptr;
}

TEST(HTTPRequestBytes, EveryLineInItsPlace) {
  using Setup = std::function<void(Request *, HTTPRequestParts *)>;
  struct Case {
    const char *name;
    std::string url;
    Setup setup;
    std::string bytes;
  } cases[] = {
      {"plain GET", "http://example.org/a/b.html", {},
       "GET /a/b.html HTTP/1.1\r\nHost: example.org\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"no path", "http://example.org", {}, "GET / HTTP/1.1\r\nHost: example.org\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"port and IPv6 host", "http://[::1]:8080/x", {},
       "GET /x HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"every optional line, in order", "http://h/p",
       [](Request *r, HTTPRequestParts *s) {
         r->reload = true;
         RequestAddAccept(r, "image/*");
         RequestAddAccept(r, "text/html");
         s->user_agent = "Agent/1";
         s->accept_language = "de, en;q=0.5";
         s->authorization = "Basic dTpw";
         s->extra_lines = "Cookie: a=b\r\nReferer: http://h/\r\n";
       },
       "GET /p HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nUser-agent: Agent/1\r\nAccept: image/*,text/html\r\nAccept-Encoding: gzip, deflate, br\r\n"
       "Accept-Language: de, en;q=0.5\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nAuthorization: Basic dTpw\r\n"
       "Cookie: a=b\r\nReferer: http://h/\r\n\r\n"},
      {"GET form data goes into the target, encoded", "http://h/search",
       [](Request *r, HTTPRequestParts *) { Form(r, "get", "q=a b\"<", "application/x-www-form-urlencoded"); },
       "GET /search?q=a%20b%22%3C HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"POST carries its body", "http://h/form",
       [](Request *r, HTTPRequestParts *) { Form(r, "POST", "a=1&b=2", "application/x-www-form-urlencoded"); },
       "POST /form HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\nContent-type: application/x-www-form-urlencoded\r\n"
       "Content-length: 7\r\n\r\na=1&b=2"},
      {"POST without a type sends no body", "http://h/form",
       [](Request *r, HTTPRequestParts *) { Form(r, "post", "a=1", nullptr); },
       "POST /form HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"through a proxy the target is the whole URL", "http://h:81/p?q",
       [](Request *, HTTPRequestParts *s) { s->absolute_target = true; },
       "GET http://h:81/p?q HTTP/1.1\r\nHost: h:81\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"a host with letters outside ASCII as its A-label, the path as UTF-8", "http://M\xC3\xBCnchen.example/stra\xC3\x9F" "e", {},
       "GET /stra%C3%9Fe HTTP/1.1\r\nHost: xn--mnchen-3ya.example\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"and so in a proxy's target", "http://m\xC3\xBCnchen.example:81/p",
       [](Request *, HTTPRequestParts *s) { s->absolute_target = true; },
       "GET http://xn--mnchen-3ya.example:81/p HTTP/1.1\r\nHost: xn--mnchen-3ya.example:81\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"},
      {"extra lines that are not one field line each are left out", "http://h/",
       [](Request *, HTTPRequestParts *s) {
         s->extra_lines = "X-Good: 1\r\nno colon\r\n: no name\r\nX-Bad: a\rb\r\nX-Nul: a\nb\r\nX-Also: 2\r\nX-Cut: 3";
       },
       "GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\nX-Good: 1\r\nX-Also: 2\r\n\r\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(c.url, c.setup);
    ASSERT_TRUE(built.made);
    EXPECT_EQ(built.bytes, c.bytes);
  }
}

TEST(HTTPRequestBytes, OnlyGetAndPost) {
  for (const char *method : {"PUT", "DELETE", "", "GET "}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(Build("http://h/", [&](Request *r, HTTPRequestParts *) { Form(r, method, "", nullptr); }).made);
  }
  EXPECT_TRUE(Build("http://h/", [](Request *r, HTTPRequestParts *) { Form(r, "gEt", "", nullptr); }).made);
}

// What could end a line is refused before anything is built.
TEST(HTTPRequestBytes, ControlBytesFromURLOrFormAreRefused) {
  MemPool *pool = MPCreate();
  auto *request = MPNew<Request>(pool);
  request->pool = pool;
  request->accept.Init(pool);
  EXPECT_TRUE(HTTPRequestIsClean(request, URLParse(pool, "http://h/a%0d%0ab")));
  for (const char *url : {"http://h/a\r\nX: y", "http://h\n/", "http://h/\x7f"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(HTTPRequestIsClean(request, URLParse(pool, url)));
  }
  URLParts *clean = URLParse(pool, "http://h/");
  Form(request, nullptr, "a=1\r\nX: y", nullptr);
  EXPECT_FALSE(HTTPRequestIsClean(request, clean));
  // A POST body is no part of a line.
  Form(request, "POST", "a=1\r\nX: y", "text/plain");
  EXPECT_TRUE(HTTPRequestIsClean(request, clean));
  Form(request, "POST", "a=1", "text/plain\r\nX: y");
  EXPECT_FALSE(HTTPRequestIsClean(request, clean));
  MPDestroy(pool);
}

// strict-origin-when-cross-origin: the whole address within the origin,
// the origin alone across, nothing from https to http, never a fragment or
// credentials, nothing from or to a URL that is not the web's.
TEST(HTTPRequestBytes, ReferrerByPolicy) {
  struct Case {
    const char *from, *to, *referer;  // referer NULL: none
  } cases[] = {
      {"http://a.example/dir/page.html?q=1#part", "http://a.example/pic.gif", "http://a.example/dir/page.html?q=1"},
      {"http://a.example/page.html", "http://a.example:80/x", "http://a.example/page.html"},
      {"http://a.example/page.html", "http://b.example/x", "http://a.example/"},
      {"http://a.example:8080/page.html", "http://a.example/x", "http://a.example:8080/"},
      {"http://a.example/page.html", "https://a.example/x", "http://a.example/"},
      {"https://a.example/page.html", "https://a.example/x", "https://a.example/page.html"},
      {"https://a.example/page.html", "https://b.example/x", "https://a.example/"},
      {"https://a.example/page.html", "http://a.example/x", nullptr},
      {"http://user:secret@a.example/page.html", "http://a.example/x", "http://a.example/page.html"},
      {"http://user:secret@a.example/page.html", "http://b.example/x", "http://a.example/"},
      {"file:///home/me/page.html", "http://a.example/x", nullptr},
      {"ftp://a.example/page.html", "http://a.example/x", nullptr},
      {"http://[::1]:81/p", "http://[::1]:81/q", "http://[::1]:81/p"},
  };
  MemPool *pool = MPCreate();
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const char *referer = HTTPReferrer(pool, c.from, URLParse(pool, c.to));
    if (c.referer) {
      ASSERT_NE(referer, nullptr);
      EXPECT_STREQ(referer, c.referer);
    } else {
      EXPECT_EQ(referer, nullptr) << referer;
    }
  }
  EXPECT_EQ(HTTPReferrer(pool, nullptr, URLParse(pool, "http://a.example/")), nullptr);
  MPDestroy(pool);
  Built built = Build("http://h/", [](Request *, HTTPRequestParts *s) { s->referer = "http://h/from"; });
  EXPECT_NE(built.bytes.find("\r\nReferer: http://h/from\r\n"), std::string::npos) << built.bytes;
}

}  // namespace
