#include "plain/plain.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/registry.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "view/gui.h"
#include "view/render.h"

static constexpr int kLeft = 20;
static constexpr int kTop = 20;
static constexpr int kExtraWidth = 40;
// One slice of scanning runs about this long before the window gets its
// turn again.
static constexpr long long kSliceNanoseconds = 8 * 1000 * 1000;
// Xlib sends one string as one request, and a request beyond the server's
// limit (about 256 KB) breaks the connection: text goes in pieces.
static constexpr size_t kPieceBytes = 2048;

static PlainInfo *Info(void *p) { return static_cast<PlainInfo *>(p); }

static void FetchData(PlainInfo *info) {
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(info->document, &bytes, &length, &mime);
  info->data = bytes;
  info->length = bytes ? length : 0;
}

long long PlainLineTop(const PlainInfo *info, long long k) {
  return kTop + k * info->line_height;
}

// The document's height as far as it is known.
static long long DocumentHeight(const PlainInfo *info) {
  return PlainLineTop(info, info->lines.count + (info->finished ? 1 : 0));
}

static long long Width(const PlainInfo *info, const char *s, size_t n) {
  return PlainLinesWidth(&info->lines, s, n);
}

// ---------------------------------------------------------------------------
// Drawing. Everything is drawn in document coordinates turned into the
// canvas window's by the view's draw origin, and only where it meets the
// given span: window coordinates are 16 bits.

static void PrepareGC(PlainInfo *info) {
  XSetFont(info->display, info->gc, info->font->fid);
  XSetForeground(info->display, info->gc, info->foreground);
  XSetBackground(info->display, info->gc, info->background);
}

struct Span {
  long long left, right;  // document x
};

// Draws n bytes starting at document point (x, baseline), skipping what lies
// outside span (with a glyph of slack for overhanging ink); image fills the
// character cells as well.
static void DrawRun(PlainInfo *info, long long x, long long baseline, const char *s, size_t n,
                    Span span, bool image) {
  int ox, oy;
  GUIGetDrawOrigin(info->gui, &ox, &oy);
  const long long slack = 2LL * info->font->max_bounds.width + 2;
  // Outside the window's coordinates nothing is seen.
  const long long right = std::min(span.right + slack, static_cast<long long>(ox) + SHRT_MAX);
  const long long left = std::max(span.left, static_cast<long long>(ox)) - slack;
  size_t i = 0;
  if (const int fixed = info->lines.fixed_width; fixed && x < left) {
    i = std::min(n, static_cast<size_t>((left - x) / fixed));
    x += static_cast<long long>(i) * fixed;
  }
  while (i < n && x + info->glyph_width[static_cast<unsigned char>(s[i])] < left)
    x += info->glyph_width[static_cast<unsigned char>(s[i++])];
  while (i < n && x < right) {
    const size_t k = std::min(n - i, kPieceBytes);
    const int wx = static_cast<int>(x - ox), wy = static_cast<int>(baseline - oy);
    if (image)
      XDrawImageString(info->display, info->window, info->gc, wx, wy, s + i, static_cast<int>(k));
    else
      XDrawString(info->display, info->window, info->gc, wx, wy, s + i, static_cast<int>(k));
    x += Width(info, s + i, k);
    i += k;
  }
}

static void DrawLine(PlainInfo *info, long long k, size_t start, size_t length, Span span) {
  const long long baseline = PlainLineTop(info, k) + info->baseline;
  const char *text = info->data + start;
  if (k != info->highlight_line) {
    DrawRun(info, kLeft, baseline, text, length, span, false);
    return;
  }
  const size_t before = info->match_start - start, match = info->match_length;
  const long long match_x = kLeft + Width(info, text, before);
  const long long after_x = match_x + Width(info, text + before, match);
  DrawRun(info, kLeft, baseline, text, before, span, false);
  XSetForeground(info->display, info->gc, info->background);
  XSetBackground(info->display, info->gc, info->foreground);
  DrawRun(info, match_x, baseline, text + before, match, span, true);
  XSetForeground(info->display, info->gc, info->foreground);
  XSetBackground(info->display, info->gc, info->background);
  DrawRun(info, after_x, baseline, text + before + match, length - before - match, span, false);
}

// Draws the complete lines among [first, last) that meet the document rows
// [top, bottom), each within span.
static void DrawLines(PlainInfo *info, long long first, long long last, long long top,
                      long long bottom, Span span) {
  if (!info->window) return;
  int ox, oy;
  GUIGetDrawOrigin(info->gui, &ox, &oy);
  // Rows outside the window's coordinates would wrap around into view.
  top = std::max(top, static_cast<long long>(oy));
  bottom = std::min(bottom, static_cast<long long>(oy) + SHRT_MAX - 2 * info->line_height);
  // Glyphs may reach a little beyond their line's box: one line of slack on
  // either side draws exactly what a full redraw would.
  const long long lh = info->line_height;
  first = std::max(first, (top - kTop) / lh - 1);
  last = std::min(last, (bottom - kTop) / lh + 2);
  if (first >= last) return;
  PrepareGC(info);
  size_t length = 0;
  size_t start = PlainLinesStart(&info->lines, info->data, info->length, first, nullptr);
  for (long long k = first; k < last; k++) {
    const size_t next = PlainLinesNext(&info->lines, info->data, info->length, k, start, &length);
    DrawLine(info, k, start, length, span);
    start = next;
  }
}

// The visible rows and the part of the document the canvas window can show.
static void VisibleArea(PlainInfo *info, long long *top, long long *bottom, Span *span) {
  int x, y, width, height, ox, oy;
  GUIGetViewport(info->gui, &x, &y, &width, &height);
  GUIGetDrawOrigin(info->gui, &ox, &oy);
  *top = y;
  *bottom = static_cast<long long>(y) + height;
  *span = {std::max(x, ox), static_cast<long long>(ox) + SHRT_MAX};
}

// Lines that appeared since first are drawn when they are in view.
static void DrawNewLines(PlainInfo *info, long long first) {
  long long top, bottom;
  Span span;
  VisibleArea(info, &top, &bottom, &span);
  DrawLines(info, first, info->lines.count, top, bottom, span);
}

// Asks the server to expose line k's strip, when it is in view, so that it
// is redrawn as it is now.
static void Refresh(PlainInfo *info, long long k) {
  if (k < 0 || !info->window) return;
  long long top, bottom;
  Span span;
  VisibleArea(info, &top, &bottom, &span);
  const long long y = PlainLineTop(info, k);
  if (y + info->line_height <= top || y >= bottom) return;
  int ox, oy;
  GUIGetDrawOrigin(info->gui, &ox, &oy);
  XClearArea(info->display, info->window, 0, static_cast<int>(y - oy), 0,
             static_cast<unsigned>(info->line_height), True);
}

// ---------------------------------------------------------------------------
// Scanning, in slices.

// Sizes the document for its lines and draws the new ones that are in view.
static void ShowNewLines(PlainInfo *info, long long first) {
  if (info->lines.count == first && !info->finished) return;
  const int width = static_cast<int>(std::min<long long>(INT_MAX, info->lines.canvas_width));
  GUISetDimensions(info->gui, width, static_cast<int>(DocumentHeight(info)));
  DrawNewLines(info, first);
}

static void ReportTruncation(PlainInfo *info) {
  char text[160];
  std::snprintf(text, sizeof text, "Document too long: only its first %lld lines can be shown.",
                info->lines.count);
  RenderSendMessage(info->render, text);
}

static void ScheduleSlice(PlainInfo *info);

// Scans one slice, shows what it found, and queues the next slice or
// finishes the document.
static void Continue(PlainInfo *info) {
  FetchData(info);
  const long long first = info->lines.count;
  const bool truncated = info->lines.truncated;
  const bool done = PlainLinesScan(&info->lines, info->data, info->length,
                                   PlainLinesNow() + kSliceNanoseconds);
  if (done && info->ended) {
    PlainLinesEnd(&info->lines, info->length);
    info->finished = true;
  }
  if (info->lines.truncated && !truncated) ReportTruncation(info);
  ShowNewLines(info, first);
  if (!done) ScheduleSlice(info);
}

static void RunSlice(void *closure) {
  PlainInfo *info = Info(closure);
  info->slice = nullptr;
  Continue(info);
}

static void ScheduleSlice(PlainInfo *info) {
  info->slice = TaskSchedule(info->context, RunSlice, info);
}

// ---------------------------------------------------------------------------
// Hooks.

void *PlainInit(Render *render, void *, void *state) {
  MemPool *pool = MPCreate();
  auto *info = MPNew<PlainInfo>(pool);
  info->pool = pool;
  info->render = render;
  info->gui = RenderGetGUI(render);
  info->document = RenderGetData(render);
  info->context = RenderGetContext(render);
  info->highlight_line = -1;

  info->display = GUIGetDisplay(info->gui);
  info->window = GUIGetWindow(info->gui);
  const char *font_name = ResourceGetString(info->context, "plain.font");
  if (!font_name) font_name = "fixed";
  info->font = XLoadQueryFont(info->display, font_name);
  if (!info->font) {
    std::fputs("Could not get default font.\n", stderr);
    std::fflush(stderr);
    MPDestroy(pool);
    return nullptr;
  }
  info->margin = 2;
  info->baseline = info->font->ascent + info->margin;
  info->line_height = info->font->ascent + info->font->descent + info->margin;
  // XTextWidth adds up the advances of single bytes, so a table of them
  // gives the same widths without a call per line.
  bool fixed = true;
  for (int c = 0; c < 256; c++) {
    const char ch = static_cast<char>(c);
    info->glyph_width[c] = XTextWidth(info->font, &ch, 1);
    fixed = fixed && info->glyph_width[c] == info->glyph_width[0];
  }
  // The last line's top, plus the empty line after it, stays within INT_MAX.
  PlainLinesInit(&info->lines, info->glyph_width, fixed ? info->glyph_width[0] : 0,
                 (INT_MAX - kTop) / info->line_height - 1, kExtraWidth);

  GUIGetNamedColor(info->gui, "black", &info->foreground);
  info->background = GUIGetBackground(info->gui);
  Display *dpy = info->display;
  const Drawable drawable = info->window ? info->window : RootWindow(dpy, DefaultScreen(dpy));
  info->gc = XCreateGC(dpy, drawable, 0, nullptr);
  PrepareGC(info);

  GUISetScrollBar(info->gui, true);
  int width, height;
  if (!GUIGetDimensions(info->gui, &width, &height)) {
    PlainDestroy(info);
    return nullptr;
  }
  GUIRestoreScrollState(info->gui, state);
  return info;
}

// While a slice is queued, it takes in the new bytes itself.
void PlainAdd(void *p) {
  PlainInfo *info = Info(p);
  if (!info->slice) Continue(info);
}

void PlainEnd(void *p) {
  PlainInfo *info = Info(p);
  info->ended = true;
  if (!info->slice) Continue(info);
}

void PlainDestroy(void *p) {
  PlainInfo *info = Info(p);
  if (info->slice) TaskRemove(info->context, info->slice);
  if (info->gc) XFreeGC(info->display, info->gc);
  if (info->font) XFreeFont(info->display, info->font);
  PlainLinesDestroy(&info->lines);
  MPDestroy(info->pool);
}

static void *PlainGetState(void *p) { return GUISaveScrollState(Info(p)->gui); }

bool PlainSearch(void *p, const char *text, int) {
  PlainInfo *info = Info(p);
  FetchData(info);
  const size_t n = text ? std::strlen(text) : 0;
  // A match lies within one line, so it holds no line break.
  if (n == 0 || !info->data || std::strpbrk(text, "\r\n")) return false;
  const size_t shown = PlainLinesShown(&info->lines, info->length);
  const void *found = memmem(info->data, shown, text, n);
  if (!found) return false;
  const size_t at = static_cast<size_t>(static_cast<const char *>(found) - info->data);
  size_t start;
  const long long line = PlainLinesLineOf(&info->lines, info->data, info->length, at, &start);
  const long long old = info->highlight_line;
  info->highlight_line = line;
  info->match_start = at;
  info->match_length = n;
  const long long top = PlainLineTop(info, line);
  GUISetScrollPosition(info->gui, 0, static_cast<int>(-top));
  // The line goes to the top; sideways, the match is brought into view.
  const long long x = kLeft + Width(info, info->data + start, at - start);
  const long long width = Width(info, info->data + at, n);
  GUIShowRect(info->gui, static_cast<int>(std::min<long long>(x, INT_MAX)), static_cast<int>(top),
              static_cast<int>(std::min<long long>(width, INT_MAX)), info->line_height);
  // The match may already be in view, where no exposure would come by
  // itself: show the highlight (and remove an earlier one) now.
  if (old != line) Refresh(info, old);
  Refresh(info, line);
  return true;
}

void PlainExpose(void *p, int x, int y, int width, int height) {
  PlainInfo *info = Info(p);
  if (info->lines.count == 0) return;
  // A handler may move its buffer while it waits for more bytes (before it
  // reports them), so the pointer from the last add can be stale by now.
  FetchData(info);
  const Span span = {x, static_cast<long long>(x) + width};
  DrawLines(info, 0, info->lines.count, y, static_cast<long long>(y) + height, span);
}

void PlainRegister(BrowserContext *ctx) {
  // Nothing to cancel, no title, and nothing to do for the pointer.
  static const RenderHooks hooks = {
      .content = "text/plain",
      .closure = nullptr,
      .init = PlainInit,
      .add = PlainAdd,
      .end = PlainEnd,
      .destroy = PlainDestroy,
      .expose = PlainExpose,
      .cancel = nullptr,
      .getstate = PlainGetState,
      .class_destroy = nullptr,
      .title = nullptr,
      .search = PlainSearch,
      .select = nullptr,
      .motion = nullptr,
      .pixels_held = nullptr,
      .pixels_left = nullptr,
      .freestate = nullptr,  // the packed scroll offset owns nothing
  };
  RenderRegister(ctx, &hooks);
}
