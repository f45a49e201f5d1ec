// libFuzzer target for the JPEG decoder (see image_fuzz.h).
#include "image/jpeg.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A damaged progressive file may fail in a pass the whole run never shows.
  return image_fuzz::Check(JPEGInit, data, size, false);
}
