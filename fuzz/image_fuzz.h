// The shared body of the image decoder fuzz targets. The first four bytes
// choose how the rest is cut into deliveries; the document is decoded whole
// and in those deliveries (each in a freshly allocated buffer, the previous
// one freed, as a growing document buffer behaves). Every reported row must
// lie inside the picture, and both runs must end alike with the same rows
// (for decoders whose damaged runs may end at different points, only when
// both finish). Any fault or difference aborts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"

namespace image_fuzz {

struct Run {
  ImageDecoder slots{};
  std::vector<std::string> rows;
  DecodeStatus status = DecodeStatus::More;
};

inline void Fail(const char *what) {
  std::fprintf(stderr, "image fuzz: %s\n", what);
  std::abort();
}

inline void Rows(void *closure, int first, int last) {
  auto *run = static_cast<Run *>(closure);
  Image *image = run->slots.get_image(run->slots.state);
  if (!image) Fail("rows without a picture");
  if (first < 0 || first > last || last >= image->height) Fail("rows outside the picture");
  if (run->rows.empty()) run->rows.resize(static_cast<size_t>(image->height));
  const size_t n = static_cast<size_t>((image->width * image->pixlen + 7) / 8);
  for (int y = first; y <= last; y++)
    run->rows[static_cast<size_t>(y)].assign(reinterpret_cast<const char *>(ImageRow(image, y)), n);
}

inline uint32_t Next(uint32_t &x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

inline DecodeStatus Feed(Run &run, const uint8_t *data, size_t n, bool final) {
  auto *copy = static_cast<unsigned char *>(std::malloc(n ? n : 1));
  if (n) std::memcpy(copy, data, n);
  const DecodeStatus s = run.slots.add_data(run.slots.state, copy, n, final);
  std::free(copy);
  return s;
}

inline int Check(ImageDecoderInit init, const uint8_t *data, size_t size, bool compare_damaged) {
  uint32_t seed = 0x9e3779b9u;
  if (size >= 4) {
    std::memcpy(&seed, data, 4);
    seed |= 1u;
    data += 4;
    size -= 4;
  }
  // Small pictures only: the point is the parsing, not the allocator.
  ImageSetMaxPixels(1 << 22);

  Run whole;
  init(Rows, &whole, &whole.slots);
  if (!whole.slots.state) return 0;
  whole.status = Feed(whole, data, size, true);

  Run split;
  init(Rows, &split, &split.slots);
  size_t at = 0;
  while (at < size && split.status == DecodeStatus::More) {
    const uint32_t r = Next(seed);
    const size_t step = 1 + (r >> 3) % ((r & 4u) ? 3u : 300u);
    at = at + step < size ? at + step : size;
    split.status = Feed(split, data, at, false);
  }
  if (split.status == DecodeStatus::More) split.status = Feed(split, data, size, true);

  const bool both_done = whole.status == DecodeStatus::Done && split.status == DecodeStatus::Done;
  if (compare_damaged || both_done) {
    if (whole.status != split.status)
      Fail("split deliveries end otherwise than the whole document");
    if (whole.rows != split.rows) Fail("split deliveries give other rows than the whole document");
  }
  whole.slots.destroy(whole.slots.state);
  split.slots.destroy(split.slots.state);
  return 0;
}

}  // namespace image_fuzz
