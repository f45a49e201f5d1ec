// AuthDialog private header: class and instance records.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/FormP.h>

#include "widgets/AuthDialog.h"

struct AuthDialogClassPart {
  int unused;
};

// Xt reads a class record through its superclasses' layouts, so the parts must stay in the order
// Core, Composite, Constraint, Form, with this class's own part last.
struct _AuthDialogClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  FormClassPart form_class;
  AuthDialogClassPart auth_dialog_class;
};
typedef struct _AuthDialogClassRec AuthDialogClassRec;

extern AuthDialogClassRec authDialogClassRec;

struct AuthDialogPart {
  // Resources.
  String label;
  String username;
  Pixmap icon;
  XtCallbackList callback;
  // Children.
  Widget icon_w;       // NULL without an icon
  // Unlike icon_w, this and the two fields are created once in Initialize and never replaced.
  Widget label_w;
  Widget username_w;
  Widget password_w;
};

struct _AuthDialogRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  FormPart form;
  AuthDialogPart auth_dialog;
};
typedef struct _AuthDialogRec AuthDialogRec;
