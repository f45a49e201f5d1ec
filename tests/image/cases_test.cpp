// The fuzz targets' seeds and the inputs the fuzzers found, kept as cases:
// every decoder reads them whole and byte by byte without a fault (this
// runs under AddressSanitizer too); the seeds are sound files and decode
// completely, alike in both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/gif.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/pnm.h"
#include "image/xbm.h"
#include "image_helpers.h"

namespace {

struct Decoder {
  const char *name;
  ImageDecoderInit init;
} kDecoders[] = {
    {"gif", GIFInit}, {"xbm", XBMInit}, {"pnm", PNMInit}, {"jpeg", JPEGInit}, {"png", PNGInit},
};

// A fuzz input: its first four bytes choose the cuts, the rest is the file.
std::string FileOf(const std::filesystem::path &path) {
  return TestReadFile(path.string()).substr(4);
}

TEST(CasesTest, SeedsDecodeCompletelyAndKeptCasesEndCleanly) {
  const std::filesystem::path root = VORLANE_SOURCE_DIR;
  for (const Decoder &d : kDecoders) {
    int seeds = 0;
    for (const auto &entry : std::filesystem::directory_iterator(root / "fuzz/corpus" / d.name)) {
      const std::string file = FileOf(entry.path());
      testing::internal::CaptureStderr();
      const DecodeRun whole = Decode(d.init, file);
      const DecodeRun bytes = Decode(d.init, file, Cut::ByteByByte);
      testing::internal::GetCapturedStderr();
      // The CMYK seed is refused, as it must be.
      const bool refused = entry.path().filename() == "cmyk.jpg";
      EXPECT_EQ(whole.status, refused ? DecodeStatus::Failed : DecodeStatus::Done) << entry.path();
      EXPECT_EQ(bytes.rows, whole.rows) << entry.path();
      seeds++;
    }
    EXPECT_GT(seeds, 0) << d.name;
    const std::filesystem::path kept = root / "tests/image/cases" / d.name;
    if (!std::filesystem::exists(kept)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(kept)) {
      const std::string file = FileOf(entry.path());
      testing::internal::CaptureStderr();
      for (Cut cut : {Cut::Whole, Cut::ByteByByte, Cut::Chunks}) {
        const DecodeRun run = Decode(d.init, file, cut);
        EXPECT_NE(run.status, DecodeStatus::More) << entry.path();
      }
      testing::internal::GetCapturedStderr();
    }
  }
}

}  // namespace
