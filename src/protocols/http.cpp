#include "protocols/http.h"

#include <X11/Intrinsic.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "browser/auth.h"

static const char kReadError[] = "Read error during HTTP transfer";
static const char kConnectError[] = "Could not create connection.";
static const char kTooManyRedirections[] = "Too many HTTP redirections";
static const char kAuthorizationRefused[] = "HTTP authorization refused";
static const char kTruncated[] = "HTTP transfer ended before the announced length";
static const char kCancelled[] = "HTTP authorization cancelled";
static const char kHeaderTooLong[] = "HTTP response header too long";
static const char kUnfollowable[] = "Cannot follow HTTP redirection to %s";
static constexpr size_t kChunk = 16384;
// A status line and header block never legitimately come near this; without
// a bound a server could fill memory with a header that never ends.
static constexpr size_t kMaxHeader = 256 * 1024;

// What a new attempt starts from.
struct ConnectArgs {
  URLParts *url;
  URLParts *proxy;
  HTTPCredentials *credentials;
  const char *scheme;  // the challenge's scheme word for the Authorization line
  HTTPCredentialOrigin origin;
  int redirections;
};

enum class ConnectResult { ok, no_connection, refused_url };
// What header processing did with the transfer.
enum class Outcome { go_on, restarted, waiting, ended };

static void WriteDone(VorlaneStream *stream, int n, void *closure);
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

static int PortOr80(int port) { return port ? port : 80; }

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

static void CloseStream(HTTPInfo *info) {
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
  std::free(info->buffer);
  MIMEDestroy(info->mime);
  MPDestroy(info->piece_pool);
  MPDestroy(info->pool);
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

// Nothing a URL carries may end up as a line break (or any other control
// byte) in the request: host, path with query, scheme, and form data that
// goes into the request line or a header.
static bool RequestIsClean(const HTTPInfo *info) {
  const URLParts *url = info->url;
  if (HasControlByte(url->scheme) || HasControlByte(url->hostname) ||
      HasControlByte(url->filename))
    return false;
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

  const URLParts *target = info->proxy ? info->proxy : info->url;
  Send(info, "%s %s", klass->open_text, target->hostname ? target->hostname : "");
  // A consumer may have stopped the fetch from the message callback.
  if (info->stopped) return ConnectResult::ok;

  info->stream = StreamConnect(info->ctx, target->hostname, PortOr80(target->port));
  if (!info->stream) {
    FreeInfo(info);
    holder->info = previous;
    return ConnectResult::no_connection;
  }
  // The request goes out once the connection is writable: a write of zero
  // bytes whose completion starts the pieces.
  StreamWrite(info->stream, "", 0, WriteDone, holder);
  return ConnectResult::ok;
}

// Replaces the current attempt by a new one; the old record is destroyed when
// the new one is under way, and the transfer fails when it cannot start.
static Outcome Restart(HTTPHolder *holder, const ConnectArgs &args) {
  HTTPInfo *old = holder->info;
  if (HTTPConnect(holder, old->source, old->request, old->klass, args) != ConnectResult::ok) {
    ReadError(holder);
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
        const char *path = info->url->filename ? info->url->filename : "/";
        if (info->proxy) path = URLMakeString(pool, info->url, false);
        if (is_get && request->body && request->body_length > 0)
          text = Format(pool, "GET %s?%.*s HTTP/1.0\r\n", path, request->body_length, request->body);
        else if (is_get)
          text = Format(pool, "GET %s HTTP/1.0\r\n", path);
        else if (is_post)
          text = Format(pool, "POST %s HTTP/1.0\r\n", path);
        else {
          *length = -1;
          return nullptr;
        }
        break;
      }
      case 1: {
        const char *host = info->url->hostname ? info->url->hostname : "";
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

// Asks for the next chunk at offset received. Without a known length the
// buffer grows geometrically, so a long body costs amortised linear copying.
static void StartRead(HTTPHolder *holder, StreamCallback callback) {
  HTTPInfo *info = holder->info;
  size_t chunk = kChunk;
  if (info->expected && info->expected - info->received < chunk)
    chunk = info->expected - info->received;
  size_t need = info->received + chunk;
  if (info->capacity < need) {
    size_t capacity = info->capacity * 2 > need ? info->capacity * 2 : need;
    auto *grown = static_cast<char *>(std::realloc(info->buffer, capacity));
    if (!grown) {
      ReadError(holder);
      return;
    }
    info->buffer = grown;
    info->capacity = capacity;
  }
  StreamRead(info->stream, info->buffer + info->received, chunk, callback, holder);
}

static void WriteDone(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0) {
    ReadError(holder);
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
  StreamWrite(info->stream, piece, static_cast<size_t>(length), WriteDone, holder);
}

// ---- reading the response ----------------------------------------------------

static void BodyData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  if (n < 0) {
    ReadError(holder);
    return;
  }
  info->received += static_cast<size_t>(n);
  if (n == 0 && info->expected && info->received < info->expected) {
    // The server promised more than it sent: a cut-off document must not be
    // shown or stored as if it were whole.
    Fail(holder, kTruncated);
    return;
  }
  if (n == 0 || (info->expected && info->received >= info->expected)) {
    SourceSendMessage(info->source, info->klass->done_text);
    if (info->stopped) return;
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
  HTTPClass *klass = info->klass;
  const char *host = info->url->hostname ? info->url->hostname : "";
  int port = PortOr80(info->url->port);
  ConnectArgs args{info->url, info->proxy, nullptr, info->scheme, HTTPCredentialOrigin::none,
                   info->redirections};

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
      if (std::strcmp(entry->realm, info->realm) == 0 && SameHost(entry->host, host) &&
          entry->port == port) {
        args.credentials = entry;
        args.origin = HTTPCredentialOrigin::cache;
        return Restart(holder, args);
      }
    }
    if (info->url->username && info->url->password) {
      auto *entry = MPNew<HTTPCredentials>(klass->pool);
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
  // chance to type better ones.
  info->prompt = AuthCreate(info->ctx, "Enter password",
                            info->url->username ? info->url->username : "", PromptAnswer, holder);
  return info->prompt ? Outcome::waiting : Outcome::go_on;
}

static void PromptAnswer(void *closure, char *user, char *password) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (!user || !password) {
    XtFree(user);
    XtFree(password);
    // The fetch is over: left without a word, the source would keep its
    // fetch slot and its viewers would wait for a document that never comes.
    Fail(holder, kCancelled);
    return;
  }
  HTTPClass *klass = info->klass;
  auto *entry = MPNew<HTTPCredentials>(klass->pool);
  entry->user = MPStrDup(klass->pool, user);
  entry->password = MPStrDup(klass->pool, password);
  // The typed password lives only in the cache now.
  std::memset(password, 0, std::strlen(password));
  XtFree(user);
  XtFree(password);
  entry->host = MPStrDup(klass->pool, info->url->hostname ? info->url->hostname : "");
  entry->realm = MPStrDup(klass->pool, info->realm ? info->realm : "");
  entry->port = PortOr80(info->url->port);
  ListAddHead(klass->credentials, entry);
  ConnectArgs args{info->url, info->proxy, entry, info->scheme, HTTPCredentialOrigin::prompt,
                   info->redirections};
  Restart(holder, args);
}

static bool ServedHere(BrowserContext *ctx, const char *scheme) {
  const SourceHooks *hooks = scheme ? ProtocolFind(ctx, scheme) : nullptr;
  return hooks && hooks->init == HTTPInit;
}

// Where a redirection to location leads: fills args->url and args->proxy and
// says whether this handler can go there. A 305 names the proxy for the same
// URL, which must itself be an HTTP server. Any other location is taken as a
// new request would take it, so its scheme picks the handler and the
// environment picks the proxy; only a location this handler serves is
// followed. An https: or ftp: location fetched as plain HTTP would send the
// request in the clear to the wrong kind of server, and a file: location must
// never let a remote server open local files.
static bool RedirectionTarget(HTTPInfo *info, const char *location, ConnectArgs *args) {
  if (info->status == 305) {
    URLParts *proxy = URLParse(info->pool, location);
    if (!ServedHere(info->ctx, proxy->scheme) || !proxy->hostname || !*proxy->hostname) return false;
    args->proxy = proxy;
    return true;
  }
  Request *next = RequestCreate(info->ctx, location, info->url_string);
  if (!next) return false;
  bool here = next->hooks.init == HTTPInit;
  if (here) {
    args->url = URLCopy(info->pool, RequestGetParts(next));
    if (URLParts *proxy = RequestGetProxy(next)) args->proxy = URLCopy(info->pool, proxy);
  }
  RequestDestroy(next);
  return here;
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
                     info->redirections + 1};
    if (!RedirectionTarget(info, value, &args)) {
      std::snprintf(info->message, sizeof(info->message), kUnfollowable, value);
      Fail(holder, info->message);
      return Outcome::ended;
    }
    // Credentials belong to the host and port they were given for.
    const HTTPCredentials *cred = info->credentials;
    if (cred && !(SameHost(cred->host, args.url->hostname) && cred->port == PortOr80(args.url->port)))
      args.credentials = nullptr;
    return Restart(holder, args);
  }

  if (MIMEGetField(mime, "content-length", &value) == 0 && value) {
    long long length = std::strtoll(value, nullptr, 10);
    long long total = length + static_cast<long long>(info->header_length);
    // Lengths are kept in 32 bits; anything larger is read to the end of the
    // connection like an absent length instead of being allocated up front.
    if (length < 0 || length > 0xffffffffLL - static_cast<long long>(info->header_length) ||
        total <= static_cast<long long>(info->received) ||
        total <= static_cast<long long>(info->capacity)) {
      info->expected = 0;
    } else {
      auto *sized = static_cast<char *>(std::realloc(info->buffer, static_cast<size_t>(total)));
      if (!sized) {
        ReadError(holder);
        return Outcome::ended;
      }
      info->buffer = sized;
      info->capacity = info->expected = static_cast<size_t>(total);
    }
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
    info->scheme = nullptr;
    const char *rest = value;
    while (rest) {
      char *token = NextToken(rest, ' ', &rest);
      if (!token) break;
      if (strcasecmp(token, "basic") == 0)
        info->scheme = MPStrDup(info->pool, token);
      else if (strncasecmp(token, "realm=", 6) == 0)
        info->realm = MPStrDup(info->pool, std::strchr(token, '=') + 1);
    }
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
  SourceInit(info->source, cacheable && !info->credentials);
  return info->stopped ? Outcome::ended : Outcome::go_on;
}

// Looks for the end of the header block in the bytes so far plus n new ones.
static void HeaderData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  size_t header_length = 0;
  if (MIMEFindData(info->mime, info->buffer, info->received + static_cast<size_t>(n),
                   &header_length) != 0) {
    if (info->received + static_cast<size_t>(n) > kMaxHeader) {
      Fail(holder, kHeaderTooLong);
      return;
    }
    SendCount(info, info->received, info->klass->read_unknown_text);
    if (info->stopped) return;
    info->received += static_cast<size_t>(n);
    StartRead(holder, HeaderRead);
    return;
  }
  info->header_length = header_length;
  const char *lf = static_cast<const char *>(std::memchr(info->buffer, '\n', header_length));
  CheckOrAbort(lf != nullptr, "MIMEFindData must be broken");
  size_t status_length = static_cast<size_t>(lf - info->buffer) + 1;
  // A terminated copy: the scan must not run past the status line.
  char *status_line = MPStrNDup(info->pool, info->buffer, status_length);
  if (std::sscanf(status_line, "HTTP/%d.%d %d", &info->major, &info->minor, &info->status) != 3) {
    ReadError(holder);
    return;
  }
  MIMEParseBuffer(info->mime, info->buffer + status_length, header_length - status_length);
  if (ProcessHeader(holder) == Outcome::go_on) BodyData(holder, n);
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
  if (total <= 4 || std::memcmp(info->buffer, "HTTP/", 5) != 0) {
    // No status line: everything is the document.
    SetField(info->mime, "content-type", GuessType(info));
    SetField(info->mime, "x-url", info->url_string);
    SourceInit(info->source, true);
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
                   HTTPCredentialOrigin::none, 0};
  ConnectResult result = HTTPConnect(holder, source, request, klass, args);
  if (result != ConnectResult::ok) {
    MemFree(holder);
    ReportFailure(source, result == ConnectResult::no_connection ? kConnectError : kReadError);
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
  // Passwords do not outlive the program in freed memory either.
  for (void *it = ListGetFirst(klass->credentials); it; it = ListGetNext(klass->credentials)) {
    auto *entry = static_cast<HTTPCredentials *>(it);
    std::memset(entry->password, 0, std::strlen(entry->password));
  }
  MPDestroy(klass->pool);
}

static void HTTPGetData(void *handle, const char **data, size_t *length, MIMEHeader **mime) {
  HTTPInfo *info = static_cast<HTTPHolder *>(handle)->info;
  if (!info->buffer || info->received <= info->header_length) {
    *data = "";
    *length = 0;
  } else {
    *data = info->buffer + info->header_length;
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

void HTTPRegister(BrowserContext *ctx) {
  MemPool *pool = MPCreate();
  auto *klass = MPNew<HTTPClass>(pool);
  klass->pool = pool;
  klass->ctx = ctx;
  klass->open_text = Text(ctx, pool, "http.open", "Connecting to ");
  klass->read_unknown_text = Text(ctx, pool, "http.read_unknown", " bytes read so far.");
  klass->read_known_text = Text(ctx, pool, "http.read_known", " bytes remaining.");
  klass->done_text = Text(ctx, pool, "http.done", "HTTP read finished.");
  klass->credentials = ListCreate(pool);
  SourceHooks hooks = kHTTPHooks;
  hooks.closure = klass;
  ProtocolRegister(ctx, &hooks);
}
