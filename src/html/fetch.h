// What a document fetches by itself, without the user asking for it: inline
// images, frames, and the page a refresh moves on to. Two rules hold for all
// of it.
//
// The network rule: a document that did not come from a local file never
// loads "file:" or "x-cache:" content by itself, so a page from the network
// cannot read the user's files or the cache index (an IMG, FRAME or BASE
// pointing there, or a relative URL under such a BASE). A link the user
// clicks may go anywhere: requests made for a click are not made here.
//
// The first party: each request names the page it is for, so that cookies
// can tell another site's picture or frame from the page's own.
//
// Reload once: when the document itself was reloaded, the first request for
// each URL bypasses the caches; later requests for the same URL (an image used
// twice) share what the first one fetched.
#pragma once

struct HTMLInfo;
struct Request;

// The page whose site the document's own fetches are for (Request::
// first_party): the page of a frame's document, else the document itself.
const char *HTMLFirstParty(const HTMLInfo *info);

// Whether the document may load what request names by itself.
bool HTMLMayLoadByItself(const HTMLInfo *info, const Request *request);

// The request for url seen from the document's base, under both rules. NULL
// when no request can be made for it, or when the network rule refuses it:
// then *refused (when given) is set and a line goes to standard error.
Request *HTMLRequestByItself(HTMLInfo *info, const char *url, bool *refused = nullptr);

// A refresh the document asks for (its Refresh header, a META refresh), to
// the stack that shows it (browser/refresh.h). Nothing without a view.
void HTMLRefresh(HTMLInfo *info, const char *value);
