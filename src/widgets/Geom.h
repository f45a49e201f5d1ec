// Geom: a Composite that never lays out its children. Used as the clip and
// the canvas of the document view; whatever is placed on a canvas (form
// controls, nested views) is positioned and sized by its creator. Motion
// events are compressed: of several queued one after another only the last
// is dispatched.
#pragma once

#include <X11/Intrinsic.h>

extern WidgetClass geomWidgetClass;

typedef struct _GeomClassRec *GeomWidgetClass;
typedef struct _GeomRec *GeomWidget;
