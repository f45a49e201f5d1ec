// Name lookups against a name server the test starts (and the hosts file
// the test writes): nothing here asks the machine's own resolver.
#include <gtest/gtest.h>

#include "pipeline/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/dns_helpers.h"
#include "pipeline/state.h"
#include "pipeline/timeout.h"
#include "testutil.h"

namespace {

struct Answer {
  int calls = 0;
  std::vector<std::string> addresses;  // "addr port"
};

void Record(void *closure, const ResolvedAddress *addresses, size_t count) {
  auto *a = static_cast<Answer *>(closure);
  a->calls++;
  for (size_t i = 0; i < count; i++) {
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (addresses[i].address.ss_family == AF_INET) {
      auto *v4 = reinterpret_cast<const sockaddr_in *>(&addresses[i].address);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else {
      auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&addresses[i].address);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    a->addresses.push_back(std::string(text) + " " + std::to_string(port));
  }
}

class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts_ = TestTempDir() + "/hosts";
    TestWriteFile(hosts_, "127.0.0.7 fromhosts.test\n::1 fromhosts.test\n10.9.9.9 dns.test\n"
                          "127.0.0.3 localhost\n");
    setenv("CARES_HOSTS", hosts_.c_str(), 1);
  }
  void TearDown() override {
    if (ctx) TestContextDestroy(ctx);
    unsetenv("CARES_HOSTS");
  }
  void Make(const dh::DNSServer &dns, int seconds = 1) {
    ASSERT_GT(dns.port(), 0);
    ctx = TestContext(false, dns.Resources(seconds));
    ASSERT_NE(ctx, nullptr);
  }
  bool Wait(const Answer &a, int ms = 5000) {
    return TestRunUntil(ctx->app, [&] { return a.calls > 0; }, ms);
  }
  BrowserContext *ctx = nullptr;
  std::string hosts_;
};

// Names the server knows come with every address, IPv6 and IPv4, from the
// event loop; names it does not know come back empty.
TEST_F(ResolverTest, AskTheServerForBothFamilies) {
  dh::DNSServer dns({"both.test=192.0.2.1,2001:db8::1", "four.test=192.0.2.4", "six.test=2001:db8::6"});
  Make(dns);
  struct Case {
    const char *name;
    std::vector<std::string> addresses;
  } cases[] = {
      {"both.test", {"2001:db8::1 8080", "192.0.2.1 8080"}},
      {"four.test", {"192.0.2.4 8080"}},
      {"six.test", {"2001:db8::6 8080"}},
      {"unknown.test", {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Answer a;
    Lookup *lookup = ResolverLookup(ctx, c.name, 8080, Record, &a);
    EXPECT_NE(lookup, nullptr);
    EXPECT_EQ(a.calls, 0) << "an answer from the network must not come inside the call";
    ASSERT_TRUE(Wait(a));
    EXPECT_EQ(a.calls, 1);
    // Both orders of the two families are fine; each address once.
    std::vector<std::string> got = a.addresses, want = c.addresses;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  std::vector<std::string> asked = dns.Questions();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "both.test 1"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "both.test 28"), asked.end());
}

// The hosts file answers as it does for the system, at once and without a
// question to the server, "localhost" included.
TEST_F(ResolverTest, HostsFileFirst) {
  dh::DNSServer dns({"dns.test=192.0.2.9"});
  Make(dns);
  struct Case {
    const char *name;
    std::vector<std::string> addresses;
  } cases[] = {
      {"fromhosts.test", {"127.0.0.7 81", "::1 81"}},
      {"dns.test", {"10.9.9.9 81"}},  // the file wins over the server
      {"localhost", {"127.0.0.3 81"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Answer a;
    EXPECT_EQ(ResolverLookup(ctx, c.name, 81, Record, &a), nullptr);
    EXPECT_EQ(a.calls, 1);
    std::sort(a.addresses.begin(), a.addresses.end());
    EXPECT_EQ(a.addresses, c.addresses);
  }
  TestRunFor(ctx->app, 100);
  EXPECT_TRUE(dns.Questions().empty());
}

// "localhost" from the machine's own hosts file gives what the system's
// resolver gives.
TEST_F(ResolverTest, LocalhostAsTheSystemSeesIt) {
  unsetenv("CARES_HOSTS");
  dh::DNSServer dns({});
  Make(dns);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *system = nullptr;
  ASSERT_EQ(getaddrinfo("localhost", "80", &hints, &system), 0);
  std::vector<std::string> want;
  for (addrinfo *a = system; a; a = a->ai_next) {
    ResolvedAddress one{};
    std::memcpy(&one.address, a->ai_addr, a->ai_addrlen);
    one.length = a->ai_addrlen;
    Answer tmp;
    Record(&tmp, &one, 1);
    want.push_back(tmp.addresses[0]);
  }
  freeaddrinfo(system);
  Answer a;
  Lookup *lookup = ResolverLookup(ctx, "localhost", 80, Record, &a);
  if (lookup) {
    ASSERT_TRUE(Wait(a));
  }
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  std::sort(a.addresses.begin(), a.addresses.end());
  EXPECT_EQ(a.addresses, want);
}

// A server that answers late holds nothing up; one that never answers ends
// the lookup empty after the time limit; a cancelled lookup says nothing.
TEST_F(ResolverTest, SlowAndDeadServers) {
  dh::DNSServer dns({"slow.test=192.0.2.5@1", "dead.test=never"});
  Make(dns, 2);
  int ticks = 0;
  struct Ticker {
    BrowserContext *ctx;
    int *ticks;
  } ticker{ctx, &ticks};
  auto tick = [](Timeout *t, void *closure) {
    auto *k = static_cast<Ticker *>(closure);
    TimeoutDestroy(k->ctx, t);
    ++*k->ticks;
    TimeoutCreate(k->ctx, 50, +[](Timeout *t2, void *c) {
      TimeoutDestroy(static_cast<Ticker *>(c)->ctx, t2);
      ++*static_cast<Ticker *>(c)->ticks;
    }, k);
  };
  TimeoutCreate(ctx, 50, tick, &ticker);

  Answer slow;
  auto start = std::chrono::steady_clock::now();
  ASSERT_NE(ResolverLookup(ctx, "slow.test", 80, Record, &slow), nullptr);
  ASSERT_TRUE(Wait(slow, 5000));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.9);
  EXPECT_EQ(slow.addresses, std::vector<std::string>{"192.0.2.5 80"});
  EXPECT_EQ(ticks, 2) << "timers must keep running while the answer is awaited";

  Answer dead;
  start = std::chrono::steady_clock::now();
  ASSERT_NE(ResolverLookup(ctx, "dead.test", 80, Record, &dead), nullptr);
  ASSERT_TRUE(Wait(dead, 8000));
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.9);
  EXPECT_TRUE(dead.addresses.empty());

  Answer cancelled;
  Lookup *lookup = ResolverLookup(ctx, "dead.test", 80, Record, &cancelled);
  ASSERT_NE(lookup, nullptr);
  TestRunFor(ctx->app, 100);
  ResolverCancel(lookup);
  TestRunFor(ctx->app, 2000);
  EXPECT_EQ(cancelled.calls, 0);
}

// An answer can be in the task queue when its lookup is cancelled, and
// lookups can be under way when the context goes: nothing is called, and
// nothing leaks (the sanitizer build checks).
TEST_F(ResolverTest, CancelAfterTheAnswerAndTeardownInFlight) {
  dh::DNSServer dns({"a.test=192.0.2.1", "dead.test=never"});
  Make(dns);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return ctx->pipeline->work_proc_id == 0; }));
  Answer answered;
  Lookup *lookup = ResolverLookup(ctx, "a.test", 80, Record, &answered);
  // Only the resolver's input runs until the answer is in: its delivery
  // then waits in the task queue.
  for (int i = 0; i < 500 && ctx->pipeline->work_proc_id == 0; i++) {
    if (XtAppPending(ctx->app) & XtIMAlternateInput)
      XtAppProcessEvent(ctx->app, XtIMAlternateInput);
    else
      usleep(10000);
  }
  ASSERT_NE(ctx->pipeline->work_proc_id, 0u) << "the answer did not arrive";
  ResolverCancel(lookup);
  Answer in_flight;
  ASSERT_NE(ResolverLookup(ctx, "dead.test", 80, Record, &in_flight), nullptr);
  TestRunFor(ctx->app, 200);
  EXPECT_EQ(answered.calls, 0);
  TestContextDestroy(ctx);
  ctx = nullptr;
  EXPECT_EQ(in_flight.calls, 0);
}

}  // namespace
