/*
 * Keeps the list of registered renderers, picks one for a content type and passes calls on to its
 * hooks. RenderCreate copies the hooks into a new Render and stores the instance that init
 * returns; the later calls hand that instance back to the hooks. Optional hooks are tested at the
 * call and a neutral result stands in for a missing one. An embedded render can also carry its
 * parent's hooks and instance, and the parent then gets a say in clicks, motion and the pixel
 * allowance.
 */
#include "view/render.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "view/gui.h"
#include "view/state.h"

static bool SameIgnoringCase(const char *a, const char *b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

void RenderRegister(BrowserContext *ctx, const RenderHooks *hooks) {
  // Checked once here because RenderAdd, RenderEnd, RenderExpose and RenderDestroy call their
  // hooks without a test; a renderer lacking one stops the program at registration and not in the
  // middle of a document.
  const bool complete = hooks->content != nullptr && hooks->init != nullptr &&
                        hooks->add != nullptr && hooks->end != nullptr &&
                        hooks->destroy != nullptr && hooks->expose != nullptr;
  if (!complete) {
    std::fprintf(stderr, "Renderer for %s lacks a required hook.\n",
                 hooks->content != nullptr ? hooks->content : "(no content type)");
    std::abort();
  }
  // The list holds its own copy, so the caller's struct may go away after the call. Only the
  // struct is copied: the content string it points to has to stay valid.
  auto *copy = MPNew<RenderHooks>(ctx->pool);
  *copy = *hooks;
  // Added at the front, so of two renderers for the same type RenderFind meets the one registered
  // last.
  ctx->view->renderers.PushFront(copy);
}

// "image/*" for "image/gif": the major type with a wildcard, or "" when
// content_type has no "/".
static std::string MajorWildcard(const char *content_type) {
  const char *slash = std::strchr(content_type, '/');
  if (slash == nullptr) return {};
  return std::string(content_type, static_cast<size_t>(slash - content_type)) + "/*";
}

const RenderHooks *RenderFind(BrowserContext *ctx, const char *content_type) {
  if (content_type == nullptr) return nullptr;
  const std::string major = MajorWildcard(content_type);
  const RenderHooks *by_major = nullptr;
  for (const RenderHooks *h : ctx->view->renderers) {
    if (SameIgnoringCase(h->content, content_type)) return h;
    if (by_major == nullptr && !major.empty() && SameIgnoringCase(h->content, major.c_str()))
      by_major = h;
  }
  return by_major;
}

int RequestAddRendererTypes(BrowserContext *ctx, Request *request, const char *pattern) {
  int added = 0;
  for (const RenderHooks *hooks : ctx->view->renderers) {
    if (hooks->content != nullptr && ContentTypeMatch(pattern, hooks->content)) {
      // Goes by list entries, not by distinct types: a type registered twice is passed on and
      // counted twice.
      RequestAddAccept(request, hooks->content);
      added++;
    }
  }
  return added;
}

Render *RenderCreate(BrowserContext *ctx, GUI *gui, Data *data, const RenderHooks *hooks,
                     const RenderHooks *parent_hooks, void *parent_instance,
                     const RenderState *state,
                     RenderActionFn action_fn, void *action_closure,
                     RenderMessageFn message_fn) {
  CheckOrAbort(hooks != nullptr, "RenderCreate: no renderer hooks given.");
  MemPool *pool = MPCreate();
  auto *render = MPNew<Render>(pool);
  render->pool = pool;
  render->context = ctx;
  render->gui = gui;
  render->data = data;
  render->parent_instance = parent_instance;
  render->action_fn = action_fn;
  render->action_closure = action_closure;
  render->message_fn = message_fn;
  render->hooks = *hooks;
  if (parent_hooks) render->parent_hooks = *parent_hooks;

  // Another renderer's state would be read as this one's.
  void *own_state = state != nullptr && RenderStateIsFor(*state, hooks) ? state->data : nullptr;
  // init sees a Render whose context, GUI and data are filled in but whose instance is not, so it
  // may ask for those but must not call back into functions that use the instance, such as
  // RenderAdd.
  render->instance = render->hooks.init(render, render->hooks.closure, own_state);
  // After a NULL from init the destroy hook is not called and only the pool is freed, so init
  // itself has to release whatever else it had taken.
  if (!render->instance) {
    MPDestroy(pool);
    return nullptr;
  }
  // Attached only now, so no canvas event can reach a render without an instance.
  if (gui) GUISetRenderer(gui, render);
  return render;
}

void RenderDestroy(Render *render) {
  if (!render) return;
  // The hook runs while the pool still stands, so it can use the Render one last time.
  render->hooks.destroy(render->instance);
  MPDestroy(render->pool);
}

// The required hooks were checked by RenderRegister.
void RenderAdd(Render *render) { render->hooks.add(render->instance); }
void RenderEnd(Render *render) { render->hooks.end(render->instance); }

void RenderCancel(Render *render) {
  if (render->hooks.cancel) render->hooks.cancel(render->instance);
}

RenderState RenderGetState(Render *render) {
  if (!render->hooks.getstate) return {};
  void *data = render->hooks.getstate(render->instance);
  // The init hook travels with the data to mark which renderer made it. Without data there is
  // nothing to free, so no release function is given.
  return {render->hooks.init, data, data != nullptr ? render->hooks.freestate : nullptr};
}

void RenderStateRelease(RenderState *state) {
  // The state is emptied afterwards, so releasing it a second time does nothing.
  if (state->data != nullptr && state->release != nullptr) state->release(state->data);
  *state = {};
}

const char *RenderTitle(Render *render) {
  return render->hooks.title ? render->hooks.title(render->instance) : nullptr;
}

bool RenderSearch(Render *render, const char *text, int mode) {
  return render->hooks.search ? render->hooks.search(render->instance, text, mode) : false;
}

void RenderExpose(Render *render, int x, int y, int width, int height) {
  render->hooks.expose(render->instance, x, y, width, height);
}

int RenderSelect(Render *render, int x, int y, RenderClick click) {
  // A parent with a select hook takes the click alone: its result is returned and the render's own
  // hook is not asked. The coordinates are passed on as they came.
  if (render->parent_instance && render->parent_hooks.select)
    return render->parent_hooks.select(render->parent_instance, x, y, click);
  return render->hooks.select ? render->hooks.select(render->instance, x, y, click) : 0;
}

void RenderMotion(Render *render, int x, int y) {
  // Unlike a click, motion goes to both, the parent first and then the render itself.
  if (render->parent_instance && render->parent_hooks.motion)
    render->parent_hooks.motion(render->parent_instance, x, y);
  if (render->hooks.motion) render->hooks.motion(render->instance, x, y);
}

long long RenderPixelsHeld(Render *render) {
  return render->hooks.pixels_held ? render->hooks.pixels_held(render->instance) : 0;
}

long long RenderPixelsLeft(Render *render) {
  // Minus one says that there is no parent to ask, which keeps it apart from a parent that answers
  // 0.
  if (!render->parent_instance || !render->parent_hooks.pixels_left) return -1;
  return render->parent_hooks.pixels_left(render->parent_instance);
}

void RenderAction(Render *render, Request *request, RenderVerb verb) {
  if (render->action_fn) {
    // The request passes to the owner with this call, so it is not touched here afterwards.
    render->action_fn(render->action_closure, render, request, verb);
    return;
  }
  if (request == nullptr || verb == RenderVerb::open)
    std::fputs("Action cannot be taken.  Bug.\n", stderr);
  // Every render the program makes has an owner (the navigation stack, or the
  // parent's for an embedded one); one without could only drop the request,
  // which was handed over here and which nobody else will release.
  if (request) RequestDestroy(request);
}

void RenderSendMessage(Render *render, const char *text) {
  // There is no closure of its own for messages: message_fn gets action_closure too, so both
  // callbacks must expect the same object.
  if (render->message_fn) render->message_fn(render->action_closure, text);
}

GUI *RenderGetGUI(Render *render) { return render->gui; }
Data *RenderGetData(Render *render) { return render->data; }

BrowserContext *RenderGetContext(Render *render) {
  // The first context found counts: the one given to RenderCreate, then the data's, then the
  // view's. With none of the three the result is NULL.
  if (render->context) return render->context;
  if (render->data) return DataGetContext(render->data);
  return render->gui != nullptr ? render->gui->context : nullptr;
}
