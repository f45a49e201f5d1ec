// https against nginx on 127.0.0.1 and ::1, with a test authority and
// certificates the test makes with openssl; a tunnelling proxy of its own.
// Xvfb screen: 800x600x24
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/state.h"
#include "pipeline/state.h"
#include "protocols/https.h"

#include <X11/Xutil.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "pipeline/cache.h"
#include "pipeline/source.h"
#include "pipeline/tls_helpers.h"
#include "protocols/fetch_helpers.h"
#include "testutil.h"

namespace {

using fh::Fetch;

const char kDowngraded[] = "Redirected from https to http: this document did not come over a secure connection";

class HTTPSTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(TestTempDir());
    const std::string &d = *dir_;
    if (fh::FindNginx().empty()) return;
    certificates_ = th::MakeCertificates(d);
    if (!certificates_) return;
    mkdir((d + "/html").c_str(), 0755);
    mkdir((d + "/html/public").c_str(), 0755);
    TestWriteFile(d + "/html/file.txt", "secure text\n");
    TestWriteFile(d + "/html/public/doc.txt", "anyone may keep this\n");
    ipv6_ = th::HasIPv6Loopback();
    good_ = fh::FreePort();
    wrong_ = fh::FreePort();
    expired_ = fh::FreePort();
    self_ = fh::FreePort();
    plain_ = fh::FreePort();
    auto tls = [&](int port, const std::string &cert, bool both) {
      std::string p = std::to_string(port);
      std::string s = "  server {\n    listen 127.0.0.1:" + p + " ssl;\n";
      if (both && ipv6_) s += "    listen [::1]:" + p + " ssl;\n";
      return s + "    ssl_certificate " + d + "/" + cert + ".pem;\n    ssl_certificate_key " + d + "/" + cert +
             ".key;\n    root " + d + "/html;\n";
    };
    std::string plain = std::to_string(plain_);
    std::string servers =
        "  log_format conn '$connection $ssl_session_reused $request';\n" + tls(good_, "good", true) +
        "    access_log " + d + "/access.log conn;\n    keepalive_timeout 30s;\n" +
        "    location = /to-http { return 302 http://127.0.0.1:" + plain +
        "/file.txt; }\n    location /public/ { add_header Cache-Control public; }\n  }\n" +
        tls(wrong_, "wrong", false) + "  }\n" + tls(expired_, "expired", false) + "  }\n" +
        tls(self_, "self", false) + "  }\n" + "  server {\n    listen 127.0.0.1:" + plain + ";\n" +
        (ipv6_ ? "    listen [::1]:" + plain + ";\n" : "") + "    root " + d +
        "/html;\n    location = /to-https { return 302 https://localhost:" + std::to_string(good_) +
        "/file.txt; }\n    location = /forged { add_header X-Secure forged; return 200 \"forged\"; }\n  }\n";
    started_ = nginx_.Start(d, servers, good_) && fh::CanConnect(plain_);
  }
  static void TearDownTestSuite() { nginx_.Stop(); }

  void SetUp() override {
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "all_proxy_list", "no_proxy"})
      unsetenv(name);
    unsetenv("SSL_CERT_FILE");
    if (fh::FindNginx().empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
    ASSERT_TRUE(started_) << "nginx did not start: " << nginx_.Log();
  }
  void TearDown() override {
    fetches_.Clear();
    if (ctx) {
      while (!ctx->browser->heads.Empty()) HeadDestroy(ctx->browser->heads.Front());
      TestRunFor(ctx->app, 20);
      TestContextDestroy(ctx);
    }
    ctx = nullptr;
    unsetenv("https_proxy");
    unsetenv("SSL_CERT_FILE");
  }
  void Make(const std::string &lines = "") {
    fetches_.Clear();
    if (ctx) TestContextDestroy(ctx);
    ctx = TestContext(true, lines);
    ASSERT_NE(ctx, nullptr);
  }
  static std::string Trusted() { return "https.caFile: " + *dir_ + "/ca.pem\n"; }
  static std::string At(const char *scheme, const std::string &host, int port, const std::string &path) {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
  }
  // The handler's mark of a document that came over checked TLS.
  static std::string Secure(Fetch *f) {
    const char *value = f->data ? DataGetField(f->data, "x-secure") : nullptr;
    return value ? value : "";
  }
  Fetch *Get(const std::string &url) { return fetches_.Get(url); }

  static std::string *dir_;
  static bool certificates_, started_, ipv6_;
  static int good_, wrong_, expired_, self_, plain_;
  static fh::Nginx nginx_;
  BrowserContext *ctx = nullptr;
  fh::Fetches fetches_{&ctx};
};

std::string *HTTPSTest::dir_ = nullptr;
bool HTTPSTest::certificates_ = false, HTTPSTest::started_ = false, HTTPSTest::ipv6_ = false;
int HTTPSTest::good_ = 0, HTTPSTest::wrong_ = 0, HTTPSTest::expired_ = 0, HTTPSTest::self_ = 0,
    HTTPSTest::plain_ = 0;
fh::Nginx HTTPSTest::nginx_;

// The test authority trusted through the resource, or through the system's
// own variable for its store: the page loads and is marked secure, by name
// and by address.
// A kept connection serves the next request without a handshake; a new
// connection to the same server resumes the session of the last one.
TEST_F(HTTPSTest, ConnectionsAndSessionsAreUsedAgain) {
  auto logged = [&](size_t mark) {
    TestRunFor(ctx->app, 100);
    auto lines = TestReadLines(*dir_ + "/access.log");
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(mark, lines.size())), lines.end());
  };
  auto connection = [](const std::string &line) { return line.substr(0, line.find(' ')); };
  auto reused = [](const std::string &line) {
    size_t a = line.find(' ') + 1;
    return line.substr(a, line.find(' ', a) - a);
  };
  std::string url = At("https", "localhost", good_, "/file.txt");
  Make(Trusted());
  size_t mark = TestReadLines(*dir_ + "/access.log").size();
  for (int i = 0; i < 3; i++) {
    Fetch *f = Get(url + "?" + std::to_string(i));
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->body, "secure text\n");
    EXPECT_EQ(Secure(f).rfind("TLSv1.", 0), 0u);
  }
  auto kept = logged(mark);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(connection(kept[0]), connection(kept[1]));
  EXPECT_EQ(connection(kept[0]), connection(kept[2]));

  Make(Trusted() + "http.maxConnectionsPerHost: 0\n");
  mark = TestReadLines(*dir_ + "/access.log").size();
  for (int i = 0; i < 2; i++) {
    Fetch *f = Get(url + "?" + std::to_string(i));
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(Secure(f).rfind("TLSv1.", 0), 0u);
  }
  auto fresh = logged(mark);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_NE(connection(fresh[0]), connection(fresh[1]));
  EXPECT_EQ(reused(fresh[0]), ".");
  EXPECT_EQ(reused(fresh[1]), "r");
}

TEST_F(HTTPSTest, TrustedServer) {
  for (bool by_resource : {true, false}) {
    SCOPED_TRACE(by_resource ? "https.caFile" : "SSL_CERT_FILE");
    if (!by_resource) setenv("SSL_CERT_FILE", (*dir_ + "/ca.pem").c_str(), 1);
    Make(by_resource ? Trusted() : "");
    for (const std::string host : {"localhost", "127.0.0.1"}) {
      SCOPED_TRACE(host);
      std::string url = At("https", host, good_, "/file.txt");
      Fetch *f = Get(url);
      ASSERT_TRUE(f->ended) << f->stop_message;
      EXPECT_EQ(f->body, "secure text\n");
      EXPECT_EQ(f->x_url, url);
      EXPECT_EQ(Secure(f).rfind("TLSv1.", 0), 0u) << Secure(f);
      EXPECT_EQ(f->messages.back(), "HTTP read finished.");
    }
  }
}

TEST_F(HTTPSTest, IPv6Loopback) {
  if (!ipv6_) GTEST_SKIP() << "this machine has no IPv6 loopback (::1): the IPv6 cases are skipped";
  Make(Trusted());
  // Over https the certificate names ::1; over http nginx refuses a Host
  // line whose address is not in brackets.
  Fetch *secure = Get(At("https", "[::1]", good_, "/file.txt"));
  ASSERT_TRUE(secure->ended) << secure->stop_message;
  EXPECT_EQ(secure->body, "secure text\n");
  EXPECT_FALSE(Secure(secure).empty());
  Fetch *plain = Get(At("http", "[::1]", plain_, "/file.txt"));
  ASSERT_TRUE(plain->ended) << plain->stop_message;
  EXPECT_EQ(plain->body, "secure text\n");
  EXPECT_EQ(plain->x_url, At("http", "[::1]", plain_, "/file.txt"));
}

// A certificate that fails stops the fetch with the reason, before any
// request is sent, and nothing is shown.
TEST_F(HTTPSTest, UntrustedCertificatesAreRefused) {
  struct Case {
    const char *name;
    bool trusted;
    std::string host;
    int port;
    std::string message;
  } cases[] = {
      {"unknown authority", false, "localhost", good_,
       "Certificate for localhost not trusted: unable to get local issuer certificate"},
      {"wrong host name", true, "localhost", wrong_, "Certificate for localhost not trusted: hostname mismatch"},
      {"wrong address", true, "127.0.0.1", wrong_, "Certificate for 127.0.0.1 not trusted: IP address mismatch"},
      {"expired", true, "localhost", expired_, "Certificate for localhost not trusted: certificate has expired"},
      {"self-signed", true, "localhost", self_, "Certificate for localhost not trusted: self-signed certificate"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.trusted ? Trusted() : "");
    Fetch *f = Get(At("https", c.host, c.port, "/file.txt"));
    ASSERT_TRUE(f->stopped);
    EXPECT_FALSE(f->inited);
    EXPECT_EQ(f->stop_message, c.message);
    ASSERT_FALSE(f->messages.empty());
    EXPECT_EQ(f->messages.back(), c.message);
  }
}

// A server that does not speak TLS is not fetched in the clear instead.
TEST_F(HTTPSTest, NoFallbackToPlainHTTP) {
  Make(Trusted());
  Fetch *f = Get(At("https", "127.0.0.1", plain_, "/file.txt"));
  ASSERT_TRUE(f->stopped);
  EXPECT_FALSE(f->inited);
  EXPECT_EQ(f->stop_message.rfind("Secure connection to 127.0.0.1 failed: ", 0), 0u) << f->stop_message;
}

// Checking is off only when the user wrote the word false for it.
TEST_F(HTTPSTest, VerificationOffOnlyByHand) {
  Make(Trusted() + "https.verifyCertificates: no\n");
  Fetch *checked = Get(At("https", "localhost", self_, "/file.txt"));
  EXPECT_TRUE(checked->stopped);
  Make(Trusted() + "https.verifyCertificates: false\n");
  Fetch *f = Get(At("https", "localhost", self_, "/file.txt"));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "secure text\n");
  EXPECT_EQ(Secure(f), "") << "an unchecked certificate is no secure connection";
}

TEST_F(HTTPSTest, RedirectionsBetweenHTTPAndHTTPS) {
  Make(Trusted());
  // Up to https: followed, and the document is secure.
  Fetch *up = Get(At("http", "127.0.0.1", plain_, "/to-https"));
  ASSERT_TRUE(up->ended) << up->stop_message;
  EXPECT_EQ(up->x_url, At("https", "localhost", good_, "/file.txt"));
  EXPECT_FALSE(Secure(up).empty());
  EXPECT_EQ(up->messages.back(), "HTTP read finished.");
  // Down to http: followed, and said so at the end.
  Fetch *down = Get(At("https", "localhost", good_, "/to-http"));
  ASSERT_TRUE(down->ended) << down->stop_message;
  EXPECT_EQ(down->x_url, At("http", "127.0.0.1", plain_, "/file.txt"));
  EXPECT_EQ(down->body, "secure text\n");
  EXPECT_EQ(Secure(down), "");
  EXPECT_EQ(down->messages.back(), kDowngraded);
}

// Only the handler marks a document secure: a server's own field is dropped.
TEST_F(HTTPSTest, ServerCannotForgeTheMark) {
  Make(Trusted());
  Fetch *f = Get(At("http", "127.0.0.1", plain_, "/forged"));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "forged");
  EXPECT_EQ(Secure(f), "");
}

// https through an HTTP proxy: the proxy is asked for a tunnel and sees
// nothing of the request; a proxy that refuses is named with its answer.
TEST_F(HTTPSTest, ThroughAProxyWithCONNECT) {
  std::string log = *dir_ + "/proxy.log";
  TestWriteFile(log, "");
  fh::Child proxy;
  int port = fh::SpawnServer(&proxy, {"python3", std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/connect_proxy.py",
                                      log, std::to_string(wrong_)});
  ASSERT_GT(port, 0);
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(port) + "/").c_str(), 1);
  Make(Trusted());
  // (Requests for "localhost" never go to a proxy.)
  std::string authority = "127.0.0.1:" + std::to_string(good_);
  Fetch *f = Get("https://" + authority + "/file.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "secure text\n");
  EXPECT_FALSE(Secure(f).empty());
  std::string seen = TestReadFile(log);
  EXPECT_EQ(seen.rfind("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n", 0), 0u) << seen;
  EXPECT_EQ(seen.find("file.txt"), std::string::npos) << "the proxy saw the request: " << seen;

  Fetch *refused = Get("https://127.0.0.1:" + std::to_string(wrong_) + "/file.txt");
  ASSERT_TRUE(refused->stopped);
  EXPECT_EQ(refused->stop_message,
            "Proxy refused a connection to 127.0.0.1:" + std::to_string(wrong_) + ": HTTP/1.0 403 Forbidden");
  // A host name with letters outside ASCII is asked for as its A-label and
  // named in the message as typed.
  TestWriteFile(log, "");
  std::string typed = "m\xC3\xBCnchen.test:" + std::to_string(wrong_);
  Fetch *named = Get("https://" + typed + "/file.txt");
  ASSERT_TRUE(named->stopped);
  EXPECT_EQ(named->stop_message, "Proxy refused a connection to " + typed + ": HTTP/1.0 403 Forbidden");
  std::string wire = "xn--mnchen-3ya.test:" + std::to_string(wrong_);
  seen = TestReadFile(log);
  EXPECT_EQ(seen.rfind("CONNECT " + wire + " HTTP/1.1\r\nHost: " + wire + "\r\n", 0), 0u) << seen;
  proxy.Stop();
}

// Credentials given for an https URL never travel in the clear: not along
// a redirection to plain HTTP on the same host and port, nor from the store
// of passwords when a plain HTTP server there asks for the same realm. Both
// directly and through a proxy (whose https fetches the http hooks serve).
TEST_F(HTTPSTest, CredentialsNeverLeaveHTTPS) {
  std::string log = *dir_ + "/dual.log";
  fh::Child server;
  TestWriteFile(log, "");
  int port = fh::SpawnServer(&server, {"python3", std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/dual_server.py",
                                       *dir_ + "/good.pem", *dir_ + "/good.key", log});
  ASSERT_GT(port, 0);
  std::string proxy_log = *dir_ + "/dual-proxy.log";
  TestWriteFile(proxy_log, "");
  fh::Child proxy;
  int proxy_port = fh::SpawnServer(
      &proxy, {"python3", std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/connect_proxy.py", proxy_log});
  ASSERT_GT(proxy_port, 0);
  std::string origin = "127.0.0.1:" + std::to_string(port);
  for (bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "through a proxy" : "direct");
    if (proxied) setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy_port) + "/").c_str(), 1);
    Make(Trusted());
    size_t mark = TestReadFile(log).size();
    Fetch *f = Get("https://ann:pw@" + origin + "/login");
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->x_url, "http://" + origin + "/echo");
    EXPECT_EQ(f->body.find("Authorization"), std::string::npos) << f->body;
    EXPECT_EQ(f->messages.back(), kDowngraded);
    std::string seen = TestReadFile(log).substr(mark);
    EXPECT_NE(seen.find("https\nGET /login HTTP/1.1\nAuthorization: Basic "), std::string::npos) << seen;

    // The same realm asked for over plain HTTP: the stored answer stays.
    mark = TestReadFile(log).size();
    Fetch *plain = fetches_.Start("http://" + origin + "/login");
    TestRunFor(ctx->app, 1000);
    std::string later = TestReadFile(log).substr(mark);
    EXPECT_NE(later.find("http\nGET /login"), std::string::npos) << later;
    EXPECT_EQ(later.find("Authorization"), std::string::npos) << later;
    EXPECT_FALSE(plain->ended && plain->body != "denied");
  }
  EXPECT_NE(TestReadFile(proxy_log).find("CONNECT " + origin), std::string::npos);
  fetches_.Clear();
  proxy.Stop();
  server.Stop();
}

// The disk cache keeps no copy of an https document unless its server
// says anyone may keep it.
TEST_F(HTTPSTest, DiskCacheKeepsOnlyPublicDocuments) {
  Make(Trusted());
  ASSERT_NE(ctx->pipeline->cache, nullptr);
  std::string own = At("https", "localhost", good_, "/file.txt");
  std::string shared = At("https", "localhost", good_, "/public/doc.txt");
  ASSERT_TRUE(Get(own)->ended);
  ASSERT_TRUE(Get(shared)->ended);
  EXPECT_EQ(CacheFindEntry(ctx->pipeline->cache, own.c_str()), nullptr);
  EXPECT_NE(CacheFindEntry(ctx->pipeline->cache, shared.c_str()), nullptr);
}

// The URL field of a head shows a secure document in its own colour, read
// back from the X server, and its usual colour for any other.
TEST_F(HTTPSTest, HeadColoursSecureDocuments) {
  Make(Trusted());
  ContextAddWindow(ctx);
  std::string secure = At("https", "localhost", good_, "/file.txt");
  std::string plain = At("http", "127.0.0.1", plain_, "/file.txt");
  Head *head = HeadCreate(ctx, RequestCreate(ctx, secure.c_str(), nullptr), nullptr);
  auto shown = [&](const std::string &url) {
    const char *current = StackGetCurrentURL(head->stack);
    return head->stack->pending == nullptr && current && url == current;
  };
  // The colour at the field's right end, past its short text (or at the
  // screen's edge, should the window reach beyond it).
  auto colour = [&] {
    Window w = XtWindow(head->url);
    XWindowAttributes a;
    XGetWindowAttributes(ctx->display, w, &a);
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(ctx->display, w, a.root, 0, 0, &root_x, &root_y, &child);
    const int right = std::min(a.width, DisplayWidth(ctx->display, DefaultScreen(ctx->display)) - root_x);
    XImage *image = XGetImage(ctx->display, w, right - 4, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? XGetPixel(image, 0, 0) : ~0ul;
    if (image) XDestroyImage(image);
    return pixel;
  };
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return shown(secure); }, 10000));
  TestRunFor(ctx->app, 200);
  EXPECT_EQ(colour(), head->secure_background);
  EXPECT_NE(head->secure_background, head->plain_background);
  StackOpen(head->stack, RequestCreate(ctx, plain.c_str(), nullptr));
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return shown(plain); }, 10000));
  TestRunFor(ctx->app, 200);
  EXPECT_EQ(colour(), head->plain_background);
}

}  // namespace
