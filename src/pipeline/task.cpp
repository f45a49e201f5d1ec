#include "pipeline/task.h"

#include <time.h>

#include <cstdint>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "pipeline/state.h"

// How long one work-procedure call may run before it hands control back to
// the Toolkit, and how often it asks whether X input is waiting.
constexpr long kSliceNanoseconds = 4 * 1000 * 1000;
constexpr int kInputCheckInterval = 16;
// The Toolkit calls work procedures only when no input is ready; a socket
// that is always readable would hold every task back until it went quiet.
// A timer (timers come before input) runs a slice after this long instead.
constexpr unsigned long kStarvedMilliseconds = 10;

struct TaskRecord {
  TaskFn fn;
  void *closure;
  std::uintptr_t id;  // of the scheduling it serves; 0 while spare
};

// Ids count up for the whole process; a pointer-sized counter never wraps in
// practice, so no two schedulings share one.
static std::uintptr_t g_last_id = 0;

static Task *HandleOf(std::uintptr_t id) { return reinterpret_cast<Task *>(id); }
static std::uintptr_t IdOf(const Task *task) { return reinterpret_cast<std::uintptr_t>(task); }

static long long NowNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

static bool InputWaiting(BrowserContext *ctx) {
  if (ctx->display != nullptr && XEventsQueued(ctx->display, QueuedAfterReading) > 0) return true;
  return (XtAppPending(ctx->app) & (XtIMXEvent | XtIMAlternateInput)) != 0;
}

static void Recycle(BrowserContext *ctx, TaskRecord *t) {
  t->fn = nullptr;
  t->id = 0;
  ctx->pipeline->spare_tasks.PushFront(t);
}

// Runs queued tasks in order, including tasks queued meanwhile, for one
// slice. True when the queue is empty.
static bool RunSlice(BrowserContext *ctx) {
  long long start = NowNanoseconds();
  int taken = 0;
  PoolList<TaskRecord *> &tasks = ctx->pipeline->tasks;
  while (!tasks.Empty()) {
    TaskRecord *t = tasks.PopFront();
    TaskFn fn = t->fn;
    void *arg = t->closure;
    // Recycled before the call, so that removing the running task (or one
    // that ran) finds nothing queued under its id.
    Recycle(ctx, t);
    fn(arg);
    if (tasks.Empty()) break;
    if (NowNanoseconds() - start >= kSliceNanoseconds) return false;
    if (++taken % kInputCheckInterval == 0 && InputWaiting(ctx)) return false;
  }
  return true;
}

static void RunStarved(XtPointer closure, XtIntervalId *);

static void StartStarvedTimer(BrowserContext *ctx) {
  ctx->pipeline->task_timer_id = XtAppAddTimeOut(ctx->app, kStarvedMilliseconds, RunStarved, ctx);
}

// Both ways of running tasks end with the queue.
static void Unregister(BrowserContext *ctx) {
  if (ctx->pipeline->work_proc_id != 0) XtRemoveWorkProc(ctx->pipeline->work_proc_id);
  ctx->pipeline->work_proc_id = 0;
  if (ctx->pipeline->task_timer_id != 0) XtRemoveTimeOut(ctx->pipeline->task_timer_id);
  ctx->pipeline->task_timer_id = 0;
}

// Returning False keeps the procedure registered: the Toolkit serves pending
// input and timers, then calls it again. True (queue empty) unregisters it.
static Boolean RunTasks(XtPointer closure) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  if (!RunSlice(ctx)) return False;
  // The Toolkit drops the procedure itself on True.
  ctx->pipeline->work_proc_id = 0;
  Unregister(ctx);
  return True;
}

static void RunStarved(XtPointer closure, XtIntervalId *) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  ctx->pipeline->task_timer_id = 0;
  if (RunSlice(ctx))
    Unregister(ctx);
  else
    StartStarvedTimer(ctx);
}

Task *TaskSchedule(BrowserContext *ctx, TaskFn fn, void *closure) {
  PipelineState *state = ctx->pipeline;
  TaskRecord *t = state->spare_tasks.Empty() ? MPNew<TaskRecord>(ctx->pool) : state->spare_tasks.PopFront();
  t->fn = fn;
  t->closure = closure;
  t->id = ++g_last_id;
  state->tasks.PushBack(t);
  if (ctx->pipeline->work_proc_id == 0) {
    ctx->pipeline->work_proc_id = XtAppAddWorkProc(ctx->app, RunTasks, ctx);
    CheckOrAbort(ctx->pipeline->work_proc_id != 0, "XtAppAddWorkProc gave no work procedure id");
  }
  if (ctx->pipeline->task_timer_id == 0) StartStarvedTimer(ctx);
  return HandleOf(t->id);
}

void TaskRemove(BrowserContext *ctx, Task *task) {
  std::uintptr_t id = IdOf(task);
  if (id == 0) return;
  for (TaskRecord *t : ctx->pipeline->tasks) {
    if (t->id == id) {
      ctx->pipeline->tasks.Remove(t);
      Recycle(ctx, t);
      return;
    }
  }
}
