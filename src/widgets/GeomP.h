// Geom class and instance records.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/CompositeP.h>

#include "widgets/Geom.h"

typedef struct {
  int empty;
} GeomClassPart;

typedef struct _GeomClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  GeomClassPart geom_class;
} GeomClassRec;

extern GeomClassRec geomClassRec;

typedef struct {
  XtPointer private_word;
} GeomPart;

// The part order follows the superclass chain, Core then Composite, because Xt accesses the record
// through those types; Geom's own part comes last.
typedef struct _GeomRec {
  CorePart core;
  CompositePart composite;
  GeomPart geom;
} GeomRec;
