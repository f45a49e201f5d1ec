/*
 * Builds the browser state record, tying both its lists to the record's own pool.
 */
#include "browser/state.h"

#include "foundation/mempool.h"

BrowserState *BrowserStateCreate(MemPool *pool) {
  auto *state = MPNew<BrowserState>(pool);
  state->heads.Init(pool);
  state->stacks.Init(pool);
  return state;
}
