// Text flow (dumps of whole pages are the files of layout/): flows fed box
// by box for floats, clears and the regions beside floats.
#include <gtest/gtest.h>

#include "html/flow.h"

#include <deque>
#include <string>
#include <vector>

#include "html/dump.h"
#include "html/html.h"
#include "html/layout.h"
#include "markup/ml.h"
#include "html_helpers.h"
#include "testutil.h"

namespace {

class Flow : public ::testing::Test {
 public:
  void SetUp() override { info_ = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr); }
  void TearDown() override { HTMLDocumentDestroy(info_); }

  // Words and single spaces, as the words handler cuts them.
  void Words(HTMLBox *flow, const std::string &text) {
    // A blank becomes a box of its own and a run of other characters becomes one box. "aa bb" is
    // cut at 0-2, 2-3 and 3-5, giving text, space, text.
    for (size_t i = 0; i < text.size();) {
      HTMLBox box;
      size_t j = i + 1;
      if (text[i] == ' ') {
        // A null text with length 0 makes the space box, which the dumps show as 6 pixels wide
        // with a baseline of 14.
        HTMLTextBox(info_, info_->root, nullptr, 0, &box);
      } else {
        while (j < text.size() && text[j] != ' ') j++;
        // The box keeps a pointer into this string until the dump reads it. A deque leaves its
        // elements in place when it grows at the end; a vector would move them, and short strings
        // carry their bytes with them.
        kept_.push_back(text.substr(i, j - i));
        HTMLTextBox(info_, info_->root, kept_.back().c_str(), j - i, &box);
      }
      HTMLBoxAddChild(info_, flow, &box);
      i = j;
    }
  }
  // Adds a box of a fixed size whose flags alone give it its part in the flow: a float, a clear or
  // a break. Clears and breaks are passed with size 0 by 0, so they add no width or height
  // themselves.
  void Box(HTMLBox *flow, int width, int height, unsigned flags) {
    HTMLBox *box = HTMLBoxCreate(info_, info_->root);
    box->width = width;
    box->height = height;
    box->flags = flags;
    HTMLBoxAddChild(info_, flow, box);
  }
  // The flow finished and placed at (0, 0).
  std::string Finished(HTMLBox *flow) {
    // The dump comes last because it prints the positions that finishing and placing settle. The
    // flow stays the caller's to destroy.
    HTMLFlowFinish(info_, flow);
    HTMLBoxPlaced(info_, flow);
    return HTMLDumpBoxes(info_, flow);
  }

  // Words, Box and Finished all reach the document through this pointer, so a test that wants them
  // to fill another document has to exchange it.
  HTMLInfo *info_ = nullptr;
  std::deque<std::string> kept_;  // the words' bytes, which boxes point at
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }


// Floats fed to a 100-pixel flow box by box.
TEST_F(Flow, FloatsAndClears) {
  struct FloatCase {
    const char *name;
    // A plain function pointer, which a lambda converts to only when it captures nothing; that is
    // why the fixture is handed in as t.
    void (*feed)(Flow *t, HTMLBox *flow);
    std::string boxes;
  };
  const FloatCase cases[] = {
      {"text beside a left float, then below it after a clear",
       [](Flow *t, HTMLBox *flow) {
         // The float leaves 70 of 100 pixels. Four words and three spaces take 66, and the next
         // space would end at 102, so it is dropped and "ee" starts the second line at y 16.
         t->Box(flow, 30, 40, BOX_FLOAT_LEFT);
         t->Words(flow, "aa bb cc dd ee ff gg");
         // Without the clear "hh" would follow the second line at y 32; with it the line goes to
         // the float's bottom at 40, and the flow ends at 40 + 16 = 56.
         t->Box(flow, 0, 0, BOX_CLEAR_LEFT);
         t->Words(flow, "hh");
       },
       "flow 0 0 96 56 0\n"
       "  box 0 0 30 40 0 float-left\n"
       "  text 30 0 12 16 14 \"aa\"\n"
       "  space 42 0 6 16 14\n"
       "  text 48 0 12 16 14 \"bb\"\n"
       "  space 60 0 6 16 14\n"
       "  text 66 0 12 16 14 \"cc\"\n"
       "  space 78 0 6 16 14\n"
       "  text 84 0 12 16 14 \"dd\"\n"
       "  text 30 16 12 16 14 \"ee\"\n"
       "  space 42 16 6 16 14\n"
       "  text 48 16 12 16 14 \"ff\"\n"
       "  space 60 16 6 16 14\n"
       "  text 66 16 12 16 14 \"gg\"\n"
       // Right below the float: the clear moved the flow, and ending the
       // line beside the float does not add its height again.
       "  text 30 40 12 16 14 \"hh\"\n"},
      {"a right float wider than the flow: at x 0, the next line below it",
       [](Flow *t, HTMLBox *flow) {
         // "aa" has already opened a line at y 0, so the float goes under that line, at 16, and "
         // bb" still joins "aa".
         t->Words(flow, "aa");
         t->Box(flow, 150, 20, BOX_FLOAT_RIGHT);
         t->Words(flow, " bb");
         // The line after the break would start at 16, but the float leaves no room beside it.
         // "cc" therefore goes to 16 + 20 = 36.
         t->Box(flow, 0, 0, BOX_BREAK);
         t->Words(flow, "cc");
       },
       "flow 0 0 150 52 0\n"
       "  box 0 16 150 20 0 float-right\n"
       "  text 0 0 12 16 14 \"aa\"\n"
       "  space 12 0 6 16 14\n"
       "  text 18 0 12 16 14 \"bb\"\n"
       "  text 0 36 12 16 14 \"cc\"\n"},
      {"lines below a float wider than the flow never share a top",
       [](Flow *t, HTMLBox *flow) {
         // The first line starts below the float at 20. Five words with their spaces take 90
         // pixels and a sixth word would end at 102, so the twelve words fill lines at 20, 36 and
         // 52.
         t->Box(flow, 150, 20, BOX_FLOAT_LEFT);
         t->Words(flow, "aa bb cc dd ee ff gg hh ii jj kk ll");
       },
       "flow 0 0 150 68 0\n"
       "  box 0 0 150 20 0 float-left\n"
       "  text 0 20 12 16 14 \"aa\"\n"
       "  space 12 20 6 16 14\n"
       "  text 18 20 12 16 14 \"bb\"\n"
       "  space 30 20 6 16 14\n"
       "  text 36 20 12 16 14 \"cc\"\n"
       "  space 48 20 6 16 14\n"
       "  text 54 20 12 16 14 \"dd\"\n"
       "  space 66 20 6 16 14\n"
       "  text 72 20 12 16 14 \"ee\"\n"
       "  space 84 20 6 16 14\n"
       "  text 0 36 12 16 14 \"ff\"\n"
       "  space 12 36 6 16 14\n"
       "  text 18 36 12 16 14 \"gg\"\n"
       "  space 30 36 6 16 14\n"
       "  text 36 36 12 16 14 \"hh\"\n"
       "  space 48 36 6 16 14\n"
       "  text 54 36 12 16 14 \"ii\"\n"
       "  space 66 36 6 16 14\n"
       "  text 72 36 12 16 14 \"jj\"\n"
       "  space 84 36 6 16 14\n"
       "  text 0 52 12 16 14 \"kk\"\n"
       "  space 12 52 6 16 14\n"
       "  text 18 52 12 16 14 \"ll\"\n"},
      {"floats on both sides narrow the line from both ends",
       [](Flow *t, HTMLBox *flow) {
         // The line runs from 20 to 80. Three words and their spaces take 54 of those 60 pixels,
         // and "dd" would need 66.
         t->Box(flow, 20, 16, BOX_FLOAT_LEFT);
         t->Box(flow, 20, 32, BOX_FLOAT_RIGHT);
         t->Words(flow, "aa bb cc dd");
       },
       "flow 0 0 100 32 0\n"
       "  box 0 0 20 16 0 float-left\n"
       "  box 80 0 20 32 0 float-right\n"
       "  text 20 0 12 16 14 \"aa\"\n"
       "  space 32 0 6 16 14\n"
       "  text 38 0 12 16 14 \"bb\"\n"
       "  space 50 0 6 16 14\n"
       "  text 56 0 12 16 14 \"cc\"\n"
       "  space 68 0 6 16 14\n"
       // The left float ends at 16, where the line still starts beside it
       // (its region includes its bottom edge).
       "  text 20 16 12 16 14 \"dd\"\n"},
  };
  for (const FloatCase &c : cases) {
    // Each case gets a new flow, 100 pixels wide, in the fixture's document, and destroys it
    // before the next case starts.
    HTMLBox *flow = HTMLFlowCreate(info_, info_->root, 100);
    c.feed(this, flow);
    EXPECT_EQ(Finished(flow), c.boxes) << c.name;
    HTMLBoxDestroy(info_, flow);
  }
}

// BR's "clear" in the root flow: text beside a left float, then at its
// bottom.
TEST_F(Flow, BreakClearsFloats) {
  struct Case {
    const char *br;
    int second_line_y;
  } cases[] = {
      {"<br clear=left>", 20 + 50},
      {"<br clear=all>", 20 + 50},
      {"<br clear=right>", 20 + 16},
      {"<br>", 20 + 16},
  };
  for (const Case &c : cases) {
    HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
    std::swap(info, info_);
    Box(info_->layout.root_box, 30, 50, BOX_FLOAT_LEFT);
    Words(info_->layout.root_box, "aa");
    MLToken *br = MLCreateTag(info_->tree.lexer, c.br);
    HTMLBreakBegin(info_, info_->root, br);
    Words(info_->layout.root_box, "bb");
    HTMLFlowFinish(info_, info_->layout.root_box);
    const std::string dump = HTMLDumpBoxes(info_);
    EXPECT_NE(dump.find("  text 50 20 12 16 14 \"aa\"\n"), std::string::npos) << c.br << "\n" << dump;
    EXPECT_NE(dump.find("\"bb\""), std::string::npos);
    // Right below the float the line still starts beside it: a region
    // holds its bottom edge.
    const std::string second = "  text 50 " + std::to_string(c.second_line_y) + " 12 16 14 \"bb\"\n";
    EXPECT_NE(dump.find(second), std::string::npos) << c.br << "\n" << dump;
    std::swap(info, info_);
    HTMLDocumentDestroy(info);
  }
}

// Regions the flow has gone below are dropped, so a page of many small
// floats costs each line only the floats beside it.
TEST_F(Flow, RegionsBehindTheFlowAreDropped) {
  HTMLBox *flow = HTMLFlowCreate(info_, info_->root, 100);
  // The floats are stacked, each 2 pixels high, which makes a column of 40000 pixels.
  for (int i = 0; i < 20000; i++) Box(flow, 10, 2, BOX_FLOAT_LEFT);
  Words(flow, "aa");
  EXPECT_EQ(HTMLFlowRegions(flow), 20000) << "all wait beside the first line";
  // Each word is 14 * 6 = 84 pixels wide, so two never fit on one line and each pass adds a line.
  // Fewer than 2500 lines would end above the bottom of the floats and leave regions behind.
  for (int i = 0; i < 3000; i++) Words(flow, " " + Repeat('b', 14));
  HTMLFlowFinish(info_, flow);
  // 3000 lines of 16 pixels are below the 40000 pixels of floats.
  EXPECT_EQ(HTMLFlowRegions(flow), 0);
  HTMLBoxPlaced(info_, flow);
  const std::string dump = HTMLDumpBoxes(info_, flow);
  EXPECT_NE(dump.find("  text 10 0 12 16 14 \"aa\"\n"), std::string::npos);
  // The last float's top is 19999 * 2 = 39998. Dropping its region leaves the box itself in the
  // flow.
  EXPECT_NE(dump.find("  box 0 39998 10 2 0 float-left\n"), std::string::npos) << "stacked";
  HTMLBoxDestroy(info_, flow);
}

// The width still available where the next box goes.
TEST_F(Flow, AvailableWidth) {
  HTMLBox *flow = HTMLFlowCreate(info_, info_->root, 100);
  EXPECT_EQ(HTMLBoxGetWidth(info_, flow), 100) << "no line yet";
  Words(flow, "aaa");
  // Three characters take 18 of the 100 pixels.
  EXPECT_EQ(HTMLBoxGetWidth(info_, flow), 82);
  Box(flow, 0, 0, BOX_BREAK);
  // The old line still holds "aaa", but the next box will start a new one, so the full width is
  // reported.
  EXPECT_EQ(HTMLBoxGetWidth(info_, flow), 100) << "a break is pending";
  HTMLBoxDestroy(info_, flow);
  // A flow created with width 0 reports 64000 as available instead of 0.
  EXPECT_EQ(HTMLBoxGetWidth(info_, HTMLFlowCreate(info_, info_->root, 0)), 64000);
}

// A frameset's page keeps its root flow empty: boxes are dropped and the
// flow is never finished (the canvas is the frames').
TEST_F(Flow, FramesetSuppressesTheRootFlow) {
  // The word after the frameset is the probe: it must leave no text line in the dump and add
  // nothing to the root's size.
  EXPECT_EQ(NoViewBoxes("<frameset><frame src=a></frameset>text"), "flow 20 20 0 0 0 root\n");
}

}  // namespace
