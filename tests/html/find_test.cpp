// Find on HTML pages, through a head's Find pop-up with real key events: a
// word in the first paragraph, one below the first screen (the view
// scrolls), the next occurrence on the next search, case and blanks, and a
// word that is not there ("not found" on the message line).
#include <gtest/gtest.h>

#include "html/find.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "browser/head_helpers.h"
#include "find_helpers.h"
#include "html_helpers.h"
#include "widgets/TextField.h"

namespace {

class Find : public HTMLDocumentTest {
 protected:
  // A page of numbered paragraphs: "needle" in the first and in paragraph
  // 120, far below the first screen.
  Head *Open() {
    std::string page = "<title>find</title><p>The first paragraph holds a needle.\n";
    for (int i = 1; i < 200; i++) {
      page += "<p>Paragraph " + std::to_string(i) + " of <b>filler</b> text";
      if (i == 120) page += " and <i>another NEEDLE</i> here";
      page += "\n";
    }
    page += "<p>The last words: two <b>words</b>";
    return Page("find.html", page);
  }

  // Types text into the Find pop-up and presses Return.
  void Search(Head *head, const std::string &text) {
    fnd::Search(ctx_->app, head, text);
    Settle();
  }

  // Whether the box is in view and drawn in reverse video: its background
  // black, its glyphs in the background colour.
  bool Highlighted(Head *head, const HTMLBox &b) {
    int x, y, w, h;
    GUIGetViewport(head->stack->gui, &x, &y, &w, &h);
    if (b.y < y || b.y + b.height > y + h) return false;
    const std::vector<unsigned long> px = Pixels(head->stack->gui, b.x, b.y, b.width, b.height);
    return Count(px, Named("black")) > static_cast<int>(px.size()) / 2;
  }
};

TEST_F(Find, FindsScrollsAndGoesOn) {
  Start();
  Head *head = Open();
  HTMLInfo *info = Shown(head);
  ASSERT_NE(info, nullptr);
  HTMLBox first, second;
  ASSERT_TRUE(FindBox(info, "needle.", &first));
  ASSERT_TRUE(FindBox(info, "NEEDLE", &second));

  Search(head, "needle");
  EXPECT_EQ(ScrollY(head), 0) << "the first match is in view already";
  EXPECT_TRUE(Highlighted(head, first));
  EXPECT_EQ(Message(head), "");

  Search(head, "needle");
  EXPECT_GT(ScrollY(head), 1000) << "the view goes to paragraph 120";
  EXPECT_TRUE(Highlighted(head, second)) << "the next occurrence, whatever its case";

  Search(head, "needle");
  EXPECT_LT(ScrollY(head), 100) << "after the last match, the first again";
  EXPECT_TRUE(Highlighted(head, first));
}

TEST_F(Find, BlanksAndElementsDoNotMatter) {
  Start();
  Head *head = Open();
  HTMLInfo *info = Shown(head);
  HTMLBox two, words;
  ASSERT_TRUE(FindBox(info, "two", &two));
  ASSERT_TRUE(FindBox(info, "words", &words));
  Search(head, "  TWO   words ");
  EXPECT_TRUE(Highlighted(head, two));
  EXPECT_TRUE(Highlighted(head, words)) << "across the bold element";
  Search(head, "paragraph 7 of filler");
  HTMLBox seven;
  ASSERT_TRUE(FindBox(info, "7", &seven));
  EXPECT_TRUE(Highlighted(head, seven));
}

// A miss says so, and leaves the view and the last match as they were.
TEST_F(Find, NotFound) {
  Start();
  Head *head = Open();
  HTMLInfo *info = Shown(head);
  HTMLBox first;
  ASSERT_TRUE(FindBox(info, "needle.", &first));
  Search(head, "needle");
  ASSERT_TRUE(Highlighted(head, first));
  Search(head, "haystack");
  EXPECT_EQ(Message(head), "not found");
  EXPECT_EQ(ScrollY(head), 0);
  EXPECT_TRUE(Highlighted(head, first));
  EXPECT_FALSE(HTMLSearch(info, "", 0));
  EXPECT_FALSE(HTMLSearch(info, "   ", 0));
  Search(head, "filler");
  EXPECT_EQ(Message(head), "") << "a match clears the message";
  EXPECT_FALSE(Highlighted(head, first)) << "the old match is drawn plain again";
}

// What the text reads as, on pages without a view: words in order, any
// blanks (and the end of a line, the edge of a float) one space, case
// ignored in ISO 8859-1.
TEST(FindText, MatchesTheTextAsRead) {
  struct Case {
    std::string page, query;
    bool found;
  } cases[] = {
      {"foo<b>bar</b>", "foobar", true},
      {"foo<b>bar</b>", "foo bar", false},
      {"foo <b> bar</b>", "foo bar", true},
      {"<pre>a \t  b</pre>", "A B", true},
      {"<ol><li>item</ol>", "1. item", true},
      {std::string(126, 'x') + " yyy", "x yyy", true},
      {"a<br>b", "a b", true},
      {"a<hr>b", "a b", true},
      {"CAF\xc9 au lait", "caf\xe9 AU", true},
      {"needle", "needles", false},
      {"", "x", false},
  };
  for (const Case &c : cases) {
    HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
    HTMLFeed(info, c.page.data(), c.page.size(), true);
    EXPECT_EQ(HTMLSearch(info, c.query.c_str(), 0), c.found) << c.page << " / " << c.query;
    HTMLDocumentDestroy(info);
  }
}

// The next search starts after the last match, and wraps to the top.
TEST(FindText, GoesOnAndWraps) {
  const std::string page = "one two one three one";
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
  HTMLFeed(info, page.data(), page.size(), true);
  std::vector<int> order;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(HTMLSearch(info, "one", 0));
    HTMLBox box;
    for (int nth = 0; nth < 3; nth++) {
      ASSERT_TRUE(FindBox(info, "one", &box, nth));
      size_t from, to;
      if (HTMLFindHighlighted(info, static_cast<const char *>(box.closure), box.length, &from, &to))
        order.push_back(nth);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
  HTMLDocumentDestroy(info);
}

}  // namespace
