// External viewers: mailcap files on disk, the shell line, and real launches
// of a recording viewer (a shell script that writes down its arguments and
// the file it was given) for documents served by the file handler; viewers
// start only for what the user asked for, and only a few at a time.
#include <gtest/gtest.h>

#include "browser/viewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "foundation/mempool.h"
#include "pipeline/request.h"
#include "testutil.h"
#include "window_helpers.h"

namespace {

// Records its argument count, each argument, the mode of the first, its
// PATH and the first argument's contents into the file named by its own
// first argument.
const char kRecorder[] =
    "out=$1; shift\n"
    "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done;\n"
    "  echo \"mode=$(stat -c %a \"$1\")\"; echo \"path=$PATH\"; echo ---; cat \"$1\"; } > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

class ViewerTest : public wh::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    recorder_ = dir_ + "/record.sh";
    out_ = dir_ + "/out";
    mailcap_ = dir_ + "/mailcap";
    TestWriteFile(recorder_, kRecorder);
    TestWriteFile(dir_ + "/a.txt", "a page\n");
    TestWriteFile(dir_ + "/doc.dvi", "dvi bytes\n");
    TestWriteFile(dir_ + "/empty.dvi", "");
    TestWriteFile(dir_ + "/pic.gif", "GIF89a");
    tmp_ = dir_ + "/tmp";
    mkdir(tmp_.c_str(), 0700);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    WindowTest::TearDown();
    unsetenv("TMPDIR");
  }

  std::string Records(const std::string &args = "%s") {
    return "sh " + recorder_ + " " + out_ + " " + args;
  }

  void StartViewers(const std::string &mailcap, const std::string &extra = "") {
    TestWriteFile(mailcap_, mailcap);
    Start("view.capFiles: " + mailcap_ + "\n" + extra);
  }

  Request *UserRequest(const std::string &name) {
    Request *request = RequestCreate(ctx_, File(name).c_str(), nullptr);
    request->user_action = true;
    return request;
  }

  bool Recorded(int ms = 5000) {
    return TestRunUntil(ctx_->app, [&] { return access(out_.c_str(), F_OK) == 0; }, ms);
  }
  // Whether any view or download window is open.
  size_t Windows(const char *name) { return wh::Shells(dpy_, name).size(); }
  bool WaitNoView() { return TestRunUntil(ctx_->app, [&] { return Windows("view") == 0; }); }

  std::string recorder_, out_, mailcap_, tmp_;
};

TEST_F(ViewerTest, ShellLines) {
  const struct {
    const char *path, *command, *file, *line;
  } cases[] = {
      {"/usr/bin", "xv %s", "/tmp/T", "(PATH=/usr/bin xv /tmp/T; rm /tmp/T) &"},
      {"", "xv %s", "/tmp/T", "(PATH= xv /tmp/T; rm /tmp/T) &"},
      {"/a b", "v %s %d %%", "/tmp/T", "(PATH='/a b' v /tmp/T %d %%; rm /tmp/T) &"},
      {"/bin", "v %s", "/t/it's a", "(PATH=/bin v '/t/it'\\''s a'; rm '/t/it'\\''s a') &"},
      {"/bin", "v '%s'", "/t/it's", "(PATH=/bin v '/t/it'\\''s'; rm '/t/it'\\''s') &"},
      {"/bin", "v \"%s\"", "/t/$a\"b", "(PATH=/bin v \"/t/\\$a\\\"b\"; rm '/t/$a\"b') &"},
      {"/bin", "v \\'%s", "/t/x y", "(PATH=/bin v \\''/t/x y'; rm '/t/x y') &"},
  };
  MemPool *pool = MPCreate();
  for (const auto &c : cases)
    EXPECT_STREQ(ViewerShellLine(pool, c.path, c.command, c.file), c.line) << c.command;
  MPDestroy(pool);
}

TEST_F(ViewerTest, TheViewerGetsTheFileAsOneArgument) {
  // A temporary directory whose name needs quoting every way.
  std::string odd = tmp_ + "/it's \"a\" $dir `x`";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  for (const char *args : {"%s", "'%s'", "\"%s\""}) {
    SCOPED_TRACE(args);
    setenv("TMPDIR", odd.c_str(), 1);
    StartViewers("application/x-dvi; " + Records(args) + "\n",
                 "view.path: /usr/bin:/bin:/the viewer's path\n");
    ViewerStart(ctx_, UserRequest("doc.dvi"));
    ASSERT_TRUE(Recorded());
    std::vector<std::string> lines = TestReadLines(out_);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "argc=1");
    std::string file = lines[1].substr(4);
    EXPECT_EQ(file.rfind(odd + "/vorlane", 0), 0u) << file;
    EXPECT_EQ(lines[2], "mode=600");
    EXPECT_EQ(lines[3], "path=/usr/bin:/bin:/the viewer's path");
    EXPECT_EQ(lines[5], "dvi bytes");
    // The status window is gone, the file goes when the viewer ends.
    EXPECT_TRUE(WaitNoView());
    EXPECT_TRUE(TestRunUntil(ctx_->app, [&] { return access(file.c_str(), F_OK) != 0; }));
    EXPECT_EQ(wh::DirEntries(odd), std::vector<std::string>{});
    unlink(out_.c_str());
    TearDown();
  }
}

TEST_F(ViewerTest, NoEntryOffersADownload) {
  StartViewers("image/gif; " + Records() + "\n");
  ViewerStart(ctx_, UserRequest("doc.dvi"));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return Windows("download") == 1; }));
  EXPECT_TRUE(WaitNoView());
  Widget dialog = XtNameToWidget(wh::Shells(dpy_, "download")[0], "dialog");
  EXPECT_EQ(wh::Text(XtNameToWidget(dialog, "mydialog_value")), "doc.dvi");
  Settle(100);
  EXPECT_FALSE(Recorded(0));
  EXPECT_EQ(wh::DirEntries(tmp_), std::vector<std::string>{});
}

TEST_F(ViewerTest, FailuresStayInTheStatusWindow) {
  StartViewers("application/x-dvi; " + Records() + "\n");
  // The temporary file cannot be made.
  setenv("TMPDIR", (dir_ + "/nosuchdir").c_str(), 1);
  ViewerStart(ctx_, UserRequest("doc.dvi"));
  Settle(100);
  ASSERT_EQ(Windows("view"), 1u);
  Widget shell = wh::Shells(dpy_, "view")[0];
  Widget message = XtNameToWidget(shell, "paned.box.message");
  EXPECT_EQ(wh::Text(message).rfind("Could not write the temporary file " + dir_ + "/nosuchdir/", 0), 0u)
      << wh::Text(message);
  hh::Click(ctx_->app, XtNameToWidget(shell, "paned.box2.stop"));
  EXPECT_TRUE(WaitNoView());

  // The temporary file cannot be written whole.
  wh::FullDisk disk;
  setenv("TMPDIR", disk.Dir().c_str(), 1);
  TestWriteFile(dir_ + "/big.dvi", std::string(100000, 'x'));
  disk.Fill();
  ViewerStart(ctx_, UserRequest("big.dvi"));
  Settle(200);
  disk.Empty();
  ASSERT_EQ(Windows("view"), 1u);
  shell = wh::Shells(dpy_, "view")[0];
  EXPECT_NE(wh::Text(XtNameToWidget(shell, "paned.box.message")).find("Could not write the temporary file"),
            std::string::npos);
  EXPECT_EQ(wh::DirEntries(disk.Dir()), std::vector<std::string>{});
  XtCallCallbacks(XtNameToWidget(shell, "paned.box2.stop"), XtNcallback, nullptr);
  EXPECT_TRUE(WaitNoView());

  // A file that cannot be read: the handler's reason.
  ViewerStart(ctx_, UserRequest("nosuchfile.dvi"));
  Settle();
  ASSERT_EQ(Windows("view"), 1u);
  shell = wh::Shells(dpy_, "view")[0];
  EXPECT_EQ(wh::Text(XtNameToWidget(shell, "paned.box.message")),
            "Could not load " + File("nosuchfile.dvi") + ": No such file or directory");
  EXPECT_FALSE(Recorded(0));
}

TEST_F(ViewerTest, AnEmptyDocumentLaunchesNothing) {
  StartViewers("application/x-dvi; " + Records() + "\n");
  ViewerStart(ctx_, UserRequest("empty.dvi"));
  EXPECT_TRUE(WaitNoView());
  Settle(100);
  EXPECT_FALSE(Recorded(0));
  EXPECT_EQ(ctx_->window_count, 1);
}

TEST_F(ViewerTest, OnlyWhatTheUserAskedForStartsAViewer) {
  StartViewers("application/x-dvi; " + Records() + "\n");
  Head *head = OpenHead("a.txt");
  const std::string dvi = File("doc.dvi");
  // A renderer asking for a viewer or a download outside a click.
  for (RenderVerb verb : {RenderVerb::external, RenderVerb::download}) {
    StackAction(head->stack, RequestCreate(ctx_, dvi.c_str(), nullptr), verb);
    EXPECT_EQ(wh::Text(head->message), "Not opened (the page asked for it, not you): " + dvi);
  }
  // What a page loads by itself: fifty frames of a type nothing shows, and
  // the page's own view loading one (a refresh).
  std::vector<Stack *> frames;
  for (int i = 0; i < 50; i++) {
    Stack *frame = StackCreateChild(head->stack, 0, 0, 20, 20);
    StackOpen(frame, RequestCreate(ctx_, dvi.c_str(), nullptr));
    frames.push_back(frame);
  }
  StackOpen(head->stack, RequestCreate(ctx_, dvi.c_str(), nullptr));
  Settle(300);
  EXPECT_EQ(ctx_->window_count, 2);
  EXPECT_FALSE(Recorded(0));
  EXPECT_EQ(wh::Text(head->message), "Cannot show documents of type application/x-dvi.");
  EXPECT_EQ(StackHistoryLength(head->stack), 1);
  for (Stack *frame : frames) StackDestroy(frame);

  // Typed by the user: the viewer runs.
  hh::Click(ctx_->app, head->url);
  hh::ReplaceText(dpy_, File("doc.dvi"));
  hh::SendKey(dpy_, XK_Return);
  EXPECT_TRUE(Recorded());
  EXPECT_EQ(StackHistoryLength(head->stack), 1);
}

TEST_F(ViewerTest, AFewWindowsPerSecond) {
  StartViewers("image/gif; " + Records() + "\n");
  Head *head = OpenHead("a.txt");
  // Each waits for a file name, so all of them stay open.
  for (int i = 0; i < 5; i++) StackAction(head->stack, UserRequest("doc.dvi"), RenderVerb::download);
  Settle(50);
  EXPECT_EQ(Windows("download"), 3u);
  EXPECT_EQ(wh::Text(head->message).rfind("Too many windows at once; not opened: ", 0), 0u)
      << wh::Text(head->message);
  TestRunFor(ctx_->app, 1000);
  StackAction(head->stack, UserRequest("doc.dvi"), RenderVerb::download);
  Settle(50);
  EXPECT_EQ(Windows("download"), 4u);
}

}  // namespace
