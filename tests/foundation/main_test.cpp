/*
 * Tests program start-up and shutdown, partly by running the built binary through a shell and
 * partly by building a context inside the test process. Creating a context sets g_context and
 * destroying it clears it, so the in-process tests destroy one before making another. The last
 * test runs its code in a child process because that code ends by exiting.
 */
#include <gtest/gtest.h>

#include "foundation/main.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/list.h"
#include "foundation/resource.h"
#include "testutil.h"

namespace {

// Runs a shell command, returning its exit status and what it wrote to stderr.
std::pair<int, std::string> RunCommand(const std::string &cmd) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // A command ended by a signal has no exit status and reports -1, which no test expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Main, NoDisplayPrintsAndExitsOne) {
  auto [status, out] = RunCommand("env -u DISPLAY VORLANE_DBFILES=/nonexistent " VORLANE_BINARY);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Could not open display.\n");
  std::tie(status, out) = RunCommand("env DISPLAY=:9999 " VORLANE_BINARY " some-url");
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
  // Xlib queues requests and their errors come back later, so this round trip makes the handler
  // run before the captured text is read.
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
  // The file is read only after this, since the written line may sit in the stdio buffer until the
  // stream is flushed or closed.
  TestContextDestroy(ctx);
  EXPECT_EQ(TestReadFile(d + "/log"), "earlier\nlater\n");
  // An unopenable log is no log and no message.
  ctx = TestContext(false, "vorlane.urlLogFile: /nonexistent/dir/log\n");
  EXPECT_EQ(ctx->url_log, nullptr);
  TestContextDestroy(ctx);
}

TEST(Main, BaseURLIsTheWorkingDirectory) {
  std::string d = TestTempDir();
  std::string old = getcwd(nullptr, 0) ? std::string(getcwd(nullptr, 0)) : "/";
  ASSERT_EQ(chdir(d.c_str()), 0);
  char base[256];
  EXPECT_TRUE(ContextBaseURL(base, sizeof base));
  EXPECT_EQ(std::string(base), "file:" + d + "/");
  // The working directory belongs to the whole process, so later tests need the old one back.
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(MainDeathTest, LastWindowClosingExitsZero) {
  // A wrong count after the first removal exits 3 and a second removal that returns exits 4, so
  // neither can pass for the expected 0.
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

}  // namespace
