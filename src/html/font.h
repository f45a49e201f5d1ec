// Fonts of the HTML renderer: the small font request every element carries,
// the two families (proportional and fixed) the renderer lists from the X
// server once for its whole life, the choice of a face for a request, and the
// one way the renderer measures and draws text.
//
// Families come from XListFonts with "html.propFontPattern" (default
// "-adobe-times-*-*-*-*-*-*-*-*-*-*-iso8859-1") and "html.fixedFontPattern"
// (default "-misc-fixed-*-*-*-*-*-*-*-*-*-*-iso8859-1"). A family's six pixel
// sizes are the first six distinct sizes the server names, in ascending
// order; a family with fewer repeats its largest, one naming only scalable
// fonts has six sizes of 0.
//
// A request's size index picks the family's pixel size; among the faces of
// that size the first with the request's boldness and slant wins, else the
// first with its slant, else with its boldness, else any. A face loads on
// first use; no face of that size, or one that does not load (tried again on
// the next request), gives the default font ("html.defaultFont", default
// "variable").
//
// Text is bytes of ISO 8859-1, what the markup lexer's entities produce; every
// width and every glyph drawn goes through HTMLFontTextWidth and HTMLFontDraw,
// so a change of encoding or font technology stays inside this unit.
//
// A document without a view (HTMLDocumentCreate) lays out in a nominal face
// while the renderer has no fonts: every byte 6 pixels wide, ascent 11,
// descent 2, nothing drawn. Layout can so be tested, measured and fuzzed
// without an X server.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

struct BrowserContext;
struct MemPool;
struct HTMLInfo;
struct HTMLEnv;

inline constexpr int kHTMLFontSizes = 6;

// The font request of an element, copied from its parent when layout reaches
// it. Small fields: every element carries one; the counts only tell whether
// they are above 0, so they stop at 255.
struct HTMLFontStyle {
  unsigned char fixed;   // 1: the fixed family, 0: the proportional one
  unsigned char bold;    // nesting count; bold when above 0
  unsigned char italic;  // nesting count; italic when above 0
  unsigned char size;    // 0 (smallest) to 5
};

// A document's root style: proportional, upright, medium, size 2.
inline constexpr HTMLFontStyle kHTMLDefaultFontStyle{0, 0, 0, 2};

// A face ready for text. Layout reads ascent and descent; the glyphs are
// reached only through the functions below.
struct HTMLFont {
  int ascent;
  int descent;
  XFontStruct *xfont;
};

// One name of a family, as the server listed it.
struct HTMLFontEntry {
  const char *name;
  bool bold;       // weight "bold", "demi" or "demibold"
  bool italic;     // slant "i" or "o"
  int pixel_size;  // 0 for scalable names
  HTMLFont *font;  // once loaded
};

struct HTMLFontList {
  HTMLFontEntry *entries;  // in server order
  int count;
  int sizes[kHTMLFontSizes];
  char **names;  // from XListFonts, freed with the list
};

// The renderer's fonts, shared by every document.
struct HTMLFonts {
  bool loaded;
  Display *display;
  MemPool *pool;  // the renderer class's, holding entries and loaded faces
  HTMLFont default_font;
  HTMLFontList prop;
  HTMLFontList fixed;
};

// Style operations of the tag handlers: PRE, XMP, LISTING, PLAINTEXT and TT
// set the fixed family; B and STRONG add boldness; EM, CITE, I and ADDRESS
// add slant; headings set sizes 5 (H1) down to 0 (H6). KBD changes nothing.
void HTMLStyleSetFixed(HTMLFontStyle *style);
void HTMLStyleAddBold(HTMLFontStyle *style);
void HTMLStyleAddItalic(HTMLFontStyle *style);
void HTMLStyleSetSize(HTMLFontStyle *style, int size);

// Loads the default font and lists both families, once (later calls do
// nothing). Either failure ends the program with status 1, after "Could not
// get default font." or "Could not get font list" on standard error.
void HTMLFontsLoad(HTMLFonts *fonts, BrowserContext *ctx, Display *display, MemPool *pool);
// Frees every loaded face and both name lists, then the default font.
void HTMLFontsFree(HTMLFonts *fonts);

// The entry a style asks for, without loading it; NULL when the family has
// no face of the size.
const HTMLFontEntry *HTMLFontFind(const HTMLFonts *fonts, const HTMLFontStyle &style);
// The face for a style, loaded on first use; the default font when there is
// none or it does not load.
const HTMLFont *HTMLFontGet(HTMLFonts *fonts, const HTMLFontStyle &style);
// The face of an element's style (text boxes, bullets, list markers). Each
// document keeps the face it got for each style, so a face that failed to
// load is tried again by the next document, not at every word.
const HTMLFont *HTMLGetFont(HTMLInfo *info, const HTMLEnv *element);

// The distinct requests a style can make (family, bold, italic, size): the
// size of a document's face cache.
inline constexpr int kHTMLFontRequests = 2 * 2 * 2 * kHTMLFontSizes;
struct HTMLFontCache {
  const HTMLFont *faces[kHTMLFontRequests];
};

// Width in pixels of a run of text (at most INT_MAX).
int HTMLFontTextWidth(const HTMLFont *font, const char *text, size_t length);
// Draws a run with its baseline at (x, y) of the document's window, in the
// document's graphics context and its current foreground.
void HTMLFontDraw(HTMLInfo *info, const HTMLFont *font, int x, int y, const char *text,
                  size_t length);
