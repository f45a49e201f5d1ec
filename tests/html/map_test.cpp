// Client-side image maps: lookups in documents without a view (shapes and
// their edges, order, areas without href, names, other documents' maps,
// polygons too large or beyond 16 bits, circles whose squares need 64 bits),
// then a USEMAP picture on a page in a real head window, clicked and pointed
// at through XTEST, whose map comes after it.
#include <gtest/gtest.h>

#include "html/map.h"

#include <X11/extensions/XTest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/head_helpers.h"
#include "html/html.h"
#include "html_helpers.h"
#include "markup/ml.h"
#include "widgets/TextField.h"

namespace {

// One row gives a USEMAP value, a point, and the href of the area that must answer. NULL covers
// three outcomes alike: no usable map, no area at the point, or an area there that has no href.
struct LookupCase {
  const char *name;
  const char *usemap;
  int x, y;
  const char *href;  // NULL: no area answers
};

// One document holding every map the cases look in.
constexpr char kMaps[] =
    "<img src=pic.gif usemap=#nav>"
    "<map name=NAV>"
    "<area shape=rect coords='10, 10,20,20' href=rect.html>"
    "<area shape=CIRCLE coords=50,50,10 href=circle.html>"
    "<area shape=rect coords=100,0,200,100 href=first.html>"
    "<area shape=rect coords=150,0,250,100 href=second.html>"
    "<area shape=rect coords=300,0,400,100>"
    "<area shape=rect coords=1,2,3 href=three.html>"
    "<area shape=circle coords=600,600 href=nocircle.html>"
    "<area shape=poly coords=500,0,600,0,550,100 href=poly.html>"
    "<area shape=poly coords=700,0,800,0 href=twopoints.html>"
    "<area shape=default href=default.html>"
    "<area shape=default href=second-default.html>"
    "</map>"
    "<map name=nav><area coords=0,0,1000,1000 href=later.html></map>"
    "<map><area coords=0,0,1000,1000 href=nameless.html></map>"
    "<area coords=0,0,1000,1000 href=outside.html>"
    "<map name=wrap><area shape=poly coords=0,0,70000,0,70000,100,0,100 href=wrapped.html></map>"
    "<map name=wide>"
    "<area shape=circle coords=-100000,0,150000 href=huge-circle.html>"
    "<area shape=circle coords=2147483647,0,2147483647 href=far-circle.html>"
    "</map>"
    "<map name=plain><area coords=0,0,10,10 href=plain.html></map>";

// The first nav map ends in default areas, so a shape that misses shows up as default.html, and
// NULL there means that the area without href answered and ended the search. The point 900, 900
// lies in the later map's rectangle and still gives default.html, so a second map of the same name
// is not consulted.
TEST(MapLookup, ShapesEdgesOrderAndNames) {
  // Cut to 16 bits, 70000 would be 4464, and a polygon of that width would still contain 10, 50,
  // so NULL shows a refusal. In the wide map, 30000 is 130000 away from the first center; the
  // square, 16900000000, needs more than 32 bits and is below that of the radius 150000. For
  // 2147483000 even the distance to -100000 no longer fits a signed 32-bit int.
  const std::vector<LookupCase> cases = {
      {"inside a rectangle (coords with blanks)", "#nav", 15, 15, "rect.html"},
      {"a rectangle's left edge is outside", "#nav", 10, 15, "default.html"},
      {"its bottom edge too", "#nav", 15, 20, "default.html"},
      {"inside a circle", "#nav", 57, 57, "circle.html"},
      {"at distance r from the center: outside", "#nav", 50, 60, "default.html"},
      {"at distance r, off the axes (6, 8): outside", "#nav", 56, 58, "default.html"},
      {"overlapping areas: the first written wins", "#nav", 175, 50, "first.html"},
      {"past the first, the second", "#nav", 225, 50, "second.html"},
      {"an area without href: nothing (the picture's link)", "#nav", 350, 50, nullptr},
      {"a rectangle needs four values", "#nav", 2, 2, "default.html"},
      {"a circle needs three", "#nav", 600, 600, "default.html"},
      {"inside a triangle", "#nav", 550, 20, "poly.html"},
      {"beside it", "#nav", 510, 90, "default.html"},
      {"a polygon of two points is no area", "#nav", 750, 0, "default.html"},
      {"the name ignoring case; the first map of the name", "#NaV", 900, 900, "default.html"},
      {"a map without a name is none", "#", 5, 5, nullptr},
      {"a polygon beyond 16 bits is refused, not wrapped", "#wrap", 10, 50, nullptr},
      {"a circle whose squares need 64 bits", "#wide", 30000, 100, "huge-circle.html"},
      {"squares at the coordinate limit", "#wide", 2147483000, 0, "far-circle.html"},
      {"no such map", "#none", 5, 5, nullptr},
      {"another document's map", "other.html#plain", 5, 5, nullptr},
      {"a URL with a host", "//host/#plain", 5, 5, nullptr},
      {"no fragment", "plain", 5, 5, nullptr},
      {"a map of this document", "#plain", 5, 5, "plain.html"},
  };
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), "file:/tmp/maps.html");
  // sizeof counts the NUL that ends the literal, so one is taken off. The last argument marks the
  // end of the data, which comes before the first lookup.
  HTMLFeed(info, kMaps, sizeof kMaps - 1, true);
  for (const LookupCase &c : cases) {
    const char *href = HTMLMapLookup(info, c.usemap, c.x, c.y);
    // A std::string cannot be made from NULL, so both sides turn it into the same word, which also
    // reads well in a failure.
    EXPECT_EQ(href != nullptr ? std::string(href) : "(none)", c.href != nullptr ? c.href : "(none)") << c.name;
  }
  HTMLDocumentDestroy(info);
}

// Looks at the out-parameter of HTMLMapArea and at standard error, not at the area found. What
// counts as local is the leading #: plain is foreign although the document has a map of that name,
// while #none names no map and must still be silent.
TEST(MapLookup, OnlyLocalMapsAndTheMessage) {
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), "file:/tmp/maps.html");
  HTMLFeed(info, kMaps, sizeof kMaps - 1, true);
  for (const char *usemap : {"other.html#plain", "http://h/#plain", "plain", "#plain", "#none"}) {
    const bool local = usemap[0] == '#';
    bool foreign = !local;
    // Capturing around the single call ties the text to this row. The whole text is compared, so a
    // message printed twice would fail too.
    testing::internal::CaptureStderr();
    HTMLMapArea(info, usemap, 5, 5, &foreign);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(foreign, !local) << usemap;
    EXPECT_EQ(err, local ? "" : "Local maps supported only.\n") << usemap;
  }
  HTMLDocumentDestroy(info);
}

// Walks once around a circle of radius 400 about 500, 500 and writes the points as a
// comma-separated list without blanks, so that it can stand unquoted in a tag. Point 0 is 900,500.
// Coordinates stay from 100 to 900, far inside 16 bits, so size cannot be what gets a polygon
// refused. Being whole numbers, neighbouring points coincide when there are very many.
std::string Polygon(int points) {
  std::string coords;
  for (int i = 0; i < points; i++) {
    const double a = 6.283185307 * i / points;
    coords += (i ? "," : "") + std::to_string(500 + static_cast<int>(400 * __builtin_cos(a))) + "," +
              std::to_string(500 + static_cast<int>(400 * __builtin_sin(a)));
  }
  return coords;
}

// A polygon of many points is an area up to the limit and refused beyond,
// with a line on standard error; every region goes with the document (the
// sanitizing build reports one left behind).
TEST(MapLookup, PolygonsUpToTheLimit) {
  // The limit and the limit plus one pin down the exact edge.
  for (int points : {kHTMLMaxAreaPoints, kHTMLMaxAreaPoints + 1, 20000}) {
    const std::string doc = "<map name=m><area shape=poly coords=" + Polygon(points) + " href=in.html></map>";
    HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
    // The capture covers the feed alone, so the line about a refused polygon has to come while the
    // document is read, not at the lookup.
    testing::internal::CaptureStderr();
    HTMLFeed(info, doc.data(), doc.size(), true);
    const std::string err = testing::internal::GetCapturedStderr();
    const bool taken = points <= kHTMLMaxAreaPoints;
    // 500, 500 is the center of the circle and so inside any polygon that was accepted; NULL
    // therefore means a refusal.
    EXPECT_EQ(HTMLMapLookup(info, "#m", 500, 500) != nullptr, taken) << points;
    EXPECT_EQ(err.empty(), taken) << points << ": " << err;
    HTMLDocumentDestroy(info);
  }
}

// ---------------------------------------------------------------------------
// A USEMAP picture in a head window.

class MapPage : public HTMLDocumentTest {
 protected:
  // A fake button event acts where the pointer is, so the pointer moves first. XSync makes the
  // server handle the press and the release before the pump runs.
  void ClickAt(GUI *gui, int x, int y) {
    PointAt(gui, x, y);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    hh::Pump(ctx_->app, dpy_);
  }
  // Takes document coordinates and subtracts the draw origin to get window coordinates: with an
  // origin of 0, 100, a document y of 150 is 50 in the window.
  void PointAt(GUI *gui, int x, int y) {
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    hh::MoveToWindow(dpy_, GUIGetWindow(gui), x - ox, y - oy);
    hh::Pump(ctx_->app, dpy_);
  }
};

// A white 40 x 40 bitmap.
std::string Bitmap() { return "P1\n40 40\n" + std::string(1600, '0') + "\n"; }

TEST_F(MapPage, AClickGoesToTheAreaElseToTheLink) {
  Start();
  File("pic.pbm", Bitmap());
  File("area.html", "<title>area</title>area page");
  File("link.html", "<title>link</title>link page");
  const std::string page =
      "<a href=link.html><img src=pic.pbm width=40 height=40 usemap=#m></a>"
      "<map name=m><area shape=rect coords=0,0,20,40 href=area.html></map>";
  Head *head = Page("map.html", page);
  // Logging starts after the page was opened, so its first load is not in the list compared at the
  // end.
  LogURLs();
  // The picture's box is at the root flow's origin (20, 20).
  PointAt(head->stack->gui, 20 + 10, 20 + 20);
  // Picture x 10 is within the area's 0 to 20; x 30 below is in no area, so the link around the
  // picture answers.
  EXPECT_EQ(Message(head), FileURL("area.html"));
  PointAt(head->stack->gui, 20 + 30, 20 + 20);
  EXPECT_EQ(Message(head), FileURL("link.html"));
  ClickAt(head->stack->gui, 20 + 10, 20 + 20);
  Wait([&] { return Showing(head, FileURL("area.html")); });
  StackBack(head->stack);
  // The way back must be finished before the next click, with nothing pending and the shown
  // document ended, or the click could come before the picture is there.
  Wait([&] { return head->stack->pending == nullptr && Shown(head) != nullptr && Shown(head)->ended; });
  Settle();
  ClickAt(head->stack->gui, 20 + 30, 20 + 20);
  Wait([&] { return Showing(head, FileURL("link.html")); });
  // The step back is logged as well, hence three entries for two clicks.
  EXPECT_EQ(Logged(),
            (std::vector<std::string>{FileURL("area.html"), "file:" + dir_ + "/map.html", FileURL("link.html")}));
}

}  // namespace
