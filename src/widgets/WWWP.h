// WWW class and instance records, and the view geometry operations the GUI
// layer drives (the widget is private to the document view).
//
// Geometry. The document may be up to INT_MAX pixels each way, far more than
// an X window can be (coordinates are 16 bits). The canvas window therefore
// holds a slice of the document at most kWWWMaxSize pixels on a side, whose
// top-left is the document point (origin_x, origin_y). Scrolling within the
// slice moves the canvas window inside the clip, so the server moves the
// drawn pixels and exposes only the strip that comes into view. When the
// visible area would leave the slice, the slice is re-based around it: the
// origin changes, things placed on the canvas are moved to their new window
// positions (or parked outside the canvas when they lie beyond the slice),
// and the visible area is exposed afresh. Event coordinates and expose
// rectangles are turned into document coordinates before they reach the
// callback procedures.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/CompositeP.h>

#include "widgets/WWW.h"

typedef struct {
  int empty;
} WWWClassPart;

typedef struct _WWWClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  WWWClassPart www_class;
} WWWClassRec;

extern WWWClassRec wwwClassRec;

// Called with the WWW widget, the slot's closure and NULL.
typedef void (*WWWResizeProc)(Widget www, XtPointer closure, XtPointer unused);
// The event procedures receive the canvas widget first, then document
// coordinates.
typedef void (*WWWSelectProc)(Widget canvas, XtPointer closure, int x, int y, unsigned button);
typedef void (*WWWMotionProc)(Widget canvas, XtPointer closure, int x, int y);
typedef void (*WWWExposeProc)(Widget canvas, XtPointer closure, int x, int y, int width,
                              int height);

// A widget placed on the canvas at a document position.
typedef struct {
  Widget widget;
  int x, y;
} WWWPlacement;

typedef struct {
  Pixel foreground;
  Pixel background;
  Widget vert_bar;
  Widget horiz_bar;
  Widget clip;
  Widget canvas;
  int scrolling;
  XtPointer resize_closure;
  WWWResizeProc resize_proc;
  XtPointer select_closure;
  WWWSelectProc select_proc;
  XtPointer motion_closure;
  WWWMotionProc motion_proc;
  XtPointer expose_closure;
  WWWExposeProc expose_proc;
  // Document coordinates: the document's size, the point shown at the
  // visible area's top-left, and the point at the canvas window's (0,0).
  int doc_width, doc_height;
  int scroll_x, scroll_y;
  int origin_x, origin_y;
  // A position the document was not yet large enough for (a view restored
  // from the history): each new size scrolls towards it until it is reached
  // or the view is scrolled some other way.
  Boolean following;
  int follow_x, follow_y;
  // Widgets placed on the canvas (a heap block, released by destroy).
  WWWPlacement *placed;
  Cardinal placed_count, placed_capacity;
} WWWPart;

typedef struct _WWWRec {
  CorePart core;
  CompositePart composite;
  WWWPart www;
} WWWRec;

// The largest side of the canvas window handed to the X server.
constexpr int kWWWMaxSize = 32765;

// Document sizes: negative values (an int that overflowed) become INT_MAX.
int WWWClampSize(int value);
// A window side: at least 1 (X refuses 0), at most kWWWMaxSize.
Dimension WWWWindowSide(long long value);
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
