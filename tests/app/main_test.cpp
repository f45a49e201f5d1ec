#include <gtest/gtest.h>

#include "app/main.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "foundation/list.h"
#include "foundation/resource.h"
#include "testutil.h"
#include "widgets/TextField.h"

namespace {

// Runs a shell command, returning its exit status and what it wrote to stderr.
std::pair<int, std::string> RunCommand(const std::string &cmd) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Main, NoDisplayPrintsAndExitsOne) {
  auto [status, out] = RunCommand("env -u DISPLAY VORLANE_DBFILES=/nonexistent " VORLANE_BINARY);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Could not open display.\n");
  std::tie(status, out) = RunCommand("env DISPLAY=no-such-display-name " VORLANE_BINARY " some-url");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("Could not open display.\n"), std::string::npos);
}

TEST(Main, ContextBuiltWithDisplayAndLists) {
  BrowserContext *ctx = TestContext(true);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(g_context, ctx);
  EXPECT_NE(ctx->display, nullptr);
  EXPECT_NE(ctx->app, nullptr);
  for (List *l : {ctx->protocols, ctx->renderers, ctx->sources, ctx->timeouts, ctx->spare_timeouts, ctx->heads,
                  ctx->stacks, ctx->tasks, ctx->spare_tasks})
    EXPECT_NE(l, nullptr);
  EXPECT_EQ(ctx->window_count, 0);
  EXPECT_EQ(ctx->url_log, nullptr);
  TestContextDestroy(ctx);
  EXPECT_EQ(g_context, nullptr);
}

TEST(Main, XProtocolErrorIsPrintedAndIgnored) {
  BrowserContext *ctx = TestContext(true);
  ASSERT_NE(ctx, nullptr);
  testing::internal::CaptureStderr();
  XMapWindow(ctx->display, 0x7ffffff0);  // no such window
  XSync(ctx->display, False);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "X error\n");
  TestContextDestroy(ctx);
}

TEST(Main, URLLogOpensForAppending) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/log", "earlier\n");
  BrowserContext *ctx = TestContext(false, "vorlane.urlLogFile: " + d + "/log\n");
  ASSERT_NE(ctx->url_log, nullptr);
  fputs("later\n", ctx->url_log);
  TestContextDestroy(ctx);
  EXPECT_EQ(TestReadFile(d + "/log"), "earlier\nlater\n");
  // An unopenable log is no log and no message.
  ctx = TestContext(false, "vorlane.urlLogFile: /nonexistent/dir/log\n");
  EXPECT_EQ(ctx->url_log, nullptr);
  TestContextDestroy(ctx);
}

TEST(Main, BaseURLIsTheWorkingDirectory) {
  std::string d = TestTempDir();
  char *cwd = getcwd(nullptr, 0);
  std::string old = cwd ? cwd : "/";
  free(cwd);
  ASSERT_EQ(chdir(d.c_str()), 0);
  char base[256];
  EXPECT_TRUE(ContextBaseURL(base, sizeof base));
  EXPECT_EQ(std::string(base), "file:" + d + "/");
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(MainDeathTest, LastWindowClosingExitsZero) {
  EXPECT_EXIT(
      {
        BrowserContext *ctx = TestContext(false);
        ContextAddWindow(ctx);
        ContextAddWindow(ctx);
        ContextRemoveWindow(ctx);
        if (ctx->window_count != 1) std::_Exit(3);
        ContextRemoveWindow(ctx);
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), "");
}

// The program started in dir with VORLANE_DBFILES pointing at a file that
// logs every URL it loads to dir/url.log.
pid_t StartProgram(const std::string &dir, const std::vector<std::string> &args) {
  TestWriteFile(dir + "/resources", "vorlane.urlLogFile: " + dir + "/url.log\n");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("VORLANE_DBFILES", (dir + "/resources").c_str(), 1);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(VORLANE_BINARY));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLANE_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

std::string WaitForLog(const std::string &dir) {
  std::string log;
  for (int i = 0; i < 200 && log.find('\n') == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = TestReadFile(dir + "/url.log");
  }
  return log;
}

TEST(Main, RelativeWordResolvesAgainstTheWorkingDirectory) {
  std::string d = TestTempDir();
  pid_t pid = StartProgram(d, {"relative/page.html"});
  std::string log = WaitForLog(d);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(log, "file://localhost" + d + "/relative/page.html\n");
}

std::string FieldText(Widget w) {
  char *t = TextFieldGetString(w);
  std::string s = t;
  XtFree(t);
  return s;
}

// A command-line word that makes no URL is said to be invalid, and nothing
// is opened: the head's own first URL (the file:/ listing, say) would pass
// for what was asked. The head shows the word, ready to be mended.
TEST(Main, UnusableFirstWordOpensNoDocument) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/page.txt", "text\n");
  char *cwd = getcwd(nullptr, 0);
  std::string old = cwd ? cwd : "/";
  free(cwd);
  ASSERT_EQ(chdir(d.c_str()), 0);
  unsetenv("WWW_HOME");
  BrowserContext *ctx = TestContext(true, "vorlane.urlLogFile: " + d + "/url.log\n");
  ASSERT_NE(ctx, nullptr);
  XStoreBytes(ctx->display, nullptr, 0);
  ContextAddWindow(ctx);  // closing the heads must not end the test program
  for (const char *word : {"gopher:", "javascript:", ":"}) {
    SCOPED_TRACE(word);
    Head *head = OpenFirstHead(ctx, word);
    TestRunFor(ctx->app, 50);
    EXPECT_EQ(FieldText(head->message), "Invalid URL");
    EXPECT_EQ(FieldText(head->url), word);
    EXPECT_EQ(head->stack->pending, nullptr);
    EXPECT_EQ(StackGetCurrentURL(head->stack), nullptr);
    HeadDestroy(head);
  }
  EXPECT_EQ(TestReadFile(d + "/url.log"), "");
  Head *head = OpenFirstHead(ctx, "page.txt");
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return StackGetCurrentURL(head->stack) != nullptr; }));
  EXPECT_EQ(TestReadFile(d + "/url.log"), "file://localhost" + d + "/page.txt\n");
  HeadDestroy(head);
  TestContextDestroy(ctx);
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(Main, QuitAndBrokenPipeSignalsAreIgnored) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/page.txt", "text\n");
  pid_t pid = StartProgram(d, {"page.txt"});
  ASSERT_NE(WaitForLog(d), "");
  for (int sig : {SIGQUIT, SIGPIPE}) {
    ASSERT_EQ(kill(pid, sig), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by signal " << sig;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Interrupt, hang-up and terminate end the program through its own shutdown
// (an exit with a status, not death by the signal).
TEST(Main, EndingSignalsShutTheProgramDown) {
  const struct {
    int sig;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGHUP, 0}, {SIGTERM, 0}};
  for (const auto &c : cases) {
    std::string d = TestTempDir();
    TestWriteFile(d + "/page.txt", "text\n");
    pid_t pid = StartProgram(d, {"page.txt"});
    ASSERT_NE(WaitForLog(d), "");
    ASSERT_EQ(kill(pid, c.sig), 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; i++) {
      done = waitpid(pid, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "still running after signal " << c.sig;
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << c.sig << " killed the program outright";
    EXPECT_EQ(WEXITSTATUS(status), c.status) << "signal " << c.sig;
  }
}

// The reaper must never block: SIGCHLD also arrives for a child whose exit
// was already collected elsewhere (as pclose does), and children ending
// together raise it only once. Exits 0 when every check holds; another status
// names the failed check.
[[noreturn]] void ReaperChecks() {
  ContextInstallSignals();
  pid_t lasting = fork();
  if (lasting == 0) {
    usleep(3000000);
    _exit(0);
  }
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t quick = fork();
  if (quick == 0) _exit(0);
  if (waitpid(quick, nullptr, 0) != quick) std::_Exit(2);
  auto t0 = std::chrono::steady_clock::now();
  sigprocmask(SIG_SETMASK, &old, nullptr);  // the pending SIGCHLD is handled here
  if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(1)) std::_Exit(3);
  kill(lasting, SIGKILL);

  for (int k = 0; k < 8; k++) {
    if (fork() == 0) _exit(0);
  }
  // Every finished child is collected by the reaper: looked at here without
  // being reaped, until none is left at all.
  for (int i = 0; i < 300; i++) {
    usleep(10000);
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) std::_Exit(0);
  }
  std::_Exit(4);
}

TEST(MainDeathTest, ChildReaperTakesEveryFinishedChildWithoutBlocking) {
  EXPECT_EXIT(ReaperChecks(), testing::ExitedWithCode(0), "");
}

}  // namespace
