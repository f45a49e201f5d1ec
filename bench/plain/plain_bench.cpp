// Loads a 20 MB, 400 000-line text file through the file handler into a
// plain text view and prints: the time to the first drawn line, the time to
// the end of data, and the cost of one full-window expose near the end of the
// canvas next to the same expose near its start.
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main.h"
#include "foundation/mempool.h"
#include "pipeline/cmisc.h"
#include "view/render.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "plain/plain.h"
#include "protocols/file.h"
#include "view/gui.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Viewer {
  GUI *gui = nullptr;
  Render *render = nullptr;
  Clock::time_point start, first_line, end;
  bool have_first = false, ended = false, stopped = false;
};

PlainInfo *InfoOf(Viewer *v) {
  return v->render ? static_cast<PlainInfo *>(v->render->instance) : nullptr;
}

void OnInit(Data *data, void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  v->render = RenderCreate(nullptr, v->gui, data, RenderFind(DataGetContext(data), "text/plain"),
                           nullptr, nullptr, nullptr, nullptr, nullptr);
}
void OnAdd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (!v->render) return;
  RenderAdd(v->render);
  if (!v->have_first && InfoOf(v)->lines.count > 0) {
    XSync(GUIGetDisplay(v->gui), False);
    v->first_line = Clock::now();
    v->have_first = true;
  }
}
void OnEnd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (v->render) RenderEnd(v->render);
  XSync(GUIGetDisplay(v->gui), False);
  v->end = Clock::now();
  v->ended = true;
}
void OnStop(void *closure, const char *) { static_cast<Viewer *>(closure)->stopped = true; }
void OnMessage(void *, const char *) {}

void Wake(XtPointer, XtIntervalId *) {}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Mean time of one full-window expose at the current scroll position,
// including the server's work (XSync).
double ExposeCost(PlainInfo *info, GUI *gui, int rounds) {
  int x, y, w, h;
  GUIGetViewport(gui, &x, &y, &w, &h);
  Display *dpy = GUIGetDisplay(gui);
  XSync(dpy, False);
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; i++) {
    PlainExpose(info, x, y, w, h);
    XSync(dpy, False);
  }
  return Ms(Clock::now() - t0) / rounds;
}

}  // namespace

int main(int argc, char **argv) {
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (!ctx) return 1;
  if (!ProtocolFind(ctx, "file")) FileRegister(ctx);
  if (!RenderFind(ctx, "text/plain")) PlainRegister(ctx);

  char path[] = "/tmp/vorlane-plain-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  FILE *f = fdopen(fd, "w");
  const char *lines_env = std::getenv("PLAIN_BENCH_LINES");
  const int kLines = lines_env ? std::atoi(lines_env) : 400000;
  size_t total = 0;
  for (int i = 0; i < kLines; i++) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%08d the quick brown fox jumps over lazy dogs\n", i);
    std::fwrite(line, 1, static_cast<size_t>(n), f);
    total += static_cast<size_t>(n);
  }
  std::fclose(f);

  Widget shell = XtVaAppCreateShell("vorlane", "Vorlane", applicationShellWidgetClass,
                                    ctx->display, nullptr);
  Viewer v;
  v.gui = GUICreateToplevel(nullptr, shell, nullptr, nullptr);
  XtRealizeWidget(shell);
  XSync(ctx->display, False);

  static const DataCallbacks callbacks = {nullptr, OnInit, OnAdd, OnEnd, OnStop, OnMessage};
  const std::string url = std::string("file:") + path;
  v.start = Clock::now();
  Data *data = DataCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), &callbacks, &v);
  // XtAppProcessEvent returns only for an event, a timer or input, not after
  // work procedures: a short timer keeps the loop checking.
  while (data && !v.ended && !v.stopped) {
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 5, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
  PlainInfo *info = InfoOf(&v);
  if (!info || !v.ended) {
    std::fprintf(stderr, "load failed\n");
    return 1;
  }
  std::printf("document: %zu bytes, %lld lines\n", total, info->lines.count);
  std::printf("first drawn line: %.2f ms\n", Ms(v.first_line - v.start));
  std::printf("end of data:      %.2f ms\n", Ms(v.end - v.start));

  const int rounds = 50;
  GUISetScrollPosition(v.gui, 0, 0);
  const double near_start = ExposeCost(info, v.gui, rounds);
  GUISetScrollPosition(v.gui, 0, -1000000);
  int x, y, w, h;
  GUIGetViewport(v.gui, &x, &y, &w, &h);
  const double near_end = ExposeCost(info, v.gui, rounds);
  std::printf("full-window expose near the start (y=0):  %.3f ms\n", near_start);
  std::printf("full-window expose near the end (y=%d): %.3f ms\n", y, near_end);

  GUIReset(v.gui);
  RenderDestroy(v.render);
  DataDestroy(data);
  GUIDestroy(v.gui);
  XtDestroyWidget(shell);
  std::remove(path);
  return 0;
}
