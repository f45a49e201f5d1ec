// The document view widget on its own, as a client of its public header
// sees it: callback lists for the canvas's events and the view's size, in
// document coordinates.
#include "widgets/textfield_helpers.h"

#include <string>
#include <vector>

#include "widgets/WWW.h"

using namespace tfh;

namespace {

// Callbacks and tests share these globals and the log below. One connection and application
// context are opened for the suite, while each test gets its own shell and view on them.
XtAppContext g_app;
Display *g_dpy;

// Xt callbacks are plain functions with no fixture to reach, so they report here as text. The log
// being global also lets the captureless lambdas passed to TestRunUntil poll it.
std::vector<std::string> g_log;

// The closure is the C string given at registration; it labels the entry, so one function
// registered twice can be told apart, as in "first select view 60,60020 button 3".
void LogSelect(Widget w, XtPointer closure, XtPointer call) {
  const auto *e = static_cast<const WWWSelectCallbackStruct *>(call);
  g_log.push_back(std::string(static_cast<const char *>(closure)) + " select " + XtName(w) + " " +
                  std::to_string(e->x) + "," + std::to_string(e->y) + " button " +
                  std::to_string(e->button));
}
void LogMotion(Widget, XtPointer, XtPointer call) {
  const auto *e = static_cast<const WWWMotionCallbackStruct *>(call);
  g_log.push_back("motion " + std::to_string(e->x) + "," + std::to_string(e->y));
}
void LogExpose(Widget, XtPointer, XtPointer call) {
  const auto *e = static_cast<const WWWExposeCallbackStruct *>(call);
  g_log.push_back("expose " + std::to_string(e->x) + "," + std::to_string(e->y) + " " +
                  std::to_string(e->width) + "x" + std::to_string(e->height));
}
// The list passes no call data, so the new size is read back from the widget itself. The variables
// must be Dimension, because XtVaGetValues writes through the pointers at the resource's own
// width.
void LogResize(Widget w, XtPointer, XtPointer call) {
  EXPECT_EQ(call, nullptr);
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XtNwidth, &width, XtNheight, &height, nullptr);
  g_log.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
}

class WWWTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XtToolkitInitialize();
    g_app = XtCreateApplicationContext();
    // XtOpenDisplay takes a writable argv and may edit it along with argc, hence an array instead
    // of a string literal.
    static char name[] = "wwwtest";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    g_dpy = XtOpenDisplay(g_app, nullptr, "wwwtest", "WWWTest", nullptr, 0, &argc, argv);
    ASSERT_NE(g_dpy, nullptr);
  }

  void SetUp() override {
    g_log.clear();
    shell_ = XtVaAppCreateShell("wwwtest", "WWWTest", applicationShellWidgetClass, g_dpy, XtNx, 0,
                                XtNy, 0, nullptr);
    www_ = XtVaCreateManagedWidget("view", wwwWidgetClass, shell_, XtNwidth, 300, XtNheight, 200,
                                   nullptr);
    ASSERT_TRUE(RealizeAndWait(g_app, shell_, WWWGetCanvas(www_)));
    // Events left over from mapping are drained here, before a test registers its callbacks.
    Pump(g_app, g_dpy);
  }

  void TearDown() override {
    // Destroying the shell takes the view with it. The pump afterwards lets pending events be
    // handled before the next test builds its widgets.
    XtDestroyWidget(shell_);
    Pump(g_app, g_dpy);
  }

  Widget shell_ = nullptr, www_ = nullptr;
};

// Every callback on a list runs, with the view as its widget; the points are
// the document's, also when the view is scrolled far into it.
TEST_F(WWWTest, CanvasEventsReachEveryCallbackInDocumentCoordinates) {
  XtAddCallback(www_, XtNselectCallback, LogSelect, const_cast<char *>("first"));
  XtAddCallback(www_, XtNselectCallback, LogSelect, const_cast<char *>("second"));
  XtAddCallback(www_, XtNmotionCallback, LogMotion, nullptr);
  XtAddCallback(www_, XtNexposeCallback, LogExpose, nullptr);
  WWWSetScrolling(www_, true);
  WWWSetCanvasSize(www_, 1000, 100000);
  // The offset of 60000 is beyond what a signed 16-bit X window coordinate can hold, so a raw
  // event position could not pass for the document position here.
  WWWScrollTo(www_, 50, 60000);
  Pump(g_app, g_dpy);
  const WWWGeometry g = WWWGetGeometry(www_);
  ASSERT_EQ(g.scroll_x, 50);
  ASSERT_EQ(g.scroll_y, 60000);
  Widget canvas = WWWGetCanvas(www_);
  Position cx = 0, cy = 0;
  XtVaGetValues(canvas, XtNx, &cx, XtNy, &cy, nullptr);
  // Window point (wx, wy) of the canvas is document point (wx, wy) + origin.
  g_log.clear();
  // The canvas's x and y are its offset within its parent, so negating them gives the canvas point
  // at the parent's top left corner. Adding 10 and 20 picks a point that is in view.
  const int wx = -cx + 10, wy = -cy + 20;
  Click(g_app, canvas, wx, wy, 3);
  Pump(g_app, g_dpy);
  const std::string at = std::to_string(wx + g.origin_x) + "," + std::to_string(wy + g.origin_y);
  // Scroll 50 plus 10 gives 60, and scroll 60000 plus 20 gives 60020.
  EXPECT_EQ(at, "60,60020");
  std::vector<std::string> selects;
  // The click may log motion or expose entries too, so only select lines are compared; their order
  // must be the order of registration.
  for (const std::string &line : g_log)
    if (line.find(" select ") != std::string::npos) selects.push_back(line);
  EXPECT_EQ(selects, (std::vector<std::string>{"first select view " + at + " button 3",
                                               "second select view " + at + " button 3"}));
  g_log.clear();
  // The final True asks the server for an Expose event on the cleared rectangle. It arrives
  // asynchronously, so the test runs the loop until something is logged.
  XClearArea(g_dpy, XtWindow(canvas), wx, wy, 30, 40, True);
  ASSERT_TRUE(TestRunUntil(g_app, [] { return !g_log.empty(); }));
  EXPECT_EQ(g_log.at(0), "expose " + at + " 30x40");
  // Removed, a callback hears nothing more.
  XtRemoveCallback(www_, XtNselectCallback, LogSelect, const_cast<char *>("first"));
  g_log.clear();
  Click(g_app, canvas, wx, wy, 1);
  Pump(g_app, g_dpy);
  selects.clear();
  for (const std::string &line : g_log)
    if (line.find(" select ") != std::string::npos) selects.push_back(line);
  // Xt matches a removal on function and closure together, so LogSelect stays registered under
  // "second".
  EXPECT_EQ(selects, (std::vector<std::string>{"second select view " + at + " button 1"}));
}

TEST_F(WWWTest, ResizeCallbacksHearTheNewSize) {
  XtAddCallback(www_, XtNresizeCallback, LogResize, nullptr);
  // The size is set on the shell, and the view has to follow as its managed child.
  XtVaSetValues(shell_, XtNwidth, 400, XtNheight, 250, nullptr);
  ASSERT_TRUE(TestRunUntil(g_app, [] { return !g_log.empty(); }));
  // The last entry is checked, so intermediate sizes logged earlier would not matter.
  EXPECT_EQ(g_log.back(), "resize 400x250");
  EXPECT_EQ(WWWGetGeometry(www_).visible_width, 400) << "the clip follows at once";
}

}  // namespace
