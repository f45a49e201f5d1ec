/*
 * Keeps the protocol handlers of a context and guesses content types from file names.
 * ProtocolRegister checks a handler table and puts a copy at the head of the list in the
 * pipeline's state, which ProtocolFind walks from the front. ContentTypeFromName needs no context
 * and reads only the constant suffix table.
 */
#include "pipeline/registry.h"

#include <strings.h>

#include <string_view>

#include "foundation/list.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "pipeline/state.h"

namespace {

struct SuffixType {
  const char *type;
  std::string_view suffix;
};

// Searched in order, first match wins. Some rows can never match (x-png after
// png); the table is kept whole all the same.
constexpr SuffixType kSuffixTable[] = {
    {"text/html", "html"},
    {"text/html", "htm"},
    {"text/plain", "txt"},
    {"image/gif", "gif"},
    {"image/png", "png"},
    {"image/xbm", "xbm"},
    {"image/x-xpixmap", "xpm"},
    {"image/x-portable-anymap", "pnm"},
    {"image/x-portable-bitmap", "pbm"},
    {"image/x-portable-graymap", "pgm"},
    {"image/x-portable-pixmap", "ppm"},
    {"image/jpeg", "jpg"},
    {"image/jpeg", "jpeg"},
    {"image/tiff", "tiff"},
    {"image/tiff", "tif"},
    {"image/x-fits", "fit"},
    {"image/x-fits", "fits"},
    {"image/x-fits", "fts"},
    {"image/x-png", "png"},
    {"image/png", "png"},
    {"audio/basic", "au"},
    {"audio/basic", "snd"},
    {"text/x-compress-html", "html.Z"},
    {"text/x-gzip-html", "html.gz"},
    {"application/postscript", "ps"},
    {"application/x-dvi", "dvi"},
    {"application/x-gzip", "gz"},
    {"application/x-compress", "Z"},
    {"application/x-tar", "tar"},
    {"video/mpeg", "mpeg"},
    {"video/mpeg", "mpg"},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kSuffixTable) == 31);

}  // namespace

static bool SameIgnoringCase(const char *a, const char *b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

void ProtocolRegister(BrowserContext *ctx, const SourceHooks *hooks) {
  // The checks come before the copy, so an incomplete table never enters the list. The optional
  // class_destroy and fix_url are not checked, and callers must test them for NULL.
  CheckOrAbort(hooks->name != nullptr, "Protocol not set in data hooks.");
  CheckOrAbort(hooks->init != nullptr, "Init function is NULL");
  CheckOrAbort(hooks->stop != nullptr, "Stop function is NULL");
  CheckOrAbort(hooks->destroy != nullptr, "Destroy function is NULL");
  CheckOrAbort(hooks->getdata != nullptr, "Getdata function is NULL");
  // The copy is shallow: name and closure still point at the caller's data, which must outlive the
  // entry.
  auto *copy = MPNew<SourceHooks>(ctx->pool);
  *copy = *hooks;
  ctx->pipeline->protocols.PushFront(copy);
}

const SourceHooks *ProtocolFind(BrowserContext *ctx, const char *scheme) {
  CheckOrAbort(scheme != nullptr, "Scheme passed to ProtocolFind is NULL");
  // A second handler for the same scheme hides the earlier one, which stays in the list.
  for (const SourceHooks *h : ctx->pipeline->protocols) {
    if (SameIgnoringCase(h->name, scheme)) return h;
  }
  return nullptr;
}

const char *ContentTypeFromName(BrowserContext *, const char *filename) {
  if (filename == nullptr) return nullptr;
  std::string_view name(filename);
  for (const SuffixType &row : kSuffixTable) {
    size_t c = row.suffix.size();
    if (name.size() < c) continue;
    // Row order matters because case is ignored: "page.html.gz" reaches "html.gz" before "gz", and
    // "a.gz" reaches "gz" before "Z", which would also match its last letter.
    if (strncasecmp(name.data() + name.size() - c, row.suffix.data(), c) == 0) return row.type;
  }
  return nullptr;
}
