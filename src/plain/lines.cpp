#include "plain/lines.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/mempool.h"

static constexpr long long kMarkLines = 64;
static constexpr size_t kMarkBytes = 4096;
// The clock is asked every so many lines, or bytes within one line.
static constexpr long long kClockLines = 1024;
static constexpr size_t kClockBytes = 1 << 20;

long long PlainLinesNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The first CR or LF in [p, end), or end; a word at a time, since a single
// line may be most of a large document.
static const char *FindBreak(const char *p, const char *end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  constexpr std::uint64_t kLF = kOnes * '\n', kCR = kOnes * '\r';
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t lf = word ^ kLF, cr = word ^ kCR;
    if (((lf - kOnes) & ~lf & kHighs) | ((cr - kOnes) & ~cr & kHighs)) break;
    p += 8;
  }
  while (p < end && *p != '\n' && *p != '\r') p++;
  return p;
}

// The length of the line [start, next) without its break.
static size_t LengthBefore(const char *data, size_t start, size_t next) {
  if (next > start && data[next - 1] == '\n')
    return next - start - (next >= start + 2 && data[next - 2] == '\r' ? 2 : 1);
  if (next > start && data[next - 1] == '\r') return next - start - 1;
  return next - start;  // the document's unterminated last line
}

// The start of the line after complete line k, which starts at start;
// following is the first mark of a line after k (or the end of the marks).
// A long line is never scanned for its end again: the line after it starts
// at a mark (or is the one being scanned).
static size_t Next(const PlainLines *lines, const char *data, size_t length, long long k,
                   size_t start, const PlainMark *following, size_t *line_length) {
  size_t next;
  if (following != lines->marks + lines->mark_count && following->line == k + 1) {
    next = following->offset;
  } else if (k + 1 == lines->count) {
    next = lines->line_start;
  } else {
    const char *end = data + length;
    const char *p = FindBreak(data + start, end);
    if (p == end)
      next = length;
    else if (*p == '\r' && p + 1 < end && p[1] == '\n')
      next = static_cast<size_t>(p + 2 - data);
    else
      next = static_cast<size_t>(p + 1 - data);
  }
  if (line_length) *line_length = LengthBefore(data, start, next);
  return next;
}

// The first mark of a line after k.
static const PlainMark *MarkAfter(const PlainLines *lines, long long k) {
  return std::upper_bound(lines->marks, lines->marks + lines->mark_count, k,
                          [](long long line, const PlainMark &mark) { return line < mark.line; });
}

size_t PlainLinesNext(const PlainLines *lines, const char *data, size_t length, long long k,
                      size_t start, size_t *line_length) {
  return Next(lines, data, length, k, start, MarkAfter(lines, k), line_length);
}

long long PlainLinesWidth(const PlainLines *lines, const char *s, size_t n) {
  if (lines->fixed_width) return static_cast<long long>(n) * lines->fixed_width;
  long long w = 0;
  for (size_t i = 0; i < n; i++) w += lines->glyph_width[static_cast<unsigned char>(s[i])];
  return w;
}

static void AddMark(PlainLines *lines, long long line, size_t offset) {
  if (lines->mark_count == lines->mark_capacity) {
    lines->mark_capacity = lines->mark_capacity ? 2 * lines->mark_capacity : 256;
    lines->marks = static_cast<PlainMark *>(
        MemRealloc(lines->marks, lines->mark_capacity * sizeof(PlainMark)));
  }
  lines->marks[lines->mark_count++] = {line, offset};
}

void PlainLinesInit(PlainLines *lines, const int *glyph_width, int fixed_width,
                    long long max_lines, int extra_width) {
  *lines = PlainLines{};
  lines->glyph_width = glyph_width;
  lines->fixed_width = fixed_width;
  lines->max_lines = max_lines;
  lines->extra_width = extra_width;
  AddMark(lines, 0, 0);
}

void PlainLinesDestroy(PlainLines *lines) {
  MemFree(lines->marks);
  lines->marks = nullptr;
  lines->mark_count = lines->mark_capacity = 0;
}

// Line count starts at offset, for certain.
static void StartLine(PlainLines *lines, size_t offset) {
  lines->line_start = offset;
  lines->line_width = 0;
  const PlainMark &last = lines->marks[lines->mark_count - 1];
  if (lines->count - last.line >= kMarkLines || offset - last.offset >= kMarkBytes)
    AddMark(lines, lines->count, offset);
}

// The line being scanned is complete. false: it is one too many.
static bool EndLine(PlainLines *lines) {
  if (lines->count >= lines->max_lines) {
    lines->truncated = true;
    return false;
  }
  lines->count++;
  if (lines->canvas_width < lines->line_width)
    lines->canvas_width = lines->line_width + lines->extra_width;
  return true;
}

bool PlainLinesScan(PlainLines *lines, const char *data, size_t length, long long deadline) {
  if (lines->after_cr && lines->scanned < length) {
    lines->after_cr = false;
    if (data[lines->scanned] == '\n') lines->scanned++;
    StartLine(lines, lines->scanned);
  }
  long long ended = 0;
  while (lines->scanned < length && !lines->truncated) {
    const size_t from = lines->scanned;
    const char *limit = data + std::min(length, from + kClockBytes);
    const char *p = FindBreak(data + from, limit);
    const size_t taken = static_cast<size_t>(p - (data + from));
    lines->line_width += PlainLinesWidth(lines, data + from, taken);
    if (p == limit) {
      lines->scanned = static_cast<size_t>(limit - data);
      if (deadline && PlainLinesNow() >= deadline) break;
      continue;
    }
    if (!EndLine(lines)) break;
    size_t next = static_cast<size_t>(p - data) + 1;
    if (*p == '\r') {
      if (next == length) {
        // Whether an LF follows is known only with the next bytes; until
        // then no line start is marked here.
        lines->scanned = lines->line_start = length;
        lines->line_width = 0;
        lines->after_cr = true;
        break;
      }
      if (data[next] == '\n') next++;
    }
    lines->scanned = next;
    StartLine(lines, next);
    if (++ended % kClockLines == 0 && deadline && PlainLinesNow() >= deadline) break;
  }
  return lines->scanned >= length || lines->truncated;
}

void PlainLinesEnd(PlainLines *lines, size_t length) {
  lines->ended = true;
  if (!lines->truncated && lines->line_start < length && EndLine(lines))
    lines->line_start = length;
}

// Both walk forward from the last mark at or before what they look for, and
// never reach the mark after it.
size_t PlainLinesStart(const PlainLines *lines, const char *data, size_t length, long long k,
                       size_t *line_length) {
  const PlainMark *following = MarkAfter(lines, k);
  const PlainMark *m = following - 1;
  size_t start = m->offset;
  for (long long i = m->line; i < k; i++)
    start = Next(lines, data, length, i, start, following, nullptr);
  if (line_length) Next(lines, data, length, k, start, following, line_length);
  return start;
}

long long PlainLinesLineOf(const PlainLines *lines, const char *data, size_t length,
                           size_t offset, size_t *start) {
  const PlainMark *following = std::upper_bound(
      lines->marks, lines->marks + lines->mark_count, offset,
      [](size_t off, const PlainMark &mark) { return off < mark.offset; });
  const PlainMark *m = following - 1;
  long long line = m->line;
  size_t s = m->offset;
  while (line + 1 < lines->count) {
    const size_t next = Next(lines, data, length, line, s, following, nullptr);
    if (next > offset) break;
    s = next;
    line++;
  }
  *start = s;
  return line;
}

size_t PlainLinesShown(const PlainLines *lines, size_t length) {
  return lines->ended && !lines->truncated ? length : lines->line_start;
}
