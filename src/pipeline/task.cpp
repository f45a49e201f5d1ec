#include "pipeline/task.h"

#include <time.h>

#include "foundation/list.h"
#include "foundation/main.h"
#include "foundation/mempool.h"

namespace {

struct TaskQueue {
  Task *head, *tail;  // queued, FIFO
  Task *spare;        // run records, for reuse
};

// How long one work-procedure call may run before it hands control back to
// the Toolkit, and how often it asks whether X input is waiting.
constexpr long kSliceNanoseconds = 4 * 1000 * 1000;
constexpr int kInputCheckInterval = 16;

}  // namespace

static TaskQueue *QueueOf(BrowserContext *ctx) {
  auto *q = static_cast<TaskQueue *>(ListGetFirst(ctx->tasks));
  if (q == nullptr) {
    q = MPNew<TaskQueue>(ctx->pool);
    ListAddHead(ctx->tasks, q);
  }
  return q;
}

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
  TaskQueue *q = QueueOf(ctx);
  long long start = NowNanoseconds();
  int taken = 0;
  while (q->head != nullptr) {
    Task *t = q->head;
    q->head = t->next;
    if (q->head == nullptr) q->tail = nullptr;
    TaskFn fn = t->cancelled ? nullptr : t->fn;
    void *arg = t->closure;
    // Recycled before the call, so that TaskRemove on a task that is running
    // (or has run) finds nothing queued.
    t->fn = nullptr;
    t->next = q->spare;
    q->spare = t;
    if (fn != nullptr) fn(arg);
    if (q->head == nullptr) break;
    if (NowNanoseconds() - start >= kSliceNanoseconds) return False;
    if (++taken % kInputCheckInterval == 0 && InputWaiting(ctx)) return False;
  }
  ctx->work_proc_id = 0;
  return True;
}

Task *TaskSchedule(BrowserContext *ctx, TaskFn fn, void *closure) {
  TaskQueue *q = QueueOf(ctx);
  Task *t = q->spare;
  if (t != nullptr) {
    q->spare = t->next;
  } else {
    t = MPNew<Task>(ctx->pool);
  }
  t->fn = fn;
  t->closure = closure;
  t->cancelled = false;
  t->next = nullptr;
  if (q->tail != nullptr) q->tail->next = t; else q->head = t;
  q->tail = t;
  if (ctx->work_proc_id == 0) {
    ctx->work_proc_id = XtAppAddWorkProc(ctx->app, RunTasks, ctx);
    CheckOrAbort(ctx->work_proc_id != 0, "Made bad assumption about XtAppAddWorkProc");
  }
  return t;
}

void TaskRemove(BrowserContext *ctx, Task *task) {
  if (task == nullptr) return;
  TaskQueue *q = QueueOf(ctx);
  for (Task *t = q->head; t != nullptr; t = t->next) {
    if (t == task) {
      t->cancelled = true;
      return;
    }
  }
}
