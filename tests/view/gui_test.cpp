#include <gtest/gtest.h>

#include "view/gui.h"

#include <X11/Xaw/Scrollbar.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <vector>

#include "foundation/mempool.h"
#include "gui_helpers.h"
#include "view/render.h"

namespace {

// A renderer that records the events it is given and paints exposed areas.
struct Recorder {
  std::vector<std::string> actions;
  std::vector<std::pair<int, int>> points;
  int motions = 0;
  std::vector<XRectangle> exposed;
  GUI *gui = nullptr;
  unsigned long paint = 0;
  bool do_paint = false;
};

Recorder *g_rec = nullptr;

void *RecInit(Render *render, void *, void *) {
  g_rec->gui = RenderGetGUI(render);
  return g_rec;
}
void RecNop(void *) {}
int RecSelect(void *inst, int x, int y, const char *action) {
  auto *r = static_cast<Recorder *>(inst);
  r->actions.push_back(action);
  r->points.push_back({x, y});
  return 1;
}
int RecMotion(void *inst, int, int) {
  static_cast<Recorder *>(inst)->motions++;
  return 1;
}
void RecExpose(void *inst, int x, int y, int w, int h) {
  auto *r = static_cast<Recorder *>(inst);
  r->exposed.push_back({static_cast<short>(x), static_cast<short>(y),
                        static_cast<unsigned short>(w), static_cast<unsigned short>(h)});
  if (r->do_paint) {
    Display *dpy = GUIGetDisplay(r->gui);
    GC gc = XCreateGC(dpy, GUIGetWindow(r->gui), 0, nullptr);
    XSetForeground(dpy, gc, r->paint);
    XFillRectangle(dpy, GUIGetWindow(r->gui), gc, x, y, w, h);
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
    .cancel = RecNop,
    .getstate = nullptr,
    .class_destroy = nullptr,
    .query = nullptr,
    .search = nullptr,
    .select = RecSelect,
    .motion = RecMotion,
    .expose = RecExpose,
};

struct ResizeLog {
  int calls = 0;
  int width = 0, height = 0;
  GUI *gui = nullptr;
};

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
    vbw = view->www.vert_bar->core.width;
    hbh = view->www.horiz_bar->core.height;
    g_rec = &rec;
  }
  void TearDown() override {
    if (render) RenderDestroy(render);
    GUIDestroy(gui);
    XtDestroyWidget(shell);
    TestRunFor(ctx->app, 10);
    g_rec = nullptr;
  }
  int ViewW() const { return view->core.width; }
  int ViewH() const { return view->core.height; }
  Widget Canvas() const { return view->www.canvas; }
  Widget Clip() const { return view->www.clip; }
  void Attach() {
    render = RenderCreate(nullptr, gui, nullptr, &kRecHooks, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    ASSERT_NE(render, nullptr);
  }

  BrowserContext *ctx = nullptr;
  Display *dpy = nullptr;
  Widget shell = nullptr;
  GUI *gui = nullptr;
  WWWWidget view = nullptr;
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
  EXPECT_EQ(GUIGetWidget(gui), Canvas());
  EXPECT_EQ(GUIGetWindow(gui), XtWindow(Canvas()));
  EXPECT_EQ(GUIGetDisplay(gui), dpy);
  EXPECT_GT(vbw, 0);
  EXPECT_GT(hbh, 0);
}

TEST_F(GuiTest, SmallCanvasIsEnlargedToTheVisibleArea) {
  GUISetScrollBar(gui, true);
  EXPECT_EQ(GUISetDimensions(gui, 100, 50), 0);
  TestRunFor(ctx->app, 20);
  int w = 0, h = 0;
  ASSERT_EQ(GUIGetDimensions(gui, &w, &h), 0);
  EXPECT_EQ(w, ViewW() - vbw);
  EXPECT_EQ(h, ViewH() - hbh);
  EXPECT_FALSE(GuiTestMapped(view->www.vert_bar));
  EXPECT_FALSE(GuiTestMapped(view->www.horiz_bar));
  EXPECT_EQ(Clip()->core.x, vbw);
  EXPECT_EQ(Clip()->core.y, hbh);
  EXPECT_EQ(Clip()->core.width, ViewW() - vbw);
  EXPECT_EQ(Clip()->core.height, ViewH() - hbh);
}

TEST_F(GuiTest, TenPixelsTooWideShowsOnlyTheHorizontalBar) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, ViewW() - vbw + 10, 10);
  TestRunFor(ctx->app, 20);
  EXPECT_TRUE(GuiTestMapped(view->www.horiz_bar));
  EXPECT_FALSE(GuiTestMapped(view->www.vert_bar));
  Widget hbar = view->www.horiz_bar;
  EXPECT_EQ(hbar->core.x, 0);
  EXPECT_EQ(hbar->core.y, 0);
  EXPECT_EQ(hbar->core.width, ViewW());
  EXPECT_EQ(Canvas()->core.width, ViewW() - vbw + 10);
  EXPECT_EQ(Canvas()->core.height, ViewH() - hbh);
}

TEST_F(GuiTest, TallAndWideCanvasShowsBothBarsAlongLeftAndTop) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 2000, 3000);
  TestRunFor(ctx->app, 20);
  Widget vbar = view->www.vert_bar, hbar = view->www.horiz_bar;
  EXPECT_TRUE(GuiTestMapped(vbar));
  EXPECT_TRUE(GuiTestMapped(hbar));
  EXPECT_EQ(vbar->core.x, 0);
  EXPECT_EQ(vbar->core.y, hbh);
  EXPECT_EQ(vbar->core.height, ViewH() - hbh);
  EXPECT_EQ(hbar->core.x, vbw);
  EXPECT_EQ(hbar->core.width, ViewW() - vbw);
  float top = -1, shown = -1;
  XtVaGetValues(vbar, XtNtopOfThumb, &top, XtNshown, &shown, nullptr);
  EXPECT_NEAR(shown, static_cast<float>(ViewH() - hbh) / 3000, 1e-4);
}

TEST_F(GuiTest, SizesAboveTheLimitAreClamped) {
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 100, 40000);
  EXPECT_EQ(Canvas()->core.height, 32765);
  GUISetDimensions(gui, 32766, 100);
  EXPECT_EQ(Canvas()->core.width, 32765);
  GUISetDimensions(gui, 100, 32765);
  EXPECT_EQ(Canvas()->core.height, 32765);
  // Compared unsigned: a negative size is the largest of all.
  GUISetDimensions(gui, -1, 100);
  EXPECT_EQ(Canvas()->core.width, 32765);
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
    int x = 1, y = 1;
    GUIGetScrollPosition(gui, &x, &y);
    EXPECT_EQ(x, c.want_x) << c.x;
    EXPECT_EQ(y, c.want_y) << c.y;
  }
  GUISetScrollPosition(gui, -100, -200);
  int vx, vy, vw, vh;
  GUIGetViewport(gui, &vx, &vy, &vw, &vh);
  EXPECT_EQ(vx, 100);
  EXPECT_EQ(vy, 200);
  EXPECT_EQ(vw, 1000);
  EXPECT_EQ(vh, clip_h);
  float top = -1, shown = -1;
  XtVaGetValues(view->www.vert_bar, XtNtopOfThumb, &top, XtNshown, &shown, nullptr);
  EXPECT_NEAR(top, 200.0 / 2000, 1e-4);
  EXPECT_NEAR(shown, static_cast<float>(clip_h) / 2000, 1e-4);

  // A canvas no bigger than the clip always sits at the origin.
  GUISetDimensions(gui, 10, 10);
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
  XtCallCallbacks(view->www.vert_bar, XtNscrollProc, reinterpret_cast<XtPointer>(50L));
  int x, y;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, -100);
  EXPECT_EQ(y, -150);
  XtCallCallbacks(view->www.horiz_bar, XtNscrollProc, reinterpret_cast<XtPointer>(-30L));
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, -70);
  EXPECT_EQ(y, -150);
  float f = 0.25f;
  XtCallCallbacks(view->www.vert_bar, XtNjumpProc, &f);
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
  EXPECT_NEAR(top_of(view->www.vert_bar), 1000.0 / 8000, 1e-4);
  EXPECT_NEAR(top_of(view->www.horiz_bar), 1000.0 / 4000, 1e-4);
  // The next document in the same view starts with its thumbs at the top.
  GUIReset(gui);
  GUISetDimensions(gui, 3000, 3000);
  EXPECT_NEAR(top_of(view->www.vert_bar), 0, 1e-4);
  EXPECT_NEAR(top_of(view->www.horiz_bar), 0, 1e-4);
}

TEST_F(GuiTest, JumpToHalfOf1001PixelsGivesMinus500) {
  // Clip 400 wide: the view is 400 plus the bar thickness.
  XtResizeWidget(gui->widget, static_cast<Dimension>(400 + vbw), 300, 0);
  GUISetScrollBar(gui, true);
  GUISetDimensions(gui, 1001, 100);
  ASSERT_EQ(Clip()->core.width, 400);
  ASSERT_EQ(Canvas()->core.width, 1001);
  float f = 0.5f;
  XtCallCallbacks(view->www.horiz_bar, XtNjumpProc, &f);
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
  EXPECT_FALSE(GuiTestMapped(view->www.vert_bar));
  EXPECT_FALSE(GuiTestMapped(view->www.horiz_bar));
  EXPECT_EQ(Clip()->core.x, 0);
  EXPECT_EQ(Clip()->core.y, 0);
  EXPECT_EQ(Clip()->core.width, ViewW());
  EXPECT_EQ(Canvas()->core.height, ViewH());
  // Without scrolling the canvas takes the requested size as it is.
  GUISetDimensions(gui, 300, 200);
  EXPECT_EQ(Canvas()->core.width, 300);
  EXPECT_EQ(Clip()->core.height, 200);
}

TEST_F(GuiTest, ButtonsMapToActions) {
  Attach();
  struct Case {
    unsigned button;
    const char *action;
  } cases[] = {{1, "open"}, {2, "download"}, {3, "external"}, {4, "open"}, {5, "open"}};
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
  XTranslateCoordinates(dpy, GUIGetWindow(gui), DefaultRootWindow(dpy), 30, 40, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x, root_y, 0);
  const unsigned buttons[] = {1, 2, 3};
  const char *want[] = {"open", "download", "external"};
  for (int i = 0; i < 3; i++) {
    XTestFakeButtonEvent(dpy, buttons[i], True, 0);
    XTestFakeButtonEvent(dpy, buttons[i], False, 0);
    XFlush(dpy);
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return rec.actions.size() == size_t(i + 1); }));
    EXPECT_EQ(rec.actions.back(), want[i]);
    EXPECT_EQ(rec.points.back(), std::make_pair(30, 40));
  }
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), root_x + 5, root_y + 5, 0);
  XFlush(dpy);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return rec.motions > 0; }));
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
  GUISetRenderer(gui, nullptr);
  ev.type = ButtonRelease;
  XtCallActionProc(Canvas(), "select", &ev, nullptr, 0);
  EXPECT_TRUE(rec.actions.empty());
}

TEST_F(GuiTest, ExposeDrawsWhereTheServerAsks) {
  GUISetScrollBar(gui, true);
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
  EXPECT_EQ(gui->renderer, nullptr);
  int x, y, w, h;
  GUIGetScrollPosition(gui, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  GUIGetDimensions(gui, &w, &h);
  EXPECT_EQ(w, ViewW() - vbw);
  EXPECT_EQ(h, ViewH() - hbh);
  EXPECT_EQ(GuiTestPixel(d, GUIGetWindow(gui), 10, 10), GuiTestNamedPixel(d, "moccasin"));
}

TEST_F(GuiTest, ToplevelResizeReachesTheOwner) {
  XtResizeWidget(gui->widget, 321, 234, 0);
  EXPECT_EQ(resize_log.calls, 1);
  EXPECT_EQ(resize_log.width, 321);
  EXPECT_EQ(resize_log.height, 234);
  EXPECT_EQ(resize_log.gui, gui);
  EXPECT_EQ(gui->width, 321);
  EXPECT_EQ(gui->height, 234);
}

TEST_F(GuiTest, GeometryQueryResizesTheClip) {
  struct Case {
    int w, h, want_w, want_h;
  } cases[] = {{0, 50, 100, 50}, {70, 0, 70, 100}, {0, 0, 100, 100}, {200, 300, 200, 300}};
  for (const Case &c : cases) {
    XtWidgetGeometry intended{}, preferred{};
    intended.request_mode = CWWidth | CWHeight;
    intended.width = static_cast<Dimension>(c.w);
    intended.height = static_cast<Dimension>(c.h);
    EXPECT_EQ(XtQueryGeometry(gui->widget, &intended, &preferred), XtGeometryYes);
    EXPECT_EQ(Clip()->core.width, c.want_w);
    EXPECT_EQ(Clip()->core.height, c.want_h);
  }
}

TEST_F(GuiTest, ColoursAndBackground) {
  XColor c;
  c.pixel = GUIGetBackground(gui);
  XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
  EXPECT_EQ(c.red >> 8, 255);
  EXPECT_EQ(c.green >> 8, 228);
  EXPECT_EQ(c.blue >> 8, 181);
  Pixel p = 0;
  EXPECT_EQ(GUIGetNamedColor(gui, "red", &p), 0);
  EXPECT_EQ(p, GuiTestNamedPixel(dpy, "red"));
  p = 12345;
  EXPECT_EQ(GUIGetNamedColor(gui, "no-such-colour-anywhere", &p), 0);
  EXPECT_EQ(p, view->www.foreground);
  EXPECT_EQ(p, GuiTestNamedPixel(dpy, "black"));
}

TEST_F(GuiTest, MapOnToplevelIsRefused) {
  testing::internal::CaptureStderr();
  GUIMap(gui, 10, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GUIMap: already mapped.\n");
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
  int w = -7, h = -8;
  EXPECT_EQ(GUIGetDimensions(child, &w, &h), -1);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -8);

  testing::internal::CaptureStderr();
  GUIMap(child, 5, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GUIMap: GUI dimensions not set yet.\n");

  GUISetInitialDimensions(child, 120, 80);
  EXPECT_EQ(child_log.calls, 0);  // told later, from the task queue
  EXPECT_EQ(child->widget->core.width, 120);
  EXPECT_EQ(child->widget->core.height, 80);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return child_log.calls == 1; }));
  EXPECT_EQ(child_log.width, 120);
  EXPECT_EQ(child_log.height, 80);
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
  EXPECT_TRUE(rec.actions.empty());
  g_rec = &rec;

  GUIUnmap(child);
  TestRunFor(ctx->app, 20);
  EXPECT_FALSE(GuiTestMapped(child->widget));
  EXPECT_EQ(GUIGetDimensions(child, &w, &h), -1);
  // Dimensions may be given again after an unmap; destroying before the
  // notice runs cancels it.
  GUISetInitialDimensions(child, 50, 50);
  GUIReset(child);
  RenderDestroy(child_render);
  GUIDestroy(child);
  TestRunFor(ctx->app, 20);
  EXPECT_EQ(child_log.calls, 1);
}

TEST_F(GuiTest, NewInitialDimensionsReplaceAPendingNotice) {
  ResizeLog child_log;
  GUI *child = GUICreate(nullptr, gui, LogResize, &child_log);
  GUISetInitialDimensions(child, 70, 60);
  GUIUnmap(child);
  GUISetInitialDimensions(child, 90, 80);
  TestRunFor(ctx->app, 50);
  EXPECT_EQ(child_log.calls, 1);
  EXPECT_EQ(child_log.width, 90);
  EXPECT_EQ(child_log.height, 80);
  EXPECT_EQ(child_log.gui, child);
  int w = 0, h = 0;
  ASSERT_EQ(GUIGetDimensions(child, &w, &h), 0);
  EXPECT_EQ(w, 90);
  EXPECT_EQ(h, 80);
  GUIDestroy(child);
}

using GuiDeathTest = GuiTest;

TEST_F(GuiDeathTest, NullParentAndSecondInitialDimensionsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GUICreate(nullptr, nullptr, nullptr, nullptr), "NULL parent not allowed");
  GUI *child = GUICreate(nullptr, gui, nullptr, nullptr);
  GUISetInitialDimensions(child, 10, 10);
  EXPECT_DEATH(GUISetInitialDimensions(child, 10, 10),
               "GUISetInitialDimensions: dimensions already set");
  GUIDestroy(child);
}

}  // namespace
