/*
 * Wraps a WWW widget in a GUI record and converts between the widget's scroll offsets and the view
 * origin, which has the opposite sign. Canvas callbacks carry the GUI as their closure and go on
 * to the attached render, or are dropped when there is none. A nested view starts without a size,
 * has to get one before GUIMap will place it, and tells its owner from a queued task. A top-level
 * view has its size from creation on and tells its owner straight from the widget's resize
 * callback.
 */
#include "view/gui.h"

#include <X11/StringDefs.h>

#include <cstdint>
#include <cstdio>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "view/render.h"
#include "pipeline/task.h"
#include "widgets/WWW.h"

static WWWGeometry Geometry(GUI *gui) { return WWWGetGeometry(gui->widget); }

static void ResizeHandler(Widget www, XtPointer closure, XtPointer) {
  auto *gui = static_cast<GUI *>(closure);
  // XtVaGetValues stores a value of the resource's own size through the pointer, so these must be
  // Dimension and not int; they are widened when copied into the GUI.
  Dimension width = 0, height = 0;
  XtVaGetValues(www, XtNwidth, &width, XtNheight, &height, nullptr);
  gui->width = width;
  gui->height = height;
  if (gui->resize_fn) gui->resize_fn(gui, gui->resize_closure, width, height);
}

static RenderVerb VerbForButton(unsigned button) {
  switch (button) {
    case Button2: return RenderVerb::download;
    case Button3: return RenderVerb::external;
    default: return RenderVerb::open;
  }
}

// A button released on the canvas: the user's own click.
static void SelectHandler(Widget, XtPointer closure, XtPointer call_data) {
  auto *gui = static_cast<GUI *>(closure);
  const auto *e = static_cast<const WWWSelectCallbackStruct *>(call_data);
  if (gui->renderer) RenderSelect(gui->renderer, e->x, e->y, {VerbForButton(e->button), true});
}

static void MotionHandler(Widget, XtPointer closure, XtPointer call_data) {
  auto *gui = static_cast<GUI *>(closure);
  const auto *e = static_cast<const WWWMotionCallbackStruct *>(call_data);
  if (gui->renderer) RenderMotion(gui->renderer, e->x, e->y);
}

static void ExposeHandler(Widget, XtPointer closure, XtPointer call_data) {
  auto *gui = static_cast<GUI *>(closure);
  const auto *e = static_cast<const WWWExposeCallbackStruct *>(call_data);
  if (gui->renderer) RenderExpose(gui->renderer, e->x, e->y, e->width, e->height);
}

static void InstallEventHandlers(GUI *gui) {
  XtAddCallback(gui->widget, XtNselectCallback, SelectHandler, gui);
  XtAddCallback(gui->widget, XtNmotionCallback, MotionHandler, gui);
  XtAddCallback(gui->widget, XtNexposeCallback, ExposeHandler, gui);
}

static GUI *NewGUI(BrowserContext *ctx, GUIResizeFn resize_fn, void *closure) {
  MemPool *pool = MPCreate();
  // The record lies in the pool it points to. Fields not set here, such as mapped, renderer and
  // pending_task, are tested later without further set-up, so they have to start out as zero.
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
  // The starting size is read by hand because the resize callback is added only afterwards;
  // resize_fn is not called for it here.
  Dimension width = 0, height = 0;
  XtVaGetValues(gui->widget, XtNwidth, &width, XtNheight, &height, nullptr);
  gui->width = width;
  gui->height = height;
  XtAddCallback(gui->widget, XtNresizeCallback, ResizeHandler, gui);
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
  // A queued notice holds this GUI as its closure, so it has to leave the queue before the record
  // is freed.
  if (gui->pending_task) TaskRemove(gui->context, gui->pending_task);
  // The pool pointer is taken out first, because the next line wipes the field, and the record
  // itself goes with the pool.
  MemPool *pool = gui->pool;
  *gui = GUI{};
  MPDestroy(pool);
}

void GUISetRenderer(GUI *gui, Render *render) { gui->renderer = render; }

Widget GUIGetWidget(GUI *gui) { return WWWGetCanvas(gui->widget); }

// None until the canvas is realized, which is why GUIReset tests the result.
Window GUIGetWindow(GUI *gui) { return XtWindow(GUIGetWidget(gui)); }

Display *GUIGetDisplay(GUI *gui) { return XtDisplay(gui->widget); }

void GUISetScrollBar(GUI *gui, bool on) { WWWSetScrolling(gui->widget, on); }

void GUISetDimensions(GUI *gui, int width, int height) { WWWSetCanvasSize(gui->widget, width, height); }

bool GUIGetDimensions(GUI *gui, int *width, int *height) {
  if (!gui->dimensions_set) return false;
  // The numbers are the document's size as the widget knows it, not gui->width and gui->height,
  // which hold the view's own size.
  const WWWGeometry g = Geometry(gui);
  *width = g.doc_width;
  *height = g.doc_height;
  return true;
}

static void ResizeNotice(void *closure) {
  auto *gui = static_cast<GUI *>(closure);
  // Cleared before the owner is called, because the owner may destroy the view, or unmap it and
  // size it anew. Clearing afterwards would write to freed memory or lose the newly queued task.
  gui->pending_task = nullptr;
  if (gui->resize_fn) gui->resize_fn(gui, gui->resize_closure, gui->width, gui->height);
}

void GUISetInitialDimensions(GUI *gui, int width, int height) {
  CheckOrAbort(gui->dimensions_set == 0, "GUISetInitialDimensions: dimensions already set");
  // GUIUnmap clears dimensions_set but leaves a queued notice alone, so one can still be waiting
  // when the view is sized again. It is removed so that the owner hears once, with the new size.
  if (gui->pending_task) {
    TaskRemove(gui->context, gui->pending_task);
    gui->pending_task = nullptr;
  }
  gui->width = width;
  gui->height = height;
  gui->dimensions_set = 1;
  WWWResizeView(gui->widget, width, height);
  GUISetDimensions(gui, width, height);
  // The owner learns the size from the event loop, never inside this call.
  gui->pending_task = TaskSchedule(gui->context, ResizeNotice, gui);
}

void GUIMap(GUI *gui, int x, int y) {
  if (!gui->dimensions_set) {
    std::fputs("GUIMap: GUI dimensions not set yet.\n", stderr);
    return;
  }
  // Only GUICreateToplevel sets mapped, so this turns away top-level views. A nested view passes
  // each time, which is how a second call can move it.
  if (gui->mapped) {
    std::fputs("GUIMap: already mapped.\n", stderr);
    return;
  }
  // Size and place come before the mapping, so a view shown for the first time appears where it
  // belongs.
  WWWResizeView(gui->widget, gui->width, gui->height);
  WWWPlaceChild(gui->widget, x, y);
  XtSetMappedWhenManaged(gui->widget, True);
}

void GUIUnmap(GUI *gui) {
  XtSetMappedWhenManaged(gui->widget, False);
  WWWForgetChild(gui->widget);
  // This is what lets GUISetInitialDimensions accept the view again; until then GUIMap refuses it.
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
  // An origin of (0, -300) becomes the offset (0, 300).
  WWWScrollTo(gui->widget, -static_cast<long long>(x), -static_cast<long long>(y));
}

void GUIGetScrollPosition(GUI *gui, int *x, int *y) {
  const WWWGeometry g = Geometry(gui);
  *x = -g.scroll_x;
  *y = -g.scroll_y;
}

void GUIGetViewport(GUI *gui, int *x, int *y, int *width, int *height) {
  const WWWGeometry g = Geometry(gui);
  *x = g.scroll_x;
  *y = g.scroll_y;
  *width = g.doc_width;
  *height = g.visible_height;
}

void GUIGetDrawOrigin(GUI *gui, int *x, int *y) {
  const WWWGeometry g = Geometry(gui);
  *x = g.origin_x;
  *y = g.origin_y;
}

// The least move along one axis that brings [start, start + length) into
// [s, s + visible), its start first when it does not fit.
static long long ShowSpan(long long s, int visible, long long start, long long length) {
  // With s = 100 and 50 pixels visible, a span of 20 at 140 ends at 160, past the edge at 150, so
  // the answer is 110. The same span at 90 gives 90, and at 120 it leaves s at 100. The sums are
  // made in 64 bits because start + length can exceed INT_MAX.
  if (start < s || length > visible) return start;
  if (start + length > s + visible) return start + length - visible;
  return s;
}

void GUIShowRect(GUI *gui, int x, int y, int width, int height) {
  const WWWGeometry g = Geometry(gui);
  WWWScrollTo(gui->widget, ShowSpan(g.scroll_x, g.visible_width, x, width),
              ShowSpan(g.scroll_y, g.visible_height, y, height));
}

// Both offsets are 0 or more and fit 32 bits each.
static_assert(sizeof(std::uintptr_t) >= 8, "a scroll state needs a 64-bit pointer");

void *GUISaveScrollState(GUI *gui) {
  const WWWGeometry g = Geometry(gui);
  const auto x = static_cast<std::uint32_t>(g.scroll_x);
  const auto y = static_cast<std::uint32_t>(g.scroll_y);
  // x fills the upper 32 bits and y the lower: (0, 300) is stored as 300 and (2, 5) as
  // 0x200000005. Only (0, 0) comes out as NULL, which the restore ignores.
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(x) << 32 | y);
}

void GUIRestoreScrollState(GUI *gui, void *state) {
  if (!state) return;
  const auto bits = reinterpret_cast<std::uintptr_t>(state);
  // The masks drop the top bit of each half, so whatever the pointer holds, both offsets lie
  // between 0 and INT32_MAX.
  WWWFollow(gui->widget, static_cast<int>((bits >> 32) & INT32_MAX),
            static_cast<int>(bits & INT32_MAX));
}

void GUIGetNamedColor(GUI *gui, const char *name, Pixel *pixel) {
  Display *dpy = GUIGetDisplay(gui);
  XColor screen_color, exact;
  // A NULL name ends at the foreground just like a colour that cannot be allocated. The pixel
  // comes from screen_color, the closest the display offers; exact is there because the call
  // demands it.
  if (name && XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &screen_color,
                               &exact))
    *pixel = screen_color.pixel;
  else
    XtVaGetValues(gui->widget, XtNforeground, pixel, nullptr);
}

Pixel GUIGetBackground(GUI *gui) {
  Pixel background = 0;
  XtVaGetValues(gui->widget, XtNbackground, &background, nullptr);
  return background;
}

void GUIReset(GUI *gui) {
  // Detached first, so that an Expose caused by the scroll or the new size finds no render of the
  // old document.
  gui->renderer = nullptr;
  Window window = GUIGetWindow(gui);
  // Before the canvas is realized there is no window, and clearing None would be an X protocol
  // error.
  if (window) XClearWindow(GUIGetDisplay(gui), window);
  WWWScrollTo(gui->widget, 0, 0);
  GUISetDimensions(gui, 0, 0);
}
