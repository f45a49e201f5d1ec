// AuthDialog private header: class and instance records. A PromptDialog
// whose message is the Label "label" and whose value is the password field.
#pragma once

#include "widgets/AuthDialog.h"
#include "widgets/PromptDialogP.h"

struct AuthDialogClassPart {
  int unused;
};

struct _AuthDialogClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  FormClassPart form_class;
  PromptDialogClassPart prompt_dialog_class;
  AuthDialogClassPart auth_dialog_class;
};
typedef struct _AuthDialogClassRec AuthDialogClassRec;

extern AuthDialogClassRec authDialogClassRec;

struct AuthDialogPart {
  // Resources.
  String username;
  Pixmap icon;
  // Children (the label and the password field are the PromptDialog's
  // message and value).
  Widget icon_w;  // NULL without an icon
  Widget username_w;
};

struct _AuthDialogRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  FormPart form;
  PromptDialogPart prompt_dialog;
  AuthDialogPart auth_dialog;
};
typedef struct _AuthDialogRec AuthDialogRec;
