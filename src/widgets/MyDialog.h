// MyDialog: a Form showing a read-only message line ("mydialog_message", a
// TextField), a value field below it ("mydialog_value", a TextField holding
// the keyboard focus of the dialog) and a row of buttons added with
// MyDialogAddButton. Return (or Ctrl-m) in the value field calls the
// dialog's callback list with NULL call data.
//
// Resources (name, class, type, default):
//   label     Label     String    NULL   text of the message line
//   callback  Callback  Callback  NULL
//
// Action: "MyPressReturn" calls the callback list of the parent of the widget
// it runs in (the value field's translations use it).
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

typedef struct _MyDialogClassRec *MyDialogWidgetClass;
typedef struct _MyDialogRec *MyDialogWidget;

extern WidgetClass myDialogWidgetClass;

// A new managed Athena Command child named name, placed after the previous
// buttons; callback (when not NULL) becomes its "callback" with closure.
Widget MyDialogAddButton(Widget dialog, const char *name, XtCallbackProc callback,
                         XtPointer closure);

// Replaces the value field's text (NULL changes nothing).
void MyDialogSetValue(Widget dialog, const char *text);
// A new copy of the value field's text (XtMalloc; free with XtFree).
char *MyDialogGetValue(Widget dialog);
// Replaces the message line's text (NULL changes nothing).
void MyDialogSetMessage(Widget dialog, const char *text);
