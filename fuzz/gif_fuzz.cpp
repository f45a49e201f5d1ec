// libFuzzer target for the GIF decoder (see image_fuzz.h).
#include "image/gif.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return image_fuzz::Check(GIFInit, data, size, true);
}
