// libFuzzer target for the plain text line index. The first four bytes
// choose how the rest is cut into deliveries and how many lines may be
// taken; the document is indexed whole and in those deliveries (each in a
// freshly allocated buffer, as a growing document may move), and both
// indexes must agree with a plain reference split into lines: every line's
// start and length (walked line by line, and looked up from the marks), the
// line holding its first, middle and last bytes, and the canvas width. Any
// fault or difference aborts.
// Seeds: tests/plain/lines_cases
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plain/lines.h"

namespace {

struct Line {
  size_t start, length;
};

void Fail(const char *what) {
  std::fprintf(stderr, "lines_fuzz: %s\n", what);
  std::abort();
}

// CR, LF and CRLF end lines; what follows the last break is the last line.
std::vector<Line> Reference(const std::string &doc) {
  std::vector<Line> lines;
  size_t start = 0, i = 0;
  while (i < doc.size()) {
    if (doc[i] != '\r' && doc[i] != '\n') {
      i++;
      continue;
    }
    lines.push_back({start, i - start});
    i += doc[i] == '\r' && i + 1 < doc.size() && doc[i + 1] == '\n' ? 2 : 1;
    start = i;
  }
  if (start < doc.size()) lines.push_back({start, doc.size() - start});
  return lines;
}

int g_widths[256];

void Check(const PlainLines &lines, const std::string &doc, const std::vector<Line> &want) {
  const char *d = doc.data();
  if (lines.count != static_cast<long long>(want.size())) Fail("line count");
  long long canvas = 0;
  size_t start = 0;
  for (size_t k = 0; k < want.size(); k++) {
    size_t length = 0;
    const size_t next =
        PlainLinesNext(&lines, d, doc.size(), static_cast<long long>(k), start, &length);
    if (start != want[k].start || length != want[k].length) Fail("line walk");
    const long long w = PlainLinesWidth(&lines, d + start, length);
    if (canvas < w) canvas = w + lines.extra_width;
    start = next;
    // Looked up from the marks: a sample of the lines, since each lookup
    // scans up to a mark's span.
    if (k % 7 != 0 && k + 1 != want.size()) continue;
    size_t found_length = 0;
    const size_t found =
        PlainLinesStart(&lines, d, doc.size(), static_cast<long long>(k), &found_length);
    if (found != want[k].start || found_length != length) Fail("line lookup");
    for (size_t off : {found, found + length / 2, found + length - 1}) {
      if (length == 0) break;
      size_t s = 0;
      if (PlainLinesLineOf(&lines, d, doc.size(), off, &s) != static_cast<long long>(k) ||
          s != found)
        Fail("line of offset");
    }
  }
  if (canvas != lines.canvas_width) Fail("canvas width");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const std::string doc(reinterpret_cast<const char *>(data) + 4, size - 4);
  const unsigned seed = data[0] | data[1] << 8;
  const long long max_lines = data[2] == 0xff ? 1LL << 40 : data[2];
  const bool fixed = data[3] & 1;
  for (int c = 0; c < 256; c++) g_widths[c] = fixed ? 6 : 1 + c % 7;

  std::vector<Line> want = Reference(doc);
  if (static_cast<long long>(want.size()) > max_lines) want.resize(static_cast<size_t>(max_lines));

  PlainLines whole;
  PlainLinesInit(&whole, g_widths, fixed ? 6 : 0, max_lines, 40);
  PlainLinesScan(&whole, doc.data(), doc.size(), 0);
  PlainLinesEnd(&whole, doc.size());
  Check(whole, doc, want);
  PlainLinesDestroy(&whole);

  // In deliveries of 1 to 64 bytes, each in a buffer of its own.
  PlainLines pieces;
  PlainLinesInit(&pieces, g_widths, fixed ? 6 : 0, max_lines, 40);
  size_t have = 0;
  unsigned r = seed;
  char *buffer = nullptr;
  while (have < doc.size()) {
    r = r * 1103515245 + 12345;
    have = std::min(doc.size(), have + 1 + (r >> 16) % 64);
    char *next = static_cast<char *>(std::malloc(have));
    std::memcpy(next, doc.data(), have);
    std::free(buffer);
    buffer = next;
    PlainLinesScan(&pieces, buffer, have, 0);
  }
  PlainLinesEnd(&pieces, doc.size());
  std::free(buffer);
  Check(pieces, doc, want);
  if (pieces.mark_count != 0 && pieces.marks[0].offset != 0) Fail("first mark");
  PlainLinesDestroy(&pieces);
  return 0;
}
