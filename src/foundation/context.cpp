/*
 * Ties the program's life to its window count: removing the last counted window tears the context
 * down and exits the process.
 */
#include "foundation/context.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/mempool.h"
#include "foundation/resource.h"

BrowserContext *g_context = nullptr;

BrowserContext *ContextNew() {
  MemPool *pool = MPCreate();
  auto *ctx = MPNew<BrowserContext>(pool);
  ctx->pool = pool;
  g_context = ctx;
  return ctx;
}

void ContextAddWindow(BrowserContext *ctx) { ctx->window_count++; }

void ContextRemoveWindow(BrowserContext *ctx) {
  ctx->window_count--;
  // Does not return once the count reaches zero, so nothing after the caller's call runs then.
  if (ctx->window_count <= 0) ContextExit(ctx);
}

void ContextDestroy(BrowserContext *ctx) {
  if (ctx == nullptr) return;
  if (ctx->teardown != nullptr) ctx->teardown(ctx);
  if (ctx->url_log != nullptr) {
    std::fclose(ctx->url_log);
    ctx->url_log = nullptr;
  }
  ResourceDestroy(ctx);
  if (g_context == ctx) g_context = nullptr;
  // Must come last: ctx itself lies in this pool.
  MPDestroy(ctx->pool);
}

void ContextExit(BrowserContext *ctx, int status) {
  ContextDestroy(ctx);
  std::exit(status);
}

bool ContextBaseURL(char *buf, size_t size) {
  // Room for 249 characters and the NUL, so "file:" and "/" bring the URL to at most 256 bytes;
  // getcwd fails on longer paths.
  char cwd[250];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    std::snprintf(buf, size, "file:/");
    return false;
  }
  std::snprintf(buf, size, "file:%s/", cwd);
  return true;
}
