#include "pipeline/task.h"

#include <time.h>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"

// How long one work-procedure call may run before it hands control back to
// the Toolkit, and how often it asks whether X input is waiting.
constexpr long kSliceNanoseconds = 4 * 1000 * 1000;
constexpr int kInputCheckInterval = 16;

static long long NowNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

static bool InputWaiting(BrowserContext *ctx) {
  if (ctx->display != nullptr && XEventsQueued(ctx->display, QueuedAfterReading) > 0) return true;
  return (XtAppPending(ctx->app) & (XtIMXEvent | XtIMAlternateInput)) != 0;
}

// Runs queued tasks in order, including tasks queued meanwhile. Returning
// False keeps the procedure registered: the Toolkit serves pending input and
// timers, then calls it again. True (queue empty) unregisters it.
static Boolean RunTasks(XtPointer closure) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  long long start = NowNanoseconds();
  int taken = 0;
  while (auto *t = static_cast<Task *>(ListPopHead(ctx->tasks))) {
    TaskFn fn = t->fn;
    void *arg = t->closure;
    // Recycled before the call, so that TaskRemove on a task that is running
    // (or has run) finds nothing queued.
    t->fn = nullptr;
    ListAddHead(ctx->spare_tasks, t);
    fn(arg);
    if (ListEmpty(ctx->tasks)) break;
    if (NowNanoseconds() - start >= kSliceNanoseconds) return False;
    if (++taken % kInputCheckInterval == 0 && InputWaiting(ctx)) return False;
  }
  ctx->work_proc_id = 0;
  return True;
}

Task *TaskSchedule(BrowserContext *ctx, TaskFn fn, void *closure) {
  auto *t = static_cast<Task *>(ListPopHead(ctx->spare_tasks));
  if (t == nullptr) t = MPNew<Task>(ctx->pool);
  t->fn = fn;
  t->closure = closure;
  ListAddTail(ctx->tasks, t);
  if (ctx->work_proc_id == 0) {
    ctx->work_proc_id = XtAppAddWorkProc(ctx->app, RunTasks, ctx);
    CheckOrAbort(ctx->work_proc_id != 0, "Made bad assumption about XtAppAddWorkProc");
  }
  return t;
}

void TaskRemove(BrowserContext *ctx, Task *task) {
  if (task == nullptr) return;
  for (void *t = ListGetFirst(ctx->tasks); t != nullptr; t = ListGetNext(ctx->tasks)) {
    if (t == task) {
      ListDelete(ctx->tasks, task);
      task->fn = nullptr;
      ListAddHead(ctx->spare_tasks, task);
      return;
    }
  }
}
