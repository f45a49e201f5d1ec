// libFuzzer target for the decoders. The first byte picks the encoding, the
// next four seed the places where the rest is cut into pieces. The bytes are
// decoded whole and in those pieces: both must give the same text, and it
// must be valid UTF-8 that the UTF-8 decoder gives back unchanged. Any fault
// or difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/encoding.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "decode_fuzz: %s\n", what);
  std::abort();
}

std::string Decode(Encoding e, std::string_view bytes, uint32_t seed) {
  TextDecoder d(e);
  std::string out;
  while (!bytes.empty()) {
    size_t piece = bytes.size();
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      piece = 1 + (seed >> 16) % 7;
      if (piece > bytes.size()) piece = bytes.size();
    }
    d.Decode(bytes.substr(0, piece), out);
    bytes.remove_prefix(piece);
  }
  d.Finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (size < 5) return 0;
  const auto e = static_cast<Encoding>(bytes[0] % kEncodingCount);
  uint32_t seed = (uint32_t{bytes[1]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 8 | bytes[4]) | 1;
  const std::string_view data(reinterpret_cast<const char *>(bytes + 5), size - 5);
  const std::string whole = Decode(e, data, 0);
  if (Decode(e, data, seed) != whole) Fail("pieces decode otherwise than the whole");
  if (Decode(Encoding::UTF8, whole, 0) != whole) Fail("the output is not valid UTF-8");
  // Only the replacement encoding and ISO-2022-JP's escape sequences give
  // nothing for bytes.
  if (!data.empty() && whole.empty() && e != Encoding::Replacement && e != Encoding::ISO2022JP)
    Fail("bytes vanished");
  return 0;
}
