// Helpers for the document view tests: a context with a display, a shell
// holding a top-level view, pixel reads from the server.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>

#include "foundation/context.h"
#include "testutil.h"
#include "widgets/WWW.h"
#include "view/gui.h"
#include "view/render.h"

// The word for a verb in the tests' logs.
inline const char *VerbName(RenderVerb verb) {
  switch (verb) {
    case RenderVerb::open: return "open";
    case RenderVerb::download: return "download";
    case RenderVerb::external: return "external";
  }
  return "?";
}

// The process's one context (tests share it, as the program does).
inline BrowserContext *GuiTestContext(const std::string &resources = "") {
  static BrowserContext *ctx = nullptr;
  if (!ctx) ctx = TestContext(true, resources);
  return ctx;
}

inline Widget GuiTestShell(BrowserContext *ctx, int width = 0, int height = 0) {
  Widget shell = XtVaAppCreateShell("vorlane", "Vorlane", applicationShellWidgetClass,
                                    ctx->display, nullptr);
  if (width > 0) XtVaSetValues(shell, XtNwidth, width, XtNheight, height, nullptr);
  return shell;
}

inline bool GuiTestViewable(Display *dpy, Window w) {
  XWindowAttributes a;
  if (!w || !XGetWindowAttributes(dpy, w, &a)) return false;
  return a.map_state == IsViewable;
}

// Realizes the shell and runs the loop until the view's window is showing.
inline void GuiTestShow(BrowserContext *ctx, Widget shell, Widget www) {
  XtRealizeWidget(shell);
  TestRunUntil(ctx->app, [&] { return GuiTestViewable(ctx->display, XtWindow(www)); }, 5000);
  XSync(ctx->display, False);
  TestRunFor(ctx->app, 30);
}

// A fresh shell holding a shown top-level view; the caller destroys both.
inline GUI *GuiTestToplevel(BrowserContext *ctx, Widget *shell, GUIResizeFn resize_fn = nullptr,
                            void *closure = nullptr) {
  *shell = GuiTestShell(ctx);
  GUI *gui = GUICreateToplevel(ctx, *shell, resize_fn, closure);
  GuiTestShow(ctx, *shell, gui->widget);
  return gui;
}

inline unsigned long GuiTestPixel(Display *dpy, Window w, int x, int y) {
  XSync(dpy, False);
  XImage *img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return ~0ul;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return p;
}

inline unsigned long GuiTestNamedPixel(Display *dpy, const char *name) {
  XColor screen, exact;
  XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &screen, &exact);
  return screen.pixel;
}

inline bool GuiTestMapped(Widget w) {
  return GuiTestViewable(XtDisplay(w), XtWindow(w));
}

// The parts of a view, found by their names as any client of the widget
// would find them.
struct GuiTestParts {
  Widget www, vert_bar, horiz_bar, clip, canvas;
};
inline GuiTestParts GuiTestView(GUI *gui) {
  Widget w = gui->widget;
  return {w, XtNameToWidget(w, "vert_bar"), XtNameToWidget(w, "horiz_bar"),
          XtNameToWidget(w, "clip"), XtNameToWidget(w, "clip.child")};
}
