// Task and timeout throughput, and whether steady scheduling allocates.
//
// Prints: nanoseconds per TaskSchedule and per task run (batches queued
// before the loop turns), per timeout create+destroy and per timeout that
// fires and is destroyed; then the bytes the context's pool and the C heap
// grew by over a long steady phase (both must be 0: the spare chains recycle
// every record).
#include <malloc.h>

#include <chrono>
#include <cstdio>

#include "app/main.h"
#include "foundation/mempool.h"
#include "pipeline/state.h"
#include "pipeline/task.h"
#include "pipeline/timeout.h"

namespace {

using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

void Wake(XtPointer, XtIntervalId *) {}

// Turns the event loop until cond holds; a short timer keeps
// XtAppProcessEvent from blocking once nothing else is left.
template <typename Cond> void RunUntil(BrowserContext *ctx, Cond cond) {
  while (!cond()) {
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 1, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
}

long g_counter;
Clock::time_point g_last_ran;
void Count(void *) { g_counter++; }
void Mark(void *) { g_last_ran = Clock::now(); }
void CountTimeout(Timeout *t, void *closure) {
  g_counter++;
  TimeoutDestroy(static_cast<BrowserContext *>(closure), t);
}

}  // namespace

// One pass over every measurement; printing only when asked.
void Measure(BrowserContext *ctx, bool print) {
  auto idle = [&] { return ctx->pipeline->work_proc_id == 0; };
  constexpr int kBatch = 1000;
  constexpr int kBatches = 2000;
  // Warm up: the first batch fills the spare chain.
  for (int i = 0; i < kBatch; i++) TaskSchedule(ctx, Count, nullptr);
  RunUntil(ctx, idle);

  Clock::duration scheduling{}, running{};
  g_counter = 0;
  for (int b = 0; b < kBatches; b++) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch - 1; i++) TaskSchedule(ctx, Count, nullptr);
    TaskSchedule(ctx, Mark, nullptr);
    auto t1 = Clock::now();
    RunUntil(ctx, idle);
    scheduling += t1 - t0;
    running += g_last_ran - t1;
  }
  long tasks = static_cast<long>(kBatch) * kBatches;
  if (g_counter != tasks - kBatches) if (print) std::printf("WARNING: %ld of %ld tasks ran\n", g_counter, tasks);
  if (print) std::printf("tasks: %ld scheduled in batches of %d\n", tasks, kBatch);
  if (print) std::printf("  TaskSchedule           %8.1f ns/task\n", Nanoseconds(scheduling) / double(tasks));
  if (print) std::printf("  run (work procedure)   %8.1f ns/task\n", Nanoseconds(running) / double(tasks));

  constexpr int kTimeouts = 200000;
  auto t0 = Clock::now();
  for (int i = 0; i < kTimeouts; i++) TimeoutDestroy(ctx, TimeoutCreate(ctx, 100000, CountTimeout, ctx));
  auto t1 = Clock::now();
  if (print) std::printf("timeouts: create + destroy before firing %8.1f ns/timeout (%d)\n",
              Nanoseconds(t1 - t0) / kTimeouts, kTimeouts);

  constexpr int kFired = 20000;
  constexpr int kWave = 1000;
  g_counter = 0;
  t0 = Clock::now();
  for (int w = 0; w < kFired / kWave; w++) {
    long target = g_counter + kWave;
    for (int i = 0; i < kWave; i++) TimeoutCreate(ctx, 0, CountTimeout, nullptr);
    while (g_counter < target) XtAppProcessEvent(ctx->app, XtIMTimer);
  }
  t1 = Clock::now();
  if (print) std::printf("timeouts: create + fire + destroy       %8.1f ns/timeout (%d, 0 ms delay)\n",
              Nanoseconds(t1 - t0) / kFired, kFired);

}

int main(int argc, char **argv) {
  BrowserContext *ctx = ContextCreate(&argc, argv, false);
  if (ctx == nullptr) return 1;

  // The first pass fills the spare chains (and the Toolkit's own timer
  // records) up to the peak number of live records; the second must not
  // take any more memory.
  Measure(ctx, false);
  std::printf("task_bench (second pass of two)\n");  // stdout's buffer is allocated now, not below
  size_t pool_before = MPTotalBytes(ctx->pool);
  size_t heap_before = mallinfo2().uordblks;
  Measure(ctx, true);
  size_t pool_after = MPTotalBytes(ctx->pool);
  size_t heap_after = mallinfo2().uordblks;
  std::printf("steady state: context pool grew by %zu bytes, C heap by %zd bytes -> %s\n",
              pool_after - pool_before, static_cast<ssize_t>(heap_after - heap_before),
              pool_after == pool_before ? "records recycled, no allocation" : "ALLOCATES");
  ContextDestroy(ctx);
  return 0;
}
