#include "pipeline/cache.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "markup/ml.h"
#include "pipeline/cookie.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"

static constexpr char kIndexName[] = "ccfindex.html";
// An index this large is not one this program wrote.
static constexpr size_t kMaxIndexSize = 64u << 20;
// Names taken by files the cache did not make (left by another run, or put
// there by hand) are skipped, never overwritten; this many in a row end the
// attempt to store.
static constexpr int kCreateAttempts = 64;

// One document being served from its cache file, read whole when the lookup
// found it.
struct CacheReader {
  MemPool *pool;
  Source *source;
  BrowserContext *ctx;
  char *buffer;  // the whole file
  size_t size;
  size_t header_length;
  MIMEHeader *mime;
  Task *task;    // the pending delivery, or NULL
};

// ---- files of the user's own ------------------------------------------------

static bool OwnedRegular(const struct stat &st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// The whole of a regular file the user owns, opened without following a
// link, into a new heap block (*out, *length); its size must be expected
// (when not SIZE_MAX) and at most limit.
static bool ReadOwnFile(const char *path, size_t expected, size_t limit, char **out, size_t *length) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && OwnedRegular(st) && static_cast<size_t>(st.st_size) <= limit &&
            (expected == SIZE_MAX || static_cast<size_t>(st.st_size) == expected);
  char *buffer = nullptr;
  size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
  if (ok) {
    buffer = static_cast<char *>(MemAlloc(size + 1));
    size_t got = 0;
    while (got < size) {
      ssize_t n = read(fd, buffer + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank while it was read is as damaged as a short one.
    ok = got == size;
  }
  close(fd);
  if (!ok) {
    MemFree(buffer);
    return false;
  }
  *out = buffer;
  *length = size;
  return true;
}

// A new file at path, never through an existing name: a link planted there
// is neither followed nor replaced.
static int CreateExclusive(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

static bool WriteAll(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The user's own directory inside parent, made when missing. Anyone may
// write to the default parent, so what is found there is used only when it
// is a real directory of this user, and kept to the user alone.
static char *OwnDirectory(MemPool *pool, const char *parent) {
  std::string path = std::string(parent) + "/vorlane-cache-" + std::to_string(geteuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return nullptr;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return nullptr;
  return MPStrDup(pool, path.c_str());
}

// ---- entries -------------------------------------------------------------------

// The map is keyed by the URL with its scheme and host in lower case: those
// two name the same thing in any case, while user, path and query are the
// server's to read, so "/Page" and "/PAGE" are two documents.
static std::string Key(const char *url) {
  std::string key = url;
  auto lower = [&key](size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
      key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  };
  size_t colon = key.find(':');
  if (colon == std::string::npos || key.find_first_of("/?#") < colon) return key;
  lower(0, colon);
  if (key.compare(colon + 1, 2, "//") != 0) return key;
  size_t start = colon + 3;
  size_t end = key.find_first_of("/?#", start);
  if (end == std::string::npos) end = key.size();
  // The user's name and password come before the last "@" of the authority.
  size_t at = key.rfind('@', end - 1);
  if (at != std::string::npos && at >= start) start = at + 1;
  lower(start, end);
  return key;
}

CacheEntry *CacheFindEntry(Cache *cache, const char *url) {
  auto it = cache->by_url->find(Key(url));
  return it == cache->by_url->end() ? nullptr : it->second;
}

static std::string FileName(const Cache *cache, int id) {
  return std::string(cache->directory) + "/" + std::to_string(id) + ".ccf";
}

static CacheEntry *NewEntry(Cache *cache, const char *url, int id, size_t size) {
  MemPool *pool = MPCreate();
  auto *entry = MPNew<CacheEntry>(pool);
  entry->pool = pool;
  entry->url = MPStrDup(pool, url);
  entry->id = id;
  entry->size = size;
  entry->cache = cache;
  entry->filename = MPStrDup(pool, FileName(cache, id).c_str());
  cache->total_size += size;
  if (id >= cache->next_id) cache->next_id = id + 1;
  (*cache->by_url)[Key(url)] = entry;
  return entry;
}

static void RemoveEntry(Cache *cache, CacheEntry *entry, bool keep_file) {
  cache->entries.Remove(entry);
  cache->by_url->erase(Key(entry->url));
  cache->total_size -= entry->size;
  if (!keep_file) unlink(entry->filename);
  MPDestroy(entry->pool);
}

// ---- the index -------------------------------------------------------------------

// Decimal digits only, at most max; anything else is no count.
static bool ParseCount(const char *text, size_t max, size_t *out) {
  if (text == nullptr || *text == '\0') return false;
  size_t v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    size_t digit = static_cast<size_t>(*p - '0');
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = v;
  return true;
}

struct IndexScan {
  CacheIndexEntryFn fn;
  void *closure;
  std::unordered_set<int> ids;
};

static void IndexToken(void *closure, MLToken *token) {
  auto *scan = static_cast<IndexScan *>(closure);
  const char *text = nullptr;
  size_t length = 0;
  MLGetText(token, &text, &length);
  // A tag the index ends in the middle of is cut, and so is its URL.
  if (MLGetType(token) != ML_BEGINTAG || length == 0 || text[length - 1] != '>') return;
  const char *name = MLGetTagName(token);
  if (name == nullptr || strcasecmp(name, "a") != 0) return;
  const char *href = MLGetAttribute(token, "href");
  size_t size = 0, id = 0;
  if (href == nullptr || !ParseCount(MLGetAttribute(token, "size"), SIZE_MAX / 2, &size) ||
      size == 0 || !ParseCount(MLGetAttribute(token, "cid"), kCacheMaxId - 1, &id))
    return;
  // Two entries naming one file would each take the other's document.
  if (!scan->ids.insert(static_cast<int>(id)).second) return;
  scan->fn(scan->closure, href, static_cast<int>(id), size);
}

void CacheParseIndex(std::string_view page, CacheIndexEntryFn fn, void *closure) {
  IndexScan scan{fn, closure, {}};
  MLState *ml = MLCreate(IndexToken, &scan);
  MLAddData(ml, page.data(), page.size());
  MLEndData(ml, page.data(), page.size());
  MLDestroy(ml);
}

// An entry of the index is kept only while its file is there, is the user's
// and has the size the index gives; the first entry of a URL wins.
static void LoadEntry(void *closure, const char *url, int id, size_t size) {
  auto *cache = static_cast<Cache *>(closure);
  if (CacheFindEntry(cache, url) != nullptr) return;
  struct stat st;
  if (lstat(FileName(cache, id).c_str(), &st) != 0 || !OwnedRegular(st) ||
      static_cast<size_t>(st.st_size) != size)
    return;
  // The page lists the newest entry first; appending keeps that order, so
  // the oldest are still the first to go when room is needed.
  cache->entries.PushBack(NewEntry(cache, url, id, size));
}

static void LoadIndex(Cache *cache) {
  char *page = nullptr;
  size_t length = 0;
  if (!ReadOwnFile(cache->index_path, SIZE_MAX, kMaxIndexSize, &page, &length)) return;
  CacheParseIndex({page, length}, LoadEntry, cache);
  MemFree(page);
}

static void WriteIndex(Cache *cache) {
  std::string page =
      "<html>\n<head><title>Vorlane Cache Index</title></head>\n<body>\n<ul>\n";
  for (CacheEntry *entry : cache->entries) {
    page += "<li><a size=" + std::to_string(entry->size) + " cid=" + std::to_string(entry->id) +
            " href=\"";
    MLAppendEscaped(page, entry->url);
    page += "\">";
    MLAppendEscaped(page, entry->url);
    page += "</a>\n";
  }
  page += "</ul>\n</body>\n</html>\n";
  // Written beside and renamed, so an interrupted write never leaves half an
  // index behind.
  std::string temp = std::string(cache->index_path) + ".new";
  unlink(temp.c_str());
  int fd = CreateExclusive(temp.c_str());
  if (fd < 0) return;
  bool ok = WriteAll(fd, page.data(), page.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), cache->index_path) != 0) unlink(temp.c_str());
}

// ---- serving from the cache ------------------------------------------------------

static void Deliver(void *closure) {
  auto *reader = static_cast<CacheReader *>(closure);
  reader->task = nullptr;
  // Never stored again: the copy on disk is this document.
  SourceInit(reader->source, false);
  SourceEnd(reader->source);
}

// True when the header block's first "x-url" line holds exactly url: a file
// naming another URL belongs to another document.
static bool NamesURL(std::string_view header, const char *url) {
  constexpr std::string_view kName = "x-url:";
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
      line.remove_prefix(kName.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return line == url;
    }
    start = end + 1;
  }
  return false;
}

// The copy of entry read whole, or false when its file is not what was
// stored (the entry is dropped then, so the document is fetched again).
static bool ReadEntry(Cache *cache, CacheEntry *entry, CacheCopy *copy) {
  char *bytes = nullptr;
  size_t size = 0;
  if (entry->size == 0 || !ReadOwnFile(entry->filename, entry->size, entry->size, &bytes, &size)) {
    RemoveEntry(cache, entry, false);
    return false;
  }
  MIMEHeader *mime = MIMECreate();
  size_t header_length = 0;
  const char *type = nullptr;
  bool ok = MIMEFindData(mime, bytes, size, &header_length) &&
            NamesURL({bytes, header_length}, entry->url);
  if (ok) {
    MIMEParseBuffer(mime, bytes, header_length);
    ok = MIMEGetField(mime, "content-type", &type) && type != nullptr;
  }
  if (!ok) {
    MemFree(bytes);
    MIMEDestroy(mime);
    RemoveEntry(cache, entry, false);
    return false;
  }
  // Parsed values end at a ";", which a URL may hold: the field gets the
  // URL the line was just found to hold.
  for (MIMEField *field : mime->fields) {
    if (strcasecmp(field->name, "x-url") == 0) field->value = MPStrDup(mime->pool, entry->url);
  }
  *copy = CacheCopy{bytes, size, header_length, mime};
  return true;
}

bool CacheReadCopy(Cache *cache, const char *url, CacheCopy *copy) {
  CacheEntry *entry = CacheFindEntry(cache, url);
  return entry != nullptr && ReadEntry(cache, entry, copy);
}

void CacheCopyFree(CacheCopy *copy) {
  MemFree(copy->buffer);
  if (copy->mime != nullptr) MIMEDestroy(copy->mime);
  *copy = CacheCopy{};
}

// The reader serving copy (which it takes over).
static CacheReader *Serve(Cache *cache, Source *source, const CacheCopy &copy) {
  MemPool *pool = MPCreate();
  auto *reader = MPNew<CacheReader>(pool);
  reader->pool = pool;
  reader->source = source;
  reader->ctx = cache->ctx;
  reader->buffer = copy.buffer;
  reader->size = copy.size;
  reader->header_length = copy.header_length;
  reader->mime = copy.mime;
  // Reports must not come from inside init.
  reader->task = TaskSchedule(cache->ctx, Deliver, reader);
  return reader;
}

static bool IsHTTP(const char *url) {
  return strncasecmp(url, "http:", 5) == 0 || strncasecmp(url, "https:", 6) == 0;
}

// An HTTP copy is served unasked only while fresh, and never when it varies
// with the request: the fields the request will carry are the client's to
// compare, so such a copy goes to it for revalidation.
static bool ServesUnasked(MIMEHeader *mime, const char *url) {
  if (!IsHTTP(url)) return true;
  const char *vary = nullptr;
  if (MIMEGetField(mime, "vary", &vary)) return false;
  return CacheIsFresh(mime, static_cast<int64_t>(time(nullptr)));
}

static void *LookupInit(Source *source, Request *request, void *closure) {
  auto *cache = static_cast<Cache *>(closure);
  CacheEntry *entry = CacheFindEntry(cache, RequestGetURL(request));
  CacheCopy copy{};
  if (entry == nullptr || !ReadEntry(cache, entry, &copy)) return nullptr;
  if (!ServesUnasked(copy.mime, entry->url)) {
    CacheCopyFree(&copy);
    return nullptr;
  }
  return Serve(cache, source, copy);
}

static void *XCacheInit(Source *source, Request *request, void *closure) {
  auto *cache = static_cast<Cache *>(closure);
  const char *colon = std::strchr(RequestGetURL(request), ':');
  CacheCopy copy{};
  return colon && CacheReadCopy(cache, colon + 1, &copy) ? Serve(cache, source, copy) : nullptr;
}

static void ReaderStop(void *instance) {
  auto *reader = static_cast<CacheReader *>(instance);
  TaskRemove(reader->ctx, reader->task);
  reader->task = nullptr;
}

static void ReaderDestroy(void *instance) {
  auto *reader = static_cast<CacheReader *>(instance);
  ReaderStop(reader);
  MemFree(reader->buffer);
  MIMEDestroy(reader->mime);
  MPDestroy(reader->pool);
}

static void ReaderGetData(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  auto *reader = static_cast<CacheReader *>(instance);
  *bytes = reader->buffer + reader->header_length;
  *length = reader->size - reader->header_length;
  *mime = reader->mime;
}

// x-cache URLs name another URL: there is nothing to resolve.
static char *KeepURL(MemPool *pool, const char *url, const char *) { return MPStrDup(pool, url); }

static const SourceHooks kLookupHooks = {
    .name = "x-cache",
    .closure = nullptr,
    .init = LookupInit,
    .stop = ReaderStop,
    .destroy = ReaderDestroy,
    .class_destroy = nullptr,
    .getdata = ReaderGetData,
    .fix_url = nullptr,
};

static const SourceHooks kXCacheHooks = {
    .name = "x-cache",
    .closure = nullptr,
    .init = XCacheInit,
    .stop = ReaderStop,
    .destroy = ReaderDestroy,
    .class_destroy = nullptr,
    .getdata = ReaderGetData,
    .fix_url = KeepURL,
};

// ---- storing -------------------------------------------------------------------

// A document that is not the whole of what its header announces.
static bool ShortOfLength(MIMEHeader *mime, size_t length) {
  const char *value = nullptr;
  if (!MIMEGetField(mime, "content-length", &value) || value == nullptr) return false;
  char *end = nullptr;
  unsigned long long announced = std::strtoull(value, &end, 10);
  return end == value || announced != length;
}

// ---- freshness -------------------------------------------------------------------

static std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool CacheControlDirective(MIMEHeader *mime, std::string_view directive, std::string *value) {
  for (MIMEField *field : mime->fields) {
    if (strcasecmp(field->name, "cache-control") != 0 || field->value == nullptr) continue;
    std::string_view rest(field->value);
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      size_t equals = item.find('=');
      std::string_view name = TrimBlanks(item.substr(0, equals));
      if (name.size() != directive.size() || strncasecmp(name.data(), directive.data(), name.size()) != 0)
        continue;
      if (value != nullptr) {
        std::string_view argument = equals == std::string_view::npos ? "" : TrimBlanks(item.substr(equals + 1));
        if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
          argument = argument.substr(1, argument.size() - 2);
        *value = std::string(argument);
      }
      return true;
    }
  }
  return false;
}

// A count of seconds: digits only, saturating (a huge max-age is "for ever").
static bool Seconds(std::string_view text, int64_t *out) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v > (INT64_MAX - 9) / 10 ? INT64_MAX / 2 : v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

static bool FieldSeconds(MIMEHeader *mime, const char *name, int64_t *out) {
  const char *value = nullptr;
  return MIMEGetField(mime, name, &value) && value != nullptr && Seconds(value, out);
}

static bool FieldDate(MIMEHeader *mime, const char *name, int64_t *out) {
  const char *value = nullptr;
  return MIMEGetField(mime, name, &value) && value != nullptr && CookieParseDate(value, out);
}

// How long the copy stays fresh after its server made it, or 0.
static int64_t Lifetime(MIMEHeader *mime, int64_t date) {
  std::string value;
  int64_t seconds = 0;
  if (CacheControlDirective(mime, "max-age", &value)) return Seconds(value, &seconds) ? seconds : 0;
  const char *expires_text = nullptr;
  if (MIMEGetField(mime, "expires", &expires_text)) {
    // An Expires that is no date ("0", "-1") means already expired.
    int64_t expires = 0;
    return FieldDate(mime, "expires", &expires) && expires > date ? expires - date : 0;
  }
  int64_t modified = 0;
  if (FieldDate(mime, "last-modified", &modified) && modified < date)
    return std::min<int64_t>((date - modified) / 10, kCacheHeuristicLimit);
  return 0;
}

bool CacheIsFresh(MIMEHeader *mime, int64_t now) {
  int64_t response_time = 0;
  if (!FieldSeconds(mime, kCacheResponseTime, &response_time)) return false;
  if (CacheControlDirective(mime, "no-cache", nullptr)) return false;
  int64_t date = response_time;
  FieldDate(mime, "date", &date);
  int64_t age = 0;
  FieldSeconds(mime, "age", &age);
  // The age it had when it arrived, then the time it has been here.
  int64_t initial = std::max<int64_t>({age, response_time - date, 0});
  int64_t current = initial + std::max<int64_t>(now - response_time, 0);
  return Lifetime(mime, date) > current;
}

// ---- storing, continued ---------------------------------------------------------

static bool CacheControlHas(MIMEHeader *mime, std::string_view word) {
  return CacheControlDirective(mime, word, nullptr);
}

// A document that came over https was meant for this user's eyes only; the
// files of the cache are a copy in the clear, outside the program and after
// it. Only one its server lets any cache keep ("Cache-Control: public", and
// neither "private" nor "no-store") is written.
static bool KeptPrivate(MIMEHeader *mime, const char *url) {
  if (strncasecmp(url, "https:", 6) != 0) return false;
  return CacheControlHas(mime, "private") || CacheControlHas(mime, "no-store") ||
         !CacheControlHas(mime, "public");
}

// "no-store" forbids any copy. "no-cache" allows one that is checked with
// the server before each use: an HTTP copy is (CacheIsFresh never calls it
// fresh), a copy of another scheme could not be, so none is kept.
static bool ServerForbids(MIMEHeader *mime, const char *url) {
  return CacheControlHas(mime, "no-store") || (!IsHTTP(url) && CacheControlHas(mime, "no-cache"));
}

// The answer to a form submission belongs to the data sent, which the URL
// does not show.
static bool CarriedBody(const Request *request) {
  return request->body != nullptr ||
         (request->method != nullptr && strcasecmp(request->method, "GET") != 0);
}

// Opens a new cache file under the next free number.
static int CreateCacheFile(Cache *cache, std::string *name, int *id) {
  for (int attempt = 0; attempt < kCreateAttempts && cache->next_id < INT_MAX; attempt++) {
    *id = cache->next_id++;
    *name = FileName(cache, *id);
    int fd = CreateExclusive(name->c_str());
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool CacheStore(Cache *cache, Source *source) {
  if (source->state != SourceState::complete || CarriedBody(source->request)) return false;
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  source->hooks.getdata(source->instance, &bytes, &length, &mime);
  const char *url = nullptr;
  if (bytes == nullptr || length == 0 || mime == nullptr || !MIMEGetField(mime, "x-url", &url) ||
      url == nullptr || ShortOfLength(mime, length) || KeptPrivate(mime, url))
    return false;
  if (ServerForbids(mime, url)) {
    // The new answer says no copy may be kept: the old one goes too.
    if (CacheEntry *old = CacheFindEntry(cache, url)) RemoveEntry(cache, old, false);
    return false;
  }
  // The index is a file on disk: a password stays out of it.
  MemPool *scratch = MPCreate();
  bool has_password = URLParse(scratch, url)->password != nullptr;
  MPDestroy(scratch);
  if (has_password) return false;

  if (CacheEntry *old = CacheFindEntry(cache, url)) RemoveEntry(cache, old, false);

  std::string name;
  int id = 0;
  int fd = CreateCacheFile(cache, &name, &id);
  if (fd < 0) return false;
  FILE *file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    unlink(name.c_str());
    return false;
  }
  MIMEWriteHeader(mime, file);
  bool ok = std::fwrite(bytes, 1, length, file) == length && std::fflush(file) == 0;
  struct stat st;
  ok = ok && fstat(fd, &st) == 0;
  ok = std::fclose(file) == 0 && ok;
  size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
  if (!ok || size > cache->max_size) {
    unlink(name.c_str());
    return false;
  }
  while (cache->total_size + size > cache->max_size && !cache->entries.Empty())
    RemoveEntry(cache, cache->entries.Back(), false);
  cache->entries.PushFront(NewEntry(cache, url, id, size));
  return true;
}

// ---- the cache -------------------------------------------------------------------

const SourceHooks *CacheLookupHooks(Cache *cache) { return &cache->lookup_hooks; }

Cache *CacheCreate(BrowserContext *ctx) {
  MemPool *pool = MPCreate();
  char *parent = ResourceGetFilename(ctx, pool, "cache.directory");
  if (parent == nullptr) {
    std::fputs("Cache resource not found.  Not caching.\n", stderr);
    MPDestroy(pool);
    return nullptr;
  }
  struct stat st;
  if (stat(parent, &st) != 0) {
    std::fputs("Cache directory not found.  Not caching.\n", stderr);
    MPDestroy(pool);
    return nullptr;
  }
  char *directory = OwnDirectory(pool, parent);
  if (directory == nullptr) {
    std::fprintf(stderr, "Cache directory in %s is not the user's own.  Not caching.\n", parent);
    MPDestroy(pool);
    return nullptr;
  }
  auto *cache = MPNew<Cache>(pool);
  cache->pool = pool;
  cache->ctx = ctx;
  cache->directory = directory;
  cache->index_path = MPStrDup(pool, (std::string(directory) + "/" + kIndexName).c_str());
  cache->entries.Init(pool);
  cache->by_url = new std::unordered_map<std::string, CacheEntry *>;
  bool persist = false;
  ResourceGetBool(ctx, "cache.persist", &persist);
  cache->persist = persist;
  int megabytes = static_cast<int>(kCacheDefaultMegabytes);
  if (ResourceGetInt(ctx, "cache.maxMegabytes", &megabytes) && megabytes <= 0)
    megabytes = static_cast<int>(kCacheDefaultMegabytes);
  cache->max_size = static_cast<size_t>(megabytes) << 20;
  LoadIndex(cache);

  cache->lookup_hooks = kLookupHooks;
  cache->lookup_hooks.closure = cache;
  SourceHooks xcache = kXCacheHooks;
  xcache.closure = cache;
  ProtocolRegister(ctx, &xcache);
  return cache;
}

void CacheClose(Cache *cache) {
  if (cache == nullptr) return;
  if (cache->persist) {
    WriteIndex(cache);
  } else {
    unlink(cache->index_path);
  }
  while (!cache->entries.Empty()) RemoveEntry(cache, cache->entries.Front(), cache->persist);
  delete cache->by_url;
  MPDestroy(cache->pool);
}
