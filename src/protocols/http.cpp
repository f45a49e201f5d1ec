#include "protocols/http.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/auth.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "pipeline/cache.h"
#include "pipeline/registry.h"
#include "pipeline/io.h"
#include "pipeline/language.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "pipeline/timeout.h"
#include "pipeline/tls.h"
#include "protocols/http_auth.h"
#include "protocols/http_client.h"
#include "protocols/http_request.h"
#include "protocols/http_response.h"
#include "protocols/http_tunnel.h"

static const char kReadError[] = "Read error during HTTP transfer";
static const char kConnectError[] = "Could not create connection.";
static const char kTooLarge[] = "Document too large (the limit is %s)";
static const char kNoTLS[] = "https is not available";
// Reads ask for what the buffer has room for, between these: a fast server
// needs few reads, and the room is there anyway once the buffer has grown.
static constexpr size_t kChunk = 16384;
static constexpr size_t kMaxChunk = 1 << 20;

enum class ConnectResult { ok, no_connection, refused_url, no_tls };

// One idle connection kept for the next request to the same place.
struct KeptConnection {
  std::string key;
  VorlaneStream *stream;
  Timeout *timer;
  HTTPConnectionPool *pool;
  BrowserContext *ctx;  // whose timeouts the timer is among
};

struct HTTPConnectionPool {
  std::vector<KeptConnection *> idle;  // oldest first
  int per_host;      // "http.maxConnectionsPerHost"
  int idle_seconds;  // "http.keepAliveTimeout"
};

static void Connected(VorlaneStream *stream, int n, void *closure);
static void *HTTPInit(Source *source, Request *request, void *closure);

// ---- small helpers -------------------------------------------------------

char *HTTPFormat(MemPool *pool, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  auto *text = static_cast<char *>(MPGet(pool, static_cast<size_t>(n) + 1));
  va_start(args, format);
  std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  return text;
}

bool HTTPIsHTTPS(const URLParts *url) { return url->scheme && strcasecmp(url->scheme, "https") == 0; }

int HTTPPortOf(const URLParts *url) { return url->port ? url->port : HTTPIsHTTPS(url) ? 443 : 80; }

bool HTTPSameHost(const char *a, const char *b) { return a && b && strcasecmp(a, b) == 0; }

bool HTTPHandles(const SourceHooks *hooks) { return hooks && hooks->init == HTTPInit; }

bool HTTPServesScheme(BrowserContext *ctx, const char *scheme) {
  return scheme && HTTPHandles(ProtocolFind(ctx, scheme));
}

// ---- records ---------------------------------------------------------------

void HTTPCloseStream(HTTPInfo *info) {
  NetFetchCancelTimer(info);
  DocBufferTrim(&info->buffer);
  if (info->stream) {
    VorlaneStream *stream = info->stream;
    info->stream = nullptr;
    StreamDestroy(stream);
  }
}

// The halt of the shared fetch record: the prompt and the connection go.
static void Halt(NetFetch *fetch) {
  auto *info = static_cast<HTTPInfo *>(fetch);
  if (info->prompt) {
    AuthPrompt *prompt = info->prompt;
    info->prompt = nullptr;
    AuthDestroy(prompt);
  }
  HTTPCloseStream(info);
}

static void FreeInfo(HTTPInfo *info) {
  if (!info) return;
  NetFetchHalt(info);
  DocBufferFree(&info->buffer);
  DocBufferFree(&info->document);
  delete info->decoder;
  MIMEDestroy(info->mime);
  // The request bytes hold the Authorization line and the name and password
  // it encodes; the record holds the URL with any password it carried.
  MPDestroyWiped(info->piece_pool);
  MPDestroyWiped(info->pool);
}

void HTTPFail(HTTPHolder *holder, const char *message) { NetFetchFail(holder->info, message); }

void HTTPFailTooLarge(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  // The limit is set in megabytes; a limit set in bytes is named in bytes.
  size_t limit = info->ctx->pipeline->max_document_size;
  constexpr size_t kMB = size_t{1} << 20;
  char amount[32];
  if (limit % kMB == 0)
    std::snprintf(amount, sizeof(amount), "%zu MB", limit / kMB);
  else
    std::snprintf(amount, sizeof(amount), "%zu bytes", limit);
  std::snprintf(info->message, sizeof(info->message), kTooLarge, amount);
  HTTPFail(holder, info->message);
}

// The TLS set-up of the "https" hooks, which every https URL uses, also one
// the "http" hooks serve through a proxy; NULL when https is not registered.
static TLSConfig *SecureConfig(BrowserContext *ctx) {
  const SourceHooks *hooks = ProtocolFind(ctx, "https");
  return HTTPHandles(hooks) ? static_cast<HTTPClass *>(hooks->closure)->tls : nullptr;
}

// Where the connection of an attempt goes: the proxy, else the URL's server.
static const URLParts *Target(const HTTPInfo *info) { return info->proxy ? info->proxy : info->url; }

// ---- kept connections ---------------------------------------------------------

// Where a connection leads, as far as reusing it goes: plain or TLS, the
// host and port connected to, and for a tunnel the server at its end.
static std::string ConnectionKey(const HTTPInfo *info) {
  const URLParts *target = Target(info);
  std::string key = info->tls ? "tls " : "tcp ";
  key += target->hostname ? target->hostname : "";
  key += ":" + std::to_string(HTTPPortOf(target));
  if (info->tls && info->proxy)
    key += " to " + std::string(info->url->hostname ? info->url->hostname : "") + ":" +
           std::to_string(HTTPPortOf(info->url));
  return key;
}

static void DropKept(KeptConnection *kept) {
  TimeoutDestroy(kept->ctx, kept->timer);
  StreamDestroy(kept->stream);
  delete kept;
}

static void KeptExpired(Timeout *, void *closure) {
  auto *kept = static_cast<KeptConnection *>(closure);
  auto &idle = kept->pool->idle;
  idle.erase(std::find(idle.begin(), idle.end(), kept));
  kept->timer = nullptr;
  DropKept(kept);
}

// The newest idle connection to where info goes, taken out of the pool, or NULL.
static VorlaneStream *TakeKept(HTTPInfo *info) {
  auto &idle = info->klass->pool_of_connections->idle;
  std::string key = ConnectionKey(info);
  for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
    KeptConnection *kept = *it;
    if (kept->key != key) continue;
    idle.erase(std::next(it).base());
    VorlaneStream *stream = kept->stream;
    TimeoutDestroy(kept->ctx, kept->timer);
    delete kept;
    return stream;
  }
  return nullptr;
}

void HTTPReleaseConnection(HTTPInfo *info) {
  VorlaneStream *stream = info->stream;
  HTTPConnectionPool *pool = info->klass->pool_of_connections;
  if (!stream || !info->keep_alive || pool->per_host <= 0 || StreamGetFailure(stream) != StreamFailure::none) {
    HTTPCloseStream(info);
    return;
  }
  NetFetchCancelTimer(info);
  DocBufferTrim(&info->buffer);
  info->stream = nullptr;
  std::string key = ConnectionKey(info);
  // At most per_host kept for one place: the oldest goes first.
  int same = 0;
  for (KeptConnection *kept : pool->idle) same += kept->key == key;
  if (same >= pool->per_host) {
    auto oldest = std::find_if(pool->idle.begin(), pool->idle.end(),
                               [&](KeptConnection *kept) { return kept->key == key; });
    KeptConnection *gone = *oldest;
    pool->idle.erase(oldest);
    DropKept(gone);
  }
  auto *kept = new KeptConnection{key, stream, nullptr, pool, info->ctx};
  kept->timer = TimeoutCreate(info->ctx, static_cast<unsigned long>(pool->idle_seconds) * 1000, KeptExpired, kept);
  pool->idle.push_back(kept);
}

static bool Idempotent(const HTTPInfo *info) {
  return info->as_get || !info->request->method || strcasecmp(info->request->method, "GET") == 0;
}

bool HTTPRetryFresh(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  if (!info->reused || info->received > 0 || !Idempotent(info)) return false;
  HTTPConnectArgs args{info->url,          info->proxy,         info->credentials, info->scheme,
                       info->origin,       info->redirections,  info->server_proxy, info->downgraded,
                       true,               info->as_get};
  HTTPRestart(holder, args);
  return true;
}

void HTTPStreamFailed(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  const char *why = NetFetchConnectFailure(info, info->stream);
  HTTPFail(holder, why ? why : kReadError);
}

// The one place a connection is opened. Each address of the target gets
// the connect time; the idle time starts once the connection is open.
static bool OpenConnection(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  const URLParts *target = Target(info);
  // A kept connection to the same place serves first: no connect, no
  // handshake. The zero-byte write below then completes at once.
  if (!info->fresh_only) info->stream = TakeKept(info);
  info->reused = info->stream != nullptr;
  if (!info->stream) info->stream = NetFetchConnect(info, target->hostname, HTTPPortOf(target));
  if (!info->stream) return false;
  // A write of no bytes completes when the connection is open.
  StreamWrite(info->stream, "", 0, Connected, holder);
  return true;
}

// Makes a new attempt the current one (the holder refers to it) and starts
// connecting. On failure the holder refers to the previous attempt again and
// the new record is gone.
static ConnectResult Connect(HTTPHolder *holder, Source *source, Request *request, HTTPClass *klass,
                             const HTTPConnectArgs &args) {
  MemPool *pool = MPCreate();
  auto *info = MPNew<HTTPInfo>(pool);
  HTTPInfo *previous = holder->info;
  holder->info = info;
  NetFetchSetUp(info, pool, source, request, "HTTP", klass->times, Halt);
  info->piece_pool = MPCreate();
  info->credentials = args.credentials;
  info->scheme = MPStrDup(pool, args.scheme);
  info->origin = args.credentials ? args.origin : HTTPCredentialOrigin::none;
  info->redirections = args.redirections;
  info->server_proxy = args.server_proxy;
  info->downgraded = args.downgraded;
  info->fresh_only = args.fresh_only;
  info->as_get = args.as_get;
  info->klass = klass;
  info->mime = MIMECreate();
  info->url = URLCopy(pool, args.url);
  info->url_string = URLMakeString(pool, info->url, true);
  if (args.proxy) info->proxy = URLCopy(pool, args.proxy);

  if (!HTTPRequestIsClean(request, info->url)) {
    FreeInfo(info);
    holder->info = previous;
    return ConnectResult::refused_url;
  }
  // An https URL goes over TLS whichever hooks serve it (a proxy's too).
  if (HTTPIsHTTPS(info->url)) {
    info->tls = SecureConfig(info->ctx);
    if (!info->tls) {
      FreeInfo(info);
      holder->info = previous;
      return ConnectResult::no_tls;
    }
  }

  const URLParts *target = Target(info);
  NetFetchSend(info, "%s %s", klass->open_text, target->hostname ? target->hostname : "");
  // A consumer may have stopped the fetch from the message callback.
  if (info->stopped) return ConnectResult::ok;

  if (!OpenConnection(holder)) {
    FreeInfo(info);
    holder->info = previous;
    return ConnectResult::no_connection;
  }
  return ConnectResult::ok;
}

HTTPOutcome HTTPRestart(HTTPHolder *holder, const HTTPConnectArgs &args) {
  HTTPInfo *old = holder->info;
  ConnectResult result = Connect(holder, old->source, old->request, old->klass, args);
  if (result != ConnectResult::ok) {
    HTTPFail(holder, result == ConnectResult::no_tls ? kNoTLS : kReadError);
    return HTTPOutcome::ended;
  }
  FreeInfo(old);
  return HTTPOutcome::restarted;
}

// ---- writing the request ---------------------------------------------------

// The lines the extensions add to this attempt's request.
static std::string ExtraLines(const HTTPInfo *info) {
  std::string lines;
  const HTTPClass *klass = info->klass;
  for (int i = 0; i < klass->extension_count; i++) {
    const HTTPExtension &extension = klass->extensions[i];
    if (extension.request_lines) extension.request_lines(extension.closure, info, &lines);
  }
  return lines;
}

void HTTPStartRead(HTTPHolder *holder, StreamCallback callback) {
  HTTPInfo *info = holder->info;
  size_t bound = SIZE_MAX;
  // The body may hold the announced length, or one byte more than the
  // document limit (the byte that shows the limit is passed).
  if (info->in_body && info->decoding)
    // Raw bytes of a coded body pass through the room after the header.
    bound = info->header_length + (info->expected && !info->chunked
                                       ? info->expected - info->header_length - info->raw_received
                                       : kMaxChunk);
  else if (info->in_body)
    bound = info->expected ? info->expected : info->header_length + info->ctx->pipeline->max_document_size + 1;
  // The whole limit (header, document, one byte more) is the block's bound
  // from the start: the block may not move once consumers hold its bytes.
  size_t limit = kHTTPMaxHeader + info->ctx->pipeline->max_document_size + 1;
  size_t chunk = std::min(kChunk, bound - info->received);
  if (!DocBufferGrow(&info->buffer, info->received + chunk, limit)) {
    HTTPFail(holder, kReadError);
    return;
  }
  // Whatever room the grown block has is read into at once.
  chunk = std::min({bound, info->buffer.capacity, info->received + kMaxChunk}) - info->received;
  NetFetchWatch(info);
  StreamRead(info->stream, info->buffer.data + info->received, chunk, callback, holder);
}

static void RequestWritten(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 0) {
    if (HTTPRetryFresh(holder)) return;
    HTTPStreamFailed(holder);
    return;
  }
  HTTPReadResponse(holder);
}

// The Referer of this attempt, from the document that asked for it, unless
// "http.sendReferer" is false.
static const char *Referrer(const HTTPInfo *info, MemPool *pool) {
  bool send = true;
  ResourceGetBool(info->ctx, "http.sendReferer", &send);
  return send ? HTTPReferrer(pool, info->request->base, info->url) : nullptr;
}

// The value of header field name in the request bytes, or false when the
// request has none (a field sent empty reads as "").
bool HTTPRequestField(std::string_view request, std::string_view name, std::string *value) {
  size_t start = request.find("\r\n");
  while (start != std::string_view::npos && start + 2 < request.size()) {
    start += 2;
    size_t end = request.find("\r\n", start);
    if (end == std::string_view::npos || end == start) return false;
    std::string_view line = request.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      line.remove_prefix(colon + 1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      *value = std::string(line);
      return true;
    }
    start = end;
  }
  return false;
}

std::vector<std::string> HTTPVaryNames(MIMEHeader *mime, bool *star) {
  std::vector<std::string> names;
  *star = false;
  for (MIMEField *field : mime->fields) {
    if (strcasecmp(field->name, "vary") != 0 || !field->value) continue;
    for (std::string_view name : SplitTokens(field->value, ',')) {
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      if (name == "*") *star = true;
      else if (!name.empty()) names.emplace_back(name);
    }
  }
  return names;
}

std::string HTTPVaryField(std::string_view name) {
  std::string field = std::string(kCacheVaryPrefix) + std::string(name);
  for (char &c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return field;
}

bool HTTPVaryMatches(MIMEHeader *copy, std::string_view request) {
  bool star = false;
  std::vector<std::string> names = HTTPVaryNames(copy, &star);
  if (star) return false;
  for (const std::string &name : names) {
    const char *stored = nullptr;
    bool had = MIMEGetField(copy, HTTPVaryField(name).c_str(), &stored);
    std::string sent;
    bool has = HTTPRequestField(request, name, &sent);
    if (had != has || (has && sent != (stored ? stored : ""))) return false;
  }
  return true;
}

// The lines that make the request conditional on the disk cache's copy of
// the attempt's URL (If-None-Match from its ETag, If-Modified-Since from its
// Last-Modified), or "" when there is no copy this request may use: none
// for a form submission, for a copy without a validator, or for one made
// for a request that differed in a field its Vary names.
static std::string ConditionalLines(const HTTPInfo *info, std::string_view request) {
  Cache *cache = info->ctx->pipeline->cache;
  if (!cache || !Idempotent(info) || (!info->as_get && info->request->body)) return "";
  CacheCopy copy{};
  if (!CacheReadCopy(cache, info->url_string, &copy)) return "";
  std::string lines;
  const char *value = nullptr;
  if (HTTPVaryMatches(copy.mime, request)) {
    if (MIMEGetField(copy.mime, "etag", &value) && value && !HTTPHasControlByte(value))
      lines += std::string("If-None-Match: ") + value + "\r\n";
    if (MIMEGetField(copy.mime, "last-modified", &value) && value && !HTTPHasControlByte(value))
      lines += std::string("If-Modified-Since: ") + value + "\r\n";
  }
  CacheCopyFree(&copy);
  return lines;
}

// The whole request in one write, then the response.
static void SendRequest(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  MemPool *pool = info->piece_pool;
  std::string extra = ExtraLines(info);
  std::string language = AcceptLanguage(info->ctx);
  HTTPRequestParts parts{info->request,
                       info->url,
                       info->proxy && !info->tls,
                       ResourceGetString(info->ctx, "http.userAgent"),
                       language.empty() ? nullptr : language.c_str(),
                       HTTPAuthorization(info, pool),
                       info->as_get,
                       Referrer(info, pool),
                       extra};
  size_t length = 0;
  info->request_bytes = HTTPBuildRequest(pool, parts, &length);
  // The copy's Vary is compared with the fields of the request as it goes.
  std::string conditional;
  if (info->request_bytes) conditional = ConditionalLines(info, {info->request_bytes, length});
  info->revalidating = !conditional.empty();
  if (info->revalidating) {
    extra += conditional;
    parts.extra_lines = extra;
    info->request_bytes = HTTPBuildRequest(pool, parts, &length);
  }
  info->request_length = length;
  if (!info->request_bytes) {
    HTTPFail(holder, kReadError);
    return;
  }
  NetFetchWatch(info);
  StreamWrite(info->stream, info->request_bytes, length, RequestWritten, holder);
}

// ---- the connection ----------------------------------------------------------

static void Secured(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 0) {
    HTTPStreamFailed(holder);
    return;
  }
  SendRequest(holder);
}

void HTTPStartHandshake(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  NetFetchWatch(info);
  StreamStartTLS(info->stream, info->tls, info->url->hostname, Secured, holder);
}

// The zero-byte write that waits for the connection: the request follows,
// after TLS for https (through the proxy's tunnel when there is a proxy).
static void Connected(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0) {
    HTTPStreamFailed(holder);
    return;
  }
  // A kept connection is already secured (and through its tunnel).
  if (!info->tls || info->reused)
    SendRequest(holder);
  else if (info->proxy)
    HTTPOpenTunnel(holder);
  else
    HTTPStartHandshake(holder);
}

// ---- hooks -------------------------------------------------------------------

static void *HTTPInit(Source *source, Request *request, void *closure) {
  auto *klass = static_cast<HTTPClass *>(closure);
  auto *holder = static_cast<HTTPHolder *>(MemCalloc(1, sizeof(HTTPHolder)));
  HTTPConnectArgs args{RequestGetParts(request), RequestGetProxy(request), nullptr, nullptr,
                       HTTPCredentialOrigin::none, 0, false, false, false, false};
  ConnectResult result = Connect(holder, source, request, klass, args);
  if (result != ConnectResult::ok) {
    MemFree(holder);
    NetFetchReportFailure(source, result == ConnectResult::no_connection ? kConnectError
                                  : result == ConnectResult::no_tls      ? kNoTLS
                                                                         : kReadError);
    return nullptr;
  }
  return holder;
}

static void HTTPStop(void *handle) {
  auto *holder = static_cast<HTTPHolder *>(handle);
  if (holder->info) NetFetchHalt(holder->info);
}

static void HTTPDestroy(void *handle) {
  auto *holder = static_cast<HTTPHolder *>(handle);
  FreeInfo(holder->info);
  MemFree(holder);
}

static void HTTPClassDestroy(void *closure) {
  auto *klass = static_cast<HTTPClass *>(closure);
  for (KeptConnection *kept : klass->pool_of_connections->idle) DropKept(kept);
  delete klass->pool_of_connections;
  TLSConfigDestroy(klass->tls);
  // Passwords do not outlive the program in freed memory either.
  MPDestroyWiped(klass->pool);
}

static void HTTPGetData(void *handle, const char **data, size_t *length, MIMEHeader **mime) {
  HTTPInfo *info = static_cast<HTTPHolder *>(handle)->info;
  if (info->decoding) {
    *data = info->document.data ? info->document.data : "";
    *length = info->document_length;
  } else if (!info->buffer.data || info->received <= info->header_length) {
    *data = "";
    *length = 0;
  } else {
    *data = info->buffer.data + info->header_length;
    *length = info->received - info->header_length;
  }
  *mime = info->mime;
}

static const SourceHooks kHTTPHooks = {
    .name = "http",
    .closure = nullptr,
    .init = HTTPInit,
    .stop = HTTPStop,
    .destroy = HTTPDestroy,
    .class_destroy = HTTPClassDestroy,
    .getdata = HTTPGetData,
    .fix_url = nullptr,
};

void HTTPRegister(BrowserContext *ctx) { HTTPRegisterScheme(ctx, "http", nullptr); }

void HTTPRegisterScheme(BrowserContext *ctx, const char *scheme, TLSConfig *tls) {
  MemPool *pool = MPCreate();
  auto *klass = MPNew<HTTPClass>(pool);
  klass->pool = pool;
  klass->ctx = ctx;
  klass->tls = tls;
  klass->open_text = NetFetchText(ctx, pool, "http.open", "Connecting to ");
  klass->read_unknown_text = NetFetchText(ctx, pool, "http.read_unknown", " bytes read so far.");
  klass->read_known_text = NetFetchText(ctx, pool, "http.read_known", " bytes remaining.");
  klass->done_text = NetFetchText(ctx, pool, "http.done", "HTTP read finished.");
  klass->times = NetFetchReadTimes(ctx, "http.connectTimeout", "http.idleTimeout");
  klass->credentials.Init(pool);
  klass->pool_of_connections = new HTTPConnectionPool{};
  int per_host = 6, idle_seconds = 60;
  if (ResourceGetInt(ctx, "http.maxConnectionsPerHost", &per_host) && per_host < 0) per_host = 0;
  if (!ResourceGetInt(ctx, "http.keepAliveTimeout", &idle_seconds) || idle_seconds < 1) idle_seconds = 60;
  klass->pool_of_connections->per_host = per_host;
  klass->pool_of_connections->idle_seconds = idle_seconds;
  SourceHooks hooks = kHTTPHooks;
  hooks.name = MPStrDup(pool, scheme);
  hooks.closure = klass;
  ProtocolRegister(ctx, &hooks);
}

bool HTTPAddExtension(BrowserContext *ctx, const HTTPExtension &extension) {
  bool added = false;
  for (const char *scheme : {"http", "https"}) {
    const SourceHooks *hooks = ProtocolFind(ctx, scheme);
    if (!HTTPHandles(hooks)) continue;
    auto *klass = static_cast<HTTPClass *>(hooks->closure);
    if (klass->extension_count >= kHTTPMaxExtensions) return false;
    klass->extensions[klass->extension_count++] = extension;
    added = true;
  }
  return added;
}
