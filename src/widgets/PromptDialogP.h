// PromptDialog private header: class and instance records, and what
// subclasses build on.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/FormP.h>

#include "widgets/PromptDialog.h"

// make_fields creates the dialog's fields when it is initialized and sets
// message, value (both may stay NULL) and button_base (the field the buttons
// go under). A subclass gives its own, or XtInheritMakeFields for its
// superclass's.
typedef void (*PromptDialogMakeFieldsProc)(Widget dialog);
#define XtInheritMakeFields (reinterpret_cast<PromptDialogMakeFieldsProc>(_XtInherit))

struct PromptDialogClassPart {
  PromptDialogMakeFieldsProc make_fields;
};

struct _PromptDialogClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  FormClassPart form_class;
  PromptDialogClassPart prompt_dialog_class;
};
typedef struct _PromptDialogClassRec PromptDialogClassRec;

extern PromptDialogClassRec promptDialogClassRec;

struct PromptDialogPart {
  // Resources.
  String label;
  XtCallbackList callback;
  // Children.
  Widget message;      // shows label: a TextField, or a subclass's Label
  Widget value;
  Widget button_base;  // the buttons' row goes under it
};

struct _PromptDialogRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  FormPart form;
  PromptDialogPart prompt_dialog;
};
typedef struct _PromptDialogRec PromptDialogRec;

// Calls dialog's callback list (Return ended the input).
void PromptDialogCallReturn(Widget dialog);
