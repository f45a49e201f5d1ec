#include "widgets/WWWP.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Scrollbar.h>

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
};

static WWWWidget WWWOf(Widget w) { return reinterpret_cast<WWWWidget>(w); }

// The canvas is the clip's only child, so its grandparent is the view.
static WWWWidget ViewOfCanvas(Widget canvas) {
  Widget clip = XtParent(canvas);
  Widget www = clip ? XtParent(clip) : nullptr;
  if (!www || !XtIsSubclass(www, wwwWidgetClass)) return nullptr;
  return WWWOf(www);
}

static void ExposeAction(Widget canvas, XEvent *event, String *, Cardinal *) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || !w->www.expose_proc || !event || event->type != Expose) return;
  const XExposeEvent &e = event->xexpose;
  w->www.expose_proc(canvas, w->www.expose_closure, e.x, e.y, e.width, e.height);
}

static void SelectAction(Widget canvas, XEvent *event, String *, Cardinal *) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || !w->www.select_proc || !event) return;
  if (event->type != ButtonRelease && event->type != ButtonPress) return;
  const XButtonEvent &e = event->xbutton;
  w->www.select_proc(canvas, w->www.select_closure, e.x, e.y, e.button);
}

static void MotionAction(Widget canvas, XEvent *event, String *, Cardinal *) {
  WWWWidget w = ViewOfCanvas(canvas);
  if (!w || !w->www.motion_proc || !event || event->type != MotionNotify) return;
  w->www.motion_proc(canvas, w->www.motion_closure, event->xmotion.x, event->xmotion.y);
}

static XtActionsRec actions[] = {
    {const_cast<String>("expose"), ExposeAction},
    {const_cast<String>("select"), SelectAction},
    {const_cast<String>("motion"), MotionAction},
};

static const char canvas_translations[] =
    "<Btn1Up>:      select() \n <Btn2Up>:      select() \n <Btn3Up>:      select() \n"
    " <Expose>:      expose() \n <Motion>:      motion() \n";

// Parsed once for the class: Xt keeps parsed tables for the program's life.
static XtTranslations g_canvas_translations = nullptr;

static void WWWClassInitialize() {
  g_canvas_translations = XtParseTranslationTable(canvas_translations);
}

// X refuses windows of side 0; sizes that work out below 1 are shown as 1.
static Dimension Side(int v) { return static_cast<Dimension>(v < 1 ? 1 : v); }

int WWWClampSize(int value) {
  return static_cast<unsigned>(value) > static_cast<unsigned>(kWWWMaxSize) ? kWWWMaxSize : value;
}

static void ShowBar(Widget bar, bool on) { XtSetMappedWhenManaged(bar, on ? True : False); }

// Without scrolling: no bars, and clip and canvas both width x height at (0,0).
static void LayOutFlat(WWWWidget w, int width, int height) {
  ShowBar(w->www.vert_bar, false);
  ShowBar(w->www.horiz_bar, false);
  XtConfigureWidget(w->www.clip, 0, 0, Side(width), Side(height), 0);
  XtConfigureWidget(w->www.canvas, 0, 0, Side(width), Side(height), 0);
}

static void SetThumbs(WWWWidget w) {
  Widget canvas = w->www.canvas, clip = w->www.clip;
  if (canvas->core.width > 0)
    XawScrollbarSetThumb(w->www.horiz_bar,
                         static_cast<float>(-canvas->core.x) / canvas->core.width,
                         static_cast<float>(clip->core.width) / canvas->core.width);
  if (canvas->core.height > 0)
    XawScrollbarSetThumb(w->www.vert_bar,
                         static_cast<float>(-canvas->core.y) / canvas->core.height,
                         static_cast<float>(clip->core.height) / canvas->core.height);
}

void WWWPlaceCanvas(Widget www, int x, int y) {
  WWWWidget w = WWWOf(www);
  Widget canvas = w->www.canvas, clip = w->www.clip;
  if (!canvas || !clip) return;
  const int clip_w = clip->core.width, clip_h = clip->core.height;
  const int canvas_w = canvas->core.width, canvas_h = canvas->core.height;
  if (clip_w - x > canvas_w) x = clip_w - canvas_w;
  if (clip_h - y > canvas_h) y = clip_h - canvas_h;
  if (x >= 0) x = 0;
  if (y >= 0) y = 0;
  XtMoveWidget(canvas, static_cast<Position>(x), static_cast<Position>(y));
  SetThumbs(w);
}

void WWWSetScrolling(Widget www, bool on) {
  WWWWidget w = WWWOf(www);
  w->www.scrolling = on ? 1 : 0;
  if (!on) LayOutFlat(w, w->core.width, w->core.height);
}

void WWWSetCanvasSize(Widget www, int width, int height) {
  WWWWidget w = WWWOf(www);
  Widget vbar = w->www.vert_bar, hbar = w->www.horiz_bar;
  int cw = WWWClampSize(width), ch = WWWClampSize(height);
  if (!w->www.scrolling) {
    LayOutFlat(w, cw, ch);
    return;
  }
  if (!XtIsRealized(www)) return;

  const int view_w = w->core.width, view_h = w->core.height;
  const int vbw = vbar->core.width, hbh = hbar->core.height;
  const int avail_w = view_w - vbw, avail_h = view_h - hbh;

  // The thumbs' tops follow the canvas's place rather than keeping their old
  // fraction: once the canvas changes length (a growing document, or a new
  // one after a reset to the origin) the old fraction no longer says where
  // the view is.
  const bool need_h = avail_w < cw;
  const int vbar_y = need_h ? hbh : 0;
  if (!need_h) cw = avail_w;
  const bool need_v = avail_h < ch;
  const int hbar_x = need_v ? vbw : 0;
  if (!need_v) ch = avail_h;

  if (need_v) {
    XtConfigureWidget(vbar, 0, static_cast<Position>(vbar_y), Side(vbw), Side(view_h - vbar_y),
                      vbar->core.border_width);
    XawScrollbarSetThumb(vbar, static_cast<float>(-w->www.canvas->core.y) / ch,
                         static_cast<float>(avail_h) / ch);
  }
  ShowBar(vbar, need_v);
  if (need_h) {
    XtConfigureWidget(hbar, static_cast<Position>(hbar_x), 0, Side(view_w - hbar_x), Side(hbh),
                      hbar->core.border_width);
    XawScrollbarSetThumb(hbar, static_cast<float>(-w->www.canvas->core.x) / cw,
                         static_cast<float>(avail_w) / cw);
  }
  ShowBar(hbar, need_h);
  // The clip is inset by both bar thicknesses whether or not the bars show.
  XtConfigureWidget(w->www.clip, static_cast<Position>(vbw), static_cast<Position>(hbh),
                    Side(avail_w), Side(avail_h), 0);
  XtResizeWidget(w->www.canvas, Side(cw), Side(ch), 0);
}

// Athena reports a signed pixel amount; the canvas moves against it along
// the bar's own axis.
static void ScrollCallback(Widget bar, XtPointer, XtPointer call_data) {
  WWWWidget w = WWWOf(XtParent(bar));
  Widget canvas = w->www.canvas;
  if (!canvas) return;
  const int amount = static_cast<int>(reinterpret_cast<long>(call_data));
  int x = canvas->core.x, y = canvas->core.y;
  if (bar == w->www.vert_bar)
    y -= amount;
  else
    x -= amount;
  WWWPlaceCanvas(XtParent(bar), x, y);
}

static void JumpCallback(Widget bar, XtPointer, XtPointer call_data) {
  WWWWidget w = WWWOf(XtParent(bar));
  Widget canvas = w->www.canvas;
  if (!canvas || !call_data) return;
  const double f = *static_cast<float *>(call_data);
  int x = canvas->core.x, y = canvas->core.y;
  if (bar == w->www.vert_bar)
    y = static_cast<int>(-(canvas->core.height * f));
  else
    x = static_cast<int>(-(canvas->core.width * f));
  WWWPlaceCanvas(XtParent(bar), x, y);
}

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
  w->www.resize_proc = nullptr;
  w->www.select_proc = nullptr;
  w->www.motion_proc = nullptr;
  w->www.expose_proc = nullptr;
  w->www.resize_closure = w->www.select_closure = nullptr;
  w->www.motion_closure = w->www.expose_closure = nullptr;

  w->www.vert_bar = MakeBar(neww, "vert_bar", XtorientVertical);
  w->www.horiz_bar = MakeBar(neww, "horiz_bar", XtorientHorizontal);
  w->www.clip = XtVaCreateWidget("clip", geomWidgetClass, neww, XtNwidth, w->core.width,
                                 XtNheight, w->core.height, XtNborderWidth, 0, nullptr);
  XtManageChild(w->www.clip);
  Widget clip = w->www.clip;
  w->www.canvas = XtVaCreateWidget("child", geomWidgetClass, clip, XtNwidth, clip->core.width,
                                   XtNheight, clip->core.height, XtNborderWidth, 0, nullptr);
  XtOverrideTranslations(w->www.canvas, g_canvas_translations);
  XtManageChild(w->www.canvas);
}

static void WWWResize(Widget w) {
  if (XtClass(w) != wwwWidgetClass) return;
  WWWWidget www = WWWOf(w);
  if (www->www.resize_proc) www->www.resize_proc(w, www->www.resize_closure, nullptr);
}

static Boolean WWWSetValues(Widget, Widget, Widget, ArgList, Cardinal *) { return False; }

static void WWWGetValuesHook(Widget w, ArgList args, Cardinal *num_args) {
  WWWWidget www = WWWOf(w);
  for (Cardinal i = 0; i < *num_args; i++) {
    if (std::strcmp(args[i].name, XtNbackground) == 0)
      *reinterpret_cast<Pixel *>(args[i].value) = www->www.background;
    else if (std::strcmp(args[i].name, XtNforeground) == 0)
      *reinterpret_cast<Pixel *>(args[i].value) = www->www.foreground;
  }
}

static XtGeometryResult WWWQueryGeometry(Widget w, XtWidgetGeometry *intended,
                                         XtWidgetGeometry *) {
  WWWWidget www = WWWOf(w);
  int width = (intended && (intended->request_mode & CWWidth)) ? intended->width : 0;
  int height = (intended && (intended->request_mode & CWHeight)) ? intended->height : 0;
  if (width == 0) width = 100;
  if (height == 0) height = 100;
  if (www->www.clip) XtResizeWidget(www->www.clip, Side(width), Side(height), 0);
  return XtGeometryYes;
}

static XtGeometryResult WWWGeometryManager(Widget, XtWidgetGeometry *, XtWidgetGeometry *) {
  return XtGeometryNo;
}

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
            .destroy = nullptr,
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
