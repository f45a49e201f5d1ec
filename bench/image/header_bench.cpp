// Headers that arrive in small pieces: an XBM whose "{" comes after a long
// header and a PNM with long comments, fed 64 bytes at a time. Both must
// cost time linear in their size: prints the time per megabyte for two
// sizes, which stay alike when the header is scanned once.
#include <chrono>
#include <cstdio>
#include <string>

#include "image/pnm.h"
#include "image/xbm.h"

namespace {

void NoRows(void *, int, int) {}

double FeedMs(ImageDecoderInit init, const std::string &bytes) {
  ImageDecoder slots{};
  init(NoRows, nullptr, &slots);
  const auto start = std::chrono::steady_clock::now();
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  for (size_t n = 64; n < bytes.size(); n += 64) slots.add_data(slots.state, data, n, false);
  slots.add_data(slots.state, data, bytes.size(), true);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  slots.destroy(slots.state);
  return ms;
}

std::string Xbm(size_t filler) {
  return "#define a_width 8\n#define a_height 1\n/*" + std::string(filler, 'x') +
         "*/\nstatic char a_bits[] = {0x01};\n";
}

std::string Pnm(size_t filler) {
  std::string s = "P2\n";
  while (s.size() < filler) s += "# a comment line of the header, one of very many\n";
  return s + "1 1 255\n7\n";
}

}  // namespace

int main() {
  for (size_t kb : {256, 1024}) {
    const std::string xbm = Xbm(kb * 1024), pnm = Pnm(kb * 1024);
    std::printf("%4zu KB header in 64-byte pieces: XBM %.1f ms/MB, PNM %.1f ms/MB\n", kb,
                FeedMs(XBMInit, xbm) * 1024 / kb, FeedMs(PNMInit, pnm) * 1024 / kb);
  }
  return 0;
}
