/*
 * Runs delayed calls on one-shot Toolkit timers. TimeoutCreate lists a record and arms its timer,
 * Fire finds that record by timer id and calls its function, and TimeoutDestroy finds it by handle
 * id and moves it to the spare list. A fired record stays listed until it is destroyed.
 */
#include "pipeline/timeout.h"

#include <X11/Intrinsic.h>

#include <cstdint>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "pipeline/state.h"

struct TimeoutRecord {
  XtIntervalId timer;  // 0 once fired
  TimeoutFn fn;
  void *closure;
  std::uintptr_t id;   // of the timeout it serves; 0 while spare
};

// Counted for the whole process, so no two timeouts share an id.
static std::uintptr_t g_last_id = 0;

static Timeout *HandleOf(std::uintptr_t id) { return reinterpret_cast<Timeout *>(id); }
static std::uintptr_t IdOf(const Timeout *timeout) { return reinterpret_cast<std::uintptr_t>(timeout); }

static void Fire(XtPointer closure, XtIntervalId *id) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  TimeoutRecord *fired = nullptr;
  for (TimeoutRecord *t : ctx->pipeline->timeouts) {
    if (t->timer == *id) {
      fired = t;
      break;
    }
  }
  CheckOrAbort(fired != nullptr, "A Toolkit timer fired that no active timeout owns");
  // Cleared before the call, so that TimeoutDestroy inside fn does not remove a timer the Toolkit
  // has already dropped. fn may recycle this record, so nothing reads it afterwards.
  fired->timer = 0;
  fired->fn(HandleOf(fired->id), fired->closure);
}

Timeout *TimeoutCreate(BrowserContext *ctx, unsigned long milliseconds, TimeoutFn fn,
                       void *closure) {
  PipelineState *state = ctx->pipeline;
  TimeoutRecord *t =
      state->spare_timeouts.Empty() ? MPNew<TimeoutRecord>(ctx->pool) : state->spare_timeouts.PopFront();
  t->fn = fn;
  t->closure = closure;
  t->id = ++g_last_id;
  state->timeouts.PushFront(t);
  t->timer = XtAppAddTimeOut(ctx->app, milliseconds, Fire, ctx);
  return HandleOf(t->id);
}

void TimeoutDestroy(BrowserContext *ctx, Timeout *timeout) {
  std::uintptr_t id = IdOf(timeout);
  if (ctx == nullptr || id == 0) return;
  PipelineState *state = ctx->pipeline;
  for (TimeoutRecord *t : state->timeouts) {
    if (t->id != id) continue;
    state->timeouts.Remove(t);
    if (t->timer != 0) XtRemoveTimeOut(t->timer);
    t->timer = 0;
    t->fn = nullptr;
    t->id = 0;
    state->spare_timeouts.PushFront(t);
    // Ids are unique, so no other record can match, and the loop must not go on over a list it has
    // just changed.
    return;
  }
}
