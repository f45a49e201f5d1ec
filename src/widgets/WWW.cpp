#include "widgets/WWWP.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Scrollbar.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "widgets/Geom.h"

#define WWW_OFFSET(field) XtOffsetOf(WWWRec, www.field)

static XtResource resources[] = {
    {const_cast<String>(XtNbackground), const_cast<String>(XtCBackground),
     const_cast<String>(XtRPixel), sizeof(Pixel), WWW_OFFSET(background),
     const_cast<String>(XtRString), const_cast<char *>("moccasin")},
    {const_cast<String>(XtNforeground), const_cast<String>(XtCForeground),
     const_cast<String>(XtRPixel), sizeof(Pixel), WWW_OFFSET(foreground),
     const_cast<String>(XtRString), const_cast<char *>("black")},
    {const_cast<String>(XtNresizeCallback), const_cast<String>(XtCCallback),
     const_cast<String>(XtRCallback), sizeof(XtCallbackList), WWW_OFFSET(resize_callbacks),
     const_cast<String>(XtRCallback), nullptr},
    {const_cast<String>(XtNselectCallback), const_cast<String>(XtCCallback),
     const_cast<String>(XtRCallback), sizeof(XtCallbackList), WWW_OFFSET(select_callbacks),
     const_cast<String>(XtRCallback), nullptr},
    {const_cast<String>(XtNmotionCallback), const_cast<String>(XtCCallback),
     const_cast<String>(XtRCallback), sizeof(XtCallbackList), WWW_OFFSET(motion_callbacks),
     const_cast<String>(XtRCallback), nullptr},
    {const_cast<String>(XtNexposeCallback), const_cast<String>(XtCCallback),
     const_cast<String>(XtRCallback), sizeof(XtCallbackList), WWW_OFFSET(expose_callbacks),
     const_cast<String>(XtRCallback), nullptr},
};

// An unchecked cast. ViewOfCanvas tests the class before using it; the public functions rely on
// being handed a real view.
static WWWWidget WWWOf(Widget w) { return reinterpret_cast<WWWWidget>(w); }

// The view whose canvas this is (its grandparent), or NULL.
static WWWWidget ViewOfCanvas(Widget canvas) {
  Widget clip = canvas ? XtParent(canvas) : nullptr;
  Widget www = clip ? XtParent(clip) : nullptr;
  // Two levels up is not proof enough: the view must also name this widget as its canvas. A widget
  // placed on the canvas fails here, because its grandparent is the clip.
  if (!www || !XtIsSubclass(www, wwwWidgetClass) || WWWOf(www)->www.canvas != canvas)
    return nullptr;
  return WWWOf(www);
}

static Widget AsWidget(WWWWidget w) { return reinterpret_cast<Widget>(w); }

static void ExposeAction(Widget canvas, XEvent *event, String *, Cardinal *) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || !event || event->type != Expose) return;
  const XExposeEvent &e = event->xexpose;
  WWWExposeCallbackStruct data = {e.x + w->www.origin_x, e.y + w->www.origin_y, e.width, e.height};
  XtCallCallbackList(AsWidget(w), w->www.expose_callbacks, &data);
}

static void SelectAction(Widget canvas, XEvent *event, String *, Cardinal *) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || !event) return;
  if (event->type != ButtonRelease && event->type != ButtonPress) return;
  const XButtonEvent &e = event->xbutton;
  WWWSelectCallbackStruct data = {e.x + w->www.origin_x, e.y + w->www.origin_y, e.button};
  XtCallCallbackList(AsWidget(w), w->www.select_callbacks, &data);
}

static void MotionAction(Widget canvas, XEvent *event, String *, Cardinal *) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || !event || event->type != MotionNotify) return;
  WWWMotionCallbackStruct data = {event->xmotion.x + w->www.origin_x,
                                  event->xmotion.y + w->www.origin_y};
  XtCallCallbackList(AsWidget(w), w->www.motion_callbacks, &data);
}

// Declared ahead because the action table names it, while its body needs the scrolling code
// further down.
static void ScrollAction(Widget canvas, XEvent *event, String *params, Cardinal *num_params);

// The table belongs to the view's class although the canvas uses it: Xt looks up an action name in
// the widget's own class first and then in the classes of its ancestors.
static XtActionsRec actions[] = {
    {const_cast<String>("expose"), ExposeAction},
    {const_cast<String>("select"), SelectAction},
    {const_cast<String>("motion"), MotionAction},
    {const_cast<String>("scroll"), ScrollAction},
};

// Augmented rather than overridden, so that bindings given through the
// canvas's "translations" resource win over these. Buttons 6 and 7 have no
// name of their own in translation tables: the catch-all button press reads
// the button from the event.
static const char canvas_translations[] =
    "<Btn1Up>:      select() \n <Btn2Up>:      select() \n <Btn3Up>:      select() \n"
    " <Expose>:      expose() \n <Motion>:      motion() \n"
    " <BtnDown>:     scroll(button, 3) \n"
    " Shift<Key>space: scroll(page, -1) \n"
    " <Key>space:    scroll(page, 1) \n"
    " <Key>BackSpace: scroll(page, -1) \n"
    " <Key>Page_Down: scroll(page, 1) \n"
    " <Key>Page_Up:  scroll(page, -1) \n"
    " <Key>Down:     scroll(line, 1) \n"
    " <Key>Up:       scroll(line, -1) \n"
    " <Key>Right:    scroll(column, 1) \n"
    " <Key>Left:     scroll(column, -1) \n"
    " <Key>Home:     scroll(top) \n"
    " <Key>End:      scroll(end) \n";

// Parsed once for the class: Xt keeps parsed tables for the program's life.
static XtTranslations g_canvas_translations = nullptr;

// Xt calls this once, before the first view is created, so the table is ready when WWWInitialize
// adds it to a canvas.
static void WWWClassInitialize() {
  g_canvas_translations = XtParseTranslationTable(canvas_translations);
}

Dimension WWWWindowSide(long long v) {
  // The limits are applied in 64 bits, before narrowing to the 16-bit Dimension: 70000 gives 32765
  // instead of wrapping to 4464, and -3 gives 1.
  return static_cast<Dimension>(v < 1 ? 1 : v > kWWWMaxSize ? kWWWMaxSize : v);
}

int WWWClampSize(int value) { return value < 0 ? INT_MAX : value; }

// Needs lo <= hi. Callers whose upper limit could be negative, as for a document smaller than the
// window, raise it to 0 first.
static long long Clamp(long long v, long long lo, long long hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The bar stays managed and keeps its size while hidden, so its thickness can be read from its
// core record at any time.
static void ShowBar(Widget bar, bool on) { XtSetMappedWhenManaged(bar, on ? True : False); }

// ---------------------------------------------------------------------------
// Widgets placed on the canvas.

static void PositionChild(WWWWidget w, const WWWPlacement &p) {
  Widget child = p.widget, canvas = w->www.canvas;
  // X places a window by the outer corner of its border, so the border counts twice: a width of
  // 100 with a border of 2 covers 104 pixels.
  const long long full_w = child->core.width + 2LL * child->core.border_width;
  const long long full_h = child->core.height + 2LL * child->core.border_width;
  // From document to window coordinates, in 64 bits because both values may be anywhere in the int
  // range: document y 50000 with origin_y 40000 lands at window y 10000.
  long long x = p.x - static_cast<long long>(w->www.origin_x);
  long long y = p.y - static_cast<long long>(w->www.origin_y);
  // Window positions are 16 bits: one far outside the slice would wrap
  // around into view. Such a widget is parked just beyond the canvas's
  // top-left corner, where nothing of it shows.
  if (x + full_w <= 0 || x >= canvas->core.width || y + full_h <= 0 ||
      y >= canvas->core.height) {
    x = -full_w;
    y = -full_h;
  }
  // A widget more than 32768 pixels wide or high can yield a coordinate below SHRT_MIN; a bare
  // cast would turn -40000 into 25536.
  XtMoveWidget(child, static_cast<Position>(Clamp(x, SHRT_MIN, SHRT_MAX)),
               static_cast<Position>(Clamp(y, SHRT_MIN, SHRT_MAX)));
}

// Has to run whenever the origin or the canvas size changes, since either can bring a placed
// widget into the slice or put it outside.
static void PositionChildren(WWWWidget w) {
  for (Cardinal i = 0; i < w->www.placed_count; i++) PositionChild(w, w->www.placed[i]);
}

static void ForgetOnDestroy(Widget widget, XtPointer, XtPointer) { WWWForgetChild(widget); }

void WWWPlaceChild(Widget widget, int x, int y) {
  WWWWidget w = ViewOfCanvas(XtParent(widget));
  if (!w) return;
  WWWPart &p = w->www;
  // The search keeps the table to one entry per widget: a second placement only overwrites the
  // coordinates.
  Cardinal i = 0;
  while (i < p.placed_count && p.placed[i].widget != widget) i++;
  if (i == p.placed_count) {
    // Capacity goes 16, 32, 64 and so on. The first placement passes a null block, which XtRealloc
    // treats as a plain allocation.
    if (p.placed_count == p.placed_capacity) {
      p.placed_capacity = p.placed_capacity ? 2 * p.placed_capacity : 16;
      p.placed = reinterpret_cast<WWWPlacement *>(
          XtRealloc(reinterpret_cast<char *>(p.placed),
                    static_cast<Cardinal>(p.placed_capacity * sizeof(WWWPlacement))));
    }
    p.placed_count++;
    p.placed[i].widget = widget;
    // Added only with a new entry, so that each entry has exactly one destroy callback for
    // WWWForgetChild to take off again.
    XtAddCallback(widget, XtNdestroyCallback, ForgetOnDestroy, nullptr);
  }
  p.placed[i].x = x;
  p.placed[i].y = y;
  PositionChild(w, p.placed[i]);
}

void WWWForgetChild(Widget widget) {
  WWWWidget w = ViewOfCanvas(XtParent(widget));
  if (!w) return;
  WWWPart &p = w->www;
  for (Cardinal i = 0; i < p.placed_count; i++) {
    if (p.placed[i].widget != widget) continue;
    // Without this, a widget that is forgotten and placed again would carry the callback twice. It
    // may run from within that same callback list, during destruction, which Xt permits.
    XtRemoveCallback(widget, XtNdestroyCallback, ForgetOnDestroy, nullptr);
    // The last entry fills the gap, so the table's order is not stable. The widget itself is not
    // moved or unmapped.
    p.placed[i] = p.placed[--p.placed_count];
    return;
  }
}

// ---------------------------------------------------------------------------
// Scrolling.

// Without scrolling: no bars, and clip and canvas both width x height at
// (0,0), showing the document from its top-left.
static void LayOutFlat(WWWWidget w, int width, int height) {
  ShowBar(w->www.vert_bar, false);
  ShowBar(w->www.horiz_bar, false);
  w->www.scroll_x = w->www.scroll_y = 0;
  // With a zero origin, window and document coordinates coincide. This must precede
  // PositionChildren, which subtracts the origin.
  w->www.origin_x = w->www.origin_y = 0;
  XtConfigureWidget(w->www.clip, 0, 0, WWWWindowSide(width), WWWWindowSide(height), 0);
  XtConfigureWidget(w->www.canvas, 0, 0, WWWWindowSide(width), WWWWindowSide(height), 0);
  PositionChildren(w);
}

// The thumbs follow the view's place rather than keeping their old
// fraction: once the document changes length (a growing document, or a new
// one after a reset to the origin) the old fraction no longer says where the
// view is.
static void SetThumbs(WWWWidget w) {
  const WWWPart &p = w->www;
  Widget clip = p.clip;
  // Guards the division, leaving the thumb as it was for an empty document. With scroll_y 500, a
  // document height of 2000 and a clip height of 400, the thumb starts at 0.25 and covers 0.2 of
  // the bar.
  if (p.doc_width > 0)
    XawScrollbarSetThumb(p.horiz_bar, static_cast<float>(double(p.scroll_x) / p.doc_width),
                         static_cast<float>(double(clip->core.width) / p.doc_width));
  if (p.doc_height > 0)
    XawScrollbarSetThumb(p.vert_bar, static_cast<float>(double(p.scroll_y) / p.doc_height),
                         static_cast<float>(double(clip->core.height) / p.doc_height));
}

// The slice origin along one axis: kept while the visible span [s, s +
// visible) lies inside [origin, origin + side) and the slice inside the
// document; otherwise centred on the visible span.
static int SliceOrigin(int origin, int s, int visible, int side, int doc) {
  // last is the greatest origin that keeps the slice inside the document; it is negative when the
  // document is smaller than the slice, and then the origin becomes 0.
  const long long o = origin, last = static_cast<long long>(doc) - side;
  if (o >= 0 && o <= last && s >= o && static_cast<long long>(s) + visible <= o + side)
    return origin;
  // Centring leaves room to scroll both ways before the next change. For a document of 100000, a
  // side of 32765 and 600 visible at 40000, an origin of 0 no longer fits and becomes 40000 + 300
  // - 16382 = 23918, leaving about 16000 pixels on either side.
  return static_cast<int>(Clamp(s + visible / 2 - side / 2, 0, last < 0 ? 0 : last));
}

// Shows the document from (x, y) on, re-basing the slice when the visible
// area would leave it.
static void Show(WWWWidget w, long long x, long long y) {
  WWWPart &p = w->www;
  Widget canvas = p.canvas, clip = p.clip;
  if (!canvas || !clip) return;
  const int clip_w = clip->core.width, clip_h = clip->core.height;
  // A document no larger than the clip gives an upper limit of 0. Otherwise the far edge stops the
  // view: height 2000 in a clip of 600 turns a request for 1900 into 1400.
  p.scroll_x = static_cast<int>(Clamp(x, 0, std::max(0LL, 0LL + p.doc_width - clip_w)));
  p.scroll_y = static_cast<int>(Clamp(y, 0, std::max(0LL, 0LL + p.doc_height - clip_h)));
  // Uses the limited scroll position, not the requested one, so that the visible span lies within
  // the document when the slice is chosen.
  const int ox = SliceOrigin(p.origin_x, p.scroll_x, clip_w, canvas->core.width, p.doc_width);
  const int oy = SliceOrigin(p.origin_y, p.scroll_y, clip_h, canvas->core.height, p.doc_height);
  const bool rebased = ox != p.origin_x || oy != p.origin_y;
  p.origin_x = ox;
  p.origin_y = oy;
  // The canvas sits at minus the distance from slice origin to view: origin 23918 and scroll 40000
  // give -16082. The limit on the slice's side keeps this within 16 bits.
  XtMoveWidget(canvas, static_cast<Position>(ox - p.scroll_x),
               static_cast<Position>(oy - p.scroll_y));
  if (rebased) {
    // Needed only for a new origin; within one slice the children travel along with their parent
    // window.
    PositionChildren(w);
    // The pixels in view belong to the old slice: have them drawn anew.
    if (XtIsRealized(canvas)) XClearArea(XtDisplay(canvas), XtWindow(canvas), 0, 0, 0, 0, True);
  }
  SetThumbs(w);
}

// Show limits the position to the document, so equality means that the document has grown far
// enough to hold the target.
static bool Reached(const WWWPart &p) {
  return p.scroll_x == p.follow_x && p.scroll_y == p.follow_y;
}

Widget WWWGetCanvas(Widget www) { return WWWOf(www)->www.canvas; }

WWWGeometry WWWGetGeometry(Widget www) {
  const WWWPart &p = WWWOf(www)->www;
  return {p.doc_width, p.doc_height, p.scroll_x,           p.scroll_y,
          p.origin_x,  p.origin_y,   p.clip->core.width, p.clip->core.height};
}

void WWWResizeView(Widget www, int width, int height) {
  XtResizeWidget(www, WWWWindowSide(width), WWWWindowSide(height), 0);
}

void WWWScrollTo(Widget www, long long x, long long y) {
  WWWWidget w = WWWOf(www);
  // Cleared so that a later document size does not pull the view back to an old target after the
  // user has scrolled.
  w->www.following = False;
  Show(w, x, y);
}

void WWWFollow(Widget www, int x, int y) {
  WWWWidget w = WWWOf(www);
  Show(w, x, y);
  w->www.follow_x = x;
  w->www.follow_y = y;
  // Following y 5000 in a document 3000 high with a clip of 600 shows 2400 and stays pending; it
  // ends once the document is 5600 high.
  w->www.following = !Reached(w->www);
}

void WWWSetScrolling(Widget www, bool on) {
  WWWWidget w = WWWOf(www);
  w->www.scrolling = on ? 1 : 0;
  // Turning scrolling off lays out at once from the view's own size; doc_width and doc_height keep
  // their values until the next WWWSetCanvasSize.
  if (!on) LayOutFlat(w, w->core.width, w->core.height);
}

void WWWSetCanvasSize(Widget www, int width, int height) {
  WWWWidget w = WWWOf(www);
  Widget vbar = w->www.vert_bar, hbar = w->www.horiz_bar;
  int cw = WWWClampSize(width), ch = WWWClampSize(height);
  if (!w->www.scrolling) {
    w->www.doc_width = cw;
    w->www.doc_height = ch;
    LayOutFlat(w, cw, ch);
    return;
  }
  // The request is not remembered: the size must be set again once the view is realized.
  if (!XtIsRealized(www)) return;

  const int view_w = w->core.width, view_h = w->core.height;
  const int vbw = vbar->core.width, hbh = hbar->core.height;
  // Both bar thicknesses are subtracted even if a bar stays hidden, so showing one bar never
  // changes whether the other is needed, and each direction can be decided on its own.
  const int avail_w = view_w - vbw, avail_h = view_h - hbh;

  const bool need_h = avail_w < cw;
  const int vbar_y = need_h ? hbh : 0;
  // Stretches a small document to the visible area so that the canvas fills the clip. With 586 x
  // 386 available, a 590 x 300 document gets a horizontal bar and becomes 590 x 386.
  if (!need_h) cw = avail_w;
  const bool need_v = avail_h < ch;
  // The bars lie along the top and left edges. When both show, each starts past the other's
  // thickness, leaving the top left corner free; a lone bar runs the full length.
  const int hbar_x = need_v ? vbw : 0;
  if (!need_v) ch = avail_h;
  w->www.doc_width = cw;
  w->www.doc_height = ch;

  if (need_v)
    XtConfigureWidget(vbar, 0, static_cast<Position>(vbar_y), WWWWindowSide(vbw),
                      WWWWindowSide(view_h - vbar_y), vbar->core.border_width);
  ShowBar(vbar, need_v);
  if (need_h)
    XtConfigureWidget(hbar, static_cast<Position>(hbar_x), 0, WWWWindowSide(view_w - hbar_x),
                      WWWWindowSide(hbh), hbar->core.border_width);
  ShowBar(hbar, need_h);
  // The clip is inset by both bar thicknesses whether or not the bars show.
  XtConfigureWidget(w->www.clip, static_cast<Position>(vbw), static_cast<Position>(hbh),
                    WWWWindowSide(avail_w), WWWWindowSide(avail_h), 0);
  Widget canvas = w->www.canvas;
  const Dimension side_w = WWWWindowSide(cw), side_h = WWWWindowSide(ch);
  // Compared before the resize below overwrites the old size. Clip and canvas must both have their
  // new sizes before Show, which reads them from the core records.
  const bool resized = side_w != canvas->core.width || side_h != canvas->core.height;
  XtResizeWidget(canvas, side_w, side_h, 0);
  // Kept to tell afterwards whether Show changed the origin; if it did, it has already
  // repositioned the children.
  const int origin_x = w->www.origin_x, origin_y = w->www.origin_y;
  if (w->www.following) {
    // Calls Show directly because WWWScrollTo would cancel the follow.
    Show(w, w->www.follow_x, w->www.follow_y);
    w->www.following = !Reached(w->www);
  } else {
    // The same position is shown again to pull the view back if the document shrank, and to bring
    // slice and thumbs in line with the new size.
    Show(w, w->www.scroll_x, w->www.scroll_y);
  }
  // A slice that grew or shrank may take in or leave placed widgets.
  if (resized && origin_x == w->www.origin_x && origin_y == w->www.origin_y) PositionChildren(w);
}

// Athena reports a signed pixel amount; the view moves with it along the
// bar's own axis.
static void ScrollCallback(Widget bar, XtPointer, XtPointer call_data) {
  WWWWidget w = WWWOf(XtParent(bar));
  if (!w->www.canvas) return;
  // The amount is stored in the pointer value itself, unlike in JumpCallback, where call_data
  // points to a float.
  const long long amount = reinterpret_cast<long>(call_data);
  long long x = w->www.scroll_x, y = w->www.scroll_y;
  if (bar == w->www.vert_bar)
    y += amount;
  else
    x += amount;
  WWWScrollTo(XtParent(bar), x, y);
}

static void JumpCallback(Widget bar, XtPointer, XtPointer call_data) {
  WWWWidget w = WWWOf(XtParent(bar));
  if (!w->www.canvas || !call_data) return;
  // A fraction of the whole document, multiplied in double to keep large sizes exact: 0.5 of 4000
  // asks for 2000. Near the end, Show limits the result.
  const double f = *static_cast<float *>(call_data);
  long long x = w->www.scroll_x, y = w->www.scroll_y;
  if (bar == w->www.vert_bar)
    y = static_cast<long long>(w->www.doc_height * f);
  else
    x = static_cast<long long>(w->www.doc_width * f);
  WWWScrollTo(XtParent(bar), x, y);
}

// Keys and the wheel: "scroll(unit, count)". Units: line and column (20
// pixels down or right, negative counts up or left), page (the visible
// height less one line), top and end (of the document), and button (the
// pressed button: 4 and 5 lines up and down, 6 and 7, or 4 and 5 with Shift,
// columns left and right; any other button nothing).
static constexpr int kLineStep = 20;

enum class Axis { horizontal, vertical };

static bool CanScroll(WWWWidget w, Axis axis) {
  if (!w->www.scrolling) return false;
  // WWWSetCanvasSize stretches the document to at least the visible area, so equal sizes mean
  // there is nothing to scroll.
  return axis == Axis::vertical ? w->www.doc_height > w->www.clip->core.height
                                : w->www.doc_width > w->www.clip->core.width;
}

static void ScrollAction(Widget canvas, XEvent *event, String *params, Cardinal *num_params) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || *num_params == 0) return;
  const char *unit = params[0];
  // A missing count means 1. Text that is no number gives 0, which leaves the position unchanged.
  long count = *num_params > 1 ? std::strtol(params[1], nullptr, 10) : 1;
  // These defaults already describe "line", which is why its branch below is empty.
  Axis axis = Axis::vertical;
  enum class Step { lines, pages, top, end } step = Step::lines;
  if (std::strcmp(unit, "button") == 0) {
    if (!event || event->type != ButtonPress) return;
    const bool shift = (event->xbutton.state & ShiftMask) != 0;
    switch (event->xbutton.button) {
      // Wheel up negates the count from the binding: 3 becomes -3, or 60 pixels up. Buttons 1 to 3
      // also arrive through the catch-all press and leave by the default case.
      case 4: count = -count; axis = shift ? Axis::horizontal : Axis::vertical; break;
      case 5: axis = shift ? Axis::horizontal : Axis::vertical; break;
      case 6: count = -count; axis = Axis::horizontal; break;
      case 7: axis = Axis::horizontal; break;
      default: return;
    }
  } else if (std::strcmp(unit, "line") == 0) {
  } else if (std::strcmp(unit, "column") == 0) {
    axis = Axis::horizontal;
  } else if (std::strcmp(unit, "page") == 0) {
    step = Step::pages;
  } else if (std::strcmp(unit, "top") == 0) {
    step = Step::top;
  } else if (std::strcmp(unit, "end") == 0) {
    step = Step::end;
  } else {
    return;
  }
  // A view with nothing to scroll that way (an inline image, a frame that
  // fits) hands the request to the view it sits in.
  while (!CanScroll(w, axis)) {
    // Succeeds only if this view is itself a child of another view's canvas; at the outermost view
    // the result is null and the request is dropped.
    w = ViewOfCanvas(XtParent(reinterpret_cast<Widget>(w)));
    if (!w) return;
  }
  long long x = w->www.scroll_x, y = w->www.scroll_y;
  // A reference to the chosen coordinate lets the steps below ignore the axis, while the other
  // coordinate is passed on unchanged.
  long long &s = axis == Axis::vertical ? y : x;
  switch (step) {
    case Step::lines: s += count * kLineStep; break;
    case Step::pages:
      // A clip 600 high moves 580, keeping 20 pixels of context. The lower bound makes a page move
      // forward even in a clip of 20 pixels or less.
      s += count * std::max<long long>(kLineStep, w->www.clip->core.height - kLineStep);
      break;
    case Step::top: s = 0; break;
    // Deliberately past the last position; Show brings it back to the document height less the
    // clip height.
    case Step::end: s = w->www.doc_height; break;
  }
  WWWScrollTo(reinterpret_cast<Widget>(w), x, y);
}

// The callbacks reach the view through XtParent(bar), so a bar must be a direct child of it. It is
// managed but unmapped until WWWSetCanvasSize finds it needed.
static Widget MakeBar(Widget www, const char *name, XtOrientation orientation) {
  Widget bar = XtVaCreateWidget(name, scrollbarWidgetClass, www, XtNorientation, orientation,
                                XtNmappedWhenManaged, False, nullptr);
  XtAddCallback(bar, XtNscrollProc, ScrollCallback, www);
  XtAddCallback(bar, XtNjumpProc, JumpCallback, www);
  XtManageChild(bar);
  return bar;
}

static void WWWInitialize(Widget, Widget neww, ArgList, Cardinal *) {
  WWWWidget w = WWWOf(neww);
  if (w->core.width <= 4) w->core.width = 5;
  if (w->core.height <= 4) w->core.height = 5;
  w->www.scrolling = 0;

  w->www.vert_bar = MakeBar(neww, "vert_bar", XtorientVertical);
  w->www.horiz_bar = MakeBar(neww, "horiz_bar", XtorientHorizontal);
  // Clip and canvas show the view's own colour, the one renderers are told.
  w->www.clip = XtVaCreateWidget("clip", geomWidgetClass, neww, XtNwidth, w->core.width,
                                 XtNheight, w->core.height, XtNborderWidth, 0, XtNbackground,
                                 w->www.background, nullptr);
  XtManageChild(w->www.clip);
  Widget clip = w->www.clip;
  w->www.canvas = XtVaCreateWidget("child", geomWidgetClass, clip, XtNwidth, clip->core.width,
                                   XtNheight, clip->core.height, XtNborderWidth, 0,
                                   XtNbackground, w->www.background, nullptr);
  XtAugmentTranslations(w->www.canvas, g_canvas_translations);
  XtManageChild(w->www.canvas);
  w->www.doc_width = w->www.canvas->core.width;
  w->www.doc_height = w->www.canvas->core.height;
  w->www.scroll_x = w->www.scroll_y = 0;
  w->www.origin_x = w->www.origin_y = 0;
  w->www.following = False;
  w->www.placed = nullptr;
  w->www.placed_count = w->www.placed_capacity = 0;
}

// The placed widgets are the canvas's children and go with it; only the
// record of their places is the view's own.
static void WWWDestroy(Widget w) {
  // Xt runs the destroy callbacks of a whole widget tree before its destroy methods, so children
  // destroyed with the view have left the table before it is freed.
  WWWPart &p = WWWOf(w)->www;
  XtFree(reinterpret_cast<char *>(p.placed));
  p.placed = nullptr;
  p.placed_count = p.placed_capacity = 0;
}

// The clip takes the new size at once; the bars and the canvas follow with
// the next document size, which the owner sets when it hears of the resize.
static void WWWResize(Widget w) {
  WWWWidget www = WWWOf(w);
  if (www->www.clip)
    XtResizeWidget(www->www.clip, WWWWindowSide(w->core.width), WWWWindowSide(w->core.height), 0);
  XtCallCallbackList(w, www->www.resize_callbacks, nullptr);
}

// A new background reaches the clip and the canvas (which redraw); a new
// foreground is the renderers' to use from their next drawing on.
static Boolean WWWSetValues(Widget current, Widget, Widget neww, ArgList, Cardinal *) {
  const WWWPart &old = WWWOf(current)->www;
  WWWPart &now = WWWOf(neww)->www;
  // Core has a background of its own under the same name: whichever was
  // set, both hold it now.
  if (neww->core.background_pixel != current->core.background_pixel)
    now.background = neww->core.background_pixel;
  else if (now.background != old.background)
    neww->core.background_pixel = now.background;
  if (old.background == now.background && old.foreground == now.foreground) return False;
  for (Widget child : {now.clip, now.canvas}) {
    if (!child) continue;
    if (old.background != now.background) XtVaSetValues(child, XtNbackground, now.background, nullptr);
    // The renderer draws the canvas anew from its expose callback.
    if (XtIsRealized(child)) XClearArea(XtDisplay(child), XtWindow(child), 0, 0, 0, 0, True);
  }
  return False;
}

static void WWWGetValuesHook(Widget w, ArgList args, Cardinal *num_args) {
  WWWWidget www = WWWOf(w);
  // For a query, each value field holds the address of the caller's variable, which must be a
  // Pixel for these two names.
  for (Cardinal i = 0; i < *num_args; i++) {
    if (std::strcmp(args[i].name, XtNbackground) == 0)
      *reinterpret_cast<Pixel *>(args[i].value) = www->www.background;
    else if (std::strcmp(args[i].name, XtNforeground) == 0)
      *reinterpret_cast<Pixel *>(args[i].value) = www->www.foreground;
  }
}

// Any size will do: the document scrolls in whatever the view is given. A
// question changes nothing (the parent may ask about sizes it never gives).
static XtGeometryResult WWWQueryGeometry(Widget, XtWidgetGeometry *, XtWidgetGeometry *) {
  return XtGeometryYes;
}

static XtGeometryResult WWWGeometryManager(Widget, XtWidgetGeometry *, XtWidgetGeometry *) {
  // Refuses requests from the bars and the clip. The view sizes them with direct Xt configure
  // calls, which do not pass through here; placed widgets answer to the canvas instead.
  return XtGeometryNo;
}

// With change_managed null, managing a child triggers no layout, and with expose null the view
// draws nothing itself: drawing goes through the canvas's "expose" action.
WWWClassRec wwwClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&compositeClassRec),
            .class_name = const_cast<String>("WWW"),
            .widget_size = sizeof(WWWRec),
            .class_initialize = WWWClassInitialize,
            .class_part_initialize = nullptr,
            .class_inited = False,
            .initialize = WWWInitialize,
            .initialize_hook = nullptr,
            .realize = XtInheritRealize,
            .actions = actions,
            .num_actions = XtNumber(actions),
            .resources = resources,
            .num_resources = XtNumber(resources),
            .xrm_class = NULLQUARK,
            .compress_motion = False,
            .compress_exposure = XtExposeNoCompress,
            .compress_enterleave = False,
            .visible_interest = False,
            .destroy = WWWDestroy,
            .resize = WWWResize,
            .expose = nullptr,
            .set_values = WWWSetValues,
            .set_values_hook = nullptr,
            .set_values_almost = XtInheritSetValuesAlmost,
            .get_values_hook = WWWGetValuesHook,
            .accept_focus = nullptr,
            .version = XtVersion,
            .callback_private = nullptr,
            .tm_table = nullptr,
            .query_geometry = WWWQueryGeometry,
            .display_accelerator = nullptr,
            .extension = nullptr,
        },
    .composite_class =
        {
            .geometry_manager = WWWGeometryManager,
            .change_managed = nullptr,
            .insert_child = XtInheritInsertChild,
            .delete_child = XtInheritDeleteChild,
            .extension = nullptr,
        },
    .www_class = {.empty = 0},
};

WidgetClass wwwWidgetClass = reinterpret_cast<WidgetClass>(&wwwClassRec);
