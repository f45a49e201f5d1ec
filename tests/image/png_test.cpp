/*
 * Writes PNG files with libpng from chosen samples and checks what the PNG decoder makes of them.
 * A PngRecipe describes a file, Recipe() and Samples() fill one with a pattern, and WritePng()
 * turns it into bytes in memory. The bytes go to Decode(), or to DecodeOn() where the test picks
 * the background, and the rebuilt RGB is compared with ImageMagick's. Damaged files are made by
 * editing the written bytes.
 */
#include <gtest/gtest.h>

#include "image/png.h"

#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "image_helpers.h"

namespace {

// A PNG written by libpng from samples (one int per sample, at the file's
// depth), so every colour type, depth and chunk is under the test's control.
struct PngRecipe {
  int width = 1, height = 1;
  int color_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  // WritePng() needs width * height * channels of these, each below 1 << depth, or a packed sample
  // would spill into its neighbour.
  std::vector<int> samples;  // row by row
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;  // tRNS of a palette
  int trns_grey = -1;                   // tRNS of a greyscale file
};

void Append(png_structp png, png_bytep data, size_t n) {
  auto *out = static_cast<std::string *>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char *>(data), n);
}

std::string WritePng(const PngRecipe &s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the file";
    png_destroy_write_struct(&png, &info);
    return out;
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height),
               s.depth, s.color_type, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty())
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.palette_alpha.empty())
    png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()),
                 nullptr);
  if (s.trns_grey >= 0) {
    png_color_16 grey{};
    grey.gray = static_cast<png_uint_16>(s.trns_grey);
    png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  // Palette and transparency have to be set by now, as this call writes the chunks that go before
  // the image data.
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t per_row = static_cast<size_t>(s.width * channels);
  std::vector<std::vector<png_byte>> rows;
  for (int y = 0; y < s.height; y++) {
    // Rounds up to whole bytes: 23 samples of 4 bits are 92 bits, so (92 + 7) / 8 = 12 bytes, the
    // last one half used.
    std::vector<png_byte> row((per_row * static_cast<size_t>(s.depth) + 7) / 8);
    for (size_t i = 0; i < per_row; i++) {
      const int v = s.samples[static_cast<size_t>(y) * per_row + i];
      if (s.depth == 16) {
        row[2 * i] = static_cast<png_byte>(v >> 8);
        row[2 * i + 1] = static_cast<png_byte>(v);
      } else {
        const size_t bit = i * static_cast<size_t>(s.depth);
        // Samples narrower than a byte fill it from the top bit down. At depth 4, sample 2 starts
        // at bit 8 and is shifted by 4 into the high half of row[1]; sample 3 starts at bit 12 and
        // is not shifted.
        row[bit / 8] = static_cast<png_byte>(row[bit / 8] | v << (8 - s.depth - bit % 8));
      }
    }
    rows.push_back(row);
  }
  std::vector<png_bytep> pointers;
  for (auto &r : rows) pointers.push_back(r.data());
  // Takes full rows for interlaced files too, as libpng picks out the pixels of each Adam7 pass
  // itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Samples of a smooth pattern: channels per pixel, values below limit.
std::vector<int> Samples(int width, int height, int channels, int limit, int alpha_channel = -1) {
  std::vector<int> v;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < channels; c++) {
        // At width 23, columns 0-7 are opaque, 8-15 transparent and 16-22 half-transparent. With
        // limit 256 their alphas are 255, 0 and 128.
        if (c == alpha_channel) {
          // Opaque, transparent and half-transparent bands.
          const int band = x * 3 / width;
          v.push_back(band == 0 ? limit - 1 : band == 1 ? 0 : limit / 2);
        } else {
          // Sums from 0 to 199 spread over the whole range, then the pattern starts again. At
          // limit 256, x = 1 and c = 1 on row 0 give 57 * 256 / 200 = 72.
          v.push_back(((x * 7 + y * 13 + c * 50) * limit / 200) % limit);
        }
      }
  return v;
}

// channels must be the number libpng derives from color_type, since WritePng() steps through the
// samples by that number. The width of 23 leaves the last byte of 1-bit and 4-bit rows partly
// filled.
PngRecipe Recipe(int color_type, int depth, int channels, bool interlaced = false, int alpha = -1) {
  PngRecipe s;
  s.width = 23;
  s.height = 17;
  s.color_type = color_type;
  s.depth = depth;
  s.interlaced = interlaced;
  s.samples = Samples(s.width, s.height, channels, 1 << depth, alpha);
  return s;
}

TEST(PngTest, EveryKindMatchesImageMagick) {
  PngRecipe palette = Recipe(PNG_COLOR_TYPE_PALETTE, 4, 1);
  for (int i = 0; i < 16; i++)
    palette.palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                               static_cast<png_byte>(i * 5)});
  PngRecipe palette_trns = palette;
  palette_trns.palette_alpha = {255, 0, 255};
  PngRecipe palette_opaque = palette;
  palette_opaque.palette_alpha = {255, 255};
  PngRecipe grey_trns = Recipe(PNG_COLOR_TYPE_GRAY, 8, 1);
  // Sample 5 of the first row is 5 * 7 * 256 / 200 = 44, so 44 is the transparent index expected
  // at the end.
  grey_trns.trns_grey = grey_trns.samples[5];
  struct Case {
    const char *name;
    PngRecipe recipe;
    ImageType type;
    const char *background;  // what transparency shows (ImageMagick's name)
  } cases[] = {
      {"RGB", Recipe(PNG_COLOR_TYPE_RGB, 8, 3), ImageType::Rgb, "black"},
      {"RGBA on black", Recipe(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, false, 3), ImageType::Rgb, "black"},
      {"palette", palette, ImageType::Mapped, "black"},
      {"grey", Recipe(PNG_COLOR_TYPE_GRAY, 8, 1), ImageType::Grey, "black"},
      {"grey 4-bit", Recipe(PNG_COLOR_TYPE_GRAY, 4, 1), ImageType::Grey, "black"},
      {"grey with alpha", Recipe(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, false, 1), ImageType::Grey,
       "rgb(255,255,255)"},
      {"1-bit", Recipe(PNG_COLOR_TYPE_GRAY, 1, 1), ImageType::Bitmap, "black"},
      {"16-bit RGB", Recipe(PNG_COLOR_TYPE_RGB, 16, 3), ImageType::Rgb, "black"},
      {"16-bit grey", Recipe(PNG_COLOR_TYPE_GRAY, 16, 1), ImageType::Grey, "black"},
      {"Adam7 RGB", Recipe(PNG_COLOR_TYPE_RGB, 8, 3, true), ImageType::Rgb, "black"},
      {"Adam7 1-bit", Recipe(PNG_COLOR_TYPE_GRAY, 1, 1, true), ImageType::Bitmap, "black"},
      {"Adam7 palette", palette, ImageType::Mapped, "black"},
  };
  // Sets the flag on the array's last entry, so "Adam7 palette" must stay last; otherwise its
  // palette file would be the plain one again.
  cases[std::size(cases) - 1].recipe.interlaced = true;
  for (const Case &c : cases) {
    const std::string png = WritePng(c.recipe);
    const DecodeRun run = Decode(PNGInit, png);
    ASSERT_EQ(run.status, DecodeStatus::Done) << c.name;
    EXPECT_EQ(run.type, c.type) << c.name;
    const RGBImage reference = ReferenceDecode(png, c.background);
    // 16 bits are stripped, not rounded; half alpha may round either way.
    EXPECT_LE(MaxDifference(RunToRGB(run), reference), 1) << c.name;
    ExpectSameAllCuts(PNGInit, png, c.name);
  }
  // The palette's least opaque entry is the transparent one.
  EXPECT_EQ(Decode(PNGInit, WritePng(palette_trns)).transparent, 1);
  EXPECT_EQ(Decode(PNGInit, WritePng(palette)).transparent, -1);
  EXPECT_EQ(Decode(PNGInit, WritePng(palette_opaque)).transparent, -1);
  EXPECT_EQ(Decode(PNGInit, WritePng(grey_trns)).transparent, grey_trns.samples[5]);
}

// The pixels of a picture decoded on a given background.
RGBImage DecodeOn(const std::string &png, unsigned char red, unsigned char green,
                  unsigned char blue, ImageType *type) {
  // The background goes into the slots before PNGInit() gets them. The picture comes from the
  // decoder's state, so it is captured before destroy().
  DecodeRun run;
  image_test::Harness h;
  h.run = &run;
  h.slots.background_red = red;
  h.slots.background_green = green;
  h.slots.background_blue = blue;
  PNGInit(image_test::Rows, &h, &h.slots);
  const auto *bytes = reinterpret_cast<const unsigned char *>(png.data());
  EXPECT_EQ(h.slots.add_data(h.slots.state, bytes, png.size(), true), DecodeStatus::Done);
  if (Image *image = h.slots.get_image(h.slots.state)) {
    *type = image->type;
    CaptureImage(run, image);
    // The background is already mixed in, so no index may count as transparent when the RGB is
    // built.
    run.transparent = -1;
  }
  h.slots.destroy(h.slots.state);
  return RunToRGB(run);
}

TEST(PngTest, GreyWithAlphaIsFlattenedOnTheBackground) {
  for (int depth : {8, 16}) {
    const std::string png = WritePng(Recipe(PNG_COLOR_TYPE_GRAY_ALPHA, depth, 2, false, 1));
    // A grey background keeps a grey picture; a coloured one needs colour.
    ImageType type{};
    const RGBImage grey = DecodeOn(png, 0x80, 0x80, 0x80, &type);
    EXPECT_EQ(type, ImageType::Grey) << depth;
    EXPECT_LE(MaxDifference(grey, ReferenceDecode(png, "rgb(128,128,128)")), 1) << depth;
    const RGBImage colored = DecodeOn(png, 255, 228, 181, &type);
    EXPECT_EQ(type, ImageType::Rgb) << depth;
    EXPECT_LE(MaxDifference(colored, ReferenceDecode(png, "rgb(255,228,181)")), 1) << depth;
  }
}

TEST(PngTest, SixteenBitGreyTransparencyIsScaledToTheStrippedDepth) {
  PngRecipe recipe = Recipe(PNG_COLOR_TYPE_GRAY, 16, 1);
  recipe.trns_grey = 0x8080;
  const DecodeRun run = Decode(PNGInit, WritePng(recipe));
  ASSERT_EQ(run.status, DecodeStatus::Done);
  EXPECT_EQ(run.colors, 256);
  // Stripping keeps the high byte, 0x8080 >> 8 = 0x80. The 16-bit value itself would lie outside
  // the 256 colours.
  EXPECT_EQ(run.transparent, 0x80);
}

TEST(PngTest, OneBitRowsKeepTheBitmapOrder) {
  PngRecipe recipe;
  recipe.width = 10;
  recipe.height = 1;
  recipe.color_type = PNG_COLOR_TYPE_GRAY;
  recipe.depth = 1;
  recipe.samples = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0};  // black at both ends
  for (bool interlaced : {false, true}) {
    recipe.interlaced = interlaced;
    const DecodeRun run = Decode(PNGInit, WritePng(recipe));
    ASSERT_EQ(run.status, DecodeStatus::Done);
    // PNG has the leftmost pixel in the top bit with 0 for black; the decoded bitmap has it in the
    // lowest bit with 1 for black. Black at pixels 0 and 9 is therefore bit 0 of the first byte
    // and bit 1 of the second.
    EXPECT_EQ(run.rows[0].substr(0, 2), std::string("\x01\x02", 2)) << interlaced;
  }
}

TEST(PngTest, DamagedAndOversizedFiles) {
  const std::string png = WritePng(Recipe(PNG_COLOR_TYPE_RGB, 8, 3));
  std::string bad_crc = png;
  bad_crc[bad_crc.size() / 2] ^= 0x55;
  // IHDR of 100000 x 100000 pixels, with its CRC.
  std::string huge = png.substr(0, 33);
  // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk: length, type, 13 data
  // bytes and CRC. The data starts at 16 with width and height, and 100000 is 0x000186A0.
  huge.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
  // The CRC covers type and data, 4 + 13 = 17 bytes from offset 12, and is stored high byte first
  // at 29. With a stale one the file could fail for its checksum and not for its size.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(huge.data() + 12), 17);
  for (int i = 0; i < 4; i++)
    huge[static_cast<size_t>(29 + i)] = static_cast<char>(crc >> (24 - 8 * i));
  huge += png.substr(33);
  struct Case {
    const char *name;
    std::string bytes;
    // 16 is one less than the picture's 17 rows, as a damaged file must not be reported to the
    // end. 0 also means that no image may have been made.
    size_t max_reports;
  } cases[] = {
      {"truncated", png.substr(0, png.size() * 2 / 3), 16},
      {"damaged data", bad_crc, 16},
      {"100000 x 100000", huge, 0},
      {"not a PNG", "\x89PNG\r\n\x1a\x0b not at all", 0},
      {"signature only", png.substr(0, 8), 0},
  };
  for (const Case &c : cases) {
    for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
      testing::internal::CaptureStderr();
      const DecodeRun run = Decode(PNGInit, c.bytes, cut);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(run.status, DecodeStatus::Failed) << c.name;
      EXPECT_LE(run.reports.size(), c.max_reports) << c.name;
      if (c.max_reports == 0) {
        EXPECT_FALSE(run.has_image) << c.name;
      }
      if (std::string(c.name) == "100000 x 100000") {
        EXPECT_NE(err.find("100000 x 100000"), std::string::npos) << err;
      }
    }
  }
  // A truncated file still shows its first rows.
  EXPECT_GT(Decode(PNGInit, png.substr(0, png.size() * 2 / 3)).reports.size(), 0u);
}

}  // namespace
