// The context of the fuzz targets that drive a module by hand. Start-up
// (src/app/) is not part of the fuzzed build, so the layers' state records
// are wired here the way start-up wires them, with nothing read or opened.
#pragma once

#include "browser/state.h"
#include "foundation/context.h"
#include "pipeline/state.h"
#include "view/state.h"

inline BrowserContext *FuzzContext() {
  BrowserContext *ctx = ContextNew();
  ctx->pipeline = PipelineStateCreate(ctx->pool);
  ctx->view = ViewStateCreate(ctx->pool);
  ctx->browser = BrowserStateCreate(ctx->pool);
  return ctx;
}
