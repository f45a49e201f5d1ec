// The HTTP response: the status line and header block (read with
// HTTPParseHead), what the status asks for (a redirection is followed, a
// 401 challenge answered), the length of the body (Content-Length, else the
// end of the connection), and the body collected for the source. A response
// without a status line is all document.
//
// Each header field goes to the extensions of the class as it was received
// (HTTPExtension::response_field), before the status is acted on.
//
// Safety rules of this unit:
// - at most kHTTPMaxRedirections redirections are followed per fetch, each
//   only to a location this client serves and can reach; credentials do not
//   follow a redirection elsewhere, through a proxy a server named, or from
//   https to http, and a fetch that left https says so at its end;
// - every valid Content-Length is honoured: bytes after it are not part of
//   the document, and a connection that ends before them fails the fetch;
// - a document beyond the limit (announced or arriving) ends the fetch with
//   a message naming the limit;
// - a status line and header block of more than kHTTPMaxHeader bytes fail
//   the fetch;
// - "x-url" and "x-secure" are the client's own fields: a server cannot set
//   them.
#pragma once

#include <cstddef>

#include "protocols/http_client.h"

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

// The request is written: reads the response of the attempt.
void HTTPReadResponse(HTTPHolder *holder);

// Replaces the value of every field called name, or adds one.
void HTTPSetField(MIMEHeader *mime, const char *name, const char *value);
