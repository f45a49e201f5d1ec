#include "protocols/http_auth.h"

#include <X11/Intrinsic.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "browser/auth.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "protocols/http_request.h"

static const char kAuthorizationRefused[] = "HTTP authorization refused";
static const char kCancelled[] = "HTTP authorization cancelled";

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void HTTPParseChallenge(MemPool *pool, const char *value, char **scheme, char **realm) {
  *scheme = nullptr;
  *realm = nullptr;
  char *first_realm = nullptr;
  bool after_basic = false;
  auto separator = [](char c) { return IsBlank(c) || c == ','; };
  std::string_view rest = value ? value : "";
  while (true) {
    while (!rest.empty() && separator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size() && !separator(rest[end]) && rest[end] != '=') end++;
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (rest.empty() || rest.front() != '=') {
      // A scheme word: the parameters after it are its own.
      after_basic = word.size() == 5 && strncasecmp(word.data(), "basic", 5) == 0;
      if (after_basic && !*scheme) *scheme = MPStrNDup(pool, word.data(), word.size());
      continue;
    }
    rest.remove_prefix(1);
    std::string text;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      while (!rest.empty() && rest.front() != '"') {
        if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
        text += rest.front();
        rest.remove_prefix(1);
      }
      if (!rest.empty()) rest.remove_prefix(1);
    } else {
      size_t stop = 0;
      while (stop < rest.size() && !separator(rest[stop])) stop++;
      text = rest.substr(0, stop);
      rest.remove_prefix(stop);
    }
    if (word.size() != 5 || strncasecmp(word.data(), "realm", 5) != 0) continue;
    char *copy = MPStrNDup(pool, text.data(), text.size());
    if (!first_realm) first_realm = copy;
    if (after_basic && !*realm) *realm = copy;
  }
  if (!*realm) *realm = first_realm;
}

const char *HTTPAuthorization(const HTTPInfo *info, MemPool *pool) {
  const HTTPCredentials *cred = info->credentials;
  if (!cred || !info->scheme || strcasecmp(info->scheme, "basic") != 0) return nullptr;
  const char *plain = cred->password ? HTTPFormat(pool, "%s:%s", cred->user, cred->password)
                                     : HTTPFormat(pool, "%s", cred->user);
  size_t n = std::strlen(plain);
  auto *encoded = static_cast<char *>(MPGet(pool, 4 * ((n + 2) / 3) + 1));
  Base64Encode(reinterpret_cast<const unsigned char *>(plain), n, encoded);
  return HTTPFormat(pool, "%s %s", info->scheme, encoded);
}

// The prompt's copies are the caller's to free; the password's bytes go first.
static void FreeAnswer(char *text) {
  if (text) MemWipe(text, std::strlen(text));
  XtFree(text);
}

static void PromptAnswer(void *closure, char *user, char *password) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (!user || !password) {
    XtFree(user);
    FreeAnswer(password);
    // The fetch is over: left without a word, the source would keep its
    // fetch slot and its viewers would wait for a document that never comes.
    HTTPFail(holder, kCancelled);
    return;
  }
  HTTPClass *klass = info->klass;
  auto *entry = MPNew<HTTPCredentials>(klass->pool);
  entry->secure = info->tls != nullptr;
  entry->user = MPStrDup(klass->pool, user);
  entry->password = MPStrDup(klass->pool, password);
  // The typed password lives only in the cache now.
  XtFree(user);
  FreeAnswer(password);
  entry->host = MPStrDup(klass->pool, info->url->hostname ? info->url->hostname : "");
  entry->realm = MPStrDup(klass->pool, info->realm ? info->realm : "");
  entry->port = HTTPPortOf(info->url);
  klass->credentials.PushFront(entry);
  HTTPConnectArgs args{info->url, info->proxy, entry, info->scheme, HTTPCredentialOrigin::prompt,
                       info->redirections, false, info->downgraded, false, info->as_get};
  HTTPRestart(holder, args);
}

HTTPOutcome HTTPChallenge(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  // Whatever answered through a proxy a server named gets no credentials,
  // neither cached nor typed: the challenge is shown as the document.
  if (info->server_proxy) return HTTPOutcome::go_on;
  HTTPClass *klass = info->klass;
  const char *host = info->url->hostname ? info->url->hostname : "";
  int port = HTTPPortOf(info->url);
  HTTPConnectArgs args{info->url, info->proxy, nullptr, info->scheme, HTTPCredentialOrigin::none,
                       info->redirections, false, info->downgraded, false, info->as_get};

  const HTTPCredentials *sent = info->credentials;
  bool refused = sent && std::strcmp(sent->realm, info->realm) == 0 && HTTPSameHost(sent->host, host) &&
                 sent->port == port;
  if (refused && info->origin == HTTPCredentialOrigin::prompt) {
    // The user's own answer was refused: asking again and again would loop.
    HTTPFail(holder, kAuthorizationRefused);
    return HTTPOutcome::ended;
  }
  // Credentials sent without asking (cache or URL) and answered by another
  // challenge go to the user, whatever the realm: a server switching between
  // two cached realms would otherwise be answered from the cache for ever.
  bool automatic = !sent || info->origin == HTTPCredentialOrigin::prompt;
  if (automatic) {
    for (HTTPCredentials *entry : klass->credentials) {
      // A password typed for an https server is never sent in the clear.
      if (std::strcmp(entry->realm, info->realm) == 0 && HTTPSameHost(entry->host, host) &&
          entry->port == port && entry->secure == (info->tls != nullptr)) {
        args.credentials = entry;
        args.origin = HTTPCredentialOrigin::cache;
        return HTTPRestart(holder, args);
      }
    }
    if (info->url->username && info->url->password) {
      auto *entry = MPNew<HTTPCredentials>(klass->pool);
      entry->secure = info->tls != nullptr;
      entry->user = MPStrDup(klass->pool, info->url->username);
      entry->password = MPStrDup(klass->pool, info->url->password);
      entry->host = MPStrDup(klass->pool, host);
      entry->realm = MPStrDup(klass->pool, info->realm);
      entry->port = port;
      klass->credentials.PushFront(entry);
      args.credentials = entry;
      args.origin = HTTPCredentialOrigin::url;
      return HTTPRestart(holder, args);
    }
  }
  // Refused cached or URL credentials come here too: the user gets one
  // chance to type better ones. The text names who asks.
  const char *message =
      HTTPFormat(info->pool, "Enter password for \"%s\" on %s:%d", info->realm, host, port);
  info->prompt = AuthCreate(info->ctx, message, info->url->username ? info->url->username : "",
                            PromptAnswer, holder);
  if (!info->prompt) return HTTPOutcome::go_on;
  // The user may take as long as they like.
  NetFetchCancelTimer(info);
  return HTTPOutcome::waiting;
}
