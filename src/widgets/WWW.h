// WWW: the document view widget. A Composite holding a vertical and a
// horizontal Athena scroll bar ("vert_bar", "horiz_bar"), a clip window
// ("clip", a Geom) and in it the canvas ("child", a Geom) renderers draw on.
// The canvas's button releases, exposures and motion go through the actions
// "select", "expose" and "motion" to the view's callback lists, in document
// coordinates; its keys and wheel go to "scroll(unit, count)" (units line,
// column, page, top, end and button; see view/gui.h).
//
// Geometry. The document may be up to INT_MAX pixels each way, far more than
// an X window can be (coordinates are 16 bits). The canvas window therefore
// holds a slice of the document at most kWWWMaxSize pixels on a side, whose
// top-left is the document point at the slice origin. Scrolling within the
// slice moves the canvas window inside the clip, so the server moves the
// drawn pixels and exposes only the strip that comes into view. When the
// visible area would leave the slice, the slice is re-based around it: the
// origin changes, things placed on the canvas are moved to their new window
// positions (or parked outside the canvas when they lie beyond the slice),
// and the visible area is exposed afresh.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

// Resources (name, class, type, default):
//   background      Background  Pixel     "moccasin"  the view's, its clip's and
//                                                     its canvas's colour
//   foreground      Foreground  Pixel     "black"
//   resizeCallback  Callback    Callback  NULL  the view changed size; call data NULL
//   selectCallback  Callback    Callback  NULL  a button released on the canvas;
//                                               call data WWWSelectCallbackStruct *
//   motionCallback  Callback    Callback  NULL  the pointer moved over the canvas;
//                                               call data WWWMotionCallbackStruct *
//   exposeCallback  Callback    Callback  NULL  part of the canvas needs drawing;
//                                               call data WWWExposeCallbackStruct *
// Colours set with XtSetValues take effect at once, on the clip and the
// canvas as well.
#ifndef XtNresizeCallback
#define XtNresizeCallback "resizeCallback"
#endif
#ifndef XtNselectCallback
#define XtNselectCallback "selectCallback"
#endif
#ifndef XtNmotionCallback
#define XtNmotionCallback "motionCallback"
#endif
#ifndef XtNexposeCallback
#define XtNexposeCallback "exposeCallback"
#endif

// Call data, in document coordinates.
struct WWWSelectCallbackStruct {
  int x, y;
  unsigned button;  // the released button
};
struct WWWMotionCallbackStruct {
  int x, y;
};
struct WWWExposeCallbackStruct {
  int x, y, width, height;
};

extern WidgetClass wwwWidgetClass;

typedef struct _WWWClassRec *WWWWidgetClass;
typedef struct _WWWRec *WWWWidget;

// Where the view stands, in document coordinates: the document's size, the
// point shown at the visible area's top-left (the scroll offset), the point
// at the canvas window's (0,0) (the slice origin), and the size of the
// visible area (the clip).
struct WWWGeometry {
  int doc_width, doc_height;
  int scroll_x, scroll_y;
  int origin_x, origin_y;
  int visible_width, visible_height;
};

// The largest side of the canvas window handed to the X server.
constexpr int kWWWMaxSize = 32765;

// Document sizes: negative values (an int that overflowed) become INT_MAX.
int WWWClampSize(int value);
// A window side: at least 1 (X refuses 0), at most kWWWMaxSize.
Dimension WWWWindowSide(long long value);

// The canvas: what renderers draw on, and the parent of the widgets placed
// on the document.
Widget WWWGetCanvas(Widget www);
WWWGeometry WWWGetGeometry(Widget www);
// Sizes a view that sits on another view's canvas (whose children are never
// given a size they ask for) to width x height, each a window side.
void WWWResizeView(Widget www, int width, int height);
// Scrolling off: bars unmapped, clip and canvas at (0,0) of the view's size.
// On: takes effect with the next canvas size.
void WWWSetScrolling(Widget www, bool on);
// Sets the document size, showing a bar in each direction where it exceeds
// the visible area and never leaving it smaller than that area. Nothing
// while scrolling is on and the view is unrealized.
void WWWSetCanvasSize(Widget www, int width, int height);
// Shows the document from (x, y) on, limited so the document's far edge
// stays at or beyond the clip's and the offsets are never negative; updates
// the thumbs. Ends a pending follow.
void WWWScrollTo(Widget www, long long x, long long y);
// Scrolls to (x, y) as far as the document allows now, and again with every
// new document size until the view gets there or is scrolled otherwise.
void WWWFollow(Widget www, int x, int y);
// Keeps widget, a child of a view's canvas, at document point (x, y) of that
// view, also across re-basing; placing it again moves it. A destroyed widget
// is forgotten by itself. Nothing for a widget on no canvas.
void WWWPlaceChild(Widget widget, int x, int y);
void WWWForgetChild(Widget widget);
