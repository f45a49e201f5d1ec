#include "foundation/mime.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/list.h"
#include "foundation/mempool.h"

MIMEHeader *MIMECreate() {
  MemPool *pool = MPCreate();
  auto *mh = MPNew<MIMEHeader>(pool);
  mh->pool = pool;
  mh->fields.Init(pool);
  return mh;
}

bool MIMEFindData(MIMEHeader *mh, const char *buffer, size_t length, size_t *header_length) {
  CheckOrAbort(length > mh->scanned, "MIMEFindData: Inconsistent buffer sizes");
  for (size_t k = mh->scanned; k < length; k++) {
    if (buffer[k] != '\n') continue;
    // An empty line ends the block, whether the line before it ended in LF or
    // CR LF and whether the empty line itself is LF or CR LF.
    bool lf_lf = k >= 2 && buffer[k - 1] == '\n';
    bool lf_crlf = k >= 2 && buffer[k - 1] == '\r' && buffer[k - 2] == '\n';
    if (lf_lf || lf_crlf) {
      mh->complete = true;
      *header_length = k + 1;
      return true;
    }
  }
  mh->scanned = length;
  return false;
}

static std::string_view SkipLeadingBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  return text;
}

// Fields whose value is followed by ";"-parameters. Every other field keeps
// its whole value: a ";" in a Location or a challenge is part of it.
static constexpr const char *kParameterFields[] = {"content-type", "content-disposition"};

static bool HasParameters(std::string_view name) {
  for (const char *field : kParameterFields) {
    if (name.size() == std::strlen(field) && strncasecmp(name.data(), field, name.size()) == 0)
      return true;
  }
  return false;
}

// The first non-empty ";"-piece outside double quotes (the quotes stay in
// the text), leading blanks skipped; empty when there is none.
static std::string_view FirstPiece(std::string_view rest) {
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= rest.size(); i++) {
    if (i < rest.size() && rest[i] == '"') quoted = !quoted;
    if (i == rest.size() || (rest[i] == ';' && !quoted)) {
      std::string_view piece = SkipLeadingBlanks(rest.substr(start, i - start));
      if (!piece.empty()) return piece;
      start = i + 1;
    }
  }
  return {};
}

// Appends the field of "name: value"; text without a colon (such as a status
// line) is dropped. Parameters after the value are dropped.
static void AddParsedField(MIMEHeader *mh, std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  std::string_view value = HasParameters(name) ? FirstPiece(rest) : SkipLeadingBlanks(rest);
  auto *f = MPNew<MIMEField>(mh->pool);
  f->name = MPStrNDup(mh->pool, name.data(), name.size());
  f->value = value.empty() ? nullptr : MPStrNDup(mh->pool, value.data(), value.size());
  mh->fields.PushBack(f);
}

void MIMEParseBuffer(MIMEHeader *mh, const char *buffer, size_t header_length) {
  CheckOrAbort(mh->complete, "Must call MIMEFindData before MIMEParseBuffer");
  // Working buffer for the accumulated field (continuation lines appended),
  // grown in 5120-byte steps.
  size_t cap = 5120, len = 0;
  auto *acc = static_cast<char *>(MemAlloc(cap));
  bool have = false;
  size_t pos = 0;
  while (pos < header_length) {
    size_t end = pos;
    while (end < header_length && buffer[end] != '\n') end++;
    size_t line_end = end;
    if (line_end > pos && buffer[line_end - 1] == '\r') line_end--;
    std::string_view line(buffer + pos, line_end - pos);
    pos = end + 1;
    if (line.empty()) break;
    auto first = static_cast<unsigned char>(line.front());
    if (first > 32) {
      if (have) AddParsedField(mh, {acc, len});
      len = 0;
      have = true;
    } else {
      while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) line.remove_prefix(1);
      have = true;
    }
    if (len + line.size() + 1 > cap) {
      cap = ((len + line.size() + 1) / 5120 + 1) * 5120;
      acc = static_cast<char *>(MemRealloc(acc, cap));
    }
    std::memcpy(acc + len, line.data(), line.size());
    len += line.size();
  }
  if (have) AddParsedField(mh, {acc, len});
  MemFree(acc);
}

bool MIMEGetField(MIMEHeader *mh, const char *name, const char **value) {
  for (MIMEField *f : mh->fields) {
    if (strcasecmp(f->name, name) == 0) {
      *value = f->value;
      return true;
    }
  }
  return false;
}

void MIMEAddField(MIMEHeader *mh, const char *name, const char *value) {
  auto *f = MPNew<MIMEField>(mh->pool);
  f->name = MPStrDup(mh->pool, name);
  f->value = MPStrDup(mh->pool, value);
  mh->fields.PushBack(f);
}

void MIMEWriteHeader(MIMEHeader *mh, FILE *file) {
  for (MIMEField *f : mh->fields) {
    std::fprintf(file, "%s: %s\n", f->name, f->value ? f->value : "");
  }
  std::fprintf(file, "\n");
}

void MIMEDestroy(MIMEHeader *mh) {
  if (mh != nullptr) MPDestroy(mh->pool);
}
