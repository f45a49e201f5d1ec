// The FTP handler through the real pipeline, against servers on loopback
// started by this program: pyftpdlib for a scripted real server, a scripted
// server of our own for hostile replies, and vsftpd.
#include "pipeline/state.h"
#include "protocols/fetch_helpers.h"  // gtest before the X headers
#include "protocols/listing_helpers.h"
#include "pipeline/dns_helpers.h"
#include "pipeline/tls_helpers.h"

#include "protocols/ftp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/context.h"
#include "pipeline/cache.h"

namespace {

using fh::Fetch;

// The path is built from the source directory given at compile time, so the script is found
// whatever directory the tests run in. The argument after the script picks its mode: "real" and
// "real6" take a root directory and a log, the other modes only a log.
const std::string kServer = std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/ftp_server.py";
// The Debian interpreter: python3-pyftpdlib is installed for it.
const char kPython[] = "/usr/bin/python3";

class FTPTest : public ::testing::Test {
 protected:
  // VsftpdTest calls this again for its own suite, which makes a new directory and starts the
  // server afresh.
  static void SetUpTestSuite() {
    dir_ = new std::string(TestTempDir());
    std::string root = *dir_ + "/root";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/pub").c_str(), 0755);
    mkdir((root + "/pub/sub").c_str(), 0755);
    TestWriteFile(root + "/pub/a.txt", "hello from ftp\n");
    TestWriteFile(root + "/pub/page.html", "<p>page</p>");
    TestWriteFile(root + "/pub/nosize.txt", std::string(60000, 'n'));
    TestWriteFile(root + "/readme", "read me");
    mkdir((root + "/big").c_str(), 0755);
    // 1 << 20 is 1048576 bytes, exactly the one megabyte that DocumentLimit allows; the next file
    // is one byte longer.
    TestWriteFile(root + "/big/exact", std::string(1 << 20, 'e'));
    TestWriteFile(root + "/big/over", std::string((1 << 20) + 1, 'o'));
    // The port is checked in SetUp, so a server that did not start fails each test with a message
    // that names the missing package.
    real_port_ = fh::SpawnServer(&real_, {kPython, kServer, "real", root, *dir_ + "/real.log"});
  }
  static void TearDownTestSuite() {
    real_.Stop();
    delete dir_;
  }
  void SetUp() override {
    ASSERT_GT(real_port_, 0) << "pyftpdlib did not start (Debian package python3-pyftpdlib)";
    // Proxy settings of the caller's shell could send the fetches somewhere other than the
    // loopback servers, and EMAIL decides the anonymous password. They are cleared before a test
    // makes its context.
    for (const char *name : {"ftp_proxy", "all_proxy", "all_proxy_list", "no_proxy", "EMAIL"})
      unsetenv(name);
  }
  // The fetches go before the context they were started in. A test that ended with EndRun leaves
  // ctx null, and one that failed early never set it, hence the check. EMAIL is unset so that it
  // does not reach the next test.
  void TearDown() override {
    fetches_.Clear();
    if (ctx) TestContextDestroy(ctx);
    scripted_.Stop();
    unsetenv("EMAIL");
  }

  // The ASSERT here returns from this helper only; the calling test goes on after a failure.
  void MakeContext(const std::string &lines = "") {
    ctx = TestContext(true, lines);
    ASSERT_NE(ctx, nullptr);
  }
  // Ends the run of the program (and the scripted server), for a test that
  // makes several.
  void EndRun() {
    // Same order as in TearDown. Resetting ctx keeps TearDown from destroying the context a second
    // time and lets MakeContext follow.
    fetches_.Clear();
    TestContextDestroy(ctx);
    ctx = nullptr;
    scripted_.Stop();
  }

  // There is no slash at the end: callers append a path that starts with one, or use the result as
  // a URL without a path.
  std::string Real() const { return "ftp://127.0.0.1:" + std::to_string(real_port_); }
  // The login goes into the URL as it stands, so special characters must arrive percent-encoded.
  std::string RealAs(const std::string &login) const {
    return "ftp://" + login + "@127.0.0.1:" + std::to_string(real_port_);
  }

  // A scripted server in mode for this test only.
  std::string Scripted(const std::string &mode) {
    scripted_log_ = TestTempDir() + "/scripted.log";
    int port = fh::SpawnServer(&scripted_, {kPython, kServer, mode, scripted_log_});
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_GT(port, 0) << "the scripted server did not start";
    return "ftp://127.0.0.1:" + std::to_string(port);
  }

  static std::vector<std::string> Log(const std::string &path) { return TestReadLines(path); }
  // The server is another process, so the event loop runs for 50 ms first to give it time to write
  // its last lines. With a mark of 7 and a log of 14 lines the result is the last 7; the min keeps
  // the start inside the vector if the log is shorter than the mark.
  std::vector<std::string> RealLogSince(size_t mark) {
    TestRunFor(ctx->app, 50);
    auto all = Log(*dir_ + "/real.log");
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())),
                                    all.end());
  }
  // Counts the log lines so far; take it just before the fetch whose commands are to be examined.
  size_t RealMark() { return Log(*dir_ + "/real.log").size(); }

  // The cast is unchecked: the fetch must have a handle and be an FTP one. The instance may be
  // null early in a load, which WaitForPrompt tests before it calls this.
  FTPInfo *InfoOf(Fetch *f) { return static_cast<FTPInfo *>(f->data->source->instance); }

  // Returns null if the fetch ends or stops without asking, or if the wait runs out, so callers
  // assert on the result before they answer.
  AuthPrompt *WaitForPrompt(Fetch *f) {
    AuthPrompt *prompt = nullptr;
    TestRunUntil(ctx->app, [&] {
      prompt = f->data->source->instance ? InfoOf(f)->prompt : nullptr;
      return prompt != nullptr || f->ended || f->stopped;
    });
    return prompt;
  }

  bool Cached(const std::string &url) { return CacheFindEntry(ctx->pipeline->cache, url.c_str()) != nullptr; }

  BrowserContext *ctx = nullptr;
  // It is given the address of ctx, not its value, because ctx is still null here and changes with
  // each MakeContext and EndRun.
  fh::Fetches fetches_{&ctx};
  fh::Child scripted_;
  std::string scripted_log_;
  static fh::Child real_;
  static int real_port_;
  static std::string *dir_;
};

fh::Child FTPTest::real_;
int FTPTest::real_port_ = 0;
std::string *FTPTest::dir_ = nullptr;

// ---- replies ---------------------------------------------------------------------

TEST(FTPReply, ScanFindsTheEndOfReplies) {
  // The end is the offset just past the reply's last line feed: "220 ready\r\n" gives 11. A reply
  // opened by "220-" closes only at a line starting "220 ", so the "230 no" line is passed over
  // and the end is 7 + 7 + 8 + 9 = 31. For incomplete and malformed replies the code and end in
  // the table are not compared.
  struct Case {
    const char *name;
    std::string bytes;
    FTPReplyStatus status;
    int code;
    size_t end;
  } cases[] = {
      {"one line", "220 ready\r\n", FTPReplyStatus::complete, 220, 11},
      {"bare code", "226\r\n", FTPReplyStatus::complete, 226, 5},
      {"line feed only", "200 ok\n", FTPReplyStatus::complete, 200, 7},
      {"next reply stays", "150 go\r\n226 done\r\n", FTPReplyStatus::complete, 150, 8},
      {"multi-line", "220-a\r\n220-b\r\n220 c\r\n", FTPReplyStatus::complete, 220, 21},
      {"inner lines say anything", "220-a\r\n    x\r\n230 no\r\n220 end\r\n",
       FTPReplyStatus::complete, 220, 31},
      {"multi-line unfinished", "220-a\r\n    x\r\n", FTPReplyStatus::incomplete, -1, 0},
      {"no line end yet", "220 rea", FTPReplyStatus::incomplete, -1, 0},
      {"not a code", "hello\r\n", FTPReplyStatus::malformed, -1, 0},
      {"code without separator", "220x\r\n", FTPReplyStatus::malformed, -1, 0},
      {"short line", "22\r\n", FTPReplyStatus::malformed, -1, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and one byte at a time: the scan goes on where it stopped.
    for (bool bytewise : {false, true}) {
      // The scan carries its state from call to call, so each round needs a fresh one.
      FTPReplyScan scan{0, 0, -1};
      size_t end = 0;
      FTPReplyStatus status = FTPReplyStatus::incomplete;
      if (bytewise) {
        // The same scan sees a growing prefix of the bytes and must pick up where it was. The loop
        // leaves at the first verdict: for "150 go\r\n226 done\r\n" that is after 8 bytes, before
        // any of the second reply is offered.
        for (size_t n = 1; n <= c.bytes.size() && status == FTPReplyStatus::incomplete; n++)
          status = FTPScanReply(&scan, c.bytes.data(), n, &end);
      } else {
        status = FTPScanReply(&scan, c.bytes.data(), c.bytes.size(), &end);
      }
      EXPECT_EQ(status, c.status);
      if (c.status == FTPReplyStatus::complete) {
        EXPECT_EQ(scan.code, c.code);
        EXPECT_EQ(end, c.end);
      }
    }
  }
}

TEST(FTPReply, PassiveAddresses) {
  // The port is the fifth number times 256 plus the sixth: 4,1 gives 1025 and 195,80 gives 50000.
  // The parentheses are optional. Too few numbers, a number above 255 and one with more than three
  // digits are refused, while port 0 passes the parser.
  struct Case {
    const char *text;
    bool ok;
    std::string address;
    int port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,1,4,1).", true, "10.0.0.1", 1025},
      {"227 Entering Passive Mode 127,0,0,1,195,80", true, "127.0.0.1", 50000},
      {"227 (1,2,3,4,0,0)", true, "1.2.3.4", 0},
      {"227 Entering Passive Mode (10,0,0,1,4)", false, "", 0},
      {"227 Entering Passive Mode (10,0,0,256,4,1)", false, "", 0},
      {"227 Entering Passive Mode (10,0,0,0001,4,1)", false, "", 0},
      {"227 nothing here", false, "", 0},
      {"227", false, "", 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char a[4] = {};
    int port = -1;
    ASSERT_EQ(FTPParsePassive(c.text, a, &port), c.ok);
    // After a refusal the address and port are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
                  std::to_string(a[3]),
              c.address);
    EXPECT_EQ(port, c.port);
  }
}

TEST(FTPReply, ExtendedPassivePorts) {
  // The delimiter may be another character than "|", as in "(!!!1!)", but all four must be the
  // same and a digit will not do. The port must lie in 1 to 65535, and both the last delimiter and
  // the closing parenthesis must be there.
  struct Case {
    const char *text;
    int port;  // 0: refused
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"229 (!!!1!)", 1},
      {"229 (|||65535|)", 65535},
      {"229 (|||65536|)", 0},
      {"229 (|||0|)", 0},
      {"229 (|||000080|)", 0},
      {"229 (||6446|)", 0},
      {"229 (|!|6446|)", 0},
      {"229 (111644611)", 0},
      {"229 (|||6446!)", 0},
      {"229 (|||6446|", 0},
      {"229 (|||", 0},
      {"229 no port", 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    int port = -1;
    // Since 0 is no valid port, the expected port also tells whether the parse should succeed.
    EXPECT_EQ(FTPParseExtendedPassive(c.text, &port), c.port != 0);
    if (c.port) {
      EXPECT_EQ(port, c.port);
    }
  }
}

// ---- the real server -------------------------------------------------------------------

// The greeting's inner line has a blank as its fourth byte; USER goes out only
// after the greeting's real last line, and each command after the reply to
// the one before (the server would answer out of turn otherwise).
TEST_F(FTPTest, AnonymousFetchSendsCommandsInOrder) {
  MakeContext();
  // The context is made once, before EMAIL changes, so the address has to be read for each login
  // and not just at startup.
  for (bool email : {true, false}) {
    SCOPED_TRACE(email ? "EMAIL set" : "EMAIL unset");
    if (email) setenv("EMAIL", "tester@example.org", 1); else unsetenv("EMAIL");
    // A live source of the first round would be shared.
    fetches_.Clear();
    size_t mark = RealMark();
    // Both rounds have to reach the server. The document is cacheable, and an answer from the
    // cache in the second round would leave the command log empty.
    Fetch *f = fetches_.Get(Real() + "/pub/a.txt", true);
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->body, "hello from ftp\n");
    EXPECT_EQ(f->content_type, "text/plain");
    EXPECT_EQ(f->x_url, Real() + "/pub/a.txt");
    EXPECT_TRUE(f->cacheable);
    std::vector<std::string> expected = {
        "CONNECT", "USER anonymous", email ? "PASS tester@example.org" : "PASS -vorlane@example.net",
        "TYPE I", "SIZE /pub/a.txt", "PASV", "RETR /pub/a.txt"};
    EXPECT_EQ(RealLogSince(mark), expected);
    ASSERT_FALSE(f->messages.empty());
    EXPECT_NE(std::find(f->messages.begin(), f->messages.end(), "Sending request..."), f->messages.end());
    EXPECT_NE(std::find(f->messages.begin(), f->messages.end(), "0  bytes remaining."), f->messages.end());
    EXPECT_EQ(f->messages.back(), "FTP read finished.");
  }
}

TEST_F(FTPTest, ContentTypeFromTheFileName) {
  MakeContext();
  Fetch *f = fetches_.Get(Real() + "/pub/page.html");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->content_type, "text/html");
  EXPECT_EQ(f->body, "<p>page</p>");
}

// Without a size the document still arrives whole; progress counts up.
TEST_F(FTPTest, RefusedSizeStillDelivers) {
  MakeContext();
  Fetch *f = fetches_.Get(Real() + "/pub/nosize.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, std::string(60000, 'n'));
  EXPECT_EQ(f->adds, 0) << "without a size the consumers see the document at its end";
  // The counts depend on how the data was split into reads, so only the fixed part of the message
  // is searched for.
  bool counted = std::any_of(f->messages.begin(), f->messages.end(), [](const std::string &m) {
    return m.find(" bytes read so far.") != std::string::npos;
  });
  EXPECT_TRUE(counted);
}

TEST_F(FTPTest, DirectoryIsListedAfterRetrFails) {
  MakeContext();
  size_t mark = RealMark();
  Fetch *f = fetches_.Get(Real() + "/pub/");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->content_type, "text/html");
  const std::string link = "ftp://127.0.0.1:" + std::to_string(real_port_) + "/pub/";
  // NLST gives bare names, so unlike a file listing these entries carry no sizes and the
  // subdirectory "sub" looks like any file. The links are absolute and include the port.
  EXPECT_EQ(f->body, "<html><body><h2>FTP Directory</h2><ul>"
                     "<li><a href=\"" + link + "a.txt\">a.txt</a>\n"
                     "<li><a href=\"" + link + "nosize.txt\">nosize.txt</a>\n"
                     "<li><a href=\"" + link + "page.html\">page.html</a>\n"
                     "<li><a href=\"" + link + "sub\">sub</a>\n"
                     "</ul></body></html>");
  auto log = RealLogSince(mark);
  // Only the fallback is compared, the last four commands. No second PASV stands between RETR and
  // NLST: the one passive address serves both attempts.
  std::vector<std::string> tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PASV", "RETR /pub/", "CWD /pub/", "NLST"}));
}

// ftp://host alone lists "/", and the links carry no double slash.
TEST_F(FTPTest, HostWithoutPathListsTheRoot) {
  // The first %s takes the path, "/", and the second the host without its port. "%%" becomes a
  // single "%", and "%d" is copied as text because no number is passed for it.
  MakeContext("ftp.dirheader: <h1>%s at %s%%</h1>%d\nftp.dirtrailer: <hr>\n");
  size_t mark = RealMark();
  Fetch *f = fetches_.Get(Real());
  ASSERT_TRUE(f->ended) << f->stop_message;
  const std::string link = "ftp://127.0.0.1:" + std::to_string(real_port_) + "/";
  // The header is a format for the path and the site; other directives stay text.
  EXPECT_EQ(f->body, "<h1>/ at 127.0.0.1%</h1>%d"
                     "<li><a href=\"" + link + "big\">big</a>\n"
                     "<li><a href=\"" + link + "pub\">pub</a>\n"
                     "<li><a href=\"" + link + "readme\">readme</a>\n"
                     "<hr>");
  // The URL has no path at all, yet the commands must name "/".
  auto log = RealLogSince(mark);
  EXPECT_NE(std::find(log.begin(), log.end(), "SIZE /"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "CWD /"), log.end());
}

// Over IPv6 the data connection is asked for with EPSV (PASV knows IPv4
// only), and a listing's links carry the address in brackets.
TEST_F(FTPTest, IPv6UsesExtendedPassiveMode) {
  if (!th::HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1): the IPv6 case is skipped";
  // This server has a log of its own, so all its lines belong to this test and no mark is needed.
  fh::Child server;
  std::string log = *dir_ + "/real6.log";
  int port = fh::SpawnServer(&server, {kPython, kServer, "real6", *dir_ + "/root", log});
  ASSERT_GT(port, 0);
  MakeContext();
  std::string base = "ftp://[::1]:" + std::to_string(port);
  Fetch *f = fetches_.Get(base + "/pub/a.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "hello from ftp\n");
  std::vector<std::string> commands = Log(log);
  EXPECT_NE(std::find(commands.begin(), commands.end(), "EPSV"), commands.end());
  // The absence of PASV matters as much as the presence of EPSV: a 227 reply has room only for the
  // four bytes of an IPv4 address.
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "PASV"), commands.end());
  Fetch *listing = fetches_.Get(base + "/pub/");
  ASSERT_TRUE(listing->ended) << listing->stop_message;
  EXPECT_NE(listing->body.find("<li><a href=\"" + base + "/pub/a.txt\">a.txt</a>"), std::string::npos)
      << listing->body;
  server.Stop();
}

// A host that cannot be found or reached is named as such, not as a read
// error of a connection that never was.
TEST_F(FTPTest, UnreachableHostsAreNamed) {
  dh::DNSServer dns({});
  // Names are looked up at a DNS server of the test that is given no records, so the result does
  // not depend on the machine's network.
  MakeContext(dns.Resources());
  // Nothing is expected to listen on this port, so the connection is refused at once instead of
  // timing out.
  int closed = fh::FreePort();
  struct Case {
    std::string url, message;
  } cases[] = {
      {"ftp://no-such-host.test/pub/", "Could not find host no-such-host.test"},
      {"ftp://127.0.0.1:" + std::to_string(closed) + "/",
       "Could not connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.url);
    Fetch *f = fetches_.Get(c.url);
    ASSERT_TRUE(f->stopped);
    EXPECT_EQ(f->stop_message, c.message);
    EXPECT_EQ(f->messages.back(), c.message);
  }
}

TEST_F(FTPTest, UserAndPasswordInTheURL) {
  MakeContext("cache.persist: true");
  size_t mark = RealMark();
  Fetch *f = fetches_.Get(RealAs("alice:secret") + "/pub/a.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "hello from ftp\n");
  EXPECT_EQ(InfoOf(f)->prompt, nullptr);
  auto log = RealLogSince(mark);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "USER alice");
  EXPECT_EQ(log[2], "PASS secret");
  // Cacheable, and cached under the URL without the password.
  EXPECT_TRUE(f->cacheable);
  EXPECT_EQ(f->x_url, Real() + "/pub/a.txt");
  EXPECT_TRUE(Cached(Real() + "/pub/a.txt"));
  std::string index = std::string(ctx->pipeline->cache->index_path);
  EndRun();
  std::string written = TestReadFile(index);
  EXPECT_NE(written.find("/pub/a.txt"), std::string::npos);
  EXPECT_EQ(written.find("secret"), std::string::npos);
}

// A document may hold up to vorlane.maxDocumentMegabytes, not a byte more.
TEST_F(FTPTest, DocumentLimit) {
  MakeContext("vorlane.maxDocumentMegabytes: 1");
  Fetch *exact = fetches_.Get(Real() + "/big/exact");
  ASSERT_TRUE(exact->ended) << exact->stop_message;
  EXPECT_EQ(exact->body.size(), 1u << 20);
  Fetch *over = fetches_.Get(Real() + "/big/over");
  ASSERT_TRUE(over->stopped);
  EXPECT_EQ(over->stop_message, "ftp failure: document too large");
  // The buffer may grow one byte past the limit, no further, whatever size the server announced.
  EXPECT_LE(InfoOf(over)->capacity, (1u << 20) + 1);
}

// A user name alone opens the prompt; the typed password is used, kept for
// the next fetch once it worked, and the document is not cached.
TEST_F(FTPTest, PromptedPasswordThenFromTheStore) {
  MakeContext();
  size_t mark = RealMark();
  Fetch *f = fetches_.Start(RealAs("alice") + "/pub/a.txt");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr) << f->stop_message;
  // The connection is already open at this point, but USER is held back until the prompt is
  // answered.
  EXPECT_EQ(RealLogSince(mark), std::vector<std::string>{"CONNECT"}) << "nothing is sent while asking";
  fh::AnswerPrompt(ctx, prompt, "alice", "secret");
  ASSERT_TRUE(fetches_.Wait(f));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "hello from ftp\n");
  // This differs from a password written in the URL, whose document is cacheable.
  EXPECT_FALSE(f->cacheable);
  EXPECT_FALSE(Cached(Real() + "/pub/a.txt"));
  auto log = RealLogSince(mark);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "USER alice");
  EXPECT_EQ(log[2], "PASS secret");

  mark = RealMark();
  // Another file is asked for, so neither a live source nor a cached copy of the first can stand
  // in for a new login.
  Fetch *again = fetches_.Start(RealAs("alice") + "/pub/page.html");
  ASSERT_TRUE(fetches_.Wait(again));
  ASSERT_TRUE(again->ended) << again->stop_message;
  EXPECT_EQ(InfoOf(again)->prompt, nullptr);
  // A password taken from the store counts like one just typed: its document is not cacheable
  // either.
  EXPECT_FALSE(again->cacheable);
  log = RealLogSince(mark);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "PASS secret");
}

TEST_F(FTPTest, RefusedPromptedPasswordFails) {
  MakeContext();
  Fetch *f = fetches_.Start(RealAs("alice") + "/pub/a.txt");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr);
  fh::AnswerPrompt(ctx, prompt, "alice", "wrong");
  ASSERT_TRUE(fetches_.Wait(f));
  ASSERT_TRUE(f->stopped);
  // Looks for the prefix only, since the rest of the line is the server's own wording. A refused
  // password stops the fetch; it does not open a second prompt.
  EXPECT_EQ(f->stop_message.rfind("ftp failure: 530", 0), 0u) << f->stop_message;
  EXPECT_EQ(f->messages.back(), f->stop_message);
}

// Dismiss ends the fetch with a message; the fetch slot it held goes to the
// fetch waiting behind it.
TEST_F(FTPTest, PromptDismissStopsTheFetchAndFreesItsSlot) {
  // With a single slot, a fetch that sits at its prompt blocks every other one, which makes the
  // release of the slot visible.
  MakeContext("vorlane.maxDownloads: 1");
  Fetch *f = fetches_.Start(RealAs("alice") + "/pub/a.txt");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr);
  Fetch *waiting = fetches_.Start(Real() + "/readme");
  ASSERT_NE(waiting->data, nullptr);
  // 100 ms of event loop give the second fetch the chance to finish, which it must not take while
  // the prompt is open.
  TestRunFor(ctx->app, 100);
  ASSERT_FALSE(waiting->ended || waiting->stopped) << "the second fetch did not wait for a slot";
  fh::PressDismiss(ctx, prompt);
  ASSERT_TRUE(fetches_.Wait(f));
  EXPECT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "FTP authorization cancelled");
  EXPECT_EQ(f->messages.back(), f->stop_message);
  // The stopped fetch still has its handle, so its FTPInfo can be read; both pointers must have
  // been cleared along with what they referred to.
  EXPECT_EQ(InfoOf(f)->prompt, nullptr);
  EXPECT_EQ(InfoOf(f)->control, nullptr);
  ASSERT_TRUE(fetches_.Wait(waiting));
  EXPECT_TRUE(waiting->ended) << waiting->stop_message;
  EXPECT_EQ(waiting->body, "read me");
}

// Nothing from a URL may end a command and start another: such URLs never
// make a connection.
TEST_F(FTPTest, URLsThatWouldAddCommandsAreRefused) {
  MakeContext();
  const std::string long_name(5000, 'A');
  // The escapes decode to CR LF, a lone LF and a NUL, tried in the path, the user name and the
  // password. The last path has no bad character, but is too long for a command.
  const std::string urls[] = {
      Real() + "/a%0D%0ADELE%20readme",
      Real() + "/a%0ADELE%20readme",
      Real() + "/a%00b",
      RealAs("anonymous%0D%0APORT%2010,0,0,5,0,25") + "/readme",
      RealAs("alice:x%0D%0ADELE%20readme") + "/readme",
      Real() + "/" + long_name,
  };
  size_t mark = RealMark();
  for (auto &url : urls) {
    // Cut to 80 characters so that the 5000-character name does not flood a failure report.
    SCOPED_TRACE(url.substr(0, 80));
    Fetch *f = fetches_.Start(url);
    EXPECT_EQ(f->data, nullptr);
  }
  TestRunFor(ctx->app, 100);
  // An empty log means that not even "CONNECT" was written: the refusal came before any
  // connection.
  EXPECT_TRUE(RealLogSince(mark).empty());
}

// The address from the environment is held to the same rules as the URL.
TEST_F(FTPTest, EmailThatCannotBeACommandIsNotSent) {
  // EMAIL is no part of the URL, so the load does start and connect; the fault shows only when
  // PASS is put together, and the fetch then stops with a message.
  struct Case {
    std::string email;
    const char *message;
  } cases[] = {
      {"me@example.org\r\nDELE readme", "ftp failure: line break in a command"},
      {std::string(3000, 'm') + "@example.org", "ftp failure: command too long"},
  };
  MakeContext();
  for (auto &c : cases) {
    SCOPED_TRACE(c.message);
    setenv("EMAIL", c.email.c_str(), 1);
    size_t mark = RealMark();
    Fetch *f = fetches_.Get(Real() + "/readme");
    ASSERT_TRUE(f->stopped);
    EXPECT_EQ(f->stop_message, c.message);
    // No line may begin with PASS, so the command is withheld whole, not cut at the line break or
    // at the length limit.
    for (auto &line : RealLogSince(mark)) EXPECT_EQ(line.rfind("PASS", 0), std::string::npos) << line;
  }
}

// ---- hostile replies -------------------------------------------------------------------

TEST_F(FTPTest, ImplausibleSizesAreIgnored) {
  for (const char *mode : {"size-negative", "size-huge"}) {
    SCOPED_TRACE(mode);
    MakeContext();
    std::string base = Scripted(mode);
    Fetch *f = fetches_.Get(base + "/file.txt");
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->body, "hello");
    FTPInfo *info = InfoOf(f);
    // An expected size of 0 means that none is known, so the five bytes that arrive are not
    // measured against the server's figure.
    EXPECT_EQ(info->expected, 0u);
    EXPECT_LT(info->capacity, 1u << 20) << "the buffer was sized from the server's word";
    // Ends the run so that the next mode gets a new context and a new server.
    EndRun();
  }
}

// A size the server gives for a directory is not the size of its name list.
TEST_F(FTPTest, SizeOfADirectoryDoesNotBindItsListing) {
  // If the figure from SIZE were kept after the fallback to NLST, the list would be taken for a
  // transfer cut short, as in the "short-size" case of CutOffTransfersFail.
  MakeContext();
  std::string base = Scripted("size-dir");
  Fetch *f = fetches_.Get(base + "/dir");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_NE(f->body.find(">a.txt</a>"), std::string::npos);
}

// A transfer that ends short, or that the server calls failed after the data,
// is no document: it is neither shown as complete nor cached.
TEST_F(FTPTest, CutOffTransfersFail) {
  // In "short-size" the server announces 100 bytes and sends 5, which the client has to notice by
  // itself. In the other two the server's closing reply reports the failure; "list-426" does so
  // with a 451 after a name list.
  struct Case {
    const char *mode, *path, *message;
  } cases[] = {
      {"short-426", "/file.txt", "ftp failure: 426 Connection closed; transfer aborted."},
      {"short-size", "/file.txt", "ftp failure: transfer ended after 5 of 100 bytes"},
      {"list-426", "/dir", "ftp failure: 451 Local error in processing."},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.mode);
    MakeContext();
    std::string base = Scripted(c.mode);
    Fetch *f = fetches_.Get(base + c.path);
    ASSERT_TRUE(f->stopped);
    EXPECT_FALSE(f->ended);
    EXPECT_EQ(f->stop_message, c.message);
    EXPECT_EQ(f->messages.back(), c.message);
    // Asked before EndRun, because the cache goes with the context.
    EXPECT_FALSE(Cached(base + c.path));
    EndRun();
  }
}

// A server that lets the user in on USER alone gets no PASS, which it would
// refuse as out of sequence.
TEST_F(FTPTest, LoginWithoutPassword) {
  MakeContext();
  std::string base = Scripted("no-password");
  Fetch *f = fetches_.Get(base + "/file.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "hello");
  auto log = Log(scripted_log_);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "USER anonymous");
  EXPECT_EQ(log[2], "TYPE I");
}

// The 150 and 226 of one transfer arrive in a single read before the data.
TEST_F(FTPTest, RepliesArrivingTogether) {
  MakeContext();
  std::string base = Scripted("together");
  // The closing reply is known before the first data byte, so it must be remembered without ending
  // the transfer; acting on it at once would lose the five bytes.
  Fetch *f = fetches_.Get(base + "/file.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "hello");
  // Being cached shows that the transfer counted as complete, with both replies taken from the one
  // read.
  EXPECT_TRUE(Cached(base + "/file.txt"));
}

// The address in a PASV reply has to be that of the control connection, or a server could make the
// browser connect to some other host. The check comes before the data connection is opened and
// before RETR is sent.
TEST_F(FTPTest, PassiveReplyNamingAnotherHostIsRefused) {
  MakeContext();
  std::string base = Scripted("pasv-other");
  Fetch *f = fetches_.Get(base + "/file.txt");
  ASSERT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "ftp failure: passive address is not the server's");
  EXPECT_EQ(InfoOf(f)->data_stream, nullptr);
  auto log = Log(scripted_log_);
  EXPECT_EQ(std::find(log.begin(), log.end(), "RETR /file.txt"), log.end());
}

// A server that never completes a connection, never greets, or answers 150
// and then sends nothing holds the fetch only for the time limits set by
// resources; the fetch ends with a message and its slot goes to the next.
TEST_F(FTPTest, ConnectAndIdleTimeLimits) {
  fh::DeafListener deaf;
  const std::string stalled = "FTP transfer stalled: nothing received for 1 s";
  const std::string timed_out = " timed out after 1 s";
  struct Case {
    const char *name;
    std::string mode;  // "" for the deaf listener
    std::string path, message;
  } cases[] = {
      {"control connection never opens", "", "/file.txt",
       "FTP connection to 127.0.0.1:" + std::to_string(deaf.port) + timed_out},
      {"no greeting", "silent", "/file.txt", stalled},
      {"150 and then nothing", "stall-150", "/file.txt", stalled},
      {"data connection never opens", "pasv-deaf", "/file.txt", "FTP connection to 127.0.0.1:"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Where the connect limit is to run out, the idle limit is longer.
    bool connecting = c.mode.empty() || c.mode == "pasv-deaf";
    MakeContext(std::string("ftp.connectTimeout: 1\nftp.idleTimeout: ") + (connecting ? "3" : "1") +
                "\nvorlane.maxDownloads: 1");
    std::string base = c.mode.empty() ? "ftp://127.0.0.1:" + std::to_string(deaf.port) : Scripted(c.mode);
    Fetch *f = fetches_.Start(base + c.path);
    Fetch *next = fetches_.Start(Real() + "/readme");
    ASSERT_TRUE(f->data && next->data);
    ASSERT_TRUE(fetches_.Wait(f, 5000));
    ASSERT_TRUE(f->stopped);
    EXPECT_FALSE(f->ended);
    EXPECT_EQ(f->stop_message.substr(0, c.message.size()), c.message) << f->stop_message;
    if (c.mode == "pasv-deaf") {
      EXPECT_EQ(f->stop_message.substr(f->stop_message.size() - timed_out.size()), timed_out);
    }
    EXPECT_EQ(f->messages.back(), f->stop_message);
    ASSERT_TRUE(fetches_.Wait(next));
    EXPECT_TRUE(next->ended) << next->stop_message;
    EXPECT_EQ(next->body, "read me");
    EndRun();
  }
}

// The limits are not in force while the user answers the prompt.
TEST_F(FTPTest, NoIdleLimitWhilePrompting) {
  MakeContext("ftp.idleTimeout: 1");
  Fetch *f = fetches_.Start(RealAs("alice") + "/readme");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr);
  TestRunFor(ctx->app, 1500);
  // A stopped fetch took its prompt with it: nothing is left to answer.
  ASSERT_FALSE(f->stopped) << f->stop_message;
  fh::AnswerPrompt(ctx, prompt, "alice", "secret");
  ASSERT_TRUE(fetches_.Wait(f));
  EXPECT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "read me");
}

// Without a limit the client would go on collecting a reply that never finishes.
TEST_F(FTPTest, EndlessReplyIsCut) {
  MakeContext();
  std::string base = Scripted("endless");
  Fetch *f = fetches_.Get(base + "/file.txt");
  ASSERT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "ftp failure: reply too long");
}

// Names from the server are escaped in the text and percent-encoded in the
// links, so a listing can add no markup of its own.
TEST_F(FTPTest, ListingEntriesAreEscaped) {
  MakeContext();
  std::string base = Scripted("plain");
  Fetch *f = fetches_.Get(base + "/dir");
  ASSERT_TRUE(f->ended) << f->stop_message;
  const std::string link = base + "/dir/";
  // The entries stand in byte order of the raw names: "<" before "a", and "a--b.txt" before
  // "a.txt" because "-" sorts before ".". A slash inside a name becomes %2F in the link, so the
  // name stays a single path segment.
  EXPECT_EQ(f->body, "<html><body><h2>FTP Directory</h2><ul>"
                     "<li><a href=\"" + link + "%3Cscript%3Ealert(1)%3C%2Fscript%3E\">"
                     "&lt;script&gt;alert(1)&lt;/script&gt;</a>\n"
                     "<li><a href=\"" + link + "a--b.txt\">a--b.txt</a>\n"
                     "<li><a href=\"" + link + "a.txt\">a.txt</a>\n"
                     "<li><a href=\"" + link + "b.txt\">b.txt</a>\n"
                     "<li><a href=\"" + link + "cr%0Dinside\">cr&#13;inside</a>\n"
                     "<li><a href=\"" + link + "dir\">dir</a>\n"
                     "<li><a href=\"" + link + "q%22%20onclick%3D%22x\">q&quot; onclick=&quot;x</a>\n"
                     "<li><a href=\"" + link + "sp%20ace%26amp%3B\">sp ace&amp;amp;</a>\n"
                     "</ul></body></html>");
  // As the browser reads it: one link per name, its text the name, its href
  // leading to it ("--" in an unquoted value opens a comment).
  auto links = LexLinks(f->body);
  ASSERT_EQ(links.size(), 8u);
  for (auto &[href, text] : links) {
    ASSERT_EQ(href.rfind(link, 0), 0u) << href;
    // Decoding the href has to give the link's text back, so both escapings must describe the same
    // name.
    EXPECT_EQ(PercentDecoded(href.substr(link.size())), text);
  }
}

// ---- vsftpd ----------------------------------------------------------------------------

class VsftpdTest : public FTPTest {
 protected:
  // The base set-up runs first because FTPTest::SetUp insists on the real server for these tests
  // too. Where vsftpd is missing or the user is not root this returns early, started_ stays false
  // and SetUp skips each test.
  static void SetUpTestSuite() {
    FTPTest::SetUpTestSuite();
    vdir_ = new std::string(TestTempDir());
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || geteuid() != 0) return;
    const std::string &d = *vdir_;
    // vsftpd refuses a root it could write to: everything belongs to root, 0755.
    chmod(d.c_str(), 0755);
    for (const char *sub : {"/root", "/root/pub", "/empty"}) mkdir((d + sub).c_str(), 0755);
    TestWriteFile(d + "/root/pub/notes.txt", "notes from vsftpd\n");
    TestWriteFile(d + "/root/pub/other.txt", "other\n");
    // Set explicitly, so that the anonymous user can read the files whatever umask the tests run
    // under.
    chmod((d + "/root/pub/notes.txt").c_str(), 0644);
    chmod((d + "/root/pub/other.txt").c_str(), 0644);
    // The port is chosen here and written into the configuration, so it need not be read from the
    // server's output.
    vport_ = fh::FreePort();
    // With background=NO the server stays the process that was spawned, so stopping the child
    // stops it. The directory for secure_chroot_dir is the empty one made above.
    TestWriteFile(d + "/vsftpd.conf",
                  "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                      std::to_string(vport_) +
                      "\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_root=" + d +
                      "/root\nsecure_chroot_dir=" + d +
                      "/empty\nbackground=NO\npasv_enable=YES\nseccomp_sandbox=NO\nisolate=NO\n"
                      "isolate_network=NO\nxferlog_enable=NO\nconnect_from_port_20=NO\n");
    int out = fh::Spawn(&vsftpd_, {"/usr/sbin/vsftpd", d + "/vsftpd.conf"});
    if (out >= 0) close(out);
    // Polls every 25 ms, at most 200 times, so a server that never answers costs about 5 seconds.
    for (int i = 0; i < 200 && !fh::CanConnect(vport_); i++) usleep(25000);
    started_ = fh::CanConnect(vport_);
  }
  static void TearDownTestSuite() {
    vsftpd_.Stop();
    delete vdir_;
    FTPTest::TearDownTestSuite();
  }
  void SetUp() override {
    FTPTest::SetUp();
    // Both skips come before the check of started_, which would otherwise fail on machines that
    // cannot run vsftpd at all. A skip returns before MakeContext, and TearDown copes with the
    // null context.
    if (access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed (Debian package vsftpd)";
    if (geteuid() != 0) GTEST_SKIP() << "vsftpd runs its anonymous sessions as root only";
    ASSERT_TRUE(started_) << "vsftpd did not start";
    MakeContext();
  }
  std::string Base() const { return "ftp://127.0.0.1:" + std::to_string(vport_); }

  static std::string *vdir_;
  static int vport_;
  static bool started_;
  static fh::Child vsftpd_;
};

std::string *VsftpdTest::vdir_ = nullptr;
int VsftpdTest::vport_ = 0;
bool VsftpdTest::started_ = false;
fh::Child VsftpdTest::vsftpd_;

TEST_F(VsftpdTest, FileIsFetchedAndCached) {
  Fetch *f = fetches_.Get(Base() + "/pub/notes.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "notes from vsftpd\n");
  EXPECT_TRUE(Cached(Base() + "/pub/notes.txt"));
  // The second time the disk cache answers.
  fetches_.Clear();
  Fetch *again = fetches_.Get(Base() + "/pub/notes.txt");
  ASSERT_TRUE(again->ended) << again->stop_message;
  // The equal body alone would not show where the document came from; this flag does.
  EXPECT_TRUE(again->from_cache);
  EXPECT_EQ(again->body, "notes from vsftpd\n");
}

TEST_F(VsftpdTest, DirectoryListing) {
  // The path has no slash at its end, so the listing must add one before each name for the links
  // to lead into the directory.
  Fetch *f = fetches_.Get(Base() + "/pub");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "<html><body><h2>FTP Directory</h2><ul>"
                     "<li><a href=\"" + Base() + "/pub/notes.txt\">notes.txt</a>\n"
                     "<li><a href=\"" + Base() + "/pub/other.txt\">other.txt</a>\n"
                     "</ul></body></html>");
}

}  // namespace
