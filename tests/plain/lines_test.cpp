// The plain text line index, without a display: documents taken in whole
// and in every way of cutting them into two pieces, or byte by byte, must
// give the same lines, found the same from the marks.
#include <gtest/gtest.h>

#include "plain/lines.h"

#include <string>
#include <vector>

namespace {

int g_widths[256];

struct Index {
  PlainLines lines;
  explicit Index(long long max_lines = 1LL << 40) {
    for (int &w : g_widths) w = 6;
    PlainLinesInit(&lines, g_widths, 6, max_lines, 40);
  }
  ~Index() { PlainLinesDestroy(&lines); }
  // Scans doc in pieces ending at the given cuts, then ends it. Each piece
  // comes in a buffer of its own, as a growing document may move.
  void Take(const std::string &doc, const std::vector<size_t> &cuts) {
    for (size_t cut : cuts) {
      const std::string buffer = doc.substr(0, cut);
      PlainLinesScan(&lines, buffer.data(), buffer.size(), 0);
    }
    PlainLinesScan(&lines, doc.data(), doc.size(), 0);
    PlainLinesEnd(&lines, doc.size());
  }
  std::vector<std::string> Lines(const std::string &doc) const {
    std::vector<std::string> out;
    for (long long k = 0; k < lines.count; k++) {
      size_t length = 0;
      const size_t start = PlainLinesStart(&lines, doc.data(), doc.size(), k, &length);
      out.push_back(doc.substr(start, length));
    }
    return out;
  }
};

TEST(PlainLinesTest, EveryWayOfCuttingGivesTheSameLines) {
  const std::string long_line(5000, 'x');
  struct Case {
    std::string doc;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb\n", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r", {""}},
      {"\n\r", {"", ""}},
      {"", {}},
      {long_line + "\r\n" + long_line + "\r" + long_line, {long_line, long_line, long_line}},
  };
  for (const Case &c : cases) {
    {
      Index whole;
      whole.Take(c.doc, {});
      EXPECT_EQ(whole.Lines(c.doc), c.lines) << testing::PrintToString(c.doc);
    }
    for (size_t cut = 1; cut < c.doc.size(); cut++) {
      Index two;
      two.Take(c.doc, {cut});
      ASSERT_EQ(two.Lines(c.doc), c.lines) << testing::PrintToString(c.doc) << " cut " << cut;
    }
    std::vector<size_t> bytes;
    for (size_t i = 1; i < c.doc.size(); i++) bytes.push_back(i);
    Index one_by_one;
    one_by_one.Take(c.doc, bytes);
    EXPECT_EQ(one_by_one.Lines(c.doc), c.lines) << testing::PrintToString(c.doc);
  }
}

TEST(PlainLinesTest, LinesAndOffsetsFoundAcrossMarks) {
  // Short lines (marks every 64 lines) and long ones (a mark after each).
  std::string doc;
  std::vector<size_t> starts;
  for (int i = 0; i < 3000; i++) {
    starts.push_back(doc.size());
    doc += std::string(static_cast<size_t>(i % 500 == 7 ? 9000 : i % 13), 'a' + i % 26);
    doc += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
  }
  Index index;
  index.Take(doc, {doc.size() / 3, doc.size() / 3 + 1, 2 * doc.size() / 3});
  ASSERT_EQ(index.lines.count, 3000);
  EXPECT_LT(index.lines.mark_count, 3000u / 64 + 20);
  for (long long k = 0; k < 3000; k++) {
    size_t length = 0;
    const size_t start = PlainLinesStart(&index.lines, doc.data(), doc.size(), k, &length);
    ASSERT_EQ(start, starts[static_cast<size_t>(k)]) << k;
    size_t found = 0;
    if (length > 0) {
      EXPECT_EQ(PlainLinesLineOf(&index.lines, doc.data(), doc.size(), start + length - 1, &found),
                k);
      EXPECT_EQ(found, start);
    }
  }
  EXPECT_EQ(index.lines.canvas_width, 9000 * 6 + 40);
}

TEST(PlainLinesTest, ScanningStopsAtTheMostLines) {
  const std::string doc = "a\nb\nc\nd and more\ne";
  Index index(3);
  index.Take(doc, {5});
  EXPECT_EQ(index.Lines(doc), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(index.lines.truncated);
  // Only the lines taken count as shown.
  EXPECT_EQ(PlainLinesShown(&index.lines, doc.size()), doc.find('d'));
}

}  // namespace
