#include "foundation/resource.h"

#include <X11/Xresource.h>
#include <strings.h>

#include <cstddef>
#include <cstdlib>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/url.h"

// XrmInitialize only registers the manager's quarks once; every later call
// returns at once, so both merges simply call it first.
static void Merge(BrowserContext *ctx, XrmDatabase db) {
  if (db == nullptr) return;
  if (ctx->resource_db == nullptr) {
    ctx->resource_db = db;
  } else {
    XrmMergeDatabases(db, &ctx->resource_db);  // consumes db; its entries override
  }
}

bool ResourceAddString(BrowserContext *ctx, const char *line) {
  if (line != nullptr) {
    XrmInitialize();
    Merge(ctx, XrmGetStringDatabase(line));
  }
  return ctx->resource_db != nullptr;
}

bool ResourceAddFile(BrowserContext *ctx, const char *path) {
  if (path == nullptr) return false;
  MemPool *scratch = MPCreate();
  char *expanded = ExpandHome(scratch, path);
  if (expanded == nullptr) {
    MPDestroy(scratch);
    return false;
  }
  XrmInitialize();
  Merge(ctx, XrmGetFileDatabase(expanded));
  MPDestroy(scratch);
  return ctx->resource_db != nullptr;
}

// Deeper than any key the program reads; Xlib's own string lookup keeps its
// component lists in fixed arrays of about this size.
constexpr size_t kMaxComponents = 64;

// The lookup is the resource manager's, with the name's components and the
// one-component class "string". It is made on lists of our own: some keys are
// built at run time (a URL scheme and ".newhead"), and Xlib's string lookup
// would read its class list past the end for names of three components or
// more, and overrun its arrays for very long ones.
const char *ResourceGetString(BrowserContext *ctx, const char *name) {
  if (ctx->resource_db == nullptr || name == nullptr) return nullptr;
  size_t components = 1;
  for (const char *c = name; *c != '\0'; c++) {
    if (*c == '.' || *c == '*') components++;
  }
  if (components > kMaxComponents) return nullptr;
  XrmName names[kMaxComponents + 1];
  XrmClass classes[kMaxComponents + 1];
  XrmStringToNameList(name, names);
  classes[0] = XrmPermStringToQuark("string");
  for (size_t i = 1; i <= kMaxComponents; i++) classes[i] = NULLQUARK;
  XrmRepresentation type;
  XrmValue value;
  if (!XrmQGetResource(ctx->resource_db, names, classes, &type, &value)) return nullptr;
  return static_cast<const char *>(static_cast<void *>(value.addr));
}

char *ResourceGetFilename(BrowserContext *ctx, MemPool *pool, const char *name) {
  const char *v = ResourceGetString(ctx, name);
  return v ? ExpandHome(pool, v) : nullptr;
}

bool ResourceGetBool(BrowserContext *ctx, const char *name, bool *out) {
  const char *v = ResourceGetString(ctx, name);
  if (v == nullptr) return false;
  *out = strncasecmp(v, "true", 4) == 0 || std::atoi(v) > 0;
  return true;
}

bool ResourceGetInt(BrowserContext *ctx, const char *name, int *out) {
  const char *v = ResourceGetString(ctx, name);
  if (v == nullptr) return false;
  *out = std::atoi(v);
  return true;
}

bool ResourceGetUInt(BrowserContext *ctx, const char *name, unsigned *out) {
  const char *v = ResourceGetString(ctx, name);
  if (v == nullptr) return false;
  int n = std::atoi(v);
  *out = n < 0 ? 0u : static_cast<unsigned>(n);
  return true;
}

void ResourceDestroy(BrowserContext *ctx) {
  if (ctx->resource_db != nullptr) {
    XrmDestroyDatabase(ctx->resource_db);
    ctx->resource_db = nullptr;
  }
}
