// The "text/plain" renderer: every line of the document is one line of text
// in a single fixed font ("plain.font", default "fixed"), drawn as soon as
// its line break arrives when it is in view. Also the renderer forced on any
// document by a head's source view.
//
// Line breaks: CR, LF and CRLF each end a line (also when the CR and the LF
// arrive in different pieces of data); no other byte is interpreted and lines
// are never wrapped. Lines start at x = 20, the first at y = 20, one font
// height + 2 apart; the document is the widest line so far + 40 wide and one
// empty line taller than the text once it has ended.
//
// Documents of any length: lines are indexed at well under a byte each
// (plain/lines), line k's top is 20 + k * line height, and only what meets
// the visible area is drawn. A document taller than a view can be (INT_MAX
// pixels) is shown up to the last line that fits, with a message. The bytes
// are scanned once, in slices of a few milliseconds run from the task queue,
// so the window keeps answering while a large document arrives all at once.
//
// Find: the first exact (case-sensitive) occurrence, lying within one line,
// is scrolled to the top of the view (and sideways into it) and drawn in
// reverse video. The history state is the view's scroll position.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

#include "plain/lines.h"

struct BrowserContext;
struct MemPool;
struct Data;
struct GUI;
struct Render;
struct Task;

struct PlainInfo {
  MemPool *pool;  // owns the info
  Render *render;
  XFontStruct *font;
  Window window;
  Display *display;
  GC gc;  // private to the view, released with it
  Pixel foreground;
  Pixel background;
  Data *document;
  BrowserContext *context;
  GUI *gui;
  int margin;
  int baseline;     // from a line's top to its text baseline
  int line_height;
  int glyph_width[256];  // advance of every byte in the font
  PlainLines lines;
  const char *data;      // document bytes at the last fetch
  size_t length;         // document length at the last fetch
  bool ended;            // the end of the data has arrived
  bool finished;         // ... and every byte is scanned
  Task *slice;           // the next slice of scanning, or NULL
  long long highlight_line;  // the line of the last match, or -1
  size_t match_start;        // offset of the match in the document data
  size_t match_length;
};

// Registers the "text/plain" renderer (once, at start-up).
void PlainRegister(BrowserContext *ctx);

// The renderer's hooks, exposed for tests and benchmarks.
void *PlainInit(Render *render, void *closure, void *state);
void PlainAdd(void *info);
void PlainEnd(void *info);
void PlainDestroy(void *info);
bool PlainSearch(void *info, const char *text, int mode);
void PlainExpose(void *info, int x, int y, int width, int height);

// The top of line k in the document.
long long PlainLineTop(const PlainInfo *info, long long k);
