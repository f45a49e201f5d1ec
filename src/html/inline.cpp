#include "html/inline.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "html/attr.h"
#include "html/fetch.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/load.h"
#include "html/map.h"
#include "html/module.h"
#include "markup/ml.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "pipeline/timeout.h"
#include "view/gui.h"
#include "view/render.h"

static constexpr unsigned kDefaultTimeOut = 10000;
static constexpr long long kDefaultMaxPixels = 1LL << 26;
static constexpr unsigned kMaxFetches = kHTMLMaxPictureFetches;

struct HTMLInline {
  HTMLInfo *info;
  HTMLInline *next;  // the document's images, newest first
  MLToken *token;
  HTMLEnv *element;  // the element laid out last; NULL before layout reaches the tag
  Data *data;        // NULL when no fetch could be made
  GUI *child;        // once the picture is being drawn
  Render *render;    // likewise
  const RenderHooks *renderer;  // the renderer of a picture waiting to be seen
  Task *activate;    // a seen picture's renderer on its way
  HTMLBox *box;
  Timeout *timeout;  // while delayed
  const HTMLInlineCallbacks *callbacks;  // NULL: the defaults
  void *closure;
  const char *usemap;
  int width, height;  // given (0 when not), or once known the picture's
  int hspace, vspace;
  bool ismap;
  bool given;     // the tag gives both width and height
  bool sized;     // width and height are known
  bool fetching;  // the fetch has not ended, stopped or been cancelled
  bool running;   // its fetch is in the pipeline (counted in HTMLInlines::running)
  bool queued;    // waiting for its fetch to start, from url
  bool reload_request;  // the waiting fetch bypasses the caches
  const char *url;      // the waiting fetch's URL, absolute
  HTMLInline *next_queued;
  bool failed;    // the picture cannot be shown
  bool delayed;   // holds a layout delay
  bool placed;    // box has its position
  bool seen;      // some part of box was drawn
  bool asked;     // on the list of pictures whose pixels are to be counted
  HTMLInline *next_asked;
  long long held;  // the picture's pixels, as last counted
};

struct HTMLInlines {
  HTMLInline *first;
  // The images by tag token: open addressing, a power of two slots, at most
  // half of them used.
  HTMLInline **slots;
  size_t capacity, count;
  unsigned timeout_ms;
  long long max_pixels;
  // The pixels the pictures hold, and the pictures that asked for the
  // pixels left since they were last counted (a picture's count changes
  // only once, right after it asked).
  long long held;
  HTMLInline *asked;
  // Fetches in the pipeline, and the pictures waiting to start theirs, in
  // document order (those no longer queued are skipped).
  unsigned running;
  HTMLInline *queue_first, *queue_last;
  Task *pump;
};

// ---------------------------------------------------------------------------
// The document's images.

static HTMLInlines *Images(HTMLInfo *info) {
  if (info->inlines != nullptr) return info->inlines;
  auto *all = MPNew<HTMLInlines>(info->pool);
  *all = HTMLInlines{};
  all->timeout_ms = kDefaultTimeOut;
  ResourceGetUInt(info->context, "html.inlineTimeOut", &all->timeout_ms);
  all->max_pixels = kDefaultMaxPixels;
  if (const char *v = ResourceGetString(info->context, "html.maxImagePixels")) {
    const long long n = std::atoll(v);
    if (n >= 1) all->max_pixels = n;
  }
  info->inlines = all;
  return all;
}

static size_t Slot(const HTMLInlines *all, const MLToken *token) {
  auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(token));
  h ^= h >> 29;
  h *= 0x9e3779b97f4a7c15ull;
  return static_cast<size_t>(h >> 20) & (all->capacity - 1);
}

static HTMLInline *Find(const HTMLInfo *info, const MLToken *token) {
  const HTMLInlines *all = info->inlines;
  if (all == nullptr || all->capacity == 0) return nullptr;
  for (size_t at = Slot(all, token);; at = (at + 1) & (all->capacity - 1)) {
    HTMLInline *inl = all->slots[at];
    if (inl == nullptr || inl->token == token) return inl;
  }
}

static void Insert(HTMLInlines *all, HTMLInline *inl) {
  size_t at = Slot(all, inl->token);
  while (all->slots[at] != nullptr) at = (at + 1) & (all->capacity - 1);
  all->slots[at] = inl;
}

static void Index(HTMLInlines *all, HTMLInline *inl) {
  if (2 * (all->count + 1) > all->capacity) {
    HTMLInline **old = all->slots;
    const size_t old_capacity = all->capacity;
    all->capacity = old_capacity == 0 ? 64 : 2 * old_capacity;
    all->slots = static_cast<HTMLInline **>(MemAlloc(all->capacity * sizeof *all->slots));
    CheckOrAbort(all->slots != nullptr, "inline images: out of memory");
    std::fill(all->slots, all->slots + all->capacity, nullptr);
    for (size_t i = 0; i < old_capacity; i++)
      if (old[i] != nullptr) Insert(all, old[i]);
    MemFree(old);
  }
  Insert(all, inl);
  all->count++;
}

// What a picture's renderer reports it holds.
static long long PixelsOf(const HTMLInline *inl) {
  return inl->render != nullptr ? std::max(RenderPixelsHeld(inl->render), 0LL) : 0;
}

// Kept up to date by counting again only the pictures that asked since the
// last count, so a page of many pictures costs a constant per picture.
static long long PixelsHeld(HTMLInfo *info) {
  HTMLInlines *all = Images(info);
  while (HTMLInline *inl = all->asked) {
    all->asked = inl->next_asked;
    inl->asked = false;
    const long long now = PixelsOf(inl);
    all->held += now - inl->held;
    inl->held = now;
  }
  return all->held;
}

// ---------------------------------------------------------------------------
// Boxes.

static HTMLInline *Of(const HTMLBox *box) { return static_cast<HTMLInline *>(box->closure); }

static void ActivateTask(void *closure);

// The ALT text of the picture, or NULL when it has none or an empty one.
static const char *AltOf(const HTMLInline *inl) {
  const char *alt = MLGetAttribute(inl->token, "alt");
  return alt != nullptr && *alt != '\0' ? alt : nullptr;
}

// The nested view covers a picture being drawn; one waiting to be seen is
// drawn from now on; one that cannot be shown is outlined in its place,
// with its ALT text inside.
static void DrawImage(HTMLInfo *info, HTMLBox *box, const HTMLRect &) {
  HTMLInline *inl = Of(box);
  if (inl->box != box) return;
  inl->seen = true;
  if (inl->renderer != nullptr && inl->activate == nullptr)
    inl->activate = TaskSchedule(info->context, ActivateTask, inl);
  if (!inl->failed) return;
  const HTMLRect picture{static_cast<int>(std::min<long long>(static_cast<long long>(box->x) + inl->hspace, INT_MAX)),
                         static_cast<int>(std::min<long long>(static_cast<long long>(box->y) + inl->vspace, INT_MAX)),
                         inl->width, inl->height};
  HTMLOutlineRect(info, picture.x, picture.y, picture.width - 1, picture.height - 1);
  if (const char *alt = AltOf(inl)) HTMLDrawTextIn(info, box->element, picture, alt, std::strlen(alt));
}

// The nested view goes where the picture is, once both exist.
static void MapChild(HTMLInline *inl) {
  int w, h;
  if (inl->child == nullptr || !inl->placed || !GUIGetDimensions(inl->child, &w, &h)) return;
  GUIMap(inl->child, inl->box->x + inl->hspace, inl->box->y + inl->vspace);
}

static void ImagePlaced(HTMLInfo *, HTMLBox *box) {
  HTMLInline *inl = Of(box);
  if (inl->box != box) return;
  inl->placed = true;
  MapChild(inl);
}

// Boxes come and go with a table's passes; the picture stays with the
// document.
static void DestroyImage(HTMLInfo *, HTMLBox *box) {
  HTMLInline *inl = Of(box);
  if (inl->box != box) return;
  inl->box = nullptr;
  inl->placed = false;
}

static const HTMLBoxKind kImageKind = {
    .name = "image", .draw = DrawImage, .destroy = DestroyImage, .placed = ImagePlaced,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// Sizes the nested view to the picture's place when nothing has sized it.
static void SizeChild(HTMLInline *inl) {
  int w, h;
  if (inl->child != nullptr && !GUIGetDimensions(inl->child, &w, &h))
    GUISetInitialDimensions(inl->child, inl->width, inl->height);
}

// A picture known not to show before its box is made, and whose tag gives
// no size, is its ALT text: a plain IMG's as words in the line (nothing for
// an empty ALT), another's (INPUT TYPE=IMAGE, which is clicked) as a box
// holding the text. True when no picture box is to be made.
static bool StandIn(HTMLInline *inl) {
  if (!inl->failed || inl->given) return false;
  const char *alt = MLGetAttribute(inl->token, "alt");
  if (alt == nullptr) return false;
  if (inl->callbacks == nullptr) {
    MLToken text{};
    text.text = alt;
    text.length = std::strlen(alt);
    text.type = ML_TEXT;
    HTMLTextWords(inl->info, inl->element, &text);
    return true;
  }
  if (*alt != '\0') HTMLTextInSize(inl->info, inl->element, alt, std::strlen(alt), &inl->width, &inl->height);
  return false;
}

static void MakeBox(HTMLInline *inl) {
  HTMLInfo *info = inl->info;
  if (StandIn(inl)) {
    inl->sized = true;
    return;
  }
  if (inl->width <= 0) inl->width = kHTMLImagePlaceholder;
  if (inl->height <= 0) inl->height = kHTMLImagePlaceholder;
  inl->sized = true;
  HTMLBox *box = HTMLBoxMake(info, inl->element, &kImageKind, inl->width + 2 * inl->hspace,
                             inl->height + 2 * inl->vspace, inl->height);
  box->closure = inl;
  HTMLAlignBox(box, inl->token, inl->height);
  inl->box = box;
  inl->placed = false;
  SizeChild(inl);
  HTMLBoxAdd(info, inl->element, box);
}

// ---------------------------------------------------------------------------
// The layout delay.

// Layout resumes from the task queue (HTMLContinueLayout), never inside the
// callback that ends the wait.
static void Release(HTMLInline *inl) {
  if (!inl->delayed) return;
  inl->delayed = false;
  TimeoutDestroy(inl->info->context, inl->timeout);
  inl->timeout = nullptr;
  HTMLContinueLayout(inl->info);
}

// Waiting is over (the size is known, or will never be): the box goes where
// layout stopped, and layout goes on.
static void StopWaiting(HTMLInline *inl) {
  if (!inl->delayed) return;
  MakeBox(inl);
  Release(inl);
}

static void TimedOut(Timeout *timeout, void *closure) {
  auto *inl = static_cast<HTMLInline *>(closure);
  TimeoutDestroy(inl->info->context, timeout);
  inl->timeout = nullptr;
  StopWaiting(inl);
}

static void DropRenderer(HTMLInline *inl) {
  if (inl->child != nullptr) GUISetRenderer(inl->child, nullptr);
  if (inl->render != nullptr) RenderDestroy(inl->render);
  inl->render = nullptr;
  if (inl->info->inlines != nullptr) inl->info->inlines->held -= inl->held;
  inl->held = 0;
  GUIDestroy(inl->child);
  inl->child = nullptr;
}

static void PumpTask(void *closure);

// The fetch has ended (or will never start): the next waiting one may go.
static void FetchOver(HTMLInline *inl) {
  inl->fetching = false;
  inl->queued = false;
  if (!inl->running) return;
  inl->running = false;
  HTMLInlines *all = inl->info->inlines;
  all->running--;
  if (all->queue_first != nullptr && all->pump == nullptr)
    all->pump = TaskSchedule(inl->info->context, PumpTask, inl->info);
}

// The picture cannot be shown: its box stays, outlined.
static void Fail(HTMLInline *inl) {
  if (inl->failed) return;
  inl->failed = true;
  if (inl->data != nullptr && inl->fetching) DataCancel(inl->data, false);
  FetchOver(inl);
  inl->renderer = nullptr;
  TaskRemove(inl->info->context, inl->activate);
  inl->activate = nullptr;
  DropRenderer(inl);
  // What the fetch holds (its source, request and buffers: some 24 KB) is
  // of no more use: a page of missing pictures costs their boxes only.
  DataDestroy(inl->data);
  inl->data = nullptr;
  if (inl->delayed) {
    StopWaiting(inl);
  } else if (inl->box != nullptr && inl->placed) {
    HTMLDamage(inl->info, HTMLRect{inl->box->x, inl->box->y, inl->box->width, inl->box->height});
  }
}

// The fetch is over: a picture that shows nothing by now never will (one
// waiting to be seen is judged once it is drawn).
static void Finish(HTMLInline *inl) {
  FetchOver(inl);
  if (inl->renderer != nullptr) return;
  if (inl->render != nullptr) RenderEnd(inl->render);
  if (inl->render == nullptr || RenderPixelsHeld(inl->render) <= 0) Fail(inl);
}

// ---------------------------------------------------------------------------
// The picture's renderer and its view.

// The nested view's size notice: the picture's size, which an image without
// WIDTH and HEIGHT takes.
static void ChildSized(GUI *, void *closure, int width, int height) {
  auto *inl = static_cast<HTMLInline *>(closure);
  if (inl->box == nullptr && !inl->sized) {
    inl->width = std::clamp(width, 1, kHTMLNumberLimit);
    inl->height = std::clamp(height, 1, kHTMLNumberLimit);
    inl->sized = true;
    StopWaiting(inl);
  }
  if (inl->box != nullptr) MapChild(inl);
}

// The area of the picture's client-side map under (x, y), or NULL. A map
// of another document is reported once: from then on the picture has none.
static const MLToken *MapArea(HTMLInline *inl, int x, int y) {
  if (inl->usemap == nullptr) return nullptr;
  bool foreign = false;
  const MLToken *area = HTMLMapArea(inl->info, inl->usemap, x, y, &foreign);
  if (foreign) inl->usemap = nullptr;
  return area;
}

// The link around the picture, if any.
static const MLToken *LinkOf(const HTMLInline *inl) {
  return inl->element != nullptr ? inl->element->anchor : nullptr;
}

// A click inside the picture goes where a map area or the enclosing link
// leads, by the link unit's rules (fragments, targets, ISMAP coordinates).
static int DefaultSelect(HTMLInline *inl, int x, int y, RenderClick click) {
  HTMLInfo *info = inl->info;
  if (inl->box == nullptr || info->render == nullptr) return 0;
  // An area is followed as a link is: its own "target" counts.
  if (const MLToken *area = MapArea(inl, x, y)) {
    HTMLFollowLink(info, area, x, y, click, false);
    return 0;
  }
  if (const MLToken *anchor = LinkOf(inl)) HTMLFollowLink(info, anchor, x, y, click, inl->ismap);
  return 0;
}

static int DefaultMotion(HTMLInline *inl, int x, int y) {
  HTMLInfo *info = inl->info;
  if (inl->box == nullptr || info->render == nullptr) return 0;
  if (const MLToken *area = MapArea(inl, x, y)) {
    HTMLShowLink(info, MLGetAttribute(area, "href"));
    return 0;
  }
  if (const MLToken *anchor = LinkOf(inl))
    HTMLShowLink(info, MLGetAttribute(anchor, "href"), inl->ismap, x, y);
  return 0;
}

static int ParentSelect(void *instance, int x, int y, RenderClick click) {
  auto *inl = static_cast<HTMLInline *>(instance);
  if (inl->callbacks != nullptr)
    return inl->callbacks->select != nullptr ? inl->callbacks->select(inl->closure, x, y, click) : 0;
  return DefaultSelect(inl, x, y, click);
}

static int ParentMotion(void *instance, int x, int y) {
  auto *inl = static_cast<HTMLInline *>(instance);
  if (inl->callbacks != nullptr)
    return inl->callbacks->motion != nullptr ? inl->callbacks->motion(inl->closure, x, y) : 0;
  return DefaultMotion(inl, x, y);
}

static long long ParentPixelsLeft(void *instance) {
  auto *inl = static_cast<HTMLInline *>(instance);
  HTMLInlines *all = Images(inl->info);
  const long long left = std::max(all->max_pixels - PixelsHeld(inl->info), 0LL);
  if (!inl->asked) {
    inl->asked = true;
    inl->next_asked = all->asked;
    all->asked = inl;
  }
  return left;
}

// The hooks the picture's renderer sees as its parent's.
static const RenderHooks kParentHooks = {
    .content = nullptr, .closure = nullptr, .init = nullptr, .add = nullptr, .end = nullptr,
    .destroy = nullptr, .expose = nullptr, .cancel = nullptr, .getstate = nullptr,
    .class_destroy = nullptr, .title = nullptr, .search = nullptr, .select = ParentSelect,
    .motion = ParentMotion, .pixels_held = nullptr, .pixels_left = ParentPixelsLeft,
    .freestate = nullptr,
};

// ---------------------------------------------------------------------------
// The fetch.

// The picture's view and renderer; what has arrived goes to it at once.
static void Activate(HTMLInline *inl, const RenderHooks *hooks) {
  HTMLInfo *info = inl->info;
  inl->renderer = nullptr;
  inl->child = GUICreate(info->context, info->gui, ChildSized, inl);
  if (inl->box != nullptr || (inl->width > 0 && inl->height > 0))
    GUISetInitialDimensions(inl->child, inl->width, inl->height);
  if (inl->box != nullptr) MapChild(inl);
  Render *owner = info->render;
  inl->render = RenderCreate(info->context, inl->child, inl->data, hooks, &kParentHooks, inl,
                             nullptr, owner != nullptr ? owner->action_fn : nullptr,
                             owner != nullptr ? owner->action_closure : nullptr,
                             owner != nullptr ? owner->message_fn : nullptr);
  if (inl->render == nullptr) {
    Fail(inl);
    return;
  }
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(inl->data, &bytes, &length, &mime);
  if (length > 0) RenderAdd(inl->render);
  if (!inl->fetching) Finish(inl);
}

static void ActivateTask(void *closure) {
  auto *inl = static_cast<HTMLInline *>(closure);
  inl->activate = nullptr;
  if (inl->renderer != nullptr) Activate(inl, inl->renderer);
}

// The content type is known. A picture whose place is reserved waits to be
// decoded until some of it is drawn: a long page's pictures far below the
// view cost nothing but their bytes until the reader gets there. One without
// a size is decoded now, for its size.
static void DataInit(Data *, void *closure) {
  auto *inl = static_cast<HTMLInline *>(closure);
  HTMLInfo *info = inl->info;
  const RenderHooks *hooks = RenderFind(info->context, DataGetField(inl->data, "content-type"));
  if (hooks == nullptr) {
    Fail(inl);
    return;
  }
  if (inl->sized && !inl->seen) {
    inl->renderer = hooks;
    return;
  }
  Activate(inl, hooks);
}

static void DataAdd(void *closure) {
  auto *inl = static_cast<HTMLInline *>(closure);
  if (inl->render != nullptr) RenderAdd(inl->render);
}

static void DataEnd(void *closure) { Finish(static_cast<HTMLInline *>(closure)); }

static void DataStop(void *closure, const char *) {
  auto *inl = static_cast<HTMLInline *>(closure);
  FetchOver(inl);
  Fail(inl);
}

static void DataMessage(void *closure, const char *text) {
  HTMLInfo *info = static_cast<HTMLInline *>(closure)->info;
  if (info->render != nullptr) RenderSendMessage(info->render, text);
}

static const DataCallbacks kDataCallbacks = {
    .reserved = nullptr, .init = DataInit, .add = DataAdd, .end = DataEnd, .stop = DataStop,
    .message = DataMessage,
};

// The picture's fetch, into the pipeline (request owned).
static void StartFetch(HTMLInline *inl, Request *request) {
  HTMLInlines *all = inl->info->inlines;
  inl->data = DataCreate(inl->info->context, request, &kDataCallbacks, inl);
  if (inl->data == nullptr) {
    inl->fetching = false;
    inl->failed = true;
    return;
  }
  inl->running = true;
  all->running++;
}

// A new image of the document for the tag token, its fetch started, waiting
// to start (beyond kMaxFetches) or failed at once; NULL when nothing is to
// be made of it.
static HTMLInline *NewImage(HTMLInfo *info, MLToken *token, const char *src) {
  Request *request = nullptr;
  // Without a view, or once the document is stopped, nothing is fetched.
  bool refused = info->gui == nullptr || info->stopped;
  if (!refused) {
    request = HTMLRequestByItself(info, src, &refused);
    if (request == nullptr && !refused) return nullptr;
    if (request != nullptr && RequestAddRendererTypes(info->context, request, "image/*") == 0) {
      RequestDestroy(request);
      return nullptr;
    }
  }
  auto *inl = HTMLNew<HTMLInline>(info);
  inl->info = info;
  inl->token = token;
  inl->width = std::max(HTMLGetNumber(token, "width", 0), 0);
  inl->height = std::max(HTMLGetNumber(token, "height", 0), 0);
  inl->hspace = std::max(HTMLGetNumber(token, "hspace", 0), 0);
  inl->vspace = std::max(HTMLGetNumber(token, "vspace", 0), 0);
  inl->given = inl->sized = inl->width > 0 && inl->height > 0;
  inl->usemap = MLGetAttribute(token, "usemap");
  inl->ismap = MLGetAttribute(token, "ismap") != nullptr;
  HTMLInlines *all = Images(info);
  inl->next = all->first;
  all->first = inl;
  Index(all, inl);
  if (refused) {
    inl->failed = true;
    return inl;
  }
  inl->fetching = true;
  if (all->running < kMaxFetches) {
    StartFetch(inl, request);
    return inl;
  }
  inl->queued = true;
  inl->url = MPStrDup(info->pool, RequestGetURL(request));
  inl->reload_request = request->reload;
  RequestDestroy(request);
  if (all->queue_last != nullptr) {
    all->queue_last->next_queued = inl;
  } else {
    all->queue_first = inl;
  }
  all->queue_last = inl;
  return inl;
}

// Starts the fetches waiting, as far as the limit allows, in document order.
static void PumpTask(void *closure) {
  HTMLInfo *info = static_cast<HTMLInfo *>(closure);
  HTMLInlines *all = info->inlines;
  all->pump = nullptr;
  while (all->running < kMaxFetches && all->queue_first != nullptr) {
    HTMLInline *inl = all->queue_first;
    all->queue_first = inl->next_queued;
    if (all->queue_first == nullptr) all->queue_last = nullptr;
    inl->next_queued = nullptr;
    if (!inl->queued) continue;
    inl->queued = false;
    Request *request = RequestCreate(info->context, inl->url, nullptr);
    if (request != nullptr) RequestSetReload(request, inl->reload_request);
    if (request != nullptr && RequestAddRendererTypes(info->context, request, "image/*") == 0) {
      RequestDestroy(request);
      request = nullptr;
    }
    if (request == nullptr) {
      Fail(inl);
      continue;
    }
    StartFetch(inl, request);
  }
}

// ---------------------------------------------------------------------------
// Interface.

int HTMLImageCheck(HTMLInfo *info, HTMLEnv *, MLToken *token) {
  if (const char *src = MLGetAttribute(token, "src")) HTMLInlineFetch(info, token, src);
  return kHTMLCheckGoOn;
}

void HTMLImageBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  if (const char *src = MLGetAttribute(token, "src"))
    HTMLInlineCreate(info, element, token, src, nullptr, nullptr);
}

void HTMLInlineFetch(HTMLInfo *info, MLToken *token, const char *src) {
  if (info->gui == nullptr || info->stopped || Find(info, token) != nullptr) return;
  NewImage(info, token, src);
}

HTMLInline *HTMLInlineCreate(HTMLInfo *info, HTMLEnv *element, MLToken *token, const char *src,
                             const HTMLInlineCallbacks *callbacks, void *closure) {
  HTMLInline *inl = Find(info, token);
  if (inl == nullptr) inl = NewImage(info, token, src);
  if (inl == nullptr) return nullptr;
  inl->element = element;
  inl->callbacks = callbacks;
  inl->closure = closure;
  if (inl->sized || inl->failed) {
    MakeBox(inl);
    return inl;
  }
  inl->delayed = true;
  HTMLDelayLayout(info);
  inl->timeout = TimeoutCreate(info->context, Images(info)->timeout_ms, TimedOut, inl);
  return inl;
}

void HTMLInlinesCancel(HTMLInfo *info) {
  if (info->inlines == nullptr) return;
  for (HTMLInline *inl = info->inlines->first; inl != nullptr; inl = inl->next) {
    if (!inl->fetching) continue;
    if (inl->data != nullptr) DataCancel(inl->data, false);
    Finish(inl);
  }
}

void HTMLInlinesDestroy(HTMLInfo *info) {
  HTMLInlines *all = info->inlines;
  if (all == nullptr) return;
  for (HTMLInline *inl = all->first; inl != nullptr; inl = inl->next) {
    TimeoutDestroy(info->context, inl->timeout);
    TaskRemove(info->context, inl->activate);
    DropRenderer(inl);
    DataDestroy(inl->data);
  }
  TaskRemove(info->context, all->pump);
  MemFree(all->slots);
  info->inlines = nullptr;
}

long long HTMLInlinesPixels(HTMLInfo *info) {
  return info->inlines != nullptr ? PixelsHeld(info) : 0;
}

bool HTMLInlinesSettled(const HTMLInfo *info) {
  if (info->inlines == nullptr) return true;
  for (const HTMLInline *inl = info->inlines->first; inl != nullptr; inl = inl->next)
    if (inl->fetching || inl->delayed || inl->activate != nullptr) return false;
  return true;
}
