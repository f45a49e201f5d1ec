// libFuzzer target for the HTTP response parser. The first byte picks a read
// size; the rest is a response handed to HTTPParseHead in growing lengths, as
// reads arrive, until it decides. A complete head lies within the bytes and
// the cap, and its fields go through the handler's own readings: the
// Content-Length, the challenge and the location as a request target. The
// whole input is also read as a Content-Length and encoded as a target. Any
// fault or broken rule aborts.
// Seeds: tests/protocols/http_cases
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "protocols/http.h"
#include "protocols/http_auth.h"
#include "protocols/http_request.h"
#include "protocols/http_response.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "http_fuzz: %s\n", what);
  std::abort();
}

void CheckTarget(MemPool *pool, const char *text) {
  char *target = HTTPEncodeTarget(pool, text);
  if (std::strlen(target) < std::strlen(text)) Fail("an encoded target is shorter");
  for (const char *p = target; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    if (c <= 32 || c >= 127 || c == '"' || c == '#' || c == '<' || c == '>')
      Fail("an encoded target holds a byte a request line may not");
  }
}

void CheckLength(const char *value) {
  size_t length = 0;
  bool valid = HTTPParseContentLength(value, &length);
  bool digit = false;
  for (const char *p = value; *p; p++) digit |= *p >= '0' && *p <= '9';
  if (valid && !digit) Fail("a length without digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t step = 1 + data[0] % 251;
  const char *buffer = reinterpret_cast<const char *>(data + 1);
  size--;
  MemPool *pool = MPCreate();
  MIMEHeader *mime = MIMECreate();
  HTTPHead head{};
  HTTPHeadResult result = HTTPHeadResult::incomplete;
  size_t fed = 0;
  while (fed < size && result == HTTPHeadResult::incomplete) {
    fed = fed + step < size ? fed + step : size;
    result = HTTPParseHead(mime, buffer, fed, &head);
  }
  if (result == HTTPHeadResult::incomplete && size >= kHTTPMaxHeader) Fail("no decision at the cap");
  if (result == HTTPHeadResult::complete) {
    if (head.length > fed || head.length > kHTTPMaxHeader) Fail("a head beyond its bytes or the cap");
    if (head.major < 0 || head.minor < 0 || head.status < 0) Fail("a negative number in the status line");
    const char *value = nullptr;
    if (MIMEGetField(mime, "content-length", &value) && value) CheckLength(value);
    if (MIMEGetField(mime, "www-authenticate", &value) && value) {
      char *scheme = nullptr, *realm = nullptr;
      HTTPParseChallenge(pool, value, &scheme, &realm);
      if (scheme && std::strlen(scheme) != 5) Fail("a scheme word other than Basic");
    }
    if (MIMEGetField(mime, "location", &value) && value) CheckTarget(pool, value);
  }
  std::string text(buffer, size);
  CheckLength(text.c_str());
  CheckTarget(pool, text.c_str());
  MIMEDestroy(mime);
  MPDestroy(pool);
  return 0;
}
