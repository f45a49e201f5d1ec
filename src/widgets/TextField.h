// TextField: a one-line text entry widget (superclass Core).
//
// Editing keys, an I-beam caret, horizontal scrolling, an optional maximum
// length, a password mode that draws no text, PRIMARY selection and pasting
// (selections are also stored in cut buffer 0), and an activate callback run
// by Return.
//
// Resources (name, class, type, default):
//   allowSelection   Boolean         Boolean    True   selection, extend and paste work
//   displayCaret     Boolean         Boolean    True   the caret is drawn
//   echo             Boolean         Boolean    True   False draws no text at all
//   editable         Boolean         Boolean    True   editing actions work
//   font             Font            FontStruct XtDefaultFont
//   foreground       Foreground      Pixel      XtDefaultForeground
//   insertPosition   InsertPosition  Int        0      insertion point (byte index)
//   length           Length          Int        0      maximum bytes; <= 0 unlimited
//   margin           Margin          Dimension  3      inner margin on every side
//   pendingDelete    Boolean         Boolean    True   typing replaces the selection
//   string           String          String     NULL   initial text; afterwards the
//                                                      internal text (do not modify)
//   activateCallback Callback        Callback   NULL   call data: TextFieldReturnStruct*
//
// A field with echo False (a password field) never exports its text: its
// selection is neither offered as PRIMARY nor stored in the cut buffer, and
// its caret stays at the start of the field, wherever the insertion point
// is, so that it tells nothing of the hidden text. No field hands a buffer
// that held its text back to the allocator without wiping it; a copy from
// TextFieldGetString is the caller's to wipe.
//
// Typing and inserting cost time in proportion to what is inserted (and to
// what is visible), not to the length of the text.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

#ifndef XtNallowSelection
#define XtNallowSelection "allowSelection"
#endif
#ifndef XtNdisplayCaret
#define XtNdisplayCaret "displayCaret"
#endif
#ifndef XtNecho
#define XtNecho "echo"
#endif
#ifndef XtNeditable
#define XtNeditable "editable"
#endif
#ifndef XtNinsertPosition
#define XtNinsertPosition "insertPosition"
#endif
#ifndef XtNlength
#define XtNlength "length"
#endif
#ifndef XtNmargin
#define XtNmargin "margin"
#endif
#ifndef XtNpendingDelete
#define XtNpendingDelete "pendingDelete"
#endif
#ifndef XtNstring
#define XtNstring "string"
#endif
#ifndef XtNactivateCallback
#define XtNactivateCallback "activateCallback"
#endif
#ifndef XtCInsertPosition
#define XtCInsertPosition "InsertPosition"
#endif
#ifndef XtCMargin
#define XtCMargin "Margin"
#endif

// Call data of activateCallback.
struct TextFieldReturnStruct {
  int reason;      // always 0
  XEvent *event;   // the event that ran the activate action
  char *string;    // the field's current text (not a copy; do not free)
};

typedef struct _TextFieldClassRec *TextFieldWidgetClass;
typedef struct _TextFieldRec *TextFieldWidget;

extern WidgetClass textFieldWidgetClass;

// A new copy of the text (XtMalloc; the caller frees it with XtFree). A widget
// that is not a TextField gives a new empty string.
char *TextFieldGetString(Widget w);

// Replaces the whole text (NULL changes nothing; a limited field keeps only
// what fits); the insertion point goes after the new text. Does nothing when
// w is not a TextField.
void TextFieldSetString(Widget w, const char *text);

// What a field's geometry and selection are now, for tests and diagnostics:
// an application has no need of it. Coordinates are in pixels.
struct TextFieldLayout {
  XFontStruct *font;     // the font in use
  int margin;            // inner margin on every side
  int view_width;        // width of the text area: the widget's width less both margins
  int baseline_y;        // window y of the text's baseline
  int text_width;        // width of the whole text
  int offset;            // <= 0: the text is drawn shifted left by -offset
  int sel_start;         // first selected byte; -1 when nothing is selected
  int sel_end;           // one past the last selected byte; -1 when nothing is selected
  Time sel_time;         // when PRIMARY was last taken
  XtIntervalId timer;    // the auto-scroll timer of a drag past an edge; 0 when none runs
  // The internal text buffer, so that a test can see that a buffer is wiped
  // before it is freed. Read only, and only until the next edit: the field
  // may then free it. In a password field it holds the hidden text.
  const char *buffer;
  int buffer_size;       // bytes allocated for buffer
  int text_len;          // bytes of text in buffer, before its NUL
};

// Fills *layout from the field w. Returns False, leaving *layout alone, when w
// is not a TextField or layout is NULL.
Boolean TextFieldGetLayout(Widget w, TextFieldLayout *layout);
