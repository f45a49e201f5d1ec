#include "widgets/TextFieldP.h"

#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/Xmu/Atoms.h>
#include <X11/Xmu/StdSel.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>

// Xt declares its names as char *; the tables below hold literals.
#define S(literal) const_cast<String>(literal)
#define TF_OFFSET(field) XtOffsetOf(TextFieldRec, text.field)

static XtResource resources[] = {
    {S(XtNallowSelection), S(XtCBoolean), S(XtRBoolean), sizeof(Boolean), TF_OFFSET(allow_selection),
     S(XtRString), S("True")},
    {S(XtNdisplayCaret), S(XtCBoolean), S(XtRBoolean), sizeof(Boolean), TF_OFFSET(display_caret),
     S(XtRString), S("True")},
    {S(XtNecho), S(XtCBoolean), S(XtRBoolean), sizeof(Boolean), TF_OFFSET(echo), S(XtRString),
     S("True")},
    {S(XtNeditable), S(XtCBoolean), S(XtRBoolean), sizeof(Boolean), TF_OFFSET(editable),
     S(XtRString), S("True")},
    {S(XtNfont), S(XtCFont), S(XtRFontStruct), sizeof(XFontStruct *), TF_OFFSET(font), S(XtRString),
     S(XtDefaultFont)},
    {S(XtNforeground), S(XtCForeground), S(XtRPixel), sizeof(Pixel), TF_OFFSET(foreground),
     S(XtRString), S(XtDefaultForeground)},
    {S(XtNinsertPosition), S(XtCInsertPosition), S(XtRInt), sizeof(int), TF_OFFSET(insert_pos),
     S(XtRString), S("0")},
    {S(XtNlength), S(XtCLength), S(XtRInt), sizeof(int), TF_OFFSET(max_length), S(XtRString),
     S("0")},
    {S(XtNmargin), S(XtCMargin), S(XtRDimension), sizeof(Dimension), TF_OFFSET(margin),
     S(XtRString), S("3")},
    {S(XtNpendingDelete), S(XtCBoolean), S(XtRBoolean), sizeof(Boolean), TF_OFFSET(pending_delete),
     S(XtRString), S("True")},
    {S(XtNstring), S(XtCString), S(XtRString), sizeof(String), TF_OFFSET(string), S(XtRString),
     nullptr},
    {S(XtNactivateCallback), S(XtCCallback), S(XtRCallback), sizeof(XtCallbackList),
     TF_OFFSET(activate_callback), S(XtRCallback), nullptr},
};

static TextFieldPart &TF(Widget w) { return reinterpret_cast<TextFieldWidget>(w)->text; }

static bool IsTextField(Widget w) { return w && XtIsSubclass(w, textFieldWidgetClass); }

// ---------------------------------------------------------------------------
// Measuring
//
// Nothing here may cost time in proportion to the whole text on every key: a
// field holds whatever is pasted into it. Byte widths come from a table made
// once per font, the text's width is kept up to date by every edit, and
// positions are found by walking from the nearest of three known points: the
// start, the end, and the last position asked for (the cache), which is
// nearly always next to the caret or the visible part.

// The font's advance for every byte value: the width of a run is the sum of
// its bytes' widths, as XTextWidth computes it for single-byte text.
static void MeasureFont(TextFieldPart &t) {
  for (int c = 0; c < 256; c++) {
    char byte = static_cast<char>(c);
    t.byte_width[c] = XTextWidth(t.font, &byte, 1);
  }
  t.cache_index = t.cache_x = 0;
}

static int CharWidth(const TextFieldPart &t, int i) {
  return t.byte_width[static_cast<unsigned char>(t.text[i])];
}

static int WidthOf(const TextFieldPart &t, int from, int to) {
  int width = 0;
  for (int i = from; i < to; i++) width += CharWidth(t, i);
  return width;
}

// Width of the bytes before index.
static int XOf(TextFieldPart &t, int index) {
  if (index >= t.text_len) return t.text_width;
  int i = 0, x = 0;
  if (std::abs(index - t.cache_index) < index) {
    i = t.cache_index;
    x = t.cache_x;
  }
  if (t.text_len - index < std::abs(index - i)) {
    i = t.text_len;
    x = t.text_width;
  }
  for (; i < index; i++) x += CharWidth(t, i);
  for (; i > index; i--) x -= CharWidth(t, i - 1);
  t.cache_index = index;
  t.cache_x = x;
  return x;
}

// An edit at from is about to change the bytes from there on: the cache
// moves back to a position that stays valid.
static void KeepCacheBefore(TextFieldPart &t, int from) {
  if (t.cache_index <= from) return;
  t.cache_x -= WidthOf(t, from, t.cache_index);
  t.cache_index = from;
}

// Which point of a byte FirstPast compares: its left edge, its middle or its
// right edge.
enum class Edge { left, middle, right };

static int EdgeOf(const TextFieldPart &t, int i, int x, Edge edge) {
  int w = CharWidth(t, i);
  return x + (edge == Edge::left ? 0 : edge == Edge::middle ? w / 2 : w);
}

// The first byte whose edge lies right of text x px, or the text length.
// The edges grow with the index, so a walk from any known point finds it.
static int FirstPast(TextFieldPart &t, int px, Edge edge) {
  int i = 0, x = 0;
  if (std::abs(px - t.cache_x) < std::abs(px)) {
    i = t.cache_index;
    x = t.cache_x;
  }
  if (std::abs(t.text_width - px) < std::abs(px - x)) {
    i = t.text_len;
    x = t.text_width;
  }
  while (i > 0 && EdgeOf(t, i - 1, x - CharWidth(t, i - 1), edge) > px) x -= CharWidth(t, --i);
  while (i < t.text_len && EdgeOf(t, i, x, edge) <= px) x += CharWidth(t, i++);
  t.cache_index = i;
  t.cache_x = x;
  return i;
}

static int Ascent(const TextFieldPart &t) { return t.font->max_bounds.ascent; }
static int Descent(const TextFieldPart &t) { return t.font->max_bounds.descent; }

static bool HasSelection(const TextFieldPart &t) {
  return t.sel_start >= 0 && t.sel_end > t.sel_start;
}

// Byte index under window x: the first byte whose left half reaches past x.
static int HitIndex(TextFieldPart &t, int x) {
  int xp = x - (t.margin + t.offset);
  if (xp <= 0) return 0;
  if (t.text_width < xp) return t.text_len;
  return FirstPast(t, xp, Edge::middle);
}

// First byte starting at or right of the left edge of the view.
static int FirstVisible(TextFieldPart &t) { return FirstPast(t, -t.offset - 1, Edge::left); }

// Number of leading bytes ending at or left of the right edge of the view.
static int EndVisible(TextFieldPart &t) { return FirstPast(t, t.view_width - t.offset, Edge::right); }

// ---------------------------------------------------------------------------
// Scrolling

static void ScrollForCaret(TextFieldPart &t) {
  int caret_x = XOf(t, t.insert_pos);
  if (caret_x < -t.offset)
    t.offset = -caret_x;
  else if (caret_x > t.view_width - t.offset)
    t.offset = t.view_width - caret_x;
}

static void ScrollForChange(TextFieldPart &t) {
  int a = XOf(t, t.insert_pos);
  int b = t.sel_start >= 0 ? XOf(t, t.sel_start) : a;
  if (a < t.view_width) {
    t.offset = 0;
  } else if (b - a > t.view_width) {
    t.offset = t.text_width - a > t.view_width ? t.view_width - t.text_width : t.view_width - a;
  } else {
    t.offset = a > t.view_width ? t.view_width - a : 0;
  }
}

// ---------------------------------------------------------------------------
// Drawing

static void SetClips(Widget w) {
  TextFieldPart &t = TF(w);
  XRectangle r;
  r.x = static_cast<short>(t.margin);
  r.y = static_cast<short>(t.baseline_y - Ascent(t) + 1);
  r.width = static_cast<unsigned short>(std::max(t.view_width + 1, 1));
  r.height = static_cast<unsigned short>(std::max(Ascent(t) + Descent(t), 1));
  XSetClipRectangles(XtDisplay(w), t.norm_gc, 0, 0, &r, 1, Unsorted);
  XSetClipRectangles(XtDisplay(w), t.highlight_gc, 0, 0, &r, 1, Unsorted);
}

// GCs are private (their clip rectangles change), so they are created rather
// than shared through XtGetGC. The widget has no window yet: any drawable of
// its depth will do.
static GC MakeGC(Widget w, unsigned long mask, XGCValues *values) {
  Display *dpy = XtDisplay(w);
  Screen *screen = XtScreen(w);
  Window root = RootWindowOfScreen(screen);
  if (w->core.depth == static_cast<Cardinal>(DefaultDepthOfScreen(screen)))
    return XCreateGC(dpy, root, mask, values);
  Pixmap p = XCreatePixmap(dpy, root, 1, 1, w->core.depth);
  GC gc = XCreateGC(dpy, p, mask, values);
  XFreePixmap(dpy, p);
  return gc;
}

static void CreateGCs(Widget w) {
  TextFieldPart &t = TF(w);
  XGCValues v;
  unsigned long mask =
      GCForeground | GCBackground | GCFont | GCFillStyle | GCLineWidth | GCGraphicsExposures;
  v.font = t.font->fid;
  v.fill_style = FillSolid;
  v.line_width = 0;
  v.graphics_exposures = False;
  v.foreground = t.foreground;
  v.background = w->core.background_pixel;
  t.norm_gc = MakeGC(w, mask, &v);
  v.foreground = w->core.background_pixel;
  v.background = t.foreground;
  t.highlight_gc = MakeGC(w, mask, &v);
  v.foreground = t.foreground;
  v.background = w->core.background_pixel;
  t.caret_gc = MakeGC(w, mask, &v);
  v.foreground = w->core.background_pixel;
  v.background = t.foreground;
  t.caret_erase_gc = MakeGC(w, mask, &v);
  SetClips(w);
}

static void FreeGCs(Widget w) {
  TextFieldPart &t = TF(w);
  Display *dpy = XtDisplay(w);
  for (GC *gc : {&t.norm_gc, &t.highlight_gc, &t.caret_gc, &t.caret_erase_gc}) {
    if (*gc) XFreeGC(dpy, *gc);
    *gc = nullptr;
  }
}

// Draws the bytes of [from, to) that overlap the text-coordinate span
// [px_lo, px_hi), selected bytes in the highlight GC. Only visible bytes are
// sent, which also keeps coordinates of long texts within 16 bits.
static void DrawSpan(Widget w, int from, int to, int px_lo, int px_hi) {
  TextFieldPart &t = TF(w);
  if (!t.echo || from >= to) return;
  px_lo = std::max(px_lo, -t.offset);
  px_hi = std::min(px_hi, t.view_width + 1 - t.offset);
  if (px_lo >= px_hi) return;
  int start = std::max(FirstPast(t, px_lo, Edge::right), from), start_x = XOf(t, start);
  int end = start, end_x = start_x;
  while (end < std::min(to, t.text_len) && end_x < px_hi) end_x += CharWidth(t, end++);
  bool sel = HasSelection(t);
  Display *dpy = XtDisplay(w);
  Window win = XtWindow(w);
  int x0 = t.margin + t.offset;
  while (start < end) {
    bool in_sel = sel && start >= t.sel_start && start < t.sel_end;
    int stop = end;
    if (sel) {
      if (in_sel)
        stop = std::min(end, t.sel_end);
      else if (start < t.sel_start)
        stop = std::min(end, t.sel_start);
    }
    XDrawImageString(dpy, win, in_sel ? t.highlight_gc : t.norm_gc, x0 + start_x, t.baseline_y,
                     t.text + start, stop - start);
    start_x += WidthOf(t, start, stop);
    start = stop;
  }
}

static int CaretTop(const TextFieldPart &t) { return t.baseline_y - Ascent(t) - 1; }
static int CaretBottom(const TextFieldPart &t) { return t.baseline_y + Descent(t) + 1; }

static void DrawCaret(Widget w) {
  TextFieldPart &t = TF(w);
  if (!t.display_caret) {
    t.old_caret_x = t.old_caret_index = -1;
    return;
  }
  Display *dpy = XtDisplay(w);
  Window win = XtWindow(w);
  // A field that does not echo keeps its caret at the start: anywhere else
  // its position would tell the length of the hidden text (and, with a
  // proportional font, something of its letters).
  int x = t.echo ? t.margin + t.offset + XOf(t, t.insert_pos) : t.margin;
  int top = CaretTop(t), bottom = CaretBottom(t);
  XDrawLine(dpy, win, t.caret_gc, x, top, x, bottom);
  XDrawLine(dpy, win, t.caret_gc, x - 2, top, x + 2, top);
  XDrawLine(dpy, win, t.caret_gc, x - 2, bottom, x + 2, bottom);
  t.old_caret_x = x;
  t.old_caret_index = t.insert_pos;
}

static void EraseCaret(Widget w) {
  TextFieldPart &t = TF(w);
  if (t.old_caret_x < 0) return;
  int x = t.old_caret_x, top = CaretTop(t);
  XFillRectangle(XtDisplay(w), XtWindow(w), t.caret_erase_gc, x - 2, top, 5,
                 static_cast<unsigned>(CaretBottom(t) - top + 1));
  int tx = x - t.margin - t.offset;
  DrawSpan(w, 0, t.text_len, tx - 2, tx + 3);
  t.old_caret_x = t.old_caret_index = -1;
}

static void NoteDrawn(TextFieldPart &t) {
  t.old_offset = t.offset;
  t.old_text_width = t.text_width;
  t.old_sel_start = t.sel_start;
  t.old_sel_end = t.sel_end;
}

static void RedrawAll(Widget w) {
  if (!XtIsRealized(w)) return;
  TextFieldPart &t = TF(w);
  XClearWindow(XtDisplay(w), XtWindow(w));
  t.old_caret_x = t.old_caret_index = -1;
  DrawSpan(w, 0, t.text_len, -t.offset, t.view_width + 1 - t.offset);
  DrawCaret(w);
  NoteDrawn(t);
}

// Redraws from byte `from` to the end (a scrolled view redraws everything).
// from == text length only moves the caret.
static void RedrawFrom(Widget w, int from) {
  if (!XtIsRealized(w)) return;
  TextFieldPart &t = TF(w);
  if (t.offset != t.old_offset) {
    RedrawAll(w);
    return;
  }
  EraseCaret(w);
  DrawSpan(w, from, t.text_len, -t.offset, t.view_width + 1 - t.offset);
  if (t.text_width < t.old_text_width) {
    int x = std::max<int>(t.margin, t.margin + t.offset + t.text_width);
    if (x < static_cast<int>(w->core.width))
      XClearArea(XtDisplay(w), XtWindow(w), x, 0, w->core.width - x, w->core.height, False);
  }
  DrawCaret(w);
  NoteDrawn(t);
}

// ---------------------------------------------------------------------------
// Editing

// The text may be a password: no copy of it goes back to the allocator
// without being wiped first.
static void ZeroFree(char *bytes, size_t n) {
  if (bytes == nullptr) return;
  explicit_bzero(bytes, n);
  XtFree(bytes);
}

// Grows by doubling, so that a text built a key at a time is copied a
// bounded number of times over all; never past what a limit allows.
static void Reserve(TextFieldPart &t, int needed) {
  if (needed <= t.text_size) return;
  long long room = t.max_length > 0 ? t.max_length + 1LL : INT_MAX;
  int size = static_cast<int>(std::clamp<long long>(std::min(2LL * t.text_size, room), needed, INT_MAX));
  char *grown = XtMalloc(static_cast<Cardinal>(size));
  std::memcpy(grown, t.text, static_cast<size_t>(t.text_len) + 1);
  ZeroFree(t.text, static_cast<size_t>(t.text_size));
  t.text = t.string = grown;
  t.text_size = size;
}

static void DeleteRange(TextFieldPart &t, int from, int to) {
  KeepCacheBefore(t, from);
  t.text_width -= WidthOf(t, from, to);
  std::memmove(t.text + from, t.text + to, static_cast<size_t>(t.text_len - to));
  t.text_len -= to - from;
  // The vacated bytes may hold what was deleted.
  explicit_bzero(t.text + t.text_len, static_cast<size_t>(to - from));
  t.text[t.text_len] = '\0';
  if (t.insert_pos > to)
    t.insert_pos -= to - from;
  else if (t.insert_pos > from)
    t.insert_pos = from;
}

// Clears the selection highlight; true when there was one to clear.
static bool ClearSelection(TextFieldPart &t) {
  bool had = HasSelection(t);
  t.sel_start = t.sel_end = -1;
  return had;
}

// Inserts n bytes at the insertion point. Returns the first byte whose
// drawing changed, or -1 when nothing changed at all.
static int InsertBytes(TextFieldPart &t, const char *bytes, int n) {
  if (n < 1) return -1;
  bool sel_involved = t.sel_start >= 0;
  if (sel_involved) {
    if (t.pending_delete && t.sel_end > t.sel_start) {
      int s = std::clamp(t.sel_start, 0, t.text_len), e = std::clamp(t.sel_end, s, t.text_len);
      DeleteRange(t, s, e);
      t.insert_pos = s;
    }
    t.sel_start = t.sel_end = -1;
  }
  int p = t.insert_pos;
  int tail = t.text_len - p;
  int fit = n, tail_kept = tail;
  if (t.max_length > 0 && static_cast<long long>(t.text_len) + n > t.max_length) {
    // A text already longer than a lowered limit keeps its length; nothing is
    // ever added past the limit.
    int cap = std::max(t.max_length, t.text_len);
    fit = std::min(n, cap - p);
    tail_kept = std::min(tail, cap - p - fit);
  }
  int new_len = p + fit + tail_kept;
  KeepCacheBefore(t, p);
  t.text_width -= WidthOf(t, p + tail_kept, t.text_len);  // pushed past the limit
  // Limited or not, the buffer grows as text comes: a limit is often far
  // beyond what is ever typed (a form's maximum length may be any number).
  Reserve(t, new_len + 1);
  std::memmove(t.text + p + fit, t.text + p, static_cast<size_t>(tail_kept));
  std::memcpy(t.text + p, bytes, static_cast<size_t>(fit));
  t.text_len = new_len;
  t.text[new_len] = '\0';
  t.text_width += WidthOf(t, p, p + fit);
  t.insert_pos = p + fit;
  t.last_insert_pos = p;
  t.last_insert_len = fit;
  return sel_involved ? 0 : p;
}

// Drops control bytes and DEL from bytes[0, n) in place, for typed and pasted
// text alike: a one-line field has no use for them, and a NUL or a line break
// would cut or split the text its callers read (a URL, a form value).
// Latin-1 bytes from 128 up stay. Returns the number of bytes kept.
static int KeepPrintable(char *bytes, int n) {
  int kept = 0;
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c != 127) bytes[kept++] = bytes[i];
  }
  return kept;
}

// Replaces the whole text; the insertion point ends after it. The text is
// copied first, as it may point into the buffer being overwritten.
static void ReplaceText(TextFieldPart &t, const char *text) {
  size_t n = std::strlen(text);
  char *copy = XtNewString(text);
  DeleteRange(t, 0, t.text_len);
  t.sel_start = t.sel_end = -1;
  InsertBytes(t, copy, static_cast<int>(n));
  ZeroFree(copy, n);
}

// ---------------------------------------------------------------------------
// Selection

static void StopAutoScroll(TextFieldPart &t) {
  if (t.timer) XtRemoveTimeOut(t.timer);
  t.timer = 0;
}

// The widget inside XtOwnSelection: taking PRIMARY again must not clear its
// own fresh highlight.
static Widget g_taking_selection = nullptr;

static Boolean ConvertSelection(Widget w, Atom *selection, Atom *target, Atom *type,
                                XtPointer *value, unsigned long *length, int *format) {
  TextFieldPart &t = TF(w);
  Display *dpy = XtDisplay(w);
  if (*target == XA_TARGETS(dpy)) {
    XPointer std_targets = nullptr;
    unsigned long std_length = 0;
    XmuConvertStandardSelection(w, t.sel_time, selection, target, type, &std_targets, &std_length,
                                format);
    Atom *targets = reinterpret_cast<Atom *>(XtMalloc(
        static_cast<Cardinal>(sizeof(Atom) * (std_length + 1))));
    targets[0] = XA_STRING;
    if (std_targets) std::memcpy(targets + 1, std_targets, sizeof(Atom) * std_length);
    XtFree(std_targets);
    *value = reinterpret_cast<XtPointer>(targets);
    *length = std_length + 1;
    *type = XA_ATOM;
    *format = 32;
    return True;
  }
  if (*target == XA_STRING) {
    if (!t.sel_copy) return False;
    char *copy = XtMalloc(static_cast<Cardinal>(t.sel_copy_len + 1));
    std::memcpy(copy, t.sel_copy, static_cast<size_t>(t.sel_copy_len));
    copy[t.sel_copy_len] = '\0';
    *value = copy;
    *length = static_cast<unsigned long>(t.sel_copy_len);
    *type = XA_STRING;
    *format = 8;
    return True;
  }
  // Xmu answers TIMESTAMP with four bytes, but format-32 data in the Toolkit
  // is an array of longs: a requestor in this process (which Xt serves
  // directly) would read past the block and get a wrong time.
  if (*target == XA_TIMESTAMP(dpy)) {
    auto *stamp = reinterpret_cast<long *>(XtMalloc(sizeof(long)));
    *stamp = static_cast<long>(t.sel_time);
    *value = stamp;
    *length = 1;
    *type = XA_INTEGER;
    *format = 32;
    return True;
  }
  XPointer std_value = nullptr;
  if (XmuConvertStandardSelection(w, t.sel_time, selection, target, type, &std_value, length,
                                  format)) {
    *value = std_value;
    return True;
  }
  return False;
}

static void LoseSelection(Widget w, Atom *) {
  if (w == g_taking_selection) return;
  TextFieldPart &t = TF(w);
  if (ClearSelection(t)) RedrawFrom(w, 0);
}

// Stores bytes in cut buffer 0 in pieces no larger than one X request may be
// (a longer request would be refused whole).
static void StoreCutBuffer(Display *dpy, const char *bytes, int n) {
  long words = XExtendedMaxRequestSize(dpy);
  if (words == 0) words = XMaxRequestSize(dpy);
  // Room for ChangeProperty's header, with a big request's length word.
  const long piece = words * 4 - 64;
  Window root = RootWindow(dpy, DefaultScreen(dpy));
  int at = 0;
  do {
    const int k = static_cast<int>(std::min<long>(piece, n - at));
    XChangeProperty(dpy, root, XA_CUT_BUFFER0, XA_STRING, 8, at == 0 ? PropModeReplace : PropModeAppend,
                    reinterpret_cast<const unsigned char *>(bytes + at), k);
    at += k;
  } while (at < n);
}

// Offers the selected bytes as PRIMARY (the Toolkit sends a value longer than
// one request allows by the incremental protocol) and stores them in cut
// buffer 0. A field that does not echo keeps its text to itself.
static void ExportSelection(Widget w, Time time) {
  TextFieldPart &t = TF(w);
  if (!HasSelection(t) || !t.echo) return;
  int n = t.sel_end - t.sel_start;
  ZeroFree(t.sel_copy, static_cast<size_t>(t.sel_copy_len));
  t.sel_copy = XtMalloc(static_cast<Cardinal>(n + 1));
  std::memcpy(t.sel_copy, t.text + t.sel_start, static_cast<size_t>(n));
  t.sel_copy[n] = '\0';
  t.sel_copy_len = n;
  t.sel_time = time;
  g_taking_selection = w;
  XtOwnSelection(w, XA_PRIMARY, time, ConvertSelection, LoseSelection, nullptr);
  g_taking_selection = nullptr;
  StoreCutBuffer(XtDisplay(w), t.sel_copy, n);
}

// Xt ties a pending selection request to the widget that made it and, when
// the owner never answers, touches that widget from a timer even after it was
// destroyed. Pastes are therefore requested through one hidden, never-mapped
// shell per display, which lives as long as the display; the field that asked
// is named in a record of its own, which the field's destroy clears.
struct PendingPaste {
  Widget field;      // NULL once the field is destroyed
  Widget requestor;  // the hidden shell the answer comes to
  int index;         // byte under the pointer at the click
  PendingPaste *next;
};
static PendingPaste *g_pastes = nullptr;

struct PasteRequestor {
  Widget shell;
  PasteRequestor *next;
};
static PasteRequestor *g_requestors = nullptr;

static void ForgetPaste(PendingPaste *paste) {
  for (PendingPaste **p = &g_pastes; *p; p = &(*p)->next) {
    if (*p == paste) {
      *p = paste->next;
      break;
    }
  }
  XtFree(reinterpret_cast<char *>(paste));
}

// The display is closing: answers to requests made through this shell will
// never come.
static void RequestorGone(Widget shell, XtPointer, XtPointer) {
  for (PasteRequestor **r = &g_requestors; *r; r = &(*r)->next) {
    if ((*r)->shell == shell) {
      PasteRequestor *gone = *r;
      *r = gone->next;
      XtFree(reinterpret_cast<char *>(gone));
      break;
    }
  }
  for (PendingPaste **p = &g_pastes; *p;) {
    if ((*p)->requestor == shell) {
      PendingPaste *gone = *p;
      *p = gone->next;
      XtFree(reinterpret_cast<char *>(gone));
    } else {
      p = &(*p)->next;
    }
  }
}

static Widget PasteRequestorFor(Widget field) {
  Display *dpy = XtDisplay(field);
  for (PasteRequestor *r = g_requestors; r; r = r->next)
    if (XtDisplay(r->shell) == dpy && !r->shell->core.being_destroyed) return r->shell;
  // A name of its own, so nothing looking for the program's windows by name
  // takes it for one.
  Widget shell = XtVaAppCreateShell("textFieldPaste", "TextFieldPaste",
                                    applicationShellWidgetClass, dpy, XtNmappedWhenManaged, False,
                                    XtNwidth, 1, XtNheight, 1, nullptr);
  XtRealizeWidget(shell);
  XtAddCallback(shell, XtNdestroyCallback, RequestorGone, nullptr);
  auto *r = reinterpret_cast<PasteRequestor *>(XtMalloc(sizeof(PasteRequestor)));
  r->shell = shell;
  r->next = g_requestors;
  g_requestors = r;
  return shell;
}

static void PasteArrived(Widget, XtPointer, Atom *, Atom *, XtPointer, unsigned long *, int *);

static void RequestPaste(Widget field, int index, Time time) {
  Widget requestor = PasteRequestorFor(field);
  auto *paste = reinterpret_cast<PendingPaste *>(XtMalloc(sizeof(PendingPaste)));
  paste->field = field;
  paste->requestor = requestor;
  paste->index = index;
  paste->next = g_pastes;
  g_pastes = paste;
  XtGetSelectionValue(requestor, XA_PRIMARY, XA_STRING, PasteArrived, paste, time);
}

// A destroyed field's pastes are dropped when they arrive.
static void CancelPastes(Widget field) {
  for (PendingPaste *p = g_pastes; p; p = p->next)
    if (p->field == field) p->field = nullptr;
}

static void PasteArrived(Widget, XtPointer closure, Atom *, Atom *type, XtPointer value,
                         unsigned long *length, int *format) {
  auto *paste = static_cast<PendingPaste *>(closure);
  Widget w = paste->field;
  int index = paste->index;
  ForgetPaste(paste);
  // What was pasted may be a password; the value is ours to free.
  size_t value_length = value && *format == 8 ? static_cast<size_t>(*length) : 0;
  if (!w) {
    ZeroFree(static_cast<char *>(value), value_length);
    return;
  }
  TextFieldPart &t = TF(w);
  bool usable = value && *type == XA_STRING && *format == 8 && *length > 0 && t.editable;
  // The value is ours to free, so it is filtered in place.
  int n = usable ? KeepPrintable(static_cast<char *>(value),
                                 static_cast<int>(std::min<unsigned long>(*length, 0x7fffffff)))
                 : 0;
  if (n > 0) {
    ClearSelection(t);
    t.insert_pos = std::clamp(index, 0, t.text_len);
    InsertBytes(t, static_cast<const char *>(value), n);
    ScrollForCaret(t);
    RedrawAll(w);
  }
  ZeroFree(static_cast<char *>(value), value_length);
}

// ---------------------------------------------------------------------------
// Actions

static int EventX(const TextFieldPart &t, const XEvent *event) {
  if (!event) return t.last_x;
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
      return event->xbutton.x;
    case MotionNotify:
      return event->xmotion.x;
    case KeyPress:
    case KeyRelease:
      return event->xkey.x;
    case EnterNotify:
    case LeaveNotify:
      return event->xcrossing.x;
    default:
      return t.last_x;
  }
}

static Time EventTime(Widget w, const XEvent *event) {
  if (event) {
    switch (event->type) {
      case ButtonPress:
      case ButtonRelease:
        return event->xbutton.time;
      case MotionNotify:
        return event->xmotion.time;
      case KeyPress:
      case KeyRelease:
        return event->xkey.time;
      default:
        break;
    }
  }
  return XtLastTimestampProcessed(XtDisplay(w));
}

// A caret movement: the selection goes, the caret may scroll the view.
static void MoveCaret(Widget w, int to) {
  TextFieldPart &t = TF(w);
  bool cleared = ClearSelection(t);
  t.insert_pos = std::clamp(to, 0, t.text_len);
  ScrollForCaret(t);
  RedrawFrom(w, cleared ? 0 : t.text_len);
}

static void InsertChar(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.editable || !event || (event->type != KeyPress && event->type != KeyRelease)) return;
  char buf[32];
  KeySym keysym;
  int n = XLookupString(&event->xkey, buf, sizeof buf, &keysym, nullptr);
  int from = InsertBytes(t, buf, KeepPrintable(buf, n));
  if (from < 0) return;
  ScrollForCaret(t);
  RedrawFrom(w, from);
}

static void ForwardChar(Widget w, XEvent *, String *, Cardinal *) {
  MoveCaret(w, TF(w).insert_pos + 1);
}

static void ForwardToEnd(Widget w, XEvent *, String *, Cardinal *) {
  MoveCaret(w, TF(w).text_len);
}

static void BackwardChar(Widget w, XEvent *, String *, Cardinal *) {
  MoveCaret(w, TF(w).insert_pos - 1);
}

static void BackwardToStart(Widget w, XEvent *, String *, Cardinal *) { MoveCaret(w, 0); }

// Deletes [from, to) after clearing the selection; the caret stays in view.
static void EditDelete(Widget w, int from, int to) {
  TextFieldPart &t = TF(w);
  if (!t.editable) return;
  bool cleared = ClearSelection(t);
  from = std::clamp(from, 0, t.text_len);
  to = std::clamp(to, from, t.text_len);
  if (from < to) DeleteRange(t, from, to);
  ScrollForCaret(t);
  RedrawFrom(w, cleared ? 0 : from);
}

static void DeleteNextChar(Widget w, XEvent *, String *, Cardinal *) {
  EditDelete(w, TF(w).insert_pos, TF(w).insert_pos + 1);
}

static void DeleteToEnd(Widget w, XEvent *, String *, Cardinal *) {
  EditDelete(w, TF(w).insert_pos, TF(w).text_len);
}

static void DeletePreviousChar(Widget w, XEvent *, String *, Cardinal *) {
  if (TF(w).insert_pos > 0)
    EditDelete(w, TF(w).insert_pos - 1, TF(w).insert_pos);
  else
    EditDelete(w, 0, 0);
}

static void DeleteToStart(Widget w, XEvent *, String *, Cardinal *) {
  EditDelete(w, 0, TF(w).insert_pos);
}

static void DeleteHighlighted(Widget w, XEvent *, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.editable || !HasSelection(t) || !t.pending_delete) return;
  int s = t.sel_start, e = t.sel_end;
  t.sel_start = t.sel_end = -1;
  DeleteRange(t, s, e);
  t.insert_pos = s;
  ScrollForChange(t);
  RedrawAll(w);
}

static void TransposeChars(Widget w, XEvent *, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.editable) return;
  bool cleared = ClearSelection(t);
  int p = t.insert_pos;
  if (p > 0 && p < t.text_len) {
    KeepCacheBefore(t, p - 1);
    std::swap(t.text[p - 1], t.text[p]);
    t.insert_pos = p + 1;
    ScrollForCaret(t);
    RedrawFrom(w, cleared ? 0 : p - 1);
  } else if (cleared) {
    RedrawFrom(w, 0);
  }
}

static void Activate(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldReturnStruct ret;
  ret.reason = 0;
  ret.event = event;
  ret.string = TF(w).text;
  XtCallCallbackList(w, TF(w).activate_callback, &ret);
}

static void SelectStart(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.allow_selection) return;
  int index = HitIndex(t, EventX(t, event));
  bool cleared = ClearSelection(t);
  t.insert_pos = index;
  t.anchor_start = t.anchor_end = index;
  ScrollForCaret(t);
  RedrawFrom(w, cleared ? 0 : t.text_len);
}

static void ExtendStart(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.allow_selection) return;
  int index = HitIndex(t, EventX(t, event));
  if (t.sel_start < 0) {
    t.anchor_start = t.anchor_end = t.sel_start = t.sel_end = t.insert_pos;
  } else {
    t.anchor_start = t.sel_start;
    t.anchor_end = t.sel_end;
  }
  if (index < t.sel_start)
    t.sel_start = index;
  else
    t.sel_end = index;
  t.insert_pos = index;
  ScrollForCaret(t);
  RedrawFrom(w, 0);
}

// One step of extending towards window x; beyond either edge of the view the
// selection grows by one byte past what is visible, which scrolls the view.
static void ExtendTo(Widget w, int x) {
  TextFieldPart &t = TF(w);
  int target;
  if (x < static_cast<int>(t.margin))
    target = std::max(FirstVisible(t) - 1, 0);
  else if (x > t.margin + t.view_width)
    target = std::min(EndVisible(t) + 1, t.text_len);
  else
    target = HitIndex(t, x);
  if (target == t.insert_pos) return;
  if (t.anchor_start < 0) t.anchor_start = t.anchor_end = t.insert_pos;
  if (target >= t.anchor_start) {
    t.sel_start = t.anchor_start;
    t.sel_end = target;
  } else {
    t.sel_start = target;
    t.sel_end = t.anchor_end;
  }
  t.insert_pos = target;
  ScrollForCaret(t);
  RedrawFrom(w, 0);
}

static void AutoScroll(XtPointer closure, XtIntervalId *) {
  Widget w = static_cast<Widget>(closure);
  TextFieldPart &t = TF(w);
  t.timer = 0;
  ExtendTo(w, t.last_x);
  t.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w), t.scroll_interval, AutoScroll, w);
}

static void ExtendAdjust(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.allow_selection) return;
  int x = EventX(t, event);
  t.last_x = x;
  if (x < static_cast<int>(t.margin) || x > t.margin + t.view_width) {
    if (!t.timer)
      t.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w), t.scroll_interval, AutoScroll, w);
  } else {
    StopAutoScroll(t);
  }
  ExtendTo(w, x);
}

static void ExtendEnd(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.allow_selection) return;
  StopAutoScroll(t);
  ExportSelection(w, EventTime(w, event));
}

static void InsertSelection(Widget w, XEvent *event, String *, Cardinal *) {
  TextFieldPart &t = TF(w);
  if (!t.allow_selection || !t.editable) return;
  RequestPaste(w, HitIndex(t, EventX(t, event)), EventTime(w, event));
}

static void Nothing(Widget, XEvent *, String *, Cardinal *) {}

static XtActionsRec actions[] = {
    {S("insert-char"), InsertChar},
    {S("forward-char"), ForwardChar},
    {S("forward-to-end"), ForwardToEnd},
    {S("backward-char"), BackwardChar},
    {S("backward-to-start"), BackwardToStart},
    {S("delete-next-char"), DeleteNextChar},
    {S("delete-to-end"), DeleteToEnd},
    {S("delete-previous-char"), DeletePreviousChar},
    {S("delete-to-start"), DeleteToStart},
    {S("delete-highlighted"), DeleteHighlighted},
    {S("transpose-chars"), TransposeChars},
    {S("activate"), Activate},
    {S("select-start"), SelectStart},
    {S("extend-start"), ExtendStart},
    {S("extend-adjust"), ExtendAdjust},
    {S("extend-end"), ExtendEnd},
    {S("insert-selection"), InsertSelection},
    {S("enter-window"), Nothing},
    {S("leave-window"), Nothing},
    {S("focus-in"), Nothing},
    {S("focus-out"), Nothing},
};

static char default_translations[] =
    "<Key>Right:\tforward-char()\n"
    " <Key>KP_Right:\tforward-char()\n"
    " Ctrl<Key>f:\tforward-char()\n"
    " Ctrl<Key>e:\tforward-to-end()\n"
    " <Key>Left:\tbackward-char()\n"
    " <Key>KP_Left:\tbackward-char()\n"
    " Ctrl<Key>b:\tbackward-char()\n"
    " Ctrl<Key>a:\tbackward-to-start()\n"
    " Ctrl<Key>d:\tdelete-next-char()\n"
    " Ctrl<Key>k:\tdelete-to-end()\n"
    " <Key>Delete:\tdelete-previous-char()\n"
    " <Key>BackSpace:\tdelete-previous-char()\n"
    " Ctrl<Key>h:\tdelete-previous-char()\n"
    " Ctrl<Key>u:\tdelete-to-start()\n"
    " Ctrl<Key>w:\tdelete-highlighted()\n"
    " Ctrl<Key>t:\ttranspose-chars()\n"
    " <Key>Return:\tactivate()\n"
    " <Key>:\t\tinsert-char()\n"
    " Shift<Btn1Down>:\textend-start()\n"
    " <Btn1Down>:\tselect-start()\n"
    " <Btn1Motion>:\textend-adjust()\n"
    " <Btn1Up>:\textend-end()\n"
    " <Btn2Down>:\tinsert-selection()\n"
    " <Btn3Down>:\textend-start()\n"
    " <Btn3Motion>:\textend-adjust()\n"
    " <Btn3Up>:\textend-end()\n"
    " <EnterWindow>:\tenter-window()\n"
    " <LeaveWindow>:\tleave-window()\n"
    " <FocusIn>:\tfocus-in()\n"
    " <FocusOut>:\tfocus-out()";

// ---------------------------------------------------------------------------
// Class methods

static void ComputeView(Widget w) {
  TextFieldPart &t = TF(w);
  int width = w->core.width;
  t.view_width = width - 2 * t.margin;
  if (t.view_width < 0) t.view_width = width;
}

static void Initialize(Widget, Widget nw, ArgList, Cardinal *) {
  TextFieldPart &t = TF(nw);
  t.timer = 0;
  t.multi_click_time = XtGetMultiClickTime(XtDisplay(nw));
  t.scroll_interval = static_cast<unsigned long>(t.multi_click_time / 2);
  // A limited field starts with room for its limit, up to a page; beyond
  // that it grows as text comes.
  t.text_size = t.max_length > 0 ? std::min(t.max_length, 4096) + 1 : 256;
  int initial = t.string ? static_cast<int>(std::strlen(t.string)) : 0;
  if (t.max_length > 0 && initial > t.max_length) t.max_length = initial;
  t.text_size = std::max(t.text_size, initial + 1);
  t.text = XtMalloc(static_cast<Cardinal>(t.text_size));
  if (initial > 0) std::memcpy(t.text, t.string, static_cast<size_t>(initial));
  t.text_len = initial;
  t.text[initial] = '\0';
  t.string = t.text;
  t.insert_pos = std::clamp(t.insert_pos, 0, t.text_len);
  t.old_caret_index = t.old_caret_x = -1;
  t.sel_start = t.sel_end = -1;
  t.anchor_start = t.anchor_end = -1;
  t.old_sel_start = t.old_sel_end = -1;
  t.sel_copy = nullptr;
  t.sel_copy_len = 0;
  t.sel_time = CurrentTime;
  t.last_insert_pos = t.last_insert_len = 0;
  t.last_x = 0;
  t.norm_gc = t.highlight_gc = t.caret_gc = t.caret_erase_gc = nullptr;

  int ascent = Ascent(t), descent = Descent(t);
  if (nw->core.height == 0)
    nw->core.height = static_cast<Dimension>(std::max(ascent + descent + 2 * t.margin - 1, 1));
  if (nw->core.width == 0) {
    nw->core.width = static_cast<Dimension>(2 * t.margin + 200);
    t.view_width = 200;
  } else {
    ComputeView(nw);
  }
  t.offset = t.old_offset = 0;
  t.baseline_y = t.margin + ascent - 1;
  MeasureFont(t);
  t.text_width = t.old_text_width = WidthOf(t, 0, t.text_len);
  CreateGCs(nw);
}

static void Destroy(Widget w) {
  TextFieldPart &t = TF(w);
  StopAutoScroll(t);
  CancelPastes(w);
  FreeGCs(w);
  ZeroFree(t.text, static_cast<size_t>(t.text_size));
  ZeroFree(t.sel_copy, static_cast<size_t>(t.sel_copy_len));
  t.text = t.string = t.sel_copy = nullptr;
}

// Also runs before realization (parents size their children first), so the
// view always matches the real width; drawing waits for the window.
static void Resize(Widget w) {
  TextFieldPart &t = TF(w);
  ComputeView(w);
  t.baseline_y = (static_cast<int>(w->core.height) - Ascent(t) - Descent(t)) / 2 + Ascent(t);
  SetClips(w);
  ScrollForChange(t);
  RedrawAll(w);
}

static void Redisplay(Widget w, XEvent *, Region) { RedrawAll(w); }

static Boolean SetValues(Widget cur, Widget, Widget nw, ArgList, Cardinal *) {
  TextFieldPart &o = TF(cur);
  TextFieldPart &t = TF(nw);
  Boolean redisplay = False;
  if (o.foreground != t.foreground || cur->core.background_pixel != nw->core.background_pixel ||
      o.font != t.font) {
    FreeGCs(nw);
    CreateGCs(nw);
    MeasureFont(t);
    t.text_width = WidthOf(t, 0, t.text_len);
    redisplay = True;
  }
  if (o.string != t.string) {
    ReplaceText(t, t.string ? t.string : "");
    t.string = t.text;
    ScrollForChange(t);
    redisplay = True;
  }
  if (o.insert_pos != t.insert_pos) {
    t.insert_pos = std::clamp(t.insert_pos, 0, t.text_len);
    ScrollForCaret(t);
    redisplay = True;
  }
  if (o.display_caret != t.display_caret || o.echo != t.echo) redisplay = True;
  if (redisplay) t.old_caret_x = t.old_caret_index = -1;
  return redisplay;
}

// ---------------------------------------------------------------------------

struct _TextFieldClassRec textFieldClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&widgetClassRec),
            .class_name = S("TextField"),
            .widget_size = sizeof(TextFieldRec),
            .class_initialize = nullptr,
            .class_part_initialize = nullptr,
            .class_inited = False,
            .initialize = Initialize,
            .initialize_hook = nullptr,
            .realize = XtInheritRealize,
            .actions = actions,
            .num_actions = XtNumber(actions),
            .resources = resources,
            .num_resources = XtNumber(resources),
            .xrm_class = NULLQUARK,
            .compress_motion = True,
            .compress_exposure = XtExposeCompressMultiple,
            .compress_enterleave = True,
            .visible_interest = True,
            .destroy = Destroy,
            .resize = Resize,
            .expose = Redisplay,
            .set_values = SetValues,
            .set_values_hook = nullptr,
            .set_values_almost = XtInheritSetValuesAlmost,
            .get_values_hook = nullptr,
            .accept_focus = nullptr,
            .version = XtVersion,
            .callback_private = nullptr,
            .tm_table = default_translations,
            .query_geometry = XtInheritQueryGeometry,
            .display_accelerator = XtInheritDisplayAccelerator,
            .extension = nullptr,
        },
    .text_field_class = {.unused = 0},
};

WidgetClass textFieldWidgetClass = reinterpret_cast<WidgetClass>(&textFieldClassRec);

// ---------------------------------------------------------------------------
// Operations

char *TextFieldGetString(Widget w) {
  if (!IsTextField(w)) return XtNewString("");
  return XtNewString(TF(w).text);
}

void TextFieldSetString(Widget w, const char *text) {
  if (!IsTextField(w) || !text) return;
  TextFieldPart &t = TF(w);
  ReplaceText(t, text);
  ScrollForChange(t);
  RedrawAll(w);
}

Boolean TextFieldGetLayout(Widget w, TextFieldLayout *layout) {
  if (!IsTextField(w) || !layout) return False;
  const TextFieldPart &t = TF(w);
  layout->font = t.font;
  layout->margin = t.margin;
  layout->view_width = t.view_width;
  layout->baseline_y = t.baseline_y;
  layout->text_width = t.text_width;
  layout->offset = t.offset;
  layout->sel_start = t.sel_start;
  layout->sel_end = t.sel_end;
  layout->sel_time = t.sel_time;
  layout->timer = t.timer;
  layout->buffer = t.text;
  layout->buffer_size = t.text_size;
  layout->text_len = t.text_len;
  return True;
}
