// Pointer motion over a page of 100 000 links, laid out in a head window:
//
// 1. The lookup: the link under a point (HTMLLinkAt) at 200 000 points spread
//    over the whole page, in ns per point; next to it, one walk over every
//    box of the page, which is what testing every link of the page on each
//    motion would cost.
// 2. The motion hook, as the view calls it: from link to link (each motion
//    shows a new URL on the message line: a request made and the line
//    redrawn) and within one link (nothing to do), in microseconds per
//    motion.
// 3. Motion events through the X server and the Toolkit (sent to the
//    canvas window, over the part in view), one at a time (each waited
//    for), and in bursts of 200 queued before the program looks (compressed
//    into the last): microseconds per event.
//
// Needs an X display (run it under scripts/with-xvfb).
//
//   bench_load_bench
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main.h"
#include "browser/head.h"
#include "browser/stack.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/load.h"
#include "html/module.h"
#include "pipeline/request.h"
#include "view/gui.h"
#include "view/render.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void Wake(XtPointer, XtIntervalId *) {}

void Pump(BrowserContext *ctx) {
  XSync(ctx->display, False);
  while (XtAppPending(ctx->app)) XtAppProcessEvent(ctx->app, XtIMAll);
}

HTMLInfo *Shown(Head *head) {
  Render *r = StackGetRender(head->stack);
  return r != nullptr ? static_cast<HTMLInfo *>(r->instance) : nullptr;
}

// Runs the loop until head shows a laid-out HTML page.
bool WaitLaidOut(BrowserContext *ctx, Head *head) {
  const auto start = Clock::now();
  while (Shown(head) == nullptr || !Shown(head)->ended || head->stack->pending != nullptr) {
    if (Seconds(start) > 120) return false;
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 5, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
  Pump(ctx);
  return true;
}

bool CountBox(HTMLInfo *info, HTMLBox *box, void *closure) {
  if (box->kind->children != nullptr) return HTMLBoxChildren(info, box, nullptr, CountBox, closure);
  ++*static_cast<long *>(closure);
  return true;
}

// A cheap, fixed sequence of pseudo-random numbers.
unsigned Next(unsigned *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/vorlane-bench-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string page = std::string(dir) + "/links.html";
  const std::string resources = std::string(dir) + "/resources";
  {
    std::string html = "<title>links</title>\n";
    for (int i = 0; i < 100000; i++)
      html += "<a href=\"page" + std::to_string(i) + ".html\">link " + std::to_string(i) + "</a>\n";
    FILE *f = std::fopen(page.c_str(), "w");
    std::fputs(html.c_str(), f);
    std::fclose(f);
    f = std::fopen(resources.c_str(), "w");
    std::fclose(f);
    std::printf("page: 100000 links, %.1f MB\n", html.size() / 1e6);
  }
  setenv("VORLANE_DBFILES", resources.c_str(), 1);

  static char name[] = "load_bench";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  ContextAddWindow(ctx);

  Head *head = HeadCreate(ctx, RequestCreate(ctx, ("file:" + page).c_str(), nullptr), nullptr);
  if (!WaitLaidOut(ctx, head)) {
    std::fprintf(stderr, "the page was not laid out\n");
    return 1;
  }
  HTMLInfo *info = Shown(head);
  GUI *gui = head->stack->gui;
  int doc_w = 0, doc_h = 0;
  GUIGetDimensions(gui, &doc_w, &doc_h);
  std::printf("laid out: %d x %d pixels\n", doc_w, doc_h);

  // 1. Lookups over the whole page.
  constexpr int kPoints = 200000;
  unsigned seed = 1;
  long hits = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < kPoints; i++) {
    const int x = static_cast<int>(Next(&seed) % static_cast<unsigned>(doc_w));
    const int y = static_cast<int>(Next(&seed) % static_cast<unsigned>(doc_h));
    hits += HTMLLinkAt(info, x, y) != nullptr;
  }
  const double lookup_ns = Seconds(t0) / kPoints * 1e9;
  long boxes = 0;
  t0 = Clock::now();
  HTMLBoxChildren(info, info->layout.root_box, nullptr, CountBox, &boxes);
  const double walk_us = Seconds(t0) * 1e6;
  std::printf("link under a point: %.0f ns per point (%ld of %d on a link)\n", lookup_ns, hits,
              kPoints);
  std::printf("one walk over all %ld boxes of the page: %.0f us\n", boxes, walk_us);

  // 2. The motion hook over the words in view (the message line is drawn).
  Render *render = StackGetRender(head->stack);
  int vx, vy, vw, vh;
  GUIGetViewport(gui, &vx, &vy, &vw, &vh);
  HTMLBox first{};
  const HTMLBox *b = HTMLBoxAt(info, info->layout.left_margin + 3, info->layout.top_margin + 3, &first);
  if (b == nullptr || b->element->anchor == nullptr) {
    std::fprintf(stderr, "no link at the page's top-left\n");
    return 1;
  }
  const int line_y = b->y + b->height / 2;
  constexpr int kMotions = 20000;
  t0 = Clock::now();
  for (int i = 0; i < kMotions; i++) {
    // Alternately over the first word of the page and a word further on
    // the same line: a new link each time.
    RenderMotion(render, i % 2 == 0 ? b->x + 2 : b->x + 200, line_y);
  }
  const double change_us = Seconds(t0) / kMotions * 1e6;
  Pump(ctx);
  t0 = Clock::now();
  for (int i = 0; i < kMotions; i++) RenderMotion(render, b->x + 1 + i % (b->width - 2), line_y);
  const double same_us = Seconds(t0) / kMotions * 1e6;
  std::printf("motion hook, link to link (message line redrawn): %.1f us per motion\n", change_us);
  std::printf("motion hook, within one link: %.2f us per motion\n", same_us);

  // 3. Events, over the part in view.
  Window window = GUIGetWindow(gui);
  int ox, oy;
  GUIGetDrawOrigin(gui, &ox, &oy);
  const int span_w = std::max(std::min(vw, 600) - 20, 1), span_h = std::max(vh - 20, 1);
  auto send = [&](int i) {
    XEvent ev{};
    ev.xmotion.type = MotionNotify;
    ev.xmotion.display = ctx->display;
    ev.xmotion.window = window;
    ev.xmotion.root = DefaultRootWindow(ctx->display);
    ev.xmotion.x = vx - ox + 10 + (i * 37) % span_w;
    ev.xmotion.y = vy - oy + 10 + (i * 53) % span_h;
    ev.xmotion.same_screen = True;
    XSendEvent(ctx->display, window, False, PointerMotionMask, &ev);
  };
  constexpr int kEvents = 2000;
  t0 = Clock::now();
  for (int i = 0; i < kEvents; i++) {
    send(i);
    Pump(ctx);
  }
  const double single_us = Seconds(t0) / kEvents * 1e6;
  constexpr int kBursts = 20, kBurst = 200;
  t0 = Clock::now();
  for (int k = 0; k < kBursts; k++) {
    for (int i = 0; i < kBurst; i++) send(i);
    Pump(ctx);
  }
  const double burst_us = Seconds(t0) / (kBursts * kBurst) * 1e6;
  std::printf("motion events, one at a time: %.0f us per event (the X round trip included)\n",
              single_us);
  std::printf("motion events, queued in bursts of %d: %.1f us per event\n", kBurst, burst_us);

  HeadDestroy(head);
  Pump(ctx);
  std::remove(page.c_str());
  std::remove(resources.c_str());
  rmdir(dir);
  return 0;
}
