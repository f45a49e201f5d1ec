#include "view/state.h"

#include "foundation/mempool.h"

ViewState *ViewStateCreate(MemPool *pool) {
  auto *state = MPNew<ViewState>(pool);
  state->renderers.Init(pool);
  return state;
}
