// Helpers for the image tests: running a decoder over bytes cut in different
// ways, reference decodes by netpbm and ImageMagick, PPM files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "testutil.h"

// What a decoder made of a document.
struct DecodeRun {
  DecodeStatus status = DecodeStatus::More;
  std::vector<std::pair<int, int>> reports;  // rows_ready calls, in order
  std::vector<std::string> rows;  // each row's bytes as last reported ("" never reported)
  bool has_image = false;
  ImageType type = ImageType::Bitmap;
  int width = 0, height = 0, depth = 0, pixlen = 0, colors = 0, transparent = -1;
  std::vector<uint16_t> red, green, blue;  // the colormap's first `colors` entries
};

enum class Cut {
  Whole,       // one call with everything, final
  ByteByByte,  // one byte more each call, each in a fresh buffer (it moves)
  Chunks,      // pieces of 1 to 97 bytes
};

namespace image_test {

struct Harness {
  ImageDecoder slots{};
  DecodeRun *run;
};

inline void Rows(void *closure, int first, int last) {
  auto *h = static_cast<Harness *>(closure);
  DecodeRun &r = *h->run;
  r.reports.emplace_back(first, last);
  Image *image = h->slots.get_image(h->slots.state);
  ASSERT_NE(image, nullptr);
  ASSERT_LE(0, first);
  ASSERT_LE(first, last);
  ASSERT_LT(last, image->height);
  if (r.rows.empty()) r.rows.resize(static_cast<size_t>(image->height));
  const size_t n = static_cast<size_t>((image->width * image->pixlen + 7) / 8);
  for (int y = first; y <= last; y++)
    r.rows[static_cast<size_t>(y)].assign(reinterpret_cast<const char *>(ImageRow(image, y)), n);
}

}  // namespace image_test

// The picture's description (all but its rows) into run.
inline void CaptureImage(DecodeRun &run, const Image *image) {
  run.has_image = true;
  run.type = image->type;
  run.width = image->width;
  run.height = image->height;
  run.depth = image->depth;
  run.pixlen = image->pixlen;
  run.colors = image->colors;
  run.transparent = image->transparent;
  run.red.assign(image->red, image->red + image->colors);
  run.green.assign(image->green, image->green + image->colors);
  run.blue.assign(image->blue, image->blue + image->colors);
}

// Feeds bytes to a fresh decoder, cut as asked; the last call is final.
inline DecodeRun Decode(ImageDecoderInit init, const std::string &bytes, Cut cut = Cut::Whole,
                        unsigned char background = 0xff) {
  DecodeRun run;
  image_test::Harness h;
  h.run = &run;
  h.slots.background_red = h.slots.background_green = h.slots.background_blue = background;
  init(image_test::Rows, &h, &h.slots);
  EXPECT_NE(h.slots.state, nullptr);
  if (!h.slots.state) return run;
  auto feed = [&](size_t n, bool final) {
    // A fresh copy each time: decoders must not keep pointers into the last one.
    std::vector<unsigned char> copy(bytes.begin(), bytes.begin() + static_cast<long>(n));
    copy.push_back(0);  // a valid pointer also for n = 0
    return h.slots.add_data(h.slots.state, copy.data(), n, final);
  };
  if (cut == Cut::Whole) {
    run.status = feed(bytes.size(), true);
  } else {
    size_t at = 0;
    unsigned seed = 12345;
    while (at < bytes.size() && run.status == DecodeStatus::More) {
      seed = seed * 1103515245u + 12345u;
      at = std::min(bytes.size(), at + (cut == Cut::ByteByByte ? 1 : 1 + (seed >> 16) % 97));
      run.status = feed(at, false);
    }
    if (run.status == DecodeStatus::More) run.status = feed(bytes.size(), true);
  }
  if (Image *image = h.slots.get_image(h.slots.state)) CaptureImage(run, image);
  h.slots.destroy(h.slots.state);
  return run;
}

// A picture as 8-bit RGB, row by row.
struct RGBImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char *At(int x, int y) const {
    return rgb.data() +
           3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
};

// Runs a shell command on input (written to a file) and returns what it
// prints on standard output.
inline std::string RunTool(const std::string &command, const std::string &input = "") {
  static const std::string dir = TestTempDir();
  static int n = 0;
  const std::string in = dir + "/in" + std::to_string(++n);
  TestWriteFile(in, input);
  FILE *f = popen((command + " < " + in + " 2>/dev/null").c_str(), "r");
  std::string out;
  if (!f) return out;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  pclose(f);
  return out;
}

// A binary PPM or PGM (maxval 255) as RGB.
inline RGBImage ParsePNM(const std::string &pnm) {
  RGBImage img;
  int maxval = 0;
  char magic[3] = {};
  int consumed = 0;
  if (std::sscanf(pnm.c_str(), "%2s %d %d %d%n", magic, &img.width, &img.height, &maxval,
                  &consumed) != 4)
    return RGBImage{};
  const bool grey = std::string(magic) == "P5";
  const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (pnm.size() < start + n * (grey ? 1 : 3)) return RGBImage{};
  for (size_t i = 0; i < n; i++)
    for (int c = 0; c < 3; c++)
      img.rgb.push_back(
          static_cast<unsigned char>(pnm[start + (grey ? i : 3 * i + static_cast<size_t>(c))]));
  return img;
}

// ImageMagick itself, not a wrapper that may stand before it on PATH.
inline const char *kConvert = "/usr/bin/convert";

// The reference decode of an image file by ImageMagick, flattened on the
// given background (in colour, also for grey pictures), as 8-bit RGB.
inline RGBImage ReferenceDecode(const std::string &bytes, const std::string &background = "black",
                                const std::string &format = "") {
  return ParsePNM(RunTool(std::string(kConvert) + " " + format +
                              "- -type TrueColorAlpha -background '" + background +
                              "' -alpha remove -alpha off -depth 8 ppm:-",
                          bytes));
}

// A decoded run's rows as RGB through its colormap (or directly).
inline RGBImage RunToRGB(const DecodeRun &run, const unsigned char *transparent_rgb = nullptr) {
  RGBImage img;
  img.width = run.width;
  img.height = run.height;
  for (int y = 0; y < run.height; y++) {
    const std::string &row = run.rows[static_cast<size_t>(y)];
    for (int x = 0; x < run.width; x++) {
      unsigned char rgb[3];
      if (run.pixlen == 24) {
        for (int c = 0; c < 3; c++)
          rgb[c] = static_cast<unsigned char>(row[static_cast<size_t>(3 * x + c)]);
      } else {
        const int v =
            run.pixlen == 1
                ? (static_cast<unsigned char>(row[static_cast<size_t>(x / 8)]) >> (x % 8)) & 1
                : static_cast<unsigned char>(row[static_cast<size_t>(x)]);
        if (run.type == ImageType::Bitmap) {
          rgb[0] = rgb[1] = rgb[2] = v ? 0 : 255;
        } else if (v == run.transparent && transparent_rgb) {
          for (int c = 0; c < 3; c++) rgb[c] = transparent_rgb[c];
        } else if (v < run.colors) {
          rgb[0] = static_cast<unsigned char>(run.red[static_cast<size_t>(v)] >> 8);
          rgb[1] = static_cast<unsigned char>(run.green[static_cast<size_t>(v)] >> 8);
          rgb[2] = static_cast<unsigned char>(run.blue[static_cast<size_t>(v)] >> 8);
        } else {
          rgb[0] = rgb[1] = rgb[2] = 0;
        }
      }
      img.rgb.insert(img.rgb.end(), rgb, rgb + 3);
    }
  }
  return img;
}

// The largest channel difference of two pictures of one size (256 when the
// sizes differ).
inline int MaxDifference(const RGBImage &a, const RGBImage &b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// Every way of cutting gives the same rows as the whole document.
inline void ExpectSameAllCuts(ImageDecoderInit init, const std::string &bytes, const char *what) {
  const DecodeRun whole = Decode(init, bytes, Cut::Whole);
  for (Cut cut : {Cut::ByteByByte, Cut::Chunks}) {
    const DecodeRun part = Decode(init, bytes, cut);
    EXPECT_EQ(part.status, whole.status) << what;
    EXPECT_EQ(part.rows, whole.rows) << what;
  }
}
