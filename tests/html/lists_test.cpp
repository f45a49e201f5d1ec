// Lists: markers for every numbering style and their limits, and the boxes
// of UL, OL and DL laid out without a view (html_helpers.h; bullets are the
// nominal face's ascent, 11 pixels).
#include <gtest/gtest.h>

#include "html/lists.h"

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "html/html.h"
#include "html_helpers.h"
#include "testutil.h"

namespace {

using S = HTMLListStyle;

std::string Marker(S style, int n) {
  char text[kHTMLListMarkerSize];
  const size_t length = HTMLListMarker(style, n, text);
  EXPECT_EQ(length, std::string(text).size());
  return text;
}

TEST(ListMarkers, EveryStyle) {
  struct Case {
    S style;
    int n;
    const char *marker;
  } cases[] = {
      {S::Decimal, 1, "1."},
      {S::Decimal, -12, "-12."},
      {S::Decimal, 1000, "1000."},
      {S::UpperAlpha, 1, "A."},
      {S::UpperAlpha, 26, "Z."},
      {S::UpperAlpha, 27, "A."},
      {S::LowerAlpha, 28, "b."},
      // At or below 0 still a letter: counting back from A.
      {S::UpperAlpha, 0, "Z."},
      {S::LowerAlpha, -1, "y."},
      {S::UpperRoman, 0, "0."},
      {S::UpperRoman, 4, "IV."},
      {S::LowerRoman, 4, "iv."},
      {S::LowerRoman, 1994, "mcmxciv."},
      {S::UpperRoman, 3999, "MMMCMXCIX."},
      {S::LowerRoman, -9, "-ix."},
      // Beyond what Roman numerals write, decimal.
      {S::UpperRoman, 4000, "4000."},
      {S::UpperRoman, 5117900, "5117900."},
      {S::LowerRoman, -4000, "-4000."},
      // Counters stay within the limit.
      {S::Decimal, INT_MAX, "999999999."},
      {S::Decimal, INT_MIN, "-999999999."},
      {S::UpperRoman, INT_MAX, "999999999."},
  };
  for (const Case &c : cases) EXPECT_EQ(Marker(c.style, c.n), c.marker) << c.n;
}

class Lists : public ::testing::Test {
 protected:
  static std::string Boxes(const std::string &doc, const std::string &resource = "") {
    return NoViewBoxes(doc, resource);
  }

  // The markers in order: a number's text, or "bullet" (the line after
  // each marker's own).
  static std::vector<std::string> Markers(const std::string &doc) {
    std::vector<std::string> out;
    std::istringstream lines(Boxes(doc));
    bool marker = false;
    for (std::string line; std::getline(lines, line);) {
      if (marker) {
        const size_t quote = line.find('"');
        out.push_back(quote == std::string::npos ? line.substr(line.find_first_not_of(' '), 6)
                                                 : line.substr(quote + 1, line.size() - quote - 2));
      }
      marker = line.find("marker ") != std::string::npos && line.find("float-left") != std::string::npos;
    }
    return out;
  }
};

using V = std::vector<std::string>;

std::string Items(int n, const char *item = "<li>x") {
  std::string s;
  for (int i = 0; i < n; i++) s += item;
  return s;
}

TEST_F(Lists, Numbering) {
  EXPECT_EQ(Markers("<ol start=4 type=i><li>a<li>b<li>c</ol>"), (V{"iv.", "v.", "vi."}));
  EXPECT_EQ(Markers("<ol start=0 type=I><li>a</ol>"), (V{"0."}));
  EXPECT_EQ(Markers("<ol seqnum=7><li>a<li>b</ol>"), (V{"7.", "8."}));
  EXPECT_EQ(Markers("<ol start=2 seqnum=7><li>a</ol>"), (V{"2."}));
  EXPECT_EQ(Markers("<ol type=disc><li>a</ol>"), (V{"1."}));
  const V letters = Markers("<ol type=A>" + Items(27) + "</ol>");
  ASSERT_EQ(letters.size(), 27u);
  EXPECT_EQ(letters[25], "Z.");
  EXPECT_EQ(letters[26], "A.") << "after 26 the letters start again";
  const V thousand = Markers("<ol>" + Items(1000) + "</ol>");
  ASSERT_EQ(thousand.size(), 1000u);
  EXPECT_EQ(thousand.back(), "1000.");
  // An empty item takes its number too.
  EXPECT_EQ(Markers("<ol><li><li>b<li></ol>"), (V{"1.", "2.", "3."}));
}

// Numbers from the page are kept within the attribute limit, and markers
// are written at their length: a start that made a Roman numeral of five
// thousand letters, or a counter that overflowed.
TEST_F(Lists, StartsAreClamped) {
  EXPECT_EQ(Markers("<ol type=I start=5117900><li>a<li>b</ol>"), (V{"32767.", "32768."}));
  EXPECT_EQ(Markers("<ol start=2147483647><li>a<li>b</ol>"), (V{"32767.", "32768."}));
  EXPECT_EQ(Markers("<ol start=-2147483648><li>a</ol>"), (V{"-32767."}));
}

// An item belongs to the innermost open list, whatever its kind.
TEST_F(Lists, ItemsBelongToTheInnermostList) {
  EXPECT_EQ(Markers("<ul><li>a<ol><li>1<li>2</ol></ul>"), (V{"bullet", "1.", "2."}));
  EXPECT_EQ(Markers("<ol><li>1<ul><li>a<li>b</ul><li>2</ol>"), (V{"1.", "bullet", "bullet", "2."}));
  EXPECT_EQ(Markers("<ol><li>1<menu><li>a</menu><dir><li>b</dir></ol>"), (V{"1.", "bullet", "bullet"}));
}


// "html.dlIndent": the width of a description's indent, read at each DD.
TEST_F(Lists, DefinitionIndent) {
  struct Case {
    const char *resource;
    const char *indent;
  } cases[] = {
      {"", "indent 20 42 20 1 0"},
      {"html.dlIndent: 0", "indent 20 42 0 1 0"},
      {"html.dlIndent: abc", "indent 20 42 0 1 0"},
      {"html.dlIndent: 35", "indent 20 42 35 1 0"},
      {"html.dlIndent: -5", "indent 20 42 0 1 0"},
  };
  for (const Case &c : cases) {
    const std::string boxes = Boxes("<dl><dt>t<dd>d</dl>", c.resource);
    EXPECT_NE(boxes.find(c.indent), std::string::npos) << c.resource << "\n" << boxes;
  }
}

// Text inside a list but outside its items goes before the list.
TEST_F(Lists, TextOutsideItems) {
  EXPECT_EQ(Boxes("<ul>lost<li>a</ul>"), Boxes("lost<ul><li>a</ul>"));
}

}  // namespace
