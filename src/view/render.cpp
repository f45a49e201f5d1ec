#include "view/render.h"

#include <cstdio>
#include <strings.h>

#include <cstring>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "view/gui.h"
#include "view/state.h"

static bool SameIgnoringCase(const char *a, const char *b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

int RenderRegister(BrowserContext *ctx, const RenderHooks *hooks) {
  auto *copy = MPNew<RenderHooks>(ctx->pool);
  *copy = *hooks;
  ctx->view->renderers.PushFront(copy);
  return 0;
}

const RenderHooks *RenderFind(BrowserContext *ctx, const char *content_type) {
  if (content_type == nullptr) return nullptr;
  for (const RenderHooks *h : ctx->view->renderers) {
    if (SameIgnoringCase(h->content, content_type)) return h;
  }
  return nullptr;
}

int RequestAddRendererTypes(BrowserContext *ctx, Request *request, const char *pattern) {
  int added = 0;
  for (const RenderHooks *hooks : ctx->view->renderers) {
    if (hooks->content != nullptr && ContentTypeMatch(pattern, hooks->content)) {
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
  CheckOrAbort(hooks != nullptr, "Callback is NULL.");
  CheckOrAbort(hooks->init != nullptr, "Callback is NULL.");
  CheckOrAbort(hooks->add != nullptr, "Callback is NULL.");
  CheckOrAbort(hooks->end != nullptr, "Callback is NULL.");
  CheckOrAbort(hooks->destroy != nullptr, "Callback is NULL.");
  CheckOrAbort(hooks->expose != nullptr, "Callback is NULL.");
  CheckOrAbort(hooks->cancel != nullptr, "Callback is NULL.");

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
  render->instance = render->hooks.init(render, render->hooks.closure, own_state);
  if (!render->instance) {
    MPDestroy(pool);
    return nullptr;
  }
  if (gui) GUISetRenderer(gui, render);
  return render;
}

void RenderDestroy(Render *render) {
  if (!render) return;
  render->hooks.destroy(render->instance);
  MPDestroy(render->pool);
}

// The required slots were checked by RenderCreate.
void RenderAdd(Render *render) { render->hooks.add(render->instance); }
void RenderEnd(Render *render) { render->hooks.end(render->instance); }
void RenderCancel(Render *render) { render->hooks.cancel(render->instance); }

RenderState RenderGetState(Render *render) {
  if (!render->hooks.getstate) return {};
  return {render->hooks.init, render->hooks.getstate(render->instance)};
}

const char *RenderQuery(Render *render, const char *key) {
  return render->hooks.query ? render->hooks.query(render->instance, key) : nullptr;
}

int RenderSearch(Render *render, const char *text, int mode) {
  return render->hooks.search ? render->hooks.search(render->instance, text, mode) : -1;
}

void RenderExpose(Render *render, int x, int y, int width, int height) {
  render->hooks.expose(render->instance, x, y, width, height);
}

// How deep inside RenderSelect the program is: what a renderer asks for
// while handling a button release, the user asked for.
static int g_select_depth = 0;

int RenderSelect(Render *render, int x, int y, const char *action) {
  int (*select)(void *, int, int, const char *) = render->hooks.select;
  void *instance = render->instance;
  if (render->parent_instance && render->parent_hooks.select) {
    select = render->parent_hooks.select;
    instance = render->parent_instance;
  }
  if (!select) return 0;
  g_select_depth++;
  int result = select(instance, x, y, action);
  g_select_depth--;
  return result;
}

void RenderMotion(Render *render, int x, int y) {
  if (render->parent_instance && render->parent_hooks.motion)
    render->parent_hooks.motion(render->parent_instance, x, y);
  if (render->hooks.motion) render->hooks.motion(render->instance, x, y);
}

void RenderAction(Render *render, Request *request, const char *action) {
  if (request && g_select_depth > 0) request->user_action = true;
  if (render->action_fn) {
    render->action_fn(render->action_closure, render, request, action);
    return;
  }
  const bool handed_on = request && action &&
                         (std::strcmp(action, "download") == 0 ||
                          std::strcmp(action, "external") == 0);
  if (!handed_on) std::fputs("Action cannot be taken.  Bug.\n", stderr);
  // Every render the program makes has an owner (the navigation stack, or the
  // parent's for an embedded one); one without could only drop the request,
  // which was handed over here and which nobody else will release.
  if (request) RequestDestroy(request);
}

bool RenderSelecting() { return g_select_depth > 0; }

void RenderSendMessage(Render *render, const char *text) {
  if (render->message_fn) render->message_fn(render->action_closure, text);
}

GUI *RenderGetGUI(Render *render) { return render->gui; }
Data *RenderGetData(Render *render) { return render->data; }

BrowserContext *RenderGetContext(Render *render) {
  if (render->context) return render->context;
  if (render->data) return DataGetContext(render->data);
  return render->gui != nullptr ? render->gui->context : nullptr;
}
