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
#include "browser/state.h"
#include "foundation/list.h"
#include "foundation/resource.h"
#include "pipeline/state.h"
#include "testutil.h"
#include "view/state.h"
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
  // Every layer's state is wired, its registries filled by the modules.
  ASSERT_NE(ctx->pipeline, nullptr);
  ASSERT_NE(ctx->view, nullptr);
  ASSERT_NE(ctx->browser, nullptr);
  EXPECT_FALSE(ctx->pipeline->protocols.Empty());
  EXPECT_FALSE(ctx->view->renderers.Empty());
  EXPECT_NE(ctx->view->text_renderer, nullptr);
  EXPECT_TRUE(ctx->browser->heads.Empty());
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
  return TestFieldText(w);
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

// The first word is read as a typed address, and the URL line shows what it
// was taken for from the start: also while it loads and when it fails.
TEST(Main, FirstWordIsAnAddress) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/page.txt", "text\n");
  const char *home = std::getenv("HOME");
  std::string saved_home = home != nullptr ? home : "";
  setenv("HOME", d.c_str(), 1);
  unsetenv("http_proxy");
  unsetenv("all_proxy");
  BrowserContext *ctx = TestContext(true, "vorlane.urlLogFile: " + d + "/url.log\n");
  ASSERT_NE(ctx, nullptr);
  XStoreBytes(ctx->display, nullptr, 0);
  ContextAddWindow(ctx);
  Head *head = OpenFirstHead(ctx, "~/page.txt");
  EXPECT_EQ(FieldText(head->url), "file://localhost" + d + "/page.txt");
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return StackGetCurrentURL(head->stack) != nullptr; }));
  HeadDestroy(head);

  // Nothing listens on the port: the load fails, the URL stays on show.
  std::string url = "http://localhost:" + std::to_string(TestClosedPort()) + "/x";
  head = OpenFirstHead(ctx, url.c_str() + 7);
  EXPECT_EQ(FieldText(head->url), url);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return head->stack->pending == nullptr; }));
  EXPECT_EQ(FieldText(head->url), url);
  HeadDestroy(head);
  EXPECT_EQ(TestReadFile(d + "/url.log"), "file://localhost" + d + "/page.txt\n" + url + "\n");
  TestContextDestroy(ctx);
  if (home != nullptr)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// "--" ends the options: a file whose name starts with "-" can be opened.
TEST(Main, DoubleDashEndsTheOptions) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/-page.txt", "text\n");
  pid_t pid = StartProgram(d, {"--", "-page.txt"});
  std::string log = WaitForLog(d);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(log, "file://localhost" + d + "/-page.txt\n");
}

struct Finished {
  int status;
  std::string out, err;
};

// The program run to its end, with the environment changes of env (as the
// env command takes them) and its output and errors kept apart. One that
// opens its windows instead is killed after a while.
Finished RunToEnd(const std::string &env, const std::vector<std::string> &args) {
  std::string d = TestTempDir();
  std::string cmd = "timeout -s KILL 20 env " + env + " VORLANE_DBFILES=/nonexistent " VORLANE_BINARY;
  for (const std::string &a : args) cmd += " '" + a + "'";
  cmd += " </dev/null >" + d + "/out 2>" + d + "/err";
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TestReadFile(d + "/out"), TestReadFile(d + "/err")};
}

const std::string kUsageStart = "Usage: vorlane [option ...] [address]\n";

std::string Version() {
  BrowserContext *ctx = TestContext(false);
  std::string agent = ResourceGetString(ctx, "http.userAgent");
  TestContextDestroy(ctx);
  return agent.substr(agent.find('/') + 1);
}

// Help and the version are printed without a display; help wins over
// anything else on the line, but the value of a Toolkit option is no option
// of the program's, also when the option is abbreviated.
TEST(Main, HelpVersionAndUnknownOptions) {
  const std::string version = "Vorlane " + Version() + "\n";
  ASSERT_NE(version, "Vorlane \n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;      // kUsageStart: the usage on standard output
    std::string unknown;  // the option named on standard error, or ""
  } cases[] = {
      {{"-help"}, 0, kUsageStart, ""},
      {{"--help"}, 0, kUsageStart, ""},
      {{"-bogus", "-help"}, 0, kUsageStart, ""},
      {{"-geometry", "300x200", "page.txt", "--help"}, 0, kUsageStart, ""},
      {{"--version"}, 0, version, ""},
      {{"-version"}, 0, version, ""},
      {{"-bogus"}, 2, "", "-bogus"},
      {{"-h"}, 2, "", "-h"},
      {{"page.txt", "-x", "-y"}, 2, "", "-x"},
      {{"-title", "-help", "-x"}, 2, "", "-x"},
      {{"-ti", "-version", "-x"}, 2, "", "-x"},
      {{"-xrm", "--help", "-x"}, 2, "", "-x"},
  };
  for (const char *env : {"-u DISPLAY", "DISPLAY=no-such-display-name", ""}) {
    for (const auto &c : cases) {
      std::string line;
      for (const std::string &a : c.args) line += a + " ";
      SCOPED_TRACE(std::string(env) + " / " + line);
      Finished r = RunToEnd(env, c.args);
      EXPECT_EQ(r.status, c.status);
      if (c.out == kUsageStart) {
        EXPECT_EQ(r.out.rfind(kUsageStart, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nX Toolkit options:\n"), std::string::npos);
      } else {
        EXPECT_EQ(r.out, c.out);
      }
      if (c.unknown.empty()) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.err.rfind("vorlane: unknown option \"" + c.unknown + "\"\n\n" + kUsageStart, 0), 0u)
            << r.err;
      }
    }
  }
}

// Every Toolkit option the usage offers is one the Toolkit takes, with the
// value the usage gives it, and leaves the address alone.
TEST(Main, UsageOffersOnlyToolkitOptions) {
  Finished r = RunToEnd("-u DISPLAY", {"-help"});
  std::string text = r.out;
  const std::string heading = "\nX Toolkit options:\n";
  size_t start = text.find(heading);
  ASSERT_NE(start, std::string::npos);
  start += heading.size();
  text = text.substr(start, text.find("\n\n", start) - start);
  int checked = 0;
  XtToolkitInitialize();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string left = text.substr(at, end - at).substr(2, 26);
    at = end + 1;
    left = left.substr(0, left.find_last_not_of(' ') + 1);
    size_t blank = left.rfind(' ');
    bool has_value = blank != std::string::npos && left[blank - 1] != ',';
    std::string names = has_value ? left.substr(0, blank) : left;
    for (size_t from = 0; from < names.size();) {
      size_t comma = names.find(", ", from);
      std::string name = names.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      from = comma == std::string::npos ? names.size() : comma + 2;
      SCOPED_TRACE(name);
      std::string value = name == "-display" ? std::getenv("DISPLAY") : "1";
      std::vector<std::string> words = {"vorlane", name};
      if (has_value) words.push_back(value);
      words.push_back("address");
      std::vector<char *> argv;
      for (std::string &w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      int argc = static_cast<int>(words.size());
      XtAppContext app = XtCreateApplicationContext();
      Display *dpy = XtOpenDisplay(app, nullptr, nullptr, "Vorlane", nullptr, 0, &argc, argv.data());
      EXPECT_NE(dpy, nullptr);
      ASSERT_EQ(argc, 2);
      EXPECT_STREQ(argv[1], "address");
      XtDestroyApplicationContext(app);
      checked++;
    }
  }
  EXPECT_GE(checked, 10);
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
