// Plain text documents of 50 MB through the file handler into a view, three
// kinds: ordinary text (60-byte lines), 50 MiB of newlines, and one single
// line of 50 MB. For each it prints: the time from open to the first drawn
// line and to the end of data, the longest single dispatch of the event
// loop while loading (how long the window could not answer), a jump to the
// end, one page down near the start and near the end (the single line goes
// sideways instead), and the peak RSS against the program's base; then the
// same document from a handler that hands over all of it at once (as a
// document kept in memory arrives).
// Each kind runs in a process of its own so that the peaks are its own.
//   bench_plain_bench [megabytes]      (default 50)
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "plain/plain.h"
#include "protocols/file.h"
#include "view/gui.h"
#include "view/render.h"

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

void NoteFirstLine(Viewer *v) {
  if (v->have_first || !InfoOf(v) || InfoOf(v)->lines.count == 0) return;
  XSync(GUIGetDisplay(v->gui), False);
  v->first_line = Clock::now();
  v->have_first = true;
}

void OnInit(Data *data, void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  v->render = RenderCreate(nullptr, v->gui, data, RenderFind(DataGetContext(data), "text/plain"),
                           nullptr, nullptr, nullptr, nullptr, nullptr);
}
void OnAdd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (v->render) RenderAdd(v->render);
  NoteFirstLine(v);
}
void OnEnd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (v->render) RenderEnd(v->render);
  v->ended = true;
}
void OnStop(void *closure, const char *) { static_cast<Viewer *>(closure)->stopped = true; }
void OnMessage(void *, const char *) {}

void Wake(XtPointer, XtIntervalId *) {}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Kilobytes of a "Vm..." line of /proc/self/status.
long StatusKB(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

// One turn of the loop; a short timer makes it return after work procedures
// too (XtAppProcessEvent otherwise waits for an event).
void Turn(XtAppContext app) {
  XtIntervalId id = XtAppAddTimeOut(app, 2, Wake, nullptr);
  XtAppProcessEvent(app, XtIMAll);
  XtRemoveTimeOut(id);
}

// Serves everything pending, exposures included, and waits for the server.
void Drain(BrowserContext *ctx) {
  for (int round = 0; round < 3; round++) {
    XSync(ctx->display, False);
    while (XtAppPending(ctx->app)) XtAppProcessEvent(ctx->app, XtIMAll);
  }
}

// Mean time of count scroll actions (unit, step) with their redrawing.
double ScrollCost(BrowserContext *ctx, GUI *gui, const char *unit, int count) {
  String params[] = {const_cast<String>(unit), const_cast<String>("1")};
  Drain(ctx);
  auto t0 = Clock::now();
  for (int i = 0; i < count; i++) {
    XtCallActionProc(GUIGetWidget(gui), "scroll", nullptr, params, 2);
    Drain(ctx);
  }
  return Ms(Clock::now() - t0) / count;
}

// "x-memory:" documents: g_memory, delivered whole from one task.
std::string g_memory;
struct Memory {
  Source *source;
  MIMEHeader *mime;
  Task *task;
};
void MemoryDeliver(void *closure) {
  auto *m = static_cast<Memory *>(closure);
  m->task = nullptr;
  SourceInit(m->source, false);
  SourceAdd(m->source);
  SourceEnd(m->source);
}
void *MemoryInit(Source *source, Request *request, void *) {
  auto *m = new Memory{source, MIMECreate(), nullptr};
  MIMEAddField(m->mime, "content-type", "text/plain");
  MIMEAddField(m->mime, "x-url", RequestGetURL(request));
  m->task = TaskSchedule(SourceGetContext(source), MemoryDeliver, m);
  return m;
}
void MemoryStop(void *) {}
void MemoryDestroy(void *instance) {
  auto *m = static_cast<Memory *>(instance);
  if (m->task) TaskRemove(SourceGetContext(m->source), m->task);
  MIMEDestroy(m->mime);
  delete m;
}
void MemoryGetData(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  *bytes = g_memory.data();
  *length = g_memory.size();
  *mime = static_cast<Memory *>(instance)->mime;
}
const SourceHooks kMemoryHooks = {
    .name = "x-memory",
    .closure = nullptr,
    .init = MemoryInit,
    .stop = MemoryStop,
    .destroy = MemoryDestroy,
    .class_destroy = nullptr,
    .getdata = MemoryGetData,
    .fix_url = nullptr,
};

std::string ReadAll(const char *path) {
  std::string bytes;
  FILE *f = std::fopen(path, "r");
  char buffer[1 << 16];
  size_t n;
  while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  if (f) std::fclose(f);
  return bytes;
}

// Opens url in v and runs the loop until every line is in; the longest
// single dispatch of the loop goes to *longest.
PlainInfo *Load(BrowserContext *ctx, Viewer *v, const std::string &url, Data **data,
                double *longest) {
  static const DataCallbacks callbacks = {nullptr, OnInit, OnAdd, OnEnd, OnStop, OnMessage};
  v->start = Clock::now();
  *data = DataCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), &callbacks, v);
  while (*data && !v->stopped) {
    PlainInfo *info = InfoOf(v);
    if (v->ended && info && info->finished) break;
    auto t0 = Clock::now();
    Turn(ctx->app);
    *longest = std::max(*longest, Ms(Clock::now() - t0));
    NoteFirstLine(v);
  }
  XSync(ctx->display, False);
  v->end = Clock::now();
  if (!InfoOf(v) || !v->ended) {
    std::fprintf(stderr, "load failed\n");
    return nullptr;
  }
  return InfoOf(v);
}

enum class Kind { text, newlines, single_line };

void WriteFile(const char *path, Kind kind, size_t bytes) {
  FILE *f = std::fopen(path, "w");
  std::string chunk;
  if (kind == Kind::newlines) chunk.assign(1 << 20, '\n');
  if (kind == Kind::single_line)
    for (int i = 0; chunk.size() < (1 << 20); i++) chunk += "w" + std::to_string(i) + " ";
  size_t written = 0;
  for (long i = 0; written < bytes; i++) {
    if (kind == Kind::text) {
      char line[80];
      const int n = std::snprintf(line, sizeof line,
                                  "%08ld the quick brown fox jumps over the lazy dog again\n", i);
      std::fwrite(line, 1, static_cast<size_t>(n), f);
      written += static_cast<size_t>(n);
    } else {
      const size_t n = std::min(chunk.size(), bytes - written);
      std::fwrite(chunk.data(), 1, n, f);
      written += n;
    }
  }
  std::fclose(f);
}

int RunCase(Kind kind, const char *name, size_t bytes) {
  char path[] = "/tmp/vorlane-plain-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  close(fd);
  WriteFile(path, kind, bytes);

  int argc = 1;
  char arg0[] = "plain_bench";
  char *argv[] = {arg0, nullptr};
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (!ctx) return 1;
  if (!ProtocolFind(ctx, "file")) FileRegister(ctx);
  ProtocolRegister(ctx, &kMemoryHooks);
  if (!RenderFind(ctx, "text/plain")) PlainRegister(ctx);
  Widget shell = XtVaAppCreateShell("vorlane", "Vorlane", applicationShellWidgetClass,
                                    ctx->display, nullptr);
  Viewer v;
  v.gui = GUICreateToplevel(ctx, shell, nullptr, nullptr);
  XtRealizeWidget(shell);
  Drain(ctx);
  const long base_kb = StatusKB("VmRSS:");

  const std::string url = std::string("file:") + path;
  Data *data = nullptr;
  double longest = 0;
  PlainInfo *info = Load(ctx, &v, url, &data, &longest);
  if (!info) return 1;
  Drain(ctx);
  int x, y, w, h;
  GUIGetDimensions(v.gui, &w, &h);
  std::printf("%s: %zu bytes, %lld lines, document %d x %d pixels\n", name, info->length,
              info->lines.count, w, h);
  std::printf("  first drawn line:        %9.1f ms\n", Ms(v.first_line - v.start));
  std::printf("  end of data, all lines:  %9.1f ms\n", Ms(v.end - v.start));
  std::printf("  longest loop dispatch:   %9.1f ms\n", longest);

  const bool sideways = kind == Kind::single_line;
  const char *unit = sideways ? "column" : "page";
  const int rounds = 20;
  const double near_start = ScrollCost(ctx, v.gui, unit, rounds);
  auto t0 = Clock::now();
  if (sideways)
    GUISetScrollPosition(v.gui, INT_MIN, 0);
  else
    GUISetScrollPosition(v.gui, 0, INT_MIN);
  Drain(ctx);
  const double jump = Ms(Clock::now() - t0);
  GUIGetViewport(v.gui, &x, &y, &w, &h);
  // Back from the end far enough for the rounds to stay short of it.
  if (sideways)
    GUISetScrollPosition(v.gui, -(x - 60 * rounds), 0);
  else
    GUISetScrollPosition(v.gui, 0, -(y - (h + 10) * rounds));
  const double near_end = ScrollCost(ctx, v.gui, unit, rounds);
  GUIGetViewport(v.gui, &x, &y, &w, &h);
  std::printf("  jump to the end:         %9.2f ms (now at %d, %d)\n", jump, x, y);
  std::printf("  one %s step near the start: %7.3f ms\n", unit, near_start);
  std::printf("  one %s step near the end:   %7.3f ms\n", unit, near_end);
  const long peak_kb = StatusKB("VmHWM:");
  std::printf("  RSS: base %ld KiB, peak %ld KiB; bound (base + bytes + 4 per line) %lld KiB\n",
              base_kb, peak_kb,
              base_kb + static_cast<long long>(info->length + 4 * info->lines.count) / 1024);
  std::printf("  line index: %zu marks, %zu bytes allocated\n", info->lines.mark_count,
              info->lines.mark_capacity * sizeof(PlainMark));

  // All of it in one delivery.
  g_memory = ReadAll(path);
  Viewer again;
  again.gui = v.gui;
  GUIReset(v.gui);
  RenderDestroy(v.render);
  Data *shared = nullptr;
  double longest_again = 0;
  if (Load(ctx, &again, "x-memory:doc", &shared, &longest_again)) {
    std::printf("  in one delivery: all lines %.1f ms, longest loop dispatch %.1f ms\n",
                Ms(again.end - again.start), longest_again);
    GUIReset(v.gui);
    RenderDestroy(again.render);
  }
  if (shared) DataDestroy(shared);
  DataDestroy(data);
  GUIDestroy(v.gui);
  XtDestroyWidget(shell);
  std::remove(path);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  struct Case {
    Kind kind;
    const char *name;
    size_t bytes;
  } cases[] = {
      {Kind::text, "text", megabytes * 1000 * 1000},
      {Kind::newlines, "newlines", megabytes << 20},
      {Kind::single_line, "single line", megabytes * 1000 * 1000},
  };
  int status = 0;
  for (const Case &c : cases) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const int result = RunCase(c.kind, c.name, c.bytes);
      std::fflush(stdout);
      _exit(result);
    }
    int child = 0;
    waitpid(pid, &child, 0);
    if (!WIFEXITED(child) || WEXITSTATUS(child) != 0) status = 1;
  }
  return status;
}
