/*
 * Feeds XBM sources to the decoder through Decode and checks the run it records: the final status,
 * the picture's size and type, the row ranges reported and the row bytes. Most inputs are decoded
 * under several ways of cutting the data, since the result must not depend on how it arrives.
 * Broken inputs are checked for the rows delivered before the failure as well as for the failure.
 */
#include <gtest/gtest.h>

#include "image/xbm.h"

#include <string>
#include <vector>

#include "image_helpers.h"

namespace {

TEST(XbmTest, DefinesWithAHotSpotAndFourBytes) {
  const std::string xbm =
      "#define foo_width 16\n#define foo_height 2\n#define foo_x_hot 3\n"
      "static unsigned char foo_bits[] = {\n   0x01, 0x80, 0xff, 0x00};\n";
  for (Cut cut : {Cut::Whole, Cut::ByteByByte, Cut::Chunks}) {
    const DecodeRun run = Decode(XBMInit, xbm, cut);
    ASSERT_EQ(run.status, DecodeStatus::Done);
    EXPECT_EQ(run.type, ImageType::Bitmap);
    EXPECT_EQ(run.width, 16);
    EXPECT_EQ(run.height, 2);
    // Each row is reported once, as its own range, whichever way the input was cut.
    EXPECT_EQ(run.reports, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    // Sixteen pixels take two bytes, kept in file order. The explicit length matters for the next
    // row, whose zero byte would otherwise end the string.
    EXPECT_EQ(run.rows[0], std::string("\x01\x80", 2));
    EXPECT_EQ(run.rows[1], std::string("\xff\x00", 2));
  }
}

TEST(XbmTest, NumbersInEveryCBase) {
  // 0x0f, 017 and 15 are all fifteen, and at width 8 each value is a whole row.
  const DecodeRun run = Decode(
      XBMInit, "#define a_width 8\n#define a_height 3\nstatic char a_bits[] = {0x0f, 017, 15};");
  ASSERT_EQ(run.status, DecodeStatus::Done);
  for (const std::string &row : run.rows) EXPECT_EQ(row, "\x0f");
}

TEST(XbmTest, MatchesImageMagick) {
  const std::string xbm =
      RunTool(std::string(kConvert) + " -size 37x21 -seed 3 plasma:fractal -monochrome xbm:-");
  ASSERT_NE(xbm.find('{'), std::string::npos);
  const RGBImage reference = ReferenceDecode(xbm, "white", "xbm:");
  const DecodeRun run = Decode(XBMInit, xbm);
  ASSERT_EQ(run.status, DecodeStatus::Done);
  EXPECT_EQ(MaxDifference(RunToRGB(run), reference), 0);
  ExpectSameAllCuts(XBMInit, xbm, "plasma");
}

TEST(XbmTest, BadHeadersAndData) {
  struct Case {
    const char *name;
    std::string xbm;
    DecodeStatus status;
    // Rows reported before the run ended, also when it failed. "not a number" breaks at its second
    // byte, after one row; in "too few bytes" the closing 2 still counts, giving two of three
    // rows.
    size_t reports;
  } cases[] = {
      {"width 0", "#define a_width 0\n#define a_height 1\n{0x01};", DecodeStatus::Failed, 0},
      {"width above 65535", "#define a_width 65536\n#define a_height 1\n{0};", DecodeStatus::Failed,
       0},
      {"no height", "#define a_width 8\n{0x01};", DecodeStatus::Failed, 0},
      {"another directive", "#include <x>\n#define a_width 8\n#define a_height 1\n{1};",
       DecodeStatus::Failed, 0},
      {"a name without _", "#define width 8\n#define height 1\n{1};", DecodeStatus::Failed, 0},
      {"a value on the next line", "#define a_width\n8\n#define a_height 1\n{1};",
       DecodeStatus::Failed, 0},
      {"not a number", "#define a_width 8\n#define a_height 2\n{0x01, 0xzz};", DecodeStatus::Failed,
       1},
      {"too few bytes", "#define a_width 8\n#define a_height 3\n{1, 2", DecodeStatus::Failed, 2},
      {"no brace", "#define a_width 8\n#define a_height 3\n", DecodeStatus::Failed, 0},
      {"more bytes than rows", "#define a_width 8\n#define a_height 1\n{1, 2, 3};",
       DecodeStatus::Done, 1},
  };
  for (const Case &c : cases) {
    for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
      const DecodeRun run = Decode(XBMInit, c.xbm, cut);
      EXPECT_EQ(run.status, c.status) << c.name;
      EXPECT_EQ(run.reports.size(), c.reports) << c.name;
    }
  }
}

}  // namespace
