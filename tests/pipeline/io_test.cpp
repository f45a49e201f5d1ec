// Streams against real loopback sockets: the test holds the peer end itself.
// gtest comes before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "pipeline/io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// A listening socket on 127.0.0.1 with a kernel-chosen port.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int rcvbuf = 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    listen(fd, 4);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // The loopback handshake completes in the kernel, so a blocking accept
  // after StreamConnect returns at once.
  int Accept() const { return accept(fd, nullptr, nullptr); }
};

// A port with nothing listening on it.
int ClosedPort() {
  Listener l;
  int port = l.port;
  close(l.fd);
  l.fd = -1;
  return port;
}

struct Record {
  std::vector<int> results;
  std::string data;
  char buffer[1000];
};

void RecordResult(VorlaneStream *, int n, void *closure) {
  static_cast<Record *>(closure)->results.push_back(n);
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = TestContext(false);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { TestContextDestroy(ctx); }
  BrowserContext *ctx = nullptr;
};

TEST_F(StreamTest, ReadsDataThenZeroWhenPeerCloses) {
  Listener l;
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
  ASSERT_NE(s, nullptr);
  int peer = l.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "hello", 5), 5);
  close(peer);

  Record r;
  StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return r.results.size() == 1; }));
  EXPECT_EQ(r.results[0], 5);
  EXPECT_EQ(std::string(r.buffer, 5), "hello");

  StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return r.results.size() == 2; }));
  EXPECT_EQ(r.results[1], 0);
  StreamDestroy(s);
}

// A callback that issues the next read itself, in small steps, until the end.
void ChainRead(VorlaneStream *s, int n, void *closure) {
  auto *r = static_cast<Record *>(closure);
  r->results.push_back(n);
  if (n <= 0) return;
  r->data.append(r->buffer, static_cast<size_t>(n));
  StreamRead(s, r->buffer, 7, ChainRead, r);
}

TEST_F(StreamTest, HostNameResolvesAndCallbacksChainReads) {
  Listener l;
  VorlaneStream *s = StreamConnect(ctx, "localhost", l.port);
  ASSERT_NE(s, nullptr);
  int peer = l.Accept();
  std::string sent;
  for (int i = 0; i < 500; i++) sent += std::to_string(i) + ",";
  ASSERT_EQ(write(peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  close(peer);

  Record r;
  StreamRead(s, r.buffer, 7, ChainRead, &r);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty() && r.results.back() == 0; }));
  EXPECT_EQ(r.data, sent);
  for (size_t i = 0; i + 1 < r.results.size(); i++) EXPECT_LE(r.results[i], 7);
  StreamDestroy(s);
}

TEST_F(StreamTest, UnresolvableNameGivesNull) {
  EXPECT_EQ(StreamConnect(ctx, "no-such-host.invalid", 80), nullptr);
}

// Drains the socket before the stream's own input runs in the same round, so
// the stream sees readiness with nothing to read.
struct Drainer {
  int fd;
  XtInputId id = 0;
  int drained = 0;
};

void Drain(XtPointer closure, int *, XtInputId *) {
  auto *d = static_cast<Drainer *>(closure);
  char buf[64];
  ssize_t n = recv(d->fd, buf, sizeof(buf), MSG_DONTWAIT);
  if (n > 0) d->drained += static_cast<int>(n);
  XtRemoveInput(d->id);
  d->id = 0;
}

TEST_F(StreamTest, SpuriousReadinessGivesNoCallback) {
  Listener l;
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
  ASSERT_NE(s, nullptr);
  int peer = l.Accept();

  // Registered before the stream's input, so the Toolkit dispatches it first.
  Drainer d{s->fd};
  d.id = XtAppAddInput(ctx->app, s->fd, reinterpret_cast<XtPointer>(XtInputReadMask), Drain, &d);
  Record r;
  StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
  ASSERT_EQ(write(peer, "x", 1), 1);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return d.id == 0 || !r.results.empty(); }));
  TestRunFor(ctx->app, 50);
  ASSERT_EQ(d.drained, 1) << "the drainer did not run first; the test cannot make a spurious wake-up";
  EXPECT_TRUE(r.results.empty());

  // The request is still pending and completes with the next real data.
  ASSERT_EQ(write(peer, "yz", 2), 2);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }));
  EXPECT_EQ(r.results, std::vector<int>{2});
  close(peer);
  StreamDestroy(s);
}

// The peer reads a little on every timer tick.
struct SlowReader {
  XtAppContext app;
  int fd;
  std::string got{};
  bool closed = false;
};

void SlowRead(XtPointer closure, XtIntervalId *) {
  auto *r = static_cast<SlowReader *>(closure);
  char buf[2048];
  ssize_t n = recv(r->fd, buf, sizeof(buf), MSG_DONTWAIT);
  if (n > 0) r->got.append(buf, static_cast<size_t>(n));
  if (n == 0) {
    r->closed = true;
    return;
  }
  XtAppAddTimeOut(r->app, 1, SlowRead, r);
}

TEST_F(StreamTest, LargeWriteToSlowReaderCompletesWithOneCallback) {
  Listener l(4096);
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
  ASSERT_NE(s, nullptr);
  int peer = l.Accept();
  ASSERT_GE(peer, 0);

  std::string payload(100000, '\0');
  Record r;
  StreamWrite(s, payload.data(), payload.size(), RecordResult, &r);
  // The stream writes from the caller's buffer, not from a copy taken at the
  // call: what the buffer holds now is what the peer must receive.
  for (size_t i = 0; i < payload.size(); i++) payload[i] = static_cast<char>('a' + i % 26);

  SlowReader reader{ctx->app, peer};
  XtAppAddTimeOut(ctx->app, 1, SlowRead, &reader);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }, 20000));
  EXPECT_LT(reader.got.size(), payload.size()) << "the reader was not slow enough to exercise the loop";
  StreamDestroy(s);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return reader.closed; }, 20000));
  TestRunFor(ctx->app, 20);
  EXPECT_EQ(r.results, std::vector<int>{0});
  EXPECT_TRUE(reader.got == payload);
  close(peer);
}

TEST_F(StreamTest, ClosedPortFailsAtFirstReadOrWrite) {
  for (bool use_write : {true, false}) {
    SCOPED_TRACE(use_write ? "write" : "read");
    VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", ClosedPort());
    ASSERT_NE(s, nullptr) << "a refused connection must show up later, not at connect";
    Record r;
    if (use_write)
      StreamWrite(s, "GET", 3, RecordResult, &r);
    else
      StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }));
    EXPECT_EQ(r.results, std::vector<int>{-1});
    StreamDestroy(s);
  }
}

TEST_F(StreamTest, DestroyWithBothRequestsPendingGivesNoCallback) {
  Listener l;
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
  ASSERT_NE(s, nullptr);
  int peer = l.Accept();
  ASSERT_EQ(write(peer, "ready", 5), 5);
  // Let the data arrive so both directions are ready when the loop runs.
  TestRunFor(ctx->app, 20);
  Record r;
  StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
  StreamWrite(s, "abc", 3, RecordResult, &r);
  StreamDestroy(s);
  TestRunFor(ctx->app, 100);
  EXPECT_TRUE(r.results.empty());
  close(peer);
}

// Whichever request the Toolkit dispatches first destroys the stream; the
// other one was found ready in the same round and must not arrive.
struct DestroyOnFirst {
  int calls = 0;
};

void DestroyInCallback(VorlaneStream *s, int, void *closure) {
  static_cast<DestroyOnFirst *>(closure)->calls++;
  StreamDestroy(s);
}

TEST_F(StreamTest, DestroyFromCallbackDropsTheOtherReadyRequest) {
  Listener l;
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
  ASSERT_NE(s, nullptr);
  int peer = l.Accept();
  ASSERT_EQ(write(peer, "ready", 5), 5);
  TestRunFor(ctx->app, 20);
  DestroyOnFirst d;
  char buf[16];
  StreamRead(s, buf, sizeof(buf), DestroyInCallback, &d);
  StreamWrite(s, "abc", 3, DestroyInCallback, &d);
  TestRunFor(ctx->app, 100);
  EXPECT_EQ(d.calls, 1);
  close(peer);
}

// A stream is often destroyed inside one of its callbacks while code further
// up still holds it. A use from there (a next read or write, a second
// destroy) must meet the fatal check, not memory already freed: under the
// sanitizer build a read of freed memory ends the child with a report of its
// own instead of this message.
using StreamDeathTest = StreamTest;

TEST_F(StreamDeathTest, UseAfterDestroyMeetsTheCheck) {
  Listener l;
  const struct {
    const char *name;
    void (*use)(VorlaneStream *);
  } uses[] = {
      {"read", [](VorlaneStream *s) {
         static char buf[4];
         StreamRead(s, buf, sizeof buf, RecordResult, nullptr);
       }},
      {"write", [](VorlaneStream *s) { StreamWrite(s, "x", 1, RecordResult, nullptr); }},
      {"destroy", [](VorlaneStream *s) { StreamDestroy(s); }},
  };
  for (const auto &u : uses) {
    SCOPED_TRACE(u.name);
    EXPECT_DEATH(
        {
          VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
          StreamDestroy(s);
          u.use(s);
        },
        "VorlaneStream destroyed");
  }
  // A connection made in the same chain (a redirection, say) never gets the
  // destroyed stream's record, so the old pointer cannot reach it.
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
  ASSERT_NE(s, nullptr);
  StreamDestroy(s);
  VorlaneStream *next = StreamConnect(ctx, "127.0.0.1", l.port);
  EXPECT_NE(next, s);
  EXPECT_TRUE(s->destroyed);
  StreamDestroy(next);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return ctx->work_proc_id == 0; }));
}

}  // namespace
