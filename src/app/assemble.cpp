#include "app/main.h"

#include "browser/bookmark.h"
#include "browser/state.h"
#include "pipeline/cache.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "view/render.h"
#include "view/state.h"

// ContextAssemble and the teardown it installs live apart from the rest of
// start-up so that programs without the Toolkit's handlers (the fuzz targets)
// can link them.

// The shutdown steps above the foundation, in their order: bookmarks, disk
// cache, every renderer's and every protocol's class teardown, then the
// pipeline's own (the cookie jar, the resolver, the index of the sources
// still live).
static void Teardown(BrowserContext *ctx) {
  BookmarkDestroy(ctx->browser->bookmarks);
  ctx->browser->bookmarks = nullptr;
  CacheClose(ctx->pipeline->cache);
  ctx->pipeline->cache = nullptr;
  for (const RenderHooks *r : ctx->view->renderers)
    if (r->class_destroy) r->class_destroy(r->closure);
  for (const SourceHooks *p : ctx->pipeline->protocols)
    if (p->class_destroy) p->class_destroy(p->closure);
  PipelineStateDestroy(ctx);
}

BrowserContext *ContextAssemble() {
  BrowserContext *ctx = ContextNew();
  ctx->pipeline = PipelineStateCreate(ctx->pool);
  ctx->view = ViewStateCreate(ctx->pool);
  ctx->browser = BrowserStateCreate(ctx->pool);
  ctx->teardown = Teardown;
  return ctx;
}
