// The HTTP request as bytes: one function builds the whole request (request
// line, header lines, the body of a POST) from what it is made of, so what a
// server receives can be read off a string without a connection.
//
// The request says HTTP/1.1 and carries, in this order: Host, Connection:
// keep-alive, User-agent (when set), Accept (the request's accept list, else
// */*), Accept-Encoding (the codings protocols/http_body.h undoes),
// Accept-Language (when set), Pragma and Cache-Control: no-cache (a reload),
// Authorization (when credentials go with it), Referer (when one goes), the
// extra lines higher layers add, and for a POST with a body its Content-type
// and Content-length, then the empty line and the body.
//
// Safety: nothing a URL or a form carries may end up as a line break in the
// request. HTTPRequestIsClean refuses a URL (scheme, host, path with query)
// or GET form data holding a control byte before anything is built; the
// target goes out percent-encoded (HTTPEncodeTarget); extra lines that are
// not each one "Name: value" line ending in CR LF are left out.
#pragma once

#include <cstddef>
#include <string_view>

struct MemPool;
struct Request;
struct URLParts;

// What one request is made of. Every text may be NULL when absent.
struct HTTPRequestParts {
  const Request *request;       // method, form data and its type, accept list, reload
  const URLParts *url;          // the document's URL
  bool absolute_target;         // through a plain proxy: the target is the whole URL
  const char *user_agent;
  const char *accept_language;
  const char *authorization;    // the Authorization value ("Basic ...")
  bool as_get;                  // a redirection made it a GET: no method, no form data
  const char *referer;          // the Referer value (HTTPReferrer), or NULL
  std::string_view extra_lines; // complete header lines from higher layers
};

// The request in pool (zero-terminated; *length its bytes, the body may hold
// NULs), or NULL for a method this client does not speak (anything but GET
// and POST; no method is GET). GET form data goes into the target after a
// "?"; a POST carries it as its body when it has a type. With as_get the
// request is a plain GET of the URL whatever the record says.
char *HTTPBuildRequest(MemPool *pool, const HTTPRequestParts &parts, size_t *length);

// The Referer a request for target gets from the document at referrer, by
// the policy strict-origin-when-cross-origin: the whole URL to the same
// origin, only the origin ("https://host/") to another, nothing from https
// to http; never a fragment, a user name or a password, and nothing from a
// URL that is not http or https. NULL when none goes.
const char *HTTPReferrer(MemPool *pool, const char *referrer, const URLParts *target);

// Whether url and the request's form data can go into a request at all (no
// control byte where it would reach a line).
bool HTTPURLIsClean(const URLParts *url);
bool HTTPRequestIsClean(const Request *request, const URLParts *url);

// Whether text holds a control byte (below 0x20, or 0x7f); NULL holds none.
bool HTTPHasControlByte(const char *text, size_t length);
bool HTTPHasControlByte(const char *text);

// text in pool with every byte a request target may not hold (anything but
// letters, digits and -._~!$&'()*+,;=:@/?%) percent-encoded; "%" stays, so
// an encoded URL is not encoded twice.
char *HTTPEncodeTarget(MemPool *pool, const char *text);

// Base64 of RFC 1521 (A-Z a-z 0-9 + /, "=" padding, no line breaks) into out,
// which needs 4 * ((length + 2) / 3) + 1 bytes; zero-terminated. Returns the
// number of characters written.
size_t Base64Encode(const unsigned char *bytes, size_t length, char *out);
