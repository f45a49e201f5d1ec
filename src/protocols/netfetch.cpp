/*
 * Keeps the books for one network fetch: its status lines, its idle timer and the report of its
 * end to the source. A failure, whether a caller raises it or the idle timer runs out, goes
 * through NetFetchFail, which halts the fetch first and then reports unless finished is already
 * set. The flags stopped and finished are separate because a fetch can be halted without its
 * source having been told. Status lines and failure texts share one buffer in the record, so a new
 * text overwrites the last.
 */
#include "protocols/netfetch.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "pipeline/io.h"
#include "pipeline/source.h"
#include "pipeline/timeout.h"

void NetFetchSetUp(NetFetch *fetch, MemPool *pool, Source *source, Request *request,
                   const char *protocol, const NetFetchTimes &times, void (*halt)(NetFetch *)) {
  fetch->pool = pool;
  fetch->source = source;
  fetch->ctx = SourceGetContext(source);
  fetch->request = request;
  fetch->protocol = protocol;
  fetch->times = times;
  fetch->halt = halt;
}

static int Seconds(BrowserContext *ctx, const char *key, int fallback) {
  int seconds = 0;
  return ResourceGetInt(ctx, key, &seconds) && seconds > 0 ? seconds : fallback;
}

NetFetchTimes NetFetchReadTimes(BrowserContext *ctx, const char *connect_key, const char *idle_key) {
  return {Seconds(ctx, connect_key, 30), Seconds(ctx, idle_key, 120)};
}

const char *NetFetchText(BrowserContext *ctx, MemPool *pool, const char *key, const char *fallback) {
  const char *value = ResourceGetString(ctx, key);
  return MPStrDup(pool, value ? value : fallback);
}

VorlaneStream *NetFetchConnect(NetFetch *fetch, const char *host, int port) {
  VorlaneStream *stream = StreamConnect(fetch->ctx, host, port);
  if (stream) StreamSetConnectTimeout(stream, fetch->times.connect_seconds);
  return stream;
}

void NetFetchSend(NetFetch *fetch, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(fetch->message, sizeof fetch->message, format, args);
  va_end(args);
  SourceSendMessage(fetch->source, fetch->message);
}

void NetFetchSendCount(NetFetch *fetch, size_t count, const char *text) {
  NetFetchSend(fetch, "%ld %s", static_cast<long>(count), text);
}

void NetFetchCancelTimer(NetFetch *fetch) {
  if (fetch->timer) {
    Timeout *timer = fetch->timer;
    // Cleared before the timer is destroyed, so the record never names a timer that is going away.
    fetch->timer = nullptr;
    TimeoutDestroy(fetch->ctx, timer);
  }
}

static void Stalled(Timeout *, void *closure) {
  auto *fetch = static_cast<NetFetch *>(closure);
  // This timer has fired, so the record lets go of it here; otherwise the halt inside NetFetchFail
  // would pass it to TimeoutDestroy.
  fetch->timer = nullptr;
  std::snprintf(fetch->message, sizeof fetch->message, "%s transfer stalled: nothing received for %d s",
                fetch->protocol, fetch->times.idle_seconds);
  NetFetchFail(fetch, fetch->message);
}

void NetFetchWatch(NetFetch *fetch) {
  NetFetchCancelTimer(fetch);
  // The old timer is gone by now either way; a halted fetch gets no new one, so a late call cannot
  // make it stall after its end.
  if (fetch->stopped) return;
  fetch->timer = TimeoutCreate(fetch->ctx, static_cast<unsigned long>(fetch->times.idle_seconds) * 1000,
                               Stalled, fetch);
}

void NetFetchHalt(NetFetch *fetch) {
  // Set before the halt hook runs, so that a NetFetchWatch reached from the hook arms nothing. A
  // second halt is not filtered out, so the hook must bear being called again, as when
  // NetFetchFail follows NetFetchHalt.
  fetch->stopped = true;
  NetFetchCancelTimer(fetch);
  if (fetch->halt) fetch->halt(fetch);
}

void NetFetchReportFailure(Source *source, const char *message) {
  SourceSendMessage(source, message);
  SourceStop(source, message);
}

void NetFetchFail(NetFetch *fetch, const char *message) {
  NetFetchHalt(fetch);
  if (fetch->finished) return;
  fetch->finished = true;
  // Not sent through NetFetchSend, which would format message into fetch->message while message
  // may be that very buffer.
  NetFetchReportFailure(fetch->source, message);
}

const char *NetFetchConnectFailure(NetFetch *fetch, const VorlaneStream *stream) {
  switch (StreamGetFailure(stream)) {
    case StreamFailure::timeout:
      std::snprintf(fetch->message, sizeof fetch->message, "%s connection to %s:%d timed out after %d s",
                    fetch->protocol, URLHostForm(fetch->pool, stream->host ? stream->host : ""),
                    stream->port, fetch->times.connect_seconds);
      return fetch->message;
    case StreamFailure::lookup:
    case StreamFailure::connect:
    case StreamFailure::certificate:
    case StreamFailure::tls:
      // Copied through "%s" so that a percent sign in the stream's words stays text, and so that
      // the result does not depend on the stream afterwards.
      std::snprintf(fetch->message, sizeof fetch->message, "%s", StreamFailureText(stream));
      return fetch->message;
    case StreamFailure::none:
    case StreamFailure::io:
      break;
  }
  return nullptr;
}

void NetFetchEnd(NetFetch *fetch) {
  fetch->finished = true;
  SourceEnd(fetch->source);
}
