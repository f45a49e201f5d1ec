/*
 * Builds the prompt window and funnels each way of answering it into the one stored callback. The
 * AuthPrompt record is the closure of every handler, so it must outlive the widgets' use of it.
 * AnswerOk reads both fields and passes them on, while AnswerDismiss, also reached from the window
 * manager's close message, passes two NULLs.
 */
#include "browser/auth.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "widgets/AuthDialog.h"

static Widget DialogOf(Widget button) { return XtParent(button); }

// OK and Return in the password field. The callback may destroy the prompt,
// so nothing touches it afterwards.
static void AnswerOk(Widget w, XtPointer closure, XtPointer) {
  auto *prompt = static_cast<AuthPrompt *>(closure);
  // Return arrives with the dialog itself as w, a click with the button, whose parent is the
  // dialog.
  Widget dialog = XtIsSubclass(w, authDialogWidgetClass) ? w : DialogOf(w);
  char *username = AuthDialogGetUsername(dialog);
  char *password = AuthDialogGetPassword(dialog);
  prompt->callback(prompt->closure, username, password);
}

static void AnswerDismiss(Widget, XtPointer closure, XtPointer) {
  auto *prompt = static_cast<AuthPrompt *>(closure);
  prompt->callback(prompt->closure, nullptr, nullptr);
}

// The window manager's close button answers like Dismiss; without this a
// window manager may kill the whole browser's connection instead.
static void WindowManagerMessage(Widget shell, XtPointer closure, XEvent *event, Boolean *) {
  // The handler is installed for all nonmaskable events, so other types arrive here too.
  if (event->type != ClientMessage) return;
  Display *dpy = XtDisplay(shell);
  if (event->xclient.message_type != XInternAtom(dpy, "WM_PROTOCOLS", False) ||
      static_cast<Atom>(event->xclient.data.l[0]) != XInternAtom(dpy, "WM_DELETE_WINDOW", False))
    return;
  AnswerDismiss(shell, closure, nullptr);
}

AuthPrompt *AuthCreate(BrowserContext *context, const char *message, const char *username,
                       AuthCallback callback, void *closure) {
  if (!context || !context->display) return nullptr;
  CheckOrAbort(callback != nullptr, "Authorization callback is NULL");
  MemPool *pool = MPCreate();
  auto *prompt = static_cast<AuthPrompt *>(MPCGet(pool, sizeof(AuthPrompt)));
  prompt->pool = pool;
  prompt->callback = callback;
  prompt->closure = closure;
  prompt->context = context;

  Display *dpy = context->display;
  Window root_return, child_return;
  int root_x = 0, root_y = 0, win_x, win_y;
  unsigned int mask;
  XQueryPointer(dpy, RootWindow(dpy, DefaultScreen(dpy)), &root_return, &child_return, &root_x,
                &root_y, &win_x, &win_y, &mask);

  // With the pointer at (500, 300) the shell asks for (498, 298), which puts the pointer just
  // inside its corner.
  prompt->shell = XtVaAppCreateShell("authorization", "Authorization",
                                     applicationShellWidgetClass, dpy, XtNx, root_x - 2, XtNy,
                                     root_y - 2, nullptr);
  Widget dialog = XtVaCreateManagedWidget(
      "dialog", authDialogWidgetClass, prompt->shell, XtNlabel, message, XtNusername,
      username && *username ? username : nullptr, nullptr);
  PromptDialogAddButton(dialog, "ok", AnswerOk, prompt);
  PromptDialogAddButton(dialog, "dismiss", AnswerDismiss, prompt);
  XtAddCallback(dialog, XtNcallback, AnswerOk, prompt);

  // XtWindow has no window to give XSetWMProtocols until the shell is realized.
  XtRealizeWidget(prompt->shell);
  Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, XtWindow(prompt->shell), &delete_window, 1);
  // ClientMessage has no event mask bit; True is what selects it.
  XtAddEventHandler(prompt->shell, NoEventMask, True, WindowManagerMessage, prompt);
  return prompt;
}

void AuthDestroy(AuthPrompt *prompt) {
  if (!prompt) return;
  // The shell is read from the record, so the pool goes last. Called from a widget's callback, Xt
  // puts off the actual destruction until the dispatch ends, but the record is gone at once.
  XtDestroyWidget(prompt->shell);
  MPDestroy(prompt->pool);
}
