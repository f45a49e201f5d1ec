// Helpers for the head window tests: real pointer and key events through
// XTEST (in-process heads), and a driver for the real program running as a
// child process on the same X server.
#pragma once

#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"
#include "xevents.h"

namespace hh {

using xev::MoveToWindow;
using xev::Pump;

inline void CenterOf(Display *dpy, Window w, int *x, int *y) {
  Window root;
  int wx, wy;
  unsigned width = 1, height = 1, border, depth;
  XGetGeometry(dpy, w, &root, &wx, &wy, &width, &height, &border, &depth);
  *x = static_cast<int>(width / 2);
  *y = static_cast<int>(height / 2);
}

inline void ClickWindow(Display *dpy, Window w, unsigned button = 1) {
  int x, y;
  CenterOf(dpy, w, &x, &y);
  MoveToWindow(dpy, w, x, y);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XSync(dpy, False);
}

// A click in the middle of widget w (the pointer stays there, so keys typed
// next go to w: the server's focus follows the pointer).
inline void Click(XtAppContext app, Widget w) {
  ClickWindow(XtDisplay(w), XtWindow(w));
  Pump(app, XtDisplay(w));
}

inline void PointAt(XtAppContext app, Widget w) {
  int x, y;
  CenterOf(XtDisplay(w), XtWindow(w), &x, &y);
  MoveToWindow(XtDisplay(w), XtWindow(w), x, y);
  Pump(app, XtDisplay(w));
}

using xev::SendKey;
using xev::SymOf;
using xev::TypeText;

// Replaces the text of the field under the pointer: Ctrl-e, Ctrl-u, the text.
inline void ReplaceText(Display *dpy, const std::string &text) {
  SendKey(dpy, XK_e, XK_Control_L);
  SendKey(dpy, XK_u, XK_Control_L);
  TypeText(dpy, text);
}

// ---------------------------------------------------------------------------
// The real program as a child process.

struct Program {
  pid_t pid = -1;
  int status = -1;
  bool exited = false;
};

inline Program StartProgram(const std::vector<std::string> &args,
                            const std::vector<std::string> &env = {},
                            const std::string &cwd = "") {
  Program p;
  p.pid = fork();
  if (p.pid == 0) {
    for (const std::string &e : env) putenv(strdup(e.c_str()));
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char *> argv;
    std::string bin = VORLANE_BINARY;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  return p;
}

// Waits for the program to end; false (and the program killed) on timeout.
inline bool WaitExit(Program *p, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
      p->status = status;
      p->exited = true;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(p->pid, SIGKILL);
  waitpid(p->pid, &p->status, 0);
  return false;
}

// The top-level windows whose class hint is "Vorlane" (stacking order).
inline std::vector<Window> ProgramWindows(Display *dpy) {
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return found;
  for (unsigned i = 0; i < n; i++) {
    XClassHint hint{};
    if (XGetClassHint(dpy, children[i], &hint)) {
      if (hint.res_class != nullptr && std::strcmp(hint.res_class, "Vorlane") == 0) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
          found.push_back(children[i]);
      }
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

inline std::vector<Window> WaitForWindows(Display *dpy, size_t count, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<Window> w;
  while (std::chrono::steady_clock::now() < deadline) {
    w = ProgramWindows(dpy);
    if (w.size() == count) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return w;
}

// The i-th child window of w in reading order (top to bottom, then left to
// right): the Toolkit realizes some children last to first, so the server's
// stacking order says nothing about the widget order.
inline Window ChildWindow(Display *dpy, Window w, unsigned i) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  std::vector<std::pair<std::pair<int, int>, Window>> found;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
    for (unsigned k = 0; k < n; k++) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(dpy, children[k], &attrs))
        found.push_back({{attrs.y, attrs.x}, children[k]});
    }
  }
  if (children) XFree(children);
  std::sort(found.begin(), found.end());
  return i < found.size() ? found[i].second : 0;
}

inline void SendDelete(Display *dpy, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace hh
