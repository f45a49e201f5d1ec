// Layout boxes: everything an HTML document shows is a box (a word, the
// space between words, a rule, a list marker, an image, a form control, a
// list, a table, and the flows that arrange boxes into lines). This unit
// holds the box record and its operations, the text boxes and their drawing,
// the two text handlers that cut character data into boxes, the breaks, BR
// and HR, and the document's expose. How a flow arranges its boxes is
// flow.h.
//
// Kinds. A box's behaviour is its kind: a table of hooks, one per kind of box
// for the whole program, that a module fills once (file-scope, const) and
// points its boxes at. A container kind (flow, list, table) has add_child,
// get_width and children; a leaf kind has none of them.
//
// Coordinates. A box's x and y are in document coordinates once it is
// placed; until then they are relative to its container. Layout never
// draws: what it adds or changes in view it reports as damage
// (HTMLDamage), and the expose that follows paints. Painting takes a
// rectangle of the document (the exposed part, or the visible one) and
// draws every box meeting it, whole (no clip is set): containers find their
// children by position, so an expose touches only the boxes it meets.
//
// Text boxes are values. A flow keeps the words and spaces of its lines in a
// compact form of its own and takes a copy of every text box handed to it, so
// the words handler builds them on its stack; visits and drawing hand out
// boxes made for the call. The bytes of a word are never copied: a text box
// points into its token (or, for text made by layout, into the document
// pool). Every other kind of box is a record of the document pool that its
// container keeps.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "foundation/mempool.h"
#include "html/html.h"

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;

// A rectangle of the document.
struct HTMLRect {
  int x, y, width, height;
};

// Whether two rectangles share a pixel (computed without overflow).
bool HTMLRectsMeet(const HTMLRect &a, const HTMLRect &b);

// Called for each child of a container, in order; false stops the visit.
using HTMLBoxVisitFn = bool (*)(HTMLInfo *info, HTMLBox *child, void *closure);

struct HTMLBoxKind {
  const char *name;  // in box dumps: "text", "space", "flow", ...
  // Paints the box; area is the part of the document being drawn (the box
  // meets it). Absent for invisible boxes.
  void (*draw)(HTMLInfo *info, HTMLBox *box, const HTMLRect &area);
  // Releases what the box owns (its children included).
  void (*destroy)(HTMLInfo *info, HTMLBox *box);
  // The box has its final position.
  void (*placed)(HTMLInfo *info, HTMLBox *box);
  // Containers only: takes child; the width still available; visits the
  // children meeting area (all of them without one), in order, stopping
  // when visit answers false (then it answers false too).
  void (*add_child)(HTMLInfo *info, HTMLBox *child, HTMLBox *container);
  int (*get_width)(HTMLInfo *info, HTMLBox *container);
  bool (*children)(HTMLInfo *info, HTMLBox *container, const HTMLRect *area,
                   HTMLBoxVisitFn visit, void *closure);
};

// Flags.
inline constexpr unsigned BOX_SPACE = 1u << 0;        // dropped at a flow's start or a wrap
inline constexpr unsigned BOX_BREAK = 1u << 1;        // ends the current line
inline constexpr unsigned BOX_FLOAT_LEFT = 1u << 2;   // at the flow's left edge, text beside it
inline constexpr unsigned BOX_FLOAT_RIGHT = 1u << 3;  // at its right edge
inline constexpr unsigned BOX_SELECTED = 1u << 4;     // a link drawn in the selected colour
inline constexpr unsigned BOX_ROOT = 1u << 5;         // the document's top flow
inline constexpr unsigned BOX_CLEAR_LEFT = 1u << 6;   // the next line starts below left floats
inline constexpr unsigned BOX_CLEAR_RIGHT = 1u << 7;  // ... below right floats

struct HTMLBox {
  const HTMLBoxKind *kind;
  HTMLEnv *element;  // gives the font style and the anchor
  void *closure;     // the kind's own record; for text, the bytes (for a space
                     // from the words handler, the first blank it stands for)
  size_t length;     // text: the number of bytes (a space: of blanks)
  int x, y;
  int width, height;
  int baseline;  // height above the baseline
  unsigned flags;
};

// The kinds of this unit, for containers and visitors that tell them apart.
extern const HTMLBoxKind kHTMLTextKind;   // a word (or a line of preformatted text)
extern const HTMLBoxKind kHTMLSpaceKind;  // the space between words

// An empty box of element, without hooks ("box" in dumps), from the document
// pool.
HTMLBox *HTMLBoxCreate(HTMLInfo *info, HTMLEnv *element);
// A box of the kind, sized width x height with its baseline, from the pool.
HTMLBox *HTMLBoxMake(HTMLInfo *info, HTMLEnv *element, const HTMLBoxKind *kind, int width,
                     int height, int baseline);
// Hands box to the container of the nearest element holding boxes (element,
// then its parents; tags.h): the root's flow at the latest. The container's
// kind takes it (add_child).
void HTMLBoxAdd(HTMLInfo *info, HTMLEnv *element, HTMLBox *box);
// An image's or inline frame's "align" on its box, whose picture is height
// pixels high: middle puts the baseline at half the height, top at the top,
// left and right make the box a float (baseline 0); anything else leaves
// the baseline as it is.
void HTMLAlignBox(HTMLBox *box, const MLToken *token, int height);
// The container's add_child; "Box cannot contain other boxes" (fatal)
// without one.
void HTMLBoxAddChild(HTMLInfo *info, HTMLBox *container, HTMLBox *box);
// The width still available where element's boxes go: that container's
// get_width.
int HTMLElementWidth(HTMLInfo *info, HTMLEnv *element);
// The container's get_width (fatal as above without one).
int HTMLBoxGetWidth(HTMLInfo *info, HTMLBox *container);
// The box has its final position: its placed hook.
void HTMLBoxPlaced(HTMLInfo *info, HTMLBox *box);
// Draws box when it has a draw hook and meets area; without an area, the
// visible part of the document. Nothing without a window.
void HTMLBoxDraw(HTMLInfo *info, const HTMLRect *area, HTMLBox *box);
// HTMLBoxDraw as a visit function for containers drawing their children:
// closure is the const HTMLRect area. Always goes on.
bool HTMLBoxDrawVisit(HTMLInfo *info, HTMLBox *child, void *closure);
// Visits the children of a container meeting area (all without one); a leaf
// has none. False when a visit stopped it.
bool HTMLBoxChildren(HTMLInfo *info, HTMLBox *box, const HTMLRect *area, HTMLBoxVisitFn visit,
                     void *closure);
// The destroy hook.
void HTMLBoxDestroy(HTMLInfo *info, HTMLBox *box);

// The innermost leaf containing document point (x, y), strictly inside
// (a point on an edge is outside), found by position from the root box;
// NULL for none. A word or space found is copied into *scratch, which is
// returned; any other box is returned itself.
const HTMLBox *HTMLBoxAt(HTMLInfo *info, int x, int y, HTMLBox *scratch);

// Fills *box as a text box of element (a space when text is NULL) and
// returns it: width of the text in the element's font, height the text line
// space plus ascent and descent, baseline the ascent plus the line space.
// The text is drawn at the top of the box; links in blue (red while
// selected) and underlined.
HTMLBox *HTMLTextBox(HTMLInfo *info, HTMLEnv *element, const char *text, size_t length,
                     HTMLBox *box);
// Sets the height and baseline of a word or space from its element's font
// (containers keep words without them).
void HTMLTextBoxMeasure(HTMLInfo *info, HTMLBox *box);

// A zero-size box that ends the line.
void HTMLLineBreak(HTMLInfo *info, HTMLEnv *element);
// A line break, a 6-pixel gap ("gap"), a line break: what separates
// paragraphs, headings, lists and tables.
void HTMLParagraphBreak(HTMLInfo *info, HTMLEnv *element);

// Tag handlers.
// The words handler: blank runs (bytes 0 to 32) become one space box each,
// the runs between them a text box each. While a PRE is open, as HTMLTextPre.
void HTMLTextWords(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// Preformatted lines: one text box per line (tabs as four spaces, carriage
// returns dropped) and a line break after each line feed; the last line,
// even an empty one, without a break.
void HTMLTextPre(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// Part of HTMLTextPre, for layout in slices: the lines of token from byte
// start on, at most max_lines of those that end in a line feed. Returns where
// the next part starts, or SIZE_MAX once the last line is laid out too.
size_t HTMLTextPrePart(HTMLInfo *info, HTMLEnv *element, MLToken *token, size_t start, size_t max_lines);
// BR: a break, or with "clear" left, right or all the clear flags instead.
void HTMLBreakBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// HR: a line break, a 20-pixel high rule across the available width, a
// line break.
void HTMLRuleBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);

// The renderer's expose: draws what meets the exposed rectangle. This is
// the one way boxes of the page reach the window: layout makes and places
// boxes and never draws.
void HTMLExposeArea(HTMLInfo *info, int x, int y, int width, int height);
// What changed in rect of the document is to be painted again: the part in
// view is cleared and exposed, and the expose paints the boxes meeting it.
// Nothing without a window.
void HTMLDamage(HTMLInfo *info, const HTMLRect &rect);

// Drawing helpers for box kinds: the document point at the window's (0,0);
// whether the document can be drawn at all; and lines and rectangles in
// document coordinates (clipped to what a window can address).
void HTMLDrawOrigin(HTMLInfo *info, int *ox, int *oy);
bool HTMLCanDraw(const HTMLInfo *info);
void HTMLDrawLine(HTMLInfo *info, long long x1, long long y1, long long x2, long long y2);
void HTMLFillRect(HTMLInfo *info, long long x, long long y, long long width, long long height);
void HTMLOutlineRect(HTMLInfo *info, long long x, long long y, long long width, long long height);
// One line of text in element's font inside rect (a picture's ALT text, why
// a frame is empty), kHTMLTextInset pixels in from its top left corner and
// cut off at its edges.
inline constexpr int kHTMLTextInset = 3;
void HTMLDrawTextIn(HTMLInfo *info, const HTMLEnv *element, const HTMLRect &rect, const char *text,
                    size_t length);
// The size of a box holding text as HTMLDrawTextIn draws it.
void HTMLTextInSize(HTMLInfo *info, const HTMLEnv *element, const char *text, size_t length, int *width,
                    int *height);

// A growing array of what a box keeps (lines, children), by index: no
// pointer into it is handed out. Small arrays come from the document pool
// (one outgrown is left there), larger ones are heap blocks, which the box's
// destroy hook frees with HTMLArrayFree.
template <typename T> struct HTMLArray {
  static_assert(std::is_trivially_copyable_v<T>);
  T *items;
  unsigned count;
  unsigned capacity;
};

inline constexpr size_t kHTMLArrayPoolBytes = 512;

// A new last element, zero-filled.
template <typename T> T *HTMLArrayPush(HTMLInfo *info, HTMLArray<T> *a) {
  if (a->count == a->capacity) {
    CheckOrAbort(a->capacity < (1u << 31), "HTMLArrayPush: too many elements");
    const size_t old_bytes = size_t{a->capacity} * sizeof(T);
    a->capacity = a->capacity == 0 ? 1 : 2 * a->capacity;
    const size_t bytes = size_t{a->capacity} * sizeof(T);
    T *items;
    if (bytes <= kHTMLArrayPoolBytes) {
      items = static_cast<T *>(HTMLAlloc(info, bytes));
    } else if (old_bytes <= kHTMLArrayPoolBytes) {
      items = static_cast<T *>(MemAlloc(bytes));
    } else {
      items = static_cast<T *>(MemRealloc(a->items, bytes));
    }
    CheckOrAbort(items != nullptr, "HTMLArrayPush: out of memory");
    if (old_bytes > 0 && old_bytes <= kHTMLArrayPoolBytes)
      std::memcpy(static_cast<void *>(items), a->items, old_bytes);
    a->items = items;
  }
  T *item = &a->items[a->count++];
  *item = T{};
  return item;
}

template <typename T> void HTMLArrayFree(HTMLArray<T> *a) {
  if (size_t{a->capacity} * sizeof(T) > kHTMLArrayPoolBytes) MemFree(a->items);
  *a = HTMLArray<T>{};
}
