// AuthDialog: a PromptDialog asking for a user name and a password.
// Children: an optional Label "icon" showing the icon bitmap, the Label
// "label", the TextField "username" and the TextField "password" (echo
// False), then a row of buttons added with PromptDialogAddButton.
//
// The keyboard focus starts in the user-name field; Return there moves it to
// the password field, and Return in the password field calls the dialog's
// callback list with NULL call data. A click in either field gives it the
// keyboard focus, so a password is never typed into the visible field by
// accident.
//
// Resources (name, class, type, default), besides the PromptDialog's label
// and callback:
//   username  Value     String    NULL   initial user name
//   icon      Icon      Bitmap    None
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

#include "widgets/PromptDialog.h"

#ifndef XtNusername
#define XtNusername "username"
#endif
#ifndef XtNicon
#define XtNicon "icon"
#endif
#ifndef XtCIcon
#define XtCIcon "Icon"
#endif

typedef struct _AuthDialogClassRec *AuthDialogWidgetClass;
typedef struct _AuthDialogRec *AuthDialogWidget;

extern WidgetClass authDialogWidgetClass;

// New copies of the two fields' texts (XtMalloc; free with XtFree, after
// wiping the password's copy with explicit_bzero).
char *AuthDialogGetUsername(Widget dialog);
char *AuthDialogGetPassword(Widget dialog);
