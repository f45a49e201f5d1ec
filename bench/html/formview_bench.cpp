// Pages of 1 000 and 10 000 text fields opened in a head window, beside a
// page of as many lines of text: what the X server is made
// to create, and how soon the program answers.
//
// While a page loads a second X connection sends the head's window a probe
// event every 10 ms; the program notes when each is handled. Printed per page:
//   height     of the page laid out, in pixels
//   ready s    from the head's creation until the first probe sent after the
//              page was laid out (and the server had taken every request
//              made so far) was answered
//   worst ms   the longest any probe waited, from the start until then
//   windows    the X windows below the head's shell once the page settled
//   scroll ms  per page-down step through the first 60 pages (each step
//              drawn and taken by the server)
//   windows'   the X windows after those steps
//
// For reference, on Xvfb: while every control had its widget from the start,
// 10 000 fields were ready after 1.07 s with 10 023 windows and took 9.4 ms
// a step (1 000: 0.03 s, 1 023 windows); with widgets only near the view,
// 0.006 s, 48 windows (75 after the steps) and 0.6 ms, beside 0.004 s, 23
// windows and 0.1 ms for the page of text.
//
// Needs an X display (run it under scripts/with-xvfb).
//
//   bench_formview_bench
#include <unistd.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main.h"
#include "browser/head.h"
#include "browser/stack.h"
#include "html/html.h"
#include "html/module.h"
#include "pipeline/request.h"
#include "view/gui.h"
#include "view/render.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void Wake(XtPointer, XtIntervalId *) {}

HTMLInfo *Shown(Head *head) {
  Render *r = StackGetRender(head->stack);
  return r != nullptr ? static_cast<HTMLInfo *>(r->instance) : nullptr;
}

bool LaidOut(Head *head) {
  HTMLInfo *info = Shown(head);
  return info != nullptr && info->ended && info->root->phase == HTMLPhase::Done && head->stack->pending == nullptr;
}

// The probes: sent with their number, answered by the shell's handler.
struct Probes {
  Display *sender = nullptr;
  Window target = 0;
  Atom atom = 0;
  long sent = 0, answered = -1;
  Clock::time_point sent_at[1 << 16];
  double worst = 0;
};
Probes g_probes;

void SendProbe() {
  Probes &p = g_probes;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = p.target;
  ev.xclient.message_type = p.atom;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = p.sent;
  p.sent_at[p.sent % (1 << 16)] = Clock::now();
  p.sent++;
  XSendEvent(p.sender, p.target, False, NoEventMask, &ev);
  XFlush(p.sender);
}

void Answer(Widget, XtPointer, XEvent *event, Boolean *) {
  Probes &p = g_probes;
  if (event->type != ClientMessage || event->xclient.message_type != p.atom) return;
  const long n = event->xclient.data.l[0];
  p.answered = std::max(p.answered, n);
  p.worst = std::max(p.worst, Since(p.sent_at[n % (1 << 16)]));
}

void Pump(BrowserContext *ctx) {
  XSync(ctx->display, False);
  while (XtAppPending(ctx->app)) XtAppProcessEvent(ctx->app, XtIMAll);
}

int CountWindows(Display *dpy, Window w) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  int count = static_cast<int>(n);
  for (unsigned i = 0; i < n; i++) count += CountWindows(dpy, children[i]);
  if (children != nullptr) XFree(children);
  return count;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "w");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Measure(BrowserContext *ctx, const char *what, const std::string &path) {
  const auto start = Clock::now();
  Head *head = HeadCreate(ctx, RequestCreate(ctx, ("file:" + path).c_str(), nullptr), nullptr);
  XFlush(ctx->display);
  Probes &p = g_probes;
  p.target = XtWindow(head->shell);
  p.sent = 0;
  p.answered = -1;
  p.worst = 0;
  XtAddEventHandler(head->shell, NoEventMask, True, Answer, nullptr);
  long after_layout = -1;
  auto last_probe = Clock::now();
  SendProbe();
  double ready = -1;
  while (Since(start) < 120) {
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 2, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
    if (after_layout < 0 && LaidOut(head)) {
      XSync(ctx->display, False);
      after_layout = p.sent;
      SendProbe();
    }
    if (after_layout >= 0 && p.answered >= after_layout) {
      ready = Since(start);
      break;
    }
    if (Since(last_probe) >= 0.01) {
      last_probe = Clock::now();
      SendProbe();
    }
  }
  for (int i = 0; i < 20; i++) Pump(ctx);
  const int windows = CountWindows(ctx->display, XtWindow(head->shell));
  GUI *gui = head->stack->gui;
  int x, y, width, height;
  GUIGetViewport(gui, &x, &y, &width, &height);
  const auto scroll_start = Clock::now();
  constexpr int kSteps = 60;
  for (int i = 1; i <= kSteps; i++) {
    GUISetScrollPosition(gui, 0, -i * (height - 20));
    Pump(ctx);
  }
  const double scroll_ms = Since(scroll_start) * 1e3 / kSteps;
  for (int i = 0; i < 5; i++) Pump(ctx);
  const int windows_after = CountWindows(ctx->display, XtWindow(head->shell));
  int doc_w = 0, doc_h = 0;
  GUIGetDimensions(gui, &doc_w, &doc_h);
  std::printf("%-24s %9d %9.3f %9.1f %9d %10.2f %9d\n", what, doc_h, ready, p.worst * 1e3, windows, scroll_ms,
              windows_after);
  std::fflush(stdout);
  HeadDestroy(head);
  for (int i = 0; i < 5; i++) Pump(ctx);
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("no DISPLAY: run under scripts/with-xvfb\n");
    return 0;
  }
  char dir_template[] = "/tmp/vorlane-bench-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string resources = std::string(dir) + "/resources";
  WriteFile(resources, "");
  setenv("VORLANE_DBFILES", resources.c_str(), 1);
  static char name[] = "formview_bench";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  ContextAddWindow(ctx);
  g_probes.sender = XOpenDisplay(nullptr);
  if (g_probes.sender == nullptr) return 1;
  g_probes.atom = XInternAtom(g_probes.sender, "VORLANE_BENCH_PROBE", False);

  std::printf("%-24s %9s %9s %9s %9s %10s %9s\n", "page", "height", "ready s", "worst ms", "windows", "scroll ms",
              "windows'");
  for (int n : {1000, 10000}) {
    std::string fields = "<title>fields</title><form action=x>", text = "<title>text</title>";
    for (int i = 0; i < n; i++) {
      fields += "<input name=f" + std::to_string(i) + " value=v><br>\n";
      text += "line of text " + std::to_string(i) + "<br>\n";
    }
    fields += "</form>";
    const std::string fields_path = std::string(dir) + "/fields" + std::to_string(n) + ".html";
    const std::string text_path = std::string(dir) + "/text" + std::to_string(n) + ".html";
    WriteFile(fields_path, fields);
    WriteFile(text_path, text);
    Measure(ctx, (std::to_string(n) + " text fields").c_str(), fields_path);
    Measure(ctx, (std::to_string(n) + " lines of text").c_str(), text_path);
    std::remove(fields_path.c_str());
    std::remove(text_path.c_str());
  }
  XCloseDisplay(g_probes.sender);
  std::remove(resources.c_str());
  rmdir(dir);
  return 0;
}
