// The line index of a plain text document: which bytes form which line, at a
// cost of well under a byte per line.
//
// CR, LF and CRLF each end a line, also when the CR and the LF arrive in
// different pieces; no other byte is interpreted. Bytes after the last break
// form a line only once the document has ended.
//
// No record is kept per line. Line starts are known exactly at marks placed
// about every 64 lines, or sooner once 4 KiB lie between two marks; line k is
// found from the last mark at or before it by scanning forward, which passes
// at most 64 breaks and a few KiB of bytes before it. Scanning is linear in
// the bytes received: a delivery is looked at from where the last one
// stopped, also inside a line still being received.
//
// The document's bytes are not kept here: every call is given the latest
// ones, since a growing document may move.
#pragma once

#include <cstddef>

struct PlainMark {
  long long line;
  size_t offset;  // of the line's first byte
};

struct PlainLines {
  const int *glyph_width;  // advance of every byte value (256 entries)
  int fixed_width;         // the common advance when all are equal, else 0
  long long max_lines;     // lines beyond this many are left out
  int extra_width;         // room beside the widest line
  long long count;         // complete lines
  // A line wider than this makes it its own width + extra_width; narrower
  // ones leave it alone.
  long long canvas_width;
  PlainMark *marks;        // in line order, marks[0] = {0, 0} (a heap block)
  size_t mark_count, mark_capacity;
  size_t scanned;          // the first byte not yet looked at
  size_t line_start;       // the first byte of the line being scanned
  long long line_width;    // pixels of that line up to scanned
  // The last byte scanned was a CR ending a line: an LF arriving next
  // belongs to that break.
  bool after_cr;
  bool ended;      // the document's end was taken in
  bool truncated;  // a line was left out for max_lines
};

// An empty index. glyph_width must outlive it.
void PlainLinesInit(PlainLines *lines, const int *glyph_width, int fixed_width,
                    long long max_lines, int extra_width);
void PlainLinesDestroy(PlainLines *lines);

// Scans data[scanned, length) into lines, until deadline (CLOCK_MONOTONIC
// nanoseconds; 0: no limit) passes. true: every byte present is scanned (or
// scanning has stopped at max_lines).
bool PlainLinesScan(PlainLines *lines, const char *data, size_t length, long long deadline);
// The document is complete (after a scan that returned true): its
// unterminated last line becomes a line.
void PlainLinesEnd(PlainLines *lines, size_t length);

// The first byte of complete line k (0 <= k < count) and its length without
// the break.
size_t PlainLinesStart(const PlainLines *lines, const char *data, size_t length, long long k,
                       size_t *line_length);
// The start of the line after complete line k, which starts at start, and
// the length of line k without its break.
size_t PlainLinesNext(const PlainLines *lines, const char *data, size_t length, long long k,
                      size_t start, size_t *line_length);
// The complete line holding byte offset, and its first byte.
long long PlainLinesLineOf(const PlainLines *lines, const char *data, size_t length,
                           size_t offset, size_t *start);
// The bytes that belong to complete lines: [0, the returned offset).
size_t PlainLinesShown(const PlainLines *lines, size_t length);
// Pixels of n bytes.
long long PlainLinesWidth(const PlainLines *lines, const char *s, size_t n);
// The current time on the clock deadlines are given in.
long long PlainLinesNow();
