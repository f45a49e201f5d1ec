#include "html/find.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "html/html.h"
#include "html/layout.h"
#include "view/gui.h"

namespace {

// A run of bytes the match covers, by address: every word and space the
// page shows points at bytes of its own.
struct Range {
  uintptr_t lo, hi;
};

}  // namespace

struct HTMLFindState {
  HTMLArray<Range> ranges;
  HTMLArray<HTMLRect> rects;  // the boxes the match covers, to redraw
  long long start;            // where the match starts in the page's text; -1 for none
};

// ISO 8859-1 without case.
static unsigned char Fold(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7)) return static_cast<unsigned char>(c + 32);
  return c;
}

static bool Blank(unsigned char c) { return c <= 32; }

// The query as the page's text is read: folded, blanks as single spaces,
// none at either end.
static std::string Normalize(const char *text) {
  std::string out;
  for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
    if (Blank(*p)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(Fold(*p));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// ---------------------------------------------------------------------------
// The page's text: every leaf in document order, words as their bytes, a
// space for a space box, and a space between boxes that do not touch (the
// end of a line, a rule, an image). Each character comes with the address of
// the byte it stands for (none for a space that separates) and its box.

using EmitFn = bool (*)(void *closure, unsigned char c, const char *at, const HTMLBox *leaf);

struct Walk {
  EmitFn emit;
  void *closure;
  bool spaced;  // the last character was a space (true at the start)
  bool have_last;
  long long last_right;  // where the last text box ended
  int last_y;
};

static bool Separate(Walk *w) {
  if (w->spaced) return true;
  w->spaced = true;
  return w->emit(w->closure, ' ', nullptr, nullptr);
}

static bool WalkLeaf(HTMLInfo *info, HTMLBox *box, void *closure) {
  auto *w = static_cast<Walk *>(closure);
  if (box->kind->children != nullptr) return HTMLBoxChildren(info, box, nullptr, WalkLeaf, w);
  const bool text = box->kind == &kHTMLTextKind, space = box->kind == &kHTMLSpaceKind;
  if (!text && !space) {
    w->have_last = false;
    return Separate(w);
  }
  if (!w->have_last || w->last_y != box->y || w->last_right != box->x)
    if (!Separate(w)) return false;
  // A float (a list item's number) stands apart from the text beside it.
  w->have_last = (box->flags & (BOX_FLOAT_LEFT | BOX_FLOAT_RIGHT)) == 0;
  w->last_y = box->y;
  w->last_right = static_cast<long long>(box->x) + box->width;
  const auto *bytes = static_cast<const char *>(box->closure);
  if (space) {
    if (w->spaced) return true;
    w->spaced = true;
    return w->emit(w->closure, ' ', bytes, box);
  }
  for (size_t i = 0; i < box->length; i++) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Only a preformatted line has blanks inside: they read as one space.
    const bool blank = Blank(c);
    if (blank && w->spaced) continue;
    w->spaced = blank;
    if (!w->emit(w->closure, blank ? ' ' : Fold(c), bytes + i, box)) return false;
  }
  return true;
}

static void WalkText(HTMLInfo *info, EmitFn emit, void *closure) {
  Walk w{emit, closure, true, false, 0, 0};
  HTMLBoxChildren(info, info->layout.root_box, nullptr, WalkLeaf, &w);
}

// First pass: the first match starting after `after`, else the first of all
// (Knuth-Morris-Pratt over the walk).
struct Matcher {
  const std::string *query;
  std::vector<size_t> fail;
  size_t matched;
  long long pos;
  long long after;
  long long first;  // the first match of all, -1 for none
  long long next;   // the first after `after`, -1 for none
};

static bool MatchChar(void *closure, unsigned char c, const char *, const HTMLBox *) {
  auto *m = static_cast<Matcher *>(closure);
  const std::string &q = *m->query;
  while (m->matched > 0 && static_cast<unsigned char>(q[m->matched]) != c) m->matched = m->fail[m->matched - 1];
  if (static_cast<unsigned char>(q[m->matched]) == c) m->matched++;
  m->pos++;
  if (m->matched < q.size()) return true;
  const long long start = m->pos - static_cast<long long>(q.size());
  m->matched = m->fail[m->matched - 1];
  if (m->first < 0) m->first = start;
  if (start > m->after) {
    m->next = start;
    return false;
  }
  return true;
}

// Second pass: what the match at [from, to) of the walk covers.
struct Collector {
  HTMLInfo *info;
  HTMLFindState *state;
  long long pos, from, to;
};

static bool Collect(void *closure, unsigned char, const char *at, const HTMLBox *leaf) {
  auto *c = static_cast<Collector *>(closure);
  const long long pos = c->pos++;
  if (pos < c->from) return true;
  if (pos >= c->to) return false;
  if (at == nullptr) return true;
  const auto a = reinterpret_cast<uintptr_t>(at);
  HTMLFindState *s = c->state;
  if (s->ranges.count > 0 && s->ranges.items[s->ranges.count - 1].hi == a) {
    s->ranges.items[s->ranges.count - 1].hi = a + 1;
  } else {
    *HTMLArrayPush(c->info, &s->ranges) = Range{a, a + 1};
  }
  // Leaves are made afresh for the walk: one is told from the next by where
  // it is.
  const HTMLRect r{leaf->x, leaf->y, leaf->width, leaf->height};
  if (s->rects.count == 0 || std::memcmp(&s->rects.items[s->rects.count - 1], &r, sizeof r) != 0)
    *HTMLArrayPush(c->info, &s->rects) = r;
  return true;
}

// Has the rectangles redrawn where they are in view.
static void Refresh(HTMLInfo *info, const HTMLArray<HTMLRect> &rects) {
  if (!HTMLCanDraw(info)) return;
  int ox, oy, vx, vy, vw, vh;
  HTMLDrawOrigin(info, &ox, &oy);
  GUIGetViewport(info->gui, &vx, &vy, &vw, &vh);
  const HTMLRect visible{vx, vy, vw, vh};
  for (size_t k = 0; k < rects.count; k++) {
    const HTMLRect &r = rects.items[k];
    if (!HTMLRectsMeet(r, visible)) continue;
    const long long x = std::max<long long>(r.x, vx) - ox, y = std::max<long long>(r.y, vy) - oy;
    const long long right = std::min<long long>(static_cast<long long>(r.x) + r.width, static_cast<long long>(vx) + vw) - ox;
    const long long bottom = std::min<long long>(static_cast<long long>(r.y) + r.height, static_cast<long long>(vy) + vh) - oy;
    if (x < SHRT_MIN || y < SHRT_MIN || right > SHRT_MAX || bottom > SHRT_MAX || right <= x || bottom <= y) continue;
    XClearArea(info->view.display, info->view.window, static_cast<int>(x), static_cast<int>(y),
               static_cast<unsigned>(right - x), static_cast<unsigned>(bottom - y), True);
  }
}

bool HTMLSearch(void *p, const char *text, int) {
  auto *info = static_cast<HTMLInfo *>(p);
  if (info->layout.root_box == nullptr || text == nullptr) return false;
  const std::string query = Normalize(text);
  if (query.empty()) return false;
  if (info->view.find == nullptr) {
    info->view.find = static_cast<HTMLFindState *>(MemCalloc(1, sizeof(HTMLFindState)));
    info->view.find->start = -1;
  }
  HTMLFindState *s = info->view.find;

  Matcher m{&query, std::vector<size_t>(query.size(), 0), 0, 0, s->start, -1, -1};
  for (size_t i = 1, k = 0; i < query.size(); i++) {
    while (k > 0 && query[i] != query[k]) k = m.fail[k - 1];
    if (query[i] == query[k]) k++;
    m.fail[i] = k;
  }
  WalkText(info, MatchChar, &m);
  const long long start = m.next >= 0 ? m.next : m.first;
  if (start < 0) return false;

  // The old highlight goes, the new one comes; both are redrawn once the
  // match is in view.
  HTMLArray<HTMLRect> old = s->rects;
  s->rects = HTMLArray<HTMLRect>{};
  s->ranges.count = 0;
  s->start = start;
  Collector c{info, s, 0, start, start + static_cast<long long>(query.size())};
  WalkText(info, Collect, &c);
  if (s->rects.count > 0 && info->gui != nullptr) {
    // The whole match, its start first when it does not fit.
    long long left = LLONG_MAX, top = LLONG_MAX, right = LLONG_MIN, bottom = LLONG_MIN;
    for (size_t k = 0; k < s->rects.count; k++) {
      const HTMLRect &r = s->rects.items[k];
      left = std::min<long long>(left, r.x);
      top = std::min<long long>(top, r.y);
      right = std::max<long long>(right, static_cast<long long>(r.x) + r.width);
      bottom = std::max<long long>(bottom, static_cast<long long>(r.y) + r.height);
    }
    const HTMLRect &start = s->rects.items[0];
    if (right - left > INT_MAX || bottom - top > INT_MAX) {
      GUIShowRect(info->gui, start.x, start.y, start.width, start.height);
    } else {
      GUIShowRect(info->gui, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top));
    }
  }
  Refresh(info, old);
  Refresh(info, s->rects);
  HTMLArrayFree(&old);
  return true;
}

bool HTMLFindHighlighted(const HTMLInfo *info, const char *text, size_t length, size_t *from,
                         size_t *to) {
  const HTMLFindState *s = info->view.find;
  if (s == nullptr || s->ranges.count == 0) return false;
  const auto lo = reinterpret_cast<uintptr_t>(text), hi = lo + length;
  for (size_t k = 0; k < s->ranges.count; k++) {
    const Range &r = s->ranges.items[k];
    if (r.hi <= lo || hi <= r.lo) continue;
    *from = std::max(r.lo, lo) - lo;
    *to = std::min(r.hi, hi) - lo;
    return true;
  }
  return false;
}

void HTMLFindDestroy(HTMLInfo *info) {
  HTMLFindState *s = info->view.find;
  if (s == nullptr) return;
  HTMLArrayFree(&s->ranges);
  HTMLArrayFree(&s->rects);
  MemFree(s);
  info->view.find = nullptr;
}
