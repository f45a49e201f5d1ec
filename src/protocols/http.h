// The "http" protocol: an HTTP/1.0 client on VorlaneStream. Each fetch opens
// one connection, writes the request in a fixed order of pieces, reads the
// status line and header block, follows redirections, asks for a name and
// password when the server wants Basic authentication, and collects the body
// in one growing buffer that the source reads through getdata. Requests through
// a proxy reach this handler whatever the scheme of their URL.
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
// set), "http.acceptLanguage" (the Accept-Language line, sent when set),
// "http.connectTimeout" (seconds each address may take to open, default 30)
// and "http.idleTimeout" (seconds a connection may stay silent once open,
// default 120). A fetch that runs out of either time ends with a message
// saying so.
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

#include "foundation/docbuffer.h"

struct BrowserContext;
struct MemPool;
struct List;
struct MIMEHeader;
struct Source;
struct Request;
struct URLParts;
struct VorlaneStream;
struct AuthPrompt;
struct Timeout;
struct TLSConfig;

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

// Class data, made once by HTTPRegister.
struct HTTPClass {
  MemPool *pool;  // the record, the texts and the credentials cache
  BrowserContext *ctx;
  const char *open_text;
  const char *read_unknown_text;
  const char *read_known_text;
  const char *done_text;
  int connect_timeout;  // seconds ("http.connectTimeout")
  int idle_timeout;     // seconds ("http.idleTimeout")
  List *credentials;  // HTTPCredentials*, newest first
  TLSConfig *tls;     // "https": whom its connections trust (owned); "http": NULL
};

// Where the credentials of an attempt came from; decides what a refusal does.
enum class HTTPCredentialOrigin { none, cache, url, prompt };

// One connection attempt. A redirection or an authentication retry makes a
// new one and destroys the old.
struct HTTPInfo {
  MemPool *pool;        // the record, URL copies, strings kept from the response
  MemPool *piece_pool;  // the request pieces
  Source *source;
  BrowserContext *ctx;
  Request *request;
  char *url_string;     // becomes "x-url"
  URLParts *url;
  URLParts *proxy;      // NULL when connecting directly
  HTTPClass *klass;
  char message[1024];
  int next_piece;       // 0 to 10
  int body_reads;
  int status;
  int major, minor;
  AuthPrompt *prompt;
  char *realm;          // from the last challenge
  char *scheme;         // the scheme word of the challenge, as written
  HTTPCredentials *credentials;  // sent with this attempt, or NULL
  VorlaneStream *stream;
  TLSConfig *tls;       // an https URL: the connection speaks TLS under it; else NULL
  Timeout *timer;       // the idle time limit while the stream waits, or NULL
  DocBuffer buffer;     // status line, header block and body
  size_t received;
  size_t expected;      // header length + Content-Length, or 0 (end of connection)
  size_t header_length; // 0 for a response without status line
  MIMEHeader *mime;

  HTTPCredentialOrigin origin;
  int redirections;     // followed so far in this fetch
  bool server_proxy;    // connects through a proxy a 305 named: no credentials
  bool downgraded;      // a redirection on the way led from https to http
  bool in_body;         // the header is done; reads are body bytes
  bool stopped;         // HTTPStop ran: no stream activity and no reports any more
  bool finished;        // SourceEnd or SourceStop sent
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

// ---- the response parser, usable without a connection ------------------------

enum class HTTPHeadResult { incomplete, complete, too_long, bad_status };

struct HTTPHead {
  size_t length;  // status line and header block, terminating empty line included
  int major, minor, status;
};

// Looks for the status line and header block at the start of buffer, a
// response beginning with "HTTP/": call it with the same buffer each time its
// length has grown. incomplete: more bytes are needed. too_long: the block is
// longer than kHTTPMaxHeader (or will be: its end is not within that many
// bytes). bad_status: the status line is not "HTTP/<major>.<minor> <status>"
// (decimal digits; blanks may come before each number). complete: *head is
// filled and the fields after the status line are added to mime. Numbers too
// large for an int read as INT_MAX.
HTTPHeadResult HTTPParseHead(MIMEHeader *mime, const char *buffer, size_t length, HTTPHead *head);

// A Content-Length value: decimal digits, blanks around them allowed. False
// for anything else (a sign, a list, no digits); a value beyond SIZE_MAX
// reads as SIZE_MAX.
bool HTTPParseContentLength(const char *value, size_t *length);

// The scheme word "Basic" (as written, any case) and the realm of a
// WWW-Authenticate value, in pool; each NULL when absent. Words are separated
// by blanks or commas; a realm is a word or a quoted string (quotes removed,
// a backslash keeps the next character), the one after the Basic word or
// else the first.
void HTTPParseChallenge(MemPool *pool, const char *value, char **scheme, char **realm);

// text in pool with every byte a request target may not hold (anything but
// letters, digits and -._~!$&'()*+,;=:@/?%) percent-encoded; "%" stays, so
// an encoded URL is not encoded twice.
char *HTTPEncodeTarget(MemPool *pool, const char *text);

// Base64 of RFC 1521 (A-Z a-z 0-9 + /, "=" padding, no line breaks) into out,
// which needs 4 * ((length + 2) / 3) + 1 bytes; zero-terminated. Returns the
// number of characters written.
size_t Base64Encode(const unsigned char *bytes, size_t length, char *out);
