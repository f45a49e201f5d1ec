// The disk cache: documents their handler declared cacheable, one file per
// URL, in a directory of the user's own. Every request without reload and
// without a body is offered to the cache first (source.h); a hit is served
// from the file without touching the network. The protocol "x-cache" opens a
// cached copy explicitly: "x-cache:" followed by the URL it was made for.
//
// Files: the cache lives in "vorlane-cache-<uid>" inside the directory named
// by "cache.directory" (default "/tmp", ~-expanded). It is created 0700 and
// refused when it is a symbolic link, not a directory, or owned by someone
// else, since the default parent is writable by everyone. Each document is
// "<id>.ccf": its MIME header as MIMEWriteHeader writes it, then its bytes,
// created exclusively (never through an existing name or link), mode 0600.
//
// With "cache.persist" the list of cached URLs is written at close as the
// page "ccfindex.html" in the cache directory (one line per entry, newest
// first: <li><a size=N cid=ID href="URL">URL</a>, the URL escaped as HTML) and
// read back at the next start, only when the user owns it. Without it the
// files and the index are removed at close.
//
// What is never stored: a document that stopped or is shorter than its
// "content-length", the answer to a request with a body (a form submission),
// a document whose URL holds a password, a document larger than the size
// limit, and a document that came over https unless its "cache-control"
// field says "public" (and neither "private" nor "no-store"): those stay in
// memory, shared while they live, and never reach the files. Handlers pass cacheable false for a document fetched with a
// password the user typed or the cache of typed passwords answered, so those
// never arrive here. "cache.maxMegabytes" (default 100) bounds the total size
// of the files; the oldest entries go first to make room.
//
// Copies of http and https documents follow HTTP's rules: a copy is served
// without asking its server only while it is fresh (CacheIsFresh) and when
// it does not vary with the request's fields ("vary"); any other copy is
// left to the HTTP client, which revalidates it (CacheReadCopy). "no-store"
// keeps a document out (and drops the old copy); "no-cache" is stored but
// never fresh. Documents of other schemes are served whenever present.
//
// A cache file or index that does not hold what it should (missing, not a
// regular file of the user's, another size than recorded, a header without
// "content-type" or naming another URL) is ignored: its entry is dropped and
// the document fetched again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/list.h"
#include "pipeline/registry.h"

struct BrowserContext;
struct MemPool;
struct Source;
struct CacheEntry;

inline constexpr size_t kCacheDefaultMegabytes = 100;
// Ids read from an index stay below this, so next_id never overflows.
inline constexpr int kCacheMaxId = 1 << 30;

struct Cache {
  MemPool *pool;
  BrowserContext *ctx;
  char *directory;    // the user's own cache directory
  char *index_path;   // directory + "/ccfindex.html"
  PoolList<CacheEntry *> entries;  // newest first
  // The same entries by URL, its scheme and host in lower case (the rest of
  // a URL matches in its own case).
  std::unordered_map<std::string, CacheEntry *> *by_url;
  bool persist;       // "cache.persist"
  size_t total_size;  // sum of the entries' file sizes
  size_t max_size;    // "cache.maxMegabytes" in bytes
  int next_id;        // number of the next cache file
  SourceHooks lookup_hooks;
};

struct CacheEntry {
  MemPool *pool;
  char *filename;  // directory + "/<id>.ccf"
  char *url;
  int id;
  size_t size;     // bytes of the file
  Cache *cache;
};

// The cache for the settings of ctx, with its index loaded and "x-cache"
// registered; NULL (after one line on standard error) when there is no
// usable cache directory.
Cache *CacheCreate(BrowserContext *ctx);
// Writes the index (persist) or removes the files and the index, then frees
// the cache. Sources the cache is still serving keep their own copies.
void CacheClose(Cache *cache);
// Stores the complete document of source under its "x-url". True when
// stored, false when not (see above for what is refused); a failed write
// leaves nothing behind.
bool CacheStore(Cache *cache, Source *source);
// The hooks whose init serves a request from the cache (NULL instance: not
// cached).
const SourceHooks *CacheLookupHooks(Cache *cache);
// The entry whose URL equals url (scheme and host in any case), or NULL.
CacheEntry *CacheFindEntry(Cache *cache, const char *url);

// Fields the HTTP client adds to the documents it fetches, for the rules of
// the cache: the time the response arrived (seconds since the epoch), and
// for each request field a "vary" field names, its value as sent (the name
// in lower case after the prefix; no field when none was sent).
inline constexpr char kCacheResponseTime[] = "x-response-time";
inline constexpr char kCacheVaryPrefix[] = "x-vary-";
// Heuristic freshness (a tenth of the time since Last-Modified) never
// exceeds this many seconds.
inline constexpr int64_t kCacheHeuristicLimit = 24 * 3600;

// A stored copy read whole: its header (owned) and its document.
struct CacheCopy {
  char *buffer;          // the whole file (heap)
  size_t size;
  size_t header_length;
  MIMEHeader *mime;
};
// The stored copy of url (scheme and host in any case) into *copy; false
// when there is none or its file is damaged (the entry is dropped then).
bool CacheReadCopy(Cache *cache, const char *url, CacheCopy *copy);
// Frees what CacheReadCopy filled (a NULL mime is skipped).
void CacheCopyFree(CacheCopy *copy);
// Whether a copy whose header is mime may be used at now (seconds since the
// epoch) without asking its server: no "no-cache", and its age (the time
// since kCacheResponseTime plus what Date and Age say it had then) below its
// lifetime: "max-age" ("s-maxage" is for shared caches), else "expires"
// minus "date", else a tenth of the time from "last-modified" to "date" (at
// most kCacheHeuristicLimit). A copy without a response time is never fresh.
bool CacheIsFresh(MIMEHeader *mime, int64_t now);
// Whether the header's "cache-control" holds directive (any case), and its
// value after "=" in *value when value is not NULL ("" when it has none).
bool CacheControlDirective(MIMEHeader *mime, std::string_view directive, std::string *value);

// One entry of an index page, as CacheParseIndex found it.
using CacheIndexEntryFn = void (*)(void *closure, const char *url, int id, size_t size);
// Runs an index page through the markup lexer and calls fn for every "a" tag
// with href, a size above 0 and a cid in [0, kCacheMaxId) not seen before,
// in page order. Anything else is skipped; no input makes it fail.
void CacheParseIndex(std::string_view page, CacheIndexEntryFn fn, void *closure);
