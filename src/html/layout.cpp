/*
 * Turns text, breaks and rules into boxes, and draws, repaints and finds boxes in document
 * coordinates. A handler makes a box, HTMLBoxAdd looks up the container of the element it is in,
 * and that container's add_child hook takes it. From then on the work goes through the hooks of
 * the box's kind, where a null hook means the box lacks that ability. An exposed area enters at
 * the root box and a point search at the root's children. The view's graphics context is shared,
 * so code here that changes its colour or clip puts it back.
 */
#include "html/layout.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/mempool.h"
#include "html/attr.h"
#include "html/find.h"
#include "html/font.h"
#include "html/html.h"
#include "html/module.h"
#include "markup/ml.h"
#include "view/gui.h"

// Rectangles that only touch do not meet: x 0 width 10 and x 10 fail at 10 < 10. An empty
// rectangle strictly inside another does meet it, so callers that need an area must test for one
// themselves. The sums are made in long long because x + width can pass the range of int.
bool HTMLRectsMeet(const HTMLRect &a, const HTMLRect &b) {
  const long long ax = a.x, ay = a.y, bx = b.x, by = b.y;
  return ax < bx + b.width && bx < ax + a.width && ay < by + b.height && by < ay + a.height;
}

// ---------------------------------------------------------------------------
// Drawing in document coordinates. The canvas window shows a slice of the
// document and addresses 16 bits: what lies beyond is cut off here rather
// than wrapped around into view.

static constexpr long long kWindowMin = SHRT_MIN + 1, kWindowMax = SHRT_MAX - 1;

// Each end is clamped by itself, to -32767..32766. Horizontal and vertical lines keep their
// direction that way; a slanted line reaching beyond the range would change its slope.
static int WindowCoord(long long v) { return static_cast<int>(std::clamp(v, kWindowMin, kWindowMax)); }

// A window coordinate for the font unit, which cuts off what lies beyond
// the window itself.
static int FontCoord(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// The other drawing helpers use the view's window and graphics context without a test of their
// own; HTMLBoxDraw and HTMLDamage ask here first.
bool HTMLCanDraw(const HTMLInfo *info) { return info->gui != nullptr && info->view.window != 0; }

void HTMLDrawOrigin(HTMLInfo *info, int *ox, int *oy) { GUIGetDrawOrigin(info->gui, ox, oy); }

void HTMLDrawLine(HTMLInfo *info, long long x1, long long y1, long long x2, long long y2) {
  int ox, oy;
  HTMLDrawOrigin(info, &ox, &oy);
  XDrawLine(info->view.display, info->view.window, info->view.gc, WindowCoord(x1 - ox), WindowCoord(y1 - oy),
            WindowCoord(x2 - ox), WindowCoord(y2 - oy));
}

// The part of the rectangle the window can address, in window coordinates;
// false when nothing is left.
static bool WindowRect(HTMLInfo *info, long long x, long long y, long long width, long long height,
                       XRectangle *out) {
  int ox, oy;
  HTMLDrawOrigin(info, &ox, &oy);
  // Both edges are cut before the casts, so the widest result, 65533, still fits an unsigned
  // short. With x - ox = -40000 and width 50000, left becomes -32767 and right stays 10000: the
  // visible end is kept at its true place.
  const long long left = std::max(x - ox, kWindowMin), top = std::max(y - oy, kWindowMin);
  const long long right = std::min(x - ox + width, kWindowMax);
  const long long bottom = std::min(y - oy + height, kWindowMax);
  // Also catches a zero or negative width or height, so callers never see an empty rectangle.
  if (right <= left || bottom <= top) return false;
  *out = XRectangle{static_cast<short>(left), static_cast<short>(top),
                    static_cast<unsigned short>(right - left), static_cast<unsigned short>(bottom - top)};
  return true;
}

void HTMLFillRect(HTMLInfo *info, long long x, long long y, long long width, long long height) {
  XRectangle r;
  if (WindowRect(info, x, y, width, height, &r))
    XFillRectangle(info->view.display, info->view.window, info->view.gc, r.x, r.y, r.width, r.height);
}

// XDrawRectangle covers one column and one row more than the size it is given. The cut is
// therefore made on width + 1 by height + 1 and the one is taken off again for the call: width 10
// is cut as 11 and passed as 10. A width or height of 0 draws nothing.
void HTMLOutlineRect(HTMLInfo *info, long long x, long long y, long long width, long long height) {
  XRectangle r;
  if (WindowRect(info, x, y, width + 1, height + 1, &r) && r.width > 1 && r.height > 1)
    XDrawRectangle(info->view.display, info->view.window, info->view.gc, r.x, r.y, r.width - 1, r.height - 1);
}

void HTMLDrawTextIn(HTMLInfo *info, const HTMLEnv *element, const HTMLRect &rect, const char *text,
                    size_t length) {
  XRectangle clip;
  const long long inner = 2LL * kHTMLTextInset;
  if (rect.width <= inner || rect.height <= inner ||
      !WindowRect(info, static_cast<long long>(rect.x) + kHTMLTextInset,
                  static_cast<long long>(rect.y) + kHTMLTextInset, rect.width - inner, rect.height - inner,
                  &clip))
    return;
  const HTMLFont *font = HTMLGetFont(info, element);
  int ox, oy;
  HTMLDrawOrigin(info, &ox, &oy);
  // The clip is already in window coordinates, hence the origin 0, 0. It has to come off again
  // below, or whatever is drawn next with this context would be cut to this box.
  XSetClipRectangles(info->view.display, info->view.gc, 0, 0, &clip, 1, Unsorted);
  HTMLFontDraw(info, font, FontCoord(static_cast<long long>(rect.x) + kHTMLTextInset - ox),
               FontCoord(static_cast<long long>(rect.y) + kHTMLTextInset + font->ascent - oy), text, length);
  XSetClipMask(info->view.display, info->view.gc, None);
}

// The counterpart of HTMLDrawTextIn: a box of this size has exactly the text's width left between
// the insets, unless kHTMLNumberLimit cut it.
void HTMLTextInSize(HTMLInfo *info, const HTMLEnv *element, const char *text, size_t length, int *width,
                    int *height) {
  const HTMLFont *font = HTMLGetFont(info, element);
  *width = static_cast<int>(std::min<long long>(
      static_cast<long long>(HTMLFontTextWidth(font, text, length)) + 2 * kHTMLTextInset, kHTMLNumberLimit));
  *height = font->ascent + font->descent + 2 * kHTMLTextInset;
}

// ---------------------------------------------------------------------------
// Text boxes.

// The colour of a text box: links blue, red while selected.
static Pixel InkOf(const HTMLInfo *info, const HTMLBox *box) {
  const MLToken *anchor = box->element->anchor;
  if (anchor == nullptr) return info->view.text_pixel;
  // The anchor test turns all the text boxes of the selected link red together; the flag does it
  // for a single box.
  const bool selected = (box->flags & BOX_SELECTED) || anchor == info->view.selected_link;
  return selected ? info->view.selected_link_pixel : info->view.link_pixel;
}

// Draws text (or, for a space, nothing but the underline) in box's place;
// the part a find matched is drawn in reverse video.
static void DrawTextBox(HTMLInfo *info, HTMLBox *box, const HTMLRect &) {
  const HTMLFont *font = HTMLGetFont(info, box->element);
  const bool space = box->kind == &kHTMLSpaceKind;
  const auto *text = static_cast<const char *>(box->closure);
  int ox, oy;
  HTMLDrawOrigin(info, &ox, &oy);
  const long long baseline = static_cast<long long>(box->y) + font->ascent;
  const Pixel ink = InkOf(info, box);
  // This colour serves the text, the underline and the bar behind a match, so it must stay set
  // until the bar is filled.
  XSetForeground(info->view.display, info->view.gc, ink);
  size_t from = 0, to = 0;
  const bool marked = HTMLFindHighlighted(info, text, box->length, &from, &to);
  if (!space) HTMLFontDraw(info, font, FontCoord(box->x - ox), FontCoord(baseline - oy), text, box->length);
  if (box->element->anchor != nullptr) {
    const long long under = baseline + font->descent - 1;
    HTMLDrawLine(info, box->x, under, static_cast<long long>(box->x) + box->width, under);
  }
  if (marked) {
    // from and to are offsets into the text, so the bar starts after the width of what precedes
    // the match. The matched part is then drawn a second time, in the background colour on top of
    // the bar; a space just gets its whole box filled.
    const long long x = box->x + (space ? 0 : HTMLFontTextWidth(font, text, from));
    const long long w = space ? box->width : HTMLFontTextWidth(font, text + from, to - from);
    HTMLFillRect(info, x, box->y, w, box->height);
    if (!space) {
      XSetForeground(info->view.display, info->view.gc, GUIGetBackground(info->gui));
      HTMLFontDraw(info, font, FontCoord(x - ox), FontCoord(baseline - oy), text + from, to - from);
    }
  }
  // DrawRule, for one, sets no colour and draws with what is left here.
  if (ink != info->view.text_pixel || marked) XSetForeground(info->view.display, info->view.gc, info->view.text_pixel);
}

// Text and space have the same hooks but need separate objects: DrawTextBox and VisitPoint tell
// them apart by the address of the kind.
const HTMLBoxKind kHTMLTextKind = {
    .name = "text", .draw = DrawTextBox, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};
const HTMLBoxKind kHTMLSpaceKind = {
    .name = "space", .draw = DrawTextBox, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// Sets what depends on the font alone; the width is left to the caller. Ascent 10, descent 3 and a
// line space of 2 give height 15 and baseline 12.
void HTMLTextBoxMeasure(HTMLInfo *info, HTMLBox *box) {
  const HTMLFont *font = HTMLGetFont(info, box->element);
  box->height = info->layout.text_line_space + font->ascent + font->descent;
  box->baseline = font->ascent + info->layout.text_line_space;
}

static constexpr char kSpace[] = " ";

// Fills the caller's storage and allocates nothing. A null text makes a space, one blank wide. The
// text is pointed to, not copied, so it must live as long as any copy of the box that may still be
// drawn.
HTMLBox *HTMLTextBox(HTMLInfo *info, HTMLEnv *element, const char *text, size_t length,
                     HTMLBox *box) {
  *box = HTMLBox{};
  box->element = element;
  if (text == nullptr) {
    box->kind = &kHTMLSpaceKind;
    box->flags = BOX_SPACE;
    text = kSpace;
    length = 1;
  } else {
    box->kind = &kHTMLTextKind;
  }
  box->closure = const_cast<char *>(text);
  box->length = length;
  box->width = HTMLFontTextWidth(HTMLGetFont(info, element), text, length);
  HTMLTextBoxMeasure(info, box);
  return box;
}

// ---------------------------------------------------------------------------
// Boxes.

static const HTMLBoxKind kEmptyKind = {
    .name = "box", .draw = nullptr, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// For boxes that must outlast the caller; those a container only reads or copies can live on the
// stack.
HTMLBox *HTMLBoxMake(HTMLInfo *info, HTMLEnv *element, const HTMLBoxKind *kind, int width,
                     int height, int baseline) {
  auto *box = HTMLNew<HTMLBox>(info);
  box->kind = kind;
  box->element = element;
  box->width = width;
  box->height = height;
  box->baseline = baseline;
  return box;
}

// Until it is given another kind, such a box draws nothing, and adding a child to it aborts.
HTMLBox *HTMLBoxCreate(HTMLInfo *info, HTMLEnv *element) {
  return HTMLBoxMake(info, element, &kEmptyKind, 0, 0, 0);
}

// The container that boxes made inside element go to.
static HTMLBox *ContainerOf(HTMLInfo *info, HTMLEnv *element) {
  // The nearest holder need not be element itself. Its tag must have a boxes hook, which is called
  // without a test.
  HTMLEnv *holder = HTMLFindHolder(info, element);
  return holder->tag->boxes(info, holder);
}

void HTMLBoxAdd(HTMLInfo *info, HTMLEnv *element, HTMLBox *box) {
  HTMLBoxAddChild(info, ContainerOf(info, element), box);
}

// The baseline counts down from the box's top: height 40 with middle gives 20. Without a known
// value the caller's baseline stays, so it must be set before this call. Flags are added to those
// already there.
void HTMLAlignBox(HTMLBox *box, const MLToken *token, int height) {
  switch (HTMLGetAlign(token, "align")) {
    case HTMLAlign::Middle: box->baseline = height / 2; break;
    case HTMLAlign::Top: box->baseline = 0; break;
    case HTMLAlign::Left: box->flags |= BOX_FLOAT_LEFT; box->baseline = 0; break;
    case HTMLAlign::Right: box->flags |= BOX_FLOAT_RIGHT; box->baseline = 0; break;
    default: break;
  }
}

// The box may sit on the caller's stack and be reused at once, as HTMLTextWords does for each
// word, so a container must copy such a box instead of keeping the pointer. Note that the hook
// takes the box before the container.
void HTMLBoxAddChild(HTMLInfo *info, HTMLBox *container, HTMLBox *box) {
  CheckOrAbort(container->kind->add_child != nullptr, "Box cannot contain other boxes");
  container->kind->add_child(info, box, container);
}

int HTMLElementWidth(HTMLInfo *info, HTMLEnv *element) {
  return HTMLBoxGetWidth(info, ContainerOf(info, element));
}

int HTMLBoxGetWidth(HTMLInfo *info, HTMLBox *container) {
  CheckOrAbort(container->kind->get_width != nullptr, "Box cannot contain other boxes");
  return container->kind->get_width(info, container);
}

void HTMLBoxPlaced(HTMLInfo *info, HTMLBox *box) {
  if (box->kind->placed != nullptr) box->kind->placed(info, box);
}

// The visible part of the document.
static HTMLRect Viewport(HTMLInfo *info) {
  int x, y, width, height;
  GUIGetViewport(info->gui, &x, &y, &width, &height);
  return HTMLRect{x, y, width, height};
}

// A null area stands for the visible part of the document. A box outside the area is skipped along
// with whatever its draw hook would draw, so a container's rectangle has to cover its children.
void HTMLBoxDraw(HTMLInfo *info, const HTMLRect *area, HTMLBox *box) {
  if (box->kind->draw == nullptr || !HTMLCanDraw(info)) return;
  const HTMLRect visible = area != nullptr ? *area : Viewport(info);
  if (HTMLRectsMeet(HTMLRect{box->x, box->y, box->width, box->height}, visible))
    box->kind->draw(info, box, visible);
}

// A visit function for HTMLBoxChildren, with the area as closure (null as in HTMLBoxDraw). True
// asks for the next child.
bool HTMLBoxDrawVisit(HTMLInfo *info, HTMLBox *child, void *closure) {
  HTMLBoxDraw(info, static_cast<const HTMLRect *>(closure), child);
  return true;
}

// A box without children counts as a visit that ran to its end, hence true.
bool HTMLBoxChildren(HTMLInfo *info, HTMLBox *box, const HTMLRect *area, HTMLBoxVisitFn visit,
                     void *closure) {
  if (box->kind->children == nullptr) return true;
  return box->kind->children(info, box, area, visit, closure);
}

void HTMLBoxDestroy(HTMLInfo *info, HTMLBox *box) {
  if (box->kind->destroy != nullptr) box->kind->destroy(info, box);
}

// Draws nothing itself: the area is cleared and the True in XClearArea asks the server for an
// Expose event, which brings the redraw.
void HTMLDamage(HTMLInfo *info, const HTMLRect &rect) {
  if (!HTMLCanDraw(info)) return;
  const HTMLRect visible = Viewport(info);
  if (!HTMLRectsMeet(rect, visible)) return;
  const long long left = std::max<long long>(rect.x, visible.x), top = std::max<long long>(rect.y, visible.y);
  const long long right = std::min<long long>(static_cast<long long>(rect.x) + rect.width,
                                              static_cast<long long>(visible.x) + visible.width);
  const long long bottom = std::min<long long>(static_cast<long long>(rect.y) + rect.height,
                                               static_cast<long long>(visible.y) + visible.height);
  XRectangle r;
  // The test matters for empty rectangles: one of width 0 inside the view passes HTMLRectsMeet,
  // and XClearArea takes a width of 0 as everything up to the window's edge.
  if (WindowRect(info, left, top, right - left, bottom - top, &r))
    XClearArea(info->view.display, info->view.window, r.x, r.y, r.width, r.height, True);
}

// The area is in document coordinates. Before layout has made a root box there is nothing to draw.
void HTMLExposeArea(HTMLInfo *info, int x, int y, int width, int height) {
  if (info->layout.root_box == nullptr || width <= 0 || height <= 0) return;
  const HTMLRect area{x, y, width, height};
  HTMLBoxDraw(info, &area, info->layout.root_box);
}

// ---------------------------------------------------------------------------
// Finding the leaf at a point.

struct PointSearch {
  int x, y;
  HTMLBox *scratch;
  const HTMLBox *found;
};

static bool Inside(const HTMLBox *b, int x, int y) {
  return b->x < x && x < static_cast<long long>(b->x) + b->width && b->y < y &&
         y < static_cast<long long>(b->y) + b->height;
}

static bool VisitPoint(HTMLInfo *info, HTMLBox *child, void *closure) {
  auto *s = static_cast<PointSearch *>(closure);
  // A container is never the answer itself; the search goes down into it with a 1 by 1 area. The
  // hook's return value is not needed, since found tells whether to go on to the next sibling.
  if (child->kind->children != nullptr) {
    const HTMLRect point{s->x, s->y, 1, 1};
    child->kind->children(info, child, &point, VisitPoint, s);
    return s->found == nullptr;
  }
  if (!Inside(child, s->x, s->y)) return true;
  // These are copied out, so the result does not depend on the child pointer staying valid once
  // the visit is over.
  if (child->kind == &kHTMLTextKind || child->kind == &kHTMLSpaceKind) {
    *s->scratch = *child;
    s->found = s->scratch;
  } else {
    s->found = child;
  }
  return false;
}

// The result may point to scratch, so it holds only as long as scratch does and until the next
// search with it. Null when no leaf is at the point.
const HTMLBox *HTMLBoxAt(HTMLInfo *info, int x, int y, HTMLBox *scratch) {
  if (info->layout.root_box == nullptr) return nullptr;
  PointSearch s{x, y, scratch, nullptr};
  const HTMLRect point{x, y, 1, 1};
  HTMLBoxChildren(info, info->layout.root_box, &point, VisitPoint, &s);
  return s.found;
}

// ---------------------------------------------------------------------------
// Breaks and rules. Breaks are consumed by the flow that takes them, so they
// are made on the stack.

static const HTMLBoxKind kGapKind = {
    .name = "gap", .draw = nullptr, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

static void AddBreak(HTMLInfo *info, HTMLEnv *element, unsigned flags) {
  HTMLBox box{};
  box.kind = &kEmptyKind;
  box.element = element;
  box.flags = flags;
  HTMLBoxAdd(info, element, &box);
}

void HTMLLineBreak(HTMLInfo *info, HTMLEnv *element) { AddBreak(info, element, BOX_BREAK); }

// The first break ends the open line, and the second keeps what follows off the line of the gap,
// which is 6 pixels high.
void HTMLParagraphBreak(HTMLInfo *info, HTMLEnv *element) {
  HTMLLineBreak(info, element);
  HTMLBoxAdd(info, element, HTMLBoxMake(info, element, &kGapKind, 0, 6, 0));
  HTMLLineBreak(info, element);
}

void HTMLBreakBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  unsigned flags = BOX_BREAK;
  // A clear value replaces BOX_BREAK instead of joining it: CLEAR=left hands the flow
  // BOX_CLEAR_LEFT alone.
  switch (HTMLGetAlign(token, "clear")) {
    case HTMLAlign::Left: flags = BOX_CLEAR_LEFT; break;
    case HTMLAlign::Right: flags = BOX_CLEAR_RIGHT; break;
    case HTMLAlign::All: flags = BOX_CLEAR_LEFT | BOX_CLEAR_RIGHT; break;
    default: break;
  }
  AddBreak(info, element, flags);
}

static void DrawRule(HTMLInfo *info, HTMLBox *box, const HTMLRect &) {
  XSetLineAttributes(info->view.display, info->view.gc, 1, LineSolid, CapNotLast, JoinRound);
  // Halfway down the 20 pixels HTMLRuleBegin reserves.
  const long long y = static_cast<long long>(box->y) + 10;
  HTMLDrawLine(info, box->x, y, static_cast<long long>(box->x) + box->width, y);
}

static const HTMLBoxKind kRuleKind = {
    .name = "rule", .draw = DrawRule, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// The width is asked for once, here, and stays in the box. The element's container must have a
// get_width hook, or HTMLBoxGetWidth aborts.
void HTMLRuleBegin(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLLineBreak(info, element);
  HTMLBoxAdd(info, element,
             HTMLBoxMake(info, element, &kRuleKind, HTMLElementWidth(info, element), 20, 0));
  HTMLLineBreak(info, element);
}

// ---------------------------------------------------------------------------
// Text handlers.

static bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Cuts the token into words and runs of blanks, pointing into its text. "ab  cd" gives the word at
// 0 (length 2), a space at 2 (length 2, but one blank wide) and the word at 4 (length 2).
void HTMLTextWords(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  if (info->layout.preformatted) {
    HTMLTextPre(info, element, token);
    return;
  }
  const char *p = token->text;
  const size_t n = token->length;
  // Every box of the token has the element's font: measured once.
  HTMLBox space;
  HTMLTextBox(info, element, nullptr, 0, &space);
  const HTMLFont *font = HTMLGetFont(info, element);
  // Starts from the space to take over its element, height and baseline; only kind, flags, text
  // and width differ for a word.
  HTMLBox box = space;
  box.kind = &kHTMLTextKind;
  box.flags = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    // Blank compares as unsigned char, so bytes from 128 up belong to words; as signed values they
    // would be negative and count as blanks.
    if (Blank(p[i])) {
      while (j < n && Blank(p[j])) j++;
      // A space stands for the blanks it replaces: a find tells spaces
      // apart by where they are, and a flow lets a space ride on the word
      // its blanks touch.
      space.closure = const_cast<char *>(p + i);
      space.length = j - i;
      HTMLBoxAdd(info, element, &space);
    } else {
      while (j < n && !Blank(p[j])) j++;
      box.closure = const_cast<char *>(p + i);
      box.length = j - i;
      box.width = HTMLFontTextWidth(font, p + i, j - i);
      HTMLBoxAdd(info, element, &box);
    }
    i = j;
  }
}

// One line of preformatted text, [line, line + n): tabs become four spaces
// and carriage returns go, in a copy when there are any but trailing ones.
static void PreLine(HTMLInfo *info, HTMLEnv *element, const char *line, size_t n) {
  // trailing starts over at every other character and so ends as the count of carriage returns at
  // the line's end. Those are dropped by shortening the length, which spares lines ending in CR LF
  // the copy.
  size_t tabs = 0, crs = 0, trailing = 0;
  for (size_t i = 0; i < n; i++) {
    if (line[i] == '\t') tabs++;
    if (line[i] == '\r') {
      crs++;
      trailing++;
    } else {
      trailing = 0;
    }
  }
  const char *text = line;
  size_t length = n - trailing;
  if (tabs > 0 || crs > trailing) {
    // A tab already has one byte in n and needs three more; the last byte is for the terminator.
    // "a", tab, "b", CR gives 4 - 1 + 3 + 1 = 7: six characters and the zero.
    auto *copy = static_cast<char *>(MPGet(info->pool, n - crs + 3 * tabs + 1));
    length = 0;
    for (size_t i = 0; i < n; i++) {
      if (line[i] == '\r') continue;
      if (line[i] == '\t') {
        std::memset(copy + length, ' ', 4);
        length += 4;
      } else {
        copy[length++] = line[i];
      }
    }
    copy[length] = '\0';
    text = copy;
  }
  HTMLBox box;
  // An empty line adds a box too: its text is not null, so it is no space, and it has the font's
  // full height.
  HTMLBoxAdd(info, element, HTMLTextBox(info, element, text, length, &box));
}

// Adds at most max_lines lines that end in a newline and returns where to go on, or SIZE_MAX when
// the token is done. For "a\nb\nc" with max_lines 1, the first call adds "a" and returns 2; the
// call from 2 adds "b" and, uncounted, the last piece "c". With max_lines 0 and a newline ahead it
// returns start unchanged, so a caller looping on it needs at least 1. start must not exceed the
// token's length.
size_t HTMLTextPrePart(HTMLInfo *info, HTMLEnv *element, MLToken *token, size_t start, size_t max_lines) {
  const char *p = token->text;
  const size_t n = token->length;
  for (const void *lf; (lf = std::memchr(p + start, '\n', n - start)) != nullptr;) {
    if (max_lines-- == 0) return start;
    const size_t end = static_cast<size_t>(static_cast<const char *>(lf) - p);
    PreLine(info, element, p + start, end - start);
    HTMLLineBreak(info, element);
    start = end + 1;
  }
  PreLine(info, element, p + start, n - start);
  return SIZE_MAX;
}

// No token holds SIZE_MAX newlines, so one call does it all and the result can be dropped.
void HTMLTextPre(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLTextPrePart(info, element, token, 0, SIZE_MAX);
}
