#include "protocols/http_request.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "foundation/idna.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/request.h"

bool HTTPHasControlByte(const char *text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool HTTPHasControlByte(const char *text) { return text && HTTPHasControlByte(text, std::strlen(text)); }

bool HTTPURLIsClean(const URLParts *url) {
  return !HTTPHasControlByte(url->scheme) && !HTTPHasControlByte(url->hostname) &&
         !HTTPHasControlByte(url->filename);
}

bool HTTPRequestIsClean(const Request *request, const URLParts *url) {
  if (!HTTPURLIsClean(url)) return false;
  if (request->body && request->body_length > 0 &&
      HTTPHasControlByte(request->body, static_cast<size_t>(request->body_length)) &&
      (!request->method || strcasecmp(request->method, "GET") == 0))
    return false;
  return !HTTPHasControlByte(request->body_type);
}

namespace {

// Where the request goes: counted on the first pass, copied on the second,
// so the request (which may hold a password) is written once, into its
// final place, and never left behind in a grown buffer.
class Writer {
 public:
  explicit Writer(char *out) : out_(out) {}
  Writer &operator<<(std::string_view text) {
    if (out_) std::memcpy(out_ + size_, text.data(), text.size());
    size_ += text.size();
    return *this;
  }
  Writer &operator<<(long number) { return *this << std::string_view(std::to_string(number)); }
  size_t size() const { return size_; }

 private:
  char *out_;
  size_t size_ = 0;
};

// Each extra line must be one "Name: value" line: a hook cannot end the
// header early or smuggle a second request.
void WriteExtraLines(Writer &out, std::string_view lines) {
  while (!lines.empty()) {
    size_t end = lines.find("\r\n");
    if (end == std::string_view::npos) return;
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end + 2);
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || HTTPHasControlByte(line.data(), line.size()))
      continue;
    out << line << "\r\n";
  }
}

void Compose(Writer &out, const HTTPRequestParts &parts, std::string_view target, bool is_post,
             bool post_body) {
  const Request *request = parts.request;
  const URLParts *url = parts.url;
  // A blank in the target would end it early and make the rest of the line
  // look like the protocol version: the target comes encoded.
  out << (is_post ? "POST " : "GET ") << target << " HTTP/1.1\r\n";
  out << "Host: " << std::string_view(url->hostname ? url->hostname : "");
  if (url->port) out << ":" << static_cast<long>(url->port);
  out << "\r\n";
  out << "Connection: keep-alive\r\n";
  if (parts.user_agent) out << "User-agent: " << parts.user_agent << "\r\n";
  out << "Accept: ";
  if (request->accept.Empty()) {
    out << "*/*";
  } else {
    bool first = true;
    for (const char *pattern : request->accept) {
      if (!first) out << ",";
      out << pattern;
      first = false;
    }
  }
  out << "\r\n";
  out << "Accept-Encoding: gzip, deflate, br\r\n";
  if (parts.accept_language) out << "Accept-Language: " << parts.accept_language << "\r\n";
  // A reload asks every cache on the way (HTTP/1.0's word and 1.1's) for
  // the server's own answer.
  if (request->reload) out << "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
  if (parts.authorization) out << "Authorization: " << parts.authorization << "\r\n";
  if (parts.referer) out << "Referer: " << parts.referer << "\r\n";
  WriteExtraLines(out, parts.extra_lines);
  if (post_body)
    out << "Content-type: " << request->body_type << "\r\nContent-length: "
        << static_cast<long>(request->body_length) << "\r\n";
  out << "\r\n";
  if (post_body) out << std::string_view(request->body, static_cast<size_t>(request->body_length));
}

}  // namespace

char *HTTPBuildRequest(MemPool *pool, const HTTPRequestParts &parts, size_t *length) {
  const Request *request = parts.request;
  const char *method = request->method;
  bool is_get = parts.as_get || !method || strcasecmp(method, "GET") == 0;
  bool is_post = !parts.as_get && method && strcasecmp(method, "POST") == 0;
  if (!is_get && !is_post) return nullptr;
  bool post_body = is_post && request->body && request->body_length > 0 && request->body_type;

  const URLParts *url = parts.url;
  // On the wire a host name with letters outside ASCII is its A-label:
  // in a proxy's absolute target as on the Host line.
  URLParts wire_url = *url;
  wire_url.hostname = const_cast<char *>(IDNAWireHost(pool, url->hostname ? url->hostname : ""));
  const char *path = url->filename ? url->filename : "/";
  if (parts.absolute_target) path = URLMakeString(pool, &wire_url, false);
  std::string target = path;
  if (is_get && !parts.as_get && request->body && request->body_length > 0)
    target.append("?").append(request->body, static_cast<size_t>(request->body_length));
  const char *encoded = HTTPEncodeTarget(pool, target.c_str());
  // The Host line names the host as a URL writes it (an IPv6 address in
  // brackets).
  HTTPRequestParts with_host = parts;
  URLParts host_form = wire_url;
  host_form.hostname = URLHostForm(pool, wire_url.hostname);
  with_host.url = &host_form;

  Writer count(nullptr);
  Compose(count, with_host, encoded, is_post, post_body);
  auto *bytes = static_cast<char *>(MPGet(pool, count.size() + 1));
  Writer out(bytes);
  Compose(out, with_host, encoded, is_post, post_body);
  bytes[out.size()] = '\0';
  *length = out.size();
  return bytes;
}

static bool IsWebScheme(const char *scheme, bool *secure) {
  if (!scheme) return false;
  *secure = strcasecmp(scheme, "https") == 0;
  return *secure || strcasecmp(scheme, "http") == 0;
}

static int DefaultPort(const URLParts *url, bool secure) { return url->port ? url->port : secure ? 443 : 80; }

const char *HTTPReferrer(MemPool *pool, const char *referrer, const URLParts *target) {
  if (!referrer) return nullptr;
  const URLParts *from = URLParse(pool, referrer);
  bool from_secure = false, to_secure = false;
  if (!IsWebScheme(from->scheme, &from_secure) || !IsWebScheme(target->scheme, &to_secure)) return nullptr;
  if (!from->hostname || !*from->hostname) return nullptr;
  // A secure page's address is never told to a server in the clear.
  if (from_secure && !to_secure) return nullptr;
  std::string origin = from_secure ? "https://" : "http://";
  origin += URLHostForm(pool, from->hostname);
  if (from->port) origin += ":" + std::to_string(from->port);
  bool same_origin = from_secure == to_secure && target->hostname &&
                     strcasecmp(from->hostname, target->hostname) == 0 &&
                     DefaultPort(from, from_secure) == DefaultPort(target, to_secure);
  const char *path = same_origin && from->filename ? from->filename : "/";
  if (HTTPHasControlByte(path) || HTTPHasControlByte(origin.c_str())) return nullptr;
  std::string value = origin + HTTPEncodeTarget(pool, path);
  return MPStrDup(pool, value.c_str());
}

char *HTTPEncodeTarget(MemPool *pool, const char *text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/?%";
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(MPGet(pool, 3 * n + 1));
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                kKept.find(static_cast<char>(c)) != std::string_view::npos;
    if (kept) {
      out[o++] = static_cast<char>(c);
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = '\0';
  return out;
}

size_t Base64Encode(const unsigned char *bytes, size_t length, char *out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t o = 0;
  for (size_t i = 0; i < length; i += 3) {
    unsigned v = static_cast<unsigned>(bytes[i]) << 16;
    if (i + 1 < length) v |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (i + 2 < length) v |= bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < length ? kAlphabet[v & 63] : '=';
  }
  out[o] = '\0';
  return o;
}
