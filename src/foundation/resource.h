// The program's own resource database: resource lines and files merged into
// one Xrm database owned by the BrowserContext, read with typed getters.
// Every getter returns the raw string value, or NULL when the key is absent,
// so callers can tell an absent key from a present one and apply their own
// default. Keys are "module.setting"; lookups honour "*" entries.
#pragma once

struct BrowserContext;
struct MemPool;

// Merges one "name: value" line, overriding existing entries. -1 only when
// the database is still NULL afterwards.
int ResourceAddString(BrowserContext *ctx, const char *line);
// Merges a resource file (path ~-expanded); a missing or unreadable file
// merges nothing. -1 for a NULL path, a failed expansion, or when the database
// is still NULL afterwards.
int ResourceAddFile(BrowserContext *ctx, const char *path);
// The value (owned by the database) or NULL.
const char *ResourceGetString(BrowserContext *ctx, const char *name);
// ExpandHome of the value, copied into pool; NULL when absent or unexpandable.
char *ResourceGetFilename(BrowserContext *ctx, MemPool *pool, const char *name);
// out = first four characters equal "true" ignoring case, or leading integer > 0.
const char *ResourceGetBool(BrowserContext *ctx, const char *name, bool *out);
// out = leading integer (atoi).
const char *ResourceGetInt(BrowserContext *ctx, const char *name, int *out);
// Like ResourceGetInt; a negative number is stored as 0.
const char *ResourceGetUInt(BrowserContext *ctx, const char *name, unsigned *out);
// Destroys the database (ContextExit).
void ResourceDestroy(BrowserContext *ctx);
