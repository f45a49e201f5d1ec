#include "html/frame.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/head.h"
#include "browser/stack.h"
#include "browser/state.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "html/attr.h"
#include "html/fetch.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "markup/ml.h"
#include "pipeline/request.h"
#include "pipeline/task.h"
#include "view/gui.h"
#include "view/render.h"

// The document's frames, once it has one.
struct HTMLFrames {
  HTMLFrame *first, *last;
};

// ---------------------------------------------------------------------------
// Sizes.

namespace {

// Percent lives only until the first loop of HTMLFrameSizes, which turns it into Pixels; the
// second loop meets Pixels and Share alone.
enum class Unit : unsigned char { Pixels, Percent, Share };

struct Entry {
  Unit unit;
  long long value;
};

}  // namespace

// One entry of a size list: blanks, a number (a fraction is dropped), then
// "%" or "*" or nothing.
static Entry ParseEntry(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') at++;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) at++;
  long long n = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
    // Clamped after each digit, so a long run of digits stays at the limit instead of overflowing.
    n = std::min(n * 10 + (text[at] - '0'), static_cast<long long>(kHTMLNumberLimit));
    digits = true;
  }
  if (at < text.size() && text[at] == '.')
    for (at++; at < text.size() && text[at] >= '0' && text[at] <= '9';) at++;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') at++;
  // A negative number becomes 0 but keeps its unit: "-5*" is a share of weight 0, while a bare "*"
  // has weight 1.
  if (negative) n = 0;
  if (at < text.size() && text[at] == '%') return {Unit::Percent, n};
  if (at < text.size() && text[at] == '*') return {Unit::Share, digits ? n : 1};
  return {Unit::Pixels, n};
}

// Adds up the fixed lengths and the share weights first, then sizes each entry from those sums.
// Along 400, "25%,*,2*" has 100 fixed and 300 left for 3 shares, which gives 100, 100 and 200. A
// null or empty list gives no sizes.
std::vector<int> HTMLFrameSizes(const char *list, int total) {
  std::vector<Entry> entries;
  std::string_view rest = list != nullptr ? list : "";
  // An empty entry before a comma counts as 0 pixels, but a trailing comma adds nothing: "100," is
  // one entry.
  while (entries.size() < kHTMLMaxFrameSizes && !rest.empty()) {
    const size_t comma = rest.find(',');
    entries.push_back(ParseEntry(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  total = std::max(total, 0);
  long long fixed = 0, shares = 0;
  for (Entry &e : entries) {
    if (e.unit == Unit::Percent) e = {Unit::Pixels, total * e.value / 100};
    (e.unit == Unit::Share ? shares : fixed) += e.value;
  }
  std::vector<int> sizes(entries.size(), 0);
  // Too much asked for: the fixed sizes shrink to the length in proportion,
  // the last one taking what rounding leaves.
  const bool shrink = fixed > total;
  const long long left = shrink ? 0 : total - fixed;
  long long given = 0, last = -1;
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry &e = entries[i];
    long long size = 0;
    if (e.unit == Unit::Pixels) {
      // Shrinking implies fixed > total >= 0, so the divisor is never 0. "300,300" along 400 gives
      // 300 * 400 / 600 = 200 each.
      size = shrink ? e.value * total / fixed : e.value;
      if (shrink && e.value > 0) last = static_cast<long long>(i);
    } else if (shares > 0) {
      size = left * e.value / shares;
      if (e.value > 0 && !shrink) last = static_cast<long long>(i);
    }
    sizes[i] = static_cast<int>(size);
    given += size;
  }
  // What rounding kept back goes to the last entry that shares the rest
  // (or, shrinking, the last fixed one), so the sizes fill the length.
  const long long target = shrink ? total : (shares > 0 ? total : given);
  // Each division rounds down: "*,*,*" along 100 gives 33 three times, and the last becomes 34.
  // Without shares or shrinking, target equals given, so "100,100" along 400 leaves 200 unused.
  if (last >= 0 && target > given) sizes[last] += static_cast<int>(target - given);
  return sizes;
}

// ---------------------------------------------------------------------------
// The document's frames.

static HTMLFrames *Frames(HTMLInfo *info) {
  // Made with the first frame, so a null info->frames tells the other functions there is nothing
  // to do. NewFrame relies on the new record's pointers starting out null.
  if (info->frames == nullptr) info->frames = HTMLNew<HTMLFrames>(info);
  return info->frames;
}

const HTMLFrame *HTMLFirstFrame(const HTMLInfo *info) {
  return info->frames != nullptr ? info->frames->first : nullptr;
}

static HTMLFrame *NewFrame(HTMLInfo *info, MLToken *token) {
  auto *frame = HTMLNew<HTMLFrame>(info);
  frame->info = info;
  frame->name = MLGetAttribute(token, "name");
  frame->src = MLGetAttribute(token, "src");
  HTMLFrames *all = Frames(info);
  if (all->last != nullptr) {
    all->last->next = frame;
  } else {
    all->first = frame;
  }
  all->last = frame;
  return frame;
}

// 0 for a head's own view, 1 for a frame in it. StartFrame tests the parent's depth, so with the
// limit at 8 a stack at depth 7 may still hold frames and one at depth 8 may not.
static int StackDepth(const Stack *stack) {
  int depth = 0;
  for (const Stack *s = stack->parent; s != nullptr; s = s->parent) depth++;
  return depth;
}

static int FramesInHead(BrowserContext *ctx, const Head *head) {
  int n = 0;
  for (const Stack *s : ctx->browser->stacks) n += s->head == head && s->parent != nullptr;
  return n;
}

static void Refuse(HTMLInfo *info, HTMLFrame *frame, const char *why) {
  frame->refused = true;
  if (frame->request != nullptr) RequestDestroy(frame->request);
  frame->request = nullptr;
  const std::string text = std::string(why) + "; not loaded: " + (frame->src != nullptr ? frame->src : "");
  frame->why = MPStrDup(info->pool, text.c_str());
  if (info->render != nullptr) RenderSendMessage(info->render, text.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Makes the frame's view at its rectangle and loads its document, within
// the limits. Nothing without a view of the document's own, or for a frame
// without a size.
static void FrameFailed(void *closure, const char *why);

static void StartFrame(HTMLInfo *info, HTMLFrame *frame) {
  if (frame->stack != nullptr || frame->refused || frame->why != nullptr || info->gui == nullptr ||
      info->stopped)
    return;
  if (frame->width <= 0 || frame->height <= 0) return;
  Stack *own = StackFromGUI(info->context, info->gui);
  if (own == nullptr) return;
  if (StackDepth(own) >= kHTMLMaxFrameDepth) return Refuse(info, frame, "Frames nested too deep");
  if (FramesInHead(info->context, own->head) >= kHTMLMaxFramesPerHead)
    return Refuse(info, frame, "Too many frames in this window");
  Request *request = frame->request;
  frame->request = nullptr;
  if (request == nullptr) request = HTMLRequestByItself(info, frame->src);
  if (request == nullptr) return;
  frame->stack = StackCreateChild(own, frame->x, frame->y, frame->width, frame->height);
  if (frame->inline_frame) StackSetFailureNotice(frame->stack, FrameFailed, frame);
  StackOpen(frame->stack, request);
}

static void StopFrame(HTMLFrame *frame) {
  StackDestroy(frame->stack);
  frame->stack = nullptr;
  TaskRemove(frame->info->context, frame->drop);
  frame->drop = nullptr;
}

// An inline frame whose document did not come: its empty view goes (from a
// task: the notice comes from inside the view's own load), and its box says
// why in its place.
static void DropFailedView(void *closure) {
  auto *frame = static_cast<HTMLFrame *>(closure);
  frame->drop = nullptr;
  StopFrame(frame);
  if (frame->box != nullptr)
    HTMLDamage(frame->info, HTMLRect{frame->box->x, frame->box->y, frame->box->width, frame->box->height});
}

static void FrameFailed(void *closure, const char *why) {
  auto *frame = static_cast<HTMLFrame *>(closure);
  frame->why = MPStrDup(frame->info->pool, why);
  if (frame->drop == nullptr) frame->drop = TaskSchedule(frame->info->context, DropFailedView, frame);
}

// ---------------------------------------------------------------------------
// FRAMESET and FRAME.

static HTMLFrameSet *SetOf(const HTMLEnv *element) {
  // The tag is checked before the cast because the type of data depends on the element. The result
  // is still null before the FRAMESET's begin handler has run.
  return element != nullptr && element->tag->id == HTMLTagId::Frameset
             ? static_cast<HTMLFrameSet *>(element->data)
             : nullptr;
}

// Positions stay ints however many frames a page lines up.
static int Advance(int at, int by) {
  return static_cast<int>(std::min<long long>(static_cast<long long>(at) + by, INT_MAX / 2));
}

// The next size of set, and its running position moved past it; the
// rectangle of that slot in *x, *y, *w, *h.
static void TakeSlot(HTMLFrameSet *set, int *x, int *y, int *w, int *h) {
  // Frames and nested framesets draw on the same sizes, in document order. With sizes 100 and 300
  // in a set 300 high at 0,0, the first slot is 100 x 300 at x 0, the second 300 x 300 at x 100,
  // and a third starts at x 400 with the extra size.
  const int s = set->current < set->count ? set->sizes[set->current] : kHTMLExtraFrameSize;
  set->current++;
  *x = set->run_x;
  *y = set->run_y;
  if (set->orientation == HTMLFrameOrientation::Rows) {
    *w = set->width;
    *h = s;
    set->run_y = Advance(set->run_y, s);
  } else {
    *w = s;
    *h = set->height;
    set->run_x = Advance(set->run_x, s);
  }
}

void HTMLFramesetBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  if (element->data != nullptr) return;
  auto *set = HTMLNew<HTMLFrameSet>(info);
  HTMLFrameSet *parent = SetOf(element->parent);
  if (parent != nullptr) {
    TakeSlot(parent, &set->x, &set->y, &set->width, &set->height);
  } else {
    int width = info->layout.viewport_width, height = info->layout.viewport_height;
    if (info->gui != nullptr) {
      GUISetScrollBar(info->gui, false);
      GUIGetDimensions(info->gui, &width, &height);
    }
    set->width = width;
    set->height = height;
  }
  const char *rows = MLGetAttribute(token, "rows");
  const char *cols = rows == nullptr ? MLGetAttribute(token, "cols") : nullptr;
  set->orientation = cols != nullptr ? HTMLFrameOrientation::Columns : HTMLFrameOrientation::Rows;
  if (rows != nullptr || cols != nullptr) {
    const std::vector<int> sizes =
        HTMLFrameSizes(rows != nullptr ? rows : cols, rows != nullptr ? set->height : set->width);
    set->count = sizes.size();
    set->sizes = static_cast<int *>(HTMLAlloc(info, std::max<size_t>(sizes.size(), 1) * sizeof(int)));
    std::copy(sizes.begin(), sizes.end(), set->sizes);
  }
  set->run_x = set->x;
  set->run_y = set->y;
  element->data = set;
  info->framesets.PushFront(set);
}

void HTMLFramesetEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  // Only the set's direct frames are started; a nested FRAMESET has started its own at its earlier
  // end.
  if (HTMLFrameSet *set = SetOf(element))
    for (HTMLFrame *frame = set->first; frame != nullptr; frame = frame->set_next) StartFrame(info, frame);
}

// A FRAME without "src", or one that cannot be requested, keeps its
// rectangle empty.
void HTMLFrameBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLFrameSet *set = SetOf(element);
  if (set == nullptr) return;
  HTMLFrame *frame = NewFrame(info, token);
  // The slot is taken even without "src", so the frames that follow keep their places.
  TakeSlot(set, &frame->x, &frame->y, &frame->width, &frame->height);
  if (set->last != nullptr) {
    set->last->set_next = frame;
  } else {
    set->first = frame;
  }
  set->last = frame;
}

// ---------------------------------------------------------------------------
// IFRAME.

static HTMLFrame *FrameOf(const HTMLBox *box) { return static_cast<HTMLFrame *>(box->closure); }

// A frame left empty (by the limits, or as its document did not come) is
// outlined where it would be, with a line saying why.
static void DrawInlineFrame(HTMLInfo *info, HTMLBox *box, const HTMLRect &) {
  const HTMLFrame *frame = FrameOf(box);
  if (frame->why == nullptr || frame->stack != nullptr) return;
  HTMLOutlineRect(info, box->x, box->y, box->width - 1, box->height - 1);
  HTMLDrawTextIn(info, box->element, HTMLRect{box->x, box->y, box->width, box->height}, frame->why,
                 std::strlen(frame->why));
}

static void InlineFramePlaced(HTMLInfo *info, HTMLBox *box) {
  HTMLFrame *frame = FrameOf(box);
  // Only the box the frame currently points to may move or start it. The position is copied first
  // because StartFrame creates the view from it.
  if (frame->box != box) return;
  frame->x = box->x;
  frame->y = box->y;
  StartFrame(info, frame);
}

static void DestroyInlineFrame(HTMLInfo *, HTMLBox *box) {
  HTMLFrame *frame = FrameOf(box);
  if (frame->box != box) return;
  // The frame record stays in the document's chain; only its link to the box and its stack go.
  frame->box = nullptr;
  StopFrame(frame);
}

static const HTMLBoxKind kInlineFrameKind = {
    .name = "iframe", .draw = DrawInlineFrame, .destroy = DestroyInlineFrame,
    .placed = InlineFramePlaced, .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// "width" or "height": pixels, or with "%" a part of whole; absent or
// negative, the default side given.
static int Side(const MLToken *token, const char *name, int whole, int side) {
  const int n = HTMLGetNumber(token, name, -1);
  if (n < 0) return side;
  const char *value = MLGetAttribute(token, name);
  if (std::strchr(value, '%') != nullptr)
    return static_cast<int>(std::min<long long>(static_cast<long long>(std::max(whole, 0)) * n / 100,
                                                kHTMLNumberLimit));
  return n;
}

void HTMLInlineFrameBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  if (MLGetAttribute(token, "src") == nullptr) return;
  HTMLFrame *frame = NewFrame(info, token);
  frame->inline_frame = true;
  frame->width = Side(token, "width", HTMLElementWidth(info, element), kHTMLInlineFrameWidth);
  frame->height = Side(token, "height", info->layout.viewport_height, kHTMLInlineFrameHeight);
  HTMLBox *box = HTMLBoxMake(info, element, &kInlineFrameKind, frame->width, frame->height, frame->height);
  box->closure = frame;
  HTMLAlignBox(box, token, frame->height);
  frame->box = box;
  HTMLBoxAdd(info, element, box);
}

// ---------------------------------------------------------------------------
// Targets.

static Stack *RootOf(Stack *stack) {
  while (stack->parent != nullptr) stack = stack->parent;
  return stack;
}

// The frames named target in the documents shown in head, the refused
// ones left out.
static std::vector<HTMLFrame *> NamedFrames(HTMLInfo *info, const Head *head, const char *target) {
  std::vector<HTMLInfo *> documents;
  for (HTMLInfo *doc : info->klass->documents) documents.push_back(doc);
  std::vector<HTMLFrame *> frames;
  for (HTMLInfo *doc : documents) {
    if (doc->frames == nullptr || doc->gui == nullptr) continue;
    const Stack *shown_in = StackFromGUI(doc->context, doc->gui);
    if (shown_in == nullptr || shown_in->head != head) continue;
    for (HTMLFrame *f = doc->frames->first; f != nullptr; f = f->next)
      if (!f->refused && f->name != nullptr && strcasecmp(f->name, target) == 0) frames.push_back(f);
  }
  return frames;
}

bool HTMLFrameTarget(HTMLInfo *info, Request *request, const char *target, RenderVerb verb) {
  if (verb != RenderVerb::open || info->gui == nullptr) return false;
  Stack *own = StackFromGUI(info->context, info->gui);
  if (own == nullptr) return false;
  Stack *to = nullptr;
  if (strcasecmp(target, "_blank") == 0) {
    HeadCreate(info->context, request, nullptr);
    return true;
  }
  if (strcasecmp(target, "_top") == 0) to = RootOf(own);
  if (strcasecmp(target, "_self") == 0) to = own;
  if (strcasecmp(target, "_parent") == 0) to = own->parent != nullptr ? own->parent : own;
  if (to != nullptr) {
    StackAction(to, request, verb);
    return true;
  }
  const std::vector<HTMLFrame *> frames = NamedFrames(info, own->head, target);
  if (frames.empty()) return false;
  // Each frame is given a request of its own: a request belongs to the one
  // load it is handed to. One click is one thing asked for: only one of the
  // loads is the user's, so a type no frame shows starts one viewer.
  for (size_t i = 0; i < frames.size(); i++) {
    HTMLFrame *f = frames[i];
    Request *r = i + 1 < frames.size() ? RequestCopy(info->context, request) : request;
    if (r == nullptr) continue;
    if (r != request) r->user_action = false;
    if (f->stack != nullptr) {
      StackAction(f->stack, r, verb);
    } else {
      if (f->request != nullptr) RequestDestroy(f->request);
      f->request = r;
      // A frame whose document did not come tries the new one.
      if (f->why != nullptr && !f->refused && f->box != nullptr) {
        f->why = nullptr;
        StartFrame(f->info, f);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Life cycle.

void HTMLFramesCancel(HTMLInfo *info) {
  // Stacks and waiting requests are kept; only the loads stop.
  if (info->frames == nullptr) return;
  for (HTMLFrame *f = info->frames->first; f != nullptr; f = f->next)
    if (f->stack != nullptr) StackCancel(f->stack);
}

void HTMLFramesDestroy(HTMLInfo *info) {
  if (info->frames == nullptr) return;
  for (HTMLFrame *f = info->frames->first; f != nullptr; f = f->next) {
    StopFrame(f);  // its task too
    if (f->request != nullptr) RequestDestroy(f->request);
    f->request = nullptr;
  }
  info->frames = nullptr;
}
