// Timeouts: a call after a delay, from a Toolkit timer. Active records are
// kept in ctx->timeouts; destroyed ones go to ctx->spare_timeouts and are
// reused.
#pragma once

#include <X11/Intrinsic.h>

struct BrowserContext;
struct Timeout;

using TimeoutFn = void (*)(Timeout *timeout, void *closure);

struct Timeout {
  BrowserContext *ctx;
  XtIntervalId id;  // 0 once fired
  TimeoutFn fn;
  void *closure;
};

// fn(timeout, closure) runs once after milliseconds.
Timeout *TimeoutCreate(BrowserContext *ctx, unsigned long milliseconds, TimeoutFn fn,
                       void *closure);
// Cancels the timer when it has not fired and recycles the record. Call it
// exactly once for every timeout, fired or not (also from inside fn).
void TimeoutDestroy(Timeout *timeout);
