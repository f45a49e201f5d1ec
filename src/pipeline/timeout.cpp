/*
 * Runs delayed calls on Xt timers and finds their records by search: the Toolkit's timer id leads
 * Fire to a record, the counted id inside the handle leads TimeoutDestroy to it. A fired record
 * stays in ctx->timeouts until TimeoutDestroy moves it to the spare list, where TimeoutCreate
 * looks before allocating.
 */
#include "pipeline/timeout.h"

#include <X11/Intrinsic.h>

#include <cstdint>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"

namespace {

struct TimeoutRecord {
  XtIntervalId timer;  // 0 once fired
  TimeoutFn fn;
  void *closure;
  std::uintptr_t id;   // of the timeout it serves; 0 while spare
};

}  // namespace

// Counted for the whole process, so no two timeouts share an id.
static std::uintptr_t g_last_id = 0;

static Timeout *HandleOf(std::uintptr_t id) { return reinterpret_cast<Timeout *>(id); }
static std::uintptr_t IdOf(const Timeout *timeout) { return reinterpret_cast<std::uintptr_t>(timeout); }

static void Fire(XtPointer closure, XtIntervalId *id) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  auto *t = static_cast<TimeoutRecord *>(ListGetFirst(ctx->timeouts));
  while (t != nullptr && t->timer != *id) t = static_cast<TimeoutRecord *>(ListGetNext(ctx->timeouts));
  CheckOrAbort(t != nullptr, "Jam!");
  // Cleared before the call because Xt has already dropped a fired timer: a TimeoutDestroy from
  // inside fn then skips XtRemoveTimeOut. Nothing may touch t after fn, which can recycle the
  // record or reuse it for a new timeout.
  t->timer = 0;
  t->fn(HandleOf(t->id), t->closure);
}

Timeout *TimeoutCreate(BrowserContext *ctx, unsigned long milliseconds, TimeoutFn fn,
                       void *closure) {
  auto *t = static_cast<TimeoutRecord *>(ListPopHead(ctx->spare_timeouts));
  if (t == nullptr) t = MPNew<TimeoutRecord>(ctx->pool);
  t->fn = fn;
  t->closure = closure;
  // Incremented before use, so the first id is 1 and 0 stays free for NULL handles and spare
  // records.
  t->id = ++g_last_id;
  ListAddHead(ctx->timeouts, t);
  t->timer = XtAppAddTimeOut(ctx->app, milliseconds, Fire, ctx);
  return HandleOf(t->id);
}

// The handle carries no context; the timeouts of the program's one context
// are searched for it.
void TimeoutDestroy(Timeout *timeout) {
  BrowserContext *ctx = g_context;
  std::uintptr_t id = IdOf(timeout);
  if (ctx == nullptr || id == 0) return;
  TimeoutRecord *t = nullptr;
  for (void *it = ListGetFirst(ctx->timeouts); it != nullptr && t == nullptr;
       it = ListGetNext(ctx->timeouts)) {
    if (static_cast<TimeoutRecord *>(it)->id == id) t = static_cast<TimeoutRecord *>(it);
  }
  if (t == nullptr) return;
  ListDelete(ctx->timeouts, t);
  if (t->timer != 0) XtRemoveTimeOut(t->timer);
  t->timer = 0;
  t->fn = nullptr;
  t->id = 0;
  ListAddHead(ctx->spare_timeouts, t);
}
