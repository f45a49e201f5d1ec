// The view layer's state: the renderer registry. Start-up makes one record
// per context and hangs it on ctx->view.
#pragma once

#include "foundation/list.h"

struct MemPool;
struct RenderHooks;

struct ViewState {
  PoolList<const RenderHooks *> renderers;  // newest registration first
  const RenderHooks *text_renderer;         // the "text/plain" hooks, for source views
};

// A zero-filled record in pool with its list ready.
ViewState *ViewStateCreate(MemPool *pool);
