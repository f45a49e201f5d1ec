// The "http" protocol: an HTTP/1.0 client on VorlaneStream. Each fetch opens
// one connection, writes the request in a fixed order of pieces, reads the
// status line and header block, follows redirections, asks for a name and
// password when the server wants Basic authentication, and collects the body
// in one growing buffer that the source reads through getdata. Requests through
// a proxy reach this handler whatever the scheme of their URL.
//
// Resources: "http.open" (default "Connecting to "), "http.read_unknown"
// (" bytes read so far."), "http.read_known" (" bytes remaining."), "http.done"
// ("HTTP read finished."), "http.userAgent" (the User-agent line, sent when
// set) and "http.acceptLanguage" (the Accept-Language line, sent when set).
//
// Safety rules of this client:
// - credentials go only to the host and port they were given for; a
//   redirection elsewhere drops them;
// - a URL (host, path, query) or GET form data holding a control byte is
//   refused before anything is written, so nothing from a URL can add a
//   header line;
// - at most kHTTPMaxRedirections redirections are followed per fetch;
// - a body that ends before its Content-Length fails the fetch instead of
//   passing for a complete document;
// - credentials the server refuses are not resent without end: refused cached
//   (or URL) credentials open the prompt once more, and refused typed
//   credentials fail the fetch;
// - a redirection is followed only to a location this handler serves (an
//   http: URL, or any URL whose proxy is an HTTP server); an https:, ftp: or
//   file: location ends the fetch with a message naming it. The proxy of the
//   new location comes from the environment as for any request, and a 305
//   must name an http: proxy;
// - a status line and header block longer than 256 KiB fail the fetch;
// - Dismiss in the prompt stops the fetch with "HTTP authorization
//   cancelled", so the source gives up its fetch slot;
// - every text a fetch stops with is also sent as a status line just before
//   (document views show status lines only).
#pragma once

#include <cstddef>

struct BrowserContext;
struct MemPool;
struct List;
struct MIMEHeader;
struct Source;
struct Request;
struct URLParts;
struct VorlaneStream;
struct AuthPrompt;

inline constexpr int kHTTPMaxRedirections = 20;

// One name and password given during the run (class pool; lives until exit).
struct HTTPCredentials {
  char *user;
  char *password;  // "" when none is known
  char *host;
  char *realm;     // "" when none
  int port;        // 80 when the URL had none
};

// Class data, made once by HTTPRegister.
struct HTTPClass {
  MemPool *pool;  // the record, the texts and the credentials cache
  BrowserContext *ctx;
  const char *open_text;
  const char *read_unknown_text;
  const char *read_known_text;
  const char *done_text;
  List *credentials;  // HTTPCredentials*, newest first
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
  char *buffer;         // status line, header block and body (heap)
  size_t received;
  size_t capacity;
  size_t expected;      // header length + Content-Length, or 0 (end of connection)
  size_t header_length; // 0 for a response without status line
  MIMEHeader *mime;

  HTTPCredentialOrigin origin;
  int redirections;     // followed so far in this fetch
  bool stopped;         // HTTPStop ran: no stream activity and no reports any more
  bool finished;        // SourceEnd or SourceStop sent
};

// The handle the source keeps: always refers to the current attempt.
struct HTTPHolder {
  HTTPInfo *info;
};

// Builds the class data and registers the "http" hooks.
void HTTPRegister(BrowserContext *ctx);

// Base64 of RFC 1521 (A-Z a-z 0-9 + /, "=" padding, no line breaks) into out,
// which needs 4 * ((length + 2) / 3) + 1 bytes; zero-terminated. Returns the
// number of characters written.
size_t Base64Encode(const unsigned char *bytes, size_t length, char *out);
