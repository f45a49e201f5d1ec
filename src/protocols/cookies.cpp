/*
 * Adds a Cookie line to outgoing requests and passes Set-Cookie response fields on to be stored,
 * in both cases under the request's URL and its first-party page.
 */
#include "protocols/cookies.h"

#include <strings.h>

#include <string>

#include "pipeline/cookie.h"
#include "pipeline/request.h"
#include "protocols/http.h"

static void RequestLines(void *, const HTTPInfo *info, std::string *lines) {
  std::string cookies = CookieHeaderFor(info->ctx, info->url, info->request->first_party);
  // With no cookies to send, the whole line is left out.
  if (!cookies.empty()) *lines += "Cookie: " + cookies + "\r\n";
}

static void ResponseField(void *, const HTTPInfo *info, const char *name, const char *value) {
  if (name != nullptr && value != nullptr && strcasecmp(name, "set-cookie") == 0)
    CookieSetFrom(info->ctx, info->url, info->request->first_party, value);
}

bool CookiesRegister(BrowserContext *ctx) {
  return HTTPAddExtension(ctx, HTTPExtension{RequestLines, ResponseField, nullptr});
}
