// Layout boxes (dumps of whole pages are the files of layout/): drawing in a
// real head window: pages that must give the same pixels, the colours and
// underline of links, exposes that draw only what they meet, and finding
// the box at a point.
#include <gtest/gtest.h>

#include "html/layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "html/html.h"
#include "html/module.h"
#include "html_helpers.h"
#include "testutil.h"
#include "view/gui.h"
#include "widgets/WWW.h"

namespace {


// ---------------------------------------------------------------------------
// Drawing, in head windows.

class Drawing : public HTMLDocumentTest {
 protected:
  GUI *View(Head *head) { return head->stack->gui; }
};

// The same text with and without markup that changes nothing: the same
// pixels; and PRE lines against the same lines in TT with BR.
TEST_F(Drawing, ReferencePages) {
  Start();
  struct Pair {
    const char *name;
    std::string page, reference;
  } pairs[] = {
      {"redundant markup", "<p>Hello world, this is <i>some</i> text.",
       "<p>Hello <b></b>world,<!-- a comment --> this   is\n<i>some</i><kbd> text</kbd>.</p><blink></b>"},
      {"PRE against TT with BR", "<pre>line one\nline two</pre>after",
       "<p><tt>line one<br>line two</tt></p>after"},
  };
  for (const Pair &p : pairs) {
    Head *head = Page("page.html", p.page);
    const std::vector<unsigned long> page = Visible(View(head));
    Load(head, File("reference.html", p.reference));
    Settle();
    const std::vector<unsigned long> reference = Visible(View(head));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page, reference) << p.name;
    EXPECT_GT(Count(page, Named("black")), 50) << p.name << ": something was drawn";
    HeadDestroy(head);
  }
}

// Links are blue and underlined, red while selected; other text is black.
TEST_F(Drawing, LinkColoursAndUnderline) {
  Start();
  Head *head = Page("link.html", "<p><a href=\"x.html\">linked</a> plain");
  HTMLInfo *info = Shown(head);
  ASSERT_NE(info, nullptr);
  HTMLBox link, plain;
  ASSERT_TRUE(FindBox(info, "linked", &link));
  ASSERT_TRUE(FindBox(info, "plain", &plain));
  const unsigned long blue = Named("blue"), red = Named("red"), black = Named("black");
  std::vector<unsigned long> px = Pixels(View(head), link.x, link.y, link.width, link.height);
  EXPECT_GT(Count(px, blue), 20);
  EXPECT_EQ(Count(px, black), 0);
  px = Pixels(View(head), plain.x, plain.y, plain.width, plain.height);
  EXPECT_GT(Count(px, black), 20);
  EXPECT_EQ(Count(px, blue), 0);
  // The underline: one row across the word, at the font's descent below the
  // baseline.
  const HTMLFont *font = HTMLGetFont(info, link.element);
  const int under = link.y + font->ascent + font->descent - 1;
  px = Pixels(View(head), link.x, under, link.width - 1, 1);
  EXPECT_EQ(Count(px, blue), link.width - 1);
  px = Pixels(View(head), plain.x, plain.y + font->ascent + font->descent - 1, plain.width, 1);
  EXPECT_EQ(Count(px, blue), 0) << "plain text has no underline";

  info->view.selected_link = link.element->anchor;
  HTMLExposeArea(info, link.x, link.y, link.width, link.height);
  px = Pixels(View(head), link.x, link.y, link.width, link.height);
  EXPECT_GT(Count(px, red), 20);
  EXPECT_EQ(Count(px, blue), 0);
  info->view.selected_link = nullptr;
}

// An expose draws the boxes meeting its rectangle, whole, and no others; in
// pieces it draws what one expose of everything draws.
TEST_F(Drawing, ExposeDrawsWhatItMeets) {
  Start();
  Head *head = Page("expose.html", "<p>first second<p>third <b>fourth</b> fifth");
  HTMLInfo *info = Shown(head);
  GUI *gui = View(head);
  const std::vector<unsigned long> full = Visible(gui);
  HTMLBox first, third;
  ASSERT_TRUE(FindBox(info, "first", &first));
  ASSERT_TRUE(FindBox(info, "third", &third));
  int x, y, w, h, ox, oy;
  GUIGetViewport(gui, &x, &y, &w, &h);
  GUIGetDrawOrigin(gui, &ox, &oy);
  const unsigned long black = Named("black");

  XClearArea(dpy_, GUIGetWindow(gui), x - ox, y - oy, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
  HTMLExposeArea(info, first.x + first.width / 2, first.y, 1, 1);
  std::vector<unsigned long> left = Pixels(gui, first.x, first.y, first.width / 3, first.height);
  EXPECT_GT(Count(left, black), 0) << "a box partly inside is drawn whole";
  EXPECT_EQ(Count(Pixels(gui, third.x, third.y, third.width, third.height), black), 0)
      << "a box the expose misses stays undrawn";

  XClearArea(dpy_, GUIGetWindow(gui), x - ox, y - oy, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
  for (int k = 0; k < h; k += 7) HTMLExposeArea(info, x, y + k, w, std::min(7, h - k));
  EXPECT_EQ(Visible(gui), full);
}

// Layout never draws: a page laid out while its view hears no exposes shows
// nothing; the next expose paints it.
TEST_F(Drawing, LayoutLeavesPaintingToTheExpose) {
  Start();
  TestWriteFile(dir_ + "/split.html", "<title>t</title><p>first words<!--hold--><p>second words <b>bold</b>");
  const std::string url = ServePython("image_server.py") + "split/split.html";
  Head *head = OpenHead(url);
  Render *render = StackGetRender(head->stack);
  ASSERT_NE(render, nullptr);
  HTMLInfo *info = Shown(head);
  GUI *gui = View(head);
  const auto expose = render->hooks.expose;
  render->hooks.expose = [](void *, int, int, int, int) {};
  TestWriteFile(dir_ + "/release", "");
  Wait([&] { return info->ended && info->root->phase == HTMLPhase::Done; });
  Settle();
  HTMLBox second;
  ASSERT_TRUE(FindBox(info, "second", &second)) << "laid out";
  const unsigned long black = Named("black");
  EXPECT_EQ(Count(Visible(gui), black), 0) << "nothing drawn by layout";
  render->hooks.expose = expose;
  int x, y, w, h, ox, oy;
  GUIGetViewport(gui, &x, &y, &w, &h);
  GUIGetDrawOrigin(gui, &ox, &oy);
  XClearArea(dpy_, GUIGetWindow(gui), x - ox, y - oy, static_cast<unsigned>(w), static_cast<unsigned>(h), True);
  Settle();
  EXPECT_GT(Count(Pixels(gui, second.x, second.y, second.width, second.height), black), 0) << "painted";
}

// The canvas is the root flow with its margins, at least the visible area;
// a new head's first page is laid out at the width its view has once the
// window is up, not the width it was made with.
TEST_F(Drawing, CanvasTakesTheDocumentsSize) {
  Start();
  std::string tall;
  for (int i = 0; i < 300; i++) tall += "<p>paragraph " + std::to_string(i) + "\n";
  Head *head = Page("tall.html", tall);
  HTMLInfo *info = Shown(head);
  int width = 0, height = 0;
  ASSERT_TRUE(GUIGetDimensions(View(head), &width, &height));
  EXPECT_EQ(height, info->layout.root_box->height + 40);
  EXPECT_EQ(width, info->layout.viewport_width);
  EXPECT_EQ(info->layout.viewport_width, WWWGetGeometry(View(head)->widget).visible_width);
  HTMLBox last;
  ASSERT_TRUE(FindBox(info, "299", &last));
  EXPECT_LT(last.y + last.height, height);
}

// The leaf at a point, by position: strictly inside, through lists.
TEST_F(Drawing, BoxAtAPoint) {
  Start();
  Head *head = Page("at.html", "<p>alpha beta<ul><li>gamma</ul>");
  HTMLInfo *info = Shown(head);
  HTMLBox beta, gamma, scratch;
  ASSERT_TRUE(FindBox(info, "beta", &beta));
  ASSERT_TRUE(FindBox(info, "gamma", &gamma));
  for (const HTMLBox &b : {beta, gamma}) {
    const HTMLBox *at = HTMLBoxAt(info, b.x + 2, b.y + 2, &scratch);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(at->closure), at->length),
              std::string(static_cast<const char *>(b.closure), b.length));
  }
  const HTMLBox *edge = HTMLBoxAt(info, beta.x, beta.y + 2, &scratch);
  EXPECT_TRUE(edge == nullptr || edge->kind != &kHTMLTextKind || edge->x != beta.x) << "an edge is outside";
  EXPECT_EQ(HTMLBoxAt(info, 5, 5, &scratch), nullptr) << "the margin";
}

}  // namespace
