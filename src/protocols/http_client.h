// What the units of the HTTP client share inside the protocols layer: the
// start of a new attempt (a redirection or an authentication retry), the
// end of a failed one, reading into the attempt's buffer, and the small
// readings of URLs every unit makes. protocols/http.h holds the records;
// http.cpp implements these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/registry.h"
#include "pipeline/io.h"
#include "protocols/http.h"

// What a new attempt starts from.
struct HTTPConnectArgs {
  URLParts *url;
  URLParts *proxy;
  HTTPCredentials *credentials;
  const char *scheme;  // the challenge's scheme word for the Authorization line
  HTTPCredentialOrigin origin;
  int redirections;
  bool server_proxy;   // proxy is the one a 305 named
  bool downgraded;     // a redirection led from https to http
  bool fresh_only;     // open a connection of its own, not a kept one
  bool as_get;         // a redirection turned the request into a plain GET
};

// What header processing did with the transfer.
enum class HTTPOutcome { go_on, restarted, waiting, ended };

// Replaces the current attempt of holder by a new one for args; the old
// record is destroyed when the new one is under way, and the transfer fails
// when it cannot start.
HTTPOutcome HTTPRestart(HTTPHolder *holder, const HTTPConnectArgs &args);

// Ends the transfer with message (once), closing the prompt and the stream.
void HTTPFail(HTTPHolder *holder, const char *message);
// A request the stream could not carry out: the connection never opened
// (its reason in words), TLS failed, or the connection broke (a read error).
void HTTPStreamFailed(HTTPHolder *holder);
// The document limit was passed.
void HTTPFailTooLarge(HTTPHolder *holder);
// The time limit of the connection closes it with the stream; the buffer
// lets go of the room it kept for bytes that no longer come.
void HTTPCloseStream(HTTPInfo *info);

// The response is complete: the connection goes back to the kept ones when
// the server allows (info->keep_alive), else it closes.
void HTTPReleaseConnection(HTTPInfo *info);
// A kept connection the server had closed gave nothing: a GET is tried once
// more on a connection of its own. False when it cannot be (not a kept
// connection, not a GET, or the retry could not start).
bool HTTPRetryFresh(HTTPHolder *holder);

// Asks for the next read at offset received of the attempt's buffer, which
// grows geometrically as bytes arrive, never beyond what the body may hold.
void HTTPStartRead(HTTPHolder *holder, StreamCallback callback);
// TLS with the URL's host, whose name the certificate must carry; the
// request follows.
void HTTPStartHandshake(HTTPHolder *holder);

// Whether hooks are this client's, and whether scheme is served by it in ctx.
bool HTTPHandles(const SourceHooks *hooks);
bool HTTPServesScheme(BrowserContext *ctx, const char *scheme);
bool HTTPIsHTTPS(const URLParts *url);
// The port a URL means: its own, or its scheme's.
int HTTPPortOf(const URLParts *url);
bool HTTPSameHost(const char *a, const char *b);
// The value of header field name (any case) in the request bytes, blanks
// around it dropped; false when the request has no such field.
bool HTTPRequestField(std::string_view request, std::string_view name, std::string *value);
// The field names the "vary" fields of mime list (*star: one of them is
// "*"), and the name of the field that records the request's value of one
// (kCacheVaryPrefix and the name in lower case).
std::vector<std::string> HTTPVaryNames(MIMEHeader *mime, bool *star);
std::string HTTPVaryField(std::string_view name);
// Whether a stored copy whose header is copy may stand for the request
// written as request: every field its Vary names was sent with the value
// recorded for it (kCacheVaryPrefix fields, pipeline/cache.h), or was absent
// both times. "Vary: *" never matches.
bool HTTPVaryMatches(MIMEHeader *copy, std::string_view request);

// printf into pool.
char *HTTPFormat(MemPool *pool, const char *format, ...) __attribute__((format(printf, 2, 3)));
