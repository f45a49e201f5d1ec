#include "pipeline/source.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "pipeline/cache.h"
#include "pipeline/request.h"
#include "pipeline/state.h"
#include "pipeline/task.h"

static void StartBlocked(BrowserContext *ctx);
static void SourceDestroy(Source *source);

static void Trace(BrowserContext *ctx, const char *format, const char *url) {
  if (ctx->pipeline->print_load_messages) std::fprintf(stderr, format, url != nullptr ? url : "");
}

static const char *URLOf(const Source *source) { return RequestGetURL(source->request); }

static bool Occupies(const Source *source) {
  return source->state == SourceState::started || source->state == SourceState::loading;
}

// --- the index of live sources ---------------------------------------------

// A page of thousands of pictures has thousands of live sources, most of them
// blocked: sharing, the slot check and the blocked queue look only at the
// sources that concern them, not at every live one.
struct SourceIndex {
  // The newest live source of each URL, the older ones chained through
  // Source::url_older. A key views the URL of one of its live sources.
  std::unordered_map<std::string_view, Source *> newest_by_url;
  // The blocked queue, newest first, chained through Source::blocked_older. A
  // source is blocked only as it is created, so this is the order of ctx->pipeline->sources.
  Source *newest_blocked;
  int fetching;  // sources started or loading
  int live;      // sources indexed
};

// How source takes part in the fetch count and the blocked queue while it is
// in its present state; sign +1 joins them, -1 leaves them.
static void Account(SourceIndex *index, Source *source, int sign) {
  if (Occupies(source)) index->fetching += sign;
  if (source->state != SourceState::blocked) return;
  if (sign > 0) {
    source->blocked_older = index->newest_blocked;
    if (index->newest_blocked != nullptr) index->newest_blocked->blocked_newer = source;
    index->newest_blocked = source;
    return;
  }
  if (source->blocked_older != nullptr) source->blocked_older->blocked_newer = source->blocked_newer;
  if (source->blocked_newer != nullptr) source->blocked_newer->blocked_older = source->blocked_older;
  else index->newest_blocked = source->blocked_older;
  source->blocked_newer = source->blocked_older = nullptr;
}

// Every change of state of an indexed source goes through here, so that the
// fetch count and the blocked queue follow it.
static void SetState(Source *source, SourceState state) {
  if (source->state == state) return;
  SourceIndex *index = source->ctx->pipeline->source_index;
  Account(index, source, -1);
  source->state = state;
  Account(index, source, +1);
}

static void Index(Source *source) {
  BrowserContext *ctx = source->ctx;
  if (ctx->pipeline->source_index == nullptr) ctx->pipeline->source_index = new SourceIndex();
  SourceIndex *index = ctx->pipeline->source_index;
  index->live++;
  Account(index, source, +1);
  const char *url = URLOf(source);
  if (url == nullptr) return;
  auto [it, fresh] = index->newest_by_url.try_emplace(url, source);
  if (fresh) return;
  source->url_older = it->second;
  it->second->url_newer = source;
  it->second = source;
}

// Called as the source leaves ctx->pipeline->sources; the index goes with the last one.
static void Unindex(Source *source) {
  BrowserContext *ctx = source->ctx;
  SourceIndex *index = ctx->pipeline->source_index;
  Account(index, source, -1);
  if (const char *url = URLOf(source); url != nullptr) {
    auto it = index->newest_by_url.find(url);
    if (source->url_older != nullptr) source->url_older->url_newer = source->url_newer;
    if (source->url_newer != nullptr) source->url_newer->url_older = source->url_older;
    else it->second = source->url_older;
    source->url_newer = source->url_older = nullptr;
    if (it->second == nullptr) {
      index->newest_by_url.erase(it);
    } else if (it->first.data() == url) {
      // The key views this source's URL, which goes with its request.
      Source *newest = it->second;
      index->newest_by_url.erase(it);
      index->newest_by_url.emplace(URLOf(newest), newest);
    }
  }
  if (--index->live == 0) {
    delete index;
    ctx->pipeline->source_index = nullptr;
  }
}

// True when fewer sources are fetching than vorlane.maxDownloads allows.
static bool SlotFree(BrowserContext *ctx) {
  int fetching = ctx->pipeline->source_index != nullptr ? ctx->pipeline->source_index->fetching : 0;
  return fetching < (ctx->pipeline->max_downloads < 1 ? 1 : ctx->pipeline->max_downloads);
}

// --- keeping a busy source alive -------------------------------------------

// A handler report, a start or a consumer loop is running on source: it must
// not be destroyed until the matching Leave.
static void Enter(Source *source) { source->notifying++; }

static void DestroyTask(void *closure) {
  auto *source = static_cast<Source *>(closure);
  source->destroy_task = nullptr;
  SourceDestroy(source);
}

// When the last handle went away while the source was busy, the handler is
// stopped now (so it does no more work when its report returns) and the
// source is destroyed from the task queue, once no handler code is on the
// stack any more.
static void Leave(Source *source) {
  if (--source->notifying > 0 || !source->dying || source->destroy_task != nullptr) return;
  bool occupied = Occupies(source);
  SetState(source, SourceState::stopped);
  if (source->instance != nullptr) source->hooks.stop(source->instance);
  source->destroy_task = TaskSchedule(source->ctx, DestroyTask, source);
  if (occupied) StartBlocked(source->ctx);
}

// --- consumer callbacks ----------------------------------------------------

// Runs before a callback; returns the previous in_callback.
static bool BeginCallback(Data *data) {
  bool was = data->in_callback;
  data->in_callback = true;
  return was;
}

// After a callback: a release requested meanwhile is carried out. Returns
// false when the handle is gone.
static bool EndCallback(Data *data, bool was) {
  data->in_callback = was;
  if (!was && data->release_requested) {
    data->release_requested = false;
    DataDestroy(data);
    return false;
  }
  return true;
}

static bool Live(const Data *data) { return !data->cancelled && data->state != DataState::unloaded; }

// A handle whose queued callback comes due after the fetch was stopped gets
// nothing: the stop (or the cancel of another consumer) was the last word.
static bool Due(const Data *data) {
  return !data->cancelled && data->source->state != SourceState::stopped;
}

static void EndTask(void *closure) {
  auto *data = static_cast<Data *>(closure);
  data->pending = nullptr;
  if (!Due(data) || data->state != DataState::active) return;
  bool was = BeginCallback(data);
  data->state = DataState::complete;
  data->callbacks.end(data->closure);
  EndCallback(data, was);
}

static void RejectTask(void *closure) {
  auto *data = static_cast<Data *>(closure);
  data->pending = nullptr;
  if (!Due(data)) return;
  bool was = BeginCallback(data);
  data->callbacks.stop(data->closure, "");
  EndCallback(data, was);
}

static void InitTask(void *closure) {
  auto *data = static_cast<Data *>(closure);
  data->pending = nullptr;
  if (!Due(data)) return;
  Source *source = data->source;
  bool was = BeginCallback(data);
  if (RequestAccepts(source->request, SourceGetField(source, "content-type"))) {
    data->state = DataState::active;
    data->callbacks.init(data, data->closure);
    if (source->state == SourceState::complete && Live(data) && data->state == DataState::active) {
      data->pending = TaskSchedule(source->ctx, EndTask, data);
    }
  } else {
    data->pending = TaskSchedule(source->ctx, RejectTask, data);
  }
  EndCallback(data, was);
}

// --- sources ---------------------------------------------------------------

static void SourceDestroy(Source *source) {
  BrowserContext *ctx = source->ctx;
  Trace(ctx, "Source Destroy %s\n", URLOf(source));
  for (Data *d : source->consumers) {
    CheckOrAbort(d->state == DataState::unloaded, "Data not unloaded");
  }
  while (!source->consumers.Empty()) {
    Data *d = source->consumers.PopFront();
    TaskRemove(ctx, d->pending);
    MPDestroy(d->pool);
  }
  if (source->destroy_task != nullptr) TaskRemove(ctx, source->destroy_task);
  if (source->instance != nullptr) source->hooks.destroy(source->instance);
  ctx->pipeline->sources.Remove(source);
  Unindex(source);
  RequestDestroy(source->request);
  MPDestroy(source->pool);
}

// Starts the handler (the disk cache first). False when it could not start.
static bool SourceStart(Source *source) {
  BrowserContext *ctx = source->ctx;
  Request *request = source->request;
  SetState(source, SourceState::started);
  Enter(source);
  void *instance = nullptr;
  if (!request->reload && request->body == nullptr && ctx->pipeline->cache != nullptr) {
    const SourceHooks *cache_hooks = CacheLookupHooks(ctx->pipeline->cache);
    source->hooks = *cache_hooks;
    instance = cache_hooks->init(source, request, cache_hooks->closure);
    if (instance != nullptr) source->from_cache = true;
  }
  if (instance == nullptr) {
    // Copied before init: the handler may read its own fields back through
    // the source while it starts.
    source->hooks = request->hooks;
    instance = source->hooks.init(source, request, source->hooks.closure);
  }
  source->instance = instance;
  if (instance != nullptr) {
    Trace(ctx, "Source StartSuccess %s\n", URLOf(source));
    Leave(source);
    return true;
  }
  if (source->consumers.Empty()) {
    source->notifying--;
    Trace(ctx, "Source StartFailed %s\n", URLOf(source));
    SourceDestroy(source);
    return false;
  }
  // A blocked source whose handler could not start: its consumers hear of it
  // even when the handler did not say why.
  if (source->state != SourceState::stopped) SourceStop(source, "");
  SetState(source, SourceState::stopped);
  Leave(source);
  return false;
}

// A handler that fails inside its init reports SourceStop, which frees the
// slot and starts the next blocked source from inside this loop. The slot
// count keeps the loop that is still running from starting yet another one.
static void StartBlocked(BrowserContext *ctx) {
  while (SlotFree(ctx)) {
    // Read anew each time: a failed start may have destroyed sources, the
    // index with the last of them.
    Source *blocked = ctx->pipeline->source_index != nullptr ? ctx->pipeline->source_index->newest_blocked : nullptr;
    if (blocked == nullptr) return;
    Trace(ctx, "Source StartBlocked %s\n", URLOf(blocked));
    if (SourceStart(blocked)) return;
  }
}

static Source *SourceCreate(BrowserContext *ctx, Request *request) {
  MemPool *pool = MPCreate();
  auto *source = MPNew<Source>(pool);
  source->pool = pool;
  source->consumers.Init(pool);
  source->ctx = ctx;
  source->request = request;
  bool slot_free = SlotFree(ctx);
  source->state = slot_free ? SourceState::started : SourceState::blocked;
  ctx->pipeline->sources.PushFront(source);
  Index(source);
  if (!slot_free) {
    Trace(ctx, "Source Block %s\n", URLOf(source));
    return source;
  }
  if (!SourceStart(source)) return nullptr;
  return source;
}

static Source *FindShareable(BrowserContext *ctx, Request *request) {
  if (request->body != nullptr) return nullptr;
  const char *url = RequestGetURL(request);
  if (url == nullptr || ctx->pipeline->source_index == nullptr) return nullptr;
  auto same = ctx->pipeline->source_index->newest_by_url.find(url);
  if (same == ctx->pipeline->source_index->newest_by_url.end()) return nullptr;
  // The sources of this URL, newest first, as ctx->pipeline->sources holds them.
  for (Source *s = same->second; s != nullptr; s = s->url_older) {
    if (s->state == SourceState::stopped || s->dying || (!s->cacheable && !s->from_cache)) {
      Trace(ctx, "Data StateBad %s\n", url);
      continue;
    }
    // SourceGetField calls into the handler, which never creates or
    // destroys sources, so the walk can go on afterwards.
    if (const char *type = SourceGetField(s, "content-type"); type != nullptr) {
      if (RequestAccepts(s->request, type)) return s;
      Trace(ctx, "Data ContentDifferent %s\n", url);
    } else {
      if (RequestSameAccept(s->request, request)) return s;
      Trace(ctx, "Data AcceptListDifferent %s\n", url);
    }
  }
  return nullptr;
}

// --- consumer side ---------------------------------------------------------

Data *DataCreate(BrowserContext *ctx, Request *request, const DataCallbacks *callbacks,
                 void *closure) {
  CheckOrAbort(callbacks->init != nullptr, "Init function is NULL.");
  CheckOrAbort(callbacks->add != nullptr, "Add function is NULL.");
  CheckOrAbort(callbacks->end != nullptr, "End function is NULL.");
  CheckOrAbort(callbacks->stop != nullptr, "Stop function is NULL.");
  CheckOrAbort(callbacks->message != nullptr, "Message function is NULL.");

  Source *source = FindShareable(ctx, request);
  if (source != nullptr) {
    Trace(ctx, "Data MemCached %s\n", RequestGetURL(request));
    RequestDestroy(request);
  } else {
    source = SourceCreate(ctx, request);
    if (source == nullptr) return nullptr;
  }

  MemPool *pool = MPCreate();
  auto *data = MPNew<Data>(pool);
  data->pool = pool;
  data->state = DataState::waiting;
  data->source = source;
  data->callbacks = *callbacks;
  data->closure = closure;
  source->consumers.PushBack(data);
  source->live_consumers++;

  if (source->state == SourceState::loading || source->state == SourceState::complete) {
    data->pending = TaskSchedule(ctx, InitTask, data);
  }
  return data;
}

void DataDestroy(Data *data) {
  if (data == nullptr) return;
  if (data->in_callback) {
    data->release_requested = true;
    data->cancelled = true;
    return;
  }
  if (data->state == DataState::unloaded) return;
  Source *source = data->source;
  Trace(source->ctx, "Data Unload %s\n", URLOf(source));
  data->state = DataState::unloaded;
  TaskRemove(source->ctx, data->pending);
  data->pending = nullptr;
  if (--source->live_consumers > 0) return;
  if (source->notifying > 0) {
    source->dying = true;
    return;
  }
  BrowserContext *ctx = source->ctx;
  bool occupied = Occupies(source);
  SourceDestroy(source);
  // The fetch slot it held is free now.
  if (occupied) StartBlocked(ctx);
}

void DataCancel(Data *data, bool keep_source) {
  data->cancelled = true;
  TaskRemove(data->source->ctx, data->pending);
  data->pending = nullptr;
  if (keep_source) return;
  Source *source = data->source;
  if (source->state == SourceState::stopped) return;
  // Another view (a cloned head, say) still wants this fetch: stopping it
  // would leave that view half-loaded with no word of why, so only this
  // handle lets go.
  for (Data *d : source->consumers) {
    if (d != data && Live(d)) return;
  }
  bool occupied = Occupies(source);
  SetState(source, SourceState::stopped);
  Enter(source);
  if (source->instance != nullptr) source->hooks.stop(source->instance);
  if (occupied) StartBlocked(source->ctx);
  Leave(source);
}

void DataGetData(Data *data, const char **bytes, size_t *length, MIMEHeader **mime) {
  const char *b = nullptr;
  size_t n = 0;
  MIMEHeader *m = nullptr;
  Source *source = data->source;
  if (source->instance != nullptr) source->hooks.getdata(source->instance, &b, &n, &m);
  if (bytes != nullptr) *bytes = b;
  if (length != nullptr) *length = n;
  if (mime != nullptr) *mime = m;
}

const char *DataGetField(Data *data, const char *name) { return SourceGetField(data->source, name); }

BrowserContext *DataGetContext(Data *data) { return data->source->ctx; }

bool DataReloadRequested(Data *data) { return data->source->request->reload; }

// --- handler side ----------------------------------------------------------

void SourceInit(Source *source, bool cacheable) {
  if (source->state == SourceState::stopped) return;
  CheckOrAbort(source->state == SourceState::started, "Init source in wrong state.");
  SetState(source, SourceState::loading);
  source->cacheable = cacheable;
  CheckOrAbort(SourceGetField(source, "x-url") != nullptr, "URL is NULL");
  CheckOrAbort(SourceGetField(source, "content-type") != nullptr, "Content-type is NULL");
  for (Data *d : source->consumers) {
    if (Live(d) && d->pending == nullptr) d->pending = TaskSchedule(source->ctx, InitTask, d);
  }
}

void SourceAdd(Source *source) {
  if (source->state == SourceState::stopped) return;
  CheckOrAbort(source->state == SourceState::loading, "Add source in wrong state");
  Enter(source);
  for (Data *d : source->consumers) {
    if (!Live(d) || d->state != DataState::active) continue;
    bool was = BeginCallback(d);
    d->callbacks.add(d->closure);
    EndCallback(d, was);
  }
  Leave(source);
}

void SourceEnd(Source *source) {
  if (source->state == SourceState::stopped) return;
  CheckOrAbort(source->state == SourceState::loading, "End source in wrong state");
  SetState(source, SourceState::complete);
  Enter(source);
  for (Data *d : source->consumers) {
    if (!Live(d) || d->state != DataState::active) continue;
    bool was = BeginCallback(d);
    d->state = DataState::complete;
    d->callbacks.end(d->closure);
    EndCallback(d, was);
  }
  if (source->ctx->pipeline->cache != nullptr && source->cacheable) CacheStore(source->ctx->pipeline->cache, source);
  StartBlocked(source->ctx);
  Leave(source);
}

void SourceStop(Source *source, const char *message) {
  if (source->state == SourceState::stopped) return;
  bool occupied = Occupies(source);
  SetState(source, SourceState::stopped);
  if (message == nullptr) message = "";
  Enter(source);
  for (Data *d : source->consumers) {
    if (!Live(d)) continue;
    // A stopped fetch is final for the handle: a queued init or end must
    // not follow the stop.
    TaskRemove(source->ctx, d->pending);
    d->pending = nullptr;
    bool was = BeginCallback(d);
    d->callbacks.stop(d->closure, message);
    EndCallback(d, was);
  }
  if (occupied) StartBlocked(source->ctx);
  Leave(source);
}

void SourceSendMessage(Source *source, const char *text) {
  if (source->state == SourceState::stopped) return;
  Enter(source);
  for (Data *d : source->consumers) {
    if (!Live(d)) continue;
    bool was = BeginCallback(d);
    d->callbacks.message(d->closure, text);
    EndCallback(d, was);
  }
  Leave(source);
}

BrowserContext *SourceGetContext(Source *source) { return source->ctx; }

void SourceIndexDestroy(BrowserContext *ctx) {
  delete ctx->pipeline->source_index;
  ctx->pipeline->source_index = nullptr;
}

const char *SourceGetField(Source *source, const char *name) {
  if (source->instance == nullptr) return nullptr;
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  source->hooks.getdata(source->instance, &bytes, &length, &mime);
  const char *value = nullptr;
  if (mime != nullptr && MIMEGetField(mime, name, &value)) return value;
  return nullptr;
}
