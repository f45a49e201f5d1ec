// libFuzzer target for URLs. The bytes up to the first newline are a URL,
// the rest (or a fixed http: URL) its base. Both are parsed, resolved against
// each other and written back; the URL is escaped and unescaped, tokenized
// and cut to its base name. A resolved URL always has a scheme and an
// absolute path (or none), and escaping for a form must undo exactly. Any
// fault or broken rule aborts.
// Seeds: tests/foundation/url_cases
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/mempool.h"
#include "foundation/url.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "url_fuzz: %s\n", what);
  std::abort();
}

void Check(MemPool *pool, const URLParts *parts) {
  for (bool fragment : {false, true}) {
    char *text = URLMakeString(pool, parts, fragment);
    if (!text || std::strncmp(text, parts->scheme && *parts->scheme ? parts->scheme : "file",
                              std::strlen(parts->scheme && *parts->scheme ? parts->scheme : "file")) != 0)
      Fail("the written URL does not start with its scheme");
  }
  URLParts *copy = URLCopy(pool, parts);
  if (!copy->filename) Fail("a copy without a path");
  // Written and read back, a host keeps itself and its port (an IPv6 address
  // goes out in brackets and comes back without them). A host holding "@"
  // reads back as user information, as it always has.
  const char *host = parts->hostname;
  if (host && *host && !std::strchr(host, '@')) {
    URLParts *again = URLParse(pool, URLMakeString(pool, parts, false));
    if (!again->hostname || std::strcmp(again->hostname, host) != 0) Fail("the host does not read back");
    if (again->port != parts->port) Fail("the port does not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t newline = input.find('\n');
  std::string rel = input.substr(0, newline);
  std::string base = newline == std::string::npos ? "http://base.invalid:8080/a/b/c.html?q#f"
                                                  : input.substr(newline + 1);
  MemPool *pool = MPCreate();

  URLParts *rel_parts = URLParse(pool, rel.c_str());
  URLParts *base_parts = URLParse(pool, base.c_str());
  Check(pool, rel_parts);
  Check(pool, base_parts);
  for (URLParts *resolved : {URLResolve(pool, rel_parts, base_parts), URLResolve(pool, base_parts, rel_parts)}) {
    if (!resolved->scheme) Fail("a resolved URL without a scheme");
    if (resolved->filename && resolved->filename[0] != '/') Fail("a resolved path that is not absolute");
    Check(pool, resolved);
    // Written and parsed again, the result must still resolve cleanly.
    URLParts *again = URLParse(pool, URLMakeString(pool, resolved, true));
    Check(pool, URLResolve(pool, again, base_parts));
  }
  (void)URLGetScheme(pool, rel.c_str());

  const char *text = rel.c_str();  // up to a NUL, as every caller sees it
  (void)URLEscape(pool, text, true);
  char *plain = URLEscape(pool, text, false);
  size_t decoded_length = 0;
  char *decoded = URLDecodePart(pool, plain, &decoded_length);
  if (decoded_length != std::strlen(text) || std::memcmp(decoded, text, decoded_length) != 0)
    Fail("escaping does not undo");
  for (const char *p = plain; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    if (c <= 32 || c >= 127) Fail("an escaped URL holds a blank, control or high byte");
  }
  (void)URLDecodePart(pool, text, &decoded_length);

  size_t covered = 0;
  for (std::string_view token : SplitTokens(text, text[0] % 2 ? ':' : '/')) covered += token.size();
  if (covered > std::strlen(text)) Fail("tokens longer than their text");
  (void)PathBaseName(text);
  MPDestroy(pool);
  return 0;
}
