// Row conversions into X image rows of every size of pixel, checked against
// the tables they look up.
#include <gtest/gtest.h>

#include "image/dither.h"

#include <cstring>
#include <vector>

#include "foundation/mempool.h"

namespace {

// Pixel x of a row packed least significant first.
uint32_t Unpack(const unsigned char *row, int bpp, int x) {
  // Sizes of 1, 2 and 4 bits divide 8, so no pixel straddles two bytes. At 4 bits, pixel 3 starts
  // at bit 12: byte 1, shifted right by 4.
  if (bpp < 8) return (row[x * bpp / 8] >> (x * bpp % 8)) & ((1u << bpp) - 1);
  uint32_t p = 0;
  // Going from the last byte down leaves byte 0 lowest: 03 02 01 at 24 bits reads as 0x010203.
  for (int b = bpp / 8 - 1; b >= 0; b--) p = p << 8 | row[x * (bpp / 8) + b];
  return p;
}

struct Fixture {
  GreyRamp ramp{};
  ImageClass cls{};
  ImageInfo info{};
  XImage ximage{};
  Image *image = nullptr;

  // A ramp of greys whose pixels fit bpp bits, and a grey picture.
  Fixture(int bpp, int greys) {
    ramp.count = greys;
    for (int i = 0; i < greys; i++) {
      // Levels run evenly from 0 to 255, so 16 greys lie 17 apart; the division needs at least two
      // greys.
      ramp.level[i] = i * 255 / (greys - 1);
      // The first wide pixel is 0x010203, cut to 0x0203 at 16 bits. Its bytes differ, so a wrong
      // byte order shows.
      const uint32_t spread =
          bpp >= 16 ? 0x010203u * static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(i);
      // Shifting a 32-bit 1 by 32 is undefined, so 32-bit pixels go without the mask.
      ramp.pixels[i] = bpp == 32 ? spread : spread & ((1u << bpp) - 1);
    }
    cls.greys = &ramp;
    info.cls = &cls;
    info.pool = MPCreate();
    info.ximage = &ximage;
    ximage.depth = bpp;
    info.effective_type = ImageType::Grey;
    // At 1, 2 or 4 bits, 13 pixels end inside a byte, so a partly filled last byte is tested too.
    image = ImageNewMapped(13, 4, 8);
    image->type = ImageType::Grey;
    image->colors = 256;
    for (int i = 0; i < 256; i++)
      image->red[i] = image->green[i] = image->blue[i] = static_cast<uint16_t>(i * 257);
  }
  ~Fixture() {
    for (int t = 0; t < 4; t++) MemFree(cls.grey_tables[t]);
    MemFree(cls.nearest_grey);
    ImageFree(image);
    MPDestroy(info.pool);
  }
};

TEST(DitherTest, EveryPixelSizePacksLeastSignificantFirst) {
  struct Case {
    // Below 29 greys the expected pixels come from dither tables, from there on from a
    // nearest-grey map; 200 and 256 cover the latter.
    int bpp, greys;
  } cases[] = {{1, 2}, {2, 4}, {4, 16}, {8, 16}, {16, 16}, {24, 16}, {32, 16}, {8, 200}, {32, 256}};
  for (const Case &c : cases) {
    Fixture f(c.bpp, c.greys);
    ChooseConversion(&f.info, f.image);
    ASSERT_NE(f.info.convert, nullptr) << c.bpp;
    unsigned char in[13];
    for (int x = 0; x < 13; x++) in[x] = static_cast<unsigned char>(x * 20);
    for (int row = 0; row < 4; row++) {
      std::vector<unsigned char> out(64, 0xAA);
      ASSERT_TRUE(f.info.convert(f.info.tables[row], in, out.data(), c.bpp, 13)) << c.bpp;
      const auto *table = static_cast<const DitherTable *>(f.info.tables[row]);
      const auto *nearest = static_cast<const PixelMap *>(f.info.tables[row]);
      for (int x = 0; x < 13; x++) {
        // A dither table repeats every four columns: pixel 5, whose value is 100, is looked up in
        // phase 1.
        const uint32_t want =
            c.greys < 29 ? table->phase[x % 4].value[in[x]] : nearest->value[in[x]];
        EXPECT_EQ(Unpack(out.data(), c.bpp, x), want) << c.bpp << " row " << row << " x " << x;
      }
      // Exactly one row's bytes are written.
      const size_t bytes = (13 * static_cast<size_t>(c.bpp) + 7) / 8;
      // The row takes 2 bytes at 1 bit and 52 at 32 bits, so at least 12 of the 64 bytes must keep
      // their filling.
      for (size_t i = bytes; i < out.size(); i++) EXPECT_EQ(out[i], 0xAA) << c.bpp << " byte " << i;
    }
    // On a depth-1 image the stored bits are the pixels themselves.
    if (c.bpp == 1) {
      EXPECT_EQ(f.info.foreground_pixel, 1u);
      EXPECT_EQ(f.info.background_pixel, 0u);
    }
  }
}

TEST(DitherTest, OtherPixelSizesConvertNothing) {
  Fixture f(8, 16);
  ChooseConversion(&f.info, f.image);
  ASSERT_NE(f.info.convert, nullptr);
  unsigned char in[13] = {};
  std::vector<unsigned char> out(64, 0xAA);
  // The conversion was chosen for 8 bits; asked for 12, it must report false and leave the row
  // untouched.
  EXPECT_FALSE(f.info.convert(f.info.tables[0], in, out.data(), 12, 13));
  EXPECT_EQ(out, std::vector<unsigned char>(64, 0xAA));
}

TEST(DitherTest, NoCubeAndNoGreysMeansNoConversion) {
  Fixture f(8, 16);
  f.cls.greys = nullptr;
  ChooseConversion(&f.info, f.image);
  EXPECT_EQ(f.info.convert, nullptr);
}

TEST(DitherTest, TwoLevelsAtHalfMakeACheckerboard) {
  GreyRamp ramp{};
  ramp.count = 2;
  ramp.level[1] = 255;
  ramp.pixels[1] = 1;
  for (int t = 0; t < 4; t++) {
    DitherTable *d = GreyDitherNew(&ramp, t);
    ASSERT_NE(d, nullptr);
    // Value 128 gives 0 1 0 1 in row 0 and 1 0 1 0 in row 1.
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(d->phase[c].value[128], static_cast<uint32_t>((t + c) % 2)) << t << c;
    EXPECT_EQ(d->phase[0].value[0], 0u);
    EXPECT_EQ(d->phase[0].value[255], 1u);
    MemFree(d);
  }
}

TEST(DitherTest, ExactColoursAreFoundCloseToTheCube) {
  ColorCube cube{};
  cube.kind = CubeKind::Allocated;
  cube.reds = cube.greens = cube.blues = 2;
  cube.red_level[1] = cube.green_level[1] = cube.blue_level[1] = 255;
  // The steps add up to an index into pixels: full red alone is 4, hence pixel 104, and white is 4
  // + 2 + 1 = 7.
  cube.red_step[1] = 4;
  cube.green_step[1] = 2;
  cube.blue_step[1] = 1;
  for (int i = 0; i < 8; i++) cube.pixels[i] = static_cast<uint32_t>(100 + i);
  auto find = [&](int r, int g, int b, unsigned long *pixel) {
    XColor want{};
    want.red = static_cast<unsigned short>(r << 8);
    want.green = static_cast<unsigned short>(g << 8);
    want.blue = static_cast<unsigned short>(b << 8);
    // Starts true so that the check below proves ColorFind cleared it.
    bool newly = true;
    // No display: nothing may be allocated.
    const bool found = ColorFind(nullptr, 0, &cube, nullptr, want, &newly, true, nullptr, 0, pixel);
    EXPECT_FALSE(newly);
    return found;
  };
  unsigned long pixel = 0;
  // Against the cube's (255, 0, 0) this is off by 6, 3 and 6; one more in green or in red is
  // refused.
  EXPECT_TRUE(find(249, 3, 6, &pixel));
  EXPECT_EQ(pixel, 104u);
  EXPECT_FALSE(find(249, 4, 6, &pixel));
  EXPECT_FALSE(find(248, 3, 6, &pixel));
  // The pixel comes first, then the colour: the one the cube just refused is now found as 77.
  SpecialColor special{77, 249, 4, 6};
  XColor want{};
  want.red = 249 << 8;
  want.green = 4 << 8;
  want.blue = 6 << 8;
  bool newly = false;
  EXPECT_TRUE(ColorFind(nullptr, 0, &cube, nullptr, want, &newly, true, &special, 1, &pixel));
  EXPECT_EQ(pixel, 77u);
}

}  // namespace
