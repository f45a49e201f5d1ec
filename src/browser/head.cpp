/*
 * Builds, drives and tears down the browser's main window: button rows chosen by resources, a URL
 * field, a message line and the stack that shows documents. Buttons, keyboard actions and dialogs
 * all end in a few static functions that make a request and hand it to the head's stack. BuildHead
 * makes the window and HeadDestroy undoes it, along with its entries in the program's shared
 * state. The HeadLoad functions share the loading flag, the kept message and the two titles, and
 * expect HeadLoadBegin before progress and HeadLoadEnd after it.
 */
#include "browser/head.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xaw/Toggle.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "browser/state.h"
#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "view/render.h"
#include "pipeline/request.h"
#include "pipeline/task.h"
#include "browser/address.h"
#include "browser/bookmark.h"
#include "browser/stack.h"
#include "view/state.h"
#include "widgets/PromptDialog.h"
#include "widgets/TextField.h"

// ---------------------------------------------------------------------------
// Resources.

static char kDefaultButton1Box[] =
    "quit, open, home, back, forward, reload, source, save, addmark, bookmark, dup, find, cancel";

// XtGetApplicationResources writes these straight into the Head by offset, so each size must match
// its field's type. The null defaults carry meaning: no button2Box means no second row, and a null
// title or icon name lets ApplyTitle name the window after the document, while a value set by the
// user stays untouched.
static XtResource kHeadResources[] = {
    {const_cast<char *>("button1Box"), const_cast<char *>("BoxList"), const_cast<char *>(XtRString),
     sizeof(String), offsetof(Head, button1Box), const_cast<char *>(XtRString), kDefaultButton1Box},
    {const_cast<char *>("button2Box"), const_cast<char *>("BoxList"), const_cast<char *>(XtRString),
     sizeof(String), offsetof(Head, button2Box), const_cast<char *>(XtRString), nullptr},
    {const_cast<char *>(XtNtitle), const_cast<char *>(XtCTitle), const_cast<char *>(XtRString),
     sizeof(String), offsetof(Head, user_title), const_cast<char *>(XtRString), nullptr},
    {const_cast<char *>(XtNiconName), const_cast<char *>(XtCIconName), const_cast<char *>(XtRString),
     sizeof(String), offsetof(Head, user_icon_name), const_cast<char *>(XtRString), nullptr},
    {const_cast<char *>("secureBackground"), const_cast<char *>("SecureBackground"),
     const_cast<char *>(XtRPixel), sizeof(Pixel), offsetof(Head, secure_background),
     const_cast<char *>(XtRString), const_cast<char *>("PaleGreen")},
};

// ---------------------------------------------------------------------------
// Small helpers.

// Everything a head opens is the user's doing: typed, chosen with a button,
// or the first document of a window the user opened.
static Request *UserRequest(BrowserContext *ctx, const char *url, const char *base) {
  // RequestCreate may give null for an address it can't use, so callers have to be ready for null
  // from here too.
  Request *request = RequestCreate(ctx, url, base);
  if (request != nullptr) request->user_action = true;
  return request;
}

static Request *RequestFromText(BrowserContext *ctx, const char *text, const char *base) {
  // Unset and empty text count alike as no request, which lets ChooseFirstRequest move on to its
  // next source.
  if (text == nullptr || *text == '\0') return nullptr;
  return UserRequest(ctx, text, base);
}

// Walks up from w to the nearest shell, w itself included, and gives null when there is none. For
// a widget inside a pop-up this is the pop-up's shell, not the head's.
static Widget ShellOf(Widget w) {
  while (w != nullptr && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// Relies on both kinds of pop-up here naming their child "dialog"; renaming it in HeadCreatePopup
// or HeadConfirm breaks this lookup.
static Widget DialogOf(Widget popup) {
  return popup != nullptr ? XtNameToWidget(popup, "dialog") : nullptr;
}

// ---------------------------------------------------------------------------
// Pop-ups.

static void ClearDialog(Widget w, XtPointer, XtPointer) {
  // The clear button sits in the dialog.
  PromptDialogSetValue(XtParent(w), "");
}

static void PopDown(Widget w, XtPointer, XtPointer) {
  Widget shell = ShellOf(w);
  if (shell != nullptr) XtPopdown(shell);
}

static bool IsDeleteRequest(Widget w, const XEvent *event) {
  // A window manager protocol message has format 32 and carries the protocol's atom in data.l[0].
  // Both the message type and that atom have to match, since other protocols and other client
  // messages arrive through the same handler.
  if (event->type != ClientMessage || event->xclient.format != 32) return false;
  Display *dpy = XtDisplay(w);
  return event->xclient.message_type == XInternAtom(dpy, "WM_PROTOCOLS", False) &&
         static_cast<Atom>(event->xclient.data.l[0]) == XInternAtom(dpy, "WM_DELETE_WINDOW", False);
}

// The shell must be realized first, because the property is set on its X window. XSetWMProtocols
// replaces the whole list, leaving WM_DELETE_WINDOW as the only protocol named.
static void TakePartInDelete(Widget shell) {
  Atom wm_delete = XInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False);
  XSetWMProtocols(XtDisplay(shell), XtWindow(shell), &wm_delete, 1);
}

// The window manager's close box on a pop-up puts the pop-up away. A window
// that does not take part in the delete protocol is closed by killing its
// client's connection, which would end every head of the program.
static void PopupDeleteHandler(Widget w, XtPointer, XEvent *event, Boolean *) {
  if (IsDeleteRequest(w, event)) XtPopdown(w);
}

// Pairs a callback with its closure, because an Xt event handler gets a single pointer.
struct DeleteHook {
  XtCallbackProc callback;
  XtPointer closure;
};

static void WindowDeleteHandler(Widget w, XtPointer closure, XEvent *event, Boolean *) {
  auto *hook = static_cast<DeleteHook *>(closure);
  if (IsDeleteRequest(w, event)) hook->callback(w, hook->closure, nullptr);
}

// Runs callback when the window manager asks to close shell, which must already be realized. The
// hook lives in pool, so pool has to last as long as the shell can still receive events.
void HeadHandleDelete(MemPool *pool, Widget shell, XtCallbackProc callback, XtPointer closure) {
  auto *hook = MPNew<DeleteHook>(pool);
  hook->callback = callback;
  hook->closure = closure;
  TakePartInDelete(shell);
  // ClientMessage events can't be selected with a mask; the True for nonmaskable events is what
  // brings them to the handler.
  XtAddEventHandler(shell, NoEventMask, True, WindowDeleteHandler, hook);
}

static void PointerPosition(Display *dpy, int *x, int *y) {
  Window root, child;
  int win_x, win_y;
  unsigned mask;
  *x = *y = 0;
  // The coordinates wanted are those relative to the root window, since shells are placed in root
  // coordinates; the ones relative to the queried window are dropped.
  XQueryPointer(dpy, RootWindow(dpy, DefaultScreen(dpy)), &root, &child, x, y, &win_x, &win_y,
                &mask);
}

// Creates an unrealized top-level shell near the pointer. The offset shifts it up and left: with
// the pointer at 300,200 and an offset of 10, it asks for 290,190. The caller adds the contents
// and realizes it.
Widget HeadCreateShell(BrowserContext *ctx, const char *name, const char *class_name, int offset) {
  int x, y;
  PointerPosition(ctx->display, &x, &y);
  return XtVaAppCreateShell(name, class_name, topLevelShellWidgetClass, ctx->display, XtNx,
                            x - offset, XtNy, y - offset, nullptr);
}

// Builds a prompt dialog with its ok, clear and dismiss buttons, realized but not yet popped up,
// so the caller can keep it and show it with XtPopup as often as needed. The closure goes to the
// caller's callbacks; ret may be null when the dialog's own callback is not wanted. The position
// is taken once, here, so a pop-up that is reused does not follow the pointer.
Widget HeadCreatePopup(Widget parent, const char *name, XtCallbackProc ok, XtCallbackProc dismiss,
                       XtCallbackProc ret, XtPointer closure) {
  int x, y;
  PointerPosition(XtDisplay(parent), &x, &y);
  Widget shell = XtVaCreatePopupShell(name, topLevelShellWidgetClass, parent, XtNx, x - 2, XtNy,
                                      y - 2, nullptr);
  Widget dialog = XtVaCreateManagedWidget("dialog", promptDialogWidgetClass, shell, nullptr);
  PromptDialogSetValue(dialog, "");
  PromptDialogAddButton(dialog, "ok", ok, closure);
  PromptDialogAddButton(dialog, "clear", ClearDialog, closure);
  PromptDialogAddButton(dialog, "dismiss", dismiss, closure);
  if (ret != nullptr) XtAddCallback(dialog, XtNcallback, ret, closure);
  XtRealizeWidget(shell);
  // Only after XtRealizeWidget, which creates the window that the protocol property is set on.
  TakePartInDelete(shell);
  XtAddEventHandler(shell, NoEventMask, True, PopupDeleteHandler, nullptr);
  return shell;
}

static void ConfirmOk(Widget w, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  PopDown(w, nullptr, nullptr);
  // The callback is taken out and the field cleared before the call, so that ok may itself call
  // HeadConfirm and the new question's callback is not wiped afterwards. Clearing it also means
  // that one question is answered at most once.
  void (*ok)(void *) = head->confirm_ok;
  head->confirm_ok = nullptr;
  if (ok != nullptr) ok(head->confirm_closure);
}

static void ConfirmCancel(Widget w, XtPointer closure, XtPointer) {
  static_cast<Head *>(closure)->confirm_ok = nullptr;
  PopDown(w, nullptr, nullptr);
}

// Asks a yes-or-no question without blocking: it returns at once, and ok runs later from ConfirmOk
// if the user agrees. The one dialog of the head is built on first use and then reused, so a
// second question asked while the first is still up takes over its text, callback and closure, and
// the first is never answered. The closure must stay valid until then.
void HeadConfirm(Head *head, const char *question, void (*ok)(void *closure), void *closure) {
  int x, y;
  PointerPosition(XtDisplay(head->shell), &x, &y);
  if (head->confirmpop == nullptr) {
    head->confirmpop = XtVaCreatePopupShell("confirmpop", transientShellWidgetClass, head->shell,
                                            nullptr);
    Widget dialog = XtVaCreateManagedWidget("dialog", dialogWidgetClass, head->confirmpop, nullptr);
    XawDialogAddButton(dialog, "ok", ConfirmOk, head);
    XawDialogAddButton(dialog, "cancel", ConfirmCancel, head);
    XtRealizeWidget(head->confirmpop);
    TakePartInDelete(head->confirmpop);
    XtAddEventHandler(head->confirmpop, NoEventMask, True, PopupDeleteHandler, nullptr);
  }
  head->confirm_ok = ok;
  head->confirm_closure = closure;
  XtVaSetValues(DialogOf(head->confirmpop), XtNlabel, question, nullptr);
  // Moved on each call, unlike the prompt pop-ups. The two pixels put the shell's corner just up
  // and left of the pointer: at 300,200 it asks for 298,198.
  XtVaSetValues(head->confirmpop, XtNx, x - 2, XtNy, y - 2, nullptr);
  XtPopup(head->confirmpop, XtGrabNone);
}

// The URL field shows at once what a typed address was taken for.
static void OpenAddress(Head *head, const char *text) {
  Request *request = AddressRequest(head->context, text, AddressPlace::typed);
  if (request != nullptr) HeadPrintURL(head, RequestGetURL(request));
  StackOpen(head->stack, request);
}

// OK and Return of the Open dialog.
static void OpenAccept(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  char *text = PromptDialogGetValue(DialogOf(head->openpop));
  // With nothing typed the dialog stays up, so the user can still enter an address or dismiss it.
  if (text != nullptr && *text != '\0') {
    OpenAddress(head, text);
    XtPopdown(head->openpop);
  }
  XtFree(text);
}

// OK and Return of the Find dialog.
static void FindAccept(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  char *text = PromptDialogGetValue(DialogOf(head->findpop));
  if (text != nullptr && *text != '\0') {
    // Searches the document on show when the button is pressed, not the one that was there when
    // the dialog opened. With no renderer the dialog simply goes away.
    Render *render = StackGetRender(head->stack);
    // A match shows itself; a miss says so, and a later match clears it.
    if (render != nullptr) HeadPrintMessage(head, RenderSearch(render, text, 0) ? "" : "not found");
    XtPopdown(head->findpop);
  }
  XtFree(text);
}

// ---------------------------------------------------------------------------
// Buttons.

static void QuitButton(Widget, XtPointer closure, XtPointer) {
  HeadDestroy(static_cast<Head *>(closure));
}

// The pop-up is made on first use and kept in the head, so text typed earlier is still there when
// it opens again. It is a child of the head's shell and is destroyed with it.
static void OpenButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  if (head->openpop == nullptr)
    head->openpop = HeadCreatePopup(head->shell, "openpop", OpenAccept, PopDown, OpenAccept, head);
  XtPopup(head->openpop, XtGrabNone);
}

static void FindButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  if (head->findpop == nullptr)
    head->findpop = HeadCreatePopup(head->shell, "findpop", FindAccept, PopDown, FindAccept, head);
  XtPopup(head->findpop, XtGrabNone);
}

static void HomeButton(Widget, XtPointer closure, XtPointer) {
  StackHome(static_cast<Head *>(closure)->stack);
}

static void BackButton(Widget, XtPointer closure, XtPointer) {
  StackBack(static_cast<Head *>(closure)->stack);
}

static void ForwardButton(Widget, XtPointer closure, XtPointer) {
  StackForward(static_cast<Head *>(closure)->stack);
}

static void ReloadButton(Widget, XtPointer closure, XtPointer) {
  StackReload(static_cast<Head *>(closure)->stack);
}

// A stopped load says so: the count it showed runs no more.
static void StopLoad(Head *head) {
  // Read before the cancel, because HeadLoadEnd clears the flag if the cancelled load reports its
  // end. Printing afterwards also keeps "Stopped" from being replaced by a kept message. With no
  // load running the message line stays as it is.
  const bool loading = head->loading;
  StackCancel(head->stack);
  if (loading) HeadPrintMessage(head, "Stopped");
}

static void CancelButton(Widget, XtPointer closure, XtPointer) {
  StopLoad(static_cast<Head *>(closure));
}

static Request *ChooseFirstRequest(BrowserContext *ctx, Request *first, Request *fallback);
static Head *BuildHead(BrowserContext *ctx);

// Opens a second window. The address comes from the clone resource if set, else from the page on
// show, and serves as fallback to ChooseFirstRequest, which either returns it or destroys it.
// Comparing the result with fallback below therefore tells whether the cut buffer won: only a true
// copy of the current page takes over the scroll state.
static void DupButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  BrowserContext *ctx = head->context;
  const char *home = ResourceGetString(ctx, "vorlane.cloneHome");
  const char *url = home != nullptr ? home : StackGetCurrentURL(head->stack);
  Request *fallback = url != nullptr ? UserRequest(ctx, url, nullptr) : nullptr;
  // No first request: a URL in the cut buffer still wins over the clone.
  // (That request is made while fallback is alive, so the two never share
  // an address.)
  Request *request = ChooseFirstRequest(ctx, nullptr, fallback);
  Render *render = StackGetRender(head->stack);
  Head *clone = BuildHead(ctx);
  // The clone of the page on show opens where the page is scrolled to.
  if (request == fallback && home == nullptr && render != nullptr)
    StackOpenAt(clone->stack, request, RenderGetState(render));
  else
    StackOpen(clone->stack, request);
}

static void HelpButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  const char *url = ResourceGetString(head->context, "vorlane.helpURL");
  if (url == nullptr) return;
  StackOpen(head->stack, UserRequest(head->context, url, nullptr));
}

static void AddmarkButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  if (head->context->browser->bookmarks == nullptr) return;
  Render *render = StackGetRender(head->stack);
  const char *url = StackGetCurrentURL(head->stack);
  if (url == nullptr) return;
  // A page with no title, or with no renderer yet, is filed under its URL.
  const char *title = render != nullptr ? RenderTitle(render) : nullptr;
  if (title == nullptr) title = url;
  // A refusal or a failure says why itself.
  if (BookmarkAdd(head->context->browser->bookmarks, title, url))
    HeadPrintMessage(head, (std::string("Bookmarked ") + title).c_str());
}

static void ViewmarkButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  MemPool *scratch = MPCreate();
  char *name = ResourceGetFilename(head->context, scratch, "bookmark.filename");
  if (name != nullptr) {
    // Six more bytes than the name: five for "file:" and one for the terminator. For "/a/b" that
    // is 4 + 6 = 10, holding the nine characters of "file:/a/b" and the null.
    size_t n = std::strlen(name) + 6;
    auto *url = static_cast<char *>(MPGet(scratch, n));
    std::snprintf(url, n, "file:%s", name);
    StackOpen(head->stack, UserRequest(head->context, url, nullptr));
  }
  MPDestroy(scratch);
}

static void BookmarkButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  BrowserContext *ctx = head->context;
  // Remembers which head asked for the bookmark window last. HeadDestroy clears it again if that
  // head goes, so the pointer doesn't outlive its window.
  ctx->browser->bookmark_head = head;
  if (ctx->browser->bookmarks != nullptr) BookmarkShow(ctx->browser->bookmarks);
}

static void SourceButton(Widget w, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  // With no text renderer there is no source view to switch to, so the toggle, which has already
  // flipped by the time its callback runs, is set back to off.
  const RenderHooks *text = head->context->view->text_renderer;
  if (text == nullptr) {
    XtVaSetValues(w, XtNstate, False, nullptr);
    return;
  }
  Boolean on = False;
  XtVaGetValues(w, XtNstate, &on, nullptr);
  // Follows the toggle's state: on renders the document with the text renderer, off passes null to
  // drop that override. The hooks alone don't repaint, hence the redisplay that follows.
  StackSetRenderHooks(head->stack, on ? text : nullptr);
  StackRedisplay(head->stack);
}

static void SaveButton(Widget, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  const char *url = StackGetCurrentURL(head->stack);
  if (url == nullptr) return;
  // A fresh request for the shown URL, given to the stack with the download verb, so saving
  // doesn't go through StackOpen as a visit would.
  Request *request = UserRequest(head->context, url, nullptr);
  if (request == nullptr) {
    HeadPrintMessage(head, "Invalid URL");
    return;
  }
  StackAction(head->stack, request, RenderVerb::download);
}

// Lets a keyboard action reuse a button's callback. The widget and call data are null, so this
// suits only callbacks that ignore both; SourceButton, which reads its widget's state, can't be
// called this way.
static void CallButton(XtCallbackProc button, Head *head) { button(nullptr, head, nullptr); }
static void ActFind(Head *head, XEvent *) { CallButton(FindButton, head); }
static void ActClone(Head *head, XEvent *) { CallButton(DupButton, head); }
// Deferred: the action runs inside the window's own event dispatch.
static void CloseTask(void *closure) {
  auto *head = static_cast<Head *>(closure);
  // The task is already running, so its handle is dropped before HeadDestroy, which would
  // otherwise hand it to TaskRemove.
  head->close_task = nullptr;
  HeadDestroy(head);
}
static void ActClose(Head *head, XEvent *) {
  // A second close before the task has run schedules nothing more; two tasks would destroy the
  // same head twice.
  if (head->close_task == nullptr) head->close_task = TaskSchedule(head->context, CloseTask, head);
}
static void ActSave(Head *head, XEvent *) { CallButton(SaveButton, head); }
static void ActAddMark(Head *head, XEvent *) { CallButton(AddmarkButton, head); }

// Ties a name in the box resources to the widget class, the callback and the Head member that will
// hold the widget. To add a button, add a row here and name it in a box list.
struct HeadButton {
  const char *name;
  WidgetClass *widget_class;  // the class variables are not constants
  XtCallbackProc callback;
  Widget Head::*field;
};

// The order here is only the search order; on screen the buttons follow the resource list. The
// name also becomes the widget's name, so resource files address the button by it.
static const HeadButton kButtons[] = {
    {"quit", &commandWidgetClass, QuitButton, &Head::quit},
    {"open", &commandWidgetClass, OpenButton, &Head::open},
    {"home", &commandWidgetClass, HomeButton, &Head::home},
    {"back", &commandWidgetClass, BackButton, &Head::back},
    {"forward", &commandWidgetClass, ForwardButton, &Head::forward},
    {"reload", &commandWidgetClass, ReloadButton, &Head::reload},
    {"cancel", &commandWidgetClass, CancelButton, &Head::cancel},
    {"dup", &commandWidgetClass, DupButton, &Head::dup},
    {"help", &commandWidgetClass, HelpButton, &Head::help},
    {"addmark", &commandWidgetClass, AddmarkButton, &Head::addmark},
    {"viewmark", &commandWidgetClass, ViewmarkButton, &Head::viewmark},
    {"bookmark", &commandWidgetClass, BookmarkButton, &Head::bookmark},
    {"find", &commandWidgetClass, FindButton, &Head::find},
    {"source", &toggleWidgetClass, SourceButton, &Head::source},
    {"save", &commandWidgetClass, SaveButton, &Head::save},
};

// A row of buttons in a box called box_name, when list names any.
static void AddButtonRow(Head *head, Widget paned, const char *box_name, const char *list) {
  if (list == nullptr || *list == '\0') return;
  Widget box = XtVaCreateManagedWidget(box_name, boxWidgetClass, paned, nullptr);
  char name[256];
  const char *p = list;
  // Takes one name at a time: the leading blank in the format skips spaces, and the scan stops at
  // a comma or after 255 characters, leaving room for the terminator. For "quit, open" the first
  // pass reads "quit", p moves behind the comma, and the second reads "open".
  while (p != nullptr && std::sscanf(p, " %255[^,]", name) == 1) {
    for (const HeadButton &b : kButtons) {
      // Case doesn't matter. A name that matches no row of the table creates no widget, and the
      // loop goes on with the next one.
      if (strcasecmp(b.name, name) != 0) continue;
      Widget w = XtVaCreateManagedWidget(b.name, *b.widget_class, box, nullptr);
      XtAddCallback(w, XtNcallback, b.callback, head);
      // A button not listed in either box never gets its field set here. If a name is listed
      // twice, both buttons work but the field holds the later one.
      head->*b.field = w;
      break;
    }
    p = std::strchr(p, ',');
    if (p != nullptr) p++;
  }
}

// ---------------------------------------------------------------------------
// Back and Forward from the keyboard and the pointer's side buttons.

static constexpr unsigned kBackButton = 8, kForwardButton = 9;

// Runs before the canvas's translations, so that Alt-Left is Back and not
// also a step sideways.
static void HistoryKeysAndButtons(Widget, XtPointer closure, XEvent *event, Boolean *go_on) {
  auto *head = static_cast<Head *>(closure);
  int step = 0;
  if (event->type == KeyPress && (event->xkey.state & Mod1Mask) != 0) {
    // Index 0 asks for the key's unshifted symbol, so other modifiers held along with Mod1 don't
    // change the match.
    const KeySym sym = XLookupKeysym(&event->xkey, 0);
    if (sym == XK_Left) step = -1;
    if (sym == XK_Right) step = 1;
  } else if (event->type == ButtonRelease) {
    // Acts on the release, so holding a side button down moves one step, not several.
    if (event->xbutton.button == kBackButton) step = -1;
    if (event->xbutton.button == kForwardButton) step = 1;
  }
  if (step == 0) return;
  *go_on = False;
  // Reached only with a step to take. An event that isn't Back or Forward has returned above with
  // go_on untouched and still reaches the canvas's own handlers.
  if (step < 0)
    StackBack(head->stack);
  else
    StackForward(head->stack);
}

// ---------------------------------------------------------------------------
// The keyboard. Keys typed anywhere in the window go to the document, but
// for the URL field while the pointer is in it or after HeadFocusURL (until
// Escape or Return there). The keys themselves are translations in the
// application defaults, naming these actions.

static XContext HeadContext() {
  // One context id shared by saving, finding and deleting; made on first use and kept for the life
  // of the program.
  static const XContext context = XUniqueContext();
  return context;
}

// Finds the head through the X window of the widget's shell, where SetUpKeyboard stored it. Only a
// head's own shell is registered, so a widget in a pop-up or in another kind of window gives null,
// and so does an unrealized shell.
static Head *HeadOfWidget(Widget w) {
  Widget shell = ShellOf(w);
  XPointer found = nullptr;
  if (shell == nullptr || XtWindow(shell) == 0 ||
      XFindContext(XtDisplay(shell), XtWindow(shell), HeadContext(), &found) != 0)
    return nullptr;
  return reinterpret_cast<Head *>(found);
}

// Ends the explicit focus on the URL field and sends the keys to the canvas. From here on
// URLCrossing lets the pointer decide again.
static void FocusDocument(Head *head) {
  head->url_focused = false;
  XtSetKeyboardFocus(head->shell, StackGetCanvas(head->stack));
}

// The URL field takes the keys with its whole text selected, so that what
// is typed replaces it.
static void FocusURL(Head *head, XEvent *event) {
  if (head->url == nullptr) return;
  // While this is set, URLCrossing leaves the focus alone, so moving the pointer out of the field
  // doesn't take the keys away in the middle of typing.
  head->url_focused = true;
  XtSetKeyboardFocus(head->shell, head->url);
  Dimension width = 0;
  XtVaGetValues(head->url, XtNwidth, &width, nullptr);
  // The selection is made with the field's own actions, which read a pointer position from the
  // event. The copy of the triggering event keeps its display and time, while x is moved to the
  // field's right edge: a field 400 wide gives 399. The order matters: the caret goes to the start
  // first, and the selection is then extended from there to that edge.
  XEvent at = *event;
  at.xbutton.x = static_cast<int>(width) - 1;
  at.xbutton.y = 1;
  XtCallActionProc(head->url, "backward-to-start", &at, nullptr, 0);
  XtCallActionProc(head->url, "extend-start", &at, nullptr, 0);
  XtCallActionProc(head->url, "extend-end", &at, nullptr, 0);
}

static void URLCrossing(Widget, XtPointer closure, XEvent *event, Boolean *) {
  auto *head = static_cast<Head *>(closure);
  // Entering or leaving counts only when the field wasn't given the focus explicitly; then the
  // keys follow the pointer.
  if (head->url_focused) return;
  if (event->type == EnterNotify)
    XtSetKeyboardFocus(head->shell, head->url);
  else
    XtSetKeyboardFocus(head->shell, StackGetCanvas(head->stack));
}

// The actions: each runs what its button does, on the head of the widget.
template <void (*Fn)(Head *, XEvent *)>
static void HeadAction(Widget w, XEvent *event, String *, Cardinal *) {
  // Adapts a function on a head to the signature Xt wants for actions; the parameters written in a
  // translation are ignored. For a widget outside any head nothing happens.
  if (Head *head = HeadOfWidget(w)) Fn(head, event);
}

static void ActFocusURL(Head *head, XEvent *event) { FocusURL(head, event); }
static void ActFocusDocument(Head *head, XEvent *) { FocusDocument(head); }
static void ActReload(Head *head, XEvent *) { StackReload(head->stack); }
static void ActStop(Head *head, XEvent *) { StopLoad(head); }
static void ActFind(Head *head, XEvent *);
static void ActClone(Head *head, XEvent *);
static void ActClose(Head *head, XEvent *);
static void ActSave(Head *head, XEvent *);
static void ActAddMark(Head *head, XEvent *);

static void RegisterActions(BrowserContext *ctx) {
  // The actions belong to the application context that all heads share, so the first head
  // registers them and later ones skip it.
  if (ctx->browser->head_actions) return;
  ctx->browser->head_actions = true;
  static XtActionsRec actions[] = {
      {const_cast<String>("HeadFocusURL"), HeadAction<ActFocusURL>},
      {const_cast<String>("HeadFocusDocument"), HeadAction<ActFocusDocument>},
      {const_cast<String>("HeadReload"), HeadAction<ActReload>},
      {const_cast<String>("HeadStop"), HeadAction<ActStop>},
      {const_cast<String>("HeadFind"), HeadAction<ActFind>},
      {const_cast<String>("HeadClone"), HeadAction<ActClone>},
      {const_cast<String>("HeadClose"), HeadAction<ActClose>},
      {const_cast<String>("HeadSave"), HeadAction<ActSave>},
      {const_cast<String>("HeadAddMark"), HeadAction<ActAddMark>},
  };
  XtAppAddActions(ctx->app, actions, XtNumber(actions));
}

// Needs a realized shell, as the context is keyed by its window, and an existing stack, whose
// canvas gets the first focus. HeadDestroy removes the context entry.
static void SetUpKeyboard(Head *head) {
  XSaveContext(XtDisplay(head->shell), XtWindow(head->shell), HeadContext(),
               reinterpret_cast<XPointer>(head));
  XtAddEventHandler(head->url, EnterWindowMask | LeaveWindowMask, False, URLCrossing, head);
  FocusDocument(head);
}

// ---------------------------------------------------------------------------
// The first document.

static Request *CutBufferRequest(BrowserContext *ctx, const char *base) {
  int n = 0;
  char *bytes = XFetchBytes(ctx->display, &n);
  Request *request = nullptr;
  if (bytes != nullptr && n > 0) {
    MemPool *scratch = MPCreate();
    // XFetchBytes returns a counted buffer, so a terminated copy is made before it is read as a
    // string.
    char *text = MPStrNDup(scratch, bytes, static_cast<size_t>(n));
    request = RequestFromText(ctx, text, base);
    MPDestroy(scratch);
    // Empties the cut buffer once its URL is used, or the next new window would open the same
    // address again. Text that gave no request is left in place for other programs.
    if (request != nullptr) XStoreBytes(ctx->display, nullptr, 0);
  }
  if (bytes != nullptr) XFree(bytes);
  return request;
}

// An unset value is passed over silently, while one that is set but gives no request, an empty one
// included, is reported on stderr under its label. Either way the caller tries the next source.
static Request *SettingRequest(BrowserContext *ctx, const char *label, const char *value,
                               const char *base) {
  if (value == nullptr) return nullptr;
  Request *request = RequestFromText(ctx, value, base);
  if (request == nullptr) std::fprintf(stderr, "%s (%s) is invalid.\n", label, value);
  return request;
}

// Picks the address of a new window and takes over both requests passed in: one is returned, or
// fallback is destroyed when something ranks above it. The order is first, the cut buffer,
// fallback, the WWW_HOME variable, the home resource and finally the root directory. With first
// given, the cut buffer is neither read nor emptied.
static Request *ChooseFirstRequest(BrowserContext *ctx, Request *first, Request *fallback) {
  if (first != nullptr) {
    if (fallback != nullptr) RequestDestroy(fallback);
    return first;
  }
  char base[256];
  ContextBaseURL(base, sizeof base);
  Request *request = CutBufferRequest(ctx, base);
  if (request != nullptr) {
    if (fallback != nullptr) RequestDestroy(fallback);
    return request;
  }
  if (fallback != nullptr) return fallback;
  request = SettingRequest(ctx, "WWW_HOME", std::getenv("WWW_HOME"), base);
  if (request == nullptr)
    request = SettingRequest(ctx, "vorlane.homeURL", ResourceGetString(ctx, "vorlane.homeURL"), base);
  if (request == nullptr) request = UserRequest(ctx, "file:/", nullptr);
  CheckOrAbort(request != nullptr, "ERROR: No valud URLs found for new head.");
  return request;
}

// ---------------------------------------------------------------------------
// Life cycle.

// Parsed once: a compiled table belongs to the Toolkit and is never freed,
// so heads that come and go share it.
static XtTranslations ShellTranslations() {
  static const XtTranslations table = XtParseTranslationTable("<Message>WM_PROTOCOLS: DeleteAction()");
  return table;
}

// Return in the URL field: the head is the closure.
static void URLActivated(Widget w, XtPointer closure, XtPointer) {
  auto *head = static_cast<Head *>(closure);
  char *text = TextFieldGetString(w);
  // An empty field does nothing and keeps the focus, so the user can go on typing.
  if (text != nullptr && *text != '\0') {
    // Only an explicit focus is given back. If the pointer brought the keys here, they stay until
    // it leaves the field.
    if (head->url_focused) FocusDocument(head);
    OpenAddress(head, text);
  }
  XtFree(text);
}

// The counted window with its widgets and a stack that shows nothing yet.
static Head *BuildHead(BrowserContext *ctx) {
  // The head lives in its own pool and records that pool, so freeing the pool in HeadDestroy frees
  // the head as well.
  MemPool *pool = MPCreate();
  auto *head = MPNew<Head>(pool);
  head->pool = pool;
  head->context = ctx;
  ContextAddWindow(ctx);
  ctx->browser->heads.PushBack(head);

  // Before any widget: the translations of the resources name the actions.
  RegisterActions(ctx);
  head->shell = XtVaAppCreateShell("vorlane", "Vorlane", applicationShellWidgetClass, ctx->display,
                                   nullptr);
  // The shell must exist, as the resources are looked up by its name and class, and the rows below
  // need the lists this fills in.
  XtGetApplicationResources(head->shell, head, kHeadResources, XtNumber(kHeadResources), nullptr, 0);

  Widget paned = XtVaCreateManagedWidget("paned", panedWidgetClass, head->shell, nullptr);
  AddButtonRow(head, paned, "box1", head->button1Box);
  AddButtonRow(head, paned, "box2", head->button2Box);

  Widget form = XtVaCreateManagedWidget("urlform", formWidgetClass, paned, nullptr);
  XtVaCreateManagedWidget("urllabel", labelWidgetClass, form, nullptr);
  head->url = XtVaCreateManagedWidget("url", textFieldWidgetClass, form, XtNstring, "", nullptr);
  XtAddCallback(head->url, XtNactivateCallback, URLActivated, head);
  // Keeps the field's configured colour, which HeadShowSecure has to restore when a page is no
  // longer secure.
  XtVaGetValues(head->url, XtNbackground, &head->plain_background, nullptr);

  Widget box4 = XtVaCreateManagedWidget("box4", boxWidgetClass, paned, nullptr);
  head->message = XtVaCreateManagedWidget("message", textFieldWidgetClass, box4, nullptr);

  // Created after the button rows, the URL form and the message line, and therefore placed below
  // them in the paned.
  head->stack = StackCreate(head, paned);
  XtInsertEventHandler(StackGetCanvas(head->stack), KeyPressMask | ButtonReleaseMask, False,
                       HistoryKeysAndButtons, head, XtListHead);

  // From here on the shell has a window, which the protocol property and the context saved by
  // SetUpKeyboard both need.
  XtRealizeWidget(head->shell);
  Atom wm_delete = XInternAtom(ctx->display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(ctx->display, XtWindow(head->shell), &wm_delete, 1);
  XtOverrideTranslations(head->shell, ShellTranslations());
  SetUpKeyboard(head);
  return head;
}

Head *HeadCreate(BrowserContext *ctx, Request *first, Request *fallback) {
  // Chosen before the window is built, so a cut buffer or setting that yields the address is
  // already settled when the stack opens it.
  Request *request = ChooseFirstRequest(ctx, first, fallback);
  Head *head = BuildHead(ctx);
  StackOpen(head->stack, request);
  return head;
}

Head *HeadCreateEmpty(BrowserContext *ctx) { return BuildHead(ctx); }

void HeadDestroy(Head *head) {
  BrowserContext *ctx = head->context;
  // The view goes before the shell, and a paned left to refigure its other
  // panes then can loop for good in the button boxes' layout when the window
  // is narrow (500 pixels, say). Nothing is left to lay out: tell it so.
  if (Widget paned = XtNameToWidget(head->shell, "paned")) XtVaSetValues(paned, XtNrefigureMode, False, nullptr);
  StackDestroy(head->stack);
  // The rest of the teardown runs with no stack; the order below keeps the window and the pool
  // alive for as long as a step needs them.
  head->stack = nullptr;
  ctx->browser->heads.Remove(head);
  if (head->busy_cursor != None) XFreeCursor(ctx->display, head->busy_cursor);
  // The entry is keyed by the shell's window, so it goes while the shell still has one. Left
  // behind, it would map the window to freed memory.
  if (XtWindow(head->shell) != 0) XDeleteContext(ctx->display, XtWindow(head->shell), HeadContext());
  // A close that is still scheduled would run CloseTask on a head that is gone.
  TaskRemove(ctx, head->close_task);
  // Takes the pop-ups along, since they were created as children of this shell.
  XtDestroyWidget(head->shell);
  if (ctx->browser->bookmark_head == head) ctx->browser->bookmark_head = nullptr;
  // Frees the head itself; nothing may touch it after this, which is why ctx was copied at the
  // top. The window is uncounted last, when its teardown is done.
  MPDestroy(head->pool);
  ContextRemoveWindow(ctx);
}

// A message longer than the line shows its beginning, where a file name or
// the start of a sentence is; the field would show the end, after its caret.
static void ShowMessage(Head *head, const char *text) {
  TextFieldSetString(head->message, text);
  XtVaSetValues(head->message, XtNinsertPosition, 0, nullptr);
}

// Shows text at once and makes it the kept message. Clearing progress_shown means HeadLoadEnd
// won't write over it, and that a following HeadLoadMessage is shown directly until progress
// appears again. A null text clears the line.
void HeadPrintMessage(Head *head, const char *text) {
  if (head == nullptr || head->message == nullptr) return;
  if (text == nullptr) text = "";
  std::snprintf(head->kept_message, sizeof head->kept_message, "%s", text);
  head->progress_shown = false;
  ShowMessage(head, text);
}

void HeadPrintURL(Head *head, const char *url) {
  if (head == nullptr || head->url == nullptr) return;
  TextFieldSetString(head->url, url != nullptr ? url : "");
}

void HeadShowSecure(Head *head, bool secure) {
  if (head == nullptr || head->url == nullptr) return;
  Pixel wanted = secure ? head->secure_background : head->plain_background;
  Pixel now = 0;
  // Compares with the colour now in use and sets it only on a change, which spares the field a
  // needless redraw.
  XtVaGetValues(head->url, XtNbackground, &now, nullptr);
  if (now != wanted) XtVaSetValues(head->url, XtNbackground, wanted, nullptr);
}

// Runs of blanks and control bytes become one space; the name is cut to fit.
static void NormalizeTitle(const char *text, char *name, size_t size) {
  size_t n = 0;
  // Stops one short of size to leave room for the terminator, so size must be at least 1. Leading
  // blanks are dropped because n is still 0: " A", two newlines and "B " become "A B".
  for (const char *p = text; *p != '\0' && n + 1 < size; p++) {
    // Compared as unsigned, since bytes above 127 would be negative where char is signed and would
    // be taken for blanks, breaking accented titles.
    if (static_cast<unsigned char>(*p) > 32) {
      name[n++] = *p;
    } else if (n > 0 && name[n - 1] != ' ') {
      name[n++] = ' ';
    }
  }
  if (n > 0 && name[n - 1] == ' ') n--;
  name[n] = '\0';
}

// Names the window after the shown document, or after the one loading.
static void ApplyTitle(Head *head) {
  char name[sizeof head->applied_title];
  if (head->loading)
    std::snprintf(name, sizeof name, "Loading: %s", head->loading_title);
  else
    std::snprintf(name, sizeof name, "%s", head->shown_title);
  // Nothing is sent to the window manager when the name hasn't changed. The buffer has the size of
  // applied_title, so a long name is cut the same way each time and the comparison holds.
  if (std::strcmp(name, head->applied_title) == 0) return;
  std::memcpy(head->applied_title, name, sizeof name);
  // Title and icon name are decided separately: the user may have fixed one and left the other to
  // follow the document.
  if (head->user_title == nullptr) XtVaSetValues(head->shell, XtNtitle, name, nullptr);
  if (head->user_icon_name == nullptr) XtVaSetValues(head->shell, XtNiconName, name, nullptr);
}

void HeadShowTitle(Head *head, const char *text) {
  if (head == nullptr || head->shell == nullptr || text == nullptr) return;
  NormalizeTitle(text, head->shown_title, sizeof head->shown_title);
  // While loading, the title replaces the URL that HeadLoadBegin put there, so the window reads
  // "Loading: " and the title, and the plain title once the load ends. The copy takes the full
  // size of shown_title, so loading_title must be at least as large.
  if (head->loading) std::memcpy(head->loading_title, head->shown_title, sizeof head->shown_title);
  ApplyTitle(head);
}

// ---------------------------------------------------------------------------
// Progress of a load.

static void ShowBusyCursor(Head *head, bool busy) {
  if (XtWindow(head->shell) == 0) return;
  Display *dpy = XtDisplay(head->shell);
  // Made for the first load and reused for later ones; HeadDestroy frees it.
  if (busy && head->busy_cursor == None) head->busy_cursor = XCreateFontCursor(dpy, XC_watch);
  // The widgets define no cursor of their own, so every window inside the
  // shell shows the shell's.
  if (busy)
    XDefineCursor(dpy, XtWindow(head->shell), head->busy_cursor);
  else
    XUndefineCursor(dpy, XtWindow(head->shell));
}

// Starts the loading state: until HeadLoadEnd the window title shows "Loading:" with the URL,
// cleaned and cut to fit, and the pointer is a watch. The kept message of an earlier load is
// dropped so that it can't reappear when this one ends.
void HeadLoadBegin(Head *head, const char *url) {
  if (head == nullptr || head->shell == nullptr) return;
  head->loading = true;
  head->kept_message[0] = '\0';
  NormalizeTitle(url != nullptr ? url : "", head->loading_title, sizeof head->loading_title);
  ApplyTitle(head);
  ShowBusyCursor(head, true);
}

void HeadLoadProgress(Head *head, size_t read, const char *content_length) {
  if (head == nullptr || !head->loading || head->message == nullptr) return;
  // The buffer holds the longest of these lines. For 512 bytes read and a length of "2048" the
  // result is 512 * 100 / 2048 = 25 percent, rounded down; 3000 read against the same length shows
  // the byte count alone.
  char text[128];
  char *end = nullptr;
  const unsigned long long total =
      content_length != nullptr ? std::strtoull(content_length, &end, 10) : 0;
  // A length that is no number, or one the bytes outgrew (a body decoded on
  // the way), gives no percentage.
  if (total > 0 && end != content_length && read <= total)
    std::snprintf(text, sizeof text, "Loading: %zu of %llu bytes (%llu%%)", read, total,
                  static_cast<unsigned long long>(read) * 100 / total);
  else
    std::snprintf(text, sizeof text, "Loading: %zu bytes", read);
  // Goes past HeadPrintMessage on purpose: the count must not replace the kept message, which
  // HeadLoadEnd puts back on the line.
  ShowMessage(head, text);
  head->progress_shown = true;
}

// A message that arrives while the byte count is on the line is stored without being shown,
// because the next count would wipe it at once. HeadLoadEnd brings it out, and of several such
// messages the last one wins. With no count on the line it is printed directly.
void HeadLoadMessage(Head *head, const char *text) {
  if (head == nullptr || !head->progress_shown) {
    HeadPrintMessage(head, text);
    return;
  }
  std::snprintf(head->kept_message, sizeof head->kept_message, "%s", text != nullptr ? text : "");
}

void HeadLoadEnd(Head *head) {
  // A second end, or one without a begin, changes nothing.
  if (head == nullptr || !head->loading) return;
  head->loading = false;
  // Only a count still on the line is replaced; a message printed since then has cleared
  // progress_shown and stays. With no kept message the final count remains.
  if (head->progress_shown && head->kept_message[0] != '\0' && head->message != nullptr)
    ShowMessage(head, head->kept_message);
  head->progress_shown = false;
  // After loading is cleared, so the name is taken from shown_title. If the load never gave a
  // title, that is still the title of the document shown before.
  ApplyTitle(head);
  ShowBusyCursor(head, false);
}
