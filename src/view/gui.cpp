#include "view/gui.h"

#include <X11/StringDefs.h>

#include <cstdint>
#include <cstdio>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "view/render.h"
#include "pipeline/task.h"
#include "widgets/WWWP.h"

static WWWWidget View(GUI *gui) { return reinterpret_cast<WWWWidget>(gui->widget); }

static void ResizeHandler(Widget www, XtPointer closure, XtPointer) {
  auto *gui = static_cast<GUI *>(closure);
  Dimension width = 0, height = 0;
  XtVaGetValues(www, XtNwidth, &width, XtNheight, &height, nullptr);
  gui->width = width;
  gui->height = height;
  if (gui->resize_fn) gui->resize_fn(gui, gui->resize_closure, width, height);
}

static const char *ActionForButton(unsigned button) {
  switch (button) {
    case Button2: return "download";
    case Button3: return "external";
    default: return "open";
  }
}

static void SelectHandler(Widget, XtPointer closure, int x, int y, unsigned button) {
  auto *gui = static_cast<GUI *>(closure);
  if (gui->renderer) RenderSelect(gui->renderer, x, y, ActionForButton(button));
}

static void MotionHandler(Widget, XtPointer closure, int x, int y) {
  auto *gui = static_cast<GUI *>(closure);
  if (gui->renderer) RenderMotion(gui->renderer, x, y);
}

static void ExposeHandler(Widget, XtPointer closure, int x, int y, int width, int height) {
  auto *gui = static_cast<GUI *>(closure);
  if (gui->renderer) RenderExpose(gui->renderer, x, y, width, height);
}

static void InstallEventHandlers(GUI *gui) {
  WWWWidget w = View(gui);
  w->www.select_proc = SelectHandler;
  w->www.select_closure = gui;
  w->www.motion_proc = MotionHandler;
  w->www.motion_closure = gui;
  w->www.expose_proc = ExposeHandler;
  w->www.expose_closure = gui;
}

static GUI *NewGUI(BrowserContext *ctx, GUIResizeFn resize_fn, void *closure) {
  MemPool *pool = MPCreate();
  auto *gui = MPNew<GUI>(pool);
  gui->pool = pool;
  gui->context = ctx;
  gui->resize_fn = resize_fn;
  gui->resize_closure = closure;
  return gui;
}

GUI *GUICreateToplevel(BrowserContext *ctx, Widget parent, GUIResizeFn resize_fn, void *closure) {
  GUI *gui = NewGUI(ctx, resize_fn, closure);
  gui->mapped = 1;
  gui->dimensions_set = 1;
  gui->widget = XtVaCreateManagedWidget("www_toplevel", wwwWidgetClass, parent, nullptr);
  WWWWidget w = View(gui);
  gui->width = w->core.width;
  gui->height = w->core.height;
  w->www.resize_proc = ResizeHandler;
  w->www.resize_closure = gui;
  InstallEventHandlers(gui);
  return gui;
}

GUI *GUICreate(BrowserContext *ctx, GUI *parent, GUIResizeFn resize_fn, void *closure) {
  CheckOrAbort(parent != nullptr, "NULL parent not allowed");
  GUI *gui = NewGUI(ctx != nullptr ? ctx : parent->context, resize_fn, closure);
  gui->widget = XtVaCreateManagedWidget("www_child", wwwWidgetClass, GUIGetWidget(parent),
                                        XtNmappedWhenManaged, False, nullptr);
  InstallEventHandlers(gui);
  return gui;
}

void GUIDestroy(GUI *gui) {
  if (!gui) return;
  if (gui->widget) XtDestroyWidget(gui->widget);
  if (gui->pending_task) TaskRemove(gui->context, gui->pending_task);
  MemPool *pool = gui->pool;
  *gui = GUI{};
  MPDestroy(pool);
}

void GUISetRenderer(GUI *gui, Render *render) { gui->renderer = render; }

Widget GUIGetWidget(GUI *gui) { return View(gui)->www.canvas; }

Window GUIGetWindow(GUI *gui) { return XtWindow(GUIGetWidget(gui)); }

Display *GUIGetDisplay(GUI *gui) { return XtDisplay(gui->widget); }

void GUISetScrollBar(GUI *gui, bool on) { WWWSetScrolling(gui->widget, on); }

int GUISetDimensions(GUI *gui, int width, int height) {
  WWWSetCanvasSize(gui->widget, width, height);
  return 0;
}

int GUIGetDimensions(GUI *gui, int *width, int *height) {
  if (!gui->dimensions_set) return -1;
  *width = View(gui)->www.doc_width;
  *height = View(gui)->www.doc_height;
  return 0;
}

static void ResizeNotice(void *closure) {
  auto *gui = static_cast<GUI *>(closure);
  gui->pending_task = nullptr;
  if (gui->resize_fn) gui->resize_fn(gui, gui->resize_closure, gui->width, gui->height);
}

void GUISetInitialDimensions(GUI *gui, int width, int height) {
  CheckOrAbort(gui->dimensions_set == 0, "GUISetInitialDimensions: dimensions already set");
  if (gui->pending_task) {
    TaskRemove(gui->context, gui->pending_task);
    gui->pending_task = nullptr;
  }
  gui->width = width;
  gui->height = height;
  gui->dimensions_set = 1;
  XtResizeWidget(gui->widget, WWWWindowSide(width), WWWWindowSide(height), 0);
  GUISetDimensions(gui, width, height);
  // The owner learns the size from the event loop, never inside this call.
  gui->pending_task = TaskSchedule(gui->context, ResizeNotice, gui);
}

void GUIMap(GUI *gui, int x, int y) {
  if (!gui->dimensions_set) {
    std::fputs("GUIMap: GUI dimensions not set yet.\n", stderr);
    return;
  }
  if (gui->mapped) {
    std::fputs("GUIMap: already mapped.\n", stderr);
    return;
  }
  XtResizeWidget(gui->widget, WWWWindowSide(gui->width), WWWWindowSide(gui->height), 0);
  WWWPlaceChild(gui->widget, x, y);
  XtSetMappedWhenManaged(gui->widget, True);
}

void GUIUnmap(GUI *gui) {
  XtSetMappedWhenManaged(gui->widget, False);
  WWWForgetChild(gui->widget);
  gui->dimensions_set = 0;
  gui->mapped = 0;
}

void GUIPlaceWidget(GUI *gui, Widget widget, int x, int y) {
  CheckOrAbort(XtParent(widget) == GUIGetWidget(gui), "GUIPlaceWidget: not a canvas child");
  WWWPlaceChild(widget, x, y);
}

void GUIForgetWidget(GUI *, Widget widget) { WWWForgetChild(widget); }

// Negated in 64 bits: the negation of INT_MIN is no int.
void GUISetScrollPosition(GUI *gui, int x, int y) {
  WWWScrollTo(gui->widget, -static_cast<long long>(x), -static_cast<long long>(y));
}

void GUIGetScrollPosition(GUI *gui, int *x, int *y) {
  *x = -View(gui)->www.scroll_x;
  *y = -View(gui)->www.scroll_y;
}

void GUIGetViewport(GUI *gui, int *x, int *y, int *width, int *height) {
  WWWWidget w = View(gui);
  *x = w->www.scroll_x;
  *y = w->www.scroll_y;
  *width = w->www.doc_width;
  *height = w->www.clip->core.height;
}

void GUIGetDrawOrigin(GUI *gui, int *x, int *y) {
  *x = View(gui)->www.origin_x;
  *y = View(gui)->www.origin_y;
}

// The least move along one axis that brings [start, start + length) into
// [s, s + visible), its start first when it does not fit.
static long long ShowSpan(long long s, int visible, long long start, long long length) {
  if (start < s || length > visible) return start;
  if (start + length > s + visible) return start + length - visible;
  return s;
}

void GUIShowRect(GUI *gui, int x, int y, int width, int height) {
  WWWWidget w = View(gui);
  WWWScrollTo(gui->widget, ShowSpan(w->www.scroll_x, w->www.clip->core.width, x, width),
              ShowSpan(w->www.scroll_y, w->www.clip->core.height, y, height));
}

// Both offsets are 0 or more and fit 32 bits each.
static_assert(sizeof(std::uintptr_t) >= 8, "a scroll state needs a 64-bit pointer");

void *GUISaveScrollState(GUI *gui) {
  const auto x = static_cast<std::uint32_t>(View(gui)->www.scroll_x);
  const auto y = static_cast<std::uint32_t>(View(gui)->www.scroll_y);
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(x) << 32 | y);
}

void GUIRestoreScrollState(GUI *gui, void *state) {
  if (!state) return;
  const auto bits = reinterpret_cast<std::uintptr_t>(state);
  WWWFollow(gui->widget, static_cast<int>((bits >> 32) & INT32_MAX),
            static_cast<int>(bits & INT32_MAX));
}

int GUIGetNamedColor(GUI *gui, const char *name, Pixel *pixel) {
  Display *dpy = GUIGetDisplay(gui);
  XColor screen_color, exact;
  if (name && XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &screen_color,
                               &exact))
    *pixel = screen_color.pixel;
  else
    *pixel = View(gui)->www.foreground;
  return 0;
}

Pixel GUIGetBackground(GUI *gui) {
  Pixel background = 0;
  XtVaGetValues(gui->widget, XtNbackground, &background, nullptr);
  return background;
}

void GUIReset(GUI *gui) {
  gui->renderer = nullptr;
  Window window = GUIGetWindow(gui);
  if (window) XClearWindow(GUIGetDisplay(gui), window);
  WWWScrollTo(gui->widget, 0, 0);
  GUISetDimensions(gui, 0, 0);
}
