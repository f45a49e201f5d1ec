/*
 * Tests the PNM decoder on files from the convert tool and on short ones written out by hand.
 * Plasma() makes the first kind, whose decoded RGB must match ImageMagick's; the others state the
 * rows, reports or failure to expect. Files that hold a zero byte are built with an explicit
 * length, since a plain literal would end there.
 */
#include <gtest/gtest.h>

#include "image/pnm.h"

#include <string>
#include <vector>

#include "image_helpers.h"

namespace {

// 29 is not a multiple of 8, so a raw bitmap row ends in 3 unused bits. The fixed seed keeps the
// picture the same from call to call.
std::string Plasma(const std::string &format, const std::string &options = "") {
  return RunTool(std::string(kConvert) + " -size 29x17 -seed 5 plasma:fractal " + options + " " +
                 format + ":-");
}

TEST(PnmTest, EveryFormatMatchesImageMagick) {
  struct Case {
    const char *name;
    std::string file;
    const char *magic;
  } cases[] = {
      {"P1", Plasma("pbm", "-monochrome -compress none"), "P1"},
      {"P2", Plasma("pgm", "-compress none"), "P2"},
      {"P3", Plasma("ppm", "-compress none"), "P3"},
      {"P4", Plasma("pbm", "-monochrome"), "P4"},
      {"P5", Plasma("pgm", "-depth 8"), "P5"},
      {"P6", Plasma("ppm", "-depth 8"), "P6"},
      {"P2 maxval 1000", Plasma("pgm", "-depth 10 -compress none"), "P2"},
      {"P5 maxval 15", Plasma("pgm", "-depth 4"), "P5"},
  };
  for (const Case &c : cases) {
    // Makes sure that the tool wrote the variant meant, text or raw; otherwise a case could pass
    // while testing another format.
    ASSERT_EQ(c.file.substr(0, 2), c.magic) << c.name;
    const RGBImage reference = ReferenceDecode(c.file);
    const DecodeRun run = Decode(PNMInit, c.file);
    ASSERT_EQ(run.status, DecodeStatus::Done) << c.name;
    // Scaling a maxval to 255 may round the other way.
    EXPECT_LE(MaxDifference(RunToRGB(run), reference), 1) << c.name;
    ExpectSameAllCuts(PNMInit, c.file, c.name);
  }
}

TEST(PnmTest, MaxvalFifteenMapsOntoTheFullRange) {
  const DecodeRun run = Decode(PNMInit, std::string("P5 3 1 15\n\x00\x0f\x08", 13));
  ASSERT_EQ(run.status, DecodeStatus::Done);
  EXPECT_EQ(run.type, ImageType::Grey);
  // Samples are scaled by 255 / 15 = 17, so 15 gives 255 and 8 gives 136, which is 0x88.
  EXPECT_EQ(run.rows[0], std::string("\x00\xff\x88", 3));
}

TEST(PnmTest, RawRowsAreReportedWhenTheirLastByteArrives) {
  const std::string header = "P6\n2 3\n255\n";
  std::string pnm = header;
  for (int i = 0; i < 18; i++) pnm += static_cast<char>(i * 10);
  ImageDecoder slots{};
  std::vector<int> rows;
  PNMInit([](void *c, int first, int) { static_cast<std::vector<int> *>(c)->push_back(first); },
          &rows, &slots);
  // Each call passes the whole file so far, from its first byte, and not just the new piece.
  for (size_t n = 1; n <= pnm.size(); n++) {
    slots.add_data(slots.state, reinterpret_cast<const unsigned char *>(pnm.data()), n, false);
    const size_t raster = n > header.size() ? n - header.size() : 0;
    // A row is 2 * 3 = 6 bytes and the header 11. So n = 16 gives 5 / 6 = 0 reports, n = 17 the
    // first and n = 29 the third.
    EXPECT_EQ(rows.size(), raster / 6) << n;
  }
  slots.destroy(slots.state);
}

TEST(PnmTest, CommentsAndLineEnds) {
  struct Case {
    const char *name;
    std::string with, without;
  } cases[] = {
      {"P1 comments between numbers", "P1\n# a comment\n3 # width\n2\n1 0#x\n1\n0 1 0\n",
       "P1\n3 2\n1 0 1\n0 1 0\n"},
      {"P1 digits without blanks", "P1 3 2 101010", "P1\n3 2\n1 0 1\n0 1 0\n"},
      {"P2 CR line ends", "P2\r# c\r3 1\r255\r0 128 255\r", "P2\n3 1\n255\n0 128 255\n"},
      {"P5 comment before maxval", std::string("P5 2 1\n# 255 is the maxval\n255\n\x01\x02", 33),
       std::string("P5 2 1 255\n\x01\x02", 13)},
      // The raster starts after one white-space character, also when it
      // begins with a line feed; with CR LF header lines the pair is one.
      {"P5 raster starting with LF", std::string("P5 2 1 255 \n\x80", 13),
       std::string("P5\n2 1\n255\n\n\x80", 13)},
      {"P5 CR LF lines", std::string("P5\r\n2 1\r\n255\r\n\n\x80", 16),
       std::string("P5\n2 1\n255\n\n\x80", 13)},
  };
  for (const Case &c : cases) {
    // The plain spelling supplies the rows to expect, so it has to decode by itself before the
    // comparison means anything.
    const DecodeRun expected = Decode(PNMInit, c.without);
    ASSERT_EQ(expected.status, DecodeStatus::Done) << c.name;
    for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
      const DecodeRun run = Decode(PNMInit, c.with, cut);
      EXPECT_EQ(run.status, DecodeStatus::Done) << c.name;
      EXPECT_EQ(run.rows, expected.rows) << c.name;
    }
  }
}

TEST(PnmTest, P4LeftmostPixelIsTheMostSignificantBit) {
  const DecodeRun run = Decode(PNMInit, std::string("P4 9 1\n\x80\x80", 9));
  ASSERT_EQ(run.status, DecodeStatus::Done);
  EXPECT_EQ(run.type, ImageType::Bitmap);
  // Pixels 0 and 8 are black. The file keeps the leftmost pixel in the top bit, the decoded bitmap
  // in the lowest, so each 0x80 becomes 0x01.
  EXPECT_EQ(run.rows[0], std::string("\x01\x01", 2));
}

TEST(PnmTest, BadFiles) {
  struct Case {
    const char *name;
    std::string pnm;
    // Rows finished before the fault is met, the same number however the bytes are cut. In "value
    // above maxval" the row 1 2 is reported before 101 fails; the truncated raster has 3 bytes,
    // one full row of 2 and half of the next.
    size_t reports;
  } cases[] = {
      {"magic P7", "P7 1 1 255\n\x01", 0},
      {"magic p6", "p6 1 1 255\n\x01", 0},
      {"width 0", "P5 0 1 255\n", 0},
      {"negative height", "P5 1 -1 255\n\x01", 0},
      {"width beyond the limit", "P5 100000 100000 255\n", 0},
      {"width not a number", "P5 x1 1 255\n\x01", 0},
      {"maxval 0", "P2 1 1 0\n0\n", 0},
      {"maxval 65536", "P2 1 1 65536\n0\n", 0},
      {"raw maxval 256", "P5 1 1 256\n\x01\x01", 0},
      {"value above maxval", "P2 2 2 100\n1 2 3 101\n", 1},
      {"negative value", "P2 2 1 100\n-1 2\n", 0},
      {"stray character in P1", "P1 2 2 1 0 1 2\n", 1},
      {"stray character in P2", "P2 2 2 255\n1 2\n3 \x01 4\n", 1},
      {"stray character in the header", "P5 \x01 1 255\n\x01", 0},
      {"truncated raster", std::string("P5 2 3 255\n\x01\x02\x03", 14), 1},
  };
  for (const Case &c : cases) {
    for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
      const DecodeRun run = Decode(PNMInit, c.pnm, cut);
      EXPECT_EQ(run.status, DecodeStatus::Failed) << c.name;
      EXPECT_EQ(run.reports.size(), c.reports) << c.name;
    }
  }
}

}  // namespace
