#include "protocols/http_tunnel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/idna.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "protocols/http_response.h"

static const char kTunnelRefused[] = "Proxy refused a connection to %s: %s";

// "host:port" of the URL: on the wire (CONNECT and its Host line) with the
// host's A-label, in messages as typed.
static const char *Authority(HTTPInfo *info, MemPool *pool, bool wire) {
  const char *host = info->url->hostname ? info->url->hostname : "";
  if (wire) host = IDNAWireHost(pool, host);
  return HTTPFormat(pool, "%s:%d", URLHostForm(pool, host), HTTPPortOf(info->url));
}

static void TunnelRefused(HTTPHolder *holder, const char *why) {
  HTTPInfo *info = holder->info;
  std::snprintf(info->message, sizeof(info->message), kTunnelRefused, Authority(info, info->pool, false), why);
  HTTPFail(holder, info->message);
}

// The proxy's answer to CONNECT: a 2xx opens the tunnel, in which TLS then
// runs with the server itself; anything else ends the fetch with the
// proxy's status line.
static void TunnelRead(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  HTTPInfo *info = holder->info;
  if (n < 0) {
    HTTPStreamFailed(holder);
    return;
  }
  if (n == 0) {
    TunnelRefused(holder, "the proxy closed the connection");
    return;
  }
  size_t length = info->received + static_cast<size_t>(n);
  MIMEHeader *scratch = MIMECreate();
  HTTPHead head{};
  HTTPHeadResult result = HTTPParseHead(scratch, info->buffer.data, length, &head);
  MIMEDestroy(scratch);
  if (result == HTTPHeadResult::incomplete) {
    info->received = length;
    HTTPStartRead(holder, TunnelRead);
    return;
  }
  if (result != HTTPHeadResult::complete) {
    TunnelRefused(holder, "not an HTTP answer");
    return;
  }
  if (head.status < 200 || head.status > 299) {
    // The proxy's status line, printable bytes only, names the refusal.
    std::string line;
    for (size_t i = 0; i < head.length && line.size() < 200; i++) {
      auto c = static_cast<unsigned char>(info->buffer.data[i]);
      if (c == '\r' || c == '\n') break;
      if (c >= 0x20 && c != 0x7f) line += static_cast<char>(c);
    }
    TunnelRefused(holder, line.c_str());
    return;
  }
  // The server speaks first only once TLS has begun: anything more is no
  // part of a tunnel.
  if (length != head.length) {
    TunnelRefused(holder, "bytes after the answer");
    return;
  }
  info->received = 0;
  HTTPStartHandshake(holder);
}

static void TunnelWritten(VorlaneStream *, int n, void *closure) {
  auto *holder = static_cast<HTTPHolder *>(closure);
  if (n < 0) {
    HTTPStreamFailed(holder);
    return;
  }
  HTTPStartRead(holder, TunnelRead);
}

void HTTPOpenTunnel(HTTPHolder *holder) {
  HTTPInfo *info = holder->info;
  const char *authority = Authority(info, info->piece_pool, true);
  const char *agent = ResourceGetString(info->ctx, "http.userAgent");
  const char *text = HTTPFormat(info->piece_pool, "CONNECT %s HTTP/1.1\r\nHost: %s\r\n%s%s%s\r\n", authority,
                                authority, agent ? "User-agent: " : "", agent ? agent : "",
                                agent ? "\r\n" : "");
  NetFetchWatch(info);
  StreamWrite(info->stream, text, std::strlen(text), TunnelWritten, holder);
}
