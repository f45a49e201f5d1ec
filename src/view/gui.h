// One document view: a WWW widget (a canvas seen through a clip window, with
// Athena scroll bars that appear only when the canvas exceeds the visible
// area) and the small GUI object renderers and navigation stacks talk to.
//
// Coordinates: the canvas origin is relative to the clip, so it is 0 or
// negative; the scroll offset is its negation. Canvas sizes are clamped to
// 32765 pixels (compared unsigned, so a negative size clamps too).
//
// Events on the canvas go to the attached render (GUISetRenderer), in canvas
// coordinates: Expose -> RenderExpose; button release -> RenderSelect with
// "open" (button 1), "download" (2), "external" (3), "open" (any other);
// motion -> RenderMotion. Nothing is passed on while no render is attached.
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
  BrowserContext *context;  // NULL: the process-wide context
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
// not be NULL (fatal check "NULL parent not allowed").
GUI *GUICreate(BrowserContext *ctx, GUI *parent, GUIResizeFn resize_fn, void *closure);
// Destroys the widget, cancels a pending resize notice, frees the GUI.
void GUIDestroy(GUI *gui);

// The receiver of the canvas events (NULL detaches).
void GUISetRenderer(GUI *gui, Render *render);
Widget GUIGetWidget(GUI *gui);    // the canvas widget
Window GUIGetWindow(GUI *gui);    // the canvas window
Display *GUIGetDisplay(GUI *gui);

// Scrolling on: later canvas sizes show bars as needed. Off: both bars are
// unmapped and clip and canvas fill the view at (0,0).
void GUISetScrollBar(GUI *gui, bool on);
// Sets the canvas size; never smaller than the visible area while scrolling
// is on. Does nothing while scrolling is on and the view is not realized.
// Returns 0.
int GUISetDimensions(GUI *gui, int width, int height);
// The canvas size and 0; -1 (outputs untouched) while the view has no
// dimensions.
int GUIGetDimensions(GUI *gui, int *width, int *height);
// A nested view's size (fatal check "GUISetInitialDimensions: dimensions
// already set" when it has one). Sizes widget and canvas; the owner's resize
// notice follows later, from the task queue.
void GUISetInitialDimensions(GUI *gui, int width, int height);
// Places a nested view at (x, y) of its parent's canvas and shows it; may be
// called again to move it. Refused (message on standard error) without
// dimensions or on a top-level view.
void GUIMap(GUI *gui, int x, int y);
// Hides the view and forgets its dimensions.
void GUIUnmap(GUI *gui);

// Places the canvas origin at (x, y), kept so that the canvas's far edge
// never moves inside the clip and the origin is never positive.
void GUISetScrollPosition(GUI *gui, int x, int y);
void GUIGetScrollPosition(GUI *gui, int *x, int *y);
// x, y: the scroll offset; width: the canvas width; height: the visible height.
void GUIGetViewport(GUI *gui, int *x, int *y, int *width, int *height);

// Allocates a named colour in the default colormap; stores the view's
// foreground when it cannot be had. Returns 0.
int GUIGetNamedColor(GUI *gui, const char *name, Pixel *pixel);
Pixel GUIGetBackground(GUI *gui);
// Between documents: detaches the render, clears the canvas, origin (0,0),
// canvas size (0,0) as by GUISetDimensions.
void GUIReset(GUI *gui);
