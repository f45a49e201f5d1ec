#include "protocols/http_response.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/url.h"
#include "pipeline/cache.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "pipeline/tls.h"
#include "protocols/http_auth.h"
#include "protocols/http_body.h"
#include "protocols/http_client.h"
#include "protocols/http_request.h"

static const char kReadError[] = "Read error during HTTP transfer";
static const char kTooManyRedirections[] = "Too many HTTP redirections";
static const char kTruncated[] = "HTTP transfer ended before the announced length";
static const char kHeaderTooLong[] = "HTTP response header too long";
static const char kUnfollowable[] = "Cannot follow HTTP redirection to %s";
static const char kBadBody[] = "Bad HTTP response body: %s";
static const char kUnknownTransfer[] = "Unknown HTTP transfer coding: %s";
static const char kDowngraded[] =
    "Redirected from https to http: this document did not come over a secure connection";

static void ResponseRead(VorlaneStream *stream, int n, void *closure);
static void HeaderRead(VorlaneStream *stream, int n, void *closure);
static void BodyRead(VorlaneStream *stream, int n, void *closure);

// ---- the status line and header block ------------------------------------------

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
  if (!MIMEFindData(mime, buffer, length, &header_length)) {
    // No end within length bytes: the block is longer than that.
    return length >= kHTTPMaxHeader ? HTTPHeadResult::too_long : HTTPHeadResult::incomplete;
  }
  if (header_length > kHTTPMaxHeader) return HTTPHeadResult::too_long;
  const char *lf = static_cast<const char *>(std::memchr(buffer, '\n', header_length));
  CheckOrAbort(lf != nullptr, "MIMEFindData ended a header block that holds no line end");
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

// ---- fields the client owns ------------------------------------------------------

static void RemoveField(MIMEHeader *mime, const char *name) {
  for (MIMEField *field : mime->fields)
    if (strcasecmp(field->name, name) == 0) mime->fields.Remove(field);
}

// A server must not be able to choose the document's own URL by sending an
// "x-url" line: the client's value replaces every one.
void HTTPSetField(MIMEHeader *mime, const char *name, const char *value) {
  bool found = false;
  for (MIMEField *field : mime->fields) {
    if (strcasecmp(field->name, name) == 0) {
      field->value = MPStrDup(mime->pool, value);
      found = true;
    }
  }
  if (!found) MIMEAddField(mime, name, value);
}

// "x-secure" tells the views a document came over TLS with a certificate
// that was checked, and which version; only the handler says so, never the
// server.
static void MarkSecurity(HTTPInfo *info) {
  const char *version = info->stream ? StreamTLSVersion(info->stream) : nullptr;
  if (version && TLSConfigVerifies(info->tls))
    HTTPSetField(info->mime, "x-secure", version);
  else
    RemoveField(info->mime, "x-secure");
}

// The content type guessed from the URL's file name, or "text/html".
static const char *GuessType(HTTPInfo *info) {
  const char *type = ContentTypeFromName(info->ctx, info->url->filename ? info->url->filename : "/");
  return type ? type : "text/html";
}

// Every field goes to the extensions as it came. The fields are copied out
// first: a field an extension adds to the header is not handed on.
static void HandFieldsOn(HTTPInfo *info) {
  HTTPClass *klass = info->klass;
  if (klass->extension_count == 0) return;
  std::vector<std::pair<const char *, const char *>> fields;
  for (MIMEField *field : info->mime->fields) {
    fields.emplace_back(field->name, field->value ? field->value : "");
  }
  for (int i = 0; i < klass->extension_count; i++) {
    const HTTPExtension &extension = klass->extensions[i];
    if (!extension.response_field) continue;
    for (auto &[name, value] : fields) extension.response_field(extension.closure, info, name, value);
  }
}

// ---- redirection -----------------------------------------------------------------

// Whether an attempt for args can be made at all: a host to connect to, a
// port that exists, and nothing in the URL that could break the request.
static bool Reachable(const HTTPConnectArgs &args) {
  const URLParts *target = args.proxy ? args.proxy : args.url;
  return target->hostname && *target->hostname && !HTTPHasControlByte(target->hostname) &&
         target->port >= 0 && target->port <= 65535 && HTTPURLIsClean(args.url);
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
static bool RedirectionTarget(HTTPInfo *info, const char *location, HTTPConnectArgs *args) {
  if (info->status == 305) {
    URLParts *proxy = URLParse(info->pool, location);
    if (!HTTPServesScheme(info->ctx, proxy->scheme)) return false;
    args->proxy = proxy;
    args->server_proxy = true;
    return Reachable(*args);
  }
  Request *next = RequestCreate(info->ctx, location, info->url_string);
  if (!next) return false;
  bool here = HTTPHandles(&next->hooks);
  if (here) {
    args->url = URLCopy(info->pool, RequestGetParts(next));
    if (URLParts *proxy = RequestGetProxy(next)) args->proxy = URLCopy(info->pool, proxy);
  }
  // A location may carry a name and password: this copy is freed here.
  if (char *password = RequestGetParts(next)->password) MemWipe(password, std::strlen(password));
  RequestDestroy(next);
  return here && Reachable(*args);
}

static bool Idempotent(const HTTPInfo *info) {
  const char *method = info->request->method;
  return info->as_get || !method || strcasecmp(method, "GET") == 0;
}

// A 3xx with a location: a new attempt for it, or the end of the fetch.
static HTTPOutcome Redirect(HTTPHolder *holder, const char *location) {
  HTTPInfo *info = holder->info;
  if (info->redirections >= kHTTPMaxRedirections) {
    HTTPFail(holder, kTooManyRedirections);
    return HTTPOutcome::ended;
  }
  // 307 and 308 repeat the request as it was (a POST with its body); 303
  // asks for a GET, and so, as browsers do it, do 301 and 302 after a POST.
  // A GET's form data is in the URL it was sent to, which the location
  // replaces: it is not added again.
  // A 305 names a proxy for the very same request.
  bool as_get = true;
  if (info->status == 305)
    as_get = info->as_get;
  else if (info->status == 307 || info->status == 308)
    as_get = Idempotent(info);
  HTTPConnectArgs args{info->url, nullptr, info->credentials, info->scheme, info->origin,
                       info->redirections + 1, false, info->downgraded, false, as_get};
  if (!RedirectionTarget(info, location, &args)) {
    std::snprintf(info->message, sizeof(info->message), kUnfollowable, location);
    HTTPFail(holder, info->message);
    return HTTPOutcome::ended;
  }
  // Leaving https for http is allowed, but said at the end of the fetch:
  // the document the user gets did not come over a secure connection.
  bool leaves_https = HTTPIsHTTPS(info->url) && !HTTPIsHTTPS(args.url);
  args.downgraded = info->downgraded || leaves_https;
  // Credentials belong to the host and port they were given for, never
  // pass through a proxy a server named, and never leave https.
  const HTTPCredentials *cred = info->credentials;
  if (args.server_proxy || leaves_https ||
      (cred && !(HTTPSameHost(cred->host, args.url->hostname) && cred->port == HTTPPortOf(args.url))))
    args.credentials = nullptr;
  return HTTPRestart(holder, args);
}

// ---- the header ----------------------------------------------------------------

// Whether the comma-separated list value holds word (any case).
static bool HasToken(const char *value, std::string_view word) {
  std::string_view rest = value ? value : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view token = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!token.empty() && IsBlank(token.front())) token.remove_prefix(1);
    while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
    if (token.size() == word.size() && strncasecmp(token.data(), word.data(), word.size()) == 0) return true;
  }
  return false;
}

// How the body is delimited and coded, and whether the connection may serve
// the next request. False when the fetch ended (a coding this client cannot
// take off).
static bool SetUpBody(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  MIMEHeader *mime = info->mime;
  const char *value = nullptr;
  bool delimited = info->expected != 0;
  // These never have a body, whatever their header says.
  if (info->status == 204 || info->status == 304) {
    info->expected = info->header_length;
    delimited = true;
  } else if (MIMEGetField(mime, "transfer-encoding", &value) && value) {
    // Chunked comes last when it is there at all; any other transfer coding
    // is rare enough to be refused rather than shown raw.
    if (!HasToken(value, "chunked") || std::string_view(value).find_first_not_of(" \t") == std::string_view::npos) {
      std::snprintf(info->message, sizeof(info->message), kUnknownTransfer, value);
      HTTPFail(holder, info->message);
      return false;
    }
    info->chunked = true;
    info->decoding = true;
    // The framing is this client's business: the document has none.
    RemoveField(mime, "transfer-encoding");
    // The chunks delimit the body; a length beside them is no part of it.
    info->expected = 0;
    delimited = true;
  }
  if (info->status != 204 && info->status != 304 && MIMEGetField(mime, "content-encoding", &value) &&
      value) {
    auto *decoder = new HTTPContentDecoder();
    const char *error = nullptr;
    if (decoder->SetUp(value, &error) && decoder->active()) {
      info->decoder = decoder;
      info->decoding = true;
      // What the consumers get (and Save writes) is the decoded document.
      RemoveField(mime, "content-encoding");
      RemoveField(mime, "content-length");
    } else {
      // A coding this client does not know: the bytes pass as they came,
      // and the field says what they are.
      delete decoder;
    }
  }
  bool one_one = info->major > 1 || (info->major == 1 && info->minor >= 1);
  const char *connection = MIMEGetField(mime, "connection", &value) ? value : nullptr;
  info->keep_alive = delimited && (one_one ? !HasToken(connection, "close") : HasToken(connection, "keep-alive"));
  return true;
}

// ---- the disk cache ---------------------------------------------------------------

// What the cache needs to judge the copy later: when it arrived, and the
// request's value of each field its Vary names. Fields of those names the
// server sent are the client's own and go first.
static void RecordForCache(HTTPInfo *info) {
  MIMEHeader *mime = info->mime;
  const size_t prefix = std::strlen(kCacheVaryPrefix);
  for (MIMEField *field : mime->fields)
    if (strncasecmp(field->name, kCacheVaryPrefix, prefix) == 0) mime->fields.Remove(field);
  HTTPSetField(mime, kCacheResponseTime, std::to_string(static_cast<long long>(time(nullptr))).c_str());
  std::string_view request(info->request_bytes ? info->request_bytes : "", info->request_length);
  bool star = false;
  for (const std::string &name : HTTPVaryNames(mime, &star)) {
    std::string value;
    if (HTTPRequestField(request, name, &value)) HTTPSetField(mime, HTTPVaryField(name).c_str(), value.c_str());
  }
}

// Fields of a 304 that say nothing about the stored copy's bytes as they
// are kept: those stay as the copy has them.
static bool KeepsCopyField(const char *name) {
  for (const char *own : {"content-length", "content-encoding", "transfer-encoding", "content-type",
                          "x-url", "x-secure", kCacheResponseTime})
    if (strcasecmp(name, own) == 0) return true;
  return strncasecmp(name, kCacheVaryPrefix, std::strlen(kCacheVaryPrefix)) == 0;
}

// A 304 to a conditional request: the document is the disk cache's copy,
// its header updated by the 304's fields. False when the copy is gone.
static bool TakeCopy(HTTPInfo *info) {
  Cache *cache = info->ctx->pipeline->cache;
  CacheCopy copy{};
  if (!cache || !CacheReadCopy(cache, info->url_string, &copy)) return false;
  size_t body = copy.size - copy.header_length;
  if (body > info->ctx->pipeline->max_document_size ||
      !DocBufferGrow(&info->document, body, info->ctx->pipeline->max_document_size + 1)) {
    CacheCopyFree(&copy);
    return false;
  }
  if (body > 0) std::memcpy(info->document.data, copy.buffer + copy.header_length, body);
  info->document_length = body;
  for (MIMEField *field : info->mime->fields)
    if (!KeepsCopyField(field->name)) HTTPSetField(copy.mime, field->name, field->value ? field->value : "");
  MIMEDestroy(info->mime);
  info->mime = copy.mime;
  copy.mime = nullptr;
  CacheCopyFree(&copy);
  // The body is in the document already; the 304 itself has none.
  info->decoding = true;
  return true;
}

static HTTPOutcome ProcessHeader(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  MIMEHeader *mime = info->mime;
  const char *value = nullptr;
  bool cacheable = info->status < 300;

  HandFieldsOn(info);
  if (info->stopped) return HTTPOutcome::ended;
  bool from_copy = info->status == 304 && info->revalidating && TakeCopy(info);
  if (from_copy) {
    cacheable = true;
    mime = info->mime;
  }

  if (info->status >= 300 && info->status <= 399 && MIMEGetField(mime, "location", &value) && value)
    return Redirect(holder, value);

  // The end of the document is where the announced bytes end; an unreadable
  // length counts as none (the body runs to the end of the connection). The
  // buffer grows as the bytes come, so a length alone never reserves memory.
  // A coded body's length counts coded bytes: the limit is for the decoded.
  size_t length = 0;
  if (MIMEGetField(mime, "content-length", &value) && HTTPParseContentLength(value, &length)) {
    bool coded = MIMEGetField(mime, "content-encoding", &value) && value;
    if (length > info->ctx->pipeline->max_document_size && !coded) {
      HTTPFailTooLarge(holder);
      return HTTPOutcome::ended;
    }
    info->expected = info->header_length + length;
  }
  if (!SetUpBody(holder)) return HTTPOutcome::ended;

  if (MIMEGetField(mime, "pragma", &value) && value) {
    for (std::string_view token : SplitTokens(value, ' ')) {
      if (token.size() == 8 && strncasecmp(token.data(), "no-cache", 8) == 0) cacheable = false;
    }
  }

  // Only a 401 is a challenge: a header on another response must not start
  // an authorization round that the server can never end.
  if (info->status == 401 && MIMEGetField(mime, "www-authenticate", &value) && value) {
    // This challenge's own scheme word counts, not the one carried over.
    HTTPParseChallenge(info->pool, value, &info->scheme, &info->realm);
    if (info->scheme && info->realm) {
      HTTPOutcome outcome = HTTPChallenge(holder);
      if (outcome != HTTPOutcome::go_on) return outcome;
    }
  }

  // An empty field ("Content-Type:" alone) holds no type either; the document
  // must never reach the pipeline without one.
  if (!MIMEGetField(mime, "content-type", &value) || !value)
    HTTPSetField(mime, "content-type", GuessType(info));
  HTTPSetField(mime, "x-url", info->url_string ? info->url_string : "unknown:/");
  MarkSecurity(info);
  RecordForCache(info);
  SourceInit(info->source, cacheable && !info->credentials);
  return info->stopped ? HTTPOutcome::ended : HTTPOutcome::go_on;
}

// ---- the body --------------------------------------------------------------------

// The end of a whole document.
static void Complete(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  SourceSendMessage(info->source, info->klass->done_text);
  if (info->stopped) return;
  if (info->downgraded) {
    SourceSendMessage(info->source, kDowngraded);
    if (info->stopped) return;
  }
  // All bytes are in: the connection has nothing more to give this fetch,
  // and is free for the next one before the end starts it.
  HTTPReleaseConnection(info);
  NetFetchEnd(info);
}

static bool ToDocument(void *closure, const char *bytes, size_t length) {
  auto *info = static_cast<HTTPInfo *>(closure);
  size_t limit = info->ctx->pipeline->max_document_size;
  if (length > limit - info->document_length) {
    info->too_large = true;
    return false;
  }
  if (!DocBufferGrow(&info->document, info->document_length + length, limit + 1)) {
    info->decode_error = "out of memory";
    return false;
  }
  std::memcpy(info->document.data + info->document_length, bytes, length);
  info->document_length += length;
  return true;
}

static bool ToDecoder(void *closure, const char *bytes, size_t length) {
  auto *info = static_cast<HTTPInfo *>(closure);
  const char *error = nullptr;
  HTTPBodyStatus status = info->decoder->Feed(bytes, length, ToDocument, info, &error);
  if (status == HTTPBodyStatus::bad) info->decode_error = error;
  return status == HTTPBodyStatus::more;
}

static void FailBody(HTTPHolder *holder, const char *why) {
  HTTPInfo *info = holder->info;
  if (info->too_large) {
    HTTPFailTooLarge(holder);
    return;
  }
  std::snprintf(info->message, sizeof(info->message), kBadBody, why ? why : info->decode_error);
  HTTPFail(holder, info->message);
}

// n more raw bytes after the header (or after the bytes already decoded):
// each goes through the codings into the document, and the raw room is
// used again for the next read.
static void DecodedBodyData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  const char *raw = info->buffer.data + info->header_length;
  size_t available = info->received + static_cast<size_t>(n) - info->header_length;
  size_t take = available;
  if (!info->chunked && info->expected) {
    size_t left = info->expected - info->header_length - info->raw_received;
    if (take > left) {
      // More than the length: the connection holds bytes of no response.
      take = left;
      info->keep_alive = false;
    }
  }
  size_t before = info->document_length;
  HTTPBodySink sink = info->decoder ? ToDecoder : ToDocument;
  bool complete = false;
  if (info->chunked) {
    size_t used = 0;
    const char *error = nullptr;
    switch (HTTPChunkedFeed(&info->chunk_state, raw, take, &used, sink, info, &error)) {
      case HTTPBodyStatus::done:
        complete = true;
        if (used < take) info->keep_alive = false;
        break;
      case HTTPBodyStatus::bad:
        FailBody(holder, error);
        return;
      case HTTPBodyStatus::refused:
        FailBody(holder, nullptr);
        return;
      case HTTPBodyStatus::more:
        break;
    }
  } else if (take > 0 && !sink(info, raw, take)) {
    FailBody(holder, nullptr);
    return;
  }
  info->raw_received += take;
  info->received = info->header_length;
  if (!info->chunked && info->expected && info->raw_received == info->expected - info->header_length)
    complete = true;
  if (n == 0 && !complete) {
    // The connection ended: that is the end only of a body nothing else
    // delimits.
    if (info->chunked || info->expected) {
      HTTPFail(holder, kTruncated);
      return;
    }
    complete = true;
  }
  if (n == 0) info->keep_alive = false;
  if (complete) {
    const char *error = nullptr;
    if (info->decoder && info->decoder->Finish(&error) == HTTPBodyStatus::bad) {
      FailBody(holder, error);
      return;
    }
    Complete(holder);
    return;
  }
  if (info->document_length > before) {
    SourceAdd(info->source);
    if (info->stopped) return;
  }
  if (info->body_reads % 10 == 0) {
    NetFetchSendCount(info, info->document_length, info->klass->read_unknown_text);
    if (info->stopped) return;
  }
  info->body_reads++;
  HTTPStartRead(holder, BodyRead);
}

static void BodyData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  if (n < 0) {
    HTTPFail(holder, kReadError);
    return;
  }
  if (info->decoding) {
    DecodedBodyData(holder, n);
    return;
  }
  if (n == 0) info->keep_alive = false;
  info->received += static_cast<size_t>(n);
  // Bytes after the announced length are not part of the document (the read
  // that ended the header may have brought some), and the connection holds
  // bytes of no response.
  if (info->expected && info->received > info->expected) {
    info->received = info->expected;
    info->keep_alive = false;
  }
  if (info->received - info->header_length > info->ctx->pipeline->max_document_size) {
    HTTPFailTooLarge(holder);
    return;
  }
  if (n == 0 && info->expected && info->received < info->expected) {
    // The server promised more than it sent: a cut-off document must not be
    // shown or stored as if it were whole.
    HTTPFail(holder, kTruncated);
    return;
  }
  if (n == 0 || (info->expected && info->received == info->expected)) {
    Complete(holder);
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
    NetFetchSendCount(info, count, text);
    if (info->stopped) return;
  }
  info->body_reads++;
  HTTPStartRead(holder, BodyRead);
}

static void BodyRead(VorlaneStream *, int n, void *closure) {
  BodyData(static_cast<HTTPHolder *>(closure), n);
}

// ---- reading ---------------------------------------------------------------------

// Looks for the end of the header block in the bytes so far plus n new ones.
static void HeaderData(HTTPHolder *holder, int n) {
  HTTPInfo *info = holder->info;
  size_t length = info->received + static_cast<size_t>(n);
  HTTPHead head{};
  switch (HTTPParseHead(info->mime, info->buffer.data, length, &head)) {
    case HTTPHeadResult::incomplete:
      NetFetchSendCount(info, info->received, info->klass->read_unknown_text);
      if (info->stopped) return;
      info->received = length;
      HTTPStartRead(holder, HeaderRead);
      return;
    case HTTPHeadResult::too_long:
      HTTPFail(holder, kHeaderTooLong);
      return;
    case HTTPHeadResult::bad_status:
      HTTPFail(holder, kReadError);
      return;
    case HTTPHeadResult::complete:
      break;
  }
  if (head.status >= 100 && head.status < 200 && head.status != 101) {
    // An interim response (100 Continue, 103 Early Hints): the real one
    // follows on the same connection.
    size_t rest = length - head.length;
    std::memmove(info->buffer.data, info->buffer.data + head.length, rest);
    MIMEDestroy(info->mime);
    info->mime = MIMECreate();
    info->received = 0;
    if (rest > 0)
      HeaderData(holder, static_cast<int>(rest));
    else
      HTTPStartRead(holder, HeaderRead);
    return;
  }
  info->header_length = head.length;
  info->major = head.major;
  info->minor = head.minor;
  info->status = head.status;
  if (ProcessHeader(holder) != HTTPOutcome::go_on) return;
  info->in_body = true;
  BodyData(holder, n);
}

static void HeaderRead(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 1) {
    HTTPFail(holder, kReadError);
    return;
  }
  HeaderData(holder, n);
}

static void ResponseRead(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0 || (n == 0 && info->received == 0)) {
    // A kept connection the server closed while it waited says so only now.
    if (HTTPRetryFresh(holder)) return;
    HTTPFail(holder, kReadError);
    return;
  }
  size_t total = info->received + static_cast<size_t>(n);
  if (total <= 4 && n > 0) {
    info->received = total;
    NetFetchSendCount(info, info->received, info->klass->read_unknown_text);
    if (!info->stopped) HTTPStartRead(holder, ResponseRead);
    return;
  }
  if (total <= 4 || std::memcmp(info->buffer.data, "HTTP/", 5) != 0) {
    // No status line: everything is the document.
    HTTPSetField(info->mime, "content-type", GuessType(info));
    HTTPSetField(info->mime, "x-url", info->url_string);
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
    NetFetchSendCount(info, info->received, info->klass->read_unknown_text);
}

void HTTPReadResponse(HTTPHolder *holder) { HTTPStartRead(holder, ResponseRead); }
