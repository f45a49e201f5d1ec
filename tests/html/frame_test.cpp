// Frames: the sizes of "rows" and "cols" lists and the rectangles of frames
// and nested framesets in documents without a view, inline frame boxes; then
// framesets in real head windows, clicked through XTEST: a link with a
// target loading into its frame (URL log and pixels), one without replacing
// the frameset, Back in the frame, the reserved names, two frames of one
// name, targets kept within their head, a frame that has no view, framesets
// and inline frames that load themselves, the base and the network rule
// for frame sources (pages served by tests/html/form_server.py).
#include <gtest/gtest.h>

#include "browser/state.h"
#include "html/frame.h"

#include <X11/extensions/XTest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/head_helpers.h"
#include "html/html.h"
#include "html_helpers.h"

namespace {

// Search is for the exact bytes, so case and spacing count; an empty part is found in any string.
bool Contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------
// Without a view: 800 x 600 pixels.

TEST(FrameSizes, SuffixesSharesAndScaling) {
  struct Case {
    const char *list;
    int total;
    std::vector<int> sizes;
  };
  // Worked numbers: in "100, 2*, *" of 400, 300 pixels remain and split 2:1 into 200 and 100.
  // "*,*,*" of 100 gives 33, 33 and the odd pixel to the last. "500,50%,*" of 800 asks for 500 +
  // 400 = 900, so both shrink by 800/900 to 444 and 356, and the star gets 0. "100,200" of 800 is
  // not stretched. In the malformed list, -50 and x count as 0, and 33.9% counts as 33%, hence 330
  // and not 339.
  const std::vector<Case> cases = {
      {"25%,75%", 800, {200, 600}},
      {"30%,*", 800, {240, 560}},
      {"*,*", 800, {400, 400}},
      {"150,*", 600, {150, 450}},
      {"1*,3*", 800, {200, 600}},
      {"100, 2*, *", 400, {100, 200, 100}},
      {"*,*,*", 100, {33, 33, 34}},
      {"600,600", 800, {400, 400}},
      {"500,50%,*", 800, {444, 356, 0}},
      {"100,200", 800, {100, 200}},
      {"0*,*", 800, {0, 800}},
      {"-50,33.9%, x", 1000, {0, 330, 0}},
      {"", 800, {}},
      {"50%", 0, {0}},
  };
  for (const Case &c : cases) EXPECT_EQ(HTMLFrameSizes(c.list, c.total), c.sizes) << c.list << " of " << c.total;
  // A list of 100000 commas must be cut at the limit, so a page cannot make the result grow with
  // the length of its attribute.
  EXPECT_EQ(HTMLFrameSizes(std::string(100000, ',').c_str(), 800).size(), kHTMLMaxFrameSizes);
}

// Feeds the whole document in one piece, marked as its end, then writes one line per frame: x, y,
// width, height and the name if there is one. The text is built before the document is destroyed
// because the loop reads frames and names that belong to the document.
std::string FrameRects(const std::string &doc) {
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
  HTMLFeed(info, doc.data(), doc.size(), true);
  std::string out;
  for (const HTMLFrame *f = HTMLFirstFrame(info); f != nullptr; f = f->next)
    out += std::to_string(f->x) + " " + std::to_string(f->y) + " " + std::to_string(f->width) + " " +
           std::to_string(f->height) + (f->name != nullptr ? std::string(" ") + f->name : "") + "\n";
  HTMLDocumentDestroy(info);
  return out;
}

TEST(FrameGeometry, RectanglesOfFramesAndNestedFramesets) {
  struct Case {
    const char *name;
    std::string doc;
    std::string rects;
  };
  // Nested sizes are worked out from the parent's cell: rows=50%,50% of 600 gives 300 each, so the
  // inner cols=25%,* starts at y 300 and divides 800 into 200 and 600. A child beyond the list
  // gets 100 pixels after the last cell, even outside the view: with rows=* the second child
  // starts at y 600. Several cases leave FRAMESET unclosed and still expect full rectangles.
  const std::vector<Case> cases = {
      {"percentages of the width", "<frameset cols=25%,75%><frame src=a name=a><frame src=b name=b></frameset>",
       "0 0 200 600 a\n200 0 600 600 b\n"},
      {"a percentage and the rest", "<frameset cols=30%,*><frame src=a><frame src=b>", "0 0 240 600\n240 0 560 600\n"},
      {"two halves", "<frameset cols=*,*><frame src=a><frame src=b>", "0 0 400 600\n400 0 400 600\n"},
      {"pixels, then the rest", "<frameset rows=150,*><frame src=a><frame src=b>", "0 0 800 150\n0 150 800 450\n"},
      {"shares in proportion", "<frameset cols=\"1*,3*\"><frame src=a><frame src=b>", "0 0 200 600\n200 0 600 600\n"},
      {"a frameset in a row divides that row",
       "<frameset rows=50%,50%><frame src=a><frameset cols=25%,*><frame src=b><frame src=c></frameset></frameset>",
       "0 0 800 300\n0 300 200 300\n200 300 600 300\n"},
      {"rows in a row",
       "<frameset rows=200,*><frameset rows=50%,50%><frame src=a><frame src=b></frameset><frame src=c></frameset>",
       "0 0 800 100\n0 100 800 100\n0 200 800 400\n"},
      {"frames beyond the list: 100 pixels", "<frameset cols=50%><frame src=a><frame src=b><frame src=c>",
       "0 0 400 600\n400 0 100 600\n500 0 100 600\n"},
      {"a frameset beyond its parent's list: 100 pixels",
       "<frameset rows=*><frame src=a><frameset cols=*,*><frame src=b><frame src=c></frameset></frameset>",
       "0 0 800 600\n0 600 400 100\n400 600 400 100\n"},
      {"no list: rows of 100 pixels", "<frameset><frame src=a><frame src=b>", "0 0 800 100\n0 100 800 100\n"},
      {"a frame without src keeps its place", "<frameset cols=*,*><frame><frame src=b>",
       "0 0 400 600\n400 0 400 600\n"},
      {"a FRAMESET inside other markup is ignored", "<p><frameset cols=*,*><frame src=a></frameset>", ""},
      {"a FRAME outside a FRAMESET is ignored", "<frame src=a>", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(FrameRects(c.doc), c.rects) << c.name;
}

// The dump of a frameset page holds just an empty root flow: words before, inside NOFRAMES and
// after the frameset are dropped. The second case expects the same after a P, where the table
// above expects no frames either. NOFRAMES text does appear when the page has no frameset.
TEST(FrameGeometry, AFramesetPageShowsNoText) {
  EXPECT_EQ(NoViewBoxes("before <frameset cols=*,*><noframes>no frames</noframes><frame src=a></frameset> after"),
            "flow 20 20 0 0 0 root\n");
  EXPECT_EQ(NoViewBoxes("<p><frameset cols=*,*></frameset>words"), "flow 20 20 0 0 0 root\n");
  EXPECT_TRUE(Contains(NoViewBoxes("<noframes>no frames</noframes>"), "\"frames\"")) << NoViewBoxes("<noframes>no frames</noframes>");
}

// The last number in a dump line follows align: the full height by default (80 of 80), half for
// middle (5 of 10), 0 for top. Widths are taken from the 760 pixels between the 20 pixel margins,
// so 50% is 380, and a right float 10 wide starts at 780 - 10 = 770. A width of -3 falls back to
// the default 300.
TEST(FrameGeometry, InlineFrameBoxes) {
  struct Case {
    std::string doc;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"<iframe src=a.html width=120 height=80></iframe>", "iframe 20 20 120 80 80"},
      {"<iframe src=a.html>fallback words</iframe>", "iframe 20 20 300 150 150"},
      {"<iframe src=a.html width=-3 height=10 align=middle></iframe>", "iframe 20 20 300 10 5"},
      {"<iframe src=a.html width=50% height=10 align=top></iframe>", "iframe 20 20 380 10 0"},
      {"<iframe src=a.html width=10 height=10 align=right></iframe>", "iframe 770 20 10 10 0 float-right"},
  };
  for (const Case &c : cases) {
    const std::string dump = NoViewBoxes(c.doc);
    EXPECT_TRUE(Contains(dump, c.line + "\n")) << c.doc << "\n" << dump;
    // Content between the IFRAME tags is for browsers without inline frames, so it must not reach
    // the layout.
    EXPECT_FALSE(Contains(dump, "fallback")) << c.doc;
  }
  // Without src there is nothing to load, and no box is made at all.
  EXPECT_FALSE(Contains(NoViewBoxes("<iframe width=10 height=10></iframe>"), "iframe"));
}

// ---------------------------------------------------------------------------
// In head windows.

class Frames : public HTMLDocumentTest {
 protected:
  // Compares whole URLs, so a longer URL that merely contains this one is not counted.
  int LoggedCount(const std::string &url) {
    const std::vector<std::string> lines = Logged();
    return static_cast<int>(std::count(lines.begin(), lines.end(), url));
  }

  // The frames' stacks of head, in the order they were made.
  std::vector<Stack *> Children(Head *head) {
    std::vector<Stack *> out;
    // The head's own stack has no parent and is left out. Frames of nested framesets are included
    // as well, whatever their depth, so the result is a flat list and an index into it depends on
    // the order of creation.
    for (Stack *s : ctx_->browser->stacks) {
      if (s->head == head && s->parent != nullptr) out.push_back(s);
    }
    return out;
  }
  // The content type is checked before the cast, because instance is an HTMLInfo just when the
  // HTML renderer made it. Returns null for a stack that has no renderer yet or shows another
  // type.
  static HTMLInfo *ShownIn(Stack *stack) {
    Render *r = StackGetRender(stack);
    if (r == nullptr || std::strcmp(r->hooks.content, "text/html") != 0) return nullptr;
    return static_cast<HTMLInfo *>(r->instance);
  }
  // Idle means no load is pending and an HTML document has been read to its end. A frame that
  // shows something other than HTML is therefore never idle, and WaitFrames would not be satisfied
  // by it.
  static bool Idle(Stack *s) { return s->pending == nullptr && ShownIn(s) != nullptr && ShownIn(s)->ended; }
  // Asking for Idle as well as the URL keeps a test from acting on a document that is still
  // arriving, when its words may not be laid out yet.
  static bool ShowingIn(Stack *s, const std::string &url) {
    const char *current = StackGetCurrentURL(s);
    return Idle(s) && current != nullptr && url == current;
  }
  // Waits until head has n frames, all idle.
  void WaitFrames(Head *head, size_t n) {
    // The list is fetched anew on each try, since frames appear while the page loads. The count is
    // compared first because all_of is true for an empty list.
    Wait([&] {
      std::vector<Stack *> c = Children(head);
      return c.size() == n && std::all_of(c.begin(), c.end(), Idle);
    });
    Settle();
  }
  // Waits until head's frames stop coming: their number unchanged for a
  // second and every one idle.
  size_t WaitFramesSettle(Head *head) {
    size_t last = 0;
    int steady = 0;
    // Up to 600 rounds of 100 ms, about a minute, and ten quiet rounds in a row end the loop
    // early. A new frame or a pending load sets the count back to 0. A page with no frames also
    // counts as steady and returns 0.
    for (int i = 0; i < 600 && steady < 10; i++) {
      TestRunFor(ctx_->app, 100);
      std::vector<Stack *> c = Children(head);
      // Weaker than Idle on purpose of the count: it asks just that nothing is pending, so a frame
      // without a finished HTML document does not hold up the wait.
      const bool idle = std::all_of(c.begin(), c.end(), [](Stack *s) { return s->pending == nullptr; });
      steady = c.size() == last && idle ? steady + 1 : 0;
      last = c.size();
    }
    // The loop can leave with less than ten steady rounds only by using up its 600 tries.
    EXPECT_EQ(steady, 10) << "frames still coming";
    return last;
  }

  // Takes document coordinates, as boxes have them, and subtracts the draw origin to get window
  // coordinates: with the origin at y 400, a word at y 500 is pointed at 100 pixels down the
  // window. It does not scroll, so the point has to be in view already.
  void PointerAt(GUI *gui, int x, int y) {
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    hh::MoveToWindow(dpy_, GUIGetWindow(gui), x - ox, y - oy);
    hh::Pump(ctx_->app, dpy_);
  }
  // Clicks the nth word text of the document stack shows.
  void ClickWord(Stack *stack, const std::string &text, int nth = 0) {
    HTMLBox b{};
    // nth counts from 0. A failed ASSERT returns from this helper alone, and the calling test goes
    // on. The stack should be idle before the call, since ShownIn may otherwise give null.
    ASSERT_TRUE(FindBox(ShownIn(stack), text, &b, nth)) << text;
    PointerAt(stack->gui, b.x + b.width / 2, b.y + b.height / 2);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    // Press and release are still in the client's buffer until this call; XSync sends them and
    // waits for the server to process them, so the pump that follows can find the resulting
    // events.
    XSync(dpy_, False);
    hh::Pump(ctx_->app, dpy_);
  }

  // The pages most tests use: a navigation frame and a main frame.
  void WritePages() {
    // The link gives this page blue pixels, which main.html lacks; that is how a test sees on
    // screen which of the two is shown.
    File("b.html", "<title>b</title><a href=x.html>blue words here</a>");
    std::string long_page = "<title>main</title>";
    // Two hundred paragraphs make the page taller than its frame, so that it has to scroll.
    for (int i = 0; i < 200; i++) long_page += "<p>line " + std::to_string(i);
    File("main.html", long_page);
    // One link for each kind of target, told apart by their words, which ClickWord looks up. Tests
    // that need other links write nav.html again before opening the head.
    File("nav.html",
         "<a href=b.html target=main>framed</a> <a href=b.html>whole</a> <a href=b.html target=_blank>blank</a> "
         "<a href=b.html target=_top>top</a> <a href=b.html target=_self>self</a> "
         "<a href=b.html target=_parent>parent</a>");
    File("top.html",
         "<title>top</title><frameset cols=25%,75%><frame src=nav.html name=nav><frame src=main.html name=main>"
         "</frameset>");
  }

  // The URL of name in dir_ served over HTTP (tests/html/form_server.py).
  std::string Serve(const std::string &name) {
    // The server is started on first use and its address kept for later calls; gtest builds a new
    // fixture for each test, so it is not shared between tests.
    if (base_.empty()) base_ = ServePython("form_server.py");
    return base_ + name;
  }

  std::string base_;
};

TEST_F(Frames, ATargetLoadsIntoItsFrameAndNoTargetReplacesTheFrameset) {
  Start();
  WritePages();
  Head *head = OpenHead("file:" + dir_ + "/top.html");
  WaitFrames(head, 2);
  // Logging starts after both frames have loaded, so the log holds just what the clicks cause.
  LogURLs();
  Stack *nav = Children(head)[0], *main = Children(head)[1];
  EXPECT_EQ(std::string(StackGetCurrentURL(nav)), FileURL("nav.html"));
  EXPECT_EQ(std::string(StackGetCurrentURL(main)), FileURL("main.html"));
  // The frames divide the head's view, and each scrolls its document.
  int width = 0, height = 0;
  ASSERT_TRUE(GUIGetDimensions(head->stack->gui, &width, &height));
  // The frames' widths are computed from the real width of the head's view, which need not be 800
  // here.
  EXPECT_EQ(nav->gui->width, width / 4);
  EXPECT_EQ(main->gui->width, width * 75 / 100);
  EXPECT_EQ(main->gui->height, height);
  int mw = 0, mh = 0;
  ASSERT_TRUE(GUIGetDimensions(main->gui, &mw, &mh));
  // The document's height exceeds that of the view, which shows that the frame has its own
  // scrollable extent.
  EXPECT_GT(mh, height);
  const unsigned long blue = Named("blue");
  EXPECT_EQ(Count(Visible(main->gui), blue), 0);

  ClickWord(nav, "framed");
  Wait([&] { return ShowingIn(main, FileURL("b.html")); });
  Settle();
  // A single entry proves that neither the frameset page nor the navigation frame was fetched
  // again.
  EXPECT_EQ(Logged(), std::vector<std::string>{FileURL("b.html")});
  EXPECT_GT(Count(Visible(main->gui), blue), 0);
  EXPECT_TRUE(Showing(head, "file:" + dir_ + "/top.html"));

  // Back in the head goes back in the frame that loaded.
  StackBack(head->stack);
  // StackBack is called on the head's stack, yet it is the frame that returns to main.html while
  // the head keeps its URL.
  Wait([&] { return ShowingIn(main, FileURL("main.html")); });
  EXPECT_TRUE(Showing(head, "file:" + dir_ + "/top.html"));

  ClickWord(nav, "whole");
  Wait([&] { return Showing(head, FileURL("b.html")); });
  // Replacing the frameset page takes its frames with it; nav and main must not be used after this
  // point.
  EXPECT_TRUE(Children(head).empty());
  // Just the last entry is compared, because going Back may have added a fetch of its own.
  EXPECT_EQ(Logged().back(), FileURL("b.html"));
}

TEST_F(Frames, TheReservedNames) {
  Start();
  WritePages();
  File("inner.html", "<frameset cols=*,*><frame src=nav.html name=nav><frame src=main.html></frameset>");
  File("outer.html", "<frameset rows=*,*><frame src=inner.html name=inner><frame src=main.html></frameset>");
  Head *head = OpenHead("file:" + dir_ + "/outer.html");
  // Four stacks: inner and its sibling from the outer page, then the two frames inside inner. The
  // frame holding a frameset counts too.
  WaitFrames(head, 4);
  // Looks the frame up by URL on each call, because the stack is replaced whenever the inner
  // frameset is left and restored. A stored pointer would be stale after the _parent step. Gives
  // null while no frame shows nav.html.
  auto nav = [&] {
    for (Stack *s : Children(head))
      if (StackGetCurrentURL(s) != nullptr && FileURL("nav.html") == StackGetCurrentURL(s)) return s;
    return static_cast<Stack *>(nullptr);
  };
  ASSERT_NE(nav(), nullptr);
  Stack *inner = nav()->parent;

  // _blank: a new head.
  const size_t heads = ctx_->browser->heads.Empty() ? 0 : 1;
  ClickWord(nav(), "blank");
  Head *blank = nullptr;
  Wait([&] {
    // The new head is recognised by what it shows; the original is skipped so that a wrong load
    // into it cannot pass for a new window.
    for (Head *it : ctx_->browser->heads)
      if (it != head && Showing(it, FileURL("b.html"))) blank = it;
    return blank != nullptr;
  });
  EXPECT_GE(heads, 1u);
  HeadDestroy(blank);

  // _self: the frame itself.
  Stack *self = nav();
  // The stack is held in self here, since nav() stops finding it once it shows b.html.
  ClickWord(self, "self");
  Wait([&] { return ShowingIn(self, FileURL("b.html")); });
  StackBack(head->stack);
  Wait([&] { return ShowingIn(self, FileURL("nav.html")); });
  Settle();

  // _parent: the frame holding the inner frameset.
  ClickWord(nav(), "parent");
  Wait([&] { return ShowingIn(inner, FileURL("b.html")); });
  // With b.html in the frame that held the frameset, the frames below it are gone, including the
  // one clicked.
  EXPECT_EQ(nav(), nullptr);
  StackBack(head->stack);
  // Back builds the inner frames again, so the wait covers both the return of the frame and the
  // end of its load.
  Wait([&] { return nav() != nullptr && Idle(nav()); });
  Settle();

  // _top: the head's own view.
  ClickWord(nav(), "top");
  Wait([&] { return Showing(head, FileURL("b.html")); });
  EXPECT_TRUE(Children(head).empty());
}

// The names main and MAIN differ in case and still both match the target, so frame names are
// compared without regard to case.
TEST_F(Frames, TwoFramesOfOneNameEachLoadOnce) {
  Start();
  WritePages();
  File("two.html",
       "<frameset cols=*,*,*><frame src=nav.html><frame src=main.html name=main><frame src=main.html name=MAIN>"
       "</frameset>");
  Head *head = OpenHead("file:" + dir_ + "/two.html");
  WaitFrames(head, 3);
  LogURLs();
  ClickWord(Children(head)[0], "framed");
  Wait([&] { return ShowingIn(Children(head)[1], FileURL("b.html")) && ShowingIn(Children(head)[2], FileURL("b.html")); });
  Settle();
  // Two fetches for two frames: the settling before this gives a repeated load time to show up in
  // the log.
  EXPECT_EQ(LoggedCount(FileURL("b.html")), 2);
  EXPECT_TRUE(ShowingIn(Children(head)[0], FileURL("nav.html")));
}

// One click on a link to a type no frame shows starts one viewer, however
// many frames the target names.
TEST_F(Frames, OneClickIntoFramesOfOneNameStartsOneViewer) {
  Start();
  WritePages();
  // Bytes of value 1 under a .tar name make a document that no frame can render, which leads to an
  // external viewer.
  File("x.tar", std::string(100, '\1'));
  // Overwrites the page from WritePages, and so has to come after that call and before the head
  // opens.
  File("nav.html", "<a href=x.tar target=main>archive</a>");
  File("three.html",
       "<frameset cols=*,*,*,*><frame src=nav.html><frame src=main.html name=main><frame src=main.html name=main>"
       "<frame src=main.html name=main></frameset>");
  Head *head = OpenHead("file:" + dir_ + "/three.html");
  WaitFrames(head, 4);
  const int windows = ctx_->window_count;
  ClickWord(Children(head)[0], "archive");
  Wait([&] { return ctx_->window_count > windows; });
  // The wait above ends at the first new window; this pause leaves time for a second or third to
  // appear before the exact count is checked.
  Settle(300);
  EXPECT_EQ(ctx_->window_count, windows + 1);
}

TEST_F(Frames, ATargetNamesFramesOfItsOwnHeadOnly) {
  Start();
  WritePages();
  Head *first = OpenHead("file:" + dir_ + "/top.html");
  WaitFrames(first, 2);
  Head *second = OpenHead("file:" + dir_ + "/top.html");
  WaitFrames(second, 2);
  // Both heads hold a frame named main, and logging starts once both are loaded, so a single entry
  // later means that one of the two frames was loaded.
  LogURLs();
  ClickWord(Children(second)[0], "framed");
  Wait([&] { return ShowingIn(Children(second)[1], FileURL("b.html")); });
  Settle();
  EXPECT_TRUE(ShowingIn(Children(first)[1], FileURL("main.html")));
  EXPECT_EQ(Logged(), std::vector<std::string>{FileURL("b.html")});
}

// A frame without a size has no view: a target naming it keeps the request
// for the view it never gets, and lets it go with the page.
TEST_F(Frames, AFrameWithoutAViewTakesATargetSafely) {
  Start();
  WritePages();
  // 100% takes the full width and leaves 0 for the star, so the frame named main gets no stack and
  // the wait below expects one frame.
  File("zero.html", "<frameset cols=100%,*><frame src=nav.html><frame src=main.html name=main></frameset>");
  Head *head = OpenHead("file:" + dir_ + "/zero.html");
  WaitFrames(head, 1);
  LogURLs();
  ClickWord(Children(head)[0], "framed");
  // The second click meets a frame that already keeps a request, so replacing a kept request is
  // covered too.
  ClickWord(Children(head)[0], "framed");
  Settle(200);
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(Children(head).size(), 1u);
  // Leaving the page while the request is still kept exercises its release along with the frame.
  ClickWord(Children(head)[0], "whole");
  Wait([&] { return Showing(head, FileURL("b.html")); });
}

struct SelfCase {
  const char *name;
  const char *page;  // %s: the page's own file name
  // Number of frames at which loading must stop, as Children counts them, without the head's own
  // view.
  size_t frames;
  // Start of the message on stderr; the page's file name must follow it directly.
  const char *message;
};

TEST_F(Frames, PagesThatLoadThemselvesStop) {
  Start();
  // One frame per page adds one level at a time and meets the depth limit. Three per page grow as
  // 3, 9, 27 and two as 2, 4, 8, so these meet the limit on frames per head first.
  const std::vector<SelfCase> cases = {
      {"one frame, nesting", "<frameset rows=*><frame src=%s></frameset>", kHTMLMaxFrameDepth,
       "Frames nested too deep; not loaded: "},
      {"three frames, tripling", "<frameset cols=*,*><frame src=%s><frame src=%s><frame src=%s></frameset>", kHTMLMaxFramesPerHead,
       "Too many frames in this window; not loaded: "},
      {"two inline frames, doubling",
       "<iframe src=%s width=300 height=200></iframe><iframe src=%s width=300 height=200></iframe>",
       kHTMLMaxFramesPerHead, "Too many frames in this window; not loaded: "},
  };
  int n = 0;
  for (const SelfCase &c : cases) {
    const std::string name = "self" + std::to_string(n++) + ".html";
    char page[256];
    // The name is passed three times for the page with three %s; formats with fewer ignore the
    // surplus arguments.
    std::snprintf(page, sizeof page, c.page, name.c_str(), name.c_str(), name.c_str());
    // Capture has to begin before the head opens and end after the frames settle, because the
    // message comes at some point during loading.
    testing::internal::CaptureStderr();
    Head *head = OpenHead(File(name, page));
    const size_t frames = WaitFramesSettle(head);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(frames, c.frames) << c.name;
    EXPECT_TRUE(Contains(err, c.message + name)) << c.name << ": " << err;
    HeadDestroy(head);
    TestRunFor(ctx_->app, 50);
  }
}

// An inline frame whose document cannot be loaded loses its view and says
// why in its box (outlined, at the default size); a link targeting it loads
// into it all the same.
TEST_F(Frames, AnInlineFrameThatFailsSaysWhy) {
  Start();
  File("b.html", "<title>b</title>found words");
  Head *head = OpenHead(File("if.html", "<iframe src=missing.html name=box></iframe> after <a href=b.html target=box>load</a>"));
  HTMLInfo *info = Shown(head);
  // Waits for both signs of failure: the reason stored in the frame, and the frame's stack gone
  // from the head.
  Wait([&] { return HTMLFirstFrame(info) != nullptr && HTMLFirstFrame(info)->why != nullptr && Children(head).empty(); });
  Settle();
  const HTMLFrame *frame = HTMLFirstFrame(info);
  EXPECT_TRUE(Contains(frame->why, "missing.html")) << frame->why;
  EXPECT_EQ(Message(head), frame->why);
  ASSERT_NE(frame->box, nullptr);
  // A copy of the box, so the pixel checks below keep using the same coordinates.
  const HTMLBox box = *frame->box;
  EXPECT_EQ(box.width, kHTMLInlineFrameWidth);
  EXPECT_EQ(box.height, kHTMLInlineFrameHeight);
  const unsigned long black = Named("black");
  EXPECT_EQ(Pixels(head->stack->gui, box.x, box.y, 1, 1)[0], black) << "outlined";
  EXPECT_GT(Count(Pixels(head->stack->gui, box.x + 1, box.y + 1, box.width - 2, 20), black), 20) << "a line of text";
  // Starts 30 rows down, below the one line of text, and ends 2 rows short of the bottom to leave
  // out the outline: for a height of 150, that is 118 rows from 30 to 147.
  EXPECT_EQ(Count(Pixels(head->stack->gui, box.x + 1, box.y + 30, box.width - 2, box.height - 32), black), 0)
      << "one line";
  ClickWord(head->stack, "load");
  // The frame gets a stack again, found by the name box although its first load failed.
  Wait([&] { return Children(head).size() == 1 && ShowingIn(Children(head)[0], FileURL("b.html")); });
}

TEST_F(Frames, InlineFrameSourcesAreSeenFromTheBase) {
  Start();
  mkdir((dir_ + "/sub").c_str(), 0700);
  File("sub/in.html", "<title>in</title>inner words");
  Head *head = OpenHead(File("base.html", "<base href=sub/>words <iframe src=in.html width=200 height=100></iframe>"));
  WaitFrames(head, 1);
  Stack *frame = Children(head)[0];
  // in.html is resolved against the base sub/, not against the directory of the page itself.
  EXPECT_EQ(std::string(StackGetCurrentURL(frame)), FileURL("sub/in.html"));
  // The frame's view is where its box is.
  HTMLBox words{};
  ASSERT_TRUE(FindBox(Shown(head), "words", &words));
  EXPECT_EQ(frame->gui->width, 200);
  EXPECT_EQ(frame->gui->height, 100);
}

// A page that came over the network loads no local file into its frames.
TEST_F(Frames, FrameSourcesFollowTheNetworkRule) {
  Start();
  File("main.html", "<title>main</title>main words");
  const std::string local = "file:" + dir_ + "/main.html";
  // The first source is a file URL and is refused; the second is relative and so becomes an HTTP
  // URL on the page's server.
  File("net.html", "<frameset cols=*,*><frame src=\"" + local + "\"><frame src=main.html></frameset>");
  File("inet.html", "<iframe src=\"" + local + "\" width=100 height=100></iframe>"
                    "<iframe src=main.html width=100 height=100></iframe>");
  for (const char *page : {"net.html", "inet.html"}) {
    testing::internal::CaptureStderr();
    Head *head = OpenHead(Serve(page));
    // The refused frame has no stack, so one frame is expected and index 0 below is the second
    // frame of the markup.
    WaitFrames(head, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(StackGetCurrentURL(Children(head)[0])), Serve("main.html")) << page;
    EXPECT_TRUE(Contains(err, "Not loading " + local)) << page << ": " << err;
    HeadDestroy(head);
  }
  // From a local page the same frames load.
  File("lnet.html", "<frameset cols=*,*><frame src=\"" + local + "\"><frame src=main.html></frameset>");
  // The markup matches net.html; what differs is that the page is opened by a file URL, and now
  // two frames are expected.
  Head *head = OpenHead("file:" + dir_ + "/lnet.html");
  WaitFrames(head, 2);
}

}  // namespace
