/*
 * Checks the GIF decoder on streams whose pixels are known beforehand and, in two tests, against
 * the output of giftopnm. The helpers build a palette and a pixel pattern, compress them and wrap
 * them into a file; Decode then feeds that file whole or in pieces and returns the status, the row
 * reports and the row bytes. Sound files must give back the exact pixels, while damaged ones must
 * end with a set status and a bounded number of reports. The comparison tests run convert and
 * giftopnm as external programs, so they need both installed.
 */
#include <gtest/gtest.h>

#include "image/gif.h"

#include <string>
#include <vector>

#include "gif_builder.h"
#include "image_helpers.h"

namespace {

// Up to 256 entries no colour repeats, because multiplying by the odd 37 gives each i its own red
// modulo 256. A wrong pixel value therefore shows in RGB too. GifFile needs n to be a power of
// two.
std::vector<std::vector<int>> Colors(int n) {
  std::vector<std::vector<int>> p;
  for (int i = 0; i < n; i++) p.push_back({(i * 37) & 255, (i * 91) & 255, (255 - i * 13) & 255});
  return p;
}

// width x height pixels of value (x + 3y) mod colors.
std::vector<int> Pattern(int width, int height, int colors) {
  std::vector<int> px;
  // The shift by 3 makes neighbouring rows differ: with 4 colours row 0 starts 0 1 2 3 and row 1
  // starts 3 0 1 2.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) px.push_back((x + 3 * y) % colors);
  return px;
}

std::string Simple(int width, int height, int colors, const std::string &extensions = "",
                   bool interlaced = false) {
  GifRecipe s;
  s.width = width;
  s.height = height;
  s.palette = Colors(colors);
  s.extensions = extensions;
  // GIF has no minimum code size below 2, so two colours, which need one bit, still use 2.
  s.min_code_size = std::max(2, GifTableBits(static_cast<size_t>(colors)));
  std::vector<int> px = Pattern(width, height, colors);
  if (interlaced) {
    // Rows in the order the four passes send them.
    std::vector<int> sent;
    // Ten rows are sent as 0 8, then 4, then 2 6, then 1 3 5 7 9.
    for (int first : {0, 4, 2, 1}) {
      const int step = first == 0 ? 8 : first == 4 ? 8 : first == 2 ? 4 : 2;
      for (int y = first; y < height; y += step)
        sent.insert(sent.end(), px.begin() + y * width, px.begin() + (y + 1) * width);
    }
    px = sent;
    s.interlaced = true;
  }
  s.lzw = GifLZW(px, s.min_code_size);
  return GifFile(s);
}

// The pixel values of a decoded 8-bit run.
std::vector<int> Values(const DecodeRun &run) {
  // Reads one byte per pixel, so the run must have a pixlen of 8 and every row must have been
  // reported; unreported rows are empty strings.
  std::vector<int> v;
  for (const std::string &row : run.rows)
    for (int x = 0; x < run.width; x++)
      v.push_back(static_cast<unsigned char>(row[static_cast<size_t>(x)]));
  return v;
}

TEST(GifTest, MatchesGiftopnmWholeAndInPieces) {
  struct Case {
    const char *name;
    std::string options;
    int colors;  // the table size the file must have
  } cases[] = {
      {"2 colours", "-colors 2", 2},
      {"16 colours", "-colors 16", 16},
      {"256 colours", "+dither -colors 256", 256},
      {"grey palette", "-colorspace gray -colors 16", 16},
      {"interlaced", "-colors 64 -interlace GIF", 64},
  };
  for (const Case &c : cases) {
    const std::string gif = RunTool(std::string(kConvert) + " -size 61x37 -seed 7 plasma:fractal " +
                                    c.options + " gif:-");
    // RunTool returns an empty string when the command prints nothing, so a missing convert stops
    // the test here.
    ASSERT_GT(gif.size(), 20u) << c.name;
    const RGBImage reference = ParsePNM(RunTool("giftopnm", gif));
    ASSERT_EQ(reference.width, 61) << c.name;
    const DecodeRun run = Decode(GIFInit, gif);
    EXPECT_EQ(run.status, DecodeStatus::Done) << c.name;
    EXPECT_EQ(MaxDifference(RunToRGB(run), reference), 0) << c.name;
    EXPECT_LE(run.colors, c.colors) << c.name;
    // Two colours are packed at one bit per pixel; other counts take a byte each.
    EXPECT_EQ(run.pixlen, run.colors == 2 ? 1 : 8) << c.name;
    const bool grey = std::string(c.name) == "grey palette";
    EXPECT_EQ(run.type, grey ? ImageType::Grey : ImageType::Mapped) << c.name;
    ExpectSameAllCuts(GIFInit, gif, c.name);
  }
}

TEST(GifTest, TwoColoursAreABitmapRecordLeastSignificantBitFirst) {
  GifRecipe s;
  s.width = 10;
  s.height = 2;
  s.palette = {{255, 0, 0}, {0, 0, 255}};
  s.lzw = GifLZW({1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}, 2);
  const DecodeRun run = Decode(GIFInit, GifFile(s));
  ASSERT_EQ(run.status, DecodeStatus::Done);
  EXPECT_EQ(run.type, ImageType::Mapped);
  EXPECT_EQ(run.pixlen, 1);
  // Row 0 sets pixels 0 and 9: bit 0 of the first byte and bit 1 of the second. Row 1 sets pixels
  // 1 and 8, which swaps the two bytes.
  EXPECT_EQ(run.rows[0].substr(0, 2), std::string("\x01\x02", 2));
  EXPECT_EQ(run.rows[1].substr(0, 2), std::string("\x02\x01", 2));
}

TEST(GifTest, InterlacedRowsArriveInPassOrderAndEndComplete) {
  const std::string gif = Simple(3, 10, 4, "", true);
  const DecodeRun run = Decode(GIFInit, gif, Cut::ByteByByte);
  ASSERT_EQ(run.status, DecodeStatus::Done);
  // A row of an early pass is reported with the rows it stands in for: 8, 4, 2, then 1 of them.
  // Row 8 would reach row 15 but stops at the last row, 9.
  const std::vector<std::pair<int, int>> expected = {{0, 7}, {8, 9}, {4, 7}, {2, 3}, {6, 7},
                                                     {1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}};
  EXPECT_EQ(run.reports, expected);
  EXPECT_EQ(Values(run), Pattern(3, 10, 4));
  EXPECT_EQ(Decode(GIFInit, gif).rows, run.rows);
}

TEST(GifTest, InterlacedEarlyPassesFillTheRowsBelow) {
  // Cut right after pass 0: row 0 stands for rows 0 to 7.
  const std::string gif = Simple(3, 10, 4, "", true);
  DecodeRun partial;
  // Each prefix is decoded as a complete, truncated file; the first one with a single report holds
  // row 0 but not yet row 8.
  for (size_t n = 1; n < gif.size(); n++) {
    partial = Decode(GIFInit, gif.substr(0, n));
    if (partial.reports.size() == 1) break;
  }
  // The loop may also run out without finding such a prefix, so this is checked before the rows
  // are.
  ASSERT_EQ(partial.reports.size(), 1u);
  for (int y = 1; y < 8; y++) EXPECT_EQ(partial.rows[static_cast<size_t>(y)], partial.rows[0]);
}

TEST(GifTest, GraphicControlTransparency) {
  // Index 5 counts only while the flag is set; -1 stands for no transparent colour.
  EXPECT_EQ(Decode(GIFInit, Simple(4, 4, 8, GifGraphicControl(true, 5))).transparent, 5);
  EXPECT_EQ(Decode(GIFInit, Simple(4, 4, 8, GifGraphicControl(false, 5))).transparent, -1);
  EXPECT_EQ(Decode(GIFInit, Simple(4, 4, 8)).transparent, -1);
}

TEST(GifTest, ExtensionsAreSkippedWhateverTheyHold) {
  // The text holds the bytes that introduce a picture, an extension and the trailer, so a decoder
  // searching for them instead of following block lengths would go astray.
  const std::string comment = std::string("\x21\xFE\x06,!;,!;", 9) + '\0';
  // The length is given because the literal contains zero bytes. Its sub-blocks hold 11, 3 and 2
  // bytes, and the appended zero ends them.
  const std::string application =
      std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x02,;", 21) + '\0';
  const std::string plain = Simple(7, 5, 8);
  const DecodeRun expected = Decode(GIFInit, plain);
  for (const std::string &ext : {comment, application, comment + application}) {
    const std::string gif = Simple(7, 5, 8, ext);
    const DecodeRun run = Decode(GIFInit, gif, Cut::ByteByByte);
    EXPECT_EQ(run.status, DecodeStatus::Done);
    EXPECT_EQ(run.rows, expected.rows);
  }
}

TEST(GifTest, OnlyTheFirstPictureIsDecoded) {
  std::string gif = Simple(4, 3, 4);
  gif.pop_back();  // the trailer
  gif += ",";
  // A second 4 x 3 picture, without flags and with minimum code size 2. All its pixels are 3, so
  // decoding it over the first would change the values.
  gif += GifWord(0) + GifWord(0) + GifWord(4) + GifWord(3) + '\0' + '\2';
  gif += GifSubBlocks(GifLZW(std::vector<int>(12, 3), 2)) + ";";
  const DecodeRun run = Decode(GIFInit, gif);
  EXPECT_EQ(run.status, DecodeStatus::Done);
  EXPECT_EQ(Values(run), Pattern(4, 3, 4));
}

TEST(GifTest, FullStringTableWithAndWithoutClearCodes) {
  // Noise fills the 4096-entry table many times over.
  std::vector<int> px;
  // A fixed seed makes the same noise in each run, so a failure can be repeated.
  unsigned seed = 1;
  for (int i = 0; i < 200 * 150; i++) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so bits 16 to 23 are taken.
    px.push_back(static_cast<int>((seed >> 16) % 256));
  }
  // Without clear codes the table stays frozen at 4096 entries and the codes stay 12 bits wide to
  // the end.
  for (bool clear : {true, false}) {
    GifRecipe s;
    s.width = 200;
    s.height = 150;
    s.palette = Colors(256);
    s.min_code_size = 8;
    s.lzw = GifLZW(px, 8, clear);
    const std::string gif = GifFile(s);
    const DecodeRun run = Decode(GIFInit, gif);
    EXPECT_EQ(run.status, DecodeStatus::Done) << clear;
    EXPECT_EQ(Values(run), px) << clear;
    // The reference decoder agrees on the stream.
    EXPECT_EQ(MaxDifference(RunToRGB(run), ParsePNM(RunTool("giftopnm", gif))), 0) << clear;
    EXPECT_EQ(Decode(GIFInit, gif, Cut::Chunks).rows, run.rows) << clear;
  }
}

// Damaged files end with the rows they got, never outside a buffer (this
// table also runs under AddressSanitizer).
TEST(GifTest, DamagedFiles) {
  const std::vector<int> px = Pattern(8, 6, 4);
  // A sound file of six rows; the cases below start from it and alter what they test.
  auto recipe = [&] {
    GifRecipe s;
    s.width = 8;
    s.height = 6;
    s.palette = Colors(4);
    s.lzw = GifLZW(px, 2);
    return s;
  };
  GifRecipe height0 = recipe();
  height0.height = 0;
  height0.lzw = GifLZW({}, 2);
  GifRecipe huge = recipe();
  huge.width = huge.height = 16000;
  GifRecipe short_control = recipe();
  short_control.extensions = std::string("\x21\xF9\x01\x01", 4) + '\0';
  GifRecipe code_size12 = recipe();
  // The first codes would be 13 bits wide, one more than GIF allows.
  code_size12.min_code_size = 12;
  GifRecipe beyond = recipe();
  {
    GifBits b;
    b.Put(4, 3);  // clear
    b.Put(1, 3);  // pixel 1
    // After the clear code, 4 and 5 are reserved and 6 is the first free code. Even a code that
    // defines itself could only be 6, so 7 has no meaning.
    b.Put(7, 3);  // next free code is 6
    beyond.lzw = b.Bytes();
  }
  GifRecipe early_end = recipe();
  {
    GifBits b;
    b.Put(4, 3);
    b.Put(2, 3);
    // One pixel of the first row's eight has arrived, so the image exists but no row is reported.
    b.Put(5, 3);  // end code after one pixel
    early_end.lzw = b.Bytes();
  }
  GifRecipe outside = recipe();
  outside.screen_width = outside.screen_height = 4;
  outside.left = outside.top = 60000;
  GifRecipe wide_values = recipe();
  // Pixel value 2000 is still below the clear code 2048, so the stream itself is valid.
  wide_values.min_code_size = 11;  // values beyond a 4-entry colormap
  wide_values.lzw = GifLZW(std::vector<int>(48, 2000), 11);
  const std::string good = GifFile(recipe());
  struct Case {
    const char *name;
    std::string gif;
    DecodeStatus status;
    bool image;
    // A range, since the truncated file loses its last 6 bytes, 4 of them pixel data: at least one
    // row arrives, but not all six.
    size_t min_reports, max_reports;
  } cases[] = {
      {"height 0", GifFile(height0), DecodeStatus::Failed, false, 0, 0},
      {"16000 x 16000", GifFile(huge), DecodeStatus::Failed, false, 0, 0},
      {"control block of 1 byte", GifFile(short_control), DecodeStatus::Failed, false, 0, 0},
      {"minimum code size 12", GifFile(code_size12), DecodeStatus::Failed, false, 0, 0},
      {"code beyond the table", GifFile(beyond), DecodeStatus::Failed, true, 0, 0},
      {"end code too early", GifFile(early_end), DecodeStatus::Failed, true, 0, 0},
      {"frame outside its screen", GifFile(outside), DecodeStatus::Done, true, 6, 6},
      {"values beyond the colormap", GifFile(wide_values), DecodeStatus::Done, true, 6, 6},
      {"truncated in the pixels", good.substr(0, good.size() - 6), DecodeStatus::Failed, true, 1,
       5},
      {"truncated in the header", good.substr(0, 9), DecodeStatus::Failed, false, 0, 0},
      {"lower-case signature", "gif89a" + good.substr(6), DecodeStatus::Failed, false, 0, 0},
      {"empty", "", DecodeStatus::Failed, false, 0, 0},
  };
  for (const Case &c : cases) {
    for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
      const DecodeRun run = Decode(GIFInit, c.gif, cut);
      EXPECT_EQ(run.status, c.status) << c.name;
      EXPECT_EQ(run.has_image, c.image) << c.name;
      EXPECT_GE(run.reports.size(), c.min_reports) << c.name;
      EXPECT_LE(run.reports.size(), c.max_reports) << c.name;
    }
  }
}

TEST(GifTest, WrongSignatureFailsAtOnce) {
  ImageDecoder slots{};
  GIFInit([](void *, int, int) {}, nullptr, &slots);
  const unsigned char bytes[] = "GIF88a";
  // The call is not final, so the decoder must fail on the six bytes alone instead of asking for
  // more.
  EXPECT_EQ(slots.add_data(slots.state, bytes, 6, false), DecodeStatus::Failed);
  EXPECT_EQ(slots.get_image(slots.state), nullptr);
  slots.destroy(slots.state);
}

}  // namespace
