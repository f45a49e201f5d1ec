// Layout tests as files: every tests/html/layout/NAME.html is laid out
// without a view (html_helpers.h: the nominal face, 6 pixels a byte, text
// boxes 16 high, the root flow 760 wide at (20, 20)) and its box dump
// (html/dump.h) must be NAME.expected.txt, byte for byte. One line feed at
// the very end of a page file is not part of the page, so files end as
// editors write them; a first line "<!-- ... -->" says what the page shows
// (the blank after it is dropped at the start of the flow).
//
// Each page fed one byte at a time lays out the same boxes too.
//
// A new page: write NAME.html, run with VORLANE_LAYOUT_UPDATE=1 and read the
// NAME.expected.txt it wrote before committing it. After a deliberate change
// to layout, the same run rewrites every expectation that differs; the
// git diff of layout/*.expected.txt is then the change to review:
//
//   VORLANE_LAYOUT_UPDATE=1 scripts/with-xvfb build/html_layout_files_test
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "html_helpers.h"
#include "testutil.h"

namespace {

const std::string kFolder = std::string(VORLANE_SOURCE_DIR) + "/tests/html/layout/";

std::vector<std::string> Pages() {
  std::vector<std::string> names;
  if (DIR *d = opendir(kFolder.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string file = e->d_name;
      if (file.size() > 5 && file.compare(file.size() - 5, 5, ".html") == 0)
        names.push_back(file.substr(0, file.size() - 5));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Updating() {
  const char *v = std::getenv("VORLANE_LAYOUT_UPDATE");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

class LayoutFile : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutFile, DumpIsExpected) {
  const std::string base = kFolder + GetParam();
  std::string page = TestReadFile(base + ".html");
  if (!page.empty() && page.back() == '\n') page.pop_back();
  const std::string dump = NoViewBoxes(page);
  const std::string expected_path = base + ".expected.txt";
  if (Updating()) {
    if (TestReadFile(expected_path) != dump) {
      TestWriteFile(expected_path, dump);
      std::printf("rewrote %s.expected.txt\n", GetParam().c_str());
    }
    return;
  }
  EXPECT_EQ(dump, TestReadFile(expected_path))
      << GetParam() << ".html; after a deliberate change, VORLANE_LAYOUT_UPDATE=1 rewrites the expectation";
}

// The page fed one byte at a time (each call with the whole document so
// far, as the renderer feeds what has arrived) lays out the same boxes.
TEST_P(LayoutFile, FedByteByByteIsTheSame) {
  std::string page = TestReadFile(kFolder + GetParam() + ".html");
  if (!page.empty() && page.back() == '\n') page.pop_back();
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
  for (size_t n = 1; n < page.size(); n++) HTMLFeed(info, page.data(), n, false);
  HTMLFeed(info, page.data(), page.size(), true);
  EXPECT_EQ(HTMLDumpBoxes(info), NoViewBoxes(page)) << GetParam();
  HTMLDocumentDestroy(info);
}

std::string Name(const ::testing::TestParamInfo<std::string> &info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, LayoutFile, ::testing::ValuesIn(Pages()), Name);

TEST(LayoutFiles, ThereArePages) { EXPECT_GE(Pages().size(), 10u) << kFolder; }

}  // namespace
