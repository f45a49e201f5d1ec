// WWW class and instance records (see WWW.h), private to the widget set.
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

// A widget placed on the canvas at a document position.
typedef struct {
  Widget widget;
  int x, y;
} WWWPlacement;

typedef struct {
  // Resources.
  Pixel foreground;
  Pixel background;
  XtCallbackList resize_callbacks;
  XtCallbackList select_callbacks;
  XtCallbackList motion_callbacks;
  XtCallbackList expose_callbacks;
  // Private state.
  Widget vert_bar;
  Widget horiz_bar;
  Widget clip;
  Widget canvas;
  int scrolling;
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
