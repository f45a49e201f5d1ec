/*
 * Serves data: URLs, whose document is held in the URL itself. InitHook copies the URL and queues
 * Deliver, which decodes it with DataURLDecode and then either stops the source with a message or
 * announces the type and hands over the bytes in one go. The pipeline reads the result through
 * GetDataHook, out of the same DataInfo that Deliver fills. StopHook may come before Deliver or
 * from inside one of its calls, so the two share the task pointer and the stopped flag.
 */
#include "protocols/data.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "pipeline/registry.h"
#include "pipeline/state.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"

static bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because views need not end in a NUL: strncasecmp then stays
  // within both.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

static std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" decoded; any other "%" stays as it is.
static std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    int hi = -1, lo = -1;
    if (text[i] == '%' && i + 2 < text.size() && (hi = HexValue(text[i + 1])) >= 0 &&
        (lo = HexValue(text[i + 2])) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, "A". Output is not read again, so "%2541" becomes "%41" and
      // no more. A "%" with fewer than two characters after it is copied.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Accepts the standard and the URL-safe alphabet, even mixed in one text; -1 marks a character of
// neither.
static int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Base64 with or without padding, blanks anywhere; false for anything else.
static bool Base64Decode(std::string_view text, std::string *out) {
  unsigned bits = 0;
  int count = 0, padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    if (c == '=') {
      padding++;
      continue;
    }
    int value = Base64Value(c);
    // Once a "=" was seen, only blanks and more "=" may follow.
    if (value < 0 || padding > 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(value);
    if (++count == 4) {
      *out += static_cast<char>((bits >> 16) & 0xff);
      *out += static_cast<char>((bits >> 8) & 0xff);
      *out += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  // count is now the size of the unfinished group. One character carries just 6 bits, too few for
  // a byte. Padding may be missing, but if present it must fill the group to four.
  if (count == 1 || padding > 2 || (padding > 0 && (count + padding) % 4 != 0)) return false;
  // Two characters hold 12 bits, of which the top 8 are the byte: "TQ" is 19 * 64 + 16 = 1232, and
  // 1232 >> 4 = 77, "M". Three hold 18 bits and give two bytes.
  if (count == 2) *out += static_cast<char>((bits >> 4) & 0xff);
  if (count == 3) {
    *out += static_cast<char>((bits >> 10) & 0xff);
    *out += static_cast<char>((bits >> 2) & 0xff);
  }
  return true;
}

// "type/subtype" of token characters.
static bool ValidType(std::string_view type) {
  size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  for (size_t i = 0; i < type.size(); i++) {
    auto c = static_cast<unsigned char>(type[i]);
    if (i == slash) continue;
    // A second slash is refused here, as only the first is skipped. The range test comes first and
    // keeps NUL from strchr, which would find it as the string's terminator.
    if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  }
  return true;
}

// For "data:text/html;charset=utf-8;base64,PGI+" this gives type "text/html", charset "utf-8" and
// the bytes "<b>". On failure content may be partly filled, so only ok makes it usable.
DataURLResult DataURLDecode(std::string_view url, size_t limit, DataURLContent *content) {
  if (url.size() < 5 || !EqualNoCase(url.substr(0, 5), "data:")) return DataURLResult::not_data;
  url.remove_prefix(5);
  // The fragment goes first, so a comma behind "#" does not count as the separator. A "#" meant as
  // data has to be written "%23".
  url = url.substr(0, url.find('#'));
  size_t comma = url.find(',');
  if (comma == std::string_view::npos) return DataURLResult::bad_type;
  // The split comes before decoding, so an escaped comma ("%2C") stays inside the header. The
  // views below point into this string.
  std::string header = PercentDecode(url.substr(0, comma));
  std::string_view body = url.substr(comma + 1);

  std::string_view rest = header;
  bool base64 = false;
  size_t semicolon = rest.find(';');
  std::string_view type = Trim(rest.substr(0, semicolon));
  content->type.clear();
  content->charset.clear();
  while (semicolon != std::string_view::npos) {
    rest.remove_prefix(semicolon + 1);
    semicolon = rest.find(';');
    std::string_view parameter = Trim(rest.substr(0, semicolon));
    // Only the last parameter says base64.
    base64 = semicolon == std::string_view::npos && EqualNoCase(parameter, "base64");
    // An empty "charset=" is ignored, and of several charsets the last one wins.
    if (parameter.size() > 8 && EqualNoCase(parameter.substr(0, 8), "charset=")) {
      std::string_view value = Trim(parameter.substr(8));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      content->charset = value;
    }
  }
  if (type.empty()) {
    content->type = "text/plain";
    // The default charset goes only with the default type: "data:,x" gets US-ASCII, while
    // "data:text/html,x" leaves the charset empty.
    if (content->charset.empty()) content->charset = "US-ASCII";
  } else {
    if (!ValidType(type)) return DataURLResult::bad_type;
    content->type = type;
    for (char &c : content->type)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Every decoding step shrinks the text: a URL no longer than the limit
  // gives a document no longer than it, and a longer one is checked after.
  std::string decoded = PercentDecode(body);
  content->bytes.clear();
  // Percent escapes are already undone here, so "TQ%3D%3D" is read as "TQ==".
  if (base64) {
    if (!Base64Decode(decoded, &content->bytes)) return DataURLResult::bad_base64;
  } else {
    content->bytes = std::move(decoded);
  }
  if (content->bytes.size() > limit) return DataURLResult::too_large;
  return DataURLResult::ok;
}

// ---- the handler --------------------------------------------------------------

namespace {

struct DataInfo {
  Source *source;
  BrowserContext *ctx;
  std::string url;
  DataURLContent content;
  MIMEHeader *mime = nullptr;
  Task *task = nullptr;
  bool stopped = false;
};

}  // namespace

// Returns either a literal or buffer itself, so buffer must live as long as the message is used.
static const char *Reason(DataURLResult result, char *buffer, size_t size, size_t limit) {
  switch (result) {
    case DataURLResult::bad_type:
      return "Invalid data: URL (the media type is not type/subtype)";
    case DataURLResult::bad_base64:
      return "Invalid data: URL (the base64 bytes are garbled)";
    case DataURLResult::too_large: {
      constexpr size_t kMB = size_t{1} << 20;
      if (limit % kMB == 0)
        std::snprintf(buffer, size, "Document too large (the limit is %zu MB)", limit / kMB);
      else
        std::snprintf(buffer, size, "Document too large (the limit is %zu bytes)", limit);
      return buffer;
    }
    case DataURLResult::ok:
    case DataURLResult::not_data:
      break;
  }
  return "Invalid data: URL";
}

// The whole document in one step: it is already in memory, in the URL.
static void Deliver(void *closure) {
  auto *info = static_cast<DataInfo *>(closure);
  // This task is already running, so StopHook must no longer find it as one to remove.
  info->task = nullptr;
  if (info->stopped) return;
  size_t limit = info->ctx->pipeline->max_document_size;
  DataURLResult result = DataURLDecode(info->url, limit, &info->content);
  if (result != DataURLResult::ok) {
    char buffer[96];
    const char *reason = Reason(result, buffer, sizeof(buffer), limit);
    info->stopped = true;
    SourceSendMessage(info->source, reason);
    SourceStop(info->source, reason);
    return;
  }
  MIMEAddField(info->mime, "content-type", info->content.type.c_str());
  if (!info->content.charset.empty()) MIMEAddField(info->mime, "x-charset", info->content.charset.c_str());
  MIMEAddField(info->mime, "x-url", info->url.c_str());
  SourceInit(info->source, false);
  // The calls into the source can lead back to StopHook; after that, nothing more may be
  // delivered.
  if (info->stopped) return;
  SourceAdd(info->source);
  if (info->stopped) return;
  SourceEnd(info->source);
}

static void *InitHook(Source *source, Request *request, void *) {
  auto *info = new DataInfo;
  info->source = source;
  info->ctx = SourceGetContext(source);
  info->url = RequestGetURL(request);
  info->mime = MIMECreate();
  // Delivery is queued, so the instance is returned before the source hears of a document.
  info->task = TaskSchedule(info->ctx, Deliver, info);
  return info;
}

static void StopHook(void *instance) {
  auto *info = static_cast<DataInfo *>(instance);
  info->stopped = true;
  TaskRemove(info->ctx, info->task);
  info->task = nullptr;
}

static void DestroyHook(void *instance) {
  auto *info = static_cast<DataInfo *>(instance);
  // A Deliver still queued would run on freed memory, so it is removed before the delete.
  StopHook(info);
  MIMEDestroy(info->mime);
  delete info;
}

// The pointers lead into the instance and end with it; before Deliver has decoded the URL, the
// length is 0.
static void GetDataHook(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  auto *info = static_cast<DataInfo *>(instance);
  *bytes = info->content.bytes.data();
  *length = info->content.bytes.size();
  *mime = info->mime;
}

// The URL is taken as written: resolving it as a path would change what it
// holds. A relative reference has no meaning under a data: base.
static char *FixURL(MemPool *pool, const char *url, const char *) {
  if (strncasecmp(url, "data:", 5) != 0) return nullptr;
  return MPStrDup(pool, url);
}

static const SourceHooks kDataHooks = {
    .name = "data",
    .closure = nullptr,
    .init = InitHook,
    .stop = StopHook,
    .destroy = DestroyHook,
    .class_destroy = nullptr,
    .getdata = GetDataHook,
    .fix_url = FixURL,
};

void DataURLRegister(BrowserContext *ctx) { ProtocolRegister(ctx, &kDataHooks); }
