// Timeouts: a call after a delay, from a Toolkit timer. Active records are
// kept in the pipeline's timeouts; destroyed ones go to its spare timeouts
// and are reused.
#pragma once

struct BrowserContext;

// A handle to one timeout. Like a task handle (pipeline/task.h) it is an id
// that is never given out twice, not the address of the recycled record, so
// a handle kept after its timeout was destroyed names nothing.
struct Timeout;

using TimeoutFn = void (*)(Timeout *timeout, void *closure);

// fn(timeout, closure) runs once after milliseconds.
Timeout *TimeoutCreate(BrowserContext *ctx, unsigned long milliseconds, TimeoutFn fn,
                       void *closure);
// Cancels the timer when it has not fired and recycles the record. Call it
// once for every timeout, fired or not (also from inside fn). A handle that
// was already destroyed, or NULL, changes nothing, even when the record now
// serves another timeout.
void TimeoutDestroy(BrowserContext *ctx, Timeout *timeout);
