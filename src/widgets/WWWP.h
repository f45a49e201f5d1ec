// WWW class and instance records, and the view geometry operations the GUI
// layer drives (the widget is private to the document view).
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
// The event procedures receive the canvas widget first.
typedef void (*WWWSelectProc)(Widget canvas, XtPointer closure, int x, int y, unsigned button);
typedef void (*WWWMotionProc)(Widget canvas, XtPointer closure, int x, int y);
typedef void (*WWWExposeProc)(Widget canvas, XtPointer closure, int x, int y, int width,
                              int height);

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
} WWWPart;

typedef struct _WWWRec {
  CorePart core;
  CompositePart composite;
  WWWPart www;
} WWWRec;

// The largest canvas side handed to the X server.
constexpr int kWWWMaxSize = 32765;

// Values above 32765, compared unsigned (so negatives too), become 32765.
int WWWClampSize(int value);
// Scrolling off: bars unmapped, clip and canvas at (0,0) of the view's size.
// On: takes effect with the next canvas size.
void WWWSetScrolling(Widget www, bool on);
// Sizes the canvas to width x height (clamped), showing a bar in each
// direction where the canvas exceeds the visible area and never leaving the
// canvas smaller than that area. Nothing while scrolling is on and the view
// is unrealized.
void WWWSetCanvasSize(Widget www, int width, int height);
// Moves the canvas origin to (x, y), limited so the canvas's far edge stays
// at or beyond the clip's and the origin is never positive; updates thumbs.
void WWWPlaceCanvas(Widget www, int x, int y);
