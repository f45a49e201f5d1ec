/*
 * Allocates the pipeline's record, readies each of its lists on the same pool, and at teardown
 * closes the cookie jar first, then the resolver, then the index of sources.
 */
#include "pipeline/state.h"

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "pipeline/cookie.h"
#include "pipeline/resolve.h"
#include "pipeline/source.h"

PipelineState *PipelineStateCreate(MemPool *pool) {
  auto *state = MPNew<PipelineState>(pool);
  state->timeouts.Init(pool);
  state->spare_timeouts.Init(pool);
  state->tasks.Init(pool);
  state->spare_tasks.Init(pool);
  state->protocols.Init(pool);
  state->sources.Init(pool);
  state->spare_streams.Init(pool);
  return state;
}

void PipelineStateDestroy(BrowserContext *ctx) {
  CookieJarClose(ctx);
  ResolverDestroy(ctx);
  SourceIndexDestroy(ctx);
}
