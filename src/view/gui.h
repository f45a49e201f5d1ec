// One document view: a WWW widget (a canvas seen through a clip window, with
// Athena scroll bars that appear only when the canvas exceeds the visible
// area) and the small GUI object renderers and navigation stacks talk to.
//
// Coordinates. Renderers work in document coordinates only: (0,0) is the
// document's top-left and a document may be up to INT_MAX pixels each way.
// The scroll position is the view's origin, 0 or negative: the document
// point shown at the visible area's top-left is its negation. X windows are
// limited to 16-bit coordinates, so the canvas window shows a slice of the
// document; GUIGetDrawOrigin says which document point is at the window's
// (0,0), and every drawing call goes to window point (dx - ox, dy - oy) for
// document point (dx, dy). The origin changes only when the view scrolls or
// the document's size is set, so it is read again after either; renderers
// draw only what meets the visible area (GUIGetViewport) or the expose
// rectangle.
//
// Scrolling moves the pixels already drawn and exposes only what comes into
// view. The keys and the wheel are translations of the canvas (the widget
// "child" of the view's "clip"), so its "translations" resource can change
// them: "scroll(unit[, count])" with unit line or column (20 pixels),
// page (the visible height less a line), top, end, or button (the pressed
// button: 4/5 up/down, 6/7 or Shift 4/5 left/right, count lines). A view
// with nothing to scroll that way passes them on to the view it sits in.
//
// Events on the canvas go to the attached render (GUISetRenderer), in
// document coordinates: Expose -> RenderExpose; button release ->
// RenderSelect with a click of the user's and the verb open (button 1),
// download (2), external (3), open (any other); motion -> RenderMotion.
// Nothing is passed on while no render is attached.
#pragma once

#include <X11/Intrinsic.h>

struct MemPool;
struct BrowserContext;
struct Render;
struct Task;
struct GUI;

// The owner's size notice: the view is now width x height pixels.
using GUIResizeFn = void (*)(GUI *gui, void *closure, int width, int height);

struct GUI {
  Widget widget;        // the WWW widget
  MemPool *pool;        // holds the GUI itself
  BrowserContext *context;  // the one it was made in
  Render *renderer;     // receiver of the canvas events, or NULL
  int mapped;
  int dimensions_set;
  int width, height;    // last known outer size
  GUIResizeFn resize_fn;
  void *resize_closure;
  Task *pending_task;   // the deferred resize notice of a nested view, or NULL
};

// A head's main view: a managed WWW widget "www_toplevel" under parent (its
// size from the Toolkit resources "*www_toplevel.width"/".height"). Mapped,
// with dimensions; every resize of the widget calls resize_fn.
GUI *GUICreateToplevel(BrowserContext *ctx, Widget parent, GUIResizeFn resize_fn, void *closure);
// A nested view: a WWW widget "www_child" on parent's canvas, unmapped and
// without dimensions until GUISetInitialDimensions and GUIMap. parent must
// not be NULL (fatal check "NULL parent not allowed"); a NULL ctx takes the
// parent's. Like every widget
// placed on a canvas it is kept at its document place while the parent
// scrolls, and parked out of sight while it lies far outside the part in
// view.
GUI *GUICreate(BrowserContext *ctx, GUI *parent, GUIResizeFn resize_fn, void *closure);
// Destroys the widget, cancels a pending resize notice, frees the GUI.
void GUIDestroy(GUI *gui);

// The receiver of the canvas events (NULL detaches).
void GUISetRenderer(GUI *gui, Render *render);
// The canvas widget: the parent of widgets placed on the document.
Widget GUIGetWidget(GUI *gui);
Window GUIGetWindow(GUI *gui);    // the canvas window
Display *GUIGetDisplay(GUI *gui);

// Scrolling on: later canvas sizes show bars as needed. Off: both bars are
// unmapped and clip and canvas fill the view at (0,0).
void GUISetScrollBar(GUI *gui, bool on);
// Sets the document size (up to INT_MAX; a negative size counts as INT_MAX);
// never smaller than the visible area while scrolling is on. Does nothing
// while scrolling is on and the view is not realized.
void GUISetDimensions(GUI *gui, int width, int height);
// True with the document size; false (outputs untouched) while the view has
// no dimensions.
bool GUIGetDimensions(GUI *gui, int *width, int *height);
// A nested view's size (fatal check "GUISetInitialDimensions: dimensions
// already set" when it has one). Sizes widget and canvas; the owner's resize
// notice follows later, from the task queue.
void GUISetInitialDimensions(GUI *gui, int width, int height);
// Places a nested view at document point (x, y) of its parent and shows it;
// may be called again to move it. Refused (message on standard error)
// without dimensions or on a top-level view.
void GUIMap(GUI *gui, int x, int y);
// Hides the view and forgets its dimensions.
void GUIUnmap(GUI *gui);
// Keeps widget, a child of GUIGetWidget(gui) (a form control, say), at
// document point (x, y) while the view scrolls; call again to move it.
// GUIForgetWidget before destroying it (a destroyed widget is forgotten
// anyway).
void GUIPlaceWidget(GUI *gui, Widget widget, int x, int y);
void GUIForgetWidget(GUI *gui, Widget widget);

// Sets the view's origin to (x, y): the document is shown from (-x, -y) on,
// kept so that the document's far edge never moves inside the visible area
// and the origin is never positive.
void GUISetScrollPosition(GUI *gui, int x, int y);
void GUIGetScrollPosition(GUI *gui, int *x, int *y);
// x, y: the scroll offset (the document point at the visible area's
// top-left); width: the document width; height: the visible height.
void GUIGetViewport(GUI *gui, int *x, int *y, int *width, int *height);
// The document point at pixel (0,0) of GUIGetWindow(gui).
void GUIGetDrawOrigin(GUI *gui, int *x, int *y);
// Scrolls as little as needed to bring the document rectangle into view
// (its top-left corner first when it is larger than the visible area); for
// a find or a fragment jump.
void GUIShowRect(GUI *gui, int x, int y, int width, int height);
// The scroll offset as an opaque history state (getstate): nothing to
// allocate or release, NULL at the document's top-left.
void *GUISaveScrollState(GUI *gui);
// Scrolls to a state from GUISaveScrollState (NULL: nothing). While the
// document is not yet large enough, every GUISetDimensions moves the view
// nearer, until it gets there or the view is scrolled some other way.
void GUIRestoreScrollState(GUI *gui, void *state);

// Allocates a named colour in the default colormap; stores the view's
// foreground when it cannot be had.
void GUIGetNamedColor(GUI *gui, const char *name, Pixel *pixel);
Pixel GUIGetBackground(GUI *gui);
// Between documents: detaches the render, clears the canvas, scrolls to the
// top-left, document size (0,0) as by GUISetDimensions.
void GUIReset(GUI *gui);
