// Disk cache costs through the real pipeline, with a handler that serves
// documents from memory at once (so the figures are the pipeline's and the
// cache's own).
//
// Prints: microseconds per fetch with the cache off and on (the difference is
// the store), per fetch served from the cache (all fetches of a round
// started at once, so that the event loop's own waits do not count), per lookup that misses among
// every entry, for writing the index at close and reading it at the next
// start; for 2000 documents of 16 KiB and for 20 of 2 MiB.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "pipeline/cache.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "pipeline/task.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1000.0;
}

std::string g_body;

std::string Url(int i) { return "vbench://host/documents/page" + std::to_string(i) + ".html"; }

struct Served {
  Source *source;
  BrowserContext *ctx;
  MIMEHeader *mime;
  Task *task;
};

void Deliver(void *closure) {
  auto *s = static_cast<Served *>(closure);
  s->task = nullptr;
  SourceInit(s->source, true);
  SourceEnd(s->source);
}

void *Init(Source *source, Request *request, void *) {
  auto *s = new Served{source, SourceGetContext(source), MIMECreate(), nullptr};
  MIMEAddField(s->mime, "content-type", "text/html");
  MIMEAddField(s->mime, "x-url", RequestGetURL(request));
  s->task = TaskSchedule(s->ctx, Deliver, s);
  return s;
}
void Stop(void *instance) {
  auto *s = static_cast<Served *>(instance);
  TaskRemove(s->ctx, s->task);
  s->task = nullptr;
}
void Destroy(void *instance) {
  auto *s = static_cast<Served *>(instance);
  Stop(s);
  MIMEDestroy(s->mime);
  delete s;
}
void GetData(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  *bytes = g_body.data();
  *length = g_body.size();
  *mime = static_cast<Served *>(instance)->mime;
}

const SourceHooks kHooks = {.name = "vbench", .closure = nullptr, .init = Init, .stop = Stop,
                            .destroy = Destroy, .class_destroy = nullptr, .getdata = GetData,
                            .fix_url = nullptr};

int g_pending;
void OnInit(Data *, void *) {}
void OnAdd(void *) {}
void OnEnd(void *) { g_pending--; }
void OnStop(void *, const char *) { g_pending--; }
void OnMessage(void *, const char *) {}
const DataCallbacks kCallbacks = {nullptr, OnInit, OnAdd, OnEnd, OnStop, OnMessage};

void Wake(XtPointer, XtIntervalId *) {}

// A short timer keeps XtAppProcessEvent from blocking once nothing is left.
void Turn(BrowserContext *ctx) {
  while (g_pending > 0) {
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 1, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
}

// Fetches urls 0 to count - 1 at once, to their ends, and releases them;
// returns how many the disk served.
int FetchAll(BrowserContext *ctx, int first, int count) {
  std::vector<Data *> data;
  g_pending = count;
  for (int i = first; i < first + count; i++)
    data.push_back(DataCreate(ctx, RequestCreate(ctx, Url(i).c_str(), nullptr), &kCallbacks, nullptr));
  Turn(ctx);
  int from_cache = 0;
  for (Data *d : data) {
    from_cache += d->source->from_cache;
    DataDestroy(d);
  }
  return from_cache;
}

BrowserContext *Start(const std::string &dir, bool cache) {
  std::string resources = dir + "/resources";
  FILE *f = std::fopen(resources.c_str(), "w");
  std::fprintf(f,
               "cache.directory: %s\ncache.persist: true\ncache.maxMegabytes: 1000\n"
               "vorlane.maxDownloads: 100000\n",
               cache ? dir.c_str() : "/nonexistent");
  std::fclose(f);
  setenv("VORLANE_DBFILES", resources.c_str(), 1);
  static char name[] = "cache_bench";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  BrowserContext *ctx = ContextCreate(&argc, argv, false);
  ProtocolRegister(ctx, &kHooks);
  return ctx;
}

void Run(const std::string &dir, int count, size_t size) {
  g_body.assign(size, 'x');
  std::printf("%d documents of %zu KiB\n", count, size >> 10);

  BrowserContext *off = Start(dir, false);
  auto t0 = Clock::now();
  FetchAll(off, 0, count);
  double plain = Micros(Clock::now() - t0) / count;
  ContextDestroy(off);

  BrowserContext *ctx = Start(dir, true);
  t0 = Clock::now();
  FetchAll(ctx, 0, count);
  double stored = Micros(Clock::now() - t0) / count;
  t0 = Clock::now();
  int hits = FetchAll(ctx, 0, count);
  double served = Micros(Clock::now() - t0) / count;
  constexpr int kMisses = 2000;
  t0 = Clock::now();
  int found = 0;
  for (int i = 0; i < kMisses; i++) found += CacheFindEntry(ctx->pipeline->cache, Url(count + i).c_str()) != nullptr;
  double miss = Micros(Clock::now() - t0) / kMisses;
  t0 = Clock::now();
  ContextDestroy(ctx);
  double close = Micros(Clock::now() - t0);

  t0 = Clock::now();
  ctx = Start(dir, true);
  double load = Micros(Clock::now() - t0);
  int loaded = 0;
  for (int i = 0; i < count; i++) loaded += CacheFindEntry(ctx->pipeline->cache, Url(i).c_str()) != nullptr;
  // Leaves nothing behind for the next round.
  ctx->pipeline->cache->persist = false;
  ContextDestroy(ctx);

  std::printf("  fetch, cache off            %10.1f us\n", plain);
  std::printf("  fetch and store             %10.1f us\n", stored);
  std::printf("  served from the cache       %10.1f us   (%d of %d hits)\n", served, hits, count);
  std::printf("  lookup that misses          %10.2f us   among %d entries (%d found)\n", miss, count,
              found);
  std::printf("  close, writing the index    %10.0f us\n", close);
  std::printf("  start, reading the index    %10.0f us   (%d of %d entries)\n", load, loaded, count);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/vorlane-cache-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  Run(dir, 2000, 16 << 10);
  Run(dir, 20, 2 << 20);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
