// Streams over TLS against nginx with a test authority: the handshake, and
// bytes TLS has taken off the socket that the socket never announces again.
#include <gtest/gtest.h>

#include "pipeline/tls.h"

#include <sys/stat.h>

#include <string>

#include "pipeline/io.h"
#include "pipeline/timeout.h"
#include "pipeline/tls_helpers.h"
#include "testutil.h"

namespace {

void Note(VorlaneStream *, int n, void *closure) { *static_cast<int *>(closure) = n; }

class TLSStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(TestTempDir());
    const std::string &d = *dir_;
    if (fh::FindNginx().empty() || !th::MakeCertificates(d)) return;
    mkdir((d + "/html").c_str(), 0755);
    body_ = new std::string();
    for (int i = 0; i < 50000; i++) *body_ += static_cast<char>('a' + i % 26);
    TestWriteFile(d + "/html/big.txt", *body_);
    port_ = fh::FreePort();
    started_ = nginx_.Start(d,
                            "  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                                " ssl;\n    ssl_certificate " + d + "/good.pem;\n    ssl_certificate_key " + d +
                                "/good.key;\n    root " + d + "/html;\n    keepalive_timeout 60s;\n  }\n",
                            port_);
  }
  static void TearDownTestSuite() { nginx_.Stop(); }
  void SetUp() override {
    if (fh::FindNginx().empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(started_) << "nginx did not start: " << nginx_.Log();
    ctx = TestContext(false);
    char error[256] = "";
    config = TLSConfigCreate((*dir_ + "/ca.pem").c_str(), true, error, sizeof error);
    ASSERT_NE(config, nullptr) << error;
  }
  void TearDown() override {
    if (ctx) TestContextDestroy(ctx);
    TLSConfigDestroy(config);
  }

  // A stream connected to the server, before any TLS; NULL when the
  // connection did not open.
  VorlaneStream *Connected(int *result) {
    VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", port_);
    StreamWrite(s, "", 0, Note, result);
    if (!TestRunUntil(ctx->app, [&] { return *result != 1; })) {
      StreamDestroy(s);
      return nullptr;
    }
    return s;
  }

  static std::string *dir_, *body_;
  static int port_;
  static bool started_;
  static fh::Nginx nginx_;
  BrowserContext *ctx = nullptr;
  TLSConfig *config = nullptr;
};

std::string *TLSStreamTest::dir_ = nullptr;
std::string *TLSStreamTest::body_ = nullptr;
int TLSStreamTest::port_ = 0;
bool TLSStreamTest::started_ = false;
fh::Nginx TLSStreamTest::nginx_;

struct Reader {
  BrowserContext *ctx;
  VorlaneStream *stream;
  std::string got;
  char buffer[64];
  int last = 1;
};

void ReadLater(Timeout *, void *closure);

void GotSome(VorlaneStream *, int n, void *closure) {
  auto *r = static_cast<Reader *>(closure);
  r->last = n;
  if (n <= 0) return;
  r->got.append(r->buffer, static_cast<size_t>(n));
  // The next read is asked for later, from outside the callback.
  TimeoutCreate(r->ctx, 1, ReadLater, r);
}

void ReadLater(Timeout *t, void *closure) {
  auto *r = static_cast<Reader *>(closure);
  TimeoutDestroy(r->ctx, t);
  StreamRead(r->stream, r->buffer, sizeof r->buffer, GotSome, r);
}

// A response read 64 bytes at a time over a connection the server keeps
// open: the last record's bytes wait inside TLS, and must be read without
// the socket ever becoming readable again.
TEST_F(TLSStreamTest, BytesHeldByTLSAreRead) {
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", port_);
  ASSERT_NE(s, nullptr);
  int result = 1;
  StreamWrite(s, "", 0, Note, &result);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return result != 1; }));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(StreamTLSVersion(s), nullptr);
  result = 1;
  StreamStartTLS(s, config, "localhost", Note, &result);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return result != 1; }));
  ASSERT_EQ(result, 0) << StreamFailureText(s);
  ASSERT_NE(StreamTLSVersion(s), nullptr);

  static const char request[] = "GET /big.txt HTTP/1.1\r\nHost: localhost\r\n\r\n";
  result = 1;
  StreamWrite(s, request, sizeof request - 1, Note, &result);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return result != 1; }));
  ASSERT_EQ(result, 0);

  Reader r{ctx, s, "", {}, 1};
  StreamRead(s, r.buffer, sizeof r.buffer, GotSome, &r);
  auto complete = [&] {
    size_t end = r.got.find("\r\n\r\n");
    return r.last <= 0 || (end != std::string::npos && r.got.size() - end - 4 >= body_->size());
  };
  ASSERT_TRUE(TestRunUntil(ctx->app, complete, 20000)) << r.got.size() << " bytes so far";
  EXPECT_EQ(r.got.substr(r.got.find("\r\n\r\n") + 4), *body_);
  StreamDestroy(s);
}

// The certificate check names the host it was asked for, whatever address
// the stream went to.
TEST_F(TLSStreamTest, HandshakeNamesTheCheckedHost) {
  int result = 1;
  VorlaneStream *s = Connected(&result);
  ASSERT_NE(s, nullptr);
  result = 1;
  StreamStartTLS(s, config, "elsewhere.example", Note, &result);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return result != 1; }));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(StreamGetFailure(s), StreamFailure::certificate);
  EXPECT_EQ(std::string(StreamFailureText(s)), "Certificate for elsewhere.example not trusted: hostname mismatch");
  StreamDestroy(s);
}

// A host name with letters outside ASCII is checked against the certificate
// as its A-label, and named as typed when the check fails.
TEST_F(TLSStreamTest, NonASCIIHostIsCheckedAsItsALabel) {
  struct Case {
    const char *host;
    bool trusted;
  } cases[] = {{"m\xC3\xBCnchen.test", true}, {"M\xC3\x9CNCHEN.test", true}, {"m\xC3\xB6nchen.test", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    int result = 1;
    VorlaneStream *s = Connected(&result);
    ASSERT_NE(s, nullptr);
    result = 1;
    StreamStartTLS(s, config, c.host, Note, &result);
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return result != 1; }));
    if (c.trusted) {
      EXPECT_EQ(result, 0) << StreamFailureText(s);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(std::string(StreamFailureText(s)),
                std::string("Certificate for ") + c.host + " not trusted: hostname mismatch");
    }
    StreamDestroy(s);
  }
}

// A certificate file that cannot be opened is refused at once; one that
// holds no certificates is found when the first connection sets TLS up, and
// that connection fails with the reason instead of trusting less.
TEST_F(TLSStreamTest, AFileOfNoCertificatesFailsTheConnection) {
  char error[256] = "";
  EXPECT_EQ(TLSConfigCreate((*dir_ + "/no-such.pem").c_str(), true, error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error), "cannot read certificates from " + *dir_ + "/no-such.pem");
  TestWriteFile(*dir_ + "/junk.pem", "not a certificate\n");
  TLSConfig *junk = TLSConfigCreate((*dir_ + "/junk.pem").c_str(), true, error, sizeof error);
  ASSERT_NE(junk, nullptr);
  int result = 1;
  VorlaneStream *s = Connected(&result);
  ASSERT_NE(s, nullptr);
  result = 1;
  StreamStartTLS(s, junk, "localhost", Note, &result);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return result != 1; }));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(std::string(StreamFailureText(s)), "Secure connection to localhost failed: cannot set up TLS");
  StreamDestroy(s);
  TLSConfigDestroy(junk);
}

}  // namespace
