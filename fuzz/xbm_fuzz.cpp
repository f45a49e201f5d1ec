// libFuzzer target for the XBM decoder (see image_fuzz.h).
#include "image/xbm.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return image_fuzz::Check(XBMInit, data, size, true);
}
