/*
 * Lays out lists: a list becomes one box holding its items' flows stacked downwards, with a
 * number, a bullet or plain indent beside the text. HTMLListBegin stores a record in the element's
 * data, HTMLItemBegin opens an item's flows on it, HTMLItemEnd finishes them and appends them to
 * the list box, and HTMLListEnd hands that box to the parent's container. The record has room for
 * one open item, so an item must end before the next begins. Item tops stay relative to the list
 * until the placed hooks set document coordinates, which drawing and area visits rely on.
 */
#include "html/lists.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "html/attr.h"
#include "html/flow.h"
#include "html/font.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "markup/ml.h"

namespace {

struct Item {
  HTMLBox *box;  // the item's outer flow
  int y;         // its top, relative to the list
};

}  // namespace

// A list element's own record, shared with its items.
struct HTMLList {
  // Set from the tag for OL and read just for its numbers.
  HTMLListStyle style;
  // The number the next OL item shows; AddMarker advances it after use.
  int counter;
  int bullet;  // bullet size: the ascent of the list's font
  int gap;     // between a marker and its item's text: half the font's height
  // Kept in stacking order, tops never decreasing: ListChildren's search depends on it.
  HTMLArray<Item> items;
  int width;       // what its items may take: the width where the list is
  HTMLBox *box;    // the list box
  HTMLBox *outer;  // the current item's flows
  HTMLBox *inner;  // NULL for DT
};

static HTMLList *ListOf(const HTMLBox *box) { return static_cast<HTMLList *>(box->closure); }

// ---------------------------------------------------------------------------
// Markers.

size_t HTMLListMarker(HTMLListStyle style, int n, char (&out)[kHTMLListMarkerSize]) {
  // Bounds the digits the decimal form can print; a counter beyond the limit shows as the limit.
  n = std::clamp(n, -kHTMLListCounterLimit, kHTMLListCounterLimit);
  switch (style) {
    case HTMLListStyle::UpperAlpha:
    case HTMLListStyle::LowerAlpha: {
      // A counter at or below 0 still gives a letter.
      const int k = ((n - 1) % 26 + 26) % 26;
      // Letters wrap after 26 instead of doubling: 27 gives k = 0 and "A." again, while 0 gives k
      // = 25 and "Z.".
      out[0] = static_cast<char>((style == HTMLListStyle::UpperAlpha ? 'A' : 'a') + k);
      out[1] = '.';
      out[2] = '\0';
      return 2;
    }
    case HTMLListStyle::UpperRoman:
    case HTMLListStyle::LowerRoman: {
      // Roman numerals stop at 3999 (MMMCMXCIX); larger magnitudes fall through to the decimal
      // form below.
      if (n < -3999 || n > 3999) break;
      struct Numeral {
        int value;
        const char *text;
      };
      static constexpr Numeral kNumerals[] = {
          {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
          {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"},
      };
      size_t len = 0;
      if (n < 0) {
        out[len++] = '-';
        n = -n;
      }
      if (n == 0) out[len++] = '0';
      // Greedy from the largest value down; with the subtractive pairs in the table no numeral
      // repeats more than three times. 1994 takes M, CM, XC, IV. The longest result is -3888,
      // which needs 18 bytes with its sign, dot and terminator.
      for (const Numeral &r : kNumerals) {
        for (; n >= r.value; n -= r.value)
          for (const char *c = r.text; *c != '\0'; c++)
            out[len++] = style == HTMLListStyle::LowerRoman ? static_cast<char>(*c - 'A' + 'a') : *c;
      }
      out[len++] = '.';
      out[len] = '\0';
      return len;
    }
    case HTMLListStyle::Decimal:
      break;
  }
  return static_cast<size_t>(std::snprintf(out, sizeof out, "%d.", n));
}

// ---------------------------------------------------------------------------
// The list box: its items one below the other.

static bool ListChildren(HTMLInfo *info, HTMLBox *box, const HTMLRect *area, HTMLBoxVisitFn visit,
                         void *closure) {
  // Without an area the search is skipped and bottom stays at its maximum, so the loop below
  // visits the whole list.
  const HTMLList *list = ListOf(box);
  size_t k = 0;
  long long bottom = LLONG_MAX;
  if (area != nullptr) {
    // Items are stacked: the first reaching below the area's top is found by
    // halving.
    const long long top = static_cast<long long>(area->y) - box->y;
    // top and bottom are relative to the list, like Item::y. For a list at y 100 and an area at y
    // 125, 10 high, they are 25 and 35; of items at 0, 20 and 50 with heights 20, 30 and 20, the
    // search settles on the second, and the loop stops at the third because 50 is not below 35.
    bottom = top + area->height;
    size_t lo = 0, hi = list->items.count;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const Item &it = list->items.items[mid];
      if (static_cast<long long>(it.y) + it.box->height <= top) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    k = lo;
  }
  for (; k < list->items.count && list->items.items[k].y < bottom; k++) {
    HTMLBox *b = list->items.items[k].box;
    // The search looked at vertical extent alone; this drops items that lie to the side of the
    // area. It uses the document coordinates ListPlaced gave the flows.
    if (area != nullptr && !HTMLRectsMeet(HTMLRect{b->x, b->y, b->width, b->height}, *area)) continue;
    if (!visit(info, b, closure)) return false;
  }
  return true;
}

static void ListDraw(HTMLInfo *info, HTMLBox *box, const HTMLRect &area) {
  ListChildren(info, box, &area, HTMLBoxDrawVisit, const_cast<HTMLRect *>(&area));
}

// Item::y is left relative, so placing the list again at another position gives correct results.
// Each flow gets its position before its own placed hook runs, since that hook passes it on to
// what the flow holds.
static void ListPlaced(HTMLInfo *info, HTMLBox *box) {
  const HTMLList *list = ListOf(box);
  for (size_t k = 0; k < list->items.count; k++) {
    const Item &it = list->items.items[k];
    it.box->x = box->x;
    it.box->y = static_cast<int>(std::min<long long>(static_cast<long long>(box->y) + it.y, INT_MAX));
    HTMLBoxPlaced(info, it.box);
  }
}

// An item's flow goes below the items before it; the list is as wide as its
// widest item.
static void ListAddChild(HTMLInfo *info, HTMLBox *child, HTMLBox *box) {
  // The child's width and height are read once, here, so its flow must already be finished. The
  // list's height so far becomes the child's top, which is why it is recorded before the height
  // grows.
  HTMLList *list = ListOf(box);
  *HTMLArrayPush(info, &list->items) = Item{child, box->height};
  box->width = std::max(box->width, child->width);
  box->height = static_cast<int>(std::min<long long>(static_cast<long long>(box->height) + child->height, INT_MAX));
}

static void ListDestroy(HTMLInfo *info, HTMLBox *box) {
  HTMLList *list = ListOf(box);
  // Children go first, while the array that finds them still exists; the array itself may be a
  // heap block.
  for (size_t k = 0; k < list->items.count; k++) HTMLBoxDestroy(info, list->items.items[k].box);
  HTMLArrayFree(&list->items);
}

// The width offered to items, not box->width, which is just the widest item so far and starts at
// 0.
static int ListGetWidth(HTMLInfo *, HTMLBox *box) { return ListOf(box)->width; }

static const HTMLBoxKind kListKind = {
    .name = "list", .draw = ListDraw, .destroy = ListDestroy, .placed = ListPlaced,
    .add_child = ListAddChild, .get_width = ListGetWidth, .children = ListChildren,
};

// An item's marker: a left float as wide as the list's indent, holding the
// bullet or number (its one child) flush right, the gap short of the text.
struct Marker {
  HTMLBox *child;  // a bullet box, or a copy of the number's text box
  int gap;
};

static Marker *MarkerOf(const HTMLBox *box) { return static_cast<Marker *>(box->closure); }

static bool MarkerChildren(HTMLInfo *info, HTMLBox *box, const HTMLRect *area, HTMLBoxVisitFn visit,
                           void *closure) {
  HTMLBox *child = MarkerOf(box)->child;
  if (area != nullptr && !HTMLRectsMeet(HTMLRect{child->x, child->y, child->width, child->height}, *area))
    return true;
  return visit(info, child, closure);
}

static void MarkerDraw(HTMLInfo *info, HTMLBox *box, const HTMLRect &area) {
  MarkerChildren(info, box, &area, HTMLBoxDrawVisit, const_cast<HTMLRect *>(&area));
}

static void MarkerPlaced(HTMLInfo *, HTMLBox *box) {
  const Marker *m = MarkerOf(box);
  // A marker at x 10, 40 wide, with a gap of 8 and a child 12 wide puts the child at 10 + 40 - 8 -
  // 12 = 30. A number too wide for the indent keeps its right edge and extends left past the
  // marker.
  m->child->x = static_cast<int>(
      std::max<long long>(static_cast<long long>(box->x) + box->width - m->gap - m->child->width, INT_MIN));
  m->child->y = box->y;
}

static const HTMLBoxKind kMarkerKind = {
    .name = "marker", .draw = MarkerDraw, .destroy = nullptr, .placed = MarkerPlaced,
    .add_child = nullptr, .get_width = nullptr, .children = MarkerChildren,
};

static void DrawBullet(HTMLInfo *info, HTMLBox *box, const HTMLRect &) {
  int ox, oy;
  HTMLDrawOrigin(info, &ox, &oy);
  // r serves as both the disc's diameter and its offset, so the disc fills the lower right quarter
  // of the box: a 12-pixel box gets a 6-pixel disc starting at (6, 6).
  const int r = box->width / 2;
  const long long x = static_cast<long long>(box->x) + r - ox, y = static_cast<long long>(box->y) + r - oy;
  // X requests carry 16-bit coordinates; a position beyond them would wrap round and show a stray
  // bullet in the window.
  if (x < SHRT_MIN || x > SHRT_MAX || y < SHRT_MIN || y > SHRT_MAX) return;
  // Arc angles are in 64ths of a degree, so 360 * 64 is the full circle.
  XFillArc(info->view.display, info->view.window, info->view.gc, static_cast<int>(x), static_cast<int>(y),
           static_cast<unsigned>(r), static_cast<unsigned>(r), 0, 360 * 64);
}

static const HTMLBoxKind kBulletKind = {
    .name = "bullet", .draw = DrawBullet, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// DD's marker: room only.
static const HTMLBoxKind kIndentKind = {
    .name = "indent", .draw = nullptr, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// ---------------------------------------------------------------------------
// Handlers.

static HTMLListStyle StyleOf(const MLToken *token) {
  const char *type = MLGetAttribute(token, "type");
  // The first character alone decides, and its case matters. A missing, empty or other type gives
  // decimal numbers.
  switch (type != nullptr ? type[0] : '\0') {
    case 'a': return HTMLListStyle::LowerAlpha;
    case 'A': return HTMLListStyle::UpperAlpha;
    case 'i': return HTMLListStyle::LowerRoman;
    case 'I': return HTMLListStyle::UpperRoman;
    default: return HTMLListStyle::Decimal;
  }
}

static int FirstNumber(const MLToken *token) {
  // "start" wins over "seqnum" when both are present, whatever its value.
  for (const char *name : {"start", "seqnum"})
    if (MLGetAttribute(token, name) != nullptr) return HTMLGetNumber(token, name, 1);
  return 1;
}

void HTMLListBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  auto *list = HTMLNew<HTMLList>(info);
  const HTMLFont *font = HTMLGetFont(info, element);
  list->bullet = font->ascent;
  // Rounded up: an ascent of 10 and a descent of 3 give a gap of 7.
  list->gap = (font->ascent + font->descent + 1) / 2;
  if (element->tag->id == HTMLTagId::Ol) {
    list->counter = FirstNumber(token);
    list->style = StyleOf(token);
  }
  // Measured in the container around the list, because the list's own box does not exist yet;
  // items get this value back through ListGetWidth.
  list->width = HTMLElementWidth(info, element->parent);
  list->box = HTMLBoxMake(info, element, &kListKind, 0, 0, 0);
  list->box->closure = list;
  element->alignment = 0;
  // Items find the record through their parent's data, and HTMLItemBegin aborts when it is
  // missing.
  element->data = list;
}

void HTMLListEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  auto *list = static_cast<HTMLList *>(element->data);
  // The box is handed over at the end because its size grows with each item and is final only now.
  HTMLBoxAdd(info, element->parent, list->box);
}

HTMLBox *HTMLListBoxes(HTMLInfo *, HTMLEnv *element) { return static_cast<HTMLList *>(element->data)->box; }

static int DefinitionIndent(HTMLInfo *info) {
  unsigned indent = 20;
  ResourceGetUInt(info->context, "html.dlIndent", &indent);
  // Capped while still unsigned, so a huge setting cannot turn into a negative indent.
  return static_cast<int>(std::min<unsigned>(indent, kHTMLNumberLimit));
}

// An item's marker, a left float: OL's number (the counter goes on) or a
// bullet, in the list's indent; or DD's indent.
static void AddMarker(HTMLInfo *info, HTMLEnv *item, HTMLList *list, HTMLBox *flow) {
  HTMLBox *marker;
  if (item->tag->id == HTMLTagId::Dd) {
    // Must be as wide as the room HTMLItemBegin subtracts for the inner flow, so both ask
    // DefinitionIndent.
    marker = HTMLBoxMake(info, item, &kIndentKind, DefinitionIndent(info), 1, 0);
  } else {
    HTMLBox *child;
    if (item->parent->tag->id == HTMLTagId::Ol) {
      char number[kHTMLListMarkerSize];
      const size_t length = HTMLListMarker(list->style, list->counter, number);
      // Advanced after the marker is made, and held at the limit so a long list cannot overflow
      // it.
      list->counter = std::min(list->counter + 1, kHTMLListCounterLimit);
      // The marker keeps a pointer to this box, so unlike a flow's words it cannot be built on the
      // stack.
      child = HTMLNew<HTMLBox>(info);
      // A text box points at its bytes without copying them; number dies with this block, so the
      // text moves to the document pool first.
      HTMLTextBox(info, item, MPStrNDup(info->pool, number, length), length, child);
    } else {
      child = HTMLBoxMake(info, item, &kBulletKind, list->bullet, list->bullet, 0);
    }
    auto *m = HTMLNew<Marker>(info);
    *m = Marker{child, list->gap};
    marker = HTMLBoxMake(info, item, &kMarkerKind, kHTMLListIndent, child->height, 0);
    marker->closure = m;
  }
  marker->flags |= BOX_FLOAT_LEFT;
  HTMLBoxAddChild(info, flow, marker);
}

void HTMLItemBegin(HTMLInfo *info, HTMLEnv *item, MLToken *) {
  HTMLEnv *owner = item->parent;
  auto *list = static_cast<HTMLList *>(owner->data);
  CheckOrAbort(list != nullptr, "list item outside a list");
  item->data = list;
  const int width = HTMLElementWidth(info, owner);
  // The outer flow takes the full width and holds the marker and, beside it, the inner flow as a
  // single box. Text longer than the marker is tall therefore stays indented instead of running
  // back under it.
  list->outer = HTMLFlowCreate(info, item, width);
  list->inner = nullptr;
  // DT has neither a marker nor a flow beside it.
  if (item->tag->id == HTMLTagId::Dt) return;
  AddMarker(info, item, list, list->outer);
  const int beside = item->tag->id == HTMLTagId::Dd ? DefinitionIndent(info) : kHTMLListIndent;
  // In deeply nested lists the indent can exceed the width left: 30 - 40 would be -10, and the
  // flow gets 1 instead.
  list->inner = HTMLFlowCreate(info, item, std::max(width - beside, 1));
}

// Works from the inside out: a flow must be finished before its container takes it, since its size
// is read at that moment.
void HTMLItemEnd(HTMLInfo *info, HTMLEnv *item, MLToken *) {
  auto *list = static_cast<HTMLList *>(item->data);
  if (list->inner != nullptr) {
    HTMLFlowFinish(info, list->inner);
    HTMLBoxAddChild(info, list->outer, list->inner);
  }
  HTMLFlowFinish(info, list->outer);
  HTMLBoxAddChild(info, list->box, list->outer);
  // With no item open, a box sent to an ended item stops at ItemFlow's check instead of landing in
  // a flow already added to the list.
  list->outer = list->inner = nullptr;
}

// The flow an item's boxes go to: beside the marker, or the only one.
static HTMLBox *ItemFlow(const HTMLEnv *item) {
  auto *list = static_cast<const HTMLList *>(item->data);
  CheckOrAbort(list != nullptr && list->outer != nullptr, "list item without a flow");
  // DT has no inner flow, so its boxes go straight into the outer one.
  return list->inner != nullptr ? list->inner : list->outer;
}

HTMLBox *HTMLItemBoxes(HTMLInfo *, HTMLEnv *item) { return ItemFlow(item); }
