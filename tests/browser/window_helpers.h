// Helpers for the tests of the bookmark, download and viewer windows: finding
// this process's windows of a class on the X server, hearing the bell, and
// file-system conditions a user may meet (a full disk, no permission) made
// real for the code under test.
#pragma once

#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "browser/state.h"
#include "foundation/list.h"
#include "head_helpers.h"
#include "pipeline/request.h"
#include "testutil.h"
#include "widgets/TextField.h"

namespace wh {

// The shells of this process whose top-level window has the instance name
// res_name ("download", "view", "bookmark": the class part of WM_CLASS is the
// program's), mapped or not, in the server's stacking order.
inline std::vector<Widget> Shells(Display *dpy, const char *res_name) {
  std::vector<Widget> found;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return found;
  for (unsigned i = 0; i < n; i++) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, children[i], &hint)) continue;
    if (hint.res_name != nullptr && std::strcmp(hint.res_name, res_name) == 0) {
      Widget w = XtWindowToWidget(dpy, children[i]);
      if (w != nullptr) found.push_back(w);
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (children) XFree(children);
  return found;
}

inline bool Viewable(Widget w) {
  XWindowAttributes attrs;
  return XtIsRealized(w) && XGetWindowAttributes(XtDisplay(w), XtWindow(w), &attrs) &&
         attrs.map_state == IsViewable;
}

// Puts the pointer at (x, y) of the screen, so that windows placed at the
// pointer come up on the screen at a known place.
inline void PointerTo(int x, int y) {
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

// Counts the bells the server rings, seen through a connection of its own.
class BellCounter {
 public:
  BellCounter() {
    int op, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    dpy_ = XkbOpenDisplay(nullptr, &event_base_, &error, &major, &minor, &op);
    if (dpy_ != nullptr)
      XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    if (dpy_ != nullptr) XSync(dpy_, False);
  }
  ~BellCounter() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  int Count() {
    if (dpy_ == nullptr) return -1;
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == event_base_) count_++;
    }
    return count_;
  }

 private:
  Display *dpy_ = nullptr;
  int event_base_ = 0;
  int count_ = 0;
};

// Permission checks do not apply to root. Runs fn in a child process that
// has given up root (user and group nobody, with dirs handed over to it), or
// here when the tests do not run as root. The child's failures fail the test.
inline void RunUnprivileged(const std::vector<std::string> &dirs, const std::function<void()> &fn) {
  if (geteuid() != 0) {
    fn();
    return;
  }
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const std::string &d : dirs) {
      if (chown(d.c_str(), 65534, 65534) != 0) _exit(3);
    }
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
    fn();
    fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "the unprivileged run crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed (see above)";
}

// A directory whose file system fills up: a 64 KiB tmpfs when it can be
// mounted (as root), else a file size limit on this process (writes beyond
// it fail with EFBIG). Fill() makes every further write fail; Empty() undoes
// it. The directory lives until the object goes.
class FullDisk {
 public:
  FullDisk() : dir_(TestTempDir()) {
    mounted_ = geteuid() == 0 && mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~FullDisk() {
    Empty();
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  const std::string &Dir() const { return dir_; }
  bool Mounted() const { return mounted_; }
  void Fill() {
    if (mounted_) {
      std::string filler = dir_ + "/filler";
      FILE *f = fopen(filler.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::string block(4096, 'x');
      while (fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      fclose(f);
      // Even the smallest write fails now.
      f = fopen(filler.c_str(), "a");
      while (f != nullptr && fputc('x', f) != EOF && fflush(f) == 0) {
      }
      if (f) fclose(f);
      return;
    }
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    limited_ = true;
  }
  void Empty() {
    if (mounted_) {
      unlink((dir_ + "/filler").c_str());
    } else if (limited_) {
      setrlimit(RLIMIT_FSIZE, &saved_);
      signal(SIGXFSZ, old_handler_);
      limited_ = false;
    }
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// Names of the files in dir, sorted.
inline std::vector<std::string> DirEntries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string Text(Widget w) {
  return TestFieldText(w);
}

// The context as the program builds it, its resource database holding the
// built-in lines and the given ones (from a file in dir). One extra window is
// counted so that the last head closing does not end the test program. The
// pointer is put near the top left first, so windows placed at the pointer
// are wholly on the screen.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    unsetenv("WWW_HOME");
  }

  // Unlike TestContext, the resource file goes into the test's own
  // directory, so that a run in an unprivileged child leaves nothing behind.
  void Start(const std::string &resources, const std::vector<std::string> &widget_lines = {}) {
    PointerTo(30, 30);
    std::string file = dir_ + "/resources";
    TestWriteFile(file, resources);
    setenv("VORLANE_DBFILES", file.c_str(), 1);
    static char name[] = "vorlane-test";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    ctx_ = ContextCreate(&argc, argv, true);
    ASSERT_NE(ctx_, nullptr);
    dpy_ = ctx_->display;
    TestPrepareWindows(ctx_, widget_lines);
  }

  // Closes what the test left open (download and viewer windows as their
  // own buttons would), then the heads and the context.
  void TearDown() override {
    if (ctx_ == nullptr) return;
    for (Widget shell : Shells(dpy_, "download"))
      XtCallCallbacks(XtNameToWidget(shell, "dialog.dismiss"), XtNcallback, nullptr);
    for (Widget shell : Shells(dpy_, "view"))
      XtCallCallbacks(XtNameToWidget(shell, "paned.box2.stop"), XtNcallback, nullptr);
    TestRunFor(ctx_->app, 20);
    while (!ctx_->browser->heads.Empty()) HeadDestroy(ctx_->browser->heads.Front());
    TestRunFor(ctx_->app, 20);
    ContextDestroy(ctx_);
    ctx_ = nullptr;
  }

  std::string File(const std::string &name) { return "file:" + dir_ + "/" + name; }

  Head *OpenHead(const std::string &name) {
    Head *head = HeadCreate(ctx_, RequestCreate(ctx_, File(name).c_str(), nullptr), nullptr);
    WaitLoaded(head, name);
    return head;
  }

  void WaitLoaded(Head *head, const std::string &name) {
    std::string want = File(name);
    EXPECT_TRUE(TestRunUntil(ctx_->app, [&] {
      const char *url = StackGetCurrentURL(head->stack);
      return head->stack->pending == nullptr && url != nullptr && want == url;
    })) << "not loaded: " << name;
    hh::Pump(ctx_->app, dpy_);
  }

  void Settle(int ms = 60) {
    TestRunFor(ctx_->app, ms);
    hh::Pump(ctx_->app, dpy_);
  }

  // Types text into a PromptDialog's value field and presses Return.
  void Answer(Widget dialog, const std::string &text) {
    Widget value = XtNameToWidget(dialog, "mydialog_value");
    ASSERT_NE(value, nullptr);
    hh::PointAt(ctx_->app, value);
    hh::ReplaceText(dpy_, text);
    hh::SendKey(dpy_, XK_Return);
    hh::Pump(ctx_->app, dpy_);
  }

  std::string dir_;
  BrowserContext *ctx_ = nullptr;
  Display *dpy_ = nullptr;
};

}  // namespace wh
