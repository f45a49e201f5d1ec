// Tasks: calls that must not happen inside the current call chain but as soon
// as the Toolkit event loop is idle. They run in FIFO order (ctx->pipeline->tasks) from
// one Toolkit work procedure. Run and removed records go to ctx->pipeline->spare_tasks
// and are reused, and lists reuse their nodes, so steady scheduling allocates
// nothing.
//
// The work procedure runs every queued task in turn, including tasks queued
// while it runs, but hands control back to the Toolkit (and is called again)
// when X input is waiting or it has been running for a few milliseconds, so
// that handlers working in small steps never freeze the windows. The Toolkit
// runs work procedures only when no input is ready, so a timer also runs the
// queue when it has waited a few milliseconds: tasks keep their
// pace while a fast socket is busy.
#pragma once

struct BrowserContext;

using TaskFn = void (*)(void *closure);

// A handle to one scheduled call. It is not the address of the record that
// holds the call (records are recycled the moment their call runs) but an id
// that is never given out twice: a handle kept after its task ran or was
// removed names nothing, and removing it does nothing, whichever task the
// record serves by then. There is nothing to read through it.
struct Task;

// fn(closure) runs once, from the event loop, after every task queued before.
Task *TaskSchedule(BrowserContext *ctx, TaskFn fn, void *closure);
// When task is still queued it is taken out (and its record recycled);
// otherwise (NULL, already run, already removed) nothing happens.
void TaskRemove(BrowserContext *ctx, Task *task);
