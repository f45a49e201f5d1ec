// Streams against real loopback sockets: the test holds the peer end itself.
// gtest comes before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "pipeline/io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/dns_helpers.h"
#include "pipeline/state.h"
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

struct Record {
  std::vector<int> results;
  std::string data;
  char buffer[1000];
};

void RecordResult(VorlaneStream *, int n, void *closure) {
  static_cast<Record *>(closure)->results.push_back(n);
}

// Whether fd is ready for all of events now.
bool Ready(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & events) == events;
}

// Runs the loop until the stream's connection is open and its socket has
// bytes to read (and, with writable, room to write): a request issued then
// finds the socket ready at the next turn. Bounded; false when it never was.
bool RunUntilOpenAndReadable(BrowserContext *ctx, VorlaneStream *s, bool writable) {
  short events = POLLIN | (writable ? POLLOUT : 0);
  return TestRunUntil(ctx->app, [&] { return s->phase == StreamPhase::open && Ready(s->fd, events); });
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = TestContext(false);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { TestContextDestroy(ctx); }
  // A fresh context that asks dns, and only it, for names.
  void UseDNS(const dh::DNSServer &dns) {
    ASSERT_GT(dns.port(), 0);
    TestContextDestroy(ctx);
    ctx = TestContext(false, dns.Resources());
    ASSERT_NE(ctx, nullptr);
  }
  // A stream to l whose peer (*peer) has sent it a few bytes, once the
  // connection is open and its socket is ready both ways: a read and a write
  // issued now are both served at the next turn, so a test of what must not
  // arrive can see it arrive. NULL (and a failure) when it never gets there.
  VorlaneStream *ConnectReadyBothWays(const Listener &l, int *peer) {
    VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
    if (s == nullptr) return nullptr;
    *peer = l.Accept();
    bool sent = write(*peer, "ready", 5) == 5;
    if (sent && RunUntilOpenAndReadable(ctx, s, true)) return s;
    ADD_FAILURE() << "the stream never became ready both ways";
    StreamDestroy(s);
    return nullptr;
  }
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

// A name without an address shows up at the first request, from the event
// loop, with the reason in words; so does a lookup no server answers.
TEST_F(StreamTest, LookupFailureShowsAtTheFirstRequest) {
  dh::DNSServer dns({"dead.test=never"});
  UseDNS(dns);
  for (const char *name : {"no-such-host.test", "dead.test"}) {
    SCOPED_TRACE(name);
    VorlaneStream *s = StreamConnect(ctx, name, 80);
    ASSERT_NE(s, nullptr);
    Record r;
    StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
    EXPECT_TRUE(r.results.empty()) << "no callback inside the request";
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }));
    EXPECT_EQ(r.results, std::vector<int>{-1});
    EXPECT_EQ(StreamGetFailure(s), StreamFailure::lookup);
    EXPECT_EQ(std::string(StreamFailureText(s)), std::string("Could not find host ") + name);
    StreamDestroy(s);
  }
  // No host, or a port that does not exist, is no connection at all.
  EXPECT_EQ(StreamConnect(ctx, "", 80), nullptr);
  EXPECT_EQ(StreamConnect(ctx, "127.0.0.1", 65536), nullptr);
}

// A name with letters outside ASCII is looked up as its A-label; one the
// conversion refuses fails as a lookup does, asks no name server, and is
// named as typed.
TEST_F(StreamTest, NonASCIINamesAreLookedUpAsALabels) {
  dh::DNSServer dns({});
  UseDNS(dns);
  struct Case {
    const char *name;
    const char *asked;  // NULL: no question
    const char *failure;
  } cases[] = {
      {"m\xC3\xBCnchen.test", "xn--mnchen-3ya.test", "Could not find host m\xC3\xBCnchen.test"},
      {"xn--zz.\xC3\xBC", nullptr, "Invalid host name xn--zz.\xC3\xBC"},
      {"\xFF.test", nullptr, "Invalid host name \xFF.test"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = dns.Questions().size();
    VorlaneStream *s = StreamConnect(ctx, c.name, 80);
    ASSERT_NE(s, nullptr);
    Record r;
    StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
    EXPECT_TRUE(r.results.empty()) << "no callback inside the request";
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }));
    EXPECT_EQ(r.results, std::vector<int>{-1});
    EXPECT_EQ(StreamGetFailure(s), StreamFailure::lookup);
    EXPECT_EQ(std::string(StreamFailureText(s)), c.failure);
    StreamDestroy(s);
    std::vector<std::string> asked = dns.Questions();
    asked.erase(asked.begin(), asked.begin() + static_cast<long>(before));
    if (!c.asked) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    ASSERT_FALSE(asked.empty());
    for (const std::string &q : asked) EXPECT_EQ(q.substr(0, q.find(' ')), c.asked);
  }
}

// Destroying a stream whose name is still being looked up stops the lookup:
// the late answer reaches nobody.
TEST_F(StreamTest, DestroyDuringTheLookup) {
  Listener l;
  dh::DNSServer dns({"late.test=127.0.0.1@0.3"});
  UseDNS(dns);
  VorlaneStream *s = StreamConnect(ctx, "late.test", l.port);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->phase, StreamPhase::resolving);
  Record r;
  StreamWrite(s, "x", 1, RecordResult, &r);
  TestRunFor(ctx->app, 100);
  StreamDestroy(s);
  TestRunFor(ctx->app, 600);
  EXPECT_TRUE(r.results.empty());
  // Nothing connected either.
  int flags = fcntl(l.fd, F_GETFL);
  fcntl(l.fd, F_SETFL, flags | O_NONBLOCK);
  EXPECT_LT(l.Accept(), 0);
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

// A refused connection is known when the connection ends, not at the
// first bytes: a write of nothing (which waits for the connection) fails
// as well, and the reason names the address.
TEST_F(StreamTest, ClosedPortFailsAtFirstReadOrWrite) {
  for (const char *request : {"write", "empty write", "read"}) {
    SCOPED_TRACE(request);
    int port = TestClosedPort();
    VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", port);
    ASSERT_NE(s, nullptr) << "a refused connection must show up later, not at connect";
    Record r;
    if (std::string(request) == "write")
      StreamWrite(s, "GET", 3, RecordResult, &r);
    else if (std::string(request) == "empty write")
      StreamWrite(s, "", 0, RecordResult, &r);
    else
      StreamRead(s, r.buffer, sizeof(r.buffer), RecordResult, &r);
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }));
    EXPECT_EQ(r.results, std::vector<int>{-1});
    EXPECT_EQ(StreamGetFailure(s), StreamFailure::connect);
    EXPECT_EQ(std::string(StreamFailureText(s)),
              "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    StreamDestroy(s);
  }
}

// A name with several addresses: each is tried in turn until one accepts,
// the next when one refuses or does not answer within the connect time.
// Both orders of the two addresses are asked for, so whichever order the
// resolver sorts them in, one of the names starts with the bad address.
TEST_F(StreamTest, EveryAddressIsTriedInTurn) {
  Listener good;  // 127.0.0.1
  // The same port on 127.0.0.2: closed, or taken by a listener that never
  // completes a connection.
  int deaf = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(good.port));
  inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
  for (bool deaf_listener : {false, true}) {
    SCOPED_TRACE(deaf_listener ? "no answer" : "refused");
    int filler = -1;
    if (deaf_listener) {
      ASSERT_EQ(bind(deaf, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
      listen(deaf, 0);
      filler = socket(AF_INET, SOCK_STREAM, 0);
      connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    }
    std::string hosts = TestTempDir() + "/hosts";
    TestWriteFile(hosts, "127.0.0.2 bad-first.test\n127.0.0.1 bad-first.test\n"
                         "127.0.0.1 bad-last.test\n127.0.0.2 bad-last.test\n");
    setenv("CARES_HOSTS", hosts.c_str(), 1);
    for (const char *name : {"bad-first.test", "bad-last.test"}) {
      SCOPED_TRACE(name);
      VorlaneStream *s = StreamConnect(ctx, name, good.port);
      ASSERT_NE(s, nullptr);
      StreamSetConnectTimeout(s, 1);
      Record r;
      StreamWrite(s, "hi", 2, RecordResult, &r);
      ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }, 4000));
      EXPECT_EQ(r.results, std::vector<int>{0}) << StreamFailureText(s);
      int peer = good.Accept();
      char got[2] = {};
      EXPECT_EQ(read(peer, got, 2), 2);
      close(peer);
      StreamDestroy(s);
    }
    unsetenv("CARES_HOSTS");
    if (filler >= 0) close(filler);
  }
  close(deaf);
}

// With every address silent, the stream says it timed out.
TEST_F(StreamTest, SilentAddressTimesOut) {
  int deaf = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(deaf, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  listen(deaf, 0);
  socklen_t len = sizeof sa;
  getsockname(deaf, reinterpret_cast<sockaddr *>(&sa), &len);
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", ntohs(sa.sin_port));
  ASSERT_NE(s, nullptr);
  StreamSetConnectTimeout(s, 1);
  Record r;
  StreamRead(s, r.buffer, sizeof r.buffer, RecordResult, &r);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }, 4000));
  EXPECT_EQ(r.results, std::vector<int>{-1});
  EXPECT_EQ(StreamGetFailure(s), StreamFailure::timeout);
  EXPECT_EQ(std::string(StreamFailureText(s)),
            "Connection to 127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + " timed out after 1 s");
  StreamDestroy(s);
  close(filler);
  close(deaf);
}

TEST_F(StreamTest, IPv6Loopback) {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = in6addr_loopback;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    if (fd >= 0) close(fd);
    GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
  }
  listen(fd, 4);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
  VorlaneStream *s = StreamConnect(ctx, "::1", ntohs(sa.sin6_port));
  ASSERT_NE(s, nullptr);
  int peer = accept(fd, nullptr, nullptr);
  ASSERT_EQ(write(peer, "six", 3), 3);
  Record r;
  StreamRead(s, r.buffer, sizeof r.buffer, RecordResult, &r);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r.results.empty(); }));
  EXPECT_EQ(r.results, std::vector<int>{3});
  StreamDestroy(s);
  close(peer);
  close(fd);
}

// One readiness serves many reads when the socket holds many and every
// callback asks for the next; callbacks that take long make the stream
// hand the event loop back after its budget.
struct ReadCounter {
  int reads = 0;
  int sleep_ms = 0;
  bool ended = false;
  char buffer[1000];
};

void DrainRead(VorlaneStream *s, int n, void *closure) {
  auto *d = static_cast<ReadCounter *>(closure);
  if (n <= 0) {
    d->ended = true;
    return;
  }
  d->reads++;
  if (d->sleep_ms) usleep(static_cast<useconds_t>(d->sleep_ms) * 1000);
  StreamRead(s, d->buffer, sizeof d->buffer, DrainRead, d);
}

TEST_F(StreamTest, OneReadinessDrainsTheSocketWithinABudget) {
  for (int sleep_ms : {0, 5}) {
    SCOPED_TRACE(sleep_ms);
    Listener l(1 << 20);
    VorlaneStream *s = StreamConnect(ctx, "127.0.0.1", l.port);
    ASSERT_NE(s, nullptr);
    int peer = l.Accept();
    std::string data(200000, 'd');
    int sndbuf = 1 << 20;
    setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    ASSERT_EQ(write(peer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(peer);
    ASSERT_TRUE(RunUntilOpenAndReadable(ctx, s, false));
    ReadCounter d;
    d.sleep_ms = sleep_ms;
    StreamRead(s, d.buffer, sizeof d.buffer, DrainRead, &d);
    // The first readiness alone.
    while (d.reads == 0) XtAppProcessEvent(ctx->app, XtIMAlternateInput);
    if (sleep_ms == 0)
      EXPECT_GT(d.reads, 20) << "a readiness gave one read only";
    else
      EXPECT_LE(d.reads, static_cast<int>(kStreamReadBudgetMs / sleep_ms) + 1) << "the budget was not kept";
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return d.ended; }, 20000));
    StreamDestroy(s);
  }
}

TEST_F(StreamTest, DestroyWithBothRequestsPendingGivesNoCallback) {
  Listener l;
  int peer = -1;
  VorlaneStream *s = ConnectReadyBothWays(l, &peer);
  ASSERT_NE(s, nullptr);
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
  int peer = -1;
  VorlaneStream *s = ConnectReadyBothWays(l, &peer);
  ASSERT_NE(s, nullptr);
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
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return ctx->pipeline->work_proc_id == 0; }));
}

}  // namespace
