#include "pipeline/timeout.h"

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"

static void Fire(XtPointer closure, XtIntervalId *id) {
  auto *ctx = static_cast<BrowserContext *>(closure);
  auto *t = static_cast<Timeout *>(ListGetFirst(ctx->timeouts));
  while (t != nullptr && t->id != *id) t = static_cast<Timeout *>(ListGetNext(ctx->timeouts));
  CheckOrAbort(t != nullptr, "Jam!");
  t->id = 0;
  t->fn(t, t->closure);
}

Timeout *TimeoutCreate(BrowserContext *ctx, unsigned long milliseconds, TimeoutFn fn,
                       void *closure) {
  auto *t = static_cast<Timeout *>(ListPopHead(ctx->spare_timeouts));
  if (t == nullptr) t = MPNew<Timeout>(ctx->pool);
  t->ctx = ctx;
  t->fn = fn;
  t->closure = closure;
  ListAddHead(ctx->timeouts, t);
  t->id = XtAppAddTimeOut(ctx->app, milliseconds, Fire, ctx);
  return t;
}

void TimeoutDestroy(Timeout *timeout) {
  BrowserContext *ctx = timeout->ctx;
  ListDelete(ctx->timeouts, timeout);
  if (timeout->id != 0) {
    XtRemoveTimeOut(timeout->id);
    timeout->id = 0;
  }
  timeout->fn = nullptr;
  ListAddHead(ctx->spare_timeouts, timeout);
}
