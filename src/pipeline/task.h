// Tasks: calls that must not happen inside the current call chain but as soon
// as the Toolkit event loop is idle. They run in FIFO order (ctx->tasks) from
// one Toolkit work procedure. Run and removed records go to ctx->spare_tasks
// and are reused, and lists reuse their nodes, so steady scheduling allocates
// nothing.
//
// The work procedure runs every queued task in turn, including tasks queued
// while it runs, but hands control back to the Toolkit (and is called again)
// when X input is waiting or it has been running for a few milliseconds, so
// that handlers working in small steps never freeze the windows.
#pragma once

struct BrowserContext;

using TaskFn = void (*)(void *closure);

struct Task {
  TaskFn fn;
  void *closure;
};

// fn(closure) runs once, from the event loop, after every task queued before.
// The returned record is valid until the task runs: owners forget it then
// (it is recycled for later tasks).
Task *TaskSchedule(BrowserContext *ctx, TaskFn fn, void *closure);
// When task is still queued it is taken out (and recycled); otherwise nothing
// happens.
void TaskRemove(BrowserContext *ctx, Task *task);
