#include "plain/plain.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/cmisc.h"
#include "view/render.h"
#include "pipeline/source.h"
#include "view/gui.h"

static constexpr int kLeft = 20;
static constexpr int kTop = 20;
static constexpr int kExtraWidth = 40;
// Canvases end here (the view clamps them): a line starting lower is never
// visible.
static constexpr int kLastVisibleY = 32765;
// X coordinates are signed 16 bits; a larger baseline would wrap around and
// draw the line somewhere near the top.
static constexpr int kMaxBaseline = SHRT_MAX;

static PlainInfo *Info(void *p) { return static_cast<PlainInfo *>(p); }

static void FetchData(PlainInfo *info) {
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(info->document, &bytes, &length, &mime);
  info->data = bytes;
  info->length = static_cast<int>(std::min<size_t>(length, INT_MAX));
}

// Xlib sends one string as one request, and a request beyond the server's
// limit (about 256 KB) breaks the connection: long lines go in pieces.
static constexpr int kPieceBytes = 2048;
// Glyphs starting at or beyond this x are past the canvas's right edge (and
// would wrap around in 16-bit coordinates).
static constexpr int kMaxX = SHRT_MAX;

// Draws n bytes from x on, stopping where the text leaves the canvas;
// image fills the character cells as well.
static void DrawText(PlainInfo *info, int x, int y, const char *s, int n, bool image) {
  while (n > 0 && x < kMaxX) {
    const int k = std::min(n, kPieceBytes);
    if (image)
      XDrawImageString(info->display, info->window, info->gc, x, y, s, k);
    else
      XDrawString(info->display, info->window, info->gc, x, y, s, k);
    x += XTextWidth(info->font, s, k);
    s += k;
    n -= k;
  }
}

static void DrawPlain(PlainInfo *info, int x, int y, const char *s, int n) {
  DrawText(info, x, y, s, n, false);
}

static void DrawLine(PlainInfo *info, const PlainLine *line) {
  const int baseline = line->y + info->baseline;
  if (line->y >= kLastVisibleY || baseline > kMaxBaseline) return;
  const char *text = info->data + line->start;
  if (line != info->highlight_line) {
    DrawPlain(info, kLeft, baseline, text, line->length);
    return;
  }
  const int before = info->match_start - line->start;
  const int match = info->match_length;
  const int after = line->length - before - match;
  const int before_w = XTextWidth(info->font, text, before);
  const int match_w = XTextWidth(info->font, text + before, match);
  DrawPlain(info, kLeft, baseline, text, before);
  XSetForeground(info->display, info->gc, info->background);
  XSetBackground(info->display, info->gc, info->foreground);
  DrawText(info, kLeft + before_w, baseline, text + before, match, true);
  XSetForeground(info->display, info->gc, info->foreground);
  XSetBackground(info->display, info->gc, info->background);
  DrawPlain(info, kLeft + before_w + match_w, baseline, text + before + match, after);
}

static void PrepareGC(PlainInfo *info) {
  XSetFont(info->display, info->gc, info->font->fid);
  XSetForeground(info->display, info->gc, info->foreground);
  XSetBackground(info->display, info->gc, info->background);
}

static void AddLine(PlainInfo *info, int start, int length) {
  auto *line = MPNew<PlainLine>(info->pool);
  line->start = start;
  line->length = length;
  line->y = info->next_y;
  info->next_y += info->line_height;
  line->width = XTextWidth(info->font, info->data + start, length);
  if (info->canvas_width < line->width) info->canvas_width = line->width + kExtraWidth;
  GUISetDimensions(info->gui, info->canvas_width, info->next_y);
  PrepareGC(info);
  DrawLine(info, line);
  ListAddTail(info->lines, line);
  if (info->index_count == info->index_capacity) {
    info->index_capacity = info->index_capacity ? 2 * info->index_capacity : 256;
    info->index = static_cast<PlainLine **>(
        MemRealloc(info->index, info->index_capacity * sizeof(PlainLine *)));
  }
  info->index[info->index_count++] = line;
}

// Turns every complete line from the processed offset on into a PlainLine.
static void Scan(PlainInfo *info) {
  FetchData(info);
  const char *d = info->data;
  const int n = info->length;
  int i = info->processed;
  if (info->after_cr && i < n) {
    info->after_cr = false;
    if (d[i] == '\n') info->processed = ++i;
  }
  while (i < n) {
    const char c = d[i];
    if (c != '\r' && c != '\n') {
      i++;
      continue;
    }
    AddLine(info, info->processed, i - info->processed);
    if (c == '\r') {
      if (i + 1 < n) {
        i += d[i + 1] == '\n' ? 2 : 1;
      } else {
        i++;
        info->after_cr = true;
      }
    } else {
      i++;
    }
    info->processed = i;
  }
}

void *PlainInit(Render *render, void *, void *) {
  MemPool *pool = MPCreate();
  auto *info = MPNew<PlainInfo>(pool);
  info->pool = pool;
  info->lines = ListCreate(pool);
  info->gui = RenderGetGUI(render);
  info->document = RenderGetData(render);
  info->context = RenderGetContext(render);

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
  info->next_y = kTop;

  GUIGetNamedColor(info->gui, "black", &info->foreground);
  info->background = GUIGetBackground(info->gui);
  Display *dpy = info->display;
  const Drawable drawable = info->window ? info->window : RootWindow(dpy, DefaultScreen(dpy));
  info->gc = XCreateGC(dpy, drawable, 0, nullptr);
  PrepareGC(info);

  GUISetScrollBar(info->gui, true);
  int width, height;
  if (GUIGetDimensions(info->gui, &width, &height) == -1) {
    PlainDestroy(info);
    return nullptr;
  }
  return info;
}

void PlainAdd(void *p) { Scan(Info(p)); }

void PlainEnd(void *p) {
  PlainInfo *info = Info(p);
  Scan(info);
  if (info->processed < info->length) {
    AddLine(info, info->processed, info->length - info->processed);
    info->processed = info->length;
  }
  info->next_y += info->line_height;
  GUISetDimensions(info->gui, info->canvas_width, info->next_y);
}

void PlainDestroy(void *p) {
  PlainInfo *info = Info(p);
  if (info->gc) XFreeGC(info->display, info->gc);
  if (info->font) XFreeFont(info->display, info->font);
  MemFree(info->index);
  MPDestroy(info->pool);
}

static void PlainCancel(void *) {}

static const char *PlainQuery(void *, const char *) { return nullptr; }

static int PlainSelect(void *, int, int, const char *) { return 1; }

static int PlainMotion(void *, int, int) { return 1; }

// Asks the server to expose the line's strip so it is redrawn as it is now.
static void Refresh(PlainInfo *info, const PlainLine *line) {
  if (line && info->window && line->y < kLastVisibleY)
    XClearArea(info->display, info->window, 0, line->y, 0,
               static_cast<unsigned>(info->line_height), True);
}

int PlainSearch(void *p, const char *text, int) {
  PlainInfo *info = Info(p);
  FetchData(info);
  const size_t n = text ? std::strlen(text) : 0;
  if (n == 0 || !info->data) return -1;
  for (size_t li = 0; li < info->index_count; li++) {
    PlainLine *line = info->index[li];
    if (static_cast<size_t>(line->length) < n) continue;
    const char *s = info->data + line->start;
    const char *last = s + line->length - n;
    for (const char *q = s; q <= last; q++) {
      q = static_cast<const char *>(std::memchr(q, text[0], static_cast<size_t>(last - q) + 1));
      if (!q) break;
      if (std::memcmp(q, text, n) != 0) continue;
      GUISetScrollPosition(info->gui, 0, -line->y);
      PlainLine *old = info->highlight_line;
      info->highlight_line = line;
      info->match_start = static_cast<int>(q - info->data);
      info->match_length = static_cast<int>(n);
      // The match may already be in view, where no exposure would come by
      // itself: show the highlight (and remove an earlier one) now.
      if (old != line) Refresh(info, old);
      Refresh(info, line);
      return 0;
    }
  }
  return -1;
}

void PlainExpose(void *p, int, int y, int, int height) {
  PlainInfo *info = Info(p);
  if (info->index_count == 0) return;
  // A handler may move its buffer while it waits for more bytes (before it
  // reports them), so the pointer from the last add can be stale by now.
  FetchData(info);
  PrepareGC(info);
  // Glyphs may reach a little beyond their line's box: one line of slack on
  // either side draws exactly what a full redraw would.
  const int top = y - info->line_height;
  const int bottom = y + height + info->line_height;
  PlainLine **first = std::partition_point(
      info->index, info->index + info->index_count,
      [&](const PlainLine *line) { return line->y + info->line_height <= top; });
  for (PlainLine **it = first; it != info->index + info->index_count; ++it) {
    if ((*it)->y >= bottom) break;
    DrawLine(info, *it);
  }
}

void PlainRegister(BrowserContext *ctx) {
  static const RenderHooks hooks = {
      .content = "text/plain",
      .closure = nullptr,
      .init = PlainInit,
      .add = PlainAdd,
      .end = PlainEnd,
      .destroy = PlainDestroy,
      .cancel = PlainCancel,
      .getstate = nullptr,
      .class_destroy = nullptr,
      .query = PlainQuery,
      .search = PlainSearch,
      .select = PlainSelect,
      .motion = PlainMotion,
      .expose = PlainExpose,
  };
  RenderRegister(ctx, &hooks);
}
