/*
 * Builds, copies and compares requests, each living in a memory pool of its own that is released
 * as a whole. RequestCreate settles the scheme, canonicalises the URL through the handler's
 * fix_url or the general URL functions, then asks RequestProxy whether a proxy's handler should
 * take over the fetch. RequestCopy goes through RequestCreate again and then carries over the
 * caller's settings. The accept functions work on the request's list of content-type patterns,
 * where order counts for comparing two lists but not for matching.
 */
#include "pipeline/request.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/url.h"

// Host h domain-matches entry e when they are equal or one ends with "."
// followed by the other (case-sensitive).
static bool DomainMatch(std::string_view h, std::string_view e) {
  auto ends_with_dot = [](std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() &&
           longer.substr(longer.size() - shorter.size()) == shorter &&
           longer[longer.size() - shorter.size() - 1] == '.';
  };
  return h == e || ends_with_dot(h, e) || ends_with_dot(e, h);
}

static bool SchemeInList(const char *list, const char *scheme) {
  for (std::string_view token : SplitTokens(list, ',')) {
    // Compared with case, unlike the lookup of handlers.
    if (token == scheme) return true;
  }
  return false;
}

static bool HostExcluded(const char *no_proxy, const char *host) {
  std::string_view list(no_proxy);
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    // Entries are taken as written, without trimming, so a space after a comma becomes part of the
    // next entry.
    std::string_view entry = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (DomainMatch(host, entry)) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// The proxy for parts, from the process environment, or NULL.
static URLParts *RequestProxy(MemPool *pool, const URLParts *parts) {
  // The scheme is needed to form the variable's name, and a std::string cannot be built from NULL.
  if (parts->scheme == nullptr) return nullptr;
  URLParts *proxy = nullptr;
  std::string name = std::string(parts->scheme) + "_proxy";
  // Once the scheme's own variable exists, "all_proxy" is not consulted, even if the value is
  // empty or turns out unusable.
  if (const char *value = std::getenv(name.c_str()); value != nullptr) {
    proxy = URLParse(pool, value);
  } else {
    const char *list = std::getenv("all_proxy_list");
    if (list != nullptr && !SchemeInList(list, parts->scheme)) return nullptr;
    if (const char *all = std::getenv("all_proxy"); all != nullptr) proxy = URLParse(pool, all);
  }
  // The environment may name any URL, but only an HTTP server can act as a
  // proxy: "http_proxy=file:/" would otherwise serve local files for web
  // addresses.
  if (proxy == nullptr || proxy->scheme == nullptr || strcasecmp(proxy->scheme, "http") != 0)
    return nullptr;
  // This also makes sure that HostExcluded gets a host name that is not NULL.
  if (parts->hostname == nullptr || std::strcmp(parts->hostname, "localhost") == 0) return nullptr;
  if (const char *no_proxy = std::getenv("no_proxy"); no_proxy != nullptr &&
      HostExcluded(no_proxy, parts->hostname)) {
    return nullptr;
  }
  return proxy;
}

// The request itself lies in the pool, so this one call releases it with every string and URL made
// for it so far. No pointer into it may be used afterwards.
static Request *Refuse(Request *request) {
  MPDestroy(request->pool);
  return nullptr;
}

Request *RequestCreate(BrowserContext *ctx, const char *url, const char *base) {
  CheckOrAbort(url != nullptr, "URL passed to RequestCreate is NULL");
  MemPool *pool = MPCreate();
  auto *request = MPNew<Request>(pool);
  request->pool = pool;
  // The list has to know its pool before RequestAddAccept can append to it.
  request->accept.Init(pool);
  if (base != nullptr) request->base = MPStrDup(pool, base);

  char *s1 = URLGetScheme(pool, url);
  char *s2 = base != nullptr ? URLGetScheme(pool, base) : nullptr;
  if (s1 == nullptr && s2 == nullptr) return Refuse(request);
  const char *scheme = s1 != nullptr ? s1 : s2;
  const char *use_base = base;
  if (s1 != nullptr && (s2 == nullptr || strcasecmp(s1, s2) != 0)) use_base = nullptr;

  const SourceHooks *h = ProtocolFind(ctx, scheme);
  if (h != nullptr && h->fix_url != nullptr) {
    char *r = h->fix_url(pool, url, use_base);
    if (r == nullptr) return Refuse(request);
    request->parts = URLParse(pool, r);
    request->url = r;
  } else {
    URLParts *parts = URLParse(pool, url);
    if (use_base != nullptr) parts = URLResolve(pool, parts, URLParse(pool, use_base));
    request->parts = parts;
    request->url = URLMakeString(pool, parts, true);
  }
  if (request->url == nullptr) return Refuse(request);

  URLParts *proxy = RequestProxy(pool, request->parts);
  if (proxy != nullptr) {
    // If the proxy's scheme has no handler, h and request->proxy stay as they are and the fetch
    // goes direct.
    const SourceHooks *ph = proxy->scheme != nullptr ? ProtocolFind(ctx, proxy->scheme) : nullptr;
    if (ph != nullptr) {
      h = ph;
      request->proxy = proxy;
    }
  }
  // Tested only after the proxy step, so a scheme without a handler of its own can still be
  // fetched through a proxy.
  if (h == nullptr) return Refuse(request);
  // Copied by value, so a later registration for the scheme does not change this request.
  request->hooks = *h;
  // Taken from the final URL, since fix_url may return one with a different scheme than the one
  // looked up.
  request->scheme = URLGetScheme(pool, request->url);
  return request;
}

void RequestDestroy(Request *request) {
  if (request != nullptr) MPDestroy(request->pool);
}

void RequestSetReload(Request *request, bool on) { request->reload = on; }

Request *RequestCopy(BrowserContext *ctx, const Request *request) {
  // The stored URL is already resolved, so no base is needed and the copy's base field stays NULL.
  // The proxy is chosen afresh from the current environment and may differ from the original's.
  Request *copy = RequestCreate(ctx, request->url, nullptr);
  if (copy == nullptr) return nullptr;
  copy->reload = request->reload;
  copy->user_action = request->user_action;
  if (request->body != nullptr) {
    // The body is copied by its length, so it may hold zero bytes. The extra byte is for the
    // terminator, which body_length does not count.
    copy->body = static_cast<char *>(MPGet(copy->pool, static_cast<size_t>(request->body_length) + 1));
    std::memcpy(copy->body, request->body, static_cast<size_t>(request->body_length));
    copy->body[request->body_length] = '\0';
    copy->body_length = request->body_length;
  }
  if (request->body_type != nullptr) copy->body_type = MPStrDup(copy->pool, request->body_type);
  if (request->method != nullptr) copy->method = MPStrDup(copy->pool, request->method);
  if (request->first_party != nullptr) copy->first_party = MPStrDup(copy->pool, request->first_party);
  // Each pattern is duplicated into the copy's pool, so the copy stays valid after the original is
  // destroyed.
  for (const char *pattern : request->accept) RequestAddAccept(copy, pattern);
  return copy;
}

void RequestAddAccept(Request *request, const char *pattern) {
  request->accept.PushBack(MPStrDup(request->pool, pattern));
}

bool RequestAccepts(Request *request, const char *content_type) {
  if (request->accept.Empty()) return true;
  for (const char *pattern : request->accept)
    if (ContentTypeMatch(pattern, content_type)) return true;
  return false;
}

static bool HalfMatches(std::string_view pattern, std::string_view type) {
  // The sizes are compared first because the halves are views into longer strings. Parameters are
  // not stripped: "text/html" does not match "text/html; charset=utf-8", whose second half is
  // longer.
  return pattern == "*" ||
         (pattern.size() == type.size() && strncasecmp(pattern.data(), type.data(), type.size()) == 0);
}

bool ContentTypeMatch(const char *pattern, const char *type) {
  if (pattern == nullptr || type == nullptr) return false;
  std::string_view p(pattern), t(type);
  size_t ps = p.find('/'), ts = t.find('/');
  if (ps == std::string_view::npos || ts == std::string_view::npos) return false;
  return HalfMatches(p.substr(0, ps), t.substr(0, ts)) &&
         HalfMatches(p.substr(ps + 1), t.substr(ts + 1));
}

bool RequestSameURL(const Request *a, const Request *b) {
  // Two requests without a URL do not count as the same.
  return a->url != nullptr && b->url != nullptr && std::strcmp(a->url, b->url) == 0;
}

bool RequestSameAccept(const Request *a, const Request *b) {
  if (a == b) return true;
  auto x = a->accept.begin(), y = b->accept.begin();
  for (; x != nullptr && y != nullptr; ++x, ++y)
    if (strcasecmp(*x, *y) != 0) return false;
  return x == nullptr && y == nullptr;
}

const char *RequestGetURL(const Request *request) { return request->url; }
URLParts *RequestGetParts(const Request *request) { return request->parts; }
URLParts *RequestGetProxy(const Request *request) { return request->proxy; }
