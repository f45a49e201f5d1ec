/*
 * Builds the requests a document makes on its own and passes its refreshes to the stack.
 * HTMLRequestByItself creates the Request first, so that the scheme check and the reload lookup
 * both see the request's URL, not the text from the markup. Between calls, the document's
 * reloaded_urls remembers what was already asked for.
 */
#include "html/fetch.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "browser/refresh.h"
#include "browser/stack.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "html/html.h"
#include "pipeline/request.h"
#include "pipeline/source.h"

// Whether url is absolute with the scheme (compared ignoring case).
static bool HasScheme(const char *url, std::string_view scheme) {
  // The colon keeps "files:" from passing as "file"; the index is in bounds because the whole
  // scheme matched before it.
  return url != nullptr && strncasecmp(url, scheme.data(), scheme.size()) == 0 &&
         url[scheme.size()] == ':';
}

bool HTMLMayLoadByItself(const HTMLInfo *info, const Request *request) {
  if (HasScheme(info->url, "file")) return true;
  const char *url = RequestGetURL(request);
  return !HasScheme(url, "file") && !HasScheme(url, "x-cache");
}

const char *HTMLFirstParty(const HTMLInfo *info) {
  const Data *data = info->data;
  if (data != nullptr && data->source != nullptr && data->source->request != nullptr &&
      data->source->request->first_party != nullptr)
    return data->source->request->first_party;
  return info->url;
}

// Whether url was requested before for this document; remembered from now on.
static bool SeenBefore(HTMLInfo *info, const char *url) {
  for (const char *seen : info->reloaded_urls)
    if (std::strcmp(seen, url) == 0) return true;
  // Copied into the document's pool, because url belongs to a request with a lifetime of its own.
  info->reloaded_urls.PushBack(MPStrDup(info->pool, url));
  return false;
}

Request *HTMLRequestByItself(HTMLInfo *info, const char *url, bool *refused) {
  // Cleared first, so a NULL result with *refused false means that no request could be made.
  if (refused != nullptr) *refused = false;
  if (url == nullptr) return nullptr;
  Request *request = RequestCreate(info->context, url, info->base_url);
  if (request == nullptr) return nullptr;
  if (!HTMLMayLoadByItself(info, request)) {
    std::fprintf(stderr, "Not loading %s: a page that is not a local file cannot load it\n",
                 RequestGetURL(request));
    RequestDestroy(request);
    if (refused != nullptr) *refused = true;
    return nullptr;
  }
  // Comes after the refusal, so a refused URL is not remembered; without a reload, nothing is
  // recorded at all.
  if (info->reload && !SeenBefore(info, RequestGetURL(request))) RequestSetReload(request, true);
  // The copy lives in the request's own pool, so it does not depend on the document's string.
  if (const char *page = HTMLFirstParty(info)) request->first_party = MPStrDup(request->pool, page);
  return request;
}

void HTMLRefresh(HTMLInfo *info, const char *value) {
  if (value == nullptr || info->gui == nullptr) return;
  RefreshStart(StackFromGUI(info->context, info->gui), info->data, info->url, info->base_url, value);
}
