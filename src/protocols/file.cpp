#include "protocols/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "markup/ml.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"

namespace {

constexpr size_t kPieceSize = 5120;
constexpr int kFirstEntries = 512;
constexpr int kMessageEvery = 10;

// One directory entry: the name, one blank, the annotation. The name's
// length is kept because names may hold blanks themselves.
struct DirEntry {
  char *text;
  size_t name_length;
};

}  // namespace

struct FileInfo {
  MemPool *pool;
  bool stopped;
  Source *source;
  BrowserContext *ctx;
  Task *task;
  char *path;
  DIR *dir;
  int entries_max;
  int entry_count;
  char *dir_prefix;
  DirEntry *entries;
  FILE *fp;
  size_t size;
  bool started;
  char message[4096];
  const char *message_format;
  int steps;
  int reported;  // the count the last progress message gave
  char *data;
  size_t length;
  MIMEHeader *mime;
};

static bool HexDigit(char c, int *value) {
  if (c >= '0' && c <= '9') *value = c - '0';
  else if (c >= 'a' && c <= 'f') *value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') *value = c - 'A' + 10;
  else return false;
  return true;
}

// The listing percent-encodes names in its links, so the path of a file URL
// is decoded here. Only well-formed "%XY" escapes are decoded; "+" stays a
// plus sign (it is common in file names and means nothing special in paths).
// *length (when asked for) is the decoded length, which a decoded NUL makes
// longer than the string.
static char *DecodePath(MemPool *pool, const char *text, size_t *length) {
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(MPGet(pool, n + 1));
  char *o = out;
  for (size_t i = 0; i < n; i++) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < n && HexDigit(text[i + 1], &hi) && HexDigit(text[i + 2], &lo)) {
      *o++ = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      *o++ = text[i];
    }
  }
  *o = '\0';
  if (length != nullptr) *length = static_cast<size_t>(o - out);
  return out;
}

// A path reaches the system as a C string, so a NUL decoded from "%00" would
// end it early and another file would be read than the one the URL names
// (".../hostname%00.html" would read ".../hostname"): such a URL is refused.
static char *FixURL(MemPool *pool, const char *url, const char *base) {
  URLParts *parts = URLParse(pool, url);
  if (base != nullptr) parts = URLResolve(pool, parts, URLParse(pool, base));
  if (parts->filename != nullptr) {
    size_t length = 0;
    if (std::strlen(DecodePath(pool, parts->filename, &length)) != length) return nullptr;
  }
  return URLMakeString(pool, parts, true);
}

// A file URL names a file of this machine only when it has no host or the
// host "localhost".
static bool OnThisMachine(const URLParts *parts) {
  return parts == nullptr || parts->hostname == nullptr || parts->hostname[0] == '\0' ||
         strcasecmp(parts->hostname, "localhost") == 0;
}

// A progress format from the resources is used only when its conversions are
// exactly one "%d" (or "%i") followed by one "%s" (flags, width and precision
// allowed; "%%" anywhere), the arguments it is given: anything else would read
// arguments that are not there.
static bool FormatFits(const char *format) {
  int ints = 0, strings = 0;
  for (const char *p = format; *p != '\0'; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0123456789.", *p) != nullptr) p++;
    if ((*p == 'd' || *p == 'i') && ints == 0 && strings == 0) {
      ints++;
    } else if (*p == 's' && ints == 1 && strings == 0) {
      strings++;
    } else {
      return false;
    }
  }
  return ints == 1 && strings == 1;
}

static void Report(FileInfo *info, size_t count) {
  int n = count > INT_MAX ? INT_MAX : static_cast<int>(count);
  info->reported = n;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(info->message, sizeof info->message, info->message_format, n, info->path);
#pragma GCC diagnostic pop
  SourceSendMessage(info->source, info->message);
}

static void Progress(FileInfo *info, size_t count) {
  if (info->steps++ % kMessageEvery == 0) Report(info, count);
}

static int CompareEntries(const void *a, const void *b) {
  return std::strcmp(static_cast<const DirEntry *>(a)->text, static_cast<const DirEntry *>(b)->text);
}

static void BuildListing(FileInfo *info) {
  std::qsort(info->entries, static_cast<size_t>(info->entry_count), sizeof(DirEntry), CompareEntries);
  std::string out;
  MemPool *scratch = MPCreate();
  std::string prefix = URLEscapePath(scratch, info->dir_prefix);
  out += "<ul>\n";
  for (int i = 0; i < info->entry_count; i++) {
    const DirEntry &e = info->entries[i];
    std::string name(e.text, e.name_length);
    const char *rest = e.text + e.name_length + 1;
    // Quoted, or the lexer would take a "--" in a name for the start of a
    // comment inside the tag; escaped like any attribute value, although
    // percent-encoding leaves nothing in it that needs it.
    std::string href = "file:" + prefix + URLEscape(scratch, name.c_str(), false);
    out += "<li><a href=\"";
    MLAppendEscaped(out, href);
    out += "\">";
    MLAppendEscaped(out, name);
    out += "</a>";
    out += rest;
    out += '\n';
  }
  out += "\n</ul>";
  MPDestroy(scratch);
  info->data = static_cast<char *>(MemAlloc(out.size() + 1));
  std::memcpy(info->data, out.c_str(), out.size() + 1);
  info->length = out.size();
}

static void Annotate(FileInfo *info, const char *full_name) {
  struct stat st;
  if (stat(full_name, &st) != 0) {
    std::snprintf(info->message, sizeof info->message, " ");
  } else if (S_ISREG(st.st_mode)) {
    std::snprintf(info->message, sizeof info->message, " (%ld bytes)", static_cast<long>(st.st_size));
  } else if (S_ISDIR(st.st_mode)) {
    std::snprintf(info->message, sizeof info->message, "/");
  } else if (S_ISCHR(st.st_mode)) {
    std::snprintf(info->message, sizeof info->message, " &lt;char device&gt;");
  } else {
    std::snprintf(info->message, sizeof info->message, " &lt;unknown&gt;");
  }
}

static void DirectoryStep(void *closure) {
  auto *info = static_cast<FileInfo *>(closure);
  info->task = nullptr;
  dirent *entry = readdir(info->dir);
  if (entry == nullptr) {
    closedir(info->dir);
    info->dir = nullptr;
    // The messages come every tenth entry; the last one gives the whole count.
    if (info->reported != info->entry_count) {
      Report(info, static_cast<size_t>(info->entry_count));
      if (info->stopped) return;
    }
    BuildListing(info);
    info->started = true;
    SourceInit(info->source, false);
    if (!info->stopped) SourceEnd(info->source);
    return;
  }
  std::string full = std::string(info->dir_prefix) + entry->d_name;
  Annotate(info, full.c_str());
  if (info->entry_count == info->entries_max) {
    int bigger = info->entries_max * 2;
    auto *grown = static_cast<DirEntry *>(MPGet(info->pool, sizeof(DirEntry) * static_cast<size_t>(bigger)));
    std::memcpy(grown, info->entries, sizeof(DirEntry) * static_cast<size_t>(info->entry_count));
    info->entries = grown;
    info->entries_max = bigger;
  }
  size_t name_length = std::strlen(entry->d_name);
  size_t annotation_length = std::strlen(info->message);
  auto *text = static_cast<char *>(MPGet(info->pool, name_length + 1 + annotation_length + 1));
  std::memcpy(text, entry->d_name, name_length);
  text[name_length] = ' ';
  std::memcpy(text + name_length + 1, info->message, annotation_length + 1);
  info->entries[info->entry_count++] = {text, name_length};
  Progress(info, static_cast<size_t>(info->entry_count));
  if (info->stopped) return;
  info->task = TaskSchedule(info->ctx, DirectoryStep, info);
}

static void FileStep(void *closure) {
  auto *info = static_cast<FileInfo *>(closure);
  info->task = nullptr;
  size_t want = info->size - info->length;
  if (want > kPieceSize) want = kPieceSize;
  size_t got = want > 0 ? std::fread(info->data + info->length, 1, want, info->fp) : 0;
  if (got == 0) {
    bool failed = std::ferror(info->fp) != 0;
    int error = errno;
    std::fclose(info->fp);
    info->fp = nullptr;
    if (failed) {
      // A truncated document must never pass for a whole one.
      std::snprintf(info->message, sizeof info->message, "Could not read %s: %s", info->path,
                    std::strerror(error));
      SourceStop(info->source, info->message);
      return;
    }
    if (!info->started) {
      info->started = true;
      SourceInit(info->source, false);
      if (info->stopped) return;
    }
    // The messages come every tenth piece; the last one gives the whole count.
    if (static_cast<size_t>(info->reported) != info->length) {
      Report(info, info->length);
      if (info->stopped) return;
    }
    SourceEnd(info->source);
    return;
  }
  if (info->length == 0) {
    info->started = true;
    SourceInit(info->source, false);
    if (info->stopped) return;
  }
  info->length += got;
  SourceAdd(info->source);
  if (info->stopped) return;
  Progress(info, info->length);
  if (info->stopped) return;
  info->task = TaskSchedule(info->ctx, FileStep, info);
}

// fopen(name, "r"), except that opening never waits: a named pipe without a
// writer would otherwise hold the whole program inside FileInit. The
// descriptor is made blocking again once open, so reads behave as usual, and
// is not inherited by viewers started later.
static FILE *OpenForReading(const char *name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *fp = fdopen(fd, "r");
  if (fp == nullptr) close(fd);
  return fp;
}

static void FailStep(void *closure) {
  auto *info = static_cast<FileInfo *>(closure);
  info->task = nullptr;
  SourceStop(info->source, info->message);
}

// A fetch that cannot go on. The stop waits for the task queue: when the
// source starts at once its consumer is not attached yet, and the reason
// would reach nobody.
static FileInfo *Fail(FileInfo *info, Request *request, const char *reason) {
  std::snprintf(info->message, sizeof info->message, "Could not load %s: %s", RequestGetURL(request),
                reason);
  info->task = TaskSchedule(info->ctx, FailStep, info);
  return info;
}

FileInfo *FileInit(Source *source, Request *request, void *) {
  BrowserContext *ctx = SourceGetContext(source);
  const URLParts *parts = RequestGetParts(request);
  MemPool *pool = MPCreate();
  auto *info = MPNew<FileInfo>(pool);
  info->pool = pool;
  info->source = source;
  info->ctx = ctx;
  info->mime = MIMECreate();
  const char *raw = parts != nullptr && parts->filename != nullptr ? parts->filename : "/";
  char *path = DecodePath(pool, raw, nullptr);
  info->path = path;
  if (!OnThisMachine(parts)) return Fail(info, request, "files of other hosts cannot be fetched");
  struct stat st;
  if (stat(path, &st) != 0) return Fail(info, request, std::strerror(errno));

  const char *name = path;
  if (S_ISDIR(st.st_mode)) {
    size_t n = std::strlen(path);
    info->dir_prefix = n > 0 && path[n - 1] == '/' ? path : MPStrDup(pool, (std::string(path) + "/").c_str());
    if (const char *index = ResourceGetString(ctx, "file.autoLoad"); index != nullptr) {
      std::string candidate = std::string(info->dir_prefix) + index;
      struct stat cst;
      if (stat(candidate.c_str(), &cst) == 0) {
        st = cst;
        name = MPStrDup(pool, candidate.c_str());
      }
    }
  }

  const char *type;
  const char *key;
  const char *default_format;
  TaskFn step;
  if (S_ISDIR(st.st_mode)) {
    info->dir = opendir(path);
    if (info->dir == nullptr) return Fail(info, request, std::strerror(errno));
    info->entries_max = kFirstEntries;
    info->entries = static_cast<DirEntry *>(MPGet(pool, sizeof(DirEntry) * kFirstEntries));
    type = "text/html";
    key = "file.readdir";
    default_format = "Read %d entries from %s";
    step = DirectoryStep;
  } else {
    info->fp = OpenForReading(name);
    if (info->fp == nullptr) return Fail(info, request, std::strerror(errno));
    info->size = static_cast<size_t>(st.st_size);
    // One block at the final size: the bytes handed out never move.
    info->data = static_cast<char *>(MemAlloc(info->size > 0 ? info->size : 1));
    if (info->data == nullptr) return Fail(info, request, std::strerror(ENOMEM));
    type = ContentTypeFromName(ctx, name);
    if (type == nullptr) type = "text/plain";
    key = "file.readfile";
    default_format = "Read %d bytes from %s";
    step = FileStep;
  }
  MIMEAddField(info->mime, "content-type", type);
  MIMEAddField(info->mime, "x-url", RequestGetURL(request));
  const char *format = ResourceGetString(ctx, key);
  info->message_format = format != nullptr && FormatFits(format) ? format : default_format;
  info->task = TaskSchedule(ctx, step, info);
  return info;
}

void FileStop(FileInfo *info) {
  info->stopped = true;
  if (info->task != nullptr) {
    TaskRemove(info->ctx, info->task);
    info->task = nullptr;
  }
  if (info->dir != nullptr) {
    closedir(info->dir);
    info->dir = nullptr;
  }
  if (info->fp != nullptr) {
    std::fclose(info->fp);
    info->fp = nullptr;
  }
}

void FileDestroy(FileInfo *info) {
  FileStop(info);
  if (info->data != nullptr) MemFree(info->data);
  MIMEDestroy(info->mime);
  MPDestroy(info->pool);
}

void FileGetData(FileInfo *info, const char **data, size_t *length, MIMEHeader **mime) {
  *data = info->data;
  *length = info->started ? info->length : 0;
  *mime = info->mime;
}

static void *InitHook(Source *source, Request *request, void *closure) {
  return FileInit(source, request, closure);
}
static void StopHook(void *instance) { FileStop(static_cast<FileInfo *>(instance)); }
static void DestroyHook(void *instance) { FileDestroy(static_cast<FileInfo *>(instance)); }
static void GetDataHook(void *instance, const char **data, size_t *length, MIMEHeader **mime) {
  FileGetData(static_cast<FileInfo *>(instance), data, length, mime);
}

static const SourceHooks kFileHooks = {
    .name = "file",
    .closure = nullptr,
    .init = InitHook,
    .stop = StopHook,
    .destroy = DestroyHook,
    .class_destroy = nullptr,
    .getdata = GetDataHook,
    .fix_url = FixURL,
};

void FileRegister(BrowserContext *ctx) { ProtocolRegister(ctx, &kFileHooks); }
