// Links on laid-out pages in real head windows, driven by real pointer
// events (XTEST): the message line while the pointer moves over and off
// links, the red highlight of a followed link and its timer, jumps to named
// targets (far below what a window can address too), BASE, links followed
// and Back, the buttons' actions, targets and frames; and the URLs links
// make (fragments of the document itself, ISMAP coordinates).
#include <gtest/gtest.h>

#include "html/load.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/head_helpers.h"
#include "browser/window_helpers.h"
#include "foundation/list.h"
#include "html/inline.h"
#include "html/layout.h"
#include "html/module.h"
#include "html_helpers.h"
#include "markup/ml.h"
#include "widgets/TextField.h"

namespace {

class Links : public HTMLDocumentTest {
 protected:
  // The pointer to document point (x, y) of gui's view, which must be in
  // sight.
  void PointerAt(GUI *gui, int x, int y) {
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    hh::MoveToWindow(dpy_, GUIGetWindow(gui), x - ox, y - oy);
    hh::Pump(ctx_->app, dpy_);
  }
  void ClickAt(GUI *gui, int x, int y, unsigned button = 1) {
    PointerAt(gui, x, y);
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
    hh::Pump(ctx_->app, dpy_);
  }

  // The middle of the nth word box text of the page head shows.
  HTMLBox Word(Head *head, const std::string &text, int nth = 0) {
    HTMLBox b{};
    EXPECT_TRUE(FindBox(Shown(head), text, &b, nth)) << text;
    return b;
  }
  void PointAtWord(Head *head, const std::string &text, int nth = 0) {
    const HTMLBox b = Word(head, text, nth);
    PointerAt(head->stack->gui, b.x + b.width / 2, b.y + b.height / 2);
  }
  void ClickWord(Head *head, const std::string &text, unsigned button = 1) {
    const HTMLBox b = Word(head, text);
    ClickAt(head->stack->gui, b.x + b.width / 2, b.y + b.height / 2, button);
  }

  // How a word is drawn: its pixels of the colour name.
  int Ink(Head *head, const std::string &text, const char *name) {
    const HTMLBox b = Word(head, text);
    return Count(Pixels(head->stack->gui, b.x, b.y, b.width, b.height), Named(name));
  }
  bool Red(Head *head, const std::string &text) {
    return Ink(head, text, "red") > 0 && Ink(head, text, "blue") == 0;
  }
  bool Blue(Head *head, const std::string &text) {
    return Ink(head, text, "blue") > 0 && Ink(head, text, "red") == 0;
  }

  // The newest target named name of the page head shows.
  static const HTMLAnchor *Target(Head *head, const std::string &name) {
    for (const HTMLAnchor *a : Shown(head)->view.anchors) {
      if (a->name != nullptr && name == a->name) return a;
    }
    return nullptr;
  }

  // Opens url in a new head and runs the loop until its page is laid out
  // whole; *yielded says whether a resume task stood scheduled after the
  // data had ended (layout gave the loop back between slices).
  Head *OpenLaidOut(const std::string &url, bool *yielded) {
    Head *head = HeadCreate(ctx_, RequestCreate(ctx_, url.c_str(), nullptr), nullptr);
    *yielded = false;
    Wait([&] {
      if (!Showing(head, url)) return false;
      const HTMLInfo *info = Shown(head);
      if (info == nullptr || !info->ended) return false;
      if (info->resume_task != nullptr) *yielded = true;
      return info->resume_task == nullptr;
    });
    return head;
  }

};

constexpr char kLinks[] =
    "<title>links</title>\n"
    "<p>Plain words then <a href=\"b.html\">the second page</a> and more words.\n"
    "<p><a href=\"#nowhere\">one two three</a> and <a href=\"#none\">four five</a>\n"
    "<p><a>bare</a> <a class=x>naked</a> <a href=\"#top\">upward</a> <a href=\"nosuch:thing\">odd</a>\n"
    "<p>left <a href=\"b.html\">edge</a> right\n";

TEST_F(Links, MotionShowsWhereALinkLeadsAndClearsOffIt) {
  Start();
  File("b.html", "<title>b</title>second");
  Head *head = Page("links.html", kLinks);
  ASSERT_NE(Shown(head), nullptr);

  PointAtWord(head, "second");
  EXPECT_EQ(Message(head), FileURL("b.html"));
  PointAtWord(head, "Plain");
  EXPECT_EQ(Message(head), "");

  // A fragment of the document itself: its own URL, not the root's.
  PointAtWord(head, "upward");
  EXPECT_EQ(Message(head), FileURL("links.html") + "#top");
  PointAtWord(head, "odd");
  EXPECT_EQ(Message(head), "Cannot handle nosuch:thing");

  // Moving within a link, or over text that is no link, leaves what the
  // line was given since alone.
  PointAtWord(head, "the");
  EXPECT_EQ(Message(head), FileURL("b.html"));
  HeadPrintMessage(head, "Loaded.");
  PointAtWord(head, "page");
  EXPECT_EQ(Message(head), "Loaded.");
  PointAtWord(head, "more");
  EXPECT_EQ(Message(head), "");
  HeadPrintMessage(head, "Loaded.");
  PointAtWord(head, "words.");
  EXPECT_EQ(Message(head), "Loaded.");
}

bool FindPicture(HTMLInfo *info, HTMLBox *b, void *closure) {
  if (b->kind->children != nullptr) return HTMLBoxChildren(info, b, nullptr, FindPicture, closure);
  if (std::strcmp(b->kind->name, "image") != 0) return true;
  *static_cast<HTMLBox *>(closure) = *b;
  return false;
}

// A picture in a link shows the link while the pointer is on it; coming
// back to the page's text, the line is cleared or shows the text's link.
TEST_F(Links, MotionOffAPictureBackToTheText) {
  Start();
  File("a.html", "<title>a</title>a");
  File("b.html", "<title>b</title>b");
  File("g.ppm", "P6\n30 20\n255\n" + std::string(30 * 20 * 3, '\x40'));
  Head *head = Page("pic.html", "<p>plain words <a href=a.html>text link</a> more <a href=b.html><img src=g.ppm "
                                "width=30 height=20></a>");
  HTMLInfo *info = Shown(head);
  Wait([&] { return HTMLInlinesSettled(info); });
  Settle(100);
  HTMLBox pic{};
  HTMLBoxChildren(info, info->layout.root_box, nullptr, FindPicture, &pic);
  ASSERT_EQ(pic.width, 30);
  for (const char *word : {"plain", "text"}) {
    PointAtWord(head, word);
    PointerAt(head->stack->gui, pic.x + 10, pic.y + 10);
    EXPECT_EQ(Message(head), FileURL("b.html"));
    PointAtWord(head, word);
    EXPECT_EQ(Message(head), std::string(word) == "text" ? FileURL("a.html") : "") << word;
  }
}

// A clicked link is red for the whole time-out from its click, then blue
// again. The checks bound times from below only (a timer never ends early,
// however loaded the machine; one that ends late only makes the wait
// longer): the link is still red until the time-out has passed, and a
// second click starts the time over.
TEST_F(Links, AClickTurnsTheLinkRedUntilTheTimeOut) {
  constexpr long long kTimeOut = 2000;
  Start({}, "html.selectTimeOut: 2000\n");
  Head *head = Page("links.html", kLinks);
  ASSERT_NE(Shown(head), nullptr);
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  for (const char *w : {"one", "two", "three", "four", "five"}) EXPECT_TRUE(Blue(head, w)) << w;

  const Clock::time_point first = Clock::now();
  ClickWord(head, "two");
  for (const char *w : {"one", "two", "three"}) EXPECT_TRUE(Red(head, w)) << w;
  EXPECT_TRUE(Blue(head, "four"));
  EXPECT_TRUE(Blue(head, "Plain") || Ink(head, "Plain", "black") > 0);
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return !Red(head, "one"); }, 20000));
  EXPECT_GE(since(first), kTimeOut) << "red for the whole time-out";
  for (const char *w : {"one", "two", "three"}) EXPECT_TRUE(Blue(head, w)) << w;

  // A second click half-way: the first link is blue at once, the second red
  // for the whole time from the second click.
  ClickWord(head, "two");
  TestRunFor(ctx_->app, kTimeOut / 2);
  const Clock::time_point second = Clock::now();
  ClickWord(head, "five");
  for (const char *w : {"four", "five"}) EXPECT_TRUE(Red(head, w)) << w;
  for (const char *w : {"one", "two", "three"}) EXPECT_TRUE(Blue(head, w)) << w;
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return !Red(head, "four"); }, 20000));
  EXPECT_GE(since(second), kTimeOut) << "the second click starts the time-out over";
  Settle();
  for (const char *w : {"one", "two", "three", "four", "five"}) EXPECT_TRUE(Blue(head, w)) << w;
  EXPECT_EQ(Shown(head)->view.select_timeout, nullptr);
}

TEST_F(Links, AnAWithNeitherAttributeIsPlainText) {
  Start();
  Head *head = Page("links.html", kLinks);
  ASSERT_NE(Shown(head), nullptr);
  for (const char *w : {"bare", "naked"}) {
    EXPECT_GT(Ink(head, w, "black"), 0) << w;
    EXPECT_EQ(Ink(head, w, "blue"), 0) << w;
    EXPECT_EQ(Word(head, w).element->tag->id, HTMLTagId::P) << w;
  }
  const std::string before = Message(head);
  PointAtWord(head, "bare");
  ClickWord(head, "bare");
  EXPECT_EQ(Message(head), before);
  EXPECT_EQ(Shown(head)->view.select_timeout, nullptr);
}

TEST_F(Links, APointOnABoxEdgeIsOutsideIt) {
  Start();
  Head *head = Page("links.html", kLinks);
  HTMLInfo *info = Shown(head);
  ASSERT_NE(info, nullptr);
  const HTMLBox b = Word(head, "edge");
  const MLToken *link = b.element->anchor;
  ASSERT_NE(link, nullptr);
  const int mx = b.x + b.width / 2, my = b.y + b.height / 2;
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {
      {b.x, my, false},           {b.x + 1, my, true},           {b.x + b.width, my, false},
      {b.x + b.width - 1, my, true}, {mx, b.y, false},            {mx, b.y + 1, true},
      {mx, b.y + b.height, false}, {mx, b.y + b.height - 1, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HTMLLinkAt(info, c.x, c.y), c.inside ? link : nullptr) << c.x << "," << c.y;

  PointerAt(head->stack->gui, b.x + 1, my);
  EXPECT_EQ(Message(head), FileURL("b.html"));
  PointerAt(head->stack->gui, b.x, my);
  EXPECT_EQ(Message(head), "");
}

// A page of numbered lines, a target far down (beyond what a window can
// address) and one near the top, and links to them at the top.
std::string LongPage(int lines, int far_line) {
  std::string page =
      "<title>long</title><p><a href=\"#far\">lower</a> <a href=\"#FAR\">upper</a> "
      "<a href=\"#near\">near</a> <a href=\"#missing\">missing</a>\n<p>";
  for (int i = 1; i <= lines; i++) {
    if (i == 40) page += "<a name=near></a>";
    if (i == far_line) page += "<a name=Far>target</a>";
    page += "line " + std::to_string(i) + "<br>\n";
  }
  return page;
}

TEST_F(Links, FragmentsScrollToNamedTargetsIgnoringCase) {
  Start();
  Head *head = Page("long.html", LongPage(4000, 3000));
  ASSERT_NE(Shown(head), nullptr);
  const HTMLAnchor *far = Target(head, "Far"), *near = Target(head, "near");
  ASSERT_NE(far, nullptr);
  ASSERT_NE(near, nullptr);
  EXPECT_GT(far->box->y, 40000);
  EXPECT_EQ(far->box->width, 2);
  EXPECT_EQ(far->box->height, 2);

  for (const char *link : {"lower", "upper"}) {
    GUISetScrollPosition(head->stack->gui, 0, 0);
    Settle();
    ClickWord(head, link);
    Settle();
    EXPECT_EQ(ScrollY(head), far->box->y) << link;
    // The target's line is drawn at the top of the view.
    const HTMLBox word = Word(head, "target");
    EXPECT_GT(Count(Pixels(head->stack->gui, word.x, word.y, word.width, word.height), Named("black")),
              0);
  }
  GUISetScrollPosition(head->stack->gui, 0, 0);
  Settle();
  ClickWord(head, "near");
  Settle();
  EXPECT_EQ(ScrollY(head), near->box->y);
  // A name no target has leaves the view alone.
  GUISetScrollPosition(head->stack->gui, 0, 0);
  Settle();
  ClickWord(head, "missing");
  Settle();
  EXPECT_EQ(ScrollY(head), 0);
  EXPECT_FALSE(HTMLGoToAnchor(Shown(head), "nowhere"));
  EXPECT_TRUE(HTMLGoToAnchor(Shown(head), "NEAR"));
  EXPECT_EQ(ScrollY(head), near->box->y);
}

TEST_F(Links, TheURLsFragmentIsShownWhenThePageEnds) {
  Start();
  const std::string url = File("long.html", LongPage(4000, 3000)) + "#far";
  Head *head = OpenHead(url);
  Wait([&] { return Shown(head) != nullptr && Shown(head)->ended; });
  Settle();
  const HTMLAnchor *far = Target(head, "Far");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(ScrollY(head), far->box->y);
}

TEST_F(Links, RelativeLinksAreSeenFromBase) {
  Start();
  LogURLs();
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  File("sub/target.html", "<title>target</title>arrived");
  const std::string absolute = File("absolute.html", "<base href=\"file:" + dir_ +
                                                         "/sub/\"><a href=\"target.html\">go there</a>");
  // A relative BASE is seen from the document's own URL.
  const std::string relative =
      File("relative.html", "<base href=\"sub/\"><a href=\"target.html\">go there</a>");
  for (const std::string &page : {absolute, relative}) {
    Head *head = OpenHead(page);
    Wait([&] { return Shown(head) != nullptr && Shown(head)->ended; });
    Settle();
    PointAtWord(head, "there");
    EXPECT_EQ(Message(head), FileURL("sub/target.html")) << page;
    ClickWord(head, "go");
    Wait([&] { return Showing(head, FileURL("sub/target.html")); });
    HeadDestroy(head);
  }
  const std::vector<std::string> want = {absolute, FileURL("sub/target.html"), relative,
                                         FileURL("sub/target.html")};
  EXPECT_EQ(Logged(), want);
}

TEST_F(Links, AFollowedLinkAndBackKeepTheScrollPosition) {
  Start();
  LogURLs();
  File("b.html", "<title>b</title>second");
  std::string page = "<title>long</title>";
  for (int i = 1; i <= 3000; i++) page += "line " + std::to_string(i) + "<br>\n";
  page += "<a href=\"b.html\">onward</a><br>\n";
  for (int i = 1; i <= 100; i++) page += "after " + std::to_string(i) + "<br>\n";
  const std::string url = File("long.html", page);
  Head *head = Page("long.html", page);
  const HTMLBox b = Word(head, "onward");
  GUISetScrollPosition(head->stack->gui, 0, -(b.y - 100));
  Settle();
  const int scrolled = ScrollY(head);
  EXPECT_EQ(scrolled, b.y - 100);
  ClickWord(head, "onward");
  Wait([&] { return Showing(head, FileURL("b.html")); });
  EXPECT_EQ(ScrollY(head), 0);
  StackBack(head->stack);
  Wait([&] { return Shown(head) != nullptr && Shown(head)->ended && Showing(head, url); });
  Settle();
  EXPECT_EQ(ScrollY(head), scrolled);
  const std::vector<std::string> want = {url, FileURL("b.html"), url};
  EXPECT_EQ(Logged(), want);
}

TEST_F(Links, ButtonThreeViewsAndButtonTwoDownloads) {
  const std::string viewed = TestTempDir() + "/viewed.html";
  const std::string mailcap = TestTempDir() + "/mailcap";
  TestWriteFile(mailcap, "text/html; cp %s " + viewed + "\n");
  Start({}, "view.capFiles: " + mailcap + "\n");
  File("b.html", "<title>b</title>second");
  Head *head = Page("links.html", kLinks);
  ClickWord(head, "second", 3);
  EXPECT_TRUE(TestRunUntil(
      ctx_->app, [&] { return TestReadFile(viewed) == "<title>b</title>second"; }, 5000));
  // The status window goes once the viewer runs; the download window comes
  // up where the pointer is, over the page.
  EXPECT_TRUE(TestRunUntil(ctx_->app, [&] { return wh::Shells(dpy_, "view").empty(); }, 5000));
  ClickWord(head, "second", 2);
  EXPECT_TRUE(TestRunUntil(ctx_->app, [&] { return !wh::Shells(dpy_, "download").empty(); }, 5000));
  // The page itself stays.
  EXPECT_EQ(StackHistoryLength(head->stack), 1);
  EXPECT_NE(Shown(head), nullptr);
}

// A target no frame has: the link is followed as if it named none.
TEST_F(Links, ATargetNoFrameHasIsFollowedHere) {
  Start();
  File("b.html", "<title>b</title>second");
  Head *head = Page("target.html", "<a href=\"b.html\" target=\"main\">framed link</a>");
  ClickWord(head, "framed");
  Wait([&] { return Showing(head, FileURL("b.html")); });
}

// A link in a frame replaces the view the frame is in.
TEST_F(Links, ALinkInAFrameLoadsIntoTheParentView) {
  Start();
  File("b.html", "<title>b</title>second");
  const std::string inner = File("inner.html", "<a href=\"b.html\">out of the frame</a>");
  Head *head = Page("outer.html", "<title>outer</title>outer page");
  Stack *frame = StackCreateChild(head->stack, 20, 40, 300, 100);
  StackOpen(frame, RequestCreate(ctx_, inner.c_str(), nullptr));
  Render *r = nullptr;
  Wait([&] {
    r = StackGetRender(frame);
    return r != nullptr && static_cast<HTMLInfo *>(r->instance)->ended;
  });
  Settle();
  HTMLInfo *info = static_cast<HTMLInfo *>(r->instance);
  HTMLBox b{};
  ASSERT_TRUE(FindBox(info, "frame", &b));
  ClickAt(frame->gui, b.x + b.width / 2, b.y + b.height / 2);
  Wait([&] { return Showing(head, FileURL("b.html")); });
  EXPECT_EQ(std::string(StackGetCurrentURL(frame)), inner);
  StackDestroy(frame);
}

TEST_F(Links, ISMAPCoordinatesGoBeforeTheFragment) {
  Start();
  Head *head = Page("map.html", "<a href=\"cgi/map#m\">mapped</a> <a href=\"#here\">here</a>");
  LogURLs();
  HTMLInfo *info = Shown(head);
  const MLToken *mapped = Word(head, "mapped").element->anchor;
  EXPECT_TRUE(HTMLFollowLink(info, mapped, 3, 4, {RenderVerb::open, true}, true));
  TestRunFor(ctx_->app, 50);
  ASSERT_FALSE(Logged().empty());
  EXPECT_EQ(Logged().back(), FileURL("cgi/map?3,4#m"));
  // A fragment of the page itself stays here, ISMAP or not.
  const MLToken *here = Word(head, "here").element->anchor;
  EXPECT_TRUE(HTMLFollowLink(info, here, 3, 4, {RenderVerb::open, true}, true));
  EXPECT_EQ(Logged().size(), 1u);
  EXPECT_FALSE(HTMLFollowLink(info, nullptr, 0, 0, {RenderVerb::open, true}, false));
}

TEST_F(Links, LoadURLJumpsOrLoads) {
  Start();
  File("b.html", "<title>b</title>second");
  Head *head = Page("long.html", LongPage(4000, 3000));
  LogURLs();
  HTMLInfo *info = Shown(head);
  EXPECT_FALSE(HTMLLoadURL(info, nullptr, RenderVerb::open));
  EXPECT_TRUE(HTMLLoadURL(info, "#FAR", RenderVerb::open));
  EXPECT_EQ(ScrollY(head), Target(head, "Far")->box->y);
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(HTMLLoadURL(info, "nosuch:thing", RenderVerb::open));
  EXPECT_TRUE(HTMLLoadURL(info, "b.html", RenderVerb::open));
  Wait([&] { return Showing(head, FileURL("b.html")); });
  EXPECT_EQ(Logged(), std::vector<std::string>{FileURL("b.html")});
}

// ---------------------------------------------------------------------------
// URLs, without a view.

TEST(LinkURLs, AFragmentReferenceKeepsTheDocumentsPathAndQuery) {
  BrowserContext *ctx = NoViewContext();
  struct Case {
    const char *document, *href, *want;
  };
  const Case cases[] = {
      {"http://h/d/page.html?q=1#old", "#x", "http://h/d/page.html?q=1#x"},
      {"http://h/d/page.html", "#", "http://h/d/page.html#"},
      {"http://h/d/page.html", "other.html#x", "other.html#x"},
      {nullptr, "#x", "#x"},
  };
  for (const Case &c : cases) {
    HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), ctx, c.document);
    EXPECT_EQ(HTMLReferenceURL(info, c.href), c.want) << c.href;
    HTMLDocumentDestroy(info);
  }
}

TEST(LinkURLs, MapCoordinatesGoBeforeTheFragment) {
  struct Case {
    const char *href;
    int x, y;
    const char *want;
  };
  const Case cases[] = {
      {"/map", 3, 4, "/map?3,4"},
      {"/map#m", 3, 4, "/map?3,4#m"},
      {"/cgi?a=1#x#y", 0, -1, "/cgi?a=1?0,-1#x#y"},
      {"", 10, 20, "?10,20"},
  };
  for (const Case &c : cases) EXPECT_EQ(HTMLMapURL(c.href, c.x, c.y), c.want) << c.href;
}

// A long page in a view is laid out in slices, the loop turning between
// them (a resume task stands scheduled after the data has ended), and comes
// out as one piece: every paragraph one step below the one before, across
// the places where a slice stopped.
TEST_F(Links, ALongPageIsLaidOutInSlicesBetweenTurnsOfTheLoop) {
  Start();
  constexpr int kParagraphs = 200000;
  std::string html = "<title>long</title>\n";
  for (int i = 0; i < kParagraphs; i++) html += "<p>p" + std::to_string(i) + "\n";
  const std::string url = File("long.html", html);
  bool yielded = false;
  Head *head = OpenLaidOut(url, &yielded);
  EXPECT_TRUE(yielded);
  HTMLInfo *info = Shown(head);
  HTMLBox first{}, second{};
  ASSERT_TRUE(FindBox(info, "p0", &first));
  ASSERT_TRUE(FindBox(info, "p1", &second));
  const int step = second.y - first.y;
  ASSERT_GT(step, 0);
  for (int i : {2, 1000, 54321, 100000, kParagraphs - 1}) {
    HTMLBox b{};
    ASSERT_TRUE(FindBox(info, "p" + std::to_string(i), &b)) << i;
    EXPECT_EQ(b.y - first.y, static_cast<long long>(i) * step) << i;
    EXPECT_EQ(b.x, first.x) << i;
  }
  HeadDestroy(head);
}

// So is one long text of preformatted lines: a slice can stop inside it.
TEST_F(Links, LongPreformattedTextIsLaidOutInSlices) {
  Start();
  constexpr int kLines = 400000;
  std::string html = "<title>long</title><pre>";
  for (int i = 0; i < kLines; i++) html += "l" + std::to_string(i) + "\n";
  html += "last</pre>";
  const std::string url = File("pre.html", html);
  bool yielded = false;
  Head *head = OpenLaidOut(url, &yielded);
  EXPECT_TRUE(yielded);
  HTMLInfo *info = Shown(head);
  HTMLBox first{}, second{};
  ASSERT_TRUE(FindBox(info, "l0", &first));
  ASSERT_TRUE(FindBox(info, "l1", &second));
  const int step = second.y - first.y;
  ASSERT_GT(step, 0);
  for (int i : {2, 4095, 4096, 4097, 123456, kLines - 1, kLines}) {
    HTMLBox b{};
    const std::string text = i == kLines ? "last" : "l" + std::to_string(i);
    ASSERT_TRUE(FindBox(info, text, &b)) << i;
    EXPECT_EQ(b.y - first.y, static_cast<long long>(i) * step) << i;
    EXPECT_EQ(b.x, first.x) << i;
  }
  HeadDestroy(head);
}

// A target is a 2 x 2 box, baseline 0, where its A starts, with or without
// "href"; an A with neither attribute adds nothing.
TEST(LinkBoxes, ANamedTargetIsATwoByTwoBox) {
  EXPECT_EQ(NoViewBoxes("<a name=x></a>word <a name=y href=b.html>both</a> <a>bare</a>"),
            "flow 20 20 88 16 0 root\n"
            "  target 20 20 2 2 0\n"
            "  text 22 20 24 16 14 \"word\"\n"
            "  space 46 20 6 16 14\n"
            "  target 52 20 2 2 0\n"
            "  text 54 20 24 16 14 \"both\"\n"
            "  space 78 20 6 16 14\n"
            "  text 84 20 24 16 14 \"bare\"\n");
}

}  // namespace
