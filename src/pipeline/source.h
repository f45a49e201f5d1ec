// Sources and consumers. A Source is one fetch of one URL driven by one
// protocol handler instance; a Data is one consumer's handle on a source.
// Consumers asking for the same URL while a shareable source lives share it
// (the memory cache). A source lives as long as at least one handle holds it.
//
// At most ctx->pipeline->max_downloads sources fetch at once; the rest wait blocked and
// the most recently queued one starts first when a slot frees up.
//
// Consumers never get a callback from inside DataCreate: their first callback
// (init, or stop for a refused content type) comes from the task queue.
// A handle may be released (DataDestroy) from inside its own callbacks; the
// release completes when the callback returns. A source is never destroyed
// while it is notifying its consumers or while one of the Source* reports of
// its handler is running: a release that would destroy it then stops the
// handler at once and destroys the source from the task queue.
//
// With ctx->pipeline->print_load_messages every event prints one trace line on standard
// error ("Source Block %s\n", "Data MemCached %s\n", ...).
#pragma once

#include <cstddef>

#include "foundation/list.h"
#include "pipeline/registry.h"

struct BrowserContext;
struct MemPool;
struct MIMEHeader;
struct Request;
struct Task;
struct Data;

enum class SourceState { blocked, started, loading, complete, stopped };
enum class DataState { waiting, active, complete, unloaded };

// A consumer's callbacks; slots init to message are required.
struct DataCallbacks {
  void *reserved;  // always NULL
  // Headers known and the content type acceptable; the first callback.
  void (*init)(Data *data, void *closure);
  void (*add)(void *closure);  // more bytes arrived
  void (*end)(void *closure);  // all bytes present
  // The fetch failed or was refused: the handler's text, or "" when the
  // content type was not acceptable.
  void (*stop)(void *closure, const char *message);
  void (*message)(void *closure, const char *text);  // status line from the handler
};

struct Source {
  MemPool *pool;         // owns the source
  BrowserContext *ctx;
  SourceHooks hooks;     // the disk cache's or the request's handler
  void *instance;        // what hooks.init returned; NULL before start
  Request *request;      // owned
  SourceState state;
  bool cacheable;        // given with SourceInit: may be shared and disk-cached
  bool from_cache;       // the disk cache serves it
  // Bookkeeping that keeps the source alive while it is busy.
  int live_consumers;    // handles not yet unloaded
  int notifying;         // depth of handler reports and starts running
  bool dying;            // unreferenced while busy; destroyed from the task queue
  Task *destroy_task;
  PoolList<Data *> consumers;  // oldest first; each stays until the source goes
  // Links of the context's source index: the other live sources of the same
  // URL, and the other blocked sources, each newer and older than this one.
  Source *url_newer, *url_older;
  Source *blocked_newer, *blocked_older;
};

struct Data {
  MemPool *pool;
  DataState state;
  Source *source;
  DataCallbacks callbacks;
  void *closure;
  Task *pending;           // the task queued for this handle, or NULL
  bool in_callback;
  bool release_requested;  // DataDestroy called while in_callback
  bool cancelled;          // no more callbacks
};

// Consumer side.

// Takes ownership of request in every case. Fatal checks on the callbacks
// ("Init function is NULL.", "Add function is NULL.", "End function is NULL.",
// "Stop function is NULL.", "Message function is NULL."). Shares a live
// source when one fits, else creates one (blocked when max_downloads are
// fetching). NULL when the new source cannot start.
Data *DataCreate(BrowserContext *ctx, Request *request, const DataCallbacks *callbacks,
                 void *closure);
// Releases the handle; the source goes with its last handle. Allowed inside
// the handle's own callbacks (takes effect when the callback returns).
void DataDestroy(Data *data);
// No more callbacks for this handle; with keep_source false the whole fetch
// stops as well, unless another consumer that is neither cancelled nor
// unloaded still shares it (then only this handle lets go). The handle must
// still be released with DataDestroy.
void DataCancel(Data *data, bool keep_source);
// The source's getdata: bytes so far, their length, the document's header.
// Zero/NULL before the handler has started.
void DataGetData(Data *data, const char **bytes, size_t *length, MIMEHeader **mime);
// The value of the document's MIME field name (ignoring case), or NULL.
const char *DataGetField(Data *data, const char *name);
BrowserContext *DataGetContext(Data *data);
// The reload flag of the source's request.
bool DataReloadRequested(Data *data);

// Handler side (the source is the first argument of hooks.init).

// Headers known; the handler's header now holds "x-url" and "content-type"
// (fatal checks "URL is NULL", "Content-type is NULL"). cacheable says the
// document may be shared and stored in the disk cache; a handler passes false
// for one fetched with a password that is not part of its URL (typed by the
// user or taken from the handler's store of typed ones). Called once, in
// state started ("Init source in wrong state."), and not from inside
// hooks.init (the source learns the instance, and so the header, when init
// returns). Consumer init callbacks are queued.
void SourceInit(Source *source, bool cacheable);
// More bytes available through getdata; consumers' add callbacks run now.
void SourceAdd(Source *source);
// All bytes present; end callbacks run now, then the disk cache may store the
// document and the next blocked source starts.
void SourceEnd(Source *source);
// The fetch failed or stopped; consumers get stop(message) now.
void SourceStop(Source *source, const char *message);
// A status line for every consumer.
void SourceSendMessage(Source *source, const char *text);
BrowserContext *SourceGetContext(Source *source);
const char *SourceGetField(Source *source, const char *name);

// Frees the context's index of live sources; the last step of the context's
// teardown, for the sources still live when the program ends (they go with
// the process). Nothing happens when none lives.
void SourceIndexDestroy(BrowserContext *ctx);
// Reports on a source that was stopped (by a consumer or by SourceStop) are
// ignored: a handler may be in the middle of a sequence of reports when a
// consumer cancels the fetch from one of its callbacks.
