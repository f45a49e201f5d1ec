// libFuzzer target for the PNM decoder (see image_fuzz.h).
// Seeds: tests/image/cases/pnm
#include "image/pnm.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return image_fuzz::Check(PNMInit, data, size, true);
}
