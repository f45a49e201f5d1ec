#include "browser/stack.h"

#include <strings.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "browser/download.h"
#include "browser/head.h"
#include "browser/state.h"
#include "browser/viewer.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "view/gui.h"
#include "view/render.h"

// ---------------------------------------------------------------------------
// Hand-offs to the windows that take documents this view does not show.

// What the message line says of a load that ends without a document; the
// failure notice hears it too while nothing is on show.
static void SayFailed(Stack *stack, const char *text) {
  HeadPrintMessage(stack->head, text);
  if (stack->fail_fn != nullptr && stack->render == nullptr) stack->fail_fn(stack->fail_closure, text);
}

static void StackSay(Stack *stack, const char *format, const char *what) {
  char text[600];
  std::snprintf(text, sizeof text, format, what != nullptr ? what : "");
  HeadPrintMessage(stack->head, text);
}

static long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Download and viewer windows open only for what the user asked for, and only
// a few in any one second: a page cannot bury the screen in windows, and
// neither can a key held down on a button.
static bool StackMayOpenWindow(Stack *stack, const Request *request) {
  BrowserContext *ctx = stack->ctx;
  if (!request->user_action) {
    StackSay(stack, "Not opened (the page asked for it, not you): %s", RequestGetURL(request));
    return false;
  }
  constexpr int kSlots = sizeof ctx->browser->window_starts / sizeof ctx->browser->window_starts[0];
  long long now = NowMilliseconds();
  long long &oldest = ctx->browser->window_starts[ctx->browser->next_window_start];
  if (oldest != 0 && now - oldest < 1000) {
    StackSay(stack, "Too many windows at once; not opened: %s", RequestGetURL(request));
    return false;
  }
  oldest = now;
  ctx->browser->next_window_start = (ctx->browser->next_window_start + 1) % kSlots;
  return true;
}

// Hands request to start (DownloadStart, ViewerStart) when a window may open.
static void StackStartWindow(Stack *stack, Request *request,
                             void (*start)(BrowserContext *, Request *)) {
  if (StackMayOpenWindow(stack, request))
    start(stack->ctx, request);
  else
    RequestDestroy(request);
}

// ---------------------------------------------------------------------------
// History records.

StackFormData::~StackFormData() {
  volatile char *p = body.data();
  for (size_t i = 0; i < body.size(); i++) p[i] = 0;
}

// The form data of a request that sent a body other than a GET's query.
static StackFormData *FormDataOf(const Request *request) {
  if (request == nullptr || request->method == nullptr || request->body == nullptr ||
      strcasecmp(request->method, "GET") == 0)
    return nullptr;
  auto *form = new StackFormData;
  form->method = request->method;
  form->body.assign(request->body, static_cast<size_t>(request->body_length));
  if (request->body_type != nullptr) form->type = request->body_type;
  return form;
}

// What an entry holds beside its URL: its view state and form data go with
// it when it leaves the history.
static void ReleaseEntry(StackHistory *e) {
  RenderStateRelease(&e->state);
  delete e->form;
  e->form = nullptr;
}

// Gives the entry a new view state; the one it had is freed.
static void SetState(StackHistory *e, RenderState state) {
  RenderStateRelease(&e->state);
  e->state = state;
}

static StackHistory *NewEntry(Stack *stack, const char *url, RenderState state,
                              StackFormData *form) {
  StackHistory *e = stack->spare_history;
  if (e != nullptr) {
    stack->spare_history = e->next;
  } else {
    e = MPNew<StackHistory>(stack->pool);
  }
  // Back, Reload and redisplay push the URL they just dropped: the string of
  // the recycled entry is still in url_pool and can be used again.
  if (e->url == nullptr || std::strcmp(e->url, url) != 0) e->url = MPStrDup(stack->url_pool, url);
  e->state = state;
  e->form = form;
  e->prev = nullptr;
  e->next = stack->history;
  if (stack->history != nullptr) stack->history->prev = e;
  stack->history = e;
  return e;
}

static void DropFirst(Stack *stack) {
  StackHistory *e = stack->history;
  if (e == nullptr) return;
  stack->history = e->next;
  if (stack->history != nullptr) stack->history->prev = nullptr;
  ReleaseEntry(e);
  e->prev = nullptr;
  e->next = stack->spare_history;
  stack->spare_history = e;
}

// Moves the shown entry onto the forward list, keeping state: it is what
// Forward brings back.
static void MoveFirstForward(Stack *stack, RenderState state) {
  StackHistory *e = stack->history;
  if (e == nullptr) {
    RenderStateRelease(&state);
    return;
  }
  stack->history = e->next;
  if (stack->history != nullptr) stack->history->prev = nullptr;
  SetState(e, state);
  e->prev = nullptr;
  e->next = stack->forward;
  stack->forward = e;
}

// Takes the next forward entry off its list, to the spare chain.
static void DropForward(Stack *stack) {
  StackHistory *e = stack->forward;
  if (e == nullptr) return;
  stack->forward = e->next;
  ReleaseEntry(e);
  e->next = stack->spare_history;
  stack->spare_history = e;
}

static StackHistory *LastEntry(const Stack *stack) {
  StackHistory *e = stack->history;
  while (e != nullptr && e->next != nullptr) e = e->next;
  return e;
}

int StackHistoryLength(const Stack *stack) {
  int n = 0;
  for (StackHistory *e = stack->history; e != nullptr; e = e->next) n++;
  return n;
}

int StackForwardLength(const Stack *stack) {
  int n = 0;
  for (StackHistory *e = stack->forward; e != nullptr; e = e->next) n++;
  return n;
}

// ---------------------------------------------------------------------------
// The pending document's callbacks.

static void StackDataInit(Data *data, void *closure);

// A head's window is named after the document it shows: its title once the
// renderer knows one, its URL until then.
static void ShowTitle(Stack *stack) {
  if (!stack->toplevel || stack->render == nullptr) return;
  const char *title = RenderTitle(stack->render);
  HeadShowTitle(stack->head, title != nullptr ? title : StackGetCurrentURL(stack));
}

// The head shows the progress of its own view's loads, not a frame's.
static void LoadEnded(Stack *stack) {
  if (stack->toplevel) HeadLoadEnd(stack->head);
}

// The bytes that came with the header arrive before the document is taken
// on, so the count is shown at the start as well as with each piece.
static void ShowProgress(Stack *stack) {
  if (!stack->toplevel || stack->current == nullptr) return;
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(stack->current, &bytes, &length, &mime);
  HeadLoadProgress(stack->head, length, DataGetField(stack->current, "content-length"));
}

static void StackDataAdd(void *closure) {
  auto *stack = static_cast<Stack *>(closure);
  if (stack->render == nullptr) return;
  RenderAdd(stack->render);
  ShowTitle(stack);
  ShowProgress(stack);
}

static void StackDataEnd(void *closure) {
  auto *stack = static_cast<Stack *>(closure);
  if (stack->render == nullptr) return;
  RenderEnd(stack->render);
  LoadEnded(stack);
  ShowTitle(stack);
}

// A fetch that failed or was refused. The handler's reason goes to the
// message line (without it a failed load would end without a word); the
// shown document stays. While a load is pending the shown document's handle
// is cancelled and hears nothing, so the stop is the pending load's: it will
// never arrive, and letting it go leaves the view idle again.
static void StackDataStop(void *closure, const char *message) {
  auto *stack = static_cast<Stack *>(closure);
  const char *why = message != nullptr && *message != '\0' ? message : "Could not load the document.";
  HeadPrintMessage(stack->head, why);
  if (stack->pending != nullptr) {
    if (stack->fail_fn != nullptr && stack->render == nullptr) stack->fail_fn(stack->fail_closure, why);
    Data *stopped = stack->pending;
    stack->pending = nullptr;
    DataDestroy(stopped);
  } else if (stack->render != nullptr) {
    // The shown document stopped half-way (a server that closed early):
    // what arrived is all there will be, so it is finished as it stands.
    RenderEnd(stack->render);
    ShowTitle(stack);
  }
  LoadEnded(stack);
}

static void StackDataMessage(void *closure, const char *text) {
  auto *stack = static_cast<Stack *>(closure);
  if (stack->toplevel)
    HeadLoadMessage(stack->head, text);
  else
    HeadPrintMessage(stack->head, text);
}

static const DataCallbacks kStackCallbacks = {
    .reserved = nullptr,
    .init = StackDataInit,
    .add = StackDataAdd,
    .end = StackDataEnd,
    .stop = StackDataStop,
    .message = StackDataMessage,
};

static void StackActionThunk(void *closure, Render *, Request *request, RenderVerb verb) {
  StackAction(static_cast<Stack *>(closure), request, verb);
}

static void StackMessageThunk(void *closure, const char *text) {
  HeadPrintMessage(static_cast<Stack *>(closure)->head, text);
}

static Stack *RootOf(Stack *stack) {
  while (stack->parent != nullptr) stack = stack->parent;
  return stack;
}

static void StackDataInit(Data *data, void *closure) {
  auto *stack = static_cast<Stack *>(closure);
  CheckOrAbort(data == stack->pending, "Data init is not the same as data pending.");
  BrowserContext *ctx = stack->ctx;
  const char *url = DataGetField(data, "x-url");
  const char *type = DataGetField(data, "content-type");

  const RenderHooks *hooks = stack->forced_hooks;
  if (hooks == nullptr) hooks = RenderFind(ctx, type);
  if (hooks == nullptr) {
    // A document the page loaded by itself (a frame, a refresh) is no
    // reason to start a program.
    Request *request = nullptr;
    if (!stack->pending_by_user) {
      char text[600];
      std::snprintf(text, sizeof text, "Cannot show documents of type %s.", type != nullptr ? type : "");
      SayFailed(stack, text);
    } else if (url == nullptr || (request = RequestCreate(ctx, url, nullptr)) == nullptr)
      HeadPrintMessage(stack->head, "Invalid URL");
    if (request != nullptr) {
      request->user_action = true;
      StackStartWindow(stack, request, ViewerStart);
    }
    stack->pending = nullptr;
    DataDestroy(data);
    LoadEnded(stack);
    return;
  }

  RenderState saved;
  const bool was_shown = stack->render != nullptr;
  if (stack->render != nullptr) {
    saved = RenderGetState(stack->render);
    GUIReset(stack->gui);
    RenderDestroy(stack->render);
    stack->render = nullptr;
  } else if (stack->current != nullptr) {
    GUIReset(stack->gui);
  }
  if (stack->current != nullptr) DataDestroy(stack->current);
  stack->current = stack->pending;
  stack->pending = nullptr;

  // A frame that replaced a document is where the head's Back goes first.
  if (stack->parent != nullptr && stack->history != nullptr &&
      (stack->action == StackActionCode::open || stack->action == StackActionCode::forward))
    RootOf(stack)->frame_loads.PushFront(stack);

  // What the new render starts from, and what its history entry keeps
  // (often the same state). States are moved between entries, never
  // shared: dropping an entry frees its own. unkept is a state the render
  // starts from that no entry keeps, freed once the render has read it.
  RenderState state, kept, unkept;
  switch (stack->action) {
    case StackActionCode::back:
      // The page left is ahead now, as it was when it was left.
      MoveFirstForward(stack, saved);
      if (stack->history != nullptr) state = RenderStateTake(&stack->history->state);
      DropFirst(stack);
      kept = state;
      break;
    case StackActionCode::forward:
      if (stack->history != nullptr)
        SetState(stack->history, saved);
      else
        RenderStateRelease(&saved);
      if (stack->forward != nullptr) state = RenderStateTake(&stack->forward->state);
      DropForward(stack);
      kept = state;
      break;
    case StackActionCode::reload:
    case StackActionCode::redisplay: {
      // The same document again: it comes back where the view is now. The
      // entry's own state is older (from when it was last left), and only
      // stands in when nothing was on show or the document now goes to
      // another renderer (the source view switched): switched back, the
      // document returns to where it was before.
      RenderState older =
          stack->history != nullptr ? RenderStateTake(&stack->history->state) : RenderState{};
      const bool same_renderer = was_shown && RenderStateIsFor(saved, hooks);
      if (same_renderer) {
        state = kept = saved;
        RenderStateRelease(&older);
      } else if (was_shown) {
        state = unkept = older;
        kept = saved;
      } else {
        state = kept = older;
        RenderStateRelease(&saved);
      }
      DropFirst(stack);
      break;
    }
    case StackActionCode::home: {
      RenderStateRelease(&saved);
      StackHistory *last = LastEntry(stack);
      if (last != nullptr) state = RenderStateTake(&last->state);
      while (stack->history != nullptr) DropFirst(stack);
      while (stack->forward != nullptr) DropForward(stack);
      // The spare entries' URLs go with the old pool.
      for (StackHistory *e = stack->spare_history; e != nullptr; e = e->next) e->url = nullptr;
      MPDestroy(stack->url_pool);
      stack->url_pool = MPCreate();
      kept = state;
      break;
    }
    case StackActionCode::open:
      state = unkept = RenderStateTake(&stack->open_state);
      if (stack->history != nullptr)
        SetState(stack->history, saved);
      else
        RenderStateRelease(&saved);
      // A new document: what was ahead is gone.
      while (stack->forward != nullptr) DropForward(stack);
      break;
  }
  NewEntry(stack, url != nullptr ? url : "", kept, FormDataOf(data->source->request));

  stack->render = RenderCreate(stack->ctx, stack->gui, stack->current, hooks, nullptr, nullptr,
                               &state, stack->action_fn, stack->action_closure, StackMessageThunk);
  RenderStateRelease(&unkept);
  if (stack->render != nullptr && stack->toplevel) {
    HeadPrintURL(stack->head, url);
    HeadShowSecure(stack->head, DataGetField(data, "x-secure") != nullptr);
  }
  ShowTitle(stack);
  if (stack->render != nullptr) ShowProgress(stack);
}

// ---------------------------------------------------------------------------
// Loading.

static void StackLoad(Stack *stack, Request *request, StackActionCode action,
                      RenderState open_state = {}) {
  if (request == nullptr) {
    RenderStateRelease(&open_state);
    HeadPrintMessage(stack->head, "Invalid URL");
    return;
  }
  StackCancel(stack);  // also lets go of a load still in progress
  stack->action = action;
  RenderStateRelease(&stack->open_state);
  stack->open_state = open_state;
  stack->pending_by_user = request->user_action;
  BrowserContext *ctx = stack->ctx;
  RequestAddRendererTypes(ctx, request, "*/*");
  RequestAddAccept(request, "*/*");
  if (ctx->url_log != nullptr) {
    std::fprintf(ctx->url_log, "%s\n", RequestGetURL(request));
    std::fflush(ctx->url_log);
  }
  // A handler that cannot even start (no such file, say) reports to the
  // consumers it has, and this load has none yet: say it here.
  MemPool *scratch = MPCreate();
  char *url = MPStrDup(scratch, RequestGetURL(request));
  // Before the fetch: a document at hand may arrive whole at once.
  if (stack->toplevel) HeadLoadBegin(stack->head, url);
  stack->pending = DataCreate(ctx, request, &kStackCallbacks, stack);
  if (stack->pending == nullptr) {
    LoadEnded(stack);
    size_t n = std::strlen(url) + 32;
    auto *text = static_cast<char *>(MPGet(scratch, n));
    std::snprintf(text, n, "Could not load %s.", url);
    SayFailed(stack, text);
  }
  MPDestroy(scratch);
}

// A request for a history URL (copied by RequestCreate, so the history may
// change under it), sending form when it is not NULL.
static void LoadHistoryURL(Stack *stack, const char *url, StackActionCode action, bool reload,
                           const StackFormData *form = nullptr) {
  Request *request = RequestCreate(stack->ctx, url, nullptr);
  if (request != nullptr) {
    RequestSetReload(request, reload);
    if (form != nullptr) {
      request->method = MPStrDup(request->pool, form->method.c_str());
      request->body = MPStrNDup(request->pool, form->body.data(), form->body.size());
      request->body_length = static_cast<int>(form->body.size());
      if (!form->type.empty()) request->body_type = MPStrDup(request->pool, form->type.c_str());
    }
    // Back, Home and Reload are buttons the user pressed; a redisplay (after
    // a resize, or the source view switched) is not.
    request->user_action = action != StackActionCode::redisplay;
  }
  StackLoad(stack, request, action);
}

void StackOpen(Stack *stack, Request *request) { StackLoad(stack, request, StackActionCode::open); }

void StackOpenAt(Stack *stack, Request *request, RenderState state) {
  StackLoad(stack, request, StackActionCode::open, state);
}

void StackBack(Stack *stack) {
  while (!stack->frame_loads.Empty()) {
    Stack *frame = stack->frame_loads.PopFront();
    if (frame->history != nullptr && frame->history->next != nullptr) {
      StackBack(frame);
      return;
    }
  }
  if (stack->history == nullptr || stack->history->next == nullptr) return;
  // Forward retraces Back: a frame that went back is where it goes first.
  if (stack->parent != nullptr) {
    Stack *root = RootOf(stack);
    root->frame_backs.Remove(stack);
    root->frame_backs.PushFront(stack);
  }
  LoadHistoryURL(stack, stack->history->next->url, StackActionCode::back, false);
}

void StackForward(Stack *stack) {
  while (!stack->frame_backs.Empty()) {
    Stack *frame = stack->frame_backs.Front();
    if (frame->forward != nullptr) {
      StackForward(frame);
      return;
    }
    stack->frame_backs.PopFront();
  }
  if (stack->forward == nullptr) return;
  LoadHistoryURL(stack, stack->forward->url, StackActionCode::forward, false);
}

void StackHome(Stack *stack) {
  StackHistory *last = LastEntry(stack);
  if (last == nullptr || last == stack->history) return;
  LoadHistoryURL(stack, last->url, StackActionCode::home, false);
}

// OK to sending the form data again: the shown document, should it still be
// one that answered a form, is asked for with the same data.
static void ResendForm(void *closure) {
  auto *stack = static_cast<Stack *>(closure);
  StackHistory *shown = stack->history;
  if (shown == nullptr || shown->form == nullptr) return;
  LoadHistoryURL(stack, shown->url, StackActionCode::reload, true, shown->form);
}

void StackReload(Stack *stack) {
  if (stack->history == nullptr) return;
  if (stack->history->form != nullptr) {
    HeadConfirm(stack->head,
                "This page answered a form. Send the form data again?", ResendForm, stack);
    return;
  }
  LoadHistoryURL(stack, stack->history->url, StackActionCode::reload, true);
}

void StackRedisplay(Stack *stack) {
  if (stack->history == nullptr) return;
  LoadHistoryURL(stack, stack->history->url, StackActionCode::redisplay, false);
}

void StackCancel(Stack *stack) {
  if (stack->current != nullptr) DataCancel(stack->current, false);
  if (stack->pending != nullptr) {
    // A cancelled load never arrives: let it go, so that the view counts as
    // idle again (a resize then lays the shown document out anew).
    Data *cancelled = stack->pending;
    stack->pending = nullptr;
    DataCancel(cancelled, false);
    DataDestroy(cancelled);
  }
  if (stack->render != nullptr) RenderCancel(stack->render);
  LoadEnded(stack);
}

void StackAction(Stack *stack, Request *request, RenderVerb verb) {
  if (request == nullptr) return;
  switch (verb) {
    case RenderVerb::open: {
      char key[256];
      std::snprintf(key, sizeof key, "%s.newhead", request->scheme != nullptr ? request->scheme : "");
      bool newhead = false;
      if (ResourceGetBool(stack->ctx, key, &newhead) && newhead) {
        HeadCreate(stack->ctx, request, nullptr);
      } else {
        StackOpen(stack, request);
      }
      break;
    }
    case RenderVerb::download: StackStartWindow(stack, request, DownloadStart); break;
    case RenderVerb::external: StackStartWindow(stack, request, ViewerStart); break;
  }
}

void StackSetRenderHooks(Stack *stack, const RenderHooks *hooks) { stack->forced_hooks = hooks; }

const char *StackGetCurrentURL(Stack *stack) {
  return stack->history != nullptr ? stack->history->url : nullptr;
}

Render *StackGetRender(Stack *stack) { return stack->render; }

Widget StackGetCanvas(Stack *stack) { return GUIGetWidget(stack->gui); }

Stack *StackGetParent(Stack *stack) { return stack->parent; }

Stack *StackFromGUI(BrowserContext *ctx, GUI *gui) {
  if (ctx == nullptr) return nullptr;
  for (Stack *stack : ctx->browser->stacks)
    if (stack->gui == gui) return stack;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Life cycle.

// A resized view lays its document out anew. While another document is on
// its way it is left alone: that one is laid out at the new size when it
// arrives, and a redisplay would cancel it (a link followed, then the window
// resized, would come to nothing).
static void StackResize(GUI *, void *closure, int, int) {
  auto *stack = static_cast<Stack *>(closure);
  if (stack->pending != nullptr) return;
  StackRedisplay(stack);
}

static Stack *NewStack(BrowserContext *ctx, Head *head) {
  MemPool *pool = MPCreate();
  auto *stack = MPNew<Stack>(pool);
  stack->pool = pool;
  stack->url_pool = MPCreate();
  stack->head = head;
  stack->ctx = ctx;
  stack->action_fn = StackActionThunk;
  stack->action_closure = stack;
  stack->frame_loads.Init(pool);
  stack->frame_backs.Init(pool);
  ctx->browser->stacks.PushBack(stack);
  return stack;
}

Stack *StackCreate(Head *head, Widget parent_widget) {
  Stack *stack = NewStack(head->context, head);
  stack->toplevel = true;
  stack->gui = GUICreateToplevel(head->context, parent_widget, StackResize, stack);
  return stack;
}

void StackSetFailureNotice(Stack *stack, StackFailFn fn, void *closure) {
  stack->fail_fn = fn;
  stack->fail_closure = closure;
}

Stack *StackCreateChild(Stack *parent, int x, int y, int width, int height) {
  Stack *stack = NewStack(parent->ctx, parent->head);
  stack->parent = parent;
  stack->toplevel = false;
  stack->gui = GUICreate(parent->ctx, parent->gui, StackResize, stack);
  GUISetInitialDimensions(stack->gui, width, height);
  GUIMap(stack->gui, x, y);
  return stack;
}

void StackDestroy(Stack *stack) {
  if (stack == nullptr) return;
  StackCancel(stack);  // releases the loading document
  if (stack->render != nullptr) {
    GUISetRenderer(stack->gui, nullptr);
    RenderDestroy(stack->render);
    stack->render = nullptr;
  }
  if (stack->current != nullptr) {
    Data *d = stack->current;
    stack->current = nullptr;
    DataDestroy(d);
  }
  if (stack->gui != nullptr) GUIDestroy(stack->gui);
  if (stack->parent != nullptr) {
    RootOf(stack)->frame_loads.Remove(stack);
    RootOf(stack)->frame_backs.Remove(stack);
  }
  for (StackHistory *e = stack->history; e != nullptr; e = e->next) ReleaseEntry(e);
  for (StackHistory *e = stack->forward; e != nullptr; e = e->next) ReleaseEntry(e);
  RenderStateRelease(&stack->open_state);
  MPDestroy(stack->url_pool);
  stack->ctx->browser->stacks.Remove(stack);
  MPDestroy(stack->pool);
}
