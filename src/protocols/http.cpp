#include "protocols/http.h"

#include <X11/Intrinsic.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "pipeline/cmisc.h"
#include "pipeline/io.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "pipeline/timeout.h"
#include "pipeline/tls.h"
#include "browser/auth.h"

static const char kReadError[] = "Read error during HTTP transfer";
static const char kConnectError[] = "Could not create connection.";
static const char kTooManyRedirections[] = "Too many HTTP redirections";
static const char kAuthorizationRefused[] = "HTTP authorization refused";
static const char kTruncated[] = "HTTP transfer ended before the announced length";
static const char kCancelled[] = "HTTP authorization cancelled";
static const char kHeaderTooLong[] = "HTTP response header too long";
static const char kUnfollowable[] = "Cannot follow HTTP redirection to %s";
static const char kTooLarge[] = "Document too large (the limit is %s)";
static const char kConnectTimedOut[] = "HTTP connection to %s:%d timed out after %d s";
static const char kIdleTimedOut[] = "HTTP transfer stalled: nothing received for %d s";
static const char kNoTLS[] = "https is not available";
static const char kTunnelRefused[] = "Proxy refused a connection to %s: %s";
static const char kDowngraded[] =
    "Redirected from https to http: this document did not come over a secure connection";
// Reads ask for what the buffer has room for, between these: a fast server
// needs few reads, and the room is there anyway once the buffer has grown.
static constexpr size_t kChunk = 16384;
static constexpr size_t kMaxChunk = 1 << 20;

// What a new attempt starts from.
struct ConnectArgs {
  URLParts *url;
  URLParts *proxy;
  HTTPCredentials *credentials;
  const char *scheme;  // the challenge's scheme word for the Authorization line
  HTTPCredentialOrigin origin;
  int redirections;
  bool server_proxy;   // proxy is the one a 305 named
  bool downgraded;     // a redirection led from https to http
};

enum class ConnectResult { ok, no_connection, refused_url, no_tls };
// What header processing did with the transfer.
enum class Outcome { go_on, restarted, waiting, ended };

static void WriteDone(VorlaneStream *stream, int n, void *closure);
static void Connected(VorlaneStream *stream, int n, void *closure);
static void ResponseRead(VorlaneStream *stream, int n, void *closure);
static void HeaderRead(VorlaneStream *stream, int n, void *closure);
static void BodyRead(VorlaneStream *stream, int n, void *closure);
static void PromptAnswer(void *closure, char *user, char *password);
static void *HTTPInit(Source *source, Request *request, void *closure);

// ---- small helpers -------------------------------------------------------

static char *Format(MemPool *pool, const char *format, ...) {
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

static bool HasControlByte(const char *text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

static bool HasControlByte(const char *text) {
  return text && HasControlByte(text, std::strlen(text));
}

static bool IsHTTPS(const URLParts *url) { return url->scheme && strcasecmp(url->scheme, "https") == 0; }

// The port a URL means: its own, or its scheme's.
static int PortOf(const URLParts *url) { return url->port ? url->port : IsHTTPS(url) ? 443 : 80; }

static bool SameHost(const char *a, const char *b) {
  return a && b && strcasecmp(a, b) == 0;
}

static void Send(HTTPInfo *info, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(info->message, sizeof(info->message), format, args);
  va_end(args);
  SourceSendMessage(info->source, info->message);
}

static void SendCount(HTTPInfo *info, size_t count, const char *text) {
  Send(info, "%ld %s", static_cast<long>(count), text);
}

static void RemoveField(MIMEHeader *mime, const char *name) {
  void *it = ListGetFirst(mime->fields);
  while (it) {
    auto *field = static_cast<MIMEField *>(it);
    it = ListGetNext(mime->fields);
    if (strcasecmp(field->name, name) == 0) ListDelete(mime->fields, field);
  }
}

// Replaces the value of every field called name, or adds one: a server must
// not be able to choose the document's own URL by sending an "x-url" line.
static void SetField(MIMEHeader *mime, const char *name, const char *value) {
  bool found = false;
  for (void *it = ListGetFirst(mime->fields); it; it = ListGetNext(mime->fields)) {
    auto *field = static_cast<MIMEField *>(it);
    if (strcasecmp(field->name, name) == 0) {
      field->value = MPStrDup(mime->pool, value);
      found = true;
    }
  }
  if (!found) MIMEAddField(mime, name, value);
}

size_t Base64Encode(const unsigned char *bytes, size_t length, char *out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t o = 0;
  for (size_t i = 0; i < length; i += 3) {
    unsigned v = static_cast<unsigned>(bytes[i]) << 16;
    if (i + 1 < length) v |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (i + 2 < length) v |= bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < length ? kAlphabet[v & 63] : '=';
  }
  out[o] = '\0';
  return o;
}

// ---- records ---------------------------------------------------------------

static void CancelTimer(HTTPInfo *info) {
  if (info->timer) {
    Timeout *timer = info->timer;
    info->timer = nullptr;
    TimeoutDestroy(info->ctx, timer);
  }
}

// The time limits guard the stream: it goes, they go; and no byte comes
// any more, so the buffer lets go of the room it kept for them.
static void CloseStream(HTTPInfo *info) {
  CancelTimer(info);
  DocBufferTrim(&info->buffer);
  if (info->stream) {
    VorlaneStream *stream = info->stream;
    info->stream = nullptr;
    StreamDestroy(stream);
  }
}

static void StopInfo(HTTPInfo *info) {
  info->stopped = true;
  if (info->prompt) {
    AuthPrompt *prompt = info->prompt;
    info->prompt = nullptr;
    AuthDestroy(prompt);
  }
  CloseStream(info);
}

static void FreeInfo(HTTPInfo *info) {
  if (!info) return;
  StopInfo(info);
  DocBufferFree(&info->buffer);
  MIMEDestroy(info->mime);
  // The pieces hold the Authorization line and the name and password it
  // encodes; the record holds the URL with any password it carried.
  MPDestroyWiped(info->piece_pool);
  MPDestroyWiped(info->pool);
}

// A document view shows the status lines of a fetch, not the reason it
// stopped: the reason goes out as a status line too, or the view would keep
// the last progress line and the user could not tell the fetch had failed.
static void ReportFailure(Source *source, const char *message) {
  SourceSendMessage(source, message);
  SourceStop(source, message);
}

// Ends the transfer with message (once), closing the prompt and the stream.
static void Fail(HTTPHolder *holder, const char *message) {
  HTTPInfo *info = holder->info;
  StopInfo(info);
  if (info->finished) return;
  info->finished = true;
  ReportFailure(info->source, message);
}

static void ReadError(HTTPHolder *holder) { Fail(holder, kReadError); }

static void FailTooLarge(HTTPHolder *holder) {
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
  Fail(holder, info->message);
}

// The TLS set-up of the "https" hooks, which every https URL uses, also one
// the "http" hooks serve through a proxy; NULL when https is not registered.
static TLSConfig *SecureConfig(BrowserContext *ctx) {
  const SourceHooks *hooks = ProtocolFind(ctx, "https");
  return hooks && hooks->init == HTTPInit ? static_cast<HTTPClass *>(hooks->closure)->tls : nullptr;
}

// Where the connection of an attempt goes: the proxy, else the URL's server.
static const URLParts *Target(const HTTPInfo *info) { return info->proxy ? info->proxy : info->url; }

// A request the stream could not carry out: the connection never opened
// (its reason in words), TLS failed, or the connection broke (a read error).
static void StreamFailed(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  VorlaneStream *stream = info->stream;
  switch (StreamGetFailure(stream)) {
    case StreamFailure::timeout: {
      const URLParts *target = Target(info);
      std::snprintf(info->message, sizeof(info->message), kConnectTimedOut,
                    URLHostForm(info->pool, target->hostname ? target->hostname : ""), PortOf(target),
                    info->klass->connect_timeout);
      break;
    }
    case StreamFailure::lookup:
    case StreamFailure::connect:
    case StreamFailure::certificate:
    case StreamFailure::tls:
      std::snprintf(info->message, sizeof(info->message), "%s", StreamFailureText(stream));
      break;
    case StreamFailure::none:
    case StreamFailure::io:
      std::snprintf(info->message, sizeof(info->message), "%s", kReadError);
      break;
  }
  Fail(holder, info->message);
}

static void IdleTimedOut(Timeout *, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  CancelTimer(info);
  std::snprintf(info->message, sizeof(info->message), kIdleTimedOut, info->klass->idle_timeout);
  Fail(holder, info->message);
}

static void StartTimer(HTTPHolder *holder, int seconds, TimeoutFn fn) {
  HTTPInfo *info = holder->info;
  CancelTimer(info);
  info->timer = TimeoutCreate(info->ctx, static_cast<unsigned long>(seconds) * 1000, fn, holder);
}

// Every read or write the stream is asked for must complete within the idle
// time, or the server has gone quiet and the fetch slot is given back.
static void StartIdleTimer(HTTPHolder *holder) {
  StartTimer(holder, holder->info->klass->idle_timeout, IdleTimedOut);
}

// The one place a connection is opened. Each address of the target gets
// the connect time; the idle time starts once the connection is open.
static bool OpenConnection(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  const URLParts *target = Target(info);
  info->stream = StreamConnect(info->ctx, target->hostname, PortOf(target));
  if (!info->stream) return false;
  StreamSetConnectTimeout(info->stream, info->klass->connect_timeout);
  // A write of no bytes completes when the connection is open.
  StreamWrite(info->stream, "", 0, Connected, holder);
  return true;
}

// Nothing a URL carries may end up as a line break (or any other control
// byte) in the request: host, path with query, scheme, and form data that
// goes into the request line or a header.
static bool URLIsClean(const URLParts *url) {
  return !HasControlByte(url->scheme) && !HasControlByte(url->hostname) &&
         !HasControlByte(url->filename);
}

static bool RequestIsClean(const HTTPInfo *info) {
  if (!URLIsClean(info->url)) return false;
  const Request *request = info->request;
  if (request->body && request->body_length > 0 &&
      HasControlByte(request->body, static_cast<size_t>(request->body_length)) &&
      (!request->method || strcasecmp(request->method, "GET") == 0))
    return false;
  if (HasControlByte(request->body_type)) return false;
  return true;
}

// Makes a new attempt the current one (the holder refers to it) and starts
// connecting. On failure the holder refers to the previous attempt again and
// the new record is gone.
static ConnectResult HTTPConnect(HTTPHolder *holder, Source *source, Request *request,
                                 HTTPClass *klass, const ConnectArgs &args) {
  MemPool *pool = MPCreate();
  auto *info = MPNew<HTTPInfo>(pool);
  HTTPInfo *previous = holder->info;
  holder->info = info;
  info->pool = pool;
  info->piece_pool = MPCreate();
  info->credentials = args.credentials;
  info->scheme = MPStrDup(pool, args.scheme);
  info->origin = args.credentials ? args.origin : HTTPCredentialOrigin::none;
  info->redirections = args.redirections;
  info->server_proxy = args.server_proxy;
  info->downgraded = args.downgraded;
  info->source = source;
  info->ctx = SourceGetContext(source);
  info->request = request;
  info->klass = klass;
  info->mime = MIMECreate();
  info->url = URLCopy(pool, args.url);
  info->url_string = URLMakeString(pool, info->url, true);
  if (args.proxy) info->proxy = URLCopy(pool, args.proxy);

  if (!RequestIsClean(info)) {
    FreeInfo(info);
    holder->info = previous;
    return ConnectResult::refused_url;
  }
  // An https URL goes over TLS whichever hooks serve it (a proxy's too).
  if (IsHTTPS(info->url)) {
    info->tls = SecureConfig(info->ctx);
    if (!info->tls) {
      FreeInfo(info);
      holder->info = previous;
      return ConnectResult::no_tls;
    }
  }

  const URLParts *target = Target(info);
  Send(info, "%s %s", klass->open_text, target->hostname ? target->hostname : "");
  // A consumer may have stopped the fetch from the message callback.
  if (info->stopped) return ConnectResult::ok;

  if (!OpenConnection(holder)) {
    FreeInfo(info);
    holder->info = previous;
    return ConnectResult::no_connection;
  }
  return ConnectResult::ok;
}

// Replaces the current attempt by a new one; the old record is destroyed when
// the new one is under way, and the transfer fails when it cannot start.
static Outcome Restart(HTTPHolder *holder, const ConnectArgs &args) {
  HTTPInfo *old = holder->info;
  ConnectResult result = HTTPConnect(holder, old->source, old->request, old->klass, args);
  if (result != ConnectResult::ok) {
    Fail(holder, result == ConnectResult::no_tls ? kNoTLS : kReadError);
    return Outcome::ended;
  }
  FreeInfo(old);
  return Outcome::restarted;
}

// ---- writing the request ---------------------------------------------------

// The next request piece that applies, or NULL when none is left. *length is
// -1 for a method this client does not speak.
static const char *RequestPiece(HTTPInfo *info, int *length) {
  const Request *request = info->request;
  MemPool *pool = info->piece_pool;
  BrowserContext *ctx = info->ctx;
  const char *method = request->method;
  bool is_get = !method || strcasecmp(method, "GET") == 0;
  bool is_post = method && strcasecmp(method, "POST") == 0;
  bool post_body = is_post && request->body && request->body_length > 0 && request->body_type;
  *length = 0;

  while (info->next_piece < 10) {
    int piece = info->next_piece++;
    const char *text = nullptr;
    switch (piece) {
      case 0: {
        if (!is_get && !is_post) {
          *length = -1;
          return nullptr;
        }
        const char *path = info->url->filename ? info->url->filename : "/";
        if (info->proxy && !info->tls) path = URLMakeString(pool, info->url, false);
        if (is_get && request->body && request->body_length > 0)
          path = Format(pool, "%s?%.*s", path, request->body_length, request->body);
        // A blank in the target would end it early and make the rest of the
        // line look like the protocol version.
        text = Format(pool, "%s %s HTTP/1.0\r\n", is_get ? "GET" : "POST",
                      HTTPEncodeTarget(pool, path));
        break;
      }
      case 1: {
        const char *host = URLHostForm(pool, info->url->hostname ? info->url->hostname : "");
        text = info->url->port ? Format(pool, "Host: %s:%d\r\n", host, info->url->port)
                               : Format(pool, "Host: %s\r\n", host);
        break;
      }
      case 2:
        if (const char *agent = ResourceGetString(ctx, "http.userAgent"))
          text = Format(pool, "User-agent: %s\r\n", agent);
        break;
      case 3: {
        List *accept = request->accept;
        if (ListEmpty(accept)) {
          text = "Accept: */*\r\n";
          break;
        }
        size_t total = 0;
        for (void *it = ListGetFirst(accept); it; it = ListGetNext(accept))
          total += std::strlen(static_cast<char *>(it)) + 1;
        auto *line = static_cast<char *>(MPGet(pool, total + 16));
        std::strcpy(line, "Accept: ");
        bool first = true;
        for (void *it = ListGetFirst(accept); it; it = ListGetNext(accept)) {
          if (!first) std::strcat(line, ",");
          std::strcat(line, static_cast<char *>(it));
          first = false;
        }
        std::strcat(line, "\r\n");
        text = line;
        break;
      }
      case 4:
        if (const char *language = ResourceGetString(ctx, "http.acceptLanguage"))
          text = Format(pool, "Accept-Language: %s\r\n", language);
        break;
      case 5:
        if (request->reload) text = "Pragma: no-cache\r\n";
        break;
      case 6: {
        const HTTPCredentials *cred = info->credentials;
        if (!cred || !info->scheme || strcasecmp(info->scheme, "basic") != 0) break;
        const char *plain = cred->password ? Format(pool, "%s:%s", cred->user, cred->password)
                                           : Format(pool, "%s", cred->user);
        size_t n = std::strlen(plain);
        auto *encoded = static_cast<char *>(MPGet(pool, 4 * ((n + 2) / 3) + 1));
        Base64Encode(reinterpret_cast<const unsigned char *>(plain), n, encoded);
        text = Format(pool, "Authorization: %s %s\r\n", info->scheme, encoded);
        break;
      }
      case 7:
        if (post_body)
          text = Format(pool, "Content-type: %s\r\nContent-length: %d\r\n", request->body_type,
                        request->body_length);
        break;
      case 8:
        text = "\r\n";
        break;
      case 9:
        if (post_body) {
          *length = request->body_length;
          return request->body;
        }
        break;
    }
    if (text) {
      *length = static_cast<int>(std::strlen(text));
      return text;
    }
  }
  return nullptr;
}

// Asks for the next chunk at offset received. The buffer grows geometrically
// as bytes arrive, in place, and never beyond what the body may hold: the
// announced length, or one byte more than the document limit (the byte that
// shows the limit is passed).
static void StartRead(HTTPHolder *holder, StreamCallback callback) {
  HTTPInfo *info = holder->info;
  size_t bound = SIZE_MAX;
  if (info->in_body)
    bound = info->expected ? info->expected : info->header_length + info->ctx->pipeline->max_document_size + 1;
  // The whole limit (header, document, one byte more) is the block's bound
  // from the start: the block may not move once consumers hold its bytes.
  size_t limit = kHTTPMaxHeader + info->ctx->pipeline->max_document_size + 1;
  size_t chunk = std::min(kChunk, bound - info->received);
  if (!DocBufferGrow(&info->buffer, info->received + chunk, limit)) {
    ReadError(holder);
    return;
  }
  // Whatever room the grown block has is read into at once.
  chunk = std::min({bound, info->buffer.capacity, info->received + kMaxChunk}) - info->received;
  StartIdleTimer(holder);
  StreamRead(info->stream, info->buffer.data + info->received, chunk, callback, holder);
}

static void WriteDone(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0) {
    StreamFailed(holder);
    return;
  }
  int length = 0;
  const char *piece = RequestPiece(info, &length);
  if (length < 0) {
    ReadError(holder);
    return;
  }
  if (!piece) {
    StartRead(holder, ResponseRead);
    return;
  }
  StartIdleTimer(holder);
  StreamWrite(info->stream, piece, static_cast<size_t>(length), WriteDone, holder);
}

// ---- the connection ----------------------------------------------------------

static void Secured(VorlaneStream *stream, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 0) {
    StreamFailed(holder);
    return;
  }
  WriteDone(stream, 0, holder);
}

// TLS with the URL's host, whose name the certificate must carry.
static void StartHandshake(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  StartIdleTimer(holder);
  StreamStartTLS(info->stream, info->tls, info->url->hostname, Secured, holder);
}

// "host:port" of the URL, as CONNECT and the Host line name it.
static const char *Authority(HTTPInfo *info, MemPool *pool) {
  return Format(pool, "%s:%d", URLHostForm(pool, info->url->hostname ? info->url->hostname : ""),
                PortOf(info->url));
}

static void TunnelRefused(HTTPHolder *holder, const char *why) {
  HTTPInfo *info = holder->info;
  std::snprintf(info->message, sizeof(info->message), kTunnelRefused, Authority(info, info->pool), why);
  Fail(holder, info->message);
}

// The proxy's answer to CONNECT: a 2xx opens the tunnel, in which TLS then
// runs with the server itself; anything else ends the fetch with the
// proxy's status line.
static void TunnelRead(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0) {
    StreamFailed(holder);
    return;
  }
  if (n == 0) {
    TunnelRefused(holder, "the proxy closed the connection");
    return;
  }
  size_t length = info->received + static_cast<size_t>(n);
  MIMEHeader *scratch = MIMECreate();
  HTTPHead head{};
  HTTPHeadResult result = HTTPParseHead(scratch, info->buffer.data, length, &head);
  MIMEDestroy(scratch);
  if (result == HTTPHeadResult::incomplete) {
    info->received = length;
    StartRead(holder, TunnelRead);
    return;
  }
  if (result != HTTPHeadResult::complete) {
    TunnelRefused(holder, "not an HTTP answer");
    return;
  }
  if (head.status < 200 || head.status > 299) {
    // The proxy's status line, printable bytes only, names the refusal.
    std::string line;
    for (size_t i = 0; i < head.length && line.size() < 200; i++) {
      auto c = static_cast<unsigned char>(info->buffer.data[i]);
      if (c == '\r' || c == '\n') break;
      if (c >= 0x20 && c != 0x7f) line += static_cast<char>(c);
    }
    TunnelRefused(holder, line.c_str());
    return;
  }
  // The server speaks first only once TLS has begun: anything more is no
  // part of a tunnel.
  if (length != head.length) {
    TunnelRefused(holder, "bytes after the answer");
    return;
  }
  info->received = 0;
  StartHandshake(holder);
}

static void TunnelWritten(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 0) {
    StreamFailed(holder);
    return;
  }
  StartRead(holder, TunnelRead);
}

// https through a proxy: the proxy is asked for a plain connection to the
// server, so the request and the document pass it encrypted.
static void OpenTunnel(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  const char *authority = Authority(info, info->piece_pool);
  const char *agent = ResourceGetString(info->ctx, "http.userAgent");
  const char *text = Format(info->piece_pool, "CONNECT %s HTTP/1.0\r\nHost: %s\r\n%s%s%s\r\n", authority,
                            authority, agent ? "User-agent: " : "", agent ? agent : "", agent ? "\r\n" : "");
  StartIdleTimer(holder);
  StreamWrite(info->stream, text, std::strlen(text), TunnelWritten, holder);
}

// The zero-byte write that waits for the connection: the request follows,
// after TLS for https (through the proxy's tunnel when there is a proxy).
static void Connected(VorlaneStream *stream, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0) {
    StreamFailed(holder);
    return;
  }
  if (!info->tls)
    WriteDone(stream, 0, holder);
  else if (info->proxy)
    OpenTunnel(holder);
  else
    StartHandshake(holder);
}

// ---- reading the response ----------------------------------------------------

static void BodyData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  if (n < 0) {
    ReadError(holder);
    return;
  }
  info->received += static_cast<size_t>(n);
  // Bytes after the announced length are not part of the document (the read
  // that ended the header may have brought some).
  if (info->expected && info->received > info->expected) info->received = info->expected;
  if (info->received - info->header_length > info->ctx->pipeline->max_document_size) {
    FailTooLarge(holder);
    return;
  }
  if (n == 0 && info->expected && info->received < info->expected) {
    // The server promised more than it sent: a cut-off document must not be
    // shown or stored as if it were whole.
    Fail(holder, kTruncated);
    return;
  }
  if (n == 0 || (info->expected && info->received == info->expected)) {
    SourceSendMessage(info->source, info->klass->done_text);
    if (info->stopped) return;
    if (info->downgraded) {
      SourceSendMessage(info->source, kDowngraded);
      if (info->stopped) return;
    }
    info->finished = true;
    SourceEnd(info->source);
    // All bytes are in: the connection has nothing more to give.
    CloseStream(info);
    return;
  }
  size_t count;
  const char *text;
  if (info->expected == 0) {
    count = info->received - info->header_length;
    text = info->klass->read_unknown_text;
  } else {
    if (info->received != info->header_length) {
      SourceAdd(info->source);
      if (info->stopped) return;
    }
    count = info->expected - info->received;
    text = info->klass->read_known_text;
  }
  if (info->body_reads % 10 == 0) {
    SendCount(info, count, text);
    if (info->stopped) return;
  }
  info->body_reads++;
  StartRead(holder, BodyRead);
}

static void BodyRead(VorlaneStream *, int n, void *closure) {
  BodyData(static_cast<HTTPHolder *>(closure), n);
}

// The content type guessed from the URL's file name, or "text/html".
static const char *GuessType(HTTPInfo *info) {
  const char *type =
      ContentTypeFromName(info->ctx, info->url->filename ? info->url->filename : "/");
  return type ? type : "text/html";
}

// A 401 challenge. Returns go_on when the response is to be shown as it is.
static Outcome Challenge(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  // Whatever answered through a proxy a server named gets no credentials,
  // neither cached nor typed: the challenge is shown as the document.
  if (info->server_proxy) return Outcome::go_on;
  HTTPClass *klass = info->klass;
  const char *host = info->url->hostname ? info->url->hostname : "";
  int port = PortOf(info->url);
  ConnectArgs args{info->url, info->proxy, nullptr, info->scheme, HTTPCredentialOrigin::none,
                   info->redirections, false, info->downgraded};

  const HTTPCredentials *sent = info->credentials;
  bool refused = sent && std::strcmp(sent->realm, info->realm) == 0 && SameHost(sent->host, host) &&
                 sent->port == port;
  if (refused && info->origin == HTTPCredentialOrigin::prompt) {
    // The user's own answer was refused: asking again and again would loop.
    Fail(holder, kAuthorizationRefused);
    return Outcome::ended;
  }
  // Credentials sent without asking (cache or URL) and answered by another
  // challenge go to the user, whatever the realm: a server switching between
  // two cached realms would otherwise be answered from the cache for ever.
  bool automatic = !sent || info->origin == HTTPCredentialOrigin::prompt;
  if (automatic) {
    for (void *it = ListGetFirst(klass->credentials); it; it = ListGetNext(klass->credentials)) {
      auto *entry = static_cast<HTTPCredentials *>(it);
      // A password typed for an https server is never sent in the clear.
      if (std::strcmp(entry->realm, info->realm) == 0 && SameHost(entry->host, host) &&
          entry->port == port && entry->secure == (info->tls != nullptr)) {
        args.credentials = entry;
        args.origin = HTTPCredentialOrigin::cache;
        return Restart(holder, args);
      }
    }
    if (info->url->username && info->url->password) {
      auto *entry = MPNew<HTTPCredentials>(klass->pool);
      entry->secure = info->tls != nullptr;
      entry->user = MPStrDup(klass->pool, info->url->username);
      entry->password = MPStrDup(klass->pool, info->url->password);
      entry->host = MPStrDup(klass->pool, host);
      entry->realm = MPStrDup(klass->pool, info->realm);
      entry->port = port;
      ListAddHead(klass->credentials, entry);
      args.credentials = entry;
      args.origin = HTTPCredentialOrigin::url;
      return Restart(holder, args);
    }
  }
  // Refused cached or URL credentials come here too: the user gets one
  // chance to type better ones. The text names who asks.
  const char *message =
      Format(info->pool, "Enter password for \"%s\" on %s:%d", info->realm, host, port);
  info->prompt = AuthCreate(info->ctx, message, info->url->username ? info->url->username : "",
                            PromptAnswer, holder);
  if (!info->prompt) return Outcome::go_on;
  // The user may take as long as they like.
  CancelTimer(info);
  return Outcome::waiting;
}

// The prompt's copies are the caller's to free; the password's bytes go first.
static void FreeAnswer(char *text) {
  if (text) MemWipe(text, std::strlen(text));
  XtFree(text);
}

static void PromptAnswer(void *closure, char *user, char *password) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (!user || !password) {
    XtFree(user);
    FreeAnswer(password);
    // The fetch is over: left without a word, the source would keep its
    // fetch slot and its viewers would wait for a document that never comes.
    Fail(holder, kCancelled);
    return;
  }
  HTTPClass *klass = info->klass;
  auto *entry = MPNew<HTTPCredentials>(klass->pool);
  entry->secure = info->tls != nullptr;
  entry->user = MPStrDup(klass->pool, user);
  entry->password = MPStrDup(klass->pool, password);
  // The typed password lives only in the cache now.
  XtFree(user);
  FreeAnswer(password);
  entry->host = MPStrDup(klass->pool, info->url->hostname ? info->url->hostname : "");
  entry->realm = MPStrDup(klass->pool, info->realm ? info->realm : "");
  entry->port = PortOf(info->url);
  ListAddHead(klass->credentials, entry);
  ConnectArgs args{info->url, info->proxy, entry, info->scheme, HTTPCredentialOrigin::prompt,
                   info->redirections, false, info->downgraded};
  Restart(holder, args);
}

// "x-secure" tells the views a document came over TLS with a certificate
// that was checked, and which version; only the handler says so, never the
// server.
static void MarkSecurity(HTTPInfo *info) {
  const char *version = info->stream ? StreamTLSVersion(info->stream) : nullptr;
  if (version && TLSConfigVerifies(info->tls))
    SetField(info->mime, "x-secure", version);
  else
    RemoveField(info->mime, "x-secure");
}

static bool ServedHere(BrowserContext *ctx, const char *scheme) {
  const SourceHooks *hooks = scheme ? ProtocolFind(ctx, scheme) : nullptr;
  return hooks && hooks->init == HTTPInit;
}

// Whether an attempt for args can be made at all: a host to connect to, a
// port that exists, and nothing in the URL that could break the request.
static bool Reachable(const ConnectArgs &args) {
  const URLParts *target = args.proxy ? args.proxy : args.url;
  return target->hostname && *target->hostname && !HasControlByte(target->hostname) &&
         target->port >= 0 && target->port <= 65535 && URLIsClean(args.url);
}

// Where a redirection to location leads: fills args->url and args->proxy and
// says whether this handler can go there. A 305 names the proxy for the same
// URL, which must itself be an HTTP server; it is marked as named by a
// server. Any other location is taken as a new request would take it, so its
// scheme picks the handler and the environment picks the proxy; only a
// location this handler serves is followed. An https: or ftp: location
// fetched as plain HTTP would send the request in the clear to the wrong kind
// of server, and a file: location must never let a remote server open local
// files.
static bool RedirectionTarget(HTTPInfo *info, const char *location, ConnectArgs *args) {
  if (info->status == 305) {
    URLParts *proxy = URLParse(info->pool, location);
    if (!ServedHere(info->ctx, proxy->scheme)) return false;
    args->proxy = proxy;
    args->server_proxy = true;
    return Reachable(*args);
  }
  Request *next = RequestCreate(info->ctx, location, info->url_string);
  if (!next) return false;
  bool here = next->hooks.init == HTTPInit;
  if (here) {
    args->url = URLCopy(info->pool, RequestGetParts(next));
    if (URLParts *proxy = RequestGetProxy(next)) args->proxy = URLCopy(info->pool, proxy);
  }
  // A location may carry a name and password: this copy is freed here.
  if (char *password = RequestGetParts(next)->password) MemWipe(password, std::strlen(password));
  RequestDestroy(next);
  return here && Reachable(*args);
}

static Outcome ProcessHeader(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  MIMEHeader *mime = info->mime;
  const char *value = nullptr;
  bool cacheable = info->status < 300;

  if (info->status >= 300 && info->status <= 399 && MIMEGetField(mime, "location", &value) == 0 &&
      value) {
    if (info->redirections >= kHTTPMaxRedirections) {
      Fail(holder, kTooManyRedirections);
      return Outcome::ended;
    }
    ConnectArgs args{info->url, nullptr, info->credentials, info->scheme, info->origin,
                     info->redirections + 1, false, info->downgraded};
    if (!RedirectionTarget(info, value, &args)) {
      std::snprintf(info->message, sizeof(info->message), kUnfollowable, value);
      Fail(holder, info->message);
      return Outcome::ended;
    }
    // Leaving https for http is allowed, but said at the end of the fetch:
    // the document the user gets did not come over a secure connection.
    bool leaves_https = IsHTTPS(info->url) && !IsHTTPS(args.url);
    args.downgraded = info->downgraded || leaves_https;
    // Credentials belong to the host and port they were given for, never
    // pass through a proxy a server named, and never leave https.
    const HTTPCredentials *cred = info->credentials;
    if (args.server_proxy || leaves_https ||
        (cred && !(SameHost(cred->host, args.url->hostname) && cred->port == PortOf(args.url))))
      args.credentials = nullptr;
    return Restart(holder, args);
  }

  // The end of the document is where the announced bytes end; an unreadable
  // length counts as none (the body runs to the end of the connection). The
  // buffer grows as the bytes come, so a length alone never reserves memory.
  size_t length = 0;
  if (MIMEGetField(mime, "content-length", &value) == 0 && HTTPParseContentLength(value, &length)) {
    if (length > info->ctx->pipeline->max_document_size) {
      FailTooLarge(holder);
      return Outcome::ended;
    }
    info->expected = info->header_length + length;
  }

  if (MIMEGetField(mime, "pragma", &value) == 0 && value) {
    const char *rest = value;
    while (rest) {
      char *token = NextToken(rest, ' ', &rest);
      if (!token) break;
      if (strcasecmp(token, "no-cache") == 0) cacheable = false;
    }
  }

  // Only a 401 is a challenge: a header on another response must not start
  // an authorization round that the server can never end.
  if (info->status == 401 && MIMEGetField(mime, "www-authenticate", &value) == 0 && value) {
    // This challenge's own scheme word counts, not the one carried over.
    HTTPParseChallenge(info->pool, value, &info->scheme, &info->realm);
    if (info->scheme && info->realm) {
      Outcome outcome = Challenge(holder);
      if (outcome != Outcome::go_on) return outcome;
    }
  }

  // An empty field ("Content-Type:" alone) holds no type either; the document
  // must never reach the pipeline without one.
  if (MIMEGetField(mime, "content-type", &value) != 0 || !value)
    SetField(mime, "content-type", GuessType(info));
  SetField(mime, "x-url", info->url_string ? info->url_string : "unknown:/");
  MarkSecurity(info);
  SourceInit(info->source, cacheable && !info->credentials);
  return info->stopped ? Outcome::ended : Outcome::go_on;
}

// Looks for the end of the header block in the bytes so far plus n new ones.
static void HeaderData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  size_t length = info->received + static_cast<size_t>(n);
  HTTPHead head{};
  switch (HTTPParseHead(info->mime, info->buffer.data, length, &head)) {
    case HTTPHeadResult::incomplete:
      SendCount(info, info->received, info->klass->read_unknown_text);
      if (info->stopped) return;
      info->received = length;
      StartRead(holder, HeaderRead);
      return;
    case HTTPHeadResult::too_long:
      Fail(holder, kHeaderTooLong);
      return;
    case HTTPHeadResult::bad_status:
      ReadError(holder);
      return;
    case HTTPHeadResult::complete:
      break;
  }
  info->header_length = head.length;
  info->major = head.major;
  info->minor = head.minor;
  info->status = head.status;
  if (ProcessHeader(holder) != Outcome::go_on) return;
  info->in_body = true;
  BodyData(holder, n);
}

static void HeaderRead(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 1) {
    ReadError(holder);
    return;
  }
  HeaderData(holder, n);
}

static void ResponseRead(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0 || (n == 0 && info->received == 0)) {
    ReadError(holder);
    return;
  }
  size_t total = info->received + static_cast<size_t>(n);
  if (total <= 4 && n > 0) {
    info->received = total;
    SendCount(info, info->received, info->klass->read_unknown_text);
    if (!info->stopped) StartRead(holder, ResponseRead);
    return;
  }
  if (total <= 4 || std::memcmp(info->buffer.data, "HTTP/", 5) != 0) {
    // No status line: everything is the document.
    SetField(info->mime, "content-type", GuessType(info));
    SetField(info->mime, "x-url", info->url_string);
    MarkSecurity(info);
    // An answer to credentials stays off the disk cache, status line or not.
    SourceInit(info->source, !info->credentials);
    info->in_body = true;
    if (!info->stopped) BodyData(holder, n);
  } else {
    HeaderData(holder, n);
  }
  // A progress line, unless the attempt was replaced, failed or is complete.
  if (holder->info == info && !info->stopped && !info->finished)
    SendCount(info, info->received, info->klass->read_unknown_text);
}

// ---- hooks -------------------------------------------------------------------

static void *HTTPInit(Source *source, Request *request, void *closure) {
  auto *klass = static_cast<HTTPClass *>(closure);
  auto *holder = static_cast<HTTPHolder *>(MemCalloc(1, sizeof(HTTPHolder)));
  ConnectArgs args{RequestGetParts(request), RequestGetProxy(request), nullptr, nullptr,
                   HTTPCredentialOrigin::none, 0, false, false};
  ConnectResult result = HTTPConnect(holder, source, request, klass, args);
  if (result != ConnectResult::ok) {
    MemFree(holder);
    ReportFailure(source, result == ConnectResult::no_connection ? kConnectError
                          : result == ConnectResult::no_tls      ? kNoTLS
                                                                 : kReadError);
    return nullptr;
  }
  return holder;
}

static void HTTPStop(void *handle) {
  auto *holder = static_cast<HTTPHolder *>(handle);
  if (holder->info) StopInfo(holder->info);
}

static void HTTPDestroy(void *handle) {
  auto *holder = static_cast<HTTPHolder *>(handle);
  FreeInfo(holder->info);
  MemFree(holder);
}

static void HTTPClassDestroy(void *closure) {
  auto *klass = static_cast<HTTPClass *>(closure);
  TLSConfigDestroy(klass->tls);
  // Passwords do not outlive the program in freed memory either.
  MPDestroyWiped(klass->pool);
}

static void HTTPGetData(void *handle, const char **data, size_t *length, MIMEHeader **mime) {
  HTTPInfo *info = static_cast<HTTPHolder *>(handle)->info;
  if (!info->buffer.data || info->received <= info->header_length) {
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

static const char *Text(BrowserContext *ctx, MemPool *pool, const char *key, const char *fallback) {
  const char *value = ResourceGetString(ctx, key);
  return MPStrDup(pool, value ? value : fallback);
}

// A time limit in seconds; an absent, unreadable or non-positive value keeps
// the default.
static int Seconds(BrowserContext *ctx, const char *key, int fallback) {
  int seconds = 0;
  return ResourceGetInt(ctx, key, &seconds) && seconds > 0 ? seconds : fallback;
}

void HTTPRegister(BrowserContext *ctx) { HTTPRegisterScheme(ctx, "http", nullptr); }

void HTTPRegisterScheme(BrowserContext *ctx, const char *scheme, TLSConfig *tls) {
  MemPool *pool = MPCreate();
  auto *klass = MPNew<HTTPClass>(pool);
  klass->pool = pool;
  klass->ctx = ctx;
  klass->tls = tls;
  klass->open_text = Text(ctx, pool, "http.open", "Connecting to ");
  klass->read_unknown_text = Text(ctx, pool, "http.read_unknown", " bytes read so far.");
  klass->read_known_text = Text(ctx, pool, "http.read_known", " bytes remaining.");
  klass->done_text = Text(ctx, pool, "http.done", "HTTP read finished.");
  klass->connect_timeout = Seconds(ctx, "http.connectTimeout", 30);
  klass->idle_timeout = Seconds(ctx, "http.idleTimeout", 120);
  klass->credentials = ListCreate(pool);
  SourceHooks hooks = kHTTPHooks;
  hooks.name = MPStrDup(pool, scheme);
  hooks.closure = klass;
  ProtocolRegister(ctx, &hooks);
}

// ---- the response parser -------------------------------------------------------

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits after optional blanks; saturates at INT_MAX.
static bool ReadNumber(std::string_view *text, int *out) {
  while (!text->empty() && IsBlank(text->front())) text->remove_prefix(1);
  size_t i = 0;
  long long value = 0;
  for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; i++)
    value = std::min<long long>(value * 10 + ((*text)[i] - '0'), INT_MAX);
  if (i == 0) return false;
  text->remove_prefix(i);
  *out = static_cast<int>(value);
  return true;
}

// "HTTP/<major>.<minor> <status>", anything after the status ignored.
static bool ParseStatusLine(std::string_view line, HTTPHead *head) {
  if (line.substr(0, 5) != "HTTP/") return false;
  line.remove_prefix(5);
  if (!ReadNumber(&line, &head->major) || line.empty() || line.front() != '.') return false;
  line.remove_prefix(1);
  return ReadNumber(&line, &head->minor) && ReadNumber(&line, &head->status);
}

HTTPHeadResult HTTPParseHead(MIMEHeader *mime, const char *buffer, size_t length, HTTPHead *head) {
  size_t header_length = 0;
  if (MIMEFindData(mime, buffer, length, &header_length) != 0) {
    // No end within length bytes: the block is longer than that.
    return length >= kHTTPMaxHeader ? HTTPHeadResult::too_long : HTTPHeadResult::incomplete;
  }
  if (header_length > kHTTPMaxHeader) return HTTPHeadResult::too_long;
  const char *lf = static_cast<const char *>(std::memchr(buffer, '\n', header_length));
  CheckOrAbort(lf != nullptr, "MIMEFindData must be broken");
  size_t status_length = static_cast<size_t>(lf - buffer) + 1;
  if (!ParseStatusLine({buffer, status_length - 1}, head)) return HTTPHeadResult::bad_status;
  head->length = header_length;
  MIMEParseBuffer(mime, buffer + status_length, header_length - status_length);
  return HTTPHeadResult::complete;
}

bool HTTPParseContentLength(const char *value, size_t *length) {
  if (!value) return false;
  std::string_view text(value);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return false;
  size_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size_t digit = static_cast<size_t>(c - '0');
    result = result > (SIZE_MAX - digit) / 10 ? SIZE_MAX : result * 10 + digit;
  }
  *length = result;
  return true;
}

void HTTPParseChallenge(MemPool *pool, const char *value, char **scheme, char **realm) {
  *scheme = nullptr;
  *realm = nullptr;
  char *first_realm = nullptr;
  bool after_basic = false;
  auto separator = [](char c) { return IsBlank(c) || c == ','; };
  std::string_view rest = value ? value : "";
  while (true) {
    while (!rest.empty() && separator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size() && !separator(rest[end]) && rest[end] != '=') end++;
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (rest.empty() || rest.front() != '=') {
      // A scheme word: the parameters after it are its own.
      after_basic = word.size() == 5 && strncasecmp(word.data(), "basic", 5) == 0;
      if (after_basic && !*scheme) *scheme = MPStrNDup(pool, word.data(), word.size());
      continue;
    }
    rest.remove_prefix(1);
    std::string text;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      while (!rest.empty() && rest.front() != '"') {
        if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
        text += rest.front();
        rest.remove_prefix(1);
      }
      if (!rest.empty()) rest.remove_prefix(1);
    } else {
      size_t stop = 0;
      while (stop < rest.size() && !separator(rest[stop])) stop++;
      text = rest.substr(0, stop);
      rest.remove_prefix(stop);
    }
    if (word.size() != 5 || strncasecmp(word.data(), "realm", 5) != 0) continue;
    char *copy = MPStrNDup(pool, text.data(), text.size());
    if (!first_realm) first_realm = copy;
    if (after_basic && !*realm) *realm = copy;
  }
  if (!*realm) *realm = first_realm;
}

char *HTTPEncodeTarget(MemPool *pool, const char *text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/?%";
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(MPGet(pool, 3 * n + 1));
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                kKept.find(static_cast<char>(c)) != std::string_view::npos;
    if (kept) {
      out[o++] = static_cast<char>(c);
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = '\0';
  return out;
}
