// The fault run: the main kinds of page opened in a browser window while the
// nth use of a resource that can fail under a user fails, for every n until a
// load no longer reaches n (or a bound). Each load runs in a child process of
// its own, built with the fault hooks (VORLANE_FAULTS, foundation/mempool.h)
// and the sanitizers; the child must end cleanly: no crash, no sanitizer
// report, no leak (LeakSanitizer checks at its exit), no hang. A memory
// fault ends cleanly with the out-of-memory exit, or where the memory was
// one a document asked for, with the page shown without it; a stream fault
// with the page shown as far as it came and the program going on.
//
// VORLANE_FAULT_MAX bounds n (default 300), VORLANE_FAULT_JOBS the children
// run at once (default 8).
#include <gtest/gtest.h>

#include "foundation/mempool.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "pipeline/state.h"
#include "pipeline/request.h"
#include "protocols/fetch_helpers.h"
#include "testutil.h"

namespace {

// The child's exit statuses the parent tells apart (LeakSanitizer exits
// with 23 of its own).
constexpr int kNotReached = 10;  // the load never made the nth use
constexpr int kHang = 11;        // the load did not settle in time

long EnvNumber(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atol(v) : fallback;
}

// TCP connections this process holds open: the inodes of its socket
// descriptors that the kernel's TCP tables list.
int OpenTCPConnections() {
  std::set<std::string> tcp;
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::vector<std::string> lines = TestReadLines(table);
    for (size_t i = 1; i < lines.size(); i++) {
      std::istringstream fields(lines[i]);
      std::string field;
      for (int k = 0; k < 10 && fields >> field; k++) {
      }
      tcp.insert(field);
    }
  }
  int open = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0 && tcp.count(target.substr(8, target.size() - 9)) != 0) open++;
  }
  return open;
}

// The page's load has settled: nothing pending in the stack, no work
// procedure and no connection open, for a while.
bool Settled(BrowserContext *ctx, Head *head) {
  using Clock = std::chrono::steady_clock;
  auto quiet_since = Clock::now();
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    TestRunFor(ctx->app, 20);
    bool busy = head->stack->pending != nullptr || ctx->pipeline->work_proc_id != 0 || OpenTCPConnections() != 0;
    if (busy) quiet_since = Clock::now();
    if (Clock::now() - quiet_since > std::chrono::milliseconds(400)) return true;
  }
  return false;
}

// One load in this (child) process; never returns.
[[noreturn]] void LoadOnce(FaultKind kind, long n, const std::string &url) {
  BrowserContext *ctx = TestContext(true);
  if (ctx == nullptr) std::_Exit(2);
  TestPrepareWindows(ctx, {});
  // Counted from here: the context and its display are the program's start,
  // not the page.
  FaultArm(kind, n);
  Head *head = HeadCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), nullptr);
  bool settled = Settled(ctx, head);
  bool fired = FaultFired();
  FaultArm(kind, 0);
  HeadDestroy(head);
  TestRunFor(ctx->app, 50);
  TestContextDestroy(ctx);
  // exit, not _Exit: LeakSanitizer looks for leaks in the exit handlers.
  std::exit(!settled ? kHang : fired ? 0 : kNotReached);
}

struct Child {
  pid_t pid = -1;
  long n = 0;
  std::string log;
  int status = 0;
};

const char *KindName(FaultKind kind) { return kind == FaultKind::memory ? "memory" : "stream"; }

// Why a child's end is not clean, or "" when it is.
std::string Verdict(FaultKind kind, const Child &r) {
  if (WIFSIGNALED(r.status)) return "ended by signal " + std::to_string(WTERMSIG(r.status));
  int code = WEXITSTATUS(r.status);
  if (code == 0 || code == kNotReached) return "";
  std::string log = TestReadFile(r.log);
  if (kind == FaultKind::memory && code == EXIT_FAILURE && log.find("vorlane: out of memory") != std::string::npos &&
      log.find("runtime error") == std::string::npos && log.find("Sanitizer") == std::string::npos)
    return "";
  if (code == kHang) return "the load never settled";
  if (code == 23) return "leaks";
  return "exit status " + std::to_string(code);
}

class FaultRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(TestTempDir());
    const std::string &d = *dir_;
    std::string pictures;
    for (const char *name : {"a.gif", "b.png", "c.jpg"}) {
      std::string cmd = "convert -size 48x32 gradient:red-blue " + d + "/" + name + " 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      pictures += std::string("<img src=\"") + name + "\" alt=\"" + name + "\"> ";
    }
    TestWriteFile(d + "/d.xbm",
                  "#define d_width 8\n#define d_height 2\nstatic char d_bits[] = {0xff, 0x81};\n");
    pictures += "<img src=\"d.xbm\"> <img src=\"missing.gif\" alt=\"gone\">";
    std::string html = "<html><head><title>Fault page</title></head><body><h1>Pictures</h1>\n<p>" +
                       pictures + "\n<ul><li>one<li>two</ul><table border><tr><td>cell<td>cell</table>\n";
    for (int i = 0; i < 40; i++) html += "<p>Paragraph " + std::to_string(i) + " with <a href=\"x.html\">a link</a>.\n";
    TestWriteFile(d + "/page.html", html);
    std::string text;
    for (int i = 0; i < 300; i++) text += "Line " + std::to_string(i) + " of a plain text file.\n";
    TestWriteFile(d + "/notes.txt", text);

    http_port_ = fh::SpawnServer(&http_, {"/usr/bin/python3", std::string(VORLANE_SOURCE_DIR) + "/tests/html/image_server.py", d});
    ASSERT_GT(http_port_, 0);
    mkdir((d + "/ftp").c_str(), 0755);
    TestWriteFile(d + "/ftp/readme.txt", "hello\n");
    mkdir((d + "/ftp/sub").c_str(), 0755);
    ftp_port_ = fh::SpawnServer(&ftp_, {"/usr/bin/python3", std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/ftp_server.py",
                                        "real", d + "/ftp", d + "/ftp.log"});
    ASSERT_GT(ftp_port_, 0);
  }
  static void TearDownTestSuite() {
    http_.Stop();
    ftp_.Stop();
  }

  // Loads url for n = 1, 2, ... until a load no longer reaches n; every
  // child must end cleanly. Returns how many loads ran.
  long Walk(FaultKind kind, const std::string &url) {
    long max = EnvNumber("VORLANE_FAULT_MAX", 300);
    long jobs = std::max(1L, EnvNumber("VORLANE_FAULT_JOBS", 8));
    long runs = 0;
    bool reached_end = false;
    for (long first = 1; first <= max && !reached_end; first += jobs) {
      std::vector<Child> batch;
      for (long n = first; n < first + jobs && n <= max; n++) {
        Child r;
        r.n = n;
        r.log = *dir_ + "/" + KindName(kind) + "-" + std::to_string(n) + ".log";
        std::fflush(nullptr);
        r.pid = fork();
        if (r.pid == 0) {
          std::freopen(r.log.c_str(), "w", stderr);
          LoadOnce(kind, n, url);
        }
        batch.push_back(r);
      }
      for (Child &r : batch) {
        waitpid(r.pid, &r.status, 0);
        runs++;
        if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == kNotReached) reached_end = true;
        std::string why = Verdict(kind, r);
        if (!why.empty()) {
          std::string log = TestReadFile(r.log);
          if (log.size() > 4000) log = log.substr(0, 4000) + "...";
          ADD_FAILURE() << url << ": " << KindName(kind) << " fault at use " << r.n << ": " << why << "\n" << log;
        }
      }
    }
    if (!reached_end) std::printf("%s %s: stopped at the bound %ld\n", KindName(kind), url.c_str(), max);
    std::printf("%s %s: %ld loads\n", KindName(kind), url.c_str(), runs);
    return runs;
  }

  static std::string HTTP(const std::string &path) { return "http://127.0.0.1:" + std::to_string(http_port_) + path; }
  static std::string FTP(const std::string &path) { return "ftp://127.0.0.1:" + std::to_string(ftp_port_) + path; }
  static std::string File(const std::string &path) { return "file:" + *dir_ + path; }

  static std::string *dir_;
  static fh::Child http_, ftp_;
  static int http_port_, ftp_port_;
};

std::string *FaultRun::dir_;
fh::Child FaultRun::http_, FaultRun::ftp_;
int FaultRun::http_port_, FaultRun::ftp_port_;

// Without a fault every page loads and the child ends cleanly, leaks
// included: the runs below measure faults, not the teardown.
TEST_F(FaultRun, PagesLoadCleanWithoutAFault) {
  for (const std::string &url : {File("/page.html"), File("/notes.txt"), File("/"), HTTP("/page.html"), FTP("/")}) {
    Child r;
    r.log = *dir_ + "/clean.log";
    r.pid = fork();
    if (r.pid == 0) {
      std::freopen(r.log.c_str(), "w", stderr);
      LoadOnce(FaultKind::stream, 1000000, url);
    }
    waitpid(r.pid, &r.status, 0);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == kNotReached)
        << url << ": " << Verdict(FaultKind::stream, r) << "\n" << TestReadFile(r.log);
  }
}

TEST_F(FaultRun, MemoryFailures) {
  for (const std::string &url : {File("/page.html"), File("/notes.txt"), File("/"), HTTP("/page.html"), FTP("/")})
    EXPECT_GT(Walk(FaultKind::memory, url), 1) << url;
}

TEST_F(FaultRun, StreamFailures) {
  for (const std::string &url : {HTTP("/page.html"), HTTP("/notes.txt"), FTP("/"), FTP("/readme.txt")})
    EXPECT_GT(Walk(FaultKind::stream, url), 1) << url;
}

}  // namespace
