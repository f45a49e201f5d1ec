// MyDialog private header: class and instance records.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/FormP.h>

#include "widgets/MyDialog.h"

struct MyDialogClassPart {
  int unused;
};

// The superclass parts come first and in Xt's order, Core to Form, since Xt and Form use the
// record through their own shorter layouts.
struct _MyDialogClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  FormClassPart form_class;
  MyDialogClassPart my_dialog_class;
};
typedef struct _MyDialogClassRec MyDialogClassRec;

extern MyDialogClassRec myDialogClassRec;

struct MyDialogPart {
  // Resources.
  String label;
  XtCallbackList callback;
  // Children.
  Widget value;
  // Created before value, whose vertical position refers to it.
  Widget message;
};

// Must match the class record's part order; resource offsets are taken from this layout.
struct _MyDialogRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  FormPart form;
  MyDialogPart my_dialog;
};
typedef struct _MyDialogRec MyDialogRec;
