// libFuzzer target for Set-Cookie values and cookie files. The first byte
// picks the host the cookies come from and how (https, another site's
// request); the other bytes are Set-Cookie values, one a line, taken into
// one jar. What the jar then holds must keep its rules (no control byte, no
// cookie over the size limit, the counts within theirs, no Secure cookie
// from plain HTTP, no domain the host does not belong to), its Cookie line
// must hold no line break, and its file must read back as the same file.
// The bytes are also read as a cookie file. Any fault or breach aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pipeline/cookie.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "setcookie_fuzz: %s\n", what);
  std::abort();
}

bool HasControlByte(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

bool Covers(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static constexpr const char *kHosts[] = {"www.example.co.uk", "example.com", "127.0.0.1", "com", "a.b.c.example.org",
                                           "localhost", "xn--bcher-kva.example", "::1"};
  const std::string host = kHosts[data[0] & 7];
  CookieTarget target;
  target.host = host;
  target.path = (data[0] & 8) ? "/dir/page.html" : "/";
  target.secure = (data[0] & 16) != 0;
  target.same_site = (data[0] & 32) == 0;
  std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  constexpr int64_t kNow = 1800000000;

  CookieJar jar;
  while (!rest.empty()) {
    size_t newline = rest.find('\n');
    jar.Set(target, rest.substr(0, newline), kNow);
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  if (jar.cookies().size() > kCookieMaxTotal) Fail("more cookies than the limit");
  for (const Cookie &c : jar.cookies()) {
    if (HasControlByte(c.name) || HasControlByte(c.value) || HasControlByte(c.domain) || HasControlByte(c.path))
      Fail("a control byte in a cookie");
    if (c.name.size() + c.value.size() > kCookieMaxBytes) Fail("a cookie over the size limit");
    if (c.domain.empty() || c.path.empty() || c.path[0] != '/') Fail("a cookie without domain or path");
    if (c.secure && !target.secure) Fail("a Secure cookie from plain HTTP");
    if (!Covers(host, c.domain)) Fail("a cookie for a domain the host is not in");
    if (c.domain != host && CookieIsPublicSuffix(c.domain)) Fail("a cookie for a public suffix");
  }
  const std::string line = jar.Header(target, kNow);
  if (line.find_first_of("\r\n") != std::string::npos) Fail("a line break in the Cookie line");

  const std::string file = jar.Write(kNow);
  CookieJar again;
  if (!again.Read(file, kNow)) Fail("the jar's own file does not read back");
  if (again.Write(kNow) != file) Fail("the file changes when read back");

  CookieJar other;
  other.Read(std::string_view(reinterpret_cast<const char *>(data), size), kNow);
  return 0;
}
