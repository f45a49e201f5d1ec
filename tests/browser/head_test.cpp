// Head windows end to end: heads made in this process and driven with real
// pointer and key events, on real files through the file handler and the
// plain text renderer; and the real program started as a child process.
#include <gtest/gtest.h>

#include "browser/head.h"

#include <X11/Shell.h>
#include <X11/Xaw/Toggle.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "browser/bookmark.h"
#include "browser/state.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "head_helpers.h"
#include "find_helpers.h"
#include "pipeline/registry.h"
#include "view/render.h"
#include "pipeline/request.h"
#include "browser/stack.h"
#include "protocols/file.h"
#include "testutil.h"
#include "view/gui.h"
#include "view/state.h"
#include "widgets/PromptDialog.h"
#include "widgets/TextField.h"
#include "window_helpers.h"

namespace {

bool EndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

using wh::Text;

class HeadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    log_ = dir_ + "/url.log";
    TestWriteFile(dir_ + "/a.txt", "first document\n");
    TestWriteFile(dir_ + "/b.txt", "second document\n");
    TestWriteFile(dir_ + "/c.txt", "third document\n");
    TestWriteFile(dir_ + "/x.dvi", "not for us\n");
    std::string tall;
    for (int i = 0; i < 400; i++) tall += "line " + std::to_string(i) + "\n";
    tall += "the needle is here\n";
    for (int i = 0; i < 50; i++) tall += "after\n";
    TestWriteFile(dir_ + "/tall.txt", tall);
    unsetenv("WWW_HOME");
  }

  // The context as the program builds it, with the given resource lines and
  // Toolkit resource lines. One extra window is counted so that closing the
  // last head in a test does not end the test program.
  void Start(const std::string &resources = "", const std::vector<std::string> &widget_lines = {}) {
    ctx_ = TestContext(true, "vorlane.urlLogFile: " + log_ + "\n" + resources);
    ASSERT_NE(ctx_, nullptr);
    if (ProtocolFind(ctx_, "file") == nullptr) FileRegister(ctx_);
    dpy_ = ctx_->display;
    TestPrepareWindows(ctx_, widget_lines);
  }

  void TearDown() override {
    if (ctx_ == nullptr) return;
    while (!ctx_->browser->heads.Empty()) HeadDestroy(ctx_->browser->heads.Front());
    TestRunFor(ctx_->app, 20);
    TestContextDestroy(ctx_);
  }

  std::string File(const std::string &name) { return "file:" + dir_ + "/" + name; }

  bool Loaded(Head *head, const std::string &name) {
    const char *url = StackGetCurrentURL(head->stack);
    return head->stack->pending == nullptr && url != nullptr && EndsWith(url, "/" + name);
  }

  void WaitLoaded(Head *head, const std::string &name) {
    ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return Loaded(head, name); }))
        << "still at " << (StackGetCurrentURL(head->stack) ? StackGetCurrentURL(head->stack) : "-");
    hh::Pump(ctx_->app, dpy_);
  }

  Head *Open(const std::string &name) {
    Head *head = HeadCreate(ctx_, RequestCreate(ctx_, File(name).c_str(), nullptr), nullptr);
    WaitLoaded(head, name);
    return head;
  }

  void Settle() {
    TestRunFor(ctx_->app, 60);
    hh::Pump(ctx_->app, dpy_);
  }

  // Types text into head's URL field and presses Return.
  void TypeURL(Head *head, const std::string &text) {
    hh::PointAt(ctx_->app, head->url);
    hh::ReplaceText(dpy_, text);
    hh::SendKey(dpy_, XK_Return);
    hh::Pump(ctx_->app, dpy_);
  }

  std::vector<std::string> LogTails() {
    std::vector<std::string> v;
    for (const std::string &line : TestReadLines(log_)) v.push_back(line.substr(line.rfind('/') + 1));
    return v;
  }

  std::vector<std::string> History(Head *head) {
    std::vector<std::string> v;
    for (StackHistory *e = head->stack->history; e != nullptr; e = e->next) {
      std::string url = e->url;
      v.push_back(url.substr(url.rfind('/') + 1));
    }
    return v;
  }

  std::string dir_, log_;
  BrowserContext *ctx_ = nullptr;
  Display *dpy_ = nullptr;
};

using V = std::vector<std::string>;

TEST_F(HeadTest, TypedURLBackHomeAndReload) {
  Start();
  Head *head = Open("a.txt");
  EXPECT_TRUE(EndsWith(Text(head->url), "/a.txt"));
  TypeURL(head, File("b.txt"));
  WaitLoaded(head, "b.txt");
  EXPECT_TRUE(EndsWith(Text(head->url), "/b.txt"));
  TypeURL(head, File("c.txt"));
  WaitLoaded(head, "c.txt");
  EXPECT_EQ(History(head), (V{"c.txt", "b.txt", "a.txt"}));

  hh::Click(ctx_->app, head->back);
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(History(head), (V{"b.txt", "a.txt"}));
  EXPECT_TRUE(EndsWith(Text(head->url), "/b.txt"));

  hh::Click(ctx_->app, head->reload);
  Settle();
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(History(head), (V{"b.txt", "a.txt"}));

  hh::Click(ctx_->app, head->home);
  WaitLoaded(head, "a.txt");
  EXPECT_EQ(History(head), (V{"a.txt"}));
  // Home and Back with one entry left load nothing.
  hh::Click(ctx_->app, head->home);
  hh::Click(ctx_->app, head->back);
  Settle();
  EXPECT_EQ(LogTails(), (V{"a.txt", "b.txt", "c.txt", "b.txt", "b.txt", "a.txt"}));
}

// tests/browser/post_server.py, logging every request it answers.
class PostServer {
 public:
  // Loopback requests must not go through a proxy of the environment.
  explicit PostServer(const std::string &log) : log_(log) {
    unsetenv("http_proxy");
    unsetenv("all_proxy");
    const std::string cmd = "exec python3 " + std::string(VORLANE_SOURCE_DIR) +
                            "/tests/browser/post_server.py '" + log + "' & echo PID $!; wait";
    pipe_ = popen(cmd.c_str(), "r");
    char line[64] = "";
    while (pipe_ != nullptr && std::fgets(line, sizeof line, pipe_) != nullptr) {
      if (std::sscanf(line, "PID %d", &pid_) == 1) continue;
      if (std::sscanf(line, "PORT %d", &port_) == 1) break;
    }
  }
  ~PostServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_ != nullptr) pclose(pipe_);
  }
  std::string URL(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> Log() const { return TestReadLines(log_); }
  int port() const { return port_; }

 private:
  std::string log_;
  FILE *pipe_ = nullptr;
  int pid_ = 0;
  int port_ = 0;
};

// Reload of a page that answered a POST asks first, then sends the same
// request again: method, body and type. Cancel keeps the page and sends
// nothing; a page fetched by GET reloads without a question.
TEST_F(HeadTest, ReloadOfAPostedPageAsksAndSendsTheSameRequest) {
  PostServer server(dir_ + "/requests.log");
  ASSERT_GT(server.port(), 0);
  Start();
  Request *post = RequestCreate(ctx_, server.URL("/answer").c_str(), nullptr);
  ASSERT_NE(post, nullptr);
  post->method = MPStrDup(post->pool, "post");
  post->body = MPStrDup(post->pool, "q=one&r=two");
  post->body_length = 11;
  post->body_type = MPStrDup(post->pool, "application/x-www-form-urlencoded");
  post->user_action = true;
  Head *head = HeadCreate(ctx_, post, nullptr);
  const std::string sent = "POST /answer application/x-www-form-urlencoded q=one&r=two";
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return server.Log().size() == 1; }));
  WaitLoaded(head, "answer");
  EXPECT_EQ(server.Log(), (V{sent}));
  Render *shown = StackGetRender(head->stack);

  auto asking = [&] {
    if (head->confirmpop == nullptr || XtWindow(head->confirmpop) == 0) return false;
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, XtWindow(head->confirmpop), &a);
    return a.map_state == IsViewable;
  };
  auto button = [&](const char *name) {
    return XtNameToWidget(XtNameToWidget(head->confirmpop, "dialog"), name);
  };
  hh::Click(ctx_->app, head->reload);
  ASSERT_TRUE(TestRunUntil(ctx_->app, asking));
  hh::Pump(ctx_->app, dpy_);
  Settle();
  EXPECT_EQ(server.Log().size(), 1u) << "nothing is sent before the answer";
  hh::Click(ctx_->app, button("cancel"));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return !asking(); }));
  Settle();
  EXPECT_EQ(server.Log().size(), 1u);
  EXPECT_EQ(StackGetRender(head->stack), shown) << "Cancel keeps the page";

  hh::Click(ctx_->app, head->reload);
  ASSERT_TRUE(TestRunUntil(ctx_->app, asking));
  hh::Pump(ctx_->app, dpy_);
  hh::Click(ctx_->app, button("ok"));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return server.Log().size() == 2; }));
  WaitLoaded(head, "answer");
  EXPECT_FALSE(asking());
  EXPECT_EQ(server.Log(), (V{sent, sent}));
  EXPECT_EQ(History(head), (V{"answer"}));
  // Reloaded, it is still a page that answered the form.
  hh::Click(ctx_->app, head->reload);
  ASSERT_TRUE(TestRunUntil(ctx_->app, asking));
  hh::Click(ctx_->app, button("cancel"));

  // A page fetched by GET is fetched again at once.
  TypeURL(head, server.URL("/plain"));
  WaitLoaded(head, "plain");
  hh::Click(ctx_->app, head->reload);
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return server.Log().size() == 4; }));
  WaitLoaded(head, "plain");
  EXPECT_FALSE(asking());
  EXPECT_EQ(server.Log(), (V{sent, sent, "GET /plain - -", "GET /plain - -"}));
}

// The pixels of the left part of a widget's window.
std::vector<unsigned long> LeftPixels(Display *dpy, Widget w, int width) {
  Dimension height = 0;
  XtVaGetValues(w, XtNheight, &height, nullptr);
  XImage *image = XGetImage(dpy, XtWindow(w), 0, 0, static_cast<unsigned>(width), height, AllPlanes,
                            ZPixmap);
  std::vector<unsigned long> pixels;
  if (image == nullptr) return pixels;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// A message longer than the line shows its beginning: the left of the line
// looks as it does with only the message's first words.
TEST_F(HeadTest, ALongMessageShowsItsBeginning) {
  Start();
  Head *head = Open("a.txt");
  const std::string start = "Could not write the bookmark file /home/someone/marks.html";
  std::string message = start;
  while (message.size() < 400) message += " and then some more words";
  HeadPrintMessage(head, start.c_str());
  Settle();
  const std::vector<unsigned long> expected = LeftPixels(dpy_, head->message, 200);
  HeadPrintMessage(head, "");
  Settle();
  ASSERT_NE(LeftPixels(dpy_, head->message, 200), expected) << "the text shows";
  HeadPrintMessage(head, message.c_str());
  Settle();
  EXPECT_EQ(Text(head->message), message);
  EXPECT_EQ(LeftPixels(dpy_, head->message, 200), expected);
}

// The pixels of the pointer's cursor where it is now (nudged a pixel and back).
std::vector<unsigned long> CursorPixels(Display *dpy) {
  // Xvfb takes on a changed cursor with the next motion of the pointer.
  XTestFakeRelativeMotionEvent(dpy, 1, 0, CurrentTime);
  XTestFakeRelativeMotionEvent(dpy, -1, 0, CurrentTime);
  XSync(dpy, False);
  hh::Sleep(50);
  std::vector<unsigned long> pixels;
  XFixesCursorImage *image = XFixesGetCursorImage(dpy);
  if (image == nullptr) return pixels;
  // Only where the shape has its pixels: the server may blend the edges of
  // the same glyph differently from one cursor to the next.
  for (int i = 0; i < image->width * image->height; i++) pixels.push_back(image->pixels[i] >> 24 >= 0x80);
  XFree(image);
  return pixels;
}

// The pixels of the busy cursor, seen over a window of the test's own.
std::vector<unsigned long> WatchCursorPixels(Display *dpy) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 40, 40, 0, 0, 0);
  Cursor watch = XCreateFontCursor(dpy, XC_watch);
  XDefineCursor(dpy, w, watch);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  hh::Sleep(50);
  hh::MoveToWindow(dpy, w, 20, 20);
  hh::Sleep(50);
  std::vector<unsigned long> pixels = CursorPixels(dpy);
  XDestroyWindow(dpy, w);
  XFreeCursor(dpy, watch);
  XSync(dpy, False);
  return pixels;
}

std::string WindowTitle(Widget shell) {
  String title = nullptr;
  XtVaGetValues(shell, XtNtitle, &title, nullptr);
  return title != nullptr ? title : "";
}

// A load that the server holds half-way: the pointer over the window is the
// busy cursor, the title says it is loading and the message line gives the
// count with its share of the declared length; once the rest arrives all
// three are back to the page's.
TEST_F(HeadTest, ASlowLoadShowsTheBusyCursorTheCountAndTheTitle) {
  PostServer server(dir_ + "/requests.log");
  ASSERT_GT(server.port(), 0);
  Start();
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XFixesQueryExtension(dpy_, &event_base, &error_base));
  const std::vector<unsigned long> watch = WatchCursorPixels(dpy_);
  ASSERT_FALSE(watch.empty());
  Head *head = Open("a.txt");
  hh::PointAt(ctx_->app, head->message);
  const std::vector<unsigned long> idle = CursorPixels(dpy_);
  ASSERT_NE(idle, watch);
  EXPECT_EQ(WindowTitle(head->shell), File("a.txt"));

  StackOpen(head->stack, RequestCreate(ctx_, server.URL("/slow").c_str(), nullptr));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] {
    return Text(head->message) == "Loading: 500 of 2000 bytes (25%)";
  })) << Text(head->message);
  hh::Pump(ctx_->app, dpy_);
  EXPECT_EQ(CursorPixels(dpy_), watch);
  hh::PointAt(ctx_->app, StackGetCanvas(head->stack));
  EXPECT_EQ(CursorPixels(dpy_), watch) << "over the document too";
  EXPECT_EQ(WindowTitle(head->shell), "Loading: " + server.URL("/slow"));

  TestWriteFile(dir_ + "/requests.log.go", "");
  WaitLoaded(head, "slow");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return !head->loading; }));
  hh::Pump(ctx_->app, dpy_);
  EXPECT_EQ(CursorPixels(dpy_), idle);
  EXPECT_EQ(WindowTitle(head->shell), server.URL("/slow"));
  EXPECT_EQ(Text(head->message).rfind("Loading:", 0), std::string::npos) << Text(head->message);
}

// The application defaults' lines for the head's keys.
std::vector<std::string> KeyTranslations() {
  std::vector<std::string> lines;
  for (const std::string &line :
       TestReadLines(std::string(VORLANE_SOURCE_DIR) + "/share/app-defaults/Vorlane"))
    if (line.find(".translations:") != std::string::npos) lines.push_back(line);
  return lines;
}

// Keys typed with the pointer over the buttons, not the document: Ctrl-L
// takes the URL field with its text selected, typing replaces it and Return
// loads; Escape there gives the keys back to the page, where Ctrl-R and F5
// reload; Ctrl-W closes the window.
TEST_F(HeadTest, KeysWorkWithThePointerAnywhereInTheWindow) {
  Start("", KeyTranslations());
  Head *head = Open("a.txt");
  Head *other = Open("c.txt");
  XRaiseWindow(dpy_, XtWindow(head->shell));
  hh::PointAt(ctx_->app, head->back);
  hh::SendKey(dpy_, XK_l, XK_Control_L);
  hh::TypeText(dpy_, File("b.txt"));
  hh::SendKey(dpy_, XK_Return);
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(LogTails(), (V{"a.txt", "c.txt", "b.txt"}));

  hh::SendKey(dpy_, XK_l, XK_Control_L);
  hh::SendKey(dpy_, XK_Escape);
  hh::SendKey(dpy_, XK_r, XK_Control_L);
  Settle();
  WaitLoaded(head, "b.txt");
  hh::SendKey(dpy_, XK_F5);
  Settle();
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(LogTails(), (V{"a.txt", "c.txt", "b.txt", "b.txt", "b.txt"}));
  EXPECT_EQ(Text(head->url), File("b.txt")) << "the keys did not go to the field";

  hh::SendKey(dpy_, XK_w, XK_Control_L);
  Settle();
  ASSERT_EQ(ctx_->browser->heads.Size(), 1u);
  EXPECT_EQ(ctx_->browser->heads.Front(), other);
}

// The keys that run a button's work, each typed with the pointer over the
// Back button: Ctrl-F shows the Find dialog, Ctrl-N opens a second window on
// the same page, Ctrl-S brings up the save dialog, Ctrl-D puts the page in
// the bookmark file.
TEST_F(HeadTest, KeysDoWhatTheirButtonsDo) {
  const std::string marks = dir_ + "/marks.html";
  const struct {
    const char *what;
    KeySym key;
    std::function<bool(Head *)> done;
  } cases[] = {
      {"Ctrl-F: find", XK_f,
       [&](Head *head) { return head->findpop != nullptr && wh::Viewable(head->findpop); }},
      {"Ctrl-N: clone", XK_n,
       [&](Head *head) {
         return ctx_->browser->heads.Size() == 2 && ctx_->browser->heads.Back() != head &&
                Loaded(ctx_->browser->heads.Back(), "a.txt");
       }},
      {"Ctrl-S: save", XK_s,
       [&](Head *) {
         std::vector<Widget> downloads = wh::Shells(dpy_, "download");
         return downloads.size() == 1 && wh::Viewable(downloads[0]) &&
                Text(XtNameToWidget(downloads[0], "dialog.mydialog_value")) == "a.txt";
       }},
      {"Ctrl-D: bookmark", XK_d,
       [&](Head *) {
         return TestReadFile(marks).find("<a href=\"" + File("a.txt") + "\">") != std::string::npos;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(marks.c_str());
    Start("bookmark.filename: " + marks + "\n", KeyTranslations());
    ctx_->browser->bookmarks = BookmarkCreate(ctx_);
    ASSERT_NE(ctx_->browser->bookmarks, nullptr);
    Head *head = Open("a.txt");
    XRaiseWindow(dpy_, XtWindow(head->shell));
    Settle();
    ASSERT_FALSE(c.done(head)) << "done before the key";
    hh::PointAt(ctx_->app, head->back);
    hh::SendKey(dpy_, c.key, XK_Control_L);
    EXPECT_TRUE(TestRunUntil(ctx_->app, [&] { return c.done(head); }));
    EXPECT_EQ(History(head), (V{"a.txt"}));
    for (Widget shell : wh::Shells(dpy_, "download"))
      XtCallCallbacks(XtNameToWidget(shell, "dialog.dismiss"), XtNcallback, nullptr);
    Settle();
    BookmarkDestroy(ctx_->browser->bookmarks);
    ctx_->browser->bookmarks = nullptr;
    TearDown();
    ctx_ = nullptr;
  }
}

// F6 puts the caret in the URL field with its text selected, so that what
// is typed replaces it; F6 there gives the keys back to the page, where
// typing leaves the field alone and Ctrl-R reloads.
TEST_F(HeadTest, F6GoesToTheURLFieldAndBackToThePage) {
  Start("", KeyTranslations());
  Head *head = Open("a.txt");
  XRaiseWindow(dpy_, XtWindow(head->shell));
  hh::PointAt(ctx_->app, head->back);
  hh::SendKey(dpy_, XK_F6);
  hh::TypeText(dpy_, "xy");
  hh::Pump(ctx_->app, dpy_);
  EXPECT_EQ(Text(head->url), "xy");
  hh::SendKey(dpy_, XK_F6);
  hh::TypeText(dpy_, "z");
  hh::SendKey(dpy_, XK_r, XK_Control_L);
  Settle();
  WaitLoaded(head, "a.txt");
  EXPECT_EQ(LogTails(), (V{"a.txt", "a.txt"}));
  EXPECT_EQ(Text(head->url), File("a.txt")) << "the reload shows its URL, no key went to the field";
}

// Escape with the pointer over the buttons stops a load the server holds
// half-way: what arrived stays on show under its own title, the window is
// idle again, and the message line says the load was stopped (not a count
// from before), also when the rest of the bytes would be there to read.
TEST_F(HeadTest, EscapeStopsALoad) {
  PostServer server(dir_ + "/requests.log");
  ASSERT_GT(server.port(), 0);
  Start("", KeyTranslations());
  Head *head = Open("a.txt");
  XRaiseWindow(dpy_, XtWindow(head->shell));
  hh::PointAt(ctx_->app, head->back);
  StackOpen(head->stack, RequestCreate(ctx_, server.URL("/slow").c_str(), nullptr));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] {
    return Text(head->message) == "Loading: 500 of 2000 bytes (25%)";
  })) << Text(head->message);
  hh::SendKey(dpy_, XK_Escape);
  EXPECT_TRUE(TestRunUntil(ctx_->app, [&] { return !head->loading; }));
  TestWriteFile(dir_ + "/requests.log.go", "");
  Settle();
  EXPECT_EQ(head->stack->pending, nullptr);
  EXPECT_EQ(History(head), (V{"slow", "a.txt"}));
  EXPECT_EQ(WindowTitle(head->shell), server.URL("/slow"));
  EXPECT_EQ(Text(head->message), "Stopped");
}

// A file read in many pieces: the last message counts every byte.
TEST_F(HeadTest, TheLastProgressMessageGivesTheWholeCount) {
  TestWriteFile(dir_ + "/big.txt", std::string(87 * 1024, 'x'));
  Start();
  Head *head = Open("big.txt");
  Settle();
  EXPECT_EQ(Text(head->message), "Read 89088 bytes from " + dir_ + "/big.txt");
}

// Forward retraces Back, with the page where it was scrolled; the button,
// Alt-Left/Alt-Right and the pointer's buttons 8 and 9 all do it; opening
// a new page drops what was ahead.
TEST_F(HeadTest, ForwardAfterBackAndNothingForwardAfterANewPage) {
  Start();
  Head *head = Open("a.txt");
  ASSERT_NE(head->forward, nullptr);
  TypeURL(head, File("tall.txt"));
  WaitLoaded(head, "tall.txt");
  TypeURL(head, File("c.txt"));
  WaitLoaded(head, "c.txt");
  auto scroll_y = [&] {
    int x = 0, y = 0;
    GUIGetScrollPosition(head->stack->gui, &x, &y);
    return y;
  };
  hh::Click(ctx_->app, head->back);
  WaitLoaded(head, "tall.txt");
  Settle();
  GUISetScrollPosition(head->stack->gui, 0, -1500);
  ASSERT_EQ(scroll_y(), -1500);
  hh::Click(ctx_->app, head->back);
  WaitLoaded(head, "a.txt");
  EXPECT_EQ(History(head), (V{"a.txt"}));
  EXPECT_EQ(StackForwardLength(head->stack), 2);

  hh::Click(ctx_->app, head->forward);
  WaitLoaded(head, "tall.txt");
  Settle();
  EXPECT_EQ(scroll_y(), -1500) << "back where it was left";
  EXPECT_EQ(History(head), (V{"tall.txt", "a.txt"}));
  hh::Click(ctx_->app, head->forward);
  WaitLoaded(head, "c.txt");
  EXPECT_EQ(StackForwardLength(head->stack), 0);
  hh::Click(ctx_->app, head->forward);  // nothing ahead: nothing loads
  Settle();

  // The keys and the side buttons, over the document.
  Widget canvas = StackGetCanvas(head->stack);
  hh::PointAt(ctx_->app, canvas);
  hh::SendKey(dpy_, XK_Left, XK_Alt_L);
  hh::Pump(ctx_->app, dpy_);
  WaitLoaded(head, "tall.txt");
  EXPECT_EQ(scroll_y(), -1500) << "Alt-Left is Back, not a step sideways";
  hh::SendKey(dpy_, XK_Right, XK_Alt_L);
  hh::Pump(ctx_->app, dpy_);
  WaitLoaded(head, "c.txt");
  // Clicked near the view's top-left: the canvas of a long document is far
  // taller than the screen.
  auto side_button = [&](unsigned button) {
    hh::MoveToWindow(dpy_, XtWindow(head->stack->gui->widget), 60, 60);
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
    hh::Pump(ctx_->app, dpy_);
  };
  for (unsigned button : {8u, 9u}) {
    side_button(button);
    WaitLoaded(head, button == 8 ? "tall.txt" : "c.txt");
  }
  side_button(8);
  WaitLoaded(head, "tall.txt");
  EXPECT_EQ(StackForwardLength(head->stack), 1);

  // A new page: nothing is ahead any more.
  TypeURL(head, File("b.txt"));
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(StackForwardLength(head->stack), 0);
  hh::Click(ctx_->app, head->forward);
  Settle();
  EXPECT_TRUE(Loaded(head, "b.txt"));
  EXPECT_EQ(History(head), (V{"b.txt", "tall.txt", "a.txt"}));
  EXPECT_EQ(LogTails(), (V{"a.txt", "tall.txt", "c.txt", "tall.txt", "a.txt", "tall.txt", "c.txt",
                           "tall.txt", "c.txt", "tall.txt", "c.txt", "tall.txt", "b.txt"}));
}

// What the user typed into a form comes back with Forward, as with Back.
TEST_F(HeadTest, ForwardRestoresFormValues) {
  TestWriteFile(dir_ + "/form.html", "<form action=x><input name=q value=start></form>");
  Start();
  Head *head = Open("a.txt");
  TypeURL(head, File("form.html"));
  WaitLoaded(head, "form.html");
  // The page's text field: the managed "text" child of the canvas.
  auto field = [&]() -> Widget {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(StackGetCanvas(head->stack), XtNchildren, &children, XtNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; i++)
      if (std::strcmp(XtName(children[i]), "text") == 0 && XtIsManaged(children[i]) &&
          XtIsRealized(children[i]))
        return children[i];
    return nullptr;
  };
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return field() != nullptr; }));
  Settle();
  GUIShowRect(head->stack->gui, 0, 0, 10, 10);
  hh::PointAt(ctx_->app, field());
  hh::ReplaceText(dpy_, "typed");
  hh::Pump(ctx_->app, dpy_);
  ASSERT_EQ(Text(field()), "typed");
  hh::Click(ctx_->app, head->back);
  WaitLoaded(head, "a.txt");
  hh::Click(ctx_->app, head->forward);
  WaitLoaded(head, "form.html");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return field() != nullptr && Text(field()) == "typed"; }))
      << (field() != nullptr ? Text(field()) : "no field");
}

TEST_F(HeadTest, ReturnInEmptyFieldDoesNothingAndBadURLsAreReported) {
  Start();
  Head *head = Open("a.txt");
  TypeURL(head, "");
  Settle();
  EXPECT_EQ(Text(head->url), "");
  EXPECT_EQ(LogTails(), (V{"a.txt"}));
  EXPECT_EQ(head->stack->pending, nullptr);

  TypeURL(head, "nosuchscheme:thing");
  Settle();
  EXPECT_EQ(Text(head->message), "Invalid URL");
  EXPECT_EQ(LogTails(), (V{"a.txt"}));
  EXPECT_EQ(History(head), (V{"a.txt"}));
}

// Loads that fail say so in the message line and leave the page, its
// history and the head working.
TEST_F(HeadTest, FailedLoadsAreReported) {
  unsetenv("http_proxy");
  unsetenv("all_proxy");
  Start();
  Head *head = Open("a.txt");
  Render *shown = StackGetRender(head->stack);
  TypeURL(head, File("nosuch.txt"));
  Settle();
  std::string message = Text(head->message);
  EXPECT_EQ(message.rfind("Could not load file:", 0), 0u) << message;
  EXPECT_TRUE(EndsWith(message, "/nosuch.txt: No such file or directory")) << message;

  TypeURL(head, "http://127.0.0.1:" + std::to_string(TestClosedPort()) + "/page");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return head->stack->pending == nullptr; }));
  Settle();
  // The HTTP handler's own words for the refused connection.
  std::string http_message = Text(head->message);
  EXPECT_FALSE(http_message.empty());
  EXPECT_NE(http_message, message);

  EXPECT_EQ(StackGetRender(head->stack), shown);
  EXPECT_EQ(History(head), (V{"a.txt"}));
  TypeURL(head, File("b.txt"));
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(History(head), (V{"b.txt", "a.txt"}));
}

// The typed document goes to an external viewer; with no mailcap entry for
// its type it is offered for saving.
TEST_F(HeadTest, DocumentWithoutRendererIsNotShown) {
  Start("view.capFiles: " + dir_ + "/no-mailcap\n");
  Head *head = Open("a.txt");
  Render *shown = StackGetRender(head->stack);
  TypeURL(head, File("x.dvi"));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return wh::Shells(dpy_, "download").size() == 1; }));
  Settle();
  EXPECT_EQ(StackGetRender(head->stack), shown);
  EXPECT_EQ(History(head), (V{"a.txt"}));
  Widget download = wh::Shells(dpy_, "download")[0];
  EXPECT_EQ(Text(XtNameToWidget(download, "dialog.mydialog_value")), "x.dvi");
  hh::Click(ctx_->app, XtNameToWidget(download, "dialog.dismiss"));
  EXPECT_EQ(ctx_->window_count, 2);
}

TEST_F(HeadTest, CloneOpensTheCurrentURLUnlessTheCutBufferHoldsOne) {
  Start();
  Head *head = Open("a.txt");
  hh::Click(ctx_->app, head->dup);
  ASSERT_EQ(ctx_->window_count, 3);
  auto *clone = ctx_->browser->heads.Back();
  ASSERT_NE(clone, head);
  WaitLoaded(clone, "a.txt");

  // Text in cut buffer 0 wins over the clone's URL and is used up.
  std::string url = File("c.txt");
  XStoreBytes(dpy_, url.data(), static_cast<int>(url.size()));
  hh::Click(ctx_->app, head->dup);
  auto *third = ctx_->browser->heads.Back();
  WaitLoaded(third, "c.txt");
  int n = -1;
  char *bytes = XFetchBytes(dpy_, &n);
  EXPECT_EQ(n, 0);
  if (bytes) XFree(bytes);
}

// Clone opens the page where the original is scrolled to.
TEST_F(HeadTest, CloneOpensAtTheOriginalsScrollPosition) {
  Start();
  Head *head = Open("tall.txt");
  Settle();
  GUISetScrollPosition(head->stack->gui, 0, -1500);
  hh::Click(ctx_->app, head->dup);
  auto *clone = ctx_->browser->heads.Back();
  ASSERT_NE(clone, head);
  WaitLoaded(clone, "tall.txt");
  Settle();
  int x = 0, y = 0;
  GUIGetScrollPosition(clone->stack->gui, &x, &y);
  EXPECT_EQ(y, -1500);
}

TEST_F(HeadTest, CloneHomeResourceWins) {
  Start("vorlane.cloneHome: " + File("b.txt") + "\n");
  Head *head = Open("a.txt");
  hh::Click(ctx_->app, head->dup);
  WaitLoaded(ctx_->browser->heads.Back(), "b.txt");
}

TEST_F(HeadTest, CutBufferTextSelectedInAFieldOpensInANewHead) {
  Start();
  Head *head = Open("a.txt");
  // Select the whole URL field with a drag: the selection goes to cut buffer 0.
  TypeURL(head, File("b.txt"));
  WaitLoaded(head, "b.txt");
  Display *dpy = dpy_;
  Window w = XtWindow(head->url);
  hh::MoveToWindow(dpy, w, 1, 5);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  Dimension width = 0;
  XtVaGetValues(head->url, XtNwidth, &width, nullptr);
  hh::MoveToWindow(dpy, w, width - 2, 5);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  hh::Pump(ctx_->app, dpy_);
  Head *other = HeadCreate(ctx_, nullptr, nullptr);
  WaitLoaded(other, "b.txt");
}

TEST_F(HeadTest, SourceToggleForcesTheTextRenderer) {
  Start();
  Head *head = Open("a.txt");
  ASSERT_NE(ctx_->view->text_renderer, nullptr);
  ASSERT_NE(head->source, nullptr);
  hh::Click(ctx_->app, head->source);
  Boolean on = False;
  XtVaGetValues(head->source, XtNstate, &on, nullptr);
  EXPECT_TRUE(on);
  EXPECT_EQ(head->stack->forced_hooks, ctx_->view->text_renderer);
  WaitLoaded(head, "a.txt");
  // With the source view on, a type without renderer is shown as text.
  TypeURL(head, File("x.dvi"));
  WaitLoaded(head, "x.dvi");
  ASSERT_NE(StackGetRender(head->stack), nullptr);
  // Off again: the redisplay finds no renderer and leaves the text up.
  hh::Click(ctx_->app, head->source);
  Settle();
  EXPECT_EQ(head->stack->forced_hooks, nullptr);
  EXPECT_EQ(Text(head->message), "Cannot show documents of type application/x-dvi.");
  EXPECT_EQ(History(head), (V{"x.dvi", "a.txt"}));
}

// One document through two renderers: the source view opens at the top of
// the source, and leaving it brings the page back where it was scrolled (the
// page's saved state never reaches the text renderer, nor the text
// renderer's the page).
TEST_F(HeadTest, SourceOnAndOffKeepsEachRenderersOwnState) {
  std::string page = "<title>Long</title>";
  for (int i = 0; i < 400; i++) page += "<p>Paragraph " + std::to_string(i) + "\n";
  TestWriteFile(dir_ + "/long.html", page);
  Start();
  Head *head = Open("long.html");
  GUI *gui = head->stack->gui;
  auto height = [&] {
    int w = 0, h = 0;
    GUIGetDimensions(gui, &w, &h);
    return h;
  };
  auto showing = [&](const char *type) {
    Render *r = StackGetRender(head->stack);
    return head->stack->pending == nullptr && r != nullptr && std::strcmp(r->hooks.content, type) == 0;
  };
  auto scroll_y = [&] {
    int x = 0, y = 0;
    GUIGetScrollPosition(gui, &x, &y);
    return y;
  };
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return showing("text/html") && height() > 6000; }));
  GUISetScrollPosition(gui, 0, -3000);
  ASSERT_EQ(scroll_y(), -3000);

  hh::Click(ctx_->app, head->source);
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return showing("text/plain") && height() > 4000; }));
  Settle();
  EXPECT_EQ(scroll_y(), 0) << "the source opens at its top";

  hh::Click(ctx_->app, head->source);
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return showing("text/html") && height() > 6000; }));
  Settle();
  EXPECT_EQ(scroll_y(), -3000) << "the page comes back where it was";
  EXPECT_EQ(History(head), (V{"long.html"}));
}

TEST_F(HeadTest, SourceToggleWithoutTextRendererSpringsBack) {
  Start();
  Head *head = Open("a.txt");
  ctx_->view->text_renderer = nullptr;
  hh::Click(ctx_->app, head->source);
  Boolean on = True;
  XtVaGetValues(head->source, XtNstate, &on, nullptr);
  EXPECT_FALSE(on);
  EXPECT_EQ(head->stack->forced_hooks, nullptr);
}

TEST_F(HeadTest, FindScrollsToTheMatch) {
  Start();
  Head *head = Open("tall.txt");
  Settle();
  int x = 1, y = 1;
  GUIGetScrollPosition(head->stack->gui, &x, &y);
  EXPECT_EQ(y, 0);
  fnd::Search(ctx_->app, head, "needle");
  GUIGetScrollPosition(head->stack->gui, &x, &y);
  EXPECT_LT(y, -400 * 5);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy_, XtWindow(head->findpop), &attrs);
  EXPECT_NE(attrs.map_state, IsViewable);
}

TEST_F(HeadTest, OpenDialogLoadsAndPopsDown) {
  Start();
  Head *head = Open("a.txt");
  hh::Click(ctx_->app, head->open);
  Widget pop = head->openpop;
  ASSERT_NE(pop, nullptr);
  Widget dialog = XtNameToWidget(pop, "dialog");
  hh::Pump(ctx_->app, dpy_);
  // "clear" empties the value.
  PromptDialogSetValue(dialog, "junk");
  hh::Click(ctx_->app, XtNameToWidget(dialog, "clear"));
  char *value = PromptDialogGetValue(dialog);
  EXPECT_STREQ(value, "");
  XtFree(value);
  hh::PointAt(ctx_->app, dialog);
  hh::TypeText(dpy_, File("b.txt"));
  hh::Click(ctx_->app, XtNameToWidget(dialog, "ok"));
  WaitLoaded(head, "b.txt");
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy_, XtWindow(pop), &attrs);
  EXPECT_NE(attrs.map_state, IsViewable);
  // Open again: the same pop-up comes back; Dismiss takes it down.
  hh::Click(ctx_->app, head->open);
  EXPECT_EQ(head->openpop, pop);
  XGetWindowAttributes(dpy_, XtWindow(pop), &attrs);
  EXPECT_EQ(attrs.map_state, IsViewable);
  hh::Click(ctx_->app, XtNameToWidget(dialog, "dismiss"));
  XGetWindowAttributes(dpy_, XtWindow(pop), &attrs);
  EXPECT_NE(attrs.map_state, IsViewable);
}

// The URL field and the Open dialog read what is typed as an address (a
// path, a host name), and the URL field shows at once what it was taken for,
// also for a load that fails.
TEST_F(HeadTest, TypedAddressesShowTheirURL) {
  unsetenv("http_proxy");
  unsetenv("all_proxy");
  const char *home = std::getenv("HOME");
  std::string saved_home = home != nullptr ? home : "";
  setenv("HOME", dir_.c_str(), 1);
  Start();
  Head *head = Open("a.txt");
  TypeURL(head, " " + dir_ + "/b.txt ");
  EXPECT_EQ(Text(head->url), "file://localhost" + dir_ + "/b.txt");
  WaitLoaded(head, "b.txt");
  EXPECT_EQ(Text(head->url), "file://localhost" + dir_ + "/b.txt");

  std::string host = "localhost:" + std::to_string(TestClosedPort());
  TypeURL(head, host + "/x");
  EXPECT_EQ(Text(head->url), "http://" + host + "/x");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return head->stack->pending == nullptr; }));
  Settle();
  EXPECT_EQ(Text(head->url), "http://" + host + "/x");
  EXPECT_EQ(TestReadLines(log_).back(), "http://" + host + "/x");

  TypeURL(head, "two words");
  Settle();
  EXPECT_EQ(Text(head->message), "Invalid URL");
  EXPECT_EQ(Text(head->url), "two words");

  hh::Click(ctx_->app, head->open);
  Widget dialog = XtNameToWidget(head->openpop, "dialog");
  hh::Pump(ctx_->app, dpy_);
  hh::PointAt(ctx_->app, dialog);
  hh::TypeText(dpy_, "~/c.txt");
  hh::Click(ctx_->app, XtNameToWidget(dialog, "ok"));
  WaitLoaded(head, "c.txt");
  EXPECT_EQ(Text(head->url), "file://localhost" + dir_ + "/c.txt");
  EXPECT_EQ(LogTails(), (V{"a.txt", "b.txt", "x", "c.txt"}));
  if (home != nullptr)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// The window manager's close box on a pop-up puts it away; the head and the
// program stay, and the pop-up comes back with its button.
TEST_F(HeadTest, WindowManagerDeleteOnAPopupPopsItDown) {
  Start();
  Head *head = Open("a.txt");
  for (Widget button : {head->open, head->find}) {
    hh::Click(ctx_->app, button);
    Widget pop = button == head->open ? head->openpop : head->findpop;
    ASSERT_NE(pop, nullptr);
    hh::Pump(ctx_->app, dpy_);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy_, XtWindow(pop), &attrs);
    ASSERT_EQ(attrs.map_state, IsViewable);
    // The pop-up takes part in the delete protocol, so a window manager asks
    // instead of killing the connection.
    Atom *protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(dpy_, XtWindow(pop), &protocols, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(protocols[0], XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    XFree(protocols);
    hh::SendDelete(dpy_, XtWindow(pop));
    hh::Pump(ctx_->app, dpy_);
    XGetWindowAttributes(dpy_, XtWindow(pop), &attrs);
    EXPECT_NE(attrs.map_state, IsViewable);
    EXPECT_EQ(ctx_->window_count, 2);
    hh::Click(ctx_->app, button);
    XGetWindowAttributes(dpy_, XtWindow(pop), &attrs);
    EXPECT_EQ(attrs.map_state, IsViewable);
  }
}

struct ButtonCase {
  const char *box1;
  const char *box2;  // NULL: not set
  std::vector<std::string> present;
  std::vector<std::string> absent;
  bool has_box2;
};

TEST_F(HeadTest, ButtonListRules) {
  const ButtonCase cases[] = {
      // An empty entry ends the list.
      {"quit,,open", nullptr, {"quit"}, {"open", "back"}, false},
      // Names in capitals match; blanks before a name are skipped.
      {"QUIT,   Back", nullptr, {"quit", "back"}, {"open"}, false},
      // A blank before the comma is part of the name: no match, the rest goes on.
      {"quit ,back", nullptr, {"back"}, {"quit"}, false},
      // Unknown names are skipped.
      {"frob, help", "find, addmark, viewmark", {"help", "find", "addmark", "viewmark"}, {"quit"}, true},
      // An empty first list makes no row at all.
      {"", "quit", {"quit"}, {"open"}, true},
  };
  for (const ButtonCase &c : cases) {
    SCOPED_TRACE(c.box1);
    std::vector<std::string> lines = {std::string("*button1Box: ") + c.box1};
    if (c.box2) lines.push_back(std::string("*button2Box: ") + c.box2);
    Start("", lines);
    Head *head = Open("a.txt");
    for (const std::string &name : c.present)
      EXPECT_NE(XtNameToWidget(head->shell, ("*" + name).c_str()), nullptr) << name;
    for (const std::string &name : c.absent)
      EXPECT_EQ(XtNameToWidget(head->shell, ("*" + name).c_str()), nullptr) << name;
    EXPECT_EQ(XtNameToWidget(head->shell, "paned.box2") != nullptr, c.has_box2);
    EXPECT_EQ(XtNameToWidget(head->shell, "paned.box1") != nullptr, *c.box1 != '\0');
    TearDown();
    ctx_ = nullptr;
  }
}

TEST_F(HeadTest, DefaultButtonsAndFields) {
  Start();
  Head *head = Open("a.txt");
  for (Widget w : {head->quit, head->open, head->home, head->back, head->reload, head->source,
                   head->save, head->addmark, head->bookmark, head->dup, head->find, head->cancel})
    EXPECT_NE(w, nullptr);
  for (Widget w : {head->help, head->viewmark}) EXPECT_EQ(w, nullptr);
  // Every button has a label of its own (the widget's name is no label).
  const struct {
    Widget widget;
    const char *label;
  } labels[] = {{head->quit, "Quit"},     {head->open, "Open"},         {head->home, "Home"},
                {head->back, "Back"},     {head->forward, "Forward"},   {head->reload, "Reload"},
                {head->source, "Source"},
                {head->save, "Save"},     {head->addmark, "Add Mark"},
                {head->bookmark, "Bookmark"}, {head->dup, "Clone"},
                {head->find, "Find"},     {head->cancel, "Cancel"}};
  for (const auto &b : labels) {
    String label = nullptr;
    XtVaGetValues(b.widget, XtNlabel, &label, nullptr);
    EXPECT_STREQ(label, b.label) << XtName(b.widget);
  }
  EXPECT_EQ(XtNameToWidget(head->shell, "paned.box2"), nullptr);
  EXPECT_TRUE(XtIsSubclass(head->source, toggleWidgetClass));
  EXPECT_NE(XtNameToWidget(head->shell, "paned.www_toplevel"), nullptr);
  EXPECT_EQ(XtClass(head->shell), applicationShellWidgetClass);
  // Bookmark makes this head the one bookmarks open into.
  hh::Click(ctx_->app, head->bookmark);
  EXPECT_EQ(ctx_->browser->bookmark_head, head);
  // Save offers the document in a download window; Save and Cancel leave
  // the document alone.
  hh::Click(ctx_->app, head->save);
  hh::Click(ctx_->app, head->cancel);
  Settle();
  EXPECT_EQ(History(head), (V{"a.txt"}));
  EXPECT_NE(StackGetRender(head->stack), nullptr);
  std::vector<Widget> downloads = wh::Shells(dpy_, "download");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(Text(XtNameToWidget(downloads[0], "dialog.mydialog_value")), "a.txt");
  hh::Click(ctx_->app, XtNameToWidget(downloads[0], "dialog.dismiss"));
}

TEST_F(HeadTest, HelpAndViewmarkOpenTheirURLs) {
  TestWriteFile(dir_ + "/marks.html", "<a href=x>x</a>\n");
  Start("vorlane.helpURL: " + File("c.txt") + "\nbookmark.filename: " + dir_ + "/b.txt\n",
        {"*button1Box: help, viewmark, quit"});
  Head *head = Open("a.txt");
  hh::Click(ctx_->app, head->help);
  WaitLoaded(head, "c.txt");
  hh::Click(ctx_->app, head->viewmark);
  WaitLoaded(head, "b.txt");
}

TEST_F(HeadTest, QuitClosesOneOfTwoHeads) {
  Start();
  Head *first = Open("a.txt");
  Head *second = Open("b.txt");
  EXPECT_EQ(ctx_->window_count, 3);
  ctx_->browser->bookmark_head = second;
  hh::Click(ctx_->app, second->quit);
  Settle();
  EXPECT_EQ(ctx_->window_count, 2);
  EXPECT_EQ(ctx_->browser->bookmark_head, nullptr);
  ASSERT_EQ(ctx_->browser->heads.Front(), first);
  EXPECT_EQ(ctx_->browser->heads.Size(), 1u);
  // The other head still works.
  TypeURL(first, File("c.txt"));
  WaitLoaded(first, "c.txt");
}

// A head made narrow still closes (it used to hang in the panes' layout
// while the view went first), whether the program or the user resized it.
TEST_F(HeadTest, ASmallHeadCloses) {
  alarm(60);  // the fault is a hang: end the program rather than wait for the run's limit
  Start();
  for (int outside = 0; outside < 2; outside++) {
    for (auto [w, h] : {std::pair{500, 400}, std::pair{300, 200}}) {
      SCOPED_TRACE(std::to_string(w) + (outside ? " from outside" : " by the program"));
      Head *head = Open("a.txt");
      if (outside) {
        XResizeWindow(dpy_, XtWindow(head->shell), w, h);
        XSync(dpy_, False);
      } else {
        XtVaSetValues(head->shell, XtNwidth, w, XtNheight, h, nullptr);
      }
      Settle();
      HeadDestroy(head);
      Settle();
      EXPECT_EQ(ctx_->window_count, 1);
    }
  }
  alarm(0);
}

TEST_F(HeadTest, LinksToANewHeadScheme) {
  Start("file.newhead: true\n");
  Head *head = Open("a.txt");
  RenderAction(StackGetRender(head->stack), RequestCreate(ctx_, File("b.txt").c_str(), nullptr),
               RenderVerb::open);
  ASSERT_EQ(ctx_->window_count, 3);
  WaitLoaded(ctx_->browser->heads.Back(), "b.txt");
  EXPECT_EQ(History(head), (V{"a.txt"}));
}

struct FirstCase {
  const char *cut;        // cut buffer text or NULL
  const char *www_home;   // NULL: unset
  const char *home_url;   // resource or NULL
  const char *expect;     // tail of the URL opened
  const char *stderr_text;
};

TEST_F(HeadTest, FirstURLChoice) {
  std::string a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
  const FirstCase cases[] = {
      {a.c_str(), b.c_str(), c.c_str(), "a.txt", ""},
      {"bad:scheme", b.c_str(), c.c_str(), "b.txt", ""},
      {nullptr, "bad:x", c.c_str(), "c.txt", "WWW_HOME (bad:x) is invalid.\n"},
      {nullptr, nullptr, "bad:y", "", "vorlane.homeURL (bad:y) is invalid.\n"},
  };
  for (const FirstCase &fc : cases) {
    SCOPED_TRACE(fc.expect);
    Start(fc.home_url ? std::string("vorlane.homeURL: ") + fc.home_url + "\n" : "");
    if (fc.cut) XStoreBytes(dpy_, fc.cut, static_cast<int>(std::strlen(fc.cut)));
    if (fc.www_home) setenv("WWW_HOME", fc.www_home, 1);
    testing::internal::CaptureStderr();
    Head *head = HeadCreate(ctx_, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), fc.stderr_text);
    unsetenv("WWW_HOME");
    ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return head->stack->pending == nullptr; }));
    // The directory listing of file:/ has no renderer yet, so the URL log
    // tells what was opened.
    std::vector<std::string> lines = TestReadLines(log_);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(EndsWith(lines.back(), std::string("/") + fc.expect)) << lines.back();
    int n = -1;
    char *bytes = XFetchBytes(dpy_, &n);
    // The cut buffer is emptied only when it gave the URL.
    bool used = fc.cut != nullptr && std::strcmp(fc.expect, "a.txt") == 0;
    EXPECT_EQ(n, fc.cut == nullptr || used ? 0 : static_cast<int>(std::strlen(fc.cut)));
    if (bytes) XFree(bytes);
    TearDown();
    ctx_ = nullptr;
  }
}

TEST_F(HeadTest, ARequestGivenFirstWinsOverTheCutBuffer) {
  Start();
  std::string c = File("c.txt");
  XStoreBytes(dpy_, c.data(), static_cast<int>(c.size()));
  Head *head = HeadCreate(ctx_, RequestCreate(ctx_, File("a.txt").c_str(), nullptr),
                          RequestCreate(ctx_, File("b.txt").c_str(), nullptr));
  WaitLoaded(head, "a.txt");
  int n = -1;
  char *bytes = XFetchBytes(dpy_, &n);
  EXPECT_EQ(n, static_cast<int>(c.size()));
  if (bytes) XFree(bytes);
}

// ---------------------------------------------------------------------------
// The real program.

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    XStoreBytes(dpy_, nullptr, 0);
    XSync(dpy_, False);
    dir_ = TestTempDir();
    TestWriteFile(dir_ + "/resources", "vorlane.urlLogFile: " + dir_ + "/url.log\n");
    TestWriteFile(dir_ + "/b.txt", "second\n");
  }
  void TearDown() override {
    if (program_.pid > 0 && !program_.exited) hh::WaitExit(&program_, 100);
    XCloseDisplay(dpy_);
  }
  void Run(const std::vector<std::string> &args, const std::string &cwd = "") {
    program_ = hh::StartProgram(args, {"VORLANE_DBFILES=" + dir_ + "/resources"}, cwd);
  }
  std::vector<std::string> WaitLogLines(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && lines.size() < count; i++) {
      hh::Sleep(50);
      lines = TestReadLines(dir_ + "/url.log");
    }
    return lines;
  }
  Display *dpy_ = nullptr;
  std::string dir_;
  hh::Program program_;
};

TEST_F(ProgramTest, WindowManagerDeleteEndsWithStatusZero) {
  Run({std::string(VORLANE_SOURCE_DIR) + "/share/start.txt"});
  std::vector<Window> w = hh::WaitForWindows(dpy_, 1);
  ASSERT_EQ(w.size(), 1u);
  hh::Sleep(300);
  hh::SendDelete(dpy_, w[0]);
  ASSERT_TRUE(hh::WaitExit(&program_));
  ASSERT_TRUE(WIFEXITED(program_.status));
  EXPECT_EQ(WEXITSTATUS(program_.status), 0);
  EXPECT_EQ(TestReadLines(dir_ + "/url.log").size(), 1u);
}

TEST_F(ProgramTest, StartPageIsDrawnAndTypedURLsAreLogged) {
  Run({std::string(VORLANE_SOURCE_DIR) + "/share/start.txt"});
  std::vector<Window> w = hh::WaitForWindows(dpy_, 1);
  ASSERT_EQ(w.size(), 1u);
  hh::Sleep(500);
  // shell > paned > [box1, urlform, box4, www_toplevel]; urlform > [urllabel, url]
  Window paned = hh::ChildWindow(dpy_, w[0], 0);
  Window url = hh::ChildWindow(dpy_, hh::ChildWindow(dpy_, paned, 1), 1);
  Window view = hh::ChildWindow(dpy_, paned, 3);
  ASSERT_NE(url, 0u);
  ASSERT_NE(view, 0u);

  // The document view shows the start page: dark text pixels on the light
  // background of its canvas.
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy_, view, &attrs);
  XImage *image = XGetImage(dpy_, view, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height / 3), AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int dark = 0;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 200) dark++;
    }
  XDestroyImage(image);
  EXPECT_GT(dark, 100);

  int cx, cy;
  hh::CenterOf(dpy_, url, &cx, &cy);
  hh::MoveToWindow(dpy_, url, cx, cy);
  hh::ReplaceText(dpy_, "file:" + dir_ + "/b.txt");
  hh::SendKey(dpy_, XK_Return);
  std::vector<std::string> lines = WaitLogLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(EndsWith(lines[0], "/share/start.txt"));
  EXPECT_TRUE(EndsWith(lines[1], "/b.txt"));

  // "quit" on the only head ends the program normally. box1's first button is quit.
  hh::ClickWindow(dpy_, hh::ChildWindow(dpy_, hh::ChildWindow(dpy_, paned, 0), 0));
  ASSERT_TRUE(hh::WaitExit(&program_));
  ASSERT_TRUE(WIFEXITED(program_.status));
  EXPECT_EQ(WEXITSTATUS(program_.status), 0);
}

// The command-line word is resolved against the working directory.
TEST_F(ProgramTest, RelativeArgumentResolvesAgainstTheWorkingDirectory) {
  mkdir((dir_ + "/sub").c_str(), 0700);
  TestWriteFile(dir_ + "/sub/page.txt", "relative\n");
  Run({"sub/page.txt"}, dir_);
  std::vector<std::string> lines = WaitLogLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "file://localhost" + dir_ + "/sub/page.txt");
  ASSERT_EQ(hh::WaitForWindows(dpy_, 1).size(), 1u);
  kill(program_.pid, SIGKILL);
}

TEST_F(ProgramTest, ToolkitOptionsAloneLeaveNoURLWord) {
  TestWriteFile(dir_ + "/resources", "vorlane.urlLogFile: " + dir_ + "/url.log\nvorlane.homeURL: file:" + dir_ + "/b.txt\n");
  Run({"-iconic"});
  std::vector<std::string> lines = WaitLogLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(EndsWith(lines[0], "/b.txt"));
  kill(program_.pid, SIGKILL);
}

}  // namespace
