#include "html/html.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "browser/stack.h"
#include "html/attr.h"
#include "html/dump.h"
#include "html/fetch.h"
#include "html/find.h"
#include "html/flow.h"
#include "html/form.h"
#include "html/frame.h"
#include "html/inline.h"
#include "html/layout.h"
#include "html/load.h"
#include "html/map.h"
#include "html/module.h"
#include "markup/ml.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "pipeline/timeout.h"
#include "view/gui.h"
#include "view/render.h"

static HTMLInfo *Info(void *p) { return static_cast<HTMLInfo *>(p); }

// How often layout held for a page being left looks again whether the page
// stays after all.
static constexpr unsigned kLeavingRetryMs = 100;

// ---------------------------------------------------------------------------
// Settings. Sizes are kept within the attribute numbers' limit so that sums
// of margins and document sizes stay in range.

static int Margin(BrowserContext *ctx, const char *key) {
  int value = 20;
  if (!ResourceGetInt(ctx, key, &value) || value < 1) value = 20;
  return std::min(value, kHTMLNumberLimit);
}

static void ReadResources(HTMLInfo *info, BrowserContext *ctx) {
  info->layout.left_margin = Margin(ctx, "html.leftMargin");
  info->layout.right_margin = Margin(ctx, "html.rightMargin");
  info->layout.top_margin = Margin(ctx, "html.topMargin");
  info->layout.bottom_margin = Margin(ctx, "html.bottomMargin");
  int space = 3;
  if (!ResourceGetInt(ctx, "html.textLineSpace", &space) || space < 0) space = 3;
  info->layout.text_line_space = std::min(space, kHTMLNumberLimit);
  unsigned infinity = 0;
  ResourceGetUInt(ctx, "html.tableCellInfinity", &infinity);
  info->layout.table_cell_infinity = infinity;
  unsigned timeout = 1000;
  ResourceGetUInt(ctx, "html.selectTimeOut", &timeout);
  info->view.select_timeout_ms = std::max(timeout, 1000u);
  ResourceGetBool(ctx, "html.flowDebug", &info->layout.flow_debug);
  ResourceGetBool(ctx, "html.constraintDebug", &info->layout.constraint_debug);
  ResourceGetBool(ctx, "html.printTags", &info->print_tags);
  ResourceGetBool(ctx, "html.dumpTree", &info->dump_tree);
}

// ---------------------------------------------------------------------------
// The class.

HTMLClass *HTMLClassCreate(BrowserContext *ctx) {
  MemPool *pool = MPCreate();
  auto *klass = MPNew<HTMLClass>(pool);
  klass->pool = pool;
  klass->context = ctx;
  klass->documents.Init(pool);
  return klass;
}

void HTMLClassDestroy(void *p) {
  auto *klass = static_cast<HTMLClass *>(p);
  HTMLFontsFree(&klass->fonts);
  MPDestroy(klass->pool);
}

// ---------------------------------------------------------------------------
// Documents.

// Pool chunks carved into records; larger requests go to the pool itself. A
// chunk fills its pool block: a request of n bytes gets a block of the next
// multiple of 5120 above n + 24 (mempool.h), so 7 * 5120 - 32 leaves nothing
// over.
static constexpr size_t kCarveChunk = 7 * 5120 - 32, kCarveLimit = 1024;

void *HTMLAlloc(HTMLInfo *info, size_t n) {
  n = (n + 7) & ~size_t{7};
  if (n > kCarveLimit) return MPCGet(info->pool, n);
  if (n > info->carve_left) {
    info->carve = static_cast<char *>(MPCGet(info->pool, kCarveChunk));
    info->carve_left = kCarveChunk;
  }
  void *p = info->carve;
  info->carve += n;
  info->carve_left -= n;
  return p;
}

// The document with its root element open; the root box comes once the
// view's size is known.
static HTMLInfo *NewDocument(HTMLClass *klass, BrowserContext *ctx, const char *url) {
  MemPool *pool = MPCreate();
  auto *info = MPNew<HTMLInfo>(pool);
  info->pool = pool;
  info->klass = klass;
  info->context = ctx;
  info->url = info->base_url = MPStrDup(pool, url);
  info->tree.lexer = MLCreate(HTMLDispatchToken, info);
  // Text items keep their own bytes (module.h).
  MLSetTransientText(info->tree.lexer, true);
  info->reloaded_urls.Init(pool);
  info->view.anchors.Init(pool);
  info->maps.Init(pool);
  info->framesets.Init(pool);
  ReadResources(info, ctx);
  info->layout.default_style = kHTMLDefaultFontStyle;
  HTMLOpenElement(info, HTMLTagId::Document, nullptr)->started = true;
  return info;
}

// The root flow, as wide as the view less the margins.
static void StartRoot(HTMLInfo *info, int width, int height) {
  info->layout.viewport_width = width;
  info->layout.viewport_height = height;
  info->layout.root_box = HTMLRootFlowCreate(info, info->root, info->layout.left_margin, info->layout.top_margin,
                                      std::max(width - info->layout.left_margin - info->layout.right_margin, 1));
}

HTMLInfo *HTMLDocumentCreate(HTMLClass *klass, BrowserContext *ctx, const char *url) {
  HTMLInfo *info = NewDocument(klass, ctx, url);
  StartRoot(info, kHTMLNoViewWidth, kHTMLNoViewHeight);
  return info;
}

void HTMLFeed(HTMLInfo *info, const char *bytes, size_t length, bool end) {
  if (info->stopped) return;
  if (end) {
    info->ended = true;
    MLEndData(info->tree.lexer, bytes, length);
  } else {
    MLAddData(info->tree.lexer, bytes, length);
  }
}

// Feeds what the document's source holds so far.
static void FeedData(HTMLInfo *info, bool end) {
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(info->data, &bytes, &length, &mime);
  HTMLFeed(info, bytes, length, end);
}

void HTMLDocumentDestroy(HTMLInfo *info) {
  // The root box takes every box, widget and inline image below it along.
  if (info->layout.root_box != nullptr) HTMLBoxDestroy(info, info->layout.root_box);
  HTMLFormsDestroy(info);
  HTMLFindDestroy(info);
  HTMLInlinesDestroy(info);
  HTMLFramesDestroy(info);
  HTMLMapsDestroy(info);
  TaskRemove(info->context, info->resume_task);
  if (info->resume_timeout != nullptr) TimeoutDestroy(info->context, info->resume_timeout);
  if (info->view.select_timeout != nullptr) TimeoutDestroy(info->context, info->view.select_timeout);
  MLDestroy(info->tree.lexer);
  if (info->view.gc != nullptr) XFreeGC(info->view.display, info->view.gc);
  MPDestroy(info->pool);
}

// ---------------------------------------------------------------------------
// Render hooks.

void *HTMLInit(Render *render, void *closure, void *state) {
  auto *klass = static_cast<HTMLClass *>(closure);
  Data *data = RenderGetData(render);
  GUI *gui = RenderGetGUI(render);
  BrowserContext *ctx = RenderGetContext(render);
  HTMLInfo *info = NewDocument(klass, ctx, DataGetField(data, "x-url"));
  info->render = render;
  info->data = data;
  info->gui = gui;
  info->reload = DataReloadRequested(data);
  HTMLRefresh(info, DataGetField(data, "refresh"));
  // The history lends its state for this call: what the page restores once
  // laid out is the page's own copy.
  if (const auto *saved = static_cast<const HTMLSavedState *>(state); saved != nullptr) {
    info->saved_state = MPNew<HTMLSavedState>(info->pool);
    info->saved_state->x = saved->x;
    info->saved_state->y = saved->y;
    info->saved_state->forms = HTMLFormCopyValues(saved->forms, info->pool);
  }

  info->canvas = GUIGetWidget(gui);
  info->view.display = GUIGetDisplay(gui);
  info->view.window = GUIGetWindow(gui);
  Display *dpy = info->view.display;
  info->view.gc = XCreateGC(dpy, info->view.window ? info->view.window : RootWindow(dpy, DefaultScreen(dpy)), 0,
                       nullptr);
  GUIGetNamedColor(gui, "blue", &info->view.link_pixel);
  GUIGetNamedColor(gui, "red", &info->view.selected_link_pixel);
  GUIGetNamedColor(gui, "black", &info->view.text_pixel);
  XSetForeground(dpy, info->view.gc, info->view.text_pixel);
  // A line ends short of its last point, so an underline is as long as its
  // box before a rule sets the same (and after).
  XSetLineAttributes(dpy, info->view.gc, 1, LineSolid, CapNotLast, JoinRound);
  HTMLFontsLoad(&klass->fonts, ctx, dpy, klass->pool);

  GUISetScrollBar(gui, true);
  int width = 0, height = 0;
  // The page is laid out at the view's width: a view resized since it last
  // had a document (a new head's, as its window comes up) still holds its
  // old size until one is set.
  if (GUIGetDimensions(gui, &width, &height)) GUISetDimensions(gui, 0, 0);
  if (!GUIGetDimensions(gui, &width, &height)) {
    GUISetDimensions(gui, 200, 200);
    if (!GUIGetDimensions(gui, &width, &height)) {
      HTMLDocumentDestroy(info);
      return nullptr;
    }
  }
  StartRoot(info, width, height);
  klass->documents.PushFront(info);
  // Bytes that came with the header have had no add of their own.
  FeedData(info, false);
  return info;
}

void HTMLAdd(void *p) {
  HTMLInfo *info = Info(p);
  if (!info->stopped) FeedData(info, false);
}

void HTMLEnd(void *p) {
  HTMLInfo *info = Info(p);
  if (!info->stopped) FeedData(info, true);
}

// A cancelled document shows what it has: it is laid out as if its data had
// ended here.
void HTMLCancel(void *p) {
  CheckOrAbort(p != nullptr, "HTMLInfo is NULL!");
  HTMLInfo *info = Info(p);
  if (!info->stopped && !info->ended) FeedData(info, true);
  HTMLInlinesCancel(info);
  HTMLFramesCancel(info);
  info->stopped = true;
}

void HTMLDestroy(void *p) {
  HTMLInfo *info = Info(p);
  info->klass->documents.Remove(info);
  HTMLDocumentDestroy(info);
}

// The history entry owns the record from here on and frees it with
// HTMLFreeState when the entry leaves the history or gets a newer one.
void *HTMLGetState(void *p) {
  HTMLInfo *info = Info(p);
  auto *state = static_cast<HTMLSavedState *>(MemCalloc(1, sizeof(HTMLSavedState)));
  GUIGetScrollPosition(info->gui, &state->x, &state->y);
  state->forms = HTMLFormSaveValues(info);
  return state;
}

void HTMLFreeState(void *p) {
  auto *state = static_cast<HTMLSavedState *>(p);
  HTMLFormFreeValues(state->forms);
  MemFree(state);
}

const char *HTMLTitle(void *p) { return Info(p)->title; }

long long HTMLPixelsHeld(void *p) { return HTMLInlinesPixels(Info(p)); }

void HTMLExpose(void *p, int x, int y, int width, int height) {
  HTMLExposeArea(Info(p), x, y, width, height);
}

// ---------------------------------------------------------------------------
// Layout.

static void ResumeLayout(void *closure);

void HTMLLayout(HTMLInfo *info) {
  switch (HTMLProcess(info)) {
    case HTMLProcessResult::Finished:
      if (info->dump_tree) {
        std::fputs(HTMLDumpTree(info).c_str(), stdout);
        std::fputs(HTMLDumpBoxes(info).c_str(), stdout);
        std::fflush(stdout);
      }
      break;
    case HTMLProcessResult::Yielded:
      // The rest after the events that came in meanwhile.
      if (info->resume_task == nullptr) info->resume_task = TaskSchedule(info->context, ResumeLayout, info);
      break;
    case HTMLProcessResult::Delayed:
      break;
  }
}

void HTMLDelayLayout(HTMLInfo *info) { info->delay_count++; }

// Whether the view is loading another document to replace this one: the
// page is being left, and what layout it still had to do would be thrown
// away with it.
static bool BeingLeft(HTMLInfo *info) {
  if (info->gui == nullptr) return false;
  const Stack *stack = StackFromGUI(info->context, info->gui);
  return stack != nullptr && stack->pending != nullptr && stack->render == info->render;
}

static void ResumeLater(Timeout *timeout, void *closure);

static void ResumeLayout(void *closure) {
  HTMLInfo *info = Info(closure);
  info->resume_task = nullptr;
  if (info->delay_count != 0 || info->processing) return;
  // Until the next document arrives, or its load fails and this one stays.
  if (BeingLeft(info)) {
    if (info->resume_timeout == nullptr)
      info->resume_timeout = TimeoutCreate(info->context, kLeavingRetryMs, ResumeLater, info);
    return;
  }
  HTMLLayout(info);
}

static void ResumeLater(Timeout *timeout, void *closure) {
  HTMLInfo *info = Info(closure);
  TimeoutDestroy(info->context, timeout);
  info->resume_timeout = nullptr;
  ResumeLayout(info);
}

// A delay is released from the callback that ended the wait, which may run
// inside another handler's work on this document: layout from there would
// start again from the root while the element being handled is off its
// parent's pending items, and lay out what follows it first.
void HTMLContinueLayout(HTMLInfo *info) {
  CheckOrAbort(info->delay_count > 0, "Layout was not delayed.");
  if (--info->delay_count > 0 || info->processing || info->resume_task != nullptr) return;
  info->resume_task = TaskSchedule(info->context, ResumeLayout, info);
}

void HTMLRestoreView(HTMLInfo *info) {
  if (info->saved_state != nullptr) {
    HTMLFormRestoreValues(info, info->saved_state->forms);
    if (info->gui != nullptr) GUISetScrollPosition(info->gui, info->saved_state->x, info->saved_state->y);
    info->saved_state = nullptr;
    return;
  }
  const char *hash = info->url != nullptr ? std::strchr(info->url, '#') : nullptr;
  if (hash != nullptr) HTMLGoToAnchor(info, hash + 1);
}

// ---------------------------------------------------------------------------
// Registration.

void HTMLRegister(BrowserContext *ctx) {
  static const RenderHooks kHooks = {
      .content = "text/html",
      .closure = nullptr,
      .init = HTMLInit,
      .add = HTMLAdd,
      .end = HTMLEnd,
      .destroy = HTMLDestroy,
      .expose = HTMLExpose,
      .cancel = HTMLCancel,
      .getstate = HTMLGetState,
      .class_destroy = HTMLClassDestroy,
      .title = HTMLTitle,
      .search = HTMLSearch,
      .select = HTMLSelect,
      .motion = HTMLMotion,
      .pixels_held = HTMLPixelsHeld,
      .pixels_left = nullptr,
      .freestate = HTMLFreeState,
  };
  RenderHooks hooks = kHooks;
  hooks.closure = HTMLClassCreate(ctx);
  RenderRegister(ctx, &hooks);
}
