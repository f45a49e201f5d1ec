// libFuzzer target for the PNG decoder (see image_fuzz.h).
// Seeds: tests/image/cases/png
#include "image/png.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // zlib may find a damaged stream's checksum in the same call that gives
  // the last row when the data comes whole, and after it when it trickles.
  return image_fuzz::Check(PNGInit, data, size, false);
}
