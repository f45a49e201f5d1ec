// The pipeline's state: the settings, registries and queues of the fetching
// machinery (protocols, sources, tasks, timeouts, streams, name lookups, disk
// cache). Start-up makes one record per context and hangs it on
// ctx->pipeline; only units of this folder read its lists.
#pragma once

#include <cstddef>

#include "foundation/list.h"

struct BrowserContext;
struct MemPool;
struct Cache;
struct CookieJarRecord;
struct Resolver;
struct SourceHooks;
struct Source;
struct SourceIndex;
struct TaskRecord;
struct TimeoutRecord;
struct VorlaneStream;

struct PipelineState {
  int max_downloads;           // sources fetching at once ("vorlane.maxDownloads", default 4, at least 1)
  bool print_load_messages;    // source/data trace lines ("vorlane.printLoadMessages")
  // The most bytes one document may hold in memory ("vorlane.maxDocumentMegabytes",
  // default 512); a handler stops a longer one with a message.
  size_t max_document_size;
  Cache *cache;                // disk cache, NULL when caching is off
  PoolList<const SourceHooks *> protocols;  // newest registration first
  PoolList<Source *> sources;  // every live Source, newest first
  // The index of the live sources (by URL, blocked ones, how many fetch);
  // NULL while none lives. Only source.cpp knows the record.
  SourceIndex *source_index;
  PoolList<TimeoutRecord *> timeouts, spare_timeouts;
  PoolList<TaskRecord *> tasks, spare_tasks;
  PoolList<VorlaneStream *> spare_streams;  // records of destroyed streams, for reuse
  Resolver *resolver;          // name lookups (resolve.h); NULL until the first
  CookieJarRecord *cookie_jar; // the cookie jar (cookie.h); NULL until the first HTTP request
  // The Toolkit's ids (XtWorkProcId, XtIntervalId: unsigned long, spelt so
  // that this header needs no X header before a test's own).
  unsigned long work_proc_id;   // 0 when no work procedure is registered
  unsigned long task_timer_id;  // the timer running starved tasks, 0 when none
};

// A zero-filled record in pool with every list ready; start-up reads the
// settings into it and opens the cache.
PipelineState *PipelineStateCreate(MemPool *pool);
// The last steps of the context's teardown for this layer: the cookie jar
// (written when it changed), the resolver and the index of the sources
// still live when the program ends (they go with the process). The disk cache is closed by its owner before.
void PipelineStateDestroy(BrowserContext *ctx);
