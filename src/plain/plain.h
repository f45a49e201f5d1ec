// The "text/plain" renderer: every line of the document is one line of text
// in a single fixed font ("plain.font", default "fixed"), drawn the moment its
// line break arrives. Also the renderer forced on any document by a head's
// source view.
//
// Line breaks: CR, LF and CRLF each end a line (also when the CR and the LF
// arrive in different pieces of data); no other byte is interpreted and lines
// are never wrapped. Lines start at x = 20, the first at y = 20, one font
// height + 2 apart; the canvas is the widest line so far + 40 wide and one
// empty line taller than the text once the document has ended.
//
// Find: the first exact (case-sensitive) occurrence, lying within one line,
// is scrolled to the top of the view and drawn in reverse video.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

struct BrowserContext;
struct MemPool;
struct List;
struct Data;
struct GUI;
struct Render;

struct PlainLine {
  int start;   // offset of its first byte in the document data
  int length;  // bytes, without the line break
  int y;       // top of the line on the canvas
  int width;   // pixels
};

struct PlainInfo {
  MemPool *pool;  // owns the info and every PlainLine
  List *lines;    // PlainLine, in document order
  int processed;  // offset of the first byte not yet turned into a line
  int length;     // document length at the last fetch
  const char *data;  // document bytes at the last fetch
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
  int canvas_width;
  int next_y;
  PlainLine *highlight_line;  // the last match, or NULL
  int match_start;
  int match_length;
  // Lines by index, so an expose finds its first line by y without walking
  // the list (a heap block grown with realloc).
  PlainLine **index;
  size_t index_count, index_capacity;
  // The last byte scanned was a CR ending a line: an LF arriving next
  // belongs to that break.
  bool after_cr;
};

// Registers the "text/plain" renderer (once, at start-up).
void PlainRegister(BrowserContext *ctx);

// The renderer's hooks, exposed for tests and benchmarks.
void *PlainInit(Render *render, void *closure, void *state);
void PlainAdd(void *info);
void PlainEnd(void *info);
void PlainDestroy(void *info);
int PlainSearch(void *info, const char *text, int mode);
void PlainExpose(void *info, int x, int y, int width, int height);
