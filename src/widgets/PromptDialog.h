// PromptDialog: a Form that asks the user for something. It shows a
// read-only message line ("mydialog_message", a TextField), a value field
// below it ("mydialog_value", a TextField holding the keyboard focus of the
// dialog) and a row of buttons added with PromptDialogAddButton. Return (or
// Ctrl-m) in the value field calls the dialog's callback list with NULL call
// data. (The children keep the names resource files have long used.)
//
// Subclasses (AuthDialog) make fields of their own in place of the message
// line and the value field; the button row, the label and the callback list
// are the class's for them too.
//
// Resources (name, class, type, default):
//   label     Label     String    NULL   text of the message line
//   callback  Callback  Callback  NULL
//
// Action: "PromptDialogReturn" calls the callback list of the dialog the
// widget it runs in belongs to (the value field's translations use it).
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

typedef struct _PromptDialogClassRec *PromptDialogWidgetClass;
typedef struct _PromptDialogRec *PromptDialogWidget;

extern WidgetClass promptDialogWidgetClass;

// A new managed Athena Command child named name, placed after the previous
// buttons below the dialog's fields; callback (when not NULL) becomes its
// "callback" with closure. NULL when dialog is no PromptDialog.
Widget PromptDialogAddButton(Widget dialog, const char *name, XtCallbackProc callback,
                             XtPointer closure);

// Replaces the value field's text (NULL changes nothing).
void PromptDialogSetValue(Widget dialog, const char *text);
// A new copy of the value field's text (XtMalloc; free with XtFree).
char *PromptDialogGetValue(Widget dialog);
// Replaces the message line's text (NULL changes nothing).
void PromptDialogSetMessage(Widget dialog, const char *text);
