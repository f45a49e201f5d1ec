/*
 * Checks the JPEG decoder against the command-line tools that come with libjpeg. Jpeg() makes
 * repeatable pictures with the convert tool, Decode() feeds them to the decoder and records
 * status, rows and row reports, and the rebuilt RGB is compared with djpeg's output for the same
 * bytes. Other tests cut, damage or forge the files and look at the status, the reports and the
 * captured stderr.
 */
#include <gtest/gtest.h>

#include "image/jpeg.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "image_helpers.h"

namespace {

// The fixed seed makes the plasma repeatable, so calls with the same arguments describe the same
// picture.
std::string Jpeg(const std::string &options, const std::string &size = "64x48") {
  return RunTool(std::string(kConvert) + " -size " + size + " -seed 11 plasma:fractal " + options +
                 " -quality 85 jpg:-");
}

// djpeg with the settings the adapter uses: the fast transform, no fancy
// upsampling.
RGBImage Djpeg(const std::string &jpeg) {
  return ParsePNM(RunTool("djpeg -dct fast -nosmooth", jpeg));
}

// Rewrites the size in the first frame header.
std::string WithSize(std::string jpeg, int width, int height) {
  // Starts after the two-byte start marker and keeps the last size byte, i + 8, inside the string.
  // After the marker come two length bytes and one precision byte, so the height is at i + 5 and
  // the width at i + 7, high byte first: 65000 is stored as 0xFD 0xE8.
  for (size_t i = 2; i + 9 < jpeg.size(); i++) {
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// Output passes: the reports that start at row 0.
int Passes(const DecodeRun &run) {
  int n = 0;
  for (const auto &r : run.reports) n += r.first == 0;
  return n;
}

TEST(JpegTest, BaselineGreyAndProgressiveMatchDjpeg) {
  struct Case {
    const char *name;
    std::string jpeg;
    ImageType type;
  } cases[] = {
      {"baseline", Jpeg(""), ImageType::Rgb},
      {"4:4:4", Jpeg("-sampling-factor 1x1"), ImageType::Rgb},
      {"grey", Jpeg("-colorspace gray"), ImageType::Grey},
      {"progressive", Jpeg("-interlace JPEG"), ImageType::Rgb},
      {"odd size", Jpeg("", "37x19"), ImageType::Rgb},
  };
  for (const Case &c : cases) {
    const DecodeRun run = Decode(JPEGInit, c.jpeg);
    ASSERT_EQ(run.status, DecodeStatus::Done) << c.name;
    EXPECT_EQ(run.type, c.type) << c.name;
    // Exact equality needs the same transform and upsampling on both sides. An ordinary decode may
    // smooth the colour planes and use a finer transform, hence the wide margin below.
    EXPECT_EQ(MaxDifference(RunToRGB(run), Djpeg(c.jpeg)), 0) << c.name;
    // And close to an ordinary decode.
    EXPECT_LE(MaxDifference(RunToRGB(run), ReferenceDecode(c.jpeg)), 40) << c.name;
    ExpectSameAllCuts(JPEGInit, c.jpeg, c.name);
  }
}

TEST(JpegTest, GreyUsesTheIdentityGreyColormap) {
  const DecodeRun run = Decode(JPEGInit, Jpeg("-colorspace gray"));
  ASSERT_EQ(run.colors, 256);
  // Colormap entries have 16 bits, and 257 spreads 8 bits over them evenly: 128 * 257 = 0x8080 and
  // 255 * 257 = 65535.
  for (int i = 0; i < 256; i++) EXPECT_EQ(run.red[static_cast<size_t>(i)], i * 257);
  EXPECT_EQ(run.green, run.red);
  EXPECT_EQ(run.blue, run.red);
}

TEST(JpegTest, ProgressiveShowsACoarsePictureBeforeTheEnd) {
  const std::string jpeg = Jpeg("-interlace JPEG", "160x120");
  const DecodeRun half = Decode(JPEGInit, jpeg.substr(0, jpeg.size() / 2), Cut::Chunks);
  // The first pass appears before all the data is there.
  ASSERT_GE(Passes(half), 1);
  // The picture has 120 rows, so a last report ending at 119 means that a pass reached the bottom
  // with only half the file.
  EXPECT_EQ(half.reports.back().second, 119);
  const DecodeRun whole = Decode(JPEGInit, jpeg, Cut::Chunks);
  EXPECT_GE(Passes(whole), 2);
  EXPECT_EQ(MaxDifference(RunToRGB(whole), Djpeg(jpeg)), 0);
}

TEST(JpegTest, ManyScansAreNotEachRedrawn) {
  // A scan per two coefficients and component: 97 scans (jpegtran takes
  // at most 100).
  std::string script = "0,1,2: 0-0, 0, 0;\n";
  // k takes 32 odd values for each component, which with the shared first scan makes 1 + 3 * 32 =
  // 97. The last pair would be 63-64, so min() cuts it to 63-63, the highest coefficient.
  for (int comp = 0; comp < 3; comp++)
    for (int k = 1; k < 64; k += 2)
      script += std::to_string(comp) + ": " + std::to_string(k) + "-" +
                std::to_string(std::min(k + 1, 63)) + ", 0, 0;\n";
  const std::string dir = TestTempDir();
  TestWriteFile(dir + "/scans", script);
  const std::string jpeg =
      RunTool("jpegtran -scans " + dir + "/scans", Jpeg("-sampling-factor 1x1", "96x64"));
  ASSERT_GT(jpeg.size(), 1000u);
  // The time taken sets the limit on passes, so a slow machine may draw more often: 0.6 s allows 2
  // + 2 = 4, still far from 97.
  const auto start = std::chrono::steady_clock::now();
  const DecodeRun run = Decode(JPEGInit, jpeg, Cut::Chunks);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.status, DecodeStatus::Done);
  // The first pass, at most one per quarter second after it, and the last.
  EXPECT_LE(Passes(run), 2 + static_cast<int>(seconds * 4)) << seconds;
  EXPECT_EQ(MaxDifference(RunToRGB(run), Djpeg(jpeg)), 0);
}

TEST(JpegTest, CmykIsRefusedWithAMessage) {
  const std::string jpeg = Jpeg("-colorspace CMYK");
  testing::internal::CaptureStderr();
  const DecodeRun run = Decode(JPEGInit, jpeg);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.status, DecodeStatus::Failed);
  EXPECT_TRUE(run.reports.empty());
  EXPECT_NE(err.find("Unsupported JPEG colorspace\n"), std::string::npos) << err;
}

TEST(JpegTest, OversizedHeadersAreRefusedBeforeAnyAllocation) {
  for (const std::string &options : {std::string(""), std::string("-interlace JPEG")}) {
    const std::string jpeg = WithSize(Jpeg(options), 65000, 65000);
    testing::internal::CaptureStderr();
    const DecodeRun run = Decode(JPEGInit, jpeg);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, DecodeStatus::Failed) << options;
    EXPECT_FALSE(run.has_image) << options;
    EXPECT_NE(err.find("65000 x 65000"), std::string::npos) << err;
  }
#ifndef __SANITIZE_ADDRESS__  // the sanitizer needs more address space than the limit
  // With the address space limited, a library that allocated for the
  // picture first would run out of memory instead.
  const std::string jpeg = WithSize(Jpeg("-interlace JPEG"), 65000, 65000);
  // A lowered hard limit cannot be raised again by an ordinary process, so it is set in a child
  // and the test program keeps its memory.
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &limit);
    testing::internal::CaptureStderr();
    const DecodeRun run = Decode(JPEGInit, jpeg);
    const std::string err = testing::internal::GetCapturedStderr();
    const bool refused = err.find("refused") != std::string::npos &&
                         err.find("Insufficient memory") == std::string::npos;
    // A gtest failure recorded in the child would be lost, so the verdict travels as the exit
    // code. _exit() also skips the exit handlers and buffered output inherited from the parent.
    _exit(run.status == DecodeStatus::Failed && refused ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

TEST(JpegTest, TruncatedFilesShowTheRowsTheyGot) {
  const std::string jpeg = Jpeg("", "64x64");
  const DecodeRun full = Decode(JPEGInit, jpeg);
  for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
    testing::internal::CaptureStderr();
    const DecodeRun cut_run = Decode(JPEGInit, jpeg.substr(0, jpeg.size() / 2), cut);
    testing::internal::GetCapturedStderr();
    // The fake end marker lets the library finish the picture.
    EXPECT_EQ(cut_run.status, DecodeStatus::Done);
    ASSERT_EQ(cut_run.rows.size(), 64u);
    // Rows 0 and 8 lie near the top, so their data is in the half that was kept and they must
    // equal the full decode.
    EXPECT_EQ(cut_run.rows[0], full.rows[0]);
    EXPECT_EQ(cut_run.rows[8], full.rows[8]);
  }
}

TEST(JpegTest, LibraryErrorsFailThePictureAndTheProgramGoesOn) {
  const std::string jpeg = Jpeg("");
  const std::string cases[] = {
      "\xFF\xD8\xFF\xC0\x00\x02garbage",   // a frame header of 0 bytes
      std::string("\xFF\xD8\xFF\xD9", 4),  // no image
      "not a jpeg at all",
      jpeg.substr(0, 200) + std::string(300, '\xFF') + jpeg.substr(500),
  };
  for (const std::string &bytes : cases) {
    testing::internal::CaptureStderr();
    const DecodeRun run = Decode(JPEGInit, bytes);
    testing::internal::GetCapturedStderr();
    // Done is accepted as well as Failed, because libjpeg can get over some damage with a warning.
    // What counts is that decoding came to an end and control returned here.
    EXPECT_NE(run.status, DecodeStatus::More);
  }
}

}  // namespace
