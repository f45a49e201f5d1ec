// Head window: one top-level browser window. An application shell holding a
// paned with one or two rows of command buttons, the URL field, the message
// line and the document view of the head's navigation stack. Any number of
// heads can be open; each is counted among the program's windows, so closing
// the last one ends the program. The window manager's delete request on any
// head ends the whole program ("DeleteAction"); the "quit" button closes one.
//
// Toolkit resources on the shell: "button1Box" (class "BoxList", default
// "quit, open, home, back, forward, reload, source, save, bookmark, dup,
// find, cancel") and "button2Box" (no default: no second row). Each list names
// buttons separated by commas; leading blanks are skipped, the name runs to
// the next comma (blanks before it stay part of the name), names match the
// button table ignoring case, unknown names are skipped, and an empty entry
// ends the list. "secureBackground" (class "SecureBackground", default PaleGreen)
// colours the URL field while the document shown came over a secure
// connection.
//
// Over the document, Alt-Left and the pointer's back button (8) go Back,
// Alt-Right and its forward button (9) go Forward, as the buttons do.
#pragma once

#include <X11/Intrinsic.h>

struct MemPool;
struct BrowserContext;
struct Request;
struct Stack;

struct Head {
  MemPool *pool;
  Widget shell;
  // Buttons, NULL when not configured.
  Widget open, back, forward, reload, cancel, quit, home, addmark, viewmark;
  Widget message;  // the message line (a read-only TextField)
  Widget dup, source, save;
  Widget openpop;  // the Open pop-up shell, made on first use
  Widget findpop;  // the Find pop-up shell, made on first use
  Widget confirmpop;  // the pop-up of HeadConfirm, made on first use
  void (*confirm_ok)(void *closure);  // what its OK does now
  void *confirm_closure;
  // The URL field (a TextField). Return opens its text as a typed address
  // (address.h), as the Open dialog does; an empty field does nothing.
  Widget url;
  Widget help, bookmark, find;
  Stack *stack;
  BrowserContext *context;
  String button1Box, button2Box;  // the button lists from the resources
  // A window title and icon name the user set through the Toolkit resources
  // ("title", "iconName" on the shell), which documents never replace.
  String user_title, user_icon_name;
  char shown_title[256];  // what the window is named after now
  Pixel secure_background;  // the URL field's colour for a secure document
  Pixel plain_background;   // and its own colour, for any other
};

// Creates a head, counts it among the windows and opens its first document,
// the first of: first; the text of X cut buffer 0 (relative to the working
// directory; the cut buffer is emptied when it gave a valid URL); fallback;
// WWW_HOME; "vorlane.homeURL"; "file:/". Takes ownership of both requests
// (either may be NULL). A request not used is released.
Head *HeadCreate(BrowserContext *ctx, Request *first, Request *fallback);
// A head like HeadCreate's that opens no document: its view stays empty until
// the user opens one.
Head *HeadCreateEmpty(BrowserContext *ctx);
// Destroys the stack and the window, forgets the head as bookmark head, and
// uncounts the window: the program ends when it was the last one.
void HeadDestroy(Head *head);

// Replaces the message line's text (NULL: empty line).
void HeadPrintMessage(Head *head, const char *text);
// Replaces the URL field's text (NULL: empty field).
void HeadPrintURL(Head *head, const char *url);
// Colours the URL field for the document shown: secure is true when it came
// over TLS with a checked certificate (its "x-secure" field).
void HeadShowSecure(Head *head, bool secure);
// Names the window and its icon after the shown document: text is its title,
// or its URL without one. Runs of blanks and control bytes become one space,
// and the name ends after 255 bytes. The user's own title and icon name win.
void HeadShowTitle(Head *head, const char *text);

// A pop-up shell called name at the pointer (2 pixels up and left), holding a
// PromptDialog "dialog" with an empty value and the buttons "ok" (ok), "clear"
// (empties the value) and "dismiss" (dismiss); ret runs on Return in the
// value. Every callback gets closure. The shell is realized, not popped up;
// the window manager's delete request pops it down.
Widget HeadCreatePopup(Widget parent, const char *name, XtCallbackProc ok,
                       XtCallbackProc dismiss, XtCallbackProc ret, XtPointer closure);

// Asks the user question, which OK or Cancel answers: the head's pop-up
// shell "confirmpop" at the pointer, holding an Athena Dialog "dialog" that
// shows question, with the buttons "ok" and "cancel". OK runs ok(closure);
// either button, and the window manager's close box, put the pop-up away. A
// new question replaces one still shown (its OK then does nothing).
void HeadConfirm(Head *head, const char *question, void (*ok)(void *closure), void *closure);

// The shell of a window of its own (bookmarks, a download, a viewer): a
// top-level shell with application name name and class class_name on ctx's
// display, placed at the pointer moved offset pixels up and left. Not
// realized.
Widget HeadCreateShell(BrowserContext *ctx, const char *name, const char *class_name, int offset);
// For a realized shell: the window manager's delete request runs
// callback(shell, closure, NULL) instead of closing the program's display
// connection (which would end every window). The record joining the two
// lives in pool, which must outlive the shell.
void HeadHandleDelete(MemPool *pool, Widget shell, XtCallbackProc callback, XtPointer closure);
