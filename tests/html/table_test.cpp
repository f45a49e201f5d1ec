// Tables: box dumps of documents laid out without a view (html_helpers.h:
// 6 pixels a byte, text boxes 16 high, the root flow 760 wide at (20, 20))
// for the grid, the widths and the nesting of tables; then tables drawn in
// a head window against reference pages without tables.
#include <gtest/gtest.h>

#include "html/table.h"

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/resource.h"
#include "html/dump.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "html_helpers.h"
#include "testutil.h"
#include "view/gui.h"

namespace {

std::string Chars(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The boxes of doc with the resource lines in the program's database.
std::string Boxes(const std::string &doc, const std::vector<std::string> &resources = {}) {
  BrowserContext *ctx = NoViewContext();
  for (const std::string &line : resources) ResourceAddString(ctx, line.c_str());
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), ctx, nullptr);
  HTMLFeed(info, doc.data(), doc.size(), true);
  std::string dump = HTMLDumpBoxes(info);
  HTMLDocumentDestroy(info);
  if (!resources.empty()) ResourceDestroy(ctx);
  return dump;
}

struct Case {
  const char *name;
  std::string input;
  std::string boxes;
  std::vector<std::string> resources = {};
};

void Check(const std::vector<Case> &cases) {
  for (const Case &c : cases) EXPECT_EQ(Boxes(c.input, c.resources), c.boxes) << c.name;
}

// A flow 600 pixels wide.
const std::vector<std::string> k600 = {"html.rightMargin: 180"};

TEST(TableBoxes, RowsAndCells) {
  Check({
      {"cells without a row share an implied one", "<table><td>a<td>b</table>",
       "flow 20 20 12 28 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 12 16 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 26 26 6 16 0\n"
       "      text 26 26 6 16 14 \"b\"\n"
       "  gap 20 42 0 6 0\n"},
      {"rows stack, each as high as its highest cell, cells at the top left",
       "<table><tr><td>a<td>b<br>c<tr><td>dd<td>e</table>",
       "flow 20 20 18 60 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 18 48 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 32 26 6 32 0\n"
       "      text 32 26 6 16 14 \"b\"\n"
       "      text 32 42 6 16 14 \"c\"\n"
       "    flow 20 58 12 16 0\n"
       "      text 20 58 12 16 14 \"dd\"\n"
       "    flow 32 58 6 16 0\n"
       "      text 32 58 6 16 14 \"e\"\n"
       "  gap 20 74 0 6 0\n"},
      {"text between cells and rows goes before the table, in the enclosing flow",
       "<table><tr><td>a</td> between <td>b</td></tr> rows </table>after",
       "flow 20 20 84 60 0 root\n"
       "  text 20 20 42 16 14 \"between\"\n"
       "  space 62 20 6 16 14\n"
       "  space 68 20 6 16 14\n"
       "  text 74 20 24 16 14 \"rows\"\n"
       "  space 98 20 6 16 14\n"
       "  gap 20 36 0 6 0\n"
       "  table 20 42 12 16 0\n"
       "    flow 20 42 6 16 0\n"
       "      text 20 42 6 16 14 \"a\"\n"
       "    flow 26 42 6 16 0\n"
       "      text 26 42 6 16 14 \"b\"\n"
       "  gap 20 58 0 6 0\n"
       "  text 20 64 30 16 14 \"after\"\n"},
      {"a table without cells makes no box; its rows leave no trace", "a<table><tr></tr><tr></table>b",
       "flow 20 20 6 44 0 root\n"
       "  text 20 20 6 16 14 \"a\"\n"
       "  gap 20 36 0 6 0\n"
       "  gap 20 42 0 6 0\n"
       "  text 20 48 6 16 14 \"b\"\n"},
      {"TH is a cell like TD; an end tag of TD inside TH closes nothing",
       "<table><tr><th>a</td>b<th>c</table>",
       "flow 20 20 18 28 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 18 16 0\n"
       "    flow 20 26 12 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "      text 26 26 6 16 14 \"b\"\n"
       "    flow 32 26 6 16 0\n"
       "      text 32 26 6 16 14 \"c\"\n"
       "  gap 20 42 0 6 0\n"},
  });
}

TEST(TableBoxes, Spans) {
  Check({
      {"a cell spanning two columns gives each half its width",
       "<table><tr><td colspan=2>" + Chars('c', 30) + "<tr><td>a<td>b</table>",
       "flow 20 20 180 44 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 180 32 0\n"
       "    flow 20 26 180 16 0\n"
       "      text 20 26 180 16 14 \"" + Chars('c', 30) + "\"\n"
       "    flow 20 42 6 16 0\n"
       "      text 20 42 6 16 14 \"a\"\n"
       "    flow 110 42 6 16 0\n"
       "      text 110 42 6 16 14 \"b\"\n"
       "  gap 20 58 0 6 0\n"},
      // The grid has rows for every row span: the one reaching beyond the
      // last row takes a third of the cell's height there too.
      {"rowspan=3 in a two-row table reaches a row beyond the last",
       "<table><tr><td>a<td rowspan=3>1<br>2<br>3<br>4<br>5<br>6<tr><td>b</table>",
       "flow 20 20 12 108 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 12 96 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 26 26 6 96 0\n"
       "      text 26 26 6 16 14 \"1\"\n"
       "      text 26 42 6 16 14 \"2\"\n"
       "      text 26 58 6 16 14 \"3\"\n"
       "      text 26 74 6 16 14 \"4\"\n"
       "      text 26 90 6 16 14 \"5\"\n"
       "      text 26 106 6 16 14 \"6\"\n"
       "    flow 20 58 6 16 0\n"
       "      text 20 58 6 16 14 \"b\"\n"
       "  gap 20 122 0 6 0\n"},
      {"a cell starts after the columns cells from above still cover",
       "<table><tr><td rowspan=2>a<td>b<tr><td>c</table>",
       "flow 20 20 12 44 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 12 32 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 26 26 6 16 0\n"
       "      text 26 26 6 16 14 \"b\"\n"
       "    flow 26 42 6 16 0\n"
       "      text 26 42 6 16 14 \"c\"\n"
       "  gap 20 58 0 6 0\n"},
      // D starts in the first free column and runs over C's; E starts
      // after both.
      {"a cell running into a column covered from above overlaps it",
       "<table><tr><td rowspan=2>a<td>b<td rowspan=2>c<tr><td colspan=3>d<td>e</table>",
       "flow 20 20 26 44 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 26 32 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 26 26 6 16 0\n"
       "      text 26 26 6 16 14 \"b\"\n"
       "    flow 32 26 6 16 0\n"
       "      text 32 26 6 16 14 \"c\"\n"
       "    flow 26 42 6 16 0\n"
       "      text 26 42 6 16 14 \"d\"\n"
       "    flow 40 42 6 16 0\n"
       "      text 40 42 6 16 14 \"e\"\n"
       "  gap 20 58 0 6 0\n"},
  });
}

// Span patterns beyond two cells a grid position: every cell keeps its whole
// rectangle of rows and columns, and the grid grows to the right as rows
// need it.
TEST(TableBoxes, OpenSpanPatterns) {
  Check({
      // A and B both reach the third row at A's column; C goes right of them.
      {"three cells wanting one grid position",
       "<table><tr><td>x<td rowspan=3>A<tr><td colspan=2 rowspan=2>B<tr><td>C</table>",
       "flow 20 20 18 52 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 18 40 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"x\"\n"
       "    flow 26 26 6 16 0\n"
       "      text 26 26 6 16 14 \"A\"\n"
       "    flow 20 42 6 16 0\n"
       "      text 20 42 6 16 14 \"B\"\n"
       "    flow 32 50 6 16 0\n"
       "      text 32 50 6 16 14 \"C\"\n"
       "  gap 20 66 0 6 0\n"},
      // Each row's one cell of four columns goes right of those from above:
      // twelve columns, where twice the widest row would make eight.
      {"rows needing more columns than twice the widest row",
       "<table><tr><td colspan=4 rowspan=3>a<tr><td colspan=4 rowspan=2>b<tr><td colspan=4>c</table>",
       "flow 20 20 12 41 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 12 29 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 24 31 6 16 0\n"
       "      text 24 31 6 16 14 \"b\"\n"
       "    flow 28 39 6 16 0\n"
       "      text 28 39 6 16 14 \"c\"\n"
       "  gap 20 55 0 6 0\n"},
      {"spans of 0, negative or huge", 
       "<table><tr><td colspan=0>a<td colspan=-5>b<td rowspan=-1>c"
       "<tr><td rowspan=1000000>d<td colspan=99999999999>e</table>",
       "flow 20 20 18 44 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 18 32 0\n"
       "    flow 20 26 6 16 0\n"
       "      text 20 26 6 16 14 \"a\"\n"
       "    flow 26 26 6 16 0\n"
       "      text 26 26 6 16 14 \"b\"\n"
       "    flow 32 26 6 16 0\n"
       "      text 32 26 6 16 14 \"c\"\n"
       "    flow 20 42 6 16 0\n"
       "      text 20 42 6 16 14 \"d\"\n"
       "    flow 26 42 6 16 0\n"
       "      text 26 42 6 16 14 \"e\"\n"
       "  gap 20 58 0 6 0\n"},
  });
}

TEST(TableBoxes, Widths) {
  const std::string a = Chars('a', 30) + " " + Chars('a', 30), b = Chars('b', 30) + " " + Chars('b', 30);
  const std::string two = "<tr><td>" + a + "<td>" + b + "</table>";
  // Scaled down: each cell gets 150 of 300, narrower than a word, so each
  // word goes alone on its line (the space between them with it).
  const std::string scaled =
      "flow 20 20 360 60 0 root\n"
      "  text 20 20 6 16 14 \"x\"\n"
      "  gap 20 36 0 6 0\n"
      "  table 20 42 360 32 0\n"
      "    flow 20 42 180 32 0\n"
      "      text 20 42 180 16 14 \"" + Chars('a', 30) + "\"\n"
      "      text 20 58 180 16 14 \"" + Chars('a', 30) + "\"\n"
      "    flow 200 42 180 32 0\n"
      "      text 200 42 180 16 14 \"" + Chars('b', 30) + "\"\n"
      "      text 200 58 180 16 14 \"" + Chars('b', 30) + "\"\n"
      "  gap 20 74 0 6 0\n";
  // Natural: 366 + 366 fit in 760 (the container's width, "width" ignored).
  const std::string natural =
      "flow 20 20 732 44 0 root\n"
      "  text 20 20 6 16 14 \"x\"\n"
      "  gap 20 36 0 6 0\n"
      "  table 20 42 732 16 0\n"
      "    flow 20 42 366 16 0\n"
      "      text 20 42 180 16 14 \"" + Chars('a', 30) + "\"\n"
      "      space 200 42 6 16 14\n"
      "      text 206 42 180 16 14 \"" + Chars('a', 30) + "\"\n"
      "    flow 386 42 366 16 0\n"
      "      text 386 42 180 16 14 \"" + Chars('b', 30) + "\"\n"
      "      space 566 42 6 16 14\n"
      "      text 572 42 180 16 14 \"" + Chars('b', 30) + "\"\n"
      "  gap 20 58 0 6 0\n";
  Check({
      {"width=50% of a 600-pixel flow is 300", "x<table width=50%>" + two, scaled, k600},
      {"width=300 is 300 pixels", "x<table width=300>" + two, scaled},
      {"width=300px too", "x<table width=300px>" + two, scaled},
      {"width=5% is ignored", "x<table width=5%>" + two, natural},
      {"width=80 is ignored", "x<table width=80>" + two, natural},
      {"a width without leading digits is ignored", "x<table width=\" 300\">" + two, natural},
      {"a table is never stretched to its width", "x<table width=2000>" + two, natural},
      {"the columns a cell spans are scaled like any other",
       "<table width=100><tr><td colspan=2>" + Chars('c', 15) + " " + Chars('c', 15) + "</table>",
       "flow 20 20 96 44 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 96 32 0\n"
       "    flow 20 26 96 32 0\n"
       "      text 20 26 90 16 14 \"" + Chars('c', 15) + "\"\n"
       "      space 110 26 6 16 14\n"
       "      text 20 42 90 16 14 \"" + Chars('c', 15) + "\"\n"
       "  gap 20 58 0 6 0\n"},
  });
  // With cells 100 pixels wide in the first pass, a rule measures 100: the
  // columns' natural widths are 300 (the long word) and 100, scaled to 150
  // and 50 in 200 pixels; the rules show each cell's assigned width.
  Check({
      {"natural widths 300 and 100 in a 200-pixel table get 150 and 50",
       "<table width=200><tr><td>" + Chars('w', 50) + "<hr><td><hr></table>",
       "flow 20 20 350 48 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 350 36 0\n"
       "    flow 20 26 300 36 0\n"
       "      text 20 26 300 16 14 \"" + Chars('w', 50) + "\"\n"
       "      rule 20 42 150 20 0\n"
       "    flow 320 26 50 20 0\n"
       "      rule 320 26 50 20 0\n"
       "  gap 20 62 0 6 0\n",
       {"html.tableCellInfinity: 100"}},
  });
}

// Overflow: widths from the largest attributes and many wide columns stay
// within what the sums can hold.
TEST(TableBoxes, LargeWidths) {
  std::string row;
  for (int i = 0; i < 200; i++) row += "<td>" + Chars('m', 100);
  const std::string dump = Boxes("<table width=99999999999%>" + row + "</table><table width=9999999999>" + row +
                                 "</table><table width=32767%><td><table width=32767%><td>x</table></table>");
  EXPECT_NE(dump.find("  table 20 26 120000 16 0\n"), std::string::npos) << dump.substr(0, 300);
}

// Nested tables: an inner table's width is its cell's; it is scaled to its
// share of the outer table, with the boxes a full layout in every pass
// would give.
TEST(TableBoxes, NestedTables) {
  const std::string w = Chars('w', 40);
  Check({
      {"a table in a cell is scaled to the cell's assigned width",
       "<table width=300><tr><td><table width=100%><tr><td>" + w + " " + w + "<td>x</table><td>y</table>",
       "flow 20 20 258 56 0 root\n"
       "  gap 20 20 0 6 0\n"
       "  table 20 26 258 44 0\n"
       "    flow 20 26 252 44 0\n"
       "      gap 20 26 0 6 0\n"
       "      table 20 32 252 32 0\n"
       "        flow 20 32 246 32 0\n"
       "          text 20 32 240 16 14 \"" + w + "\"\n"
       "          space 260 32 6 16 14\n"
       "          text 20 48 240 16 14 \"" + w + "\"\n"
       "        flow 266 32 6 16 0\n"
       "          text 266 32 6 16 14 \"x\"\n"
       "      gap 20 64 0 6 0\n"
       "    flow 272 26 6 16 0\n"
       "      text 272 26 6 16 14 \"y\"\n"
       "  gap 20 70 0 6 0\n"},
  });
  // Three levels, each table scaled inside the one around it: the innermost
  // is laid out in the outer tables' thrown-away passes at widths it had
  // before, and must have the size it has when laid out again.
  const std::string doc = "<table width=400><tr><td><table width=100%><tr><td>" + w + " " + w +
                          "<td><table width=100%><tr><td>" + w + " " + w + "<td>z</table></table><td>y</table>";
  const std::string dump = Boxes(doc);
  // The outer table gives its cell 397 pixels, the middle table its cells
  // 197 and 199, the innermost 196 and 2.
  EXPECT_EQ(dump,
            "flow 20 20 492 68 0 root\n"
            "  gap 20 20 0 6 0\n"
            "  table 20 26 492 56 0\n"
            "    flow 20 26 486 56 0\n"
            "      gap 20 26 0 6 0\n"
            "      table 20 32 486 44 0\n"
            "        flow 20 32 240 32 0\n"
            "          text 20 32 240 16 14 \"" + w + "\"\n"
            "          text 20 48 240 16 14 \"" + w + "\"\n"
            "        flow 260 32 246 44 0\n"
            "          gap 260 32 0 6 0\n"
            "          table 260 38 246 32 0\n"
            "            flow 260 38 240 32 0\n"
            "              text 260 38 240 16 14 \"" + w + "\"\n"
            "              text 260 54 240 16 14 \"" + w + "\"\n"
            "            flow 500 38 6 16 0\n"
            "              text 500 38 6 16 14 \"z\"\n"
            "          gap 260 70 0 6 0\n"
            "      gap 20 76 0 6 0\n"
            "    flow 506 26 6 16 0\n"
            "      text 506 26 6 16 14 \"y\"\n"
            "  gap 20 82 0 6 0\n");
  // The innermost table takes half its cell: 246 pixels of the 492 its
  // natural widths add up to in the middle table's second pass inside the
  // outer table's first, and half of 246 in the outer table's second pass.
  // The outer table is not scaled (246 + 54 fit in 300), so the last cell
  // keeps its words on one line.
  EXPECT_EQ(Boxes("<table width=300><tr><td><table><tr><td><table width=50%><tr><td>" + w + " " + w +
                  "<td>z</table></table><td>yyyy yyyy</table>"),
            "flow 20 20 300 68 0 root\n"
            "  gap 20 20 0 6 0\n"
            "  table 20 26 300 56 0\n"
            "    flow 20 26 246 56 0\n"
            "      gap 20 26 0 6 0\n"
            "      table 20 32 246 44 0\n"
            "        flow 20 32 246 44 0\n"
            "          gap 20 32 0 6 0\n"
            "          table 20 38 246 32 0\n"
            "            flow 20 38 240 32 0\n"
            "              text 20 38 240 16 14 \"" + w + "\"\n"
            "              text 20 54 240 16 14 \"" + w + "\"\n"
            "            flow 260 38 6 16 0\n"
            "              text 260 38 6 16 14 \"z\"\n"
            "          gap 20 70 0 6 0\n"
            "      gap 20 76 0 6 0\n"
            "    flow 266 26 54 16 0\n"
            "      text 266 26 24 16 14 \"yyyy\"\n"
            "      space 290 26 6 16 14\n"
            "      text 296 26 24 16 14 \"yyyy\"\n"
            "  gap 20 82 0 6 0\n");
  // In the outer table's first pass the innermost table stands in with the
  // size it had: its width decides the outer table's natural widths, and so
  // the 99 pixels of the rule's cell.
  EXPECT_EQ(Boxes("<table width=100><tr><td><table><tr><td><table><tr><td>t</table></table><td><hr></table>",
                  {"html.tableCellInfinity: 600"}),
            "flow 20 20 105 52 0 root\n"
            "  gap 20 20 0 6 0\n"
            "  table 20 26 105 40 0\n"
            "    flow 20 26 6 40 0\n"
            "      gap 20 26 0 6 0\n"
            "      table 20 32 6 28 0\n"
            "        flow 20 32 6 28 0\n"
            "          gap 20 32 0 6 0\n"
            "          table 20 38 6 16 0\n"
            "            flow 20 38 6 16 0\n"
            "              text 20 38 6 16 14 \"t\"\n"
            "          gap 20 54 0 6 0\n"
            "      gap 20 60 0 6 0\n"
            "    flow 26 26 99 20 0\n"
            "      rule 26 26 99 20 0\n"
            "  gap 20 66 0 6 0\n");
}

// A link around a table does not reach into it.
TEST(TableBoxes, LinkAroundATable) {
  const std::string doc = "<a href=x.html>before<table><td>inside</table>after</a>";
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
  HTMLFeed(info, doc.data(), doc.size(), true);
  HTMLBox before, inside, after;
  ASSERT_TRUE(FindBox(info, "before", &before));
  ASSERT_TRUE(FindBox(info, "inside", &inside));
  ASSERT_TRUE(FindBox(info, "after", &after));
  EXPECT_NE(before.element->anchor, nullptr);
  EXPECT_EQ(inside.element->anchor, nullptr);
  EXPECT_NE(after.element->anchor, nullptr);
  HTMLDocumentDestroy(info);
}

// Large tables of every shape lay out, cells in order, without aborting
// (their costs are the benchmark's).
TEST(TableBoxes, ManyCells) {
  struct Shape {
    int rows, columns;
  } shapes[] = {{1, 10000}, {10000, 1}, {100, 100}};
  for (const Shape &s : shapes) {
    std::string doc = "<table>";
    for (int r = 0; r < s.rows; r++) {
      doc += "<tr>";
      for (int c = 0; c < s.columns; c++) doc += "<td>x";
    }
    doc += "</table>";
    HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
    HTMLFeed(info, doc.data(), doc.size(), true);
    HTMLBox last;
    ASSERT_TRUE(FindBox(info, "x", &last, s.rows * s.columns - 1)) << s.rows << "x" << s.columns;
    EXPECT_EQ(last.x, 20 + 6 * (s.columns - 1));
    EXPECT_EQ(last.y, 26 + 16 * (s.rows - 1));
    HTMLDocumentDestroy(info);
  }
}

// ---------------------------------------------------------------------------
// Drawing, in head windows: cells sit next to each other without space, so
// a table gives the pixels of the same text laid out without one.

class TableDrawing : public HTMLDocumentTest {};

TEST_F(TableDrawing, ReferencePages) {
  Start();
  struct Pair {
    const char *name;
    std::string page, reference;
  } pairs[] = {
      {"cells of a row", "<table><tr><td>Hello<td>World<td>again</table>", "<p>HelloWorldagain"},
      {"rows", "<table><tr><td>first<tr><td>second</table>after", "<p>first<br>second</p>after"},
      {"a nested table", "<table><tr><td><table><tr><td>in<td>ner</table></table>",
       "<table><tr><td><p>inner</p></table>"},
  };
  for (const Pair &p : pairs) {
    Head *head = Page("page.html", p.page);
    const std::vector<unsigned long> page = Visible(head->stack->gui);
    Load(head, File("reference.html", p.reference));
    Settle();
    const std::vector<unsigned long> reference = Visible(head->stack->gui);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page, reference) << p.name;
    EXPECT_GT(Count(page, Named("black")), 50) << p.name << ": something was drawn";
    HeadDestroy(head);
  }
}

// A long table scrolled to its middle draws there what the same lines
// without a table draw; an expose in pieces draws what one expose does.
TEST_F(TableDrawing, ScrolledLongTable) {
  Start();
  std::string page = "<table>", reference = "<p>";
  for (int i = 0; i < 2000; i++) {
    // The first column as wide in every row, so the second is right after it.
    char row[32];
    std::snprintf(row, sizeof row, "row %04d", i);
    page += std::string("<tr><td>") + row + "<td>:" + std::to_string(i * 7);
    reference += row + (":" + std::to_string(i * 7)) + "<br>";
  }
  page += "</table>";
  std::vector<unsigned long> shown[2];
  for (int k = 0; k < 2; k++) {
    Head *head = Page(k == 0 ? "page.html" : "reference.html", k == 0 ? page : reference);
    GUI *gui = head->stack->gui;
    HTMLBox middle;
    ASSERT_TRUE(FindBox(Shown(head), "row", &middle, 1000));
    GUISetScrollPosition(gui, 0, middle.y - 100);
    Settle();
    shown[k] = Visible(gui);
    if (k == 0) {
      int x, y, w, h, ox, oy;
      GUIGetViewport(gui, &x, &y, &w, &h);
      GUIGetDrawOrigin(gui, &ox, &oy);
      XClearArea(dpy_, GUIGetWindow(gui), x - ox, y - oy, static_cast<unsigned>(w), static_cast<unsigned>(h),
                 False);
      for (int j = 0; j < h; j += 5) HTMLExposeArea(Shown(head), x, y + j, w, std::min(5, h - j));
      EXPECT_EQ(Visible(gui), shown[0]);
    }
    HeadDestroy(head);
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_GT(Count(shown[0], Named("black")), 500);
}

}  // namespace
