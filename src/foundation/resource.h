// The program's own resource database: resource lines and files merged into
// one Xrm database owned by the BrowserContext, read with typed getters.
// Every getter returns the raw string value, or NULL when the key is absent,
// so callers can tell an absent key from a present one and apply their own
// default. Keys are "module.setting"; lookups honour "*" entries.
#pragma once

struct BrowserContext;
struct MemPool;

// Merges one "name: value" line, overriding existing entries. False only when
// the database is still NULL afterwards.
bool ResourceAddString(BrowserContext *ctx, const char *line);
// Merges a resource file (path ~-expanded); a missing or unreadable file
// merges nothing. False for a NULL path, a failed expansion, or when the
// database is still NULL afterwards.
bool ResourceAddFile(BrowserContext *ctx, const char *path);
// The value (owned by the database) or NULL.
const char *ResourceGetString(BrowserContext *ctx, const char *name);
// ExpandHome of the value, copied into pool; NULL when absent or unexpandable.
char *ResourceGetFilename(BrowserContext *ctx, MemPool *pool, const char *name);
// The typed readers: true, with *out set, when the resource is present;
// false (out untouched) when it is absent.
// out = first four characters equal "true" ignoring case, or leading integer > 0.
bool ResourceGetBool(BrowserContext *ctx, const char *name, bool *out);
// out = leading integer (atoi).
bool ResourceGetInt(BrowserContext *ctx, const char *name, int *out);
// Like ResourceGetInt; a negative number is stored as 0.
bool ResourceGetUInt(BrowserContext *ctx, const char *name, unsigned *out);
// Destroys the database (ContextExit).
void ResourceDestroy(BrowserContext *ctx);
