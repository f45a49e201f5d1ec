// Requests: what every module builds when it wants a document. RequestCreate
// resolves and canonicalises the URL, finds the protocol handler (or the one
// of the proxy chosen from the environment) and refuses what cannot be
// fetched. A request handed to DataCreate belongs to the pipeline from then on.
#pragma once

#include <cstddef>

#include "foundation/list.h"
#include "pipeline/registry.h"

struct BrowserContext;
struct MemPool;
struct URLParts;

struct Request {
  MemPool *pool;        // owns the request and all its strings
  char *url;            // canonical URL, fragment included
  URLParts *parts;      // url parsed
  URLParts *proxy;      // the proxy to fetch through, or NULL
  char *body;           // data sent with the request (form submission) or NULL
  int body_length;
  char *body_type;      // content type of body, or NULL
  char *method;         // the form's method as written, or NULL
  bool reload;          // bypass the disk cache, force a new fetch
  // The user asked for this document (typed it, clicked it, pressed a button
  // for it). Only such a document may start a download or viewer window: a
  // page never opens one for what it loads by itself (frames, a refresh).
  bool user_action;
  PoolList<const char *> accept;  // content-type patterns accepted; empty: any
  // The URL of the page this document is for (a picture's, a frame's), or
  // NULL for a document of its own: cookies go by whether the two are of
  // one site (pipeline/cookie.h).
  char *first_party;
  SourceHooks hooks;    // the handler that fetches: the scheme's own or the proxy's
  char *scheme;         // scheme of url, also when a proxy handler fetches
  char *base;           // copy of the base given to RequestCreate, or NULL
};

// url seen from base (base may be NULL). NULL when no scheme is known (neither
// url nor base has one), the scheme has no registered handler, or the
// handler's fix_url rejects the URL. The proxy comes from the environment:
// "<scheme>_proxy", else "all_proxy" (limited to the schemes listed in
// "all_proxy_list" when that is set); never for URLs without a host name, for
// "localhost", or for hosts domain-matching an entry of "no_proxy". Only an
// "http" proxy is used; any other (or one whose scheme has no handler) is
// ignored. A NULL url is a fatal check.
Request *RequestCreate(BrowserContext *ctx, const char *url, const char *base);
void RequestDestroy(Request *request);
// A request for the same URL with the same reload and user flags, body,
// method, accept list and first party; NULL when none can be made.
Request *RequestCopy(BrowserContext *ctx, const Request *request);
void RequestSetReload(Request *request, bool on);
// Appends a copy of pattern to the accept list.
void RequestAddAccept(Request *request, const char *pattern);
// True when the accept list is empty, or one of its patterns
// matches content_type.
bool RequestAccepts(Request *request, const char *content_type);
// Both must hold a "/"; each half of pattern is "*" or equals the half of type
// ignoring case. Only pattern knows wildcards. NULL arguments give false.
bool ContentTypeMatch(const char *pattern, const char *type);
// The url strings are identical (case-sensitive).
bool RequestSameURL(const Request *a, const Request *b);
// Same accept strings in the same order, compared ignoring case.
bool RequestSameAccept(const Request *a, const Request *b);
const char *RequestGetURL(const Request *request);
URLParts *RequestGetParts(const Request *request);
URLParts *RequestGetProxy(const Request *request);
