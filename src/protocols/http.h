// The "http" protocol: an HTTP/1.0 client on VorlaneStream. Each fetch opens
// one connection, writes the request (built whole by http_request.h), reads
// the status line and header block (http_response.h: status, header,
// redirection, length), follows redirections, asks for a name and password
// when the server wants Basic authentication (http_auth.h), and collects the
// body in one growing buffer that the source reads through getdata. Requests
// through a proxy reach this handler whatever the scheme of their URL; https
// through a proxy goes through a tunnel (http_tunnel.h). This unit holds the
// records, the hooks and the connection of an attempt.
//
// The same client serves "https" (protocols/https.h): an https URL is fetched
// over TLS with its host, directly or through a tunnel an HTTP proxy opens
// for it with CONNECT (the proxy never sees the request). A document that
// came over TLS with a checked certificate carries the field "x-secure" (the
// TLS version) for the views; a server cannot set that field itself.
//
// Connecting: the host name is looked up without blocking, and each of its
// addresses is tried in turn for the connect time; a fetch that cannot
// connect ends with the stream's reason ("Could not find host NAME", "Could
// not connect to HOST:PORT: REASON", "Certificate for HOST not trusted:
// REASON") or, when the last address did not answer, "HTTP connection to
// HOST:PORT timed out after N s".
//
// Resources: "http.open" (default "Connecting to "), "http.read_unknown"
// (" bytes read so far."), "http.read_known" (" bytes remaining."), "http.done"
// ("HTTP read finished."), "http.userAgent" (the User-agent line, sent when
// set), "http.acceptLanguage" (the Accept-Language line; without it the
// locale's, pipeline/language.h),
// "http.connectTimeout" (seconds each address may take to open, default 30)
// and "http.idleTimeout" (seconds a connection may stay silent once open,
// default 120; protocols/netfetch.h). A fetch that runs out of either time
// ends with a message saying so.
//
// The disk cache (pipeline/cache.h): a request for a URL the cache holds a
// copy of is made conditional (If-None-Match, If-Modified-Since) when the
// copy's Vary fields match what the request sends; a 304 to it delivers the
// copy, its header updated by the 304's fields, as a complete document. Each
// document records when it arrived and the request fields its Vary names.
//
// Higher layers extend the client through HTTPAddExtension: lines they add
// to each request (cookies, a referrer) and each header field of each
// response handed to them as it arrived (Set-Cookie, Refresh); the cookies
// are protocols/cookies.h.
//
// Safety rules of this client:
// - credentials go only to the host and port they were given for; a
//   redirection elsewhere drops them, and a 305 is followed without them
//   (nor are any sent in answer to a challenge through the proxy it names);
//   credentials given for an https URL are never sent over plain HTTP;
// - a redirection from https to http is followed, and the fetch ends with a
//   status line saying the document did not come over a secure connection;
// - a URL (host, path, query) or GET form data holding a control byte is
//   refused before anything is written, so nothing from a URL can add a
//   header line; other bytes a request target may not hold (blanks, bytes
//   above 126, quotes and the like) go out percent-encoded;
// - at most kHTTPMaxRedirections redirections are followed per fetch;
// - every valid Content-Length is honoured: the document is complete when
//   that many bytes have arrived (bytes after them are not part of it), and a
//   connection that ends before them fails the fetch instead of passing for a
//   complete document;
// - the body buffer grows (doubling) as bytes arrive, never from an announced
//   length, and a document beyond ctx->pipeline->max_document_size (announced or
//   arriving) ends the fetch with a message naming the limit (the limit is
//   held as address space only);
// - credentials the server refuses are not resent without end: refused cached
//   (or URL) credentials open the prompt once more, and refused typed
//   credentials fail the fetch;
// - a redirection is followed only to a location this handler serves (an
//   http: or https: URL, or any URL whose proxy is an HTTP server) and can reach (a
//   host, a port that exists); any other location ends the fetch with a
//   message naming it. The proxy of the new location comes from the
//   environment as for any request, and a 305 must name an http: proxy;
// - a status line and header block of more than kHTTPMaxHeader bytes fail the
//   fetch;
// - Dismiss in the prompt stops the fetch with "HTTP authorization
//   cancelled", so the source gives up its fetch slot;
// - every copy of a password the handler frees is overwritten first;
// - every text a fetch stops with is also sent as a status line just before
//   (document views show status lines only).
//
// The body handed out by getdata may move whenever the handler waits for more
// bytes: consumers fetch the pointer again at every report.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/docbuffer.h"
#include "foundation/list.h"
#include "protocols/http_body.h"
#include "protocols/netfetch.h"

struct BrowserContext;
struct MemPool;
struct MIMEHeader;
struct Source;
struct Request;
struct URLParts;
struct VorlaneStream;
struct AuthPrompt;
struct Timeout;
struct TLSConfig;
struct HTTPConnectionPool;
class HTTPContentDecoder;

inline constexpr int kHTTPMaxRedirections = 20;
// The longest status line and header block accepted, terminating empty line
// included: exactly this many bytes pass, one more fails.
inline constexpr size_t kHTTPMaxHeader = 256 * 1024;

// One name and password given during the run (class pool; lives until exit).
struct HTTPCredentials {
  char *user;
  char *password;  // "" when none is known
  char *host;
  char *realm;     // "" when none
  int port;        // the scheme's when the URL had none (80, 443)
  bool secure;     // given for an https URL: sent over TLS only
};

struct HTTPInfo;

// What a higher layer adds to the client; either function may be NULL.
struct HTTPExtension {
  // Appends complete header lines ("Name: value\r\n") to lines for the
  // request of attempt info, about to be written (every attempt: each
  // redirection and authentication retry asks again).
  void (*request_lines)(void *closure, const HTTPInfo *info, std::string *lines);
  // One field of the response header of attempt info, as received, before
  // the client acts on the status (so also for a redirection or a challenge).
  void (*response_field)(void *closure, const HTTPInfo *info, const char *name, const char *value);
  void *closure;
};

inline constexpr int kHTTPMaxExtensions = 8;

// Class data, made once by HTTPRegister.
struct HTTPClass {
  MemPool *pool;  // the record, the texts and the credentials cache
  BrowserContext *ctx;
  const char *open_text;
  const char *read_unknown_text;
  const char *read_known_text;
  const char *done_text;
  NetFetchTimes times;  // "http.connectTimeout", "http.idleTimeout"
  PoolList<HTTPCredentials *> credentials;  // newest first
  TLSConfig *tls;     // "https": whom its connections trust (owned); "http": NULL
  HTTPExtension extensions[kHTTPMaxExtensions];
  int extension_count;
  HTTPConnectionPool *pool_of_connections;  // the idle connections kept (owned)
};

// Where the credentials of an attempt came from; decides what a refusal does.
enum class HTTPCredentialOrigin { none, cache, url, prompt };

// One connection attempt. A redirection or an authentication retry makes a
// new one and destroys the old. Its pool holds the record, URL copies and
// strings kept from the response.
struct HTTPInfo : NetFetch {
  MemPool *piece_pool;  // the request bytes (they may hold a password)
  char *url_string;     // becomes "x-url"
  URLParts *url;
  URLParts *proxy;      // NULL when connecting directly
  HTTPClass *klass;
  const char *request_bytes;  // the whole request, once built
  size_t request_length;
  int body_reads;
  int status;
  int major, minor;
  AuthPrompt *prompt;
  char *realm;          // from the last challenge
  char *scheme;         // the scheme word of the challenge, as written
  HTTPCredentials *credentials;  // sent with this attempt, or NULL
  VorlaneStream *stream;
  TLSConfig *tls;       // an https URL: the connection speaks TLS under it; else NULL
  DocBuffer buffer;     // status line, header block and body (the raw body when decoding)
  size_t received;
  size_t expected;      // header length + Content-Length, or 0 (end of connection)
  size_t header_length; // 0 for a response without status line
  MIMEHeader *mime;

  // A body with a transfer or content coding is decoded as it comes into
  // document; the raw bytes pass through buffer after the header.
  bool decoding;
  bool chunked;
  HTTPChunked chunk_state;
  HTTPContentDecoder *decoder;  // NULL without a content coding (heap)
  DocBuffer document;
  size_t document_length;
  size_t raw_received;  // body bytes read so far, before decoding
  bool too_large;       // the decoded document passed the limit
  const char *decode_error;  // why a coding failed, or NULL

  bool reused;          // the connection came from the kept ones
  bool fresh_only;      // a kept connection failed: this attempt opens its own
  bool keep_alive;      // the server lets the connection serve the next request
  bool as_get;          // a redirection turned the request into a plain GET
  bool revalidating;    // the request is conditional on the disk cache's copy

  HTTPCredentialOrigin origin;
  int redirections;     // followed so far in this fetch
  bool server_proxy;    // connects through a proxy a 305 named: no credentials
  bool downgraded;      // a redirection on the way led from https to http
  bool in_body;         // the header is done; reads are body bytes
};

// The handle the source keeps: always refers to the current attempt.
struct HTTPHolder {
  HTTPInfo *info;
};

// Builds the class data and registers the "http" hooks.
void HTTPRegister(BrowserContext *ctx);
// The same client under another scheme name, with its own class data; the
// class owns tls (protocols/https.h registers "https" this way).
void HTTPRegisterScheme(BrowserContext *ctx, const char *scheme, TLSConfig *tls);
// Adds extension to every scheme this client serves in ctx ("http" and, when
// registered, "https"); call it after they registered. False when there is
// no room for one more (kHTTPMaxExtensions) or no client is registered.
bool HTTPAddExtension(BrowserContext *ctx, const HTTPExtension &extension);
