// WWW: the document view widget. A Composite holding a vertical and a
// horizontal Athena scroll bar ("vert_bar", "horiz_bar"), a clip window
// ("clip", a Geom) and in it the canvas ("child", a Geom) renderers draw on.
// The canvas's button releases, exposures and motion go through the actions
// "select", "expose" and "motion" to the callback slots of the WWW part, in
// document coordinates; its keys and wheel go to "scroll(unit, count)"
// (units line, column, page, top, end and button; see view/gui.h).
#pragma once

#include <X11/Intrinsic.h>

// Resources (the WWW part's own colours; background replaces Core's).
//   background  Background  Pixel  "moccasin"
//   foreground  Foreground  Pixel  "black"

extern WidgetClass wwwWidgetClass;

typedef struct _WWWClassRec *WWWWidgetClass;
typedef struct _WWWRec *WWWWidget;
