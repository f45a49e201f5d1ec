#include "pipeline/timeout.h"

#include "foundation/list.h"
#include "foundation/main.h"
#include "foundation/mempool.h"

namespace {

struct TimeoutAnchor {
  Timeout *active;  // newest first
  Timeout *spare;
};

}  // namespace

static TimeoutAnchor *AnchorOf(BrowserContext *ctx) {
  auto *a = static_cast<TimeoutAnchor *>(ListGetFirst(ctx->timeouts));
  if (a == nullptr) {
    a = MPNew<TimeoutAnchor>(ctx->pool);
    ListAddHead(ctx->timeouts, a);
  }
  return a;
}

static void Fire(XtPointer closure, XtIntervalId *id) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  TimeoutAnchor *a = AnchorOf(ctx);
  Timeout *t = a->active;
  while (t != nullptr && t->id != *id) t = t->next;
  CheckOrAbort(t != nullptr, "Jam!");
  t->id = 0;
  t->fn(t, t->closure);
}

Timeout *TimeoutCreate(BrowserContext *ctx, unsigned long milliseconds, TimeoutFn fn,
                       void *closure) {
  TimeoutAnchor *a = AnchorOf(ctx);
  Timeout *t = a->spare;
  if (t != nullptr) {
    a->spare = t->next;
  } else {
    t = MPNew<Timeout>(ctx->pool);
  }
  t->ctx = ctx;
  t->fn = fn;
  t->closure = closure;
  t->prev = nullptr;
  t->next = a->active;
  if (a->active != nullptr) a->active->prev = t;
  a->active = t;
  t->id = XtAppAddTimeOut(ctx->app, milliseconds, Fire, ctx);
  return t;
}

void TimeoutDestroy(Timeout *timeout) {
  TimeoutAnchor *a = AnchorOf(timeout->ctx);
  if (timeout->prev != nullptr) timeout->prev->next = timeout->next; else a->active = timeout->next;
  if (timeout->next != nullptr) timeout->next->prev = timeout->prev;
  if (timeout->id != 0) {
    XtRemoveTimeOut(timeout->id);
    timeout->id = 0;
  }
  timeout->prev = nullptr;
  timeout->next = a->spare;
  a->spare = timeout;
  timeout->fn = nullptr;
}
