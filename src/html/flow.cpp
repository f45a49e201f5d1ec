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
// page is mostly words. A space of the same element right before or after a
// word, in the same text, rides on the word's cell.
enum class CellKind : uint32_t { Word, Space, Box };

constexpr uint32_t kKindBits = 2, kSpaceBits = 7, kLengthBits = 32 - kKindBits - 2 * kSpaceBits;
constexpr uint32_t kMaxRiding = (1u << kSpaceBits) - 1;
constexpr size_t kMaxCellLength = (size_t{1} << kLengthBits) - 1;

struct Cell {
  const void *ptr;   // Word: its bytes; Space: its first blank; Box: the HTMLBox
  HTMLEnv *element;  // Word, Space
  int width;         // Word, Space (a word's without its spaces)
  // The kind; the widths of the spaces riding before and after a word; the
  // length of a word, or the number of blanks a space stands for.
  uint32_t bits;

  CellKind Kind() const { return static_cast<CellKind>(bits & ((1u << kKindBits) - 1)); }
  uint32_t Leading() const { return (bits >> kKindBits) & kMaxRiding; }
  uint32_t Trailing() const { return (bits >> (kKindBits + kSpaceBits)) & kMaxRiding; }
  size_t Length() const { return bits >> (kKindBits + 2 * kSpaceBits); }
  long long Advance() const { return static_cast<long long>(width) + Leading() + Trailing(); }
  void Set(CellKind kind, uint32_t leading, uint32_t trailing, size_t length) {
    bits = static_cast<uint32_t>(kind) | leading << kKindBits | trailing << (kKindBits + kSpaceBits) |
           static_cast<uint32_t>(length) << (kKindBits + 2 * kSpaceBits);
  }
};

struct Line {
  int x, y;  // relative to the flow
  int width, height, ascent, descent, available;
  int indent;             // where alignment puts the first box, from x
  unsigned first, count;  // its cells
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

// The cells of every flow of a document, in one store: a line's cells are
// consecutive, and a line that gets a cell after another flow's were added
// moves to the end (rare: blocks end the line before them).
struct HTMLFlowStore {
  HTMLArray<Cell> cells;
};

namespace {

// What a flow keeps only once it has floats.
struct Floats {
  // Floats of each side lie one below the other, so each array is ordered
  // by position; so are the regions, of which those the flow has left
  // behind are dropped from the front.
  HTMLArray<Float> placed[2];
  HTMLArray<FloatRegion> regions[2];
  unsigned region_head[2];
  HTMLArray<HTMLBox *> pending;  // floats waiting for the next line
  unsigned region_seq;
  int bottom[2];  // lowest edge of the left and right floats
};

}  // namespace

struct HTMLFlow {
  HTMLBox *box;
  HTMLFlowStore *store;
  HTMLArray<Line> lines;
  Floats *floats;  // NULL until the first float
  int width;
  int y;  // top of the next line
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
  auto *copy = HTMLNew<HTMLBox>(info);
  *copy = *box;
  return copy;
}

// ---------------------------------------------------------------------------
// Walking a line's boxes. Words and spaces get a box made for the visit.

struct LineCursor {
  HTMLInfo *info;
  long long x;  // document x of the next box
  int y;
};

static LineCursor StartCursor(HTMLInfo *info, const HTMLFlow *f, const Line &line) {
  return LineCursor{info, static_cast<long long>(f->box->x) + line.x + line.indent,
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

// Visits the boxes of cell (a word and the spaces riding on it are up to
// three) meeting area; false when the visit stopped.
static bool VisitCell(LineCursor *c, const Cell &cell, const HTMLRect *area, HTMLBoxVisitFn visit,
                      void *closure) {
  if (cell.Kind() == CellKind::Box) {
    auto *b = static_cast<HTMLBox *>(const_cast<void *>(cell.ptr));
    c->x += b->width;
    if (area != nullptr && !HTMLRectsMeet(HTMLRect{b->x, b->y, b->width, b->height}, *area)) return true;
    return visit(c->info, b, closure);
  }
  struct Piece {
    const HTMLBoxKind *kind;
    const char *bytes;
    size_t length;
    int width;
  };
  const auto *bytes = static_cast<const char *>(cell.ptr);
  Piece parts[3];
  int n = 0;
  if (cell.Kind() == CellKind::Space) {
    parts[n++] = Piece{&kHTMLSpaceKind, bytes, 1, cell.width};
  } else {
    // A space riding before a word stands for the blank right before it.
    if (cell.Leading() > 0) parts[n++] = Piece{&kHTMLSpaceKind, bytes - 1, 1, static_cast<int>(cell.Leading())};
    parts[n++] = Piece{&kHTMLTextKind, bytes, cell.Length(), cell.width};
    if (cell.Trailing() > 0)
      parts[n++] = Piece{&kHTMLSpaceKind, bytes + cell.Length(), 1, static_cast<int>(cell.Trailing())};
  }
  HTMLBox box;
  for (int k = 0; k < n; k++) {
    TextOf(c, parts[k].kind, cell.element, parts[k].bytes, parts[k].length, parts[k].width, &box);
    if (area != nullptr && !HTMLRectsMeet(HTMLRect{box.x, box.y, box.width, box.height}, *area)) continue;
    if (!visit(c->info, &box, closure)) return false;
  }
  return true;
}

static bool VisitLine(HTMLInfo *info, const HTMLFlow *f, const Line &line, const HTMLRect *area,
                      HTMLBoxVisitFn visit, void *closure) {
  LineCursor c = StartCursor(info, f, line);
  for (size_t k = line.first; k < line.first + line.count; k++)
    if (!VisitCell(&c, f->store->cells.items[k], area, visit, closure)) return false;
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
  for (int s = 0; f->floats != nullptr && s < 2; s++) {
    const HTMLArray<Float> &side = f->floats->placed[s];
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

static void DrawDebug(HTMLInfo *info, const HTMLFlow *f, const HTMLRect &area) {
  const HTMLBox *box = f->box;
  if (info->layout.flow_debug) {
    size_t first, last;
    LinesMeeting(f, area, &first, &last);
    for (size_t k = first; k < last; k++) {
      const Line &l = f->lines.items[k];
      HTMLOutlineRect(info, static_cast<long long>(box->x) + l.x, static_cast<long long>(box->y) + l.y,
                      l.width, l.height);
    }
  }
  if (info->layout.constraint_debug && f->floats != nullptr) {
    // The region beside each float, as it was made.
    for (int side : {kLeft, kRight}) {
      for (size_t k = 0; k < f->floats->placed[side].count; k++) {
        const Float &fl = f->floats->placed[side].items[k];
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
  FlowChildren(info, box, &area, HTMLBoxDrawVisit, const_cast<HTMLRect *>(&area));
}

// ---------------------------------------------------------------------------
// Placing.

// Gives the line's kept boxes their document position.
static void PlaceLine(HTMLInfo *info, const HTMLFlow *f, const Line &line) {
  LineCursor c = StartCursor(info, f, line);
  for (size_t k = line.first; k < line.first + line.count; k++) {
    const Cell &cell = f->store->cells.items[k];
    if (cell.Kind() != CellKind::Box) {
      c.x += cell.Advance();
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
  for (int side = 0; f->floats != nullptr && side < 2; side++)
    for (size_t k = 0; k < f->floats->placed[side].count; k++)
      PlaceFloat(info, f, f->floats->placed[side].items[k]);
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
  Floats *fs = f->floats;
  if (fs == nullptr) return;
  for (size_t k = 0; k < fs->pending.count; k++) {
    HTMLBox *b = fs->pending.items[k];
    const int side = (b->flags & BOX_FLOAT_RIGHT) && !(b->flags & BOX_FLOAT_LEFT) ? kRight : kLeft;
    const int height = std::max(b->height, 0);
    Float fl{b, side == kRight ? std::max(f->width - b->width, 0) : 0, std::max(fs->bottom[side], f->y)};
    fs->bottom[side] = Clamp(static_cast<long long>(fl.y) + height);
    Grow(f->box, static_cast<long long>(fl.x) + b->width, static_cast<long long>(fl.y) + height);
    *HTMLArrayPush(info, &fs->regions[side]) =
        FloatRegion{side == kLeft ? b->width : 0, fl.y, Clamp(static_cast<long long>(f->width) - b->width),
                    height, fs->region_seq++};
    *HTMLArrayPush(info, &fs->placed[side]) = fl;
    if (f->root) {
      PlaceFloat(info, f, fl);
      HTMLDamage(info, HTMLRect{b->x, b->y, b->width, b->height});
    }
  }
  fs->pending.count = 0;
}

// Forgets the regions of a side that end above y: no later line can start
// beside them.
static void DropRegionsAbove(Floats *fs, int side, int y) {
  HTMLArray<FloatRegion> &r = fs->regions[side];
  unsigned &head = fs->region_head[side];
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
// placed so far (and the flow with it, once the line ends).
static void FitBesideFloats(HTMLFlow *f, Line *line) {
  long long x = 0, available = f->width;
  Floats *fs = f->floats;
  size_t end[2] = {0, 0};
  for (int side = 0; fs != nullptr && side < 2; side++) {
    DropRegionsAbove(fs, side, line->y);
    size_t k = fs->region_head[side];
    while (k < fs->regions[side].count && fs->regions[side].items[k].y <= line->y) k++;
    end[side] = k;
  }
  for (;;) {
    // The newer of the two sides' newest regions not yet taken.
    const FloatRegion *r = nullptr;
    int from = kLeft;
    for (int side = 0; fs != nullptr && side < 2; side++) {
      if (end[side] == fs->region_head[side]) continue;
      const FloatRegion *candidate = &fs->regions[side].items[end[side] - 1];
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
  Line *line = HTMLArrayPush(info, &f->lines);
  line->y = f->y;
  line->alignment = element->alignment;
  FitBesideFloats(f, line);
  return line;
}

// A line of the root flow is final once it ends: its place is painted.
static void DamageLine(HTMLInfo *info, const HTMLFlow *f, const Line &line) {
  HTMLDamage(info, HTMLRect{Clamp(static_cast<long long>(f->box->x) + line.x),
                            Clamp(static_cast<long long>(f->box->y) + line.y),
                            std::max(line.width, line.available), line.height});
}

// The canvas grows with the root flow as its lines are made.
static void SizeCanvas(HTMLInfo *info, const HTMLBox *box) {
  if (info->gui == nullptr) return;
  GUISetDimensions(info->gui,
                   Clamp(static_cast<long long>(box->width) + info->layout.left_margin + info->layout.right_margin),
                   Clamp(static_cast<long long>(box->height) + info->layout.top_margin + info->layout.bottom_margin));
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
  DamageLine(info, f, *line);
}

static void Append(HTMLInfo *info, HTMLFlow *f, Line *line, HTMLBox *b) {
  line->ascent = std::max(line->ascent, b->baseline);
  line->descent = std::max(line->descent, Clamp(static_cast<long long>(b->height) - b->baseline));
  line->width = Clamp(static_cast<long long>(line->width) + b->width);
  line->height = Clamp(static_cast<long long>(line->ascent) + line->descent);
  HTMLArray<Cell> &cells = f->store->cells;
  Cell *last = line->count > 0 ? &cells.items[line->first + line->count - 1] : nullptr;
  const bool rides = b->element != nullptr && last != nullptr && last->element == b->element &&
                     b->width > 0 && static_cast<uint32_t>(b->width) <= kMaxRiding;
  if (b->kind == &kHTMLSpaceKind) {
    // After the word whose text it follows.
    if (rides && last->Kind() == CellKind::Word && last->Trailing() == 0 &&
        static_cast<const char *>(last->ptr) + last->Length() == b->closure) {
      last->Set(CellKind::Word, last->Leading(), static_cast<uint32_t>(b->width), last->Length());
      return;
    }
  } else if (b->kind == &kHTMLTextKind && b->length <= kMaxCellLength && last != nullptr &&
             last->Kind() == CellKind::Space && last->element == b->element &&
             static_cast<const char *>(last->ptr) + last->Length() == b->closure && last->width > 0 &&
             static_cast<uint32_t>(last->width) <= kMaxRiding) {
    // Before the word whose text follows it.
    const auto leading = static_cast<uint32_t>(last->width);
    last->ptr = b->closure;
    last->width = b->width;
    last->Set(CellKind::Word, leading, 0, b->length);
    return;
  }
  if (line->count == 0) {
    line->first = cells.count;
  } else if (line->first + line->count != cells.count) {
    // Another flow's cells came since: the line's go to the end.
    const unsigned from = line->first;
    line->first = cells.count;
    for (unsigned k = 0; k < line->count; k++) {
      const Cell moved = cells.items[from + k];  // the push may move the store
      *HTMLArrayPush(info, &cells) = moved;
    }
  }
  Cell *cell = HTMLArrayPush(info, &cells);
  line->count++;
  if (b->kind == &kHTMLSpaceKind && b->length <= kMaxCellLength) {
    cell->ptr = b->closure;
    cell->element = b->element;
    cell->width = b->width;
    cell->Set(CellKind::Space, 0, 0, b->length);
  } else if (b->kind == &kHTMLTextKind && b->length <= kMaxCellLength) {
    cell->ptr = b->closure;
    cell->element = b->element;
    cell->width = b->width;
    cell->Set(CellKind::Word, 0, 0, b->length);
  } else {
    cell->ptr = Keep(info, b);
    cell->Set(CellKind::Box, 0, 0, 0);
  }
}

static void FlowAdd(HTMLInfo *info, HTMLBox *b, HTMLBox *box) {
  HTMLFlow *f = FlowOf(box);
  if (f->root) {
    // A frameset's page shows no flow of its own.
    if (info->layout.suppress_flow) {
      HTMLBoxDestroy(info, b);
      return;
    }
    info->layout.root_has_content = true;
  }
  if (b->flags & (BOX_FLOAT_LEFT | BOX_FLOAT_RIGHT)) {
    if (f->floats == nullptr) f->floats = HTMLNew<Floats>(info);
    *HTMLArrayPush(info, &f->floats->pending) = Keep(info, b);
    return;
  }
  if (b->flags & (BOX_CLEAR_LEFT | BOX_CLEAR_RIGHT)) {
    const Floats *fs = f->floats;
    if ((b->flags & BOX_CLEAR_LEFT) && fs != nullptr) f->y = std::max(f->y, fs->bottom[kLeft]);
    if ((b->flags & BOX_CLEAR_RIGHT) && fs != nullptr) f->y = std::max(f->y, fs->bottom[kRight]);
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
    // A space that does not fit goes, but the new line is there for the
    // next box, a second space too.
    line = StartLine(info, f, b->element);
    if (space) return;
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
  const HTMLArray<Cell> &cells = f->store->cells;
  for (size_t l = 0; l < f->lines.count; l++) {
    const Line &line = f->lines.items[l];
    for (size_t k = line.first; k < line.first + line.count; k++)
      if (cells.items[k].Kind() == CellKind::Box)
        HTMLBoxDestroy(info, static_cast<HTMLBox *>(const_cast<void *>(cells.items[k].ptr)));
  }
  HTMLArrayFree(&f->lines);
  if (Floats *fs = f->floats) {
    for (HTMLArray<Float> &side : fs->placed) {
      for (size_t k = 0; k < side.count; k++) HTMLBoxDestroy(info, side.items[k].box);
      HTMLArrayFree(&side);
    }
    for (size_t k = 0; k < fs->pending.count; k++) HTMLBoxDestroy(info, fs->pending.items[k]);
    HTMLArrayFree(&fs->pending);
    for (HTMLArray<FloatRegion> &side : fs->regions) HTMLArrayFree(&side);
  }
  // The root goes last, and the store with it.
  if (f->root) HTMLArrayFree(&f->store->cells);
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
  auto *f = HTMLNew<HTMLFlow>(info);
  f->box = box;
  f->store = info->layout.root_box != nullptr ? FlowOf(info->layout.root_box)->store : HTMLNew<HTMLFlowStore>(info);
  f->width = width == 0 ? 64000 : width;
  box->closure = f;
  return box;
}

int HTMLFlowRegions(const HTMLBox *box) {
  const Floats *fs = FlowOf(box)->floats;
  if (fs == nullptr) return 0;
  return static_cast<int>(fs->regions[kLeft].count - fs->region_head[kLeft] + fs->regions[kRight].count -
                          fs->region_head[kRight]);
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
  if (f->root && !info->layout.root_has_content) return;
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

HTMLBox *HTMLDocumentBoxes(HTMLInfo *info, HTMLEnv *) { return info->layout.root_box; }

void HTMLDocumentEnd(HTMLInfo *info, HTMLEnv *, MLToken *) { HTMLFlowFinish(info, info->layout.root_box); }
