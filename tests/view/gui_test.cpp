/*
 * Checks the document view against a live X server: its size, scroll bars, scrolling of very large
 * documents, event routing, colours and nested views. The fixture makes a fresh top-level view on
 * the shared context for each test, and Attach hooks a recording renderer to it where one is
 * needed. Input goes in as server events, direct action calls or scroll bar callbacks; the tests
 * then read back the recorder's log, widget geometry or pixels. Scroll positions are zero or
 * negative, being the document's place relative to the clip, so tests negate them to get an offset
 * into the document.
 */
#include <gtest/gtest.h>

#include "view/gui.h"

#include <X11/Xaw/Scrollbar.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/mempool.h"
#include "gui_helpers.h"
#include "view/render.h"

namespace {

// A renderer that records the events it is given and paints exposed areas.
struct Recorder {
  // Gets one entry per select, together with points, so the same index in both belongs to one
  // click.
  std::vector<std::string> actions;
  std::vector<std::pair<int, int>> points;
  int motions = 0;
  std::pair<int, int> moved_to;
  struct Rect {
    int x, y, width, height;
  };
  std::vector<Rect> exposed;  // document coordinates
  GUI *gui = nullptr;
  unsigned long paint = 0;
  bool do_paint = false;
};

// The hooks carry no closure, so this is how RecInit learns which recorder to use. It must point
// at the right one before RenderCreate is called; a test with two renderers switches it in
// between.
Recorder *g_rec = nullptr;

// The pointer returned here is what the other hooks receive as inst, so each renderer keeps its
// own recorder even after g_rec has moved on.
void *RecInit(Render *render, void *, void *) {
  g_rec->gui = RenderGetGUI(render);
  return g_rec;
}
void RecNop(void *) {}
// A click the user did not make would show in the log.
int RecSelect(void *inst, int x, int y, RenderClick click) {
  auto *r = static_cast<Recorder *>(inst);
  r->actions.push_back(std::string(VerbName(click.verb)) + (click.by_user ? "" : " (not the user's)"));
  r->points.push_back({x, y});
  return 1;
}
int RecMotion(void *inst, int x, int y) {
  static_cast<Recorder *>(inst)->motions++;
  static_cast<Recorder *>(inst)->moved_to = {x, y};
  return 1;
}
// Logs the area as given and, with do_paint set, fills it. The area is in document coordinates
// while drawing is in window coordinates, so the draw origin is subtracted: with an origin of
// 40000, document x 50050 is painted at window x 10050.
void RecExpose(void *inst, int x, int y, int w, int h) {
  auto *r = static_cast<Recorder *>(inst);
  r->exposed.push_back({x, y, w, h});
  if (r->do_paint) {
    Display *dpy = GUIGetDisplay(r->gui);
    GC gc = XCreateGC(dpy, GUIGetWindow(r->gui), 0, nullptr);
    XSetForeground(dpy, gc, r->paint);
    int ox, oy;
    GUIGetDrawOrigin(r->gui, &ox, &oy);
    XFillRectangle(dpy, GUIGetWindow(r->gui), gc, x - ox, y - oy, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
    XFreeGC(dpy, gc);
  }
}

const RenderHooks kRecHooks = {
    .content = "test/recorder",
    .closure = nullptr,
    .init = RecInit,
    .add = RecNop,
    .end = RecNop,
    .destroy = RecNop,
    .expose = RecExpose,
    .cancel = RecNop,
    .getstate = nullptr,
    .class_destroy = nullptr,
    .title = nullptr,
    .search = nullptr,
    .select = RecSelect,
    .motion = RecMotion,
    .pixels_held = nullptr,
    .pixels_left = nullptr,
    .freestate = nullptr,
};

// Holds the last resize notice and the number of them, so that a test can tell a notice that came
// twice from one that came once.
struct ResizeLog {
  int calls = 0;
  int width = 0, height = 0;
  GUI *gui = nullptr;
};

// The closure is the ResizeLog handed over when the view was created; the view passes it back
// untouched.
void LogResize(GUI *gui, void *closure, int width, int height) {
  auto *log = static_cast<ResizeLog *>(closure);
  log->calls++;
  log->width = width;
  log->height = height;
  log->gui = gui;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = GuiTestContext();
    ASSERT_NE(ctx, nullptr);
    dpy = ctx->display;
    gui = GuiTestToplevel(ctx, &shell, LogResize, &resize_log);
    view = GuiTestView(gui);
    // The bars' thickness is measured, not assumed, and the expected sizes below are worked out
    // from it.
    vbw = view.vert_bar->core.width;
    hbh = view.horiz_bar->core.height;
    g_rec = &rec;
  }
  void TearDown() override {
    // The renderer goes before the view it draws into, and the view before its shell. The short
    // run of the loop then uses up what these left behind, so that the next test starts without
    // it.
    if (render) RenderDestroy(render);
    GUIDestroy(gui);
    XtDestroyWidget(shell);
    TestRunFor(ctx->app, 10);
    g_rec = nullptr;
  }
  // The whole view, with the strips for the bars. While scrolling is on, the visible part of the
  // document is smaller by vbw and hbh.
  int ViewW() const { return view.www->core.width; }
  int ViewH() const { return view.www->core.height; }
  Widget Canvas() const { return view.canvas; }
  Widget Clip() const { return view.clip; }
  void Attach() {
    render = RenderCreate(nullptr, gui, nullptr, &kRecHooks, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    ASSERT_NE(render, nullptr);
  }

  BrowserContext *ctx = nullptr;
  Display *dpy = nullptr;
  Widget shell = nullptr;
  GUI *gui = nullptr;
  GuiTestParts view{};
  int vbw = 0, hbh = 0;
  ResizeLog resize_log;
  Recorder rec;
  Render *render = nullptr;
};

TEST_F(GuiTest, ToplevelTakesItsSizeFromResources) {
  EXPECT_EQ(ViewW(), 650);
  EXPECT_EQ(ViewH(), 600);
  EXPECT_EQ(gui->mapped, 1);
  EXPECT_EQ(gui->dimensions_set, 1);
  EXPECT_EQ(std::string(XtName(gui->widget)), "www_toplevel");
  // What renderers get as widget and window is the canvas, not the outer view; nested views and
  // form controls become its children.
  EXPECT_EQ(GUIGetWidget(gui), Canvas());
  EXPECT_EQ(GUIGetWindow(gui), XtWindow(Canvas()));
  EXPECT_EQ(GUIGetDisplay(gui), dpy);
  EXPECT_GT(vbw, 0);
  EXPECT_GT(hbh, 0);
}

TEST_F(GuiTest, SmallCanvasIsEnlargedToTheVisibleArea) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 100, 50);
  TestRunFor(ctx->app, 20);
  int w = 0, h = 0;
  ASSERT_TRUE(GUIGetDimensions(gui, &w, &h));
  // With scrolling on, the strips at the left and top stay reserved even while neither bar shows.
  // If the vertical bar were 15 thick, a view 650 wide would leave 635 for the canvas.
  EXPECT_EQ(w, ViewW() - vbw);
  EXPECT_EQ(h, ViewH() - hbh);
  EXPECT_FALSE(GuiTestMapped(view.vert_bar));
  EXPECT_FALSE(GuiTestMapped(view.horiz_bar));
  EXPECT_EQ(Clip()->core.x, vbw);
  EXPECT_EQ(Clip()->core.y, hbh);
  EXPECT_EQ(Clip()->core.width, ViewW() - vbw);
  EXPECT_EQ(Clip()->core.height, ViewH() - hbh);
}

TEST_F(GuiTest, TenPixelsTooWideShowsOnlyTheHorizontalBar) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, ViewW() - vbw + 10, 10);
  TestRunFor(ctx->app, 20);
  EXPECT_TRUE(GuiTestMapped(view.horiz_bar));
  EXPECT_FALSE(GuiTestMapped(view.vert_bar));
  Widget hbar = view.horiz_bar;
  // With no vertical bar beside it, the horizontal one starts at 0 and takes the full width of the
  // view. When both show, it starts at vbw instead.
  EXPECT_EQ(hbar->core.x, 0);
  EXPECT_EQ(hbar->core.y, 0);
  EXPECT_EQ(hbar->core.width, ViewW());
  EXPECT_EQ(Canvas()->core.width, ViewW() - vbw + 10);
  // The height of 10 asked for was raised to the visible height, so there is nothing to scroll
  // vertically.
  EXPECT_EQ(Canvas()->core.height, ViewH() - hbh);
}

TEST_F(GuiTest, TallAndWideCanvasShowsBothBarsAlongLeftAndTop) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 3000);
  TestRunFor(ctx->app, 20);
  Widget vbar = view.vert_bar, hbar = view.horiz_bar;
  EXPECT_TRUE(GuiTestMapped(vbar));
  EXPECT_TRUE(GuiTestMapped(hbar));
  EXPECT_EQ(vbar->core.x, 0);
  EXPECT_EQ(vbar->core.y, hbh);
  EXPECT_EQ(vbar->core.height, ViewH() - hbh);
  EXPECT_EQ(hbar->core.x, vbw);
  EXPECT_EQ(hbar->core.width, ViewW() - vbw);
  float top = -1, shown = -1;
  XtVaGetValues(vbar, XtNtopOfThumb, &top, XtNshown, &shown, nullptr);
  // The thumb's length is the visible share of the document: if 585 of 3000 pixels were visible,
  // it would be 0.195.
  EXPECT_NEAR(shown, static_cast<float>(ViewH() - hbh) / 3000, 1e-4);
}

TEST_F(GuiTest, DocumentsMayBeFarLargerThanAWindow) {
  GUISetScrollBar(gui, true);
  // Each axis is worked out on its own: a side below the visible size is raised to it, and one
  // above 32765 keeps its full document size while the window stops at 32765. The 32766 case is
  // the first size at which the two differ.
  struct Case {
    int w, h, want_w, want_h;
  } cases[] = {
      {100, 40000, ViewW() - vbw, 40000},
      {32766, 100, 32766, ViewH() - hbh},
      {3000000, INT_MAX, 3000000, INT_MAX},
      {-1, 100, INT_MAX, ViewH() - hbh},  // an int that overflowed
  };
  for (const Case &c : cases) {
    GUISetDimensions(gui, c.w, c.h);
    int w = 0, h = 0;
    ASSERT_TRUE(GUIGetDimensions(gui, &w, &h));
    EXPECT_EQ(w, c.want_w) << c.w;
    EXPECT_EQ(h, c.want_h) << c.h;
    // The window showing it stays within what X allows.
    EXPECT_EQ(Canvas()->core.width, std::min(c.want_w, 32765));
    EXPECT_EQ(Canvas()->core.height, std::min(c.want_h, 32765));
  }
  // The far end of the largest document is reached, and the thumb stands
  // for the whole of it.
  GUISetDimensions(gui, 1000, INT_MAX);
  // INT_MIN lies far past the end and has no positive counterpart in an int, so the limit has to
  // be applied without simply negating it.
  GUISetScrollPosition(gui, 0, INT_MIN);
  int x, y, ox, oy;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(y, -(INT_MAX - Clip()->core.height));
  GUIGetDrawOrigin(gui, &ox, &oy);
  // The draw origin is the document coordinate of the window's top edge. At the far end the
  // window's last row is the document's last row, which puts the origin 32765 short of INT_MAX.
  EXPECT_EQ(oy, INT_MAX - 32765);
  // The window's place inside the clip is origin plus scroll position. Here that is (INT_MAX -
  // 32765) - (INT_MAX - clip height), or clip height - 32765, so the bottoms of window and clip
  // meet.
  EXPECT_EQ(Canvas()->core.y, oy + y);
  float top = -1, shown = -1;
  XtVaGetValues(view.vert_bar, XtNtopOfThumb, &top, XtNshown, &shown, nullptr);
  EXPECT_NEAR(top + shown, 1.0, 1e-6);
}

TEST_F(GuiTest, EventsAndExposuresComeInDocumentCoordinates) {
  GUISetScrollBar(gui, true);
  // Both sides are far beyond 32765, so that the window covers a part of the document that doesn't
  // start at 0. The two ASSERT_GT checks below make sure of it; with an origin of 0 the test could
  // not tell the two kinds of coordinates apart.
  GUISetDimensions(gui, 100000, 1000000);
  GUISetScrollPosition(gui, -50000, -500000);
  Attach();
  rec.do_paint = true;
  rec.paint = GuiTestNamedPixel(dpy, "blue");
  TestRunFor(ctx->app, 30);
  int ox, oy;
  GUIGetDrawOrigin(gui, &ox, &oy);
  ASSERT_GT(oy, 0);
  ASSERT_GT(ox, 0);
  // A window point of the visible area is its document point less the origin.
  const int wx = 50000 - ox + 50, wy = 500000 - oy + 60;
  // Earlier exposures are dropped so that entry 0 is the one caused by XClearArea, whose last
  // argument asks the server for an Expose event.
  rec.exposed.clear();
  XClearArea(dpy, GUIGetWindow(gui), wx, wy, 20, 10, True);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !rec.exposed.empty(); }));
  // The window point was 50000 - ox + 50; adding the origin back gives 50050.
  EXPECT_EQ(rec.exposed[0].x, 50050);
  EXPECT_EQ(rec.exposed[0].y, 500060);
  EXPECT_EQ(rec.exposed[0].width, 20);
  // Painted where the document point shows.
  EXPECT_EQ(GuiTestPixel(dpy, GUIGetWindow(gui), wx + 5, wy + 5), rec.paint);
  XEvent ev{};
  ev.type = ButtonRelease;
  ev.xbutton.button = 1;
  ev.xbutton.x = wx;
  ev.xbutton.y = wy;
  // The action is called directly, with window coordinates in the event, and the recorder must
  // again see the document point.
  XtCallActionProc(Canvas(), "select", &ev, nullptr, 0);
  ASSERT_EQ(rec.points.size(), 1u);
  EXPECT_EQ(rec.points[0], std::make_pair(50050, 500060));
}

TEST_F(GuiTest, ShowRectScrollsAsLittleAsNeeded) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 5000, 100000);
  const int cw = Clip()->core.width, ch = Clip()->core.height;
  struct Case {
    int from_x, from_y;  // scroll offset before
    int x, y, w, h;      // the rectangle
    int want_x, want_y;
  } cases[] = {
      {0, 0, 10, 10, 20, 20, 0, 0},                      // in view already
      {0, 0, 10, 50000, 20, 20, 0, 50020 - ch},          // below: its bottom at the bottom
      {0, 60000, 10, 50000, 20, 20, 0, 50000},           // above: its top at the top
      {0, 0, 4000, 10, 100, 20, 4100 - cw, 0},           // to the right
      {0, 0, 10, 70000, 20, ch + 100, 0, 70000},         // taller than the view: its top
      {0, 0, 10, 99990, 20, 20, 0, 100000 - ch},         // at the end: as far as it goes
  };
  // The cases hold offsets into the document, hence the minus signs. In the last one the rectangle
  // would end at 99990 + 20 = 100010, past the document's 100000, so the offset stops at 100000 -
  // ch. Each case sets its own starting position and doesn't depend on the one before.
  for (const Case &c : cases) {
    GUISetScrollPosition(gui, -c.from_x, -c.from_y);
    GUIShowRect(gui, c.x, c.y, c.w, c.h);
    int x, y;
    GUIGetScrollPosition(gui, &x, &y);
    EXPECT_EQ(-x, c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(-y, c.want_y) << c.x << "," << c.y;
  }
}

TEST_F(GuiTest, ARestoredPositionIsFollowedWhileTheDocumentGrows) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 100, 50000);
  const int ch = Clip()->core.height;
  GUISetScrollPosition(gui, 0, -40000);
  // This state is restored twice below, so neither GUIReset nor a restore may use it up.
  void *state = GUISaveScrollState(gui);
  GUIReset(gui);
  EXPECT_EQ(GUISaveScrollState(gui), nullptr);  // the top-left
  GUIRestoreScrollState(gui, state);
  int x, y;
  // The document arrives in pieces: the view goes as far as it can each time.
  struct Step {
    int height, want_y;
  } steps[] = {{20000, 20000 - ch}, {39000, 39000 - ch}, {45000, 40000}, {60000, 40000}};
  // The wanted offset is 40000. At a height of 20000 the view can reach 20000 - ch, at 39000 it
  // reaches 39000 - ch, and at 45000 the target itself fits. Growing on to 60000 must not move it
  // any further.
  for (const Step &s : steps) {
    GUISetDimensions(gui, 100, s.height);
    GUIGetScrollPosition(gui, &x, &y);
    EXPECT_EQ(-y, s.want_y) << s.height;
  }
  // Scrolled by the user before it got there: the view stays where the user
  // put it.
  GUIReset(gui);
  GUIRestoreScrollState(gui, state);
  GUISetDimensions(gui, 100, 10000);
  // The bar's callback counts as scrolling by the user. It moves up by 100 from 10000 - ch, the
  // furthest place reached so far, and that ends the pursuit of 40000 even though the next size
  // would have room for it.
  XtCallCallbacks(view.vert_bar, XtNscrollProc, reinterpret_cast<XtPointer>(-100L));
  GUISetDimensions(gui, 100, 60000);
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(-y, 10000 - ch - 100);
}

TEST_F(GuiTest, ScrollPositionStaysInsideTheCanvas) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 1000, 2000);
  const int clip_w = Clip()->core.width, clip_h = Clip()->core.height;
  struct Case {
    int x, y, want_x, want_y;
  } cases[] = {
      {-100, -200, -100, -200},
      {-100000, -100000, clip_w - 1000, clip_h - 2000},  // past the end
      {50, 70, 0, 0},                                    // before the start
      {0, -1, 0, -1},
  };
  for (const Case &c : cases) {
    GUISetScrollPosition(gui, c.x, c.y);
    // Starting from 1, which no case expects, shows up a getter that leaves its outputs unwritten.
    int x = 1, y = 1;
    GUIGetScrollPosition(gui, &x, &y);
    EXPECT_EQ(x, c.want_x) << c.x;
    EXPECT_EQ(y, c.want_y) << c.y;
  }
  GUISetScrollPosition(gui, -100, -200);
  int vx, vy, vw, vh;
  // The viewport gives its place as positive offsets. Its width is that of the document, 1000,
  // while its height is the visible one of the clip.
  GUIGetViewport(gui, &vx, &vy, &vw, &vh);
  EXPECT_EQ(vx, 100);
  EXPECT_EQ(vy, 200);
  EXPECT_EQ(vw, 1000);
  EXPECT_EQ(vh, clip_h);
  float top = -1, shown = -1;
  XtVaGetValues(view.vert_bar, XtNtopOfThumb, &top, XtNshown, &shown, nullptr);
  // The thumb's top is the offset over the document's height: 200 of 2000 is 0.1.
  EXPECT_NEAR(top, 200.0 / 2000, 1e-4);
  EXPECT_NEAR(shown, static_cast<float>(clip_h) / 2000, 1e-4);

  // A canvas no bigger than the clip always sits at the origin.
  GUISetDimensions(gui, 10, 10);
  // This size is raised to the visible area, which leaves no distance to scroll, so the position
  // asked for comes back as 0.
  GUISetScrollPosition(gui, -30, -30);
  int x = 1, y = 1;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(GuiTest, ScrollBarCallbacksMoveTheCanvas) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 2000);
  GUISetScrollPosition(gui, -100, -100);
  // The scroll callback takes a pixel distance packed into the pointer itself. A positive one
  // moves further into the document: 50 takes the position from -100 to -150, and -30 on the other
  // bar takes it from -100 to -70.
  XtCallCallbacks(view.vert_bar, XtNscrollProc, reinterpret_cast<XtPointer>(50L));
  int x, y;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, -100);
  EXPECT_EQ(y, -150);
  XtCallCallbacks(view.horiz_bar, XtNscrollProc, reinterpret_cast<XtPointer>(-30L));
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, -70);
  EXPECT_EQ(y, -150);
  float f = 0.25f;
  // The jump callback instead takes a pointer to a float, the share of the document to put at the
  // top: 0.25 of 2000 is 500. The other axis must stay as it was.
  XtCallCallbacks(view.vert_bar, XtNjumpProc, &f);
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, -70);
  EXPECT_EQ(y, -500);
}

TEST_F(GuiTest, ThumbsFollowTheCanvasWhenItChangesSize) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 2000);
  GUISetScrollPosition(gui, -1000, -1000);
  auto top_of = [](Widget bar) {
    float top = -1;
    XtVaGetValues(bar, XtNtopOfThumb, &top, nullptr);
    return top;
  };
  // A growing document: the view stays where it is, so the thumbs move up.
  GUISetDimensions(gui, 4000, 8000);
  // Both thumbs stood at 0.5 (1000 of 2000). With the offset kept at 1000, they move to 0.125 of
  // 8000 and 0.25 of 4000.
  EXPECT_NEAR(top_of(view.vert_bar), 1000.0 / 8000, 1e-4);
  EXPECT_NEAR(top_of(view.horiz_bar), 1000.0 / 4000, 1e-4);
  // The next document in the same view starts with its thumbs at the top.
  GUIReset(gui);
  GUISetDimensions(gui, 3000, 3000);
  EXPECT_NEAR(top_of(view.vert_bar), 0, 1e-4);
  EXPECT_NEAR(top_of(view.horiz_bar), 0, 1e-4);
}

TEST_F(GuiTest, JumpToHalfOf1001PixelsGivesMinus500) {
  // Clip 400 wide: the view is 400 plus the bar thickness.
  XtResizeWidget(gui->widget, static_cast<Dimension>(400 + vbw), 300, 0);
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 1001, 100);
  ASSERT_EQ(Clip()->core.width, 400);
  ASSERT_EQ(Canvas()->core.width, 1001);
  // Half of 1001 is 500.5, and the fraction is cut off, not rounded up. The furthest offset is
  // 1001 - 400 = 601, so no limit comes into play here.
  float f = 0.5f;
  XtCallCallbacks(view.horiz_bar, XtNjumpProc, &f);
  int x, y;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, -500);
  EXPECT_EQ(y, 0);
}

TEST_F(GuiTest, ScrollingOffFillsTheView) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 2000);
  GUISetScrollBar(gui, false);
  TestRunFor(ctx->app, 20);
  EXPECT_FALSE(GuiTestMapped(view.vert_bar));
  EXPECT_FALSE(GuiTestMapped(view.horiz_bar));
  // With scrolling off, the strips for the bars are given up as well, and the clip covers the view
  // from its corner.
  EXPECT_EQ(Clip()->core.x, 0);
  EXPECT_EQ(Clip()->core.y, 0);
  EXPECT_EQ(Clip()->core.width, ViewW());
  EXPECT_EQ(Canvas()->core.height, ViewH());
  // Without scrolling the canvas takes the requested size as it is.
  GUISetDimensions(gui, 300, 200);
  // Nothing is raised to the visible area in this mode, and the clip shrinks along with the
  // canvas.
  EXPECT_EQ(Canvas()->core.width, 300);
  EXPECT_EQ(Clip()->core.height, 200);
}

TEST_F(GuiTest, ScrollKeysCanBeChangedThroughResources) {
  // A binding from the canvas's "translations" resource wins over the
  // built-in one for the same key; the other keys keep theirs.
  XrmDatabase db = XtDatabase(dpy);
  // The line must be in the database before the widgets exist, since the Toolkit looks up their
  // resources as it creates them. The shell name "keytest" keeps the binding away from the views
  // of other tests, whose shell is "vorlane". The doubled backslash leaves \n in the line, which
  // the resource manager turns into a newline.
  XrmPutLineResource(&db, "keytest*clip.child.translations: #override\\n"
                          "<Key>Down: scroll(line, 5)");
  Widget key_shell = XtVaAppCreateShell("keytest", "Vorlane", applicationShellWidgetClass, dpy,
                                        nullptr);
  GUI *keyed = GUICreateToplevel(ctx, key_shell, nullptr, nullptr);
  GuiTestShow(ctx, key_shell, keyed->widget);
  GUISetScrollBar(keyed, true);
  GUISetDimensions(keyed, 100, 100000);
  // A page is the clip's height less 20 pixels, so that a line's worth of the old page stays in
  // view.
  const int page = GuiTestView(keyed).clip->core.height - 20;
  // Sends the key through XtDispatchEvent so that the canvas's translations choose the action;
  // XtCallActionProc would go round the very bindings under test. Returns the resulting offset as
  // a positive number.
  auto press = [&](KeySym sym) {
    XEvent ev{};
    ev.type = KeyPress;
    ev.xkey.display = dpy;
    ev.xkey.window = GUIGetWindow(keyed);
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    XtDispatchEvent(&ev);
    int x, y;
    GUIGetScrollPosition(keyed, &x, &y);
    return -y;
  };
  // A line is 20 pixels. Down, now bound to 5 lines, goes to 100; Up still moves one line, back to
  // 80; Next adds a page to that.
  EXPECT_EQ(press(XK_Down), 100);
  EXPECT_EQ(press(XK_Up), 80);
  EXPECT_EQ(press(XK_Next), 80 + page);
  GUIDestroy(keyed);
  XtDestroyWidget(key_shell);
}

TEST_F(GuiTest, ButtonsMapToActions) {
  Attach();
  struct Case {
    unsigned button;
    const char *action;
  } cases[] = {{1, "open"}, {2, "download"}, {3, "external"}, {4, "open"}, {5, "open"}};
  // Button 1 opens, 2 downloads and 3 goes to the external verb; the higher buttons 4 and 5 are
  // treated like 1. Only the action itself is tested here, as it is called without going through
  // the translations.
  for (const Case &c : cases) {
    XEvent ev{};
    ev.type = ButtonRelease;
    ev.xbutton.display = dpy;
    ev.xbutton.window = GUIGetWindow(gui);
    ev.xbutton.x = 7;
    ev.xbutton.y = 9;
    ev.xbutton.button = c.button;
    XtCallActionProc(Canvas(), "select", &ev, nullptr, 0);
    ASSERT_FALSE(rec.actions.empty());
    EXPECT_EQ(rec.actions.back(), c.action) << c.button;
    EXPECT_EQ(rec.points.back(), std::make_pair(7, 9));
  }
}

TEST_F(GuiTest, RealButtonReleasesReachTheRenderer) {
  Attach();
  int root_x, root_y;
  Window child;
  // XTest moves the pointer in root window coordinates, so the canvas point (30, 40) is translated
  // first.
  XTranslateCoordinates(dpy, GUIGetWindow(gui), DefaultRootWindow(dpy), 30, 40, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x, root_y, 0);
  const unsigned buttons[] = {1, 2, 3};
  const char *want[] = {"open", "download", "external"};
  for (int i = 0; i < 3; i++) {
    // These come from the server like a user's own clicks, so the canvas must both have selected
    // the events and bound them to the action.
    XTestFakeButtonEvent(dpy, buttons[i], True, 0);
    XTestFakeButtonEvent(dpy, buttons[i], False, 0);
    XFlush(dpy);
    // Each click is waited for before the next is sent, so that the last entry in the log belongs
    // to button i.
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return rec.actions.size() == size_t(i + 1); }));
    EXPECT_EQ(rec.actions.back(), want[i]);
    EXPECT_EQ(rec.points.back(), std::make_pair(30, 40));
  }
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x + 5, root_y + 5, 0);
  XFlush(dpy);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return rec.motions > 0; }));
}

// A renderer answers each motion with a lookup and perhaps a new message
// line: motions that queued up while it was busy come as the last of them.
TEST_F(GuiTest, QueuedMotionsComeAsTheLast) {
  Attach();
  int root_x, root_y;
  Window child;
  XTranslateCoordinates(dpy, GUIGetWindow(gui), DefaultRootWindow(dpy), 10, 10, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x, root_y, 0);
  XSync(dpy, False);
  // The first motion brings the pointer to a known place. Once it has been handled and the loop
  // has run dry, the count starts again from 0.
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return rec.motions > 0; }));
  TestRunFor(ctx->app, 20);
  rec.motions = 0;
  // All fifty are sent before the loop runs again, so that they pile up. The last one ends at 10 +
  // 50 = 60 on both axes, the point waited for below.
  for (int i = 1; i <= 50; i++) XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x + i, root_y + i, 0);
  XSync(dpy, False);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return rec.moved_to == std::make_pair(60, 60); }));
  TestRunFor(ctx->app, 20);
  // The exact number depends on how the events arrive; what matters is that it stays far below the
  // fifty sent.
  EXPECT_LE(rec.motions, 2);
}

TEST_F(GuiTest, NothingIsPassedWithoutARenderer) {
  XEvent ev{};
  ev.type = ButtonRelease;
  ev.xbutton.button = 1;
  XtCallActionProc(Canvas(), "select", &ev, nullptr, 0);
  ev.type = MotionNotify;
  XtCallActionProc(Canvas(), "motion", &ev, nullptr, 0);
  ev.type = Expose;
  ev.xexpose.width = ev.xexpose.height = 10;
  XtCallActionProc(Canvas(), "expose", &ev, nullptr, 0);
  EXPECT_TRUE(rec.actions.empty());
  EXPECT_EQ(rec.motions, 0);
  EXPECT_TRUE(rec.exposed.empty());
  Attach();
  // This only takes the renderer off the view. The fixture still holds it and destroys it in
  // TearDown.
  GUISetRenderer(gui, nullptr);
  ev.type = ButtonRelease;
  XtCallActionProc(Canvas(), "select", &ev, nullptr, 0);
  EXPECT_TRUE(rec.actions.empty());
}

TEST_F(GuiTest, ExposeDrawsWhereTheServerAsks) {
  GUISetScrollBar(gui, true);
  // A size of 0 by 0 is raised to the visible area, so the document starts at the window's corner
  // and both kinds of coordinates agree.
  GUISetDimensions(gui, 0, 0);
  Attach();
  rec.do_paint = true;
  rec.paint = GuiTestNamedPixel(dpy, "blue");
  TestRunFor(ctx->app, 20);
  rec.exposed.clear();
  XClearArea(dpy, GUIGetWindow(gui), 50, 60, 20, 10, True);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !rec.exposed.empty(); }));
  EXPECT_EQ(rec.exposed[0].x, 50);
  EXPECT_EQ(rec.exposed[0].y, 60);
  EXPECT_EQ(rec.exposed[0].width, 20);
  EXPECT_EQ(rec.exposed[0].height, 10);
  const unsigned long moccasin = GuiTestNamedPixel(dpy, "moccasin");
  // The cleared area spans x 50 to 69 and y 60 to 69. The point (55, 65) lies inside it and is
  // painted; (45, 65) is 5 pixels to its left and must keep the background.
  EXPECT_EQ(GuiTestPixel(dpy, GUIGetWindow(gui), 55, 65), rec.paint);
  EXPECT_EQ(GuiTestPixel(dpy, GUIGetWindow(gui), 45, 65), moccasin);
  // The strip beside the clip shows the view's own background.
  EXPECT_EQ(GuiTestPixel(dpy, XtWindow(gui->widget), 2, 2), moccasin);
}

TEST_F(GuiTest, ResetDetachesClearsAndRewinds) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 2000);
  GUISetScrollPosition(gui, -300, -400);
  Attach();
  Display *d = dpy;
  GC gc = XCreateGC(d, GUIGetWindow(gui), 0, nullptr);
  XSetForeground(d, gc, GuiTestNamedPixel(d, "red"));
  XFillRectangle(d, GUIGetWindow(gui), gc, 300, 400, 50, 50);
  XFreeGC(d, gc);
  GUIReset(gui);
  // Reset lets go of the renderer without destroying it, which is still left to TearDown.
  EXPECT_EQ(gui->renderer, nullptr);
  int x, y, w, h;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  GUIGetDimensions(gui, &w, &h);
  // The size goes back to the visible area and not to the whole view: scrolling remains switched
  // on after a reset, with the strips for the bars reserved.
  EXPECT_EQ(w, ViewW() - vbw);
  EXPECT_EQ(h, ViewH() - hbh);
  EXPECT_EQ(GuiTestPixel(d, GUIGetWindow(gui), 10, 10), GuiTestNamedPixel(d, "moccasin"));
}

TEST_F(GuiTest, ToplevelResizeReachesTheOwner) {
  XtResizeWidget(gui->widget, 321, 234, 0);
  // Exactly 1, with no clearing of the log beforehand, so creating and showing the view in SetUp
  // must not send a notice.
  EXPECT_EQ(resize_log.calls, 1);
  EXPECT_EQ(resize_log.width, 321);
  EXPECT_EQ(resize_log.height, 234);
  EXPECT_EQ(resize_log.gui, gui);
  EXPECT_EQ(gui->width, 321);
  EXPECT_EQ(gui->height, 234);
}

// A parent asking which sizes would do (a paned does, for sizes it may never
// give) changes nothing: any size will do.
TEST_F(GuiTest, GeometryQueryChangesNothing) {
  const Dimension clip_w = Clip()->core.width, clip_h = Clip()->core.height;
  const int calls = resize_log.calls;
  // The sizes lie on both sides of the view's own, down to 0. Each must be accepted without the
  // clip being laid out for it or the owner being told.
  for (int side : {0, 50, 200, 3000}) {
    XtWidgetGeometry intended{}, preferred{};
    intended.request_mode = CWWidth | CWHeight;
    intended.width = intended.height = static_cast<Dimension>(side);
    EXPECT_EQ(XtQueryGeometry(gui->widget, &intended, &preferred), XtGeometryYes) << side;
    EXPECT_EQ(Clip()->core.width, clip_w) << side;
    EXPECT_EQ(Clip()->core.height, clip_h) << side;
  }
  EXPECT_EQ(resize_log.calls, calls);
  // A resize that is given does reach the clip.
  XtResizeWidget(gui->widget, 300, 200, 0);
  // Scrolling was never switched on in this test, so the clip takes the full 300 by 200.
  EXPECT_EQ(Clip()->core.width, 300);
  EXPECT_EQ(Clip()->core.height, 200);
}

// A new background set on the view shows at once on the clip and the canvas,
// and is the one renderers are told; a new foreground is what renderers get.
TEST_F(GuiTest, ColourChangesTakeEffect) {
  GUISetDimensions(gui, 100, 100);
  const Pixel white = GuiTestNamedPixel(dpy, "white"), blue = GuiTestNamedPixel(dpy, "blue");
  TestRunFor(ctx->app, 20);
  // Makes sure that the canvas isn't white to begin with, or the check after the change would
  // prove nothing.
  ASSERT_NE(GuiTestPixel(dpy, GUIGetWindow(gui), 10, 10), white);
  XtVaSetValues(gui->widget, XtNbackground, white, XtNforeground, blue, nullptr);
  TestRunFor(ctx->app, 50);
  EXPECT_EQ(GUIGetBackground(gui), white);
  for (Widget w : {Clip(), Canvas()}) {
    Pixel background = 0;
    XtVaGetValues(w, XtNbackground, &background, nullptr);
    EXPECT_EQ(background, white) << XtName(w);
  }
  EXPECT_EQ(GuiTestPixel(dpy, GUIGetWindow(gui), 10, 10), white);
  Pixel p = 0;
  // An unknown colour name yields the view's foreground, which makes this a way to read the
  // foreground that renderers are given.
  GUIGetNamedColor(gui, "no-such-colour-anywhere", &p);
  EXPECT_EQ(p, blue);
}

TEST_F(GuiTest, ColoursAndBackground) {
  XColor c;
  c.pixel = GUIGetBackground(gui);
  XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
  // XQueryColor gives 16 bits per channel; the shift keeps the upper 8. The values 255, 228, 181
  // are the X colour moccasin.
  EXPECT_EQ(c.red >> 8, 255);
  EXPECT_EQ(c.green >> 8, 228);
  EXPECT_EQ(c.blue >> 8, 181);
  Pixel p = 0;
  GUIGetNamedColor(gui, "red", &p);
  EXPECT_EQ(p, GuiTestNamedPixel(dpy, "red"));
  // A value that is neither colour, to show that a failed lookup overwrites it with the foreground
  // and doesn't leave it as it was.
  p = 12345;
  GUIGetNamedColor(gui, "no-such-colour-anywhere", &p);
  Pixel foreground = 0;
  XtVaGetValues(gui->widget, XtNforeground, &foreground, nullptr);
  EXPECT_EQ(p, foreground);
  EXPECT_EQ(p, GuiTestNamedPixel(dpy, "black"));
}

TEST_F(GuiTest, MapOnToplevelIsRefused) {
  testing::internal::CaptureStderr();
  GUIMap(gui, 10, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GUIMap: already mapped.\n");
  // The refused call changes nothing: the widget stays at 0 and doesn't move to the 10 asked for.
  EXPECT_EQ(gui->widget->core.x, 0);
}

TEST_F(GuiTest, NestedViewLifecycle) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 2000);
  ResizeLog child_log;
  GUI *child = GUICreate(nullptr, gui, LogResize, &child_log);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(std::string(XtName(child->widget)), "www_child");
  EXPECT_EQ(XtParent(child->widget), Canvas());
  EXPECT_EQ(child->mapped, 0);
  // Odd starting values show that a failing GUIGetDimensions leaves its outputs alone.
  int w = -7, h = -8;
  EXPECT_FALSE(GUIGetDimensions(child, &w, &h));
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -8);

  testing::internal::CaptureStderr();
  // A nested view must have its dimensions before it can be mapped; until then the call prints a
  // message and returns.
  GUIMap(child, 5, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GUIMap: GUI dimensions not set yet.\n");

  GUISetInitialDimensions(child, 120, 80);
  EXPECT_EQ(child_log.calls, 0);  // told later, from the task queue
  EXPECT_EQ(child->widget->core.width, 120);
  EXPECT_EQ(child->widget->core.height, 80);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return child_log.calls == 1; }));
  EXPECT_EQ(child_log.width, 120);
  EXPECT_EQ(child_log.height, 80);
  // The notice clears its own task pointer once it has run, so that nothing later tries to cancel
  // a finished task.
  EXPECT_EQ(child->pending_task, nullptr);

  GUIMap(child, 30, 40);
  TestRunFor(ctx->app, 20);
  EXPECT_TRUE(GuiTestMapped(child->widget));
  EXPECT_EQ(child->widget->core.x, 30);
  GUIMap(child, 60, 70);  // mapping again moves it
  EXPECT_EQ(child->widget->core.x, 60);
  EXPECT_EQ(child->widget->core.y, 70);

  // The nested canvas routes its own events.
  Attach();
  Recorder child_rec;
  // Switched before the child's renderer is created, since RecInit reads it at that point, and set
  // back to the fixture's recorder afterwards.
  g_rec = &child_rec;
  Render *child_render = RenderCreate(nullptr, child, nullptr, &kRecHooks, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  XEvent ev{};
  ev.type = ButtonRelease;
  ev.xbutton.button = 2;
  ev.xbutton.x = 3;
  ev.xbutton.y = 4;
  XtCallActionProc(GUIGetWidget(child), "select", &ev, nullptr, 0);
  ASSERT_EQ(child_rec.actions.size(), 1u);
  EXPECT_EQ(child_rec.actions[0], "download");
  // The parent has a renderer too, and a click on the child's canvas must not reach it.
  EXPECT_TRUE(rec.actions.empty());
  g_rec = &rec;

  GUIUnmap(child);
  TestRunFor(ctx->app, 20);
  EXPECT_FALSE(GuiTestMapped(child->widget));
  // Unmapping forgets the dimensions, which is what allows new initial ones to be given.
  EXPECT_FALSE(GUIGetDimensions(child, &w, &h));
  // Dimensions may be given again after an unmap; destroying before the
  // notice runs cancels it.
  GUISetInitialDimensions(child, 50, 50);
  // The view lets go of its renderer first, then the renderer is destroyed, and the view last.
  GUIReset(child);
  RenderDestroy(child_render);
  GUIDestroy(child);
  TestRunFor(ctx->app, 20);
  // Still only the notice for 120 by 80; the one for 50 by 50 never ran.
  EXPECT_EQ(child_log.calls, 1);
}

TEST_F(GuiTest, WindowsPlacedFarDownShowOnlyWhenScrolledThere) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 300000);
  const unsigned long red = GuiTestNamedPixel(dpy, "red");
  const unsigned long green = GuiTestNamedPixel(dpy, "green");
  // A nested view (an inline image, say) and a plain widget (a form control).
  GUI *child = GUICreate(nullptr, gui, nullptr, nullptr);
  XtVaSetValues(GUIGetWidget(child), XtNbackground, red, nullptr);
  GUISetInitialDimensions(child, 100, 80);
  GUIMap(child, 50, 100000);
  Widget control = XtVaCreateManagedWidget("control", coreWidgetClass, GUIGetWidget(gui),
                                           XtNwidth, 30, XtNheight, 20, XtNborderWidth, 0,
                                           XtNbackground, green, nullptr);
  GUIPlaceWidget(gui, control, 300, 100050);
  // Another control, destroyed without being forgotten: the view lets go
  // of it by itself.
  Widget gone = XtVaCreateManagedWidget("gone", coreWidgetClass, GUIGetWidget(gui), XtNwidth, 5,
                                        XtNheight, 5, nullptr);
  GUIPlaceWidget(gui, gone, 10, 200000);
  XtDestroyWidget(gone);
  TestRunFor(ctx->app, 50);

  // What the user sees: the clip window's pixels.
  auto seen = [&](unsigned long colour) {
    XSync(dpy, False);
    // An image taken from a window includes the child windows showing inside it, so the nested
    // view and the control are counted as they appear on screen. If the colour isn't found, the
    // count is 0 and both minima stay at INT_MAX.
    XImage *img = XGetImage(dpy, XtWindow(Clip()), 0, 0, Clip()->core.width, Clip()->core.height,
                            AllPlanes, ZPixmap);
    int n = 0, min_x = INT_MAX, min_y = INT_MAX;
    for (int y = 0; y < img->height; y++)
      for (int x = 0; x < img->width; x++)
        if (XGetPixel(img, x, y) == colour) {
          n++;
          min_x = std::min(min_x, x);
          min_y = std::min(min_y, y);
        }
    XDestroyImage(img);
    return std::make_tuple(n, min_x, min_y);
  };
  // At the top neither shows (16-bit window positions would have wrapped
  // them around to somewhere near here).
  EXPECT_EQ(std::get<0>(seen(red)), 0);
  EXPECT_EQ(std::get<0>(seen(green)), 0);
  for (int step = 0; step < 3; step++) {
    // Scrolled there by a jump, then by a line from just above, then back
    // from below: each time at their document places.
    if (step == 0) GUISetScrollPosition(gui, 0, -(100000 - 40));
    // Starts at offset 99940, and one line of 20 pixels leads to 99960, the same place as the jump
    // in step 0.
    if (step == 1) {
      GUISetScrollPosition(gui, 0, -(100000 - 60));
      String params[] = {const_cast<String>("line"), const_cast<String>("1")};
      XtCallActionProc(Canvas(), "scroll", nullptr, params, 2);
    }
    if (step == 2) {
      GUISetScrollPosition(gui, 0, -250000);
      TestRunFor(ctx->app, 30);
      GUISetScrollPosition(gui, 0, -(100000 - 40));
    }
    TestRunFor(ctx->app, 50);
    auto [n, x, y] = seen(red);
    // The full area of 100 by 80 means that no part of the nested view is cut off or covered.
    EXPECT_EQ(n, 100 * 80) << step;
    EXPECT_EQ(x, 50) << step;
    EXPECT_EQ(y, 40) << step;
    auto [gn, gx, gy] = seen(green);
    EXPECT_EQ(gn, 30 * 20) << step;
    EXPECT_EQ(gx, 300) << step;
    // At offset 99960 the view placed at 100000 shows at 40, and the control placed at 100050
    // shows at 90.
    EXPECT_EQ(gy, 90) << step;
  }
  // 65536 pixels further down, where 16-bit window positions would wrap
  // them around into view: nothing.
  GUISetScrollPosition(gui, 0, -(100000 + 65536 - 40));
  TestRunFor(ctx->app, 50);
  EXPECT_EQ(std::get<0>(seen(red)), 0);
  EXPECT_EQ(std::get<0>(seen(green)), 0);
  GUISetScrollPosition(gui, 0, -(100000 - 40));
  TestRunFor(ctx->app, 50);
  // Moved by placing it again; gone once forgotten and scrolled away.
  GUIPlaceWidget(gui, control, 310, 100050);
  // Placing a widget again moves it at once; the loop isn't run in between.
  EXPECT_EQ(std::get<1>(seen(green)), 310);
  // Forgetting a widget ends the view's hold on it but doesn't destroy it, so its owner does that
  // next.
  GUIForgetWidget(gui, control);
  XtDestroyWidget(control);
  GUISetScrollPosition(gui, 0, 0);
  TestRunFor(ctx->app, 50);
  EXPECT_EQ(std::get<0>(seen(red)), 0);
  GUIDestroy(child);
}

TEST_F(GuiTest, NewInitialDimensionsReplaceAPendingNotice) {
  ResizeLog child_log;
  GUI *child = GUICreate(nullptr, gui, LogResize, &child_log);
  GUISetInitialDimensions(child, 70, 60);
  // Without this the second call would be fatal, as dimensions may not be set twice. The loop
  // hasn't run yet, so the notice for 70 by 60 is still waiting, and the new one must take its
  // place: one call, with 90 by 80.
  GUIUnmap(child);
  GUISetInitialDimensions(child, 90, 80);
  TestRunFor(ctx->app, 50);
  EXPECT_EQ(child_log.calls, 1);
  EXPECT_EQ(child_log.width, 90);
  EXPECT_EQ(child_log.height, 80);
  EXPECT_EQ(child_log.gui, child);
  int w = 0, h = 0;
  ASSERT_TRUE(GUIGetDimensions(child, &w, &h));
  EXPECT_EQ(w, 90);
  EXPECT_EQ(h, 80);
  GUIDestroy(child);
}

using GuiDeathTest = GuiTest;

TEST_F(GuiDeathTest, NullParentAndSecondInitialDimensionsAreFatal) {
  // In this style the death statement runs in a freshly started copy of the test program, which
  // opens its own display connection; a plain fork would go on using the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GUICreate(nullptr, nullptr, nullptr, nullptr), "NULL parent not allowed");
  GUI *child = GUICreate(nullptr, gui, nullptr, nullptr);
  GUISetInitialDimensions(child, 10, 10);
  // The statement dies in the other process only, so the nested view still exists in this one and
  // has to be destroyed below.
  EXPECT_DEATH(GUISetInitialDimensions(child, 10, 10),
               "GUISetInitialDimensions: dimensions already set");
  GUIDestroy(child);
}

}  // namespace
