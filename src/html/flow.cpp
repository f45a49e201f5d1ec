#include "html/flow.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/mempool.h"
#include "html/attr.h"
#include "html/font.h"
#include "html/html.h"
#include "html/module.h"
#include "markup/ml.h"
#include "view/gui.h"

namespace {

// A line keeps its words and spaces as cells, a fraction of a box each: a
// page is mostly words. A space right after a word of the same element,
// from the same text, rides on the word's cell.
enum class CellKind : uint32_t { Word, Space, Box };

constexpr uint32_t kKindBits = 2, kSpaceBits = 8;
constexpr uint32_t kMaxTrailingSpace = (1u << kSpaceBits) - 1;
constexpr size_t kMaxCellLength = (size_t{1} << (32 - kKindBits - kSpaceBits)) - 1;

struct Cell {
  const void *ptr;   // Word: its bytes; Space: its first blank; Box: the HTMLBox
  HTMLEnv *element;  // Word, Space
  int width;         // Word, Space
  uint32_t bits;     // kind, the width of a trailing space, the word's length

  CellKind Kind() const { return static_cast<CellKind>(bits & ((1u << kKindBits) - 1)); }
  uint32_t TrailingSpace() const { return (bits >> kKindBits) & kMaxTrailingSpace; }
  size_t Length() const { return bits >> (kKindBits + kSpaceBits); }
  void Set(CellKind kind, uint32_t space, size_t length) {
    bits = static_cast<uint32_t>(kind) | space << kKindBits |
           static_cast<uint32_t>(length) << (kKindBits + kSpaceBits);
  }
};

struct Line {
  int x, y;  // relative to the flow
  int width, height, ascent, descent, available;
  int indent;  // where alignment puts the first box, from x
  size_t first, count;  // its cells
  unsigned char alignment;
  bool ended;
};

// A placed float, relative to the flow.
struct Float {
  HTMLBox *box;
  int x, y;
};

// While a line's top is within [y, y + height], it runs from left to
// left + width.
struct FloatRegion {
  int left, y, width, height;
  unsigned seq;  // placement order: newer regions are consulted first
};

enum Side { kLeft, kRight };

}  // namespace

struct HTMLFlow {
  HTMLBox *box;
  HTMLArray<Line> lines;
  HTMLArray<Cell> cells;
  // Floats of each side lie one below the other, so each array is ordered
  // by position; so are the regions, of which those the flow has left
  // behind are dropped from the front.
  HTMLArray<Float> floats[2];
  HTMLArray<FloatRegion> regions[2];
  size_t region_head[2];
  HTMLArray<HTMLBox *> pending;  // floats waiting for the next line
  unsigned region_seq;
  int width;
  int y;          // top of the next line
  int bottom[2];  // lowest edge of the left and right floats
  unsigned lines_ended;
  bool force_break;
  bool root;
  bool finished;
};

static HTMLFlow *FlowOf(const HTMLBox *box) { return static_cast<HTMLFlow *>(box->closure); }

static int Clamp(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

static bool IsText(const HTMLBox *b) { return b->kind == &kHTMLTextKind || b->kind == &kHTMLSpaceKind; }

// A box the flow keeps by reference: text boxes are values, so one kept
// whole (a float, a very long word) is copied into the pool.
static HTMLBox *Keep(HTMLInfo *info, HTMLBox *box) {
  if (!IsText(box)) return box;
  auto *copy = MPNew<HTMLBox>(info->pool);
  *copy = *box;
  return copy;
}

// ---------------------------------------------------------------------------
// Walking a line's boxes. Words and spaces get a box made for the visit.

struct LineCursor {
  HTMLInfo *info;
  const HTMLFlow *flow;
  const Line *line;
  long long x;  // document x of the next box
  int y;
};

static LineCursor StartCursor(HTMLInfo *info, const HTMLFlow *f, const Line &line) {
  return LineCursor{info, f, &line,
                    static_cast<long long>(f->box->x) + line.x + line.indent,
                    Clamp(static_cast<long long>(f->box->y) + line.y)};
}

static void TextOf(LineCursor *c, const HTMLBoxKind *kind, HTMLEnv *element, const void *bytes,
                   size_t length, int width, HTMLBox *out) {
  *out = HTMLBox{};
  out->kind = kind;
  out->element = element;
  out->closure = const_cast<void *>(bytes);
  out->length = length;
  out->flags = kind == &kHTMLSpaceKind ? BOX_SPACE : 0;
  out->x = Clamp(c->x);
  out->y = c->y;
  out->width = width;
  HTMLTextBoxMeasure(c->info, out);
  c->x += width;
}

// Visits the boxes of cell (a word and its trailing space are two) meeting
// area; false when the visit stopped.
static bool VisitCell(LineCursor *c, const Cell &cell, const HTMLRect *area, HTMLBoxVisitFn visit,
                      void *closure) {
  HTMLBox box;
  switch (cell.Kind()) {
    case CellKind::Box: {
      auto *b = static_cast<HTMLBox *>(const_cast<void *>(cell.ptr));
      c->x += b->width;
      if (area != nullptr && !HTMLRectsMeet(HTMLRect{b->x, b->y, b->width, b->height}, *area)) return true;
      return visit(c->info, b, closure);
    }
    case CellKind::Space:
      TextOf(c, &kHTMLSpaceKind, cell.element, cell.ptr, 1, cell.width, &box);
      break;
    case CellKind::Word: {
      TextOf(c, &kHTMLTextKind, cell.element, cell.ptr, cell.Length(), cell.width, &box);
      if (area == nullptr || HTMLRectsMeet(HTMLRect{box.x, box.y, box.width, box.height}, *area))
        if (!visit(c->info, &box, closure)) return false;
      if (cell.TrailingSpace() == 0) return true;
      TextOf(c, &kHTMLSpaceKind, cell.element, static_cast<const char *>(cell.ptr) + cell.Length(), 1,
             static_cast<int>(cell.TrailingSpace()), &box);
      break;
    }
  }
  if (area != nullptr && !HTMLRectsMeet(HTMLRect{box.x, box.y, box.width, box.height}, *area)) return true;
  return visit(c->info, &box, closure);
}

static bool VisitLine(HTMLInfo *info, const HTMLFlow *f, const Line &line, const HTMLRect *area,
                      HTMLBoxVisitFn visit, void *closure) {
  LineCursor c = StartCursor(info, f, line);
  for (size_t k = line.first; k < line.first + line.count; k++)
    if (!VisitCell(&c, f->cells.items[k], area, visit, closure)) return false;
  return true;
}

// The first of count things ordered by position whose bottom (relative to
// the flow) is below top.
template <typename T, typename Bottom>
static size_t FirstBelow(const T *items, size_t count, long long top, Bottom bottom) {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (bottom(items[mid]) <= top) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

static long long LineBottom(const Line &l) { return static_cast<long long>(l.y) + l.height; }
static long long FloatBottom(const Float &fl) {
  return static_cast<long long>(fl.y) + std::max(fl.box->height, 0);
}

// The lines meeting area, [*first, *last).
static void LinesMeeting(const HTMLFlow *f, const HTMLRect &area, size_t *first, size_t *last) {
  const long long top = static_cast<long long>(area.y) - f->box->y;
  const long long bottom = top + area.height;
  *first = FirstBelow(f->lines.items, f->lines.count, top, LineBottom);
  size_t k = *first;
  while (k < f->lines.count && f->lines.items[k].y < bottom) k++;
  *last = k;
}

static bool FlowChildren(HTMLInfo *info, HTMLBox *box, const HTMLRect *area, HTMLBoxVisitFn visit,
                         void *closure) {
  const HTMLFlow *f = FlowOf(box);
  const long long top = area != nullptr ? static_cast<long long>(area->y) - box->y : LLONG_MIN;
  const long long bottom = area != nullptr ? top + area->height : LLONG_MAX;
  for (const HTMLArray<Float> &side : f->floats) {
    for (size_t k = FirstBelow(side.items, side.count, top, FloatBottom);
         k < side.count && side.items[k].y < bottom; k++) {
      HTMLBox *b = side.items[k].box;
      if (area != nullptr && !HTMLRectsMeet(HTMLRect{b->x, b->y, b->width, b->height}, *area)) continue;
      if (!visit(info, b, closure)) return false;
    }
  }
  size_t first = 0, last = f->lines.count;
  if (area != nullptr) LinesMeeting(f, *area, &first, &last);
  for (size_t k = first; k < last; k++)
    if (!VisitLine(info, f, f->lines.items[k], area, visit, closure)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Drawing.

static bool DrawVisit(HTMLInfo *info, HTMLBox *child, void *closure) {
  HTMLBoxDraw(info, static_cast<const HTMLRect *>(closure), child);
  return true;
}

static void DrawDebug(HTMLInfo *info, const HTMLFlow *f, const HTMLRect &area) {
  const HTMLBox *box = f->box;
  if (info->flow_debug) {
    size_t first, last;
    LinesMeeting(f, area, &first, &last);
    for (size_t k = first; k < last; k++) {
      const Line &l = f->lines.items[k];
      HTMLOutlineRect(info, static_cast<long long>(box->x) + l.x, static_cast<long long>(box->y) + l.y,
                      l.width, l.height);
    }
  }
  if (info->constraint_debug) {
    // The region beside each float, as it was made.
    for (int side : {kLeft, kRight}) {
      for (size_t k = 0; k < f->floats[side].count; k++) {
        const Float &fl = f->floats[side].items[k];
        const int left = side == kLeft ? fl.box->width : 0;
        HTMLOutlineRect(info, static_cast<long long>(box->x) + left, static_cast<long long>(box->y) + fl.y,
                        static_cast<long long>(f->width) - fl.box->width, fl.box->height);
      }
    }
  }
}

static void FlowDraw(HTMLInfo *info, HTMLBox *box, const HTMLRect &area) {
  const HTMLFlow *f = FlowOf(box);
  DrawDebug(info, f, area);
  FlowChildren(info, box, &area, DrawVisit, const_cast<HTMLRect *>(&area));
}

// ---------------------------------------------------------------------------
// Placing.

// Gives the line's kept boxes their document position.
static void PlaceLine(HTMLInfo *info, const HTMLFlow *f, const Line &line) {
  LineCursor c = StartCursor(info, f, line);
  for (size_t k = line.first; k < line.first + line.count; k++) {
    const Cell &cell = f->cells.items[k];
    if (cell.Kind() != CellKind::Box) {
      c.x += cell.width + static_cast<int>(cell.TrailingSpace());
      continue;
    }
    auto *b = static_cast<HTMLBox *>(const_cast<void *>(cell.ptr));
    b->x = Clamp(c.x);
    b->y = c.y;
    c.x += b->width;
    HTMLBoxPlaced(info, b);
  }
}

static void PlaceFloat(HTMLInfo *info, const HTMLFlow *f, const Float &fl) {
  fl.box->x = Clamp(static_cast<long long>(f->box->x) + fl.x);
  fl.box->y = Clamp(static_cast<long long>(f->box->y) + fl.y);
  HTMLBoxPlaced(info, fl.box);
}

static void FlowPlaced(HTMLInfo *info, HTMLBox *box) {
  const HTMLFlow *f = FlowOf(box);
  for (const HTMLArray<Float> &side : f->floats)
    for (size_t k = 0; k < side.count; k++) PlaceFloat(info, f, side.items[k]);
  for (size_t k = 0; k < f->lines.count; k++)
    if (f->lines.items[k].ended) PlaceLine(info, f, f->lines.items[k]);
}

// ---------------------------------------------------------------------------
// Floats and lines.

static void Grow(HTMLBox *box, long long right, long long bottom) {
  box->width = Clamp(std::max<long long>(box->width, right));
  box->height = Clamp(std::max<long long>(box->height, bottom));
}

static void PlacePendingFloats(HTMLInfo *info, HTMLFlow *f) {
  for (size_t k = 0; k < f->pending.count; k++) {
    HTMLBox *b = f->pending.items[k];
    const int side = (b->flags & BOX_FLOAT_RIGHT) && !(b->flags & BOX_FLOAT_LEFT) ? kRight : kLeft;
    const int height = std::max(b->height, 0);
    Float fl{b, side == kRight ? std::max(f->width - b->width, 0) : 0, std::max(f->bottom[side], f->y)};
    f->bottom[side] = Clamp(static_cast<long long>(fl.y) + height);
    Grow(f->box, static_cast<long long>(fl.x) + b->width, static_cast<long long>(fl.y) + height);
    *HTMLArrayPush(&f->regions[side]) =
        FloatRegion{side == kLeft ? b->width : 0, fl.y, Clamp(static_cast<long long>(f->width) - b->width),
               height, f->region_seq++};
    *HTMLArrayPush(&f->floats[side]) = fl;
    if (f->root) {
      PlaceFloat(info, f, fl);
      HTMLBoxDraw(info, nullptr, b);
    }
  }
  f->pending.count = 0;
}

// Forgets the regions of a side that end above y: no later line can start
// beside them.
static void DropRegionsAbove(HTMLFlow *f, int side, int y) {
  HTMLArray<FloatRegion> &r = f->regions[side];
  size_t &head = f->region_head[side];
  while (head < r.count && static_cast<long long>(r.items[head].y) + r.items[head].height < y) head++;
  if (head == r.count) {
    r.count = head = 0;
  } else if (head > 64 && head > r.count / 2) {
    std::copy(r.items + head, r.items + r.count, r.items);
    r.count -= head;
    head = 0;
  }
}

// Sets where line runs beside the floats whose regions contain its top,
// newest first; a line with no room beside them goes below everything
// placed so far, and the flow with it.
static void FitBesideFloats(HTMLFlow *f, Line *line) {
  long long x = 0, available = f->width;
  size_t end[2];
  for (int side : {kLeft, kRight}) {
    DropRegionsAbove(f, side, line->y);
    size_t k = f->region_head[side];
    while (k < f->regions[side].count && f->regions[side].items[k].y <= line->y) k++;
    end[side] = k;
  }
  for (;;) {
    // The newer of the two sides' newest regions not yet taken.
    const FloatRegion *r = nullptr;
    int from = kLeft;
    for (int side : {kLeft, kRight}) {
      if (end[side] == f->region_head[side]) continue;
      const FloatRegion *candidate = &f->regions[side].items[end[side] - 1];
      if (r == nullptr || candidate->seq > r->seq) {
        r = candidate;
        from = side;
      }
    }
    if (r == nullptr) break;
    end[from]--;
    x = std::max<long long>(x, r->left);
    const long long right = static_cast<long long>(r->left) + r->width;
    if (right < x + available) {
      if (right < x) {
        line->x = 0;
        line->y = f->box->height;
        f->y = line->y;
        available = f->width;
        x = 0;
        break;
      }
      available = right;
    }
  }
  line->x = Clamp(x);
  line->available = Clamp(available - x);
}

static Line *StartLine(HTMLInfo *info, HTMLFlow *f, const HTMLEnv *element) {
  PlacePendingFloats(info, f);
  Line *line = HTMLArrayPush(&f->lines);
  line->y = f->y;
  line->alignment = element->alignment;
  line->first = f->cells.count;
  FitBesideFloats(f, line);
  return line;
}

// Draws a line of the root flow now, when it is in view.
static void DrawLineNow(HTMLInfo *info, const HTMLFlow *f, const Line &line) {
  if (!HTMLCanDraw(info)) return;
  int x, y, width, height;
  GUIGetViewport(info->gui, &x, &y, &width, &height);
  const HTMLRect visible{x, y, width, height};
  const HTMLRect rect{Clamp(static_cast<long long>(f->box->x) + line.x),
                      Clamp(static_cast<long long>(f->box->y) + line.y), std::max(line.width, line.available),
                      line.height};
  if (!HTMLRectsMeet(rect, visible)) return;
  if (info->flow_debug) HTMLOutlineRect(info, rect.x, rect.y, line.width, line.height);
  VisitLine(info, f, line, &visible, DrawVisit, const_cast<HTMLRect *>(&visible));
}

// The canvas grows with the root flow as its lines are made.
static void SizeCanvas(HTMLInfo *info, const HTMLBox *box) {
  if (info->gui == nullptr) return;
  GUISetDimensions(info->gui,
                   Clamp(static_cast<long long>(box->width) + info->left_margin + info->right_margin),
                   Clamp(static_cast<long long>(box->height) + info->top_margin + info->bottom_margin));
}

static void EndLine(HTMLInfo *info, HTMLFlow *f, Line *line) {
  CheckOrAbort(!line->ended, "Line already ended");
  f->lines_ended++;
  Grow(f->box, static_cast<long long>(line->width) + line->x, 0);
  // A line the floats pushed down, or one a clear went below, leaves the
  // flow below both.
  f->y = Clamp(std::max<long long>(f->y, static_cast<long long>(line->y) + line->height));
  Grow(f->box, 0, f->y);
  if (line->width < line->available) {
    if (line->alignment == 1) line->indent = line->available / 2 - line->width / 2;
    if (line->alignment == 2) line->indent = line->available - line->width;
  }
  line->ended = true;
  if (!f->root) return;
  if (f->lines_ended % 50 == 0) SizeCanvas(info, f->box);
  PlaceLine(info, f, *line);
  DrawLineNow(info, f, *line);
}

static void Append(HTMLInfo *info, HTMLFlow *f, Line *line, HTMLBox *b) {
  line->ascent = std::max(line->ascent, b->baseline);
  line->descent = std::max(line->descent, Clamp(static_cast<long long>(b->height) - b->baseline));
  line->width = Clamp(static_cast<long long>(line->width) + b->width);
  line->height = Clamp(static_cast<long long>(line->ascent) + line->descent);
  if (b->kind == &kHTMLSpaceKind && line->count > 0) {
    Cell &last = f->cells.items[f->cells.count - 1];
    if (last.Kind() == CellKind::Word && last.TrailingSpace() == 0 && last.element == b->element &&
        static_cast<const char *>(last.ptr) + last.Length() == b->closure && b->width > 0 &&
        static_cast<uint32_t>(b->width) <= kMaxTrailingSpace) {
      last.Set(CellKind::Word, static_cast<uint32_t>(b->width), last.Length());
      return;
    }
  }
  Cell *cell = HTMLArrayPush(&f->cells);
  line->count++;
  if (b->kind == &kHTMLSpaceKind || (b->kind == &kHTMLTextKind && b->length <= kMaxCellLength)) {
    cell->ptr = b->closure;
    cell->element = b->element;
    cell->width = b->width;
    cell->Set(b->kind == &kHTMLSpaceKind ? CellKind::Space : CellKind::Word, 0,
              b->kind == &kHTMLSpaceKind ? 0 : b->length);
  } else {
    cell->ptr = Keep(info, b);
    cell->Set(CellKind::Box, 0, 0);
  }
}

static void FlowAdd(HTMLInfo *info, HTMLBox *b, HTMLBox *box) {
  HTMLFlow *f = FlowOf(box);
  if (f->root) {
    // A frameset's page shows no flow of its own.
    if (info->suppress_flow) {
      HTMLBoxDestroy(info, b);
      return;
    }
    info->root_has_content = true;
  }
  if (b->flags & (BOX_FLOAT_LEFT | BOX_FLOAT_RIGHT)) {
    *HTMLArrayPush(&f->pending) = Keep(info, b);
    return;
  }
  if (b->flags & (BOX_CLEAR_LEFT | BOX_CLEAR_RIGHT)) {
    if (b->flags & BOX_CLEAR_LEFT) f->y = std::max(f->y, f->bottom[kLeft]);
    if (b->flags & BOX_CLEAR_RIGHT) f->y = std::max(f->y, f->bottom[kRight]);
    f->force_break = true;
    return;
  }
  const bool space = (b->flags & BOX_SPACE) != 0, brk = (b->flags & BOX_BREAK) != 0;
  Line *line = f->lines.count > 0 ? &f->lines.items[f->lines.count - 1] : nullptr;
  if (line == nullptr || line->ended) {
    if (space || brk) return;
    line = StartLine(info, f, b->element);
  } else if (brk) {
    f->force_break = true;
    return;
  } else if (f->force_break ||
             (static_cast<long long>(line->width) + b->width > line->available && line->count > 0)) {
    f->force_break = false;
    EndLine(info, f, line);
    if (space) return;
    line = StartLine(info, f, b->element);
  }
  Append(info, f, line, b);
}

static int FlowGetWidth(HTMLInfo *, HTMLBox *box) {
  const HTMLFlow *f = FlowOf(box);
  if (f->lines.count == 0 || f->force_break || f->lines.items[f->lines.count - 1].ended)
    return f->width;
  const Line &line = f->lines.items[f->lines.count - 1];
  return std::max(0, Clamp(static_cast<long long>(line.available) - line.width));
}

static void FlowDestroy(HTMLInfo *info, HTMLBox *box) {
  HTMLFlow *f = FlowOf(box);
  for (size_t k = 0; k < f->cells.count; k++)
    if (f->cells.items[k].Kind() == CellKind::Box)
      HTMLBoxDestroy(info, static_cast<HTMLBox *>(const_cast<void *>(f->cells.items[k].ptr)));
  for (HTMLArray<Float> &side : f->floats) {
    for (size_t k = 0; k < side.count; k++) HTMLBoxDestroy(info, side.items[k].box);
    HTMLArrayFree(&side);
  }
  for (size_t k = 0; k < f->pending.count; k++) HTMLBoxDestroy(info, f->pending.items[k]);
  HTMLArrayFree(&f->pending);
  for (HTMLArray<FloatRegion> &side : f->regions) HTMLArrayFree(&side);
  HTMLArrayFree(&f->cells);
  HTMLArrayFree(&f->lines);
}

const HTMLBoxKind kHTMLFlowKind = {
    .name = "flow",
    .draw = FlowDraw,
    .destroy = FlowDestroy,
    .placed = FlowPlaced,
    .add_child = FlowAdd,
    .get_width = FlowGetWidth,
    .children = FlowChildren,
};

HTMLBox *HTMLFlowCreate(HTMLInfo *info, HTMLEnv *element, int width) {
  HTMLBox *box = HTMLBoxMake(info, element, &kHTMLFlowKind, 0, 0, 0);
  auto *f = MPNew<HTMLFlow>(info->pool);
  f->box = box;
  f->width = width == 0 ? 64000 : width;
  box->closure = f;
  return box;
}

HTMLBox *HTMLRootFlowCreate(HTMLInfo *info, HTMLEnv *root, int x, int y, int width) {
  HTMLBox *box = HTMLFlowCreate(info, root, width);
  box->x = x;
  box->y = y;
  box->flags |= BOX_ROOT;
  FlowOf(box)->root = true;
  return box;
}

void HTMLFlowFinish(HTMLInfo *info, HTMLBox *box) {
  HTMLFlow *f = FlowOf(box);
  if (f->root && !info->root_has_content) return;
  if (f->lines.count > 0 && !f->lines.items[f->lines.count - 1].ended)
    EndLine(info, f, &f->lines.items[f->lines.count - 1]);
  PlacePendingFloats(info, f);
  if (!f->root || f->finished) return;
  f->finished = true;
  SizeCanvas(info, box);
  HTMLRestoreView(info);
}

// ---------------------------------------------------------------------------
// Block handlers.

// The alignment an "align" attribute asks for: 1 center, 2 right; with left
// too, 0 for left; -1 for none of them.
static int AlignOf(const MLToken *token, bool left) {
  switch (HTMLGetAlign(token, "align")) {
    case HTMLAlign::Center: return 1;
    case HTMLAlign::Right: return 2;
    case HTMLAlign::Left: return left ? 0 : -1;
    default: return -1;
  }
}

static void SetAlignment(HTMLEnv *element, const MLToken *token, bool left) {
  const int a = AlignOf(token, left);
  if (a >= 0) element->alignment = static_cast<unsigned char>(a);
}

void HTMLHeadingBegin(HTMLInfo *, HTMLEnv *element, MLToken *token) {
  HTMLStyleSetSize(&element->style,
                   5 - (static_cast<int>(element->tag->id) - static_cast<int>(HTMLTagId::H1)));
  SetAlignment(element, token, false);
}

void HTMLParagraphBegin(HTMLInfo *, HTMLEnv *element, MLToken *token) {
  SetAlignment(element, token, false);
}

void HTMLDivBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  SetAlignment(element, token, true);
  HTMLLineBreak(info, element);
}

void HTMLCenterBegin(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  element->alignment = 1;
  HTMLLineBreak(info, element);
}

void HTMLLineBreakTag(HTMLInfo *info, HTMLEnv *element, MLToken *) { HTMLLineBreak(info, element); }

void HTMLAddressBegin(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLStyleAddItalic(&element->style);
  HTMLParagraphBreak(info, element);
}

void HTMLParagraphBreakTag(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLParagraphBreak(info, element);
}

void HTMLDocumentAddBox(HTMLInfo *info, HTMLEnv *, HTMLBox *box) {
  HTMLBoxAddChild(info, info->root_box, box);
}

int HTMLDocumentWidth(HTMLInfo *info, HTMLEnv *) { return HTMLBoxGetWidth(info, info->root_box); }

void HTMLDocumentEnd(HTMLInfo *info, HTMLEnv *, MLToken *) { HTMLFlowFinish(info, info->root_box); }
