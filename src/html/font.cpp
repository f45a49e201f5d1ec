/*
 * Turns the small font request an element carries into a face loaded from the X server, and
 * measures and draws text with it. HTMLFontsLoad must run first: it loads the default font and
 * lists two families, recording for each name its weight, slant and pixel size. From then on a
 * request goes through HTMLGetFont, which looks in the document's cache, to HTMLFontGet, which
 * picks an entry and loads its face on first use. Entries and faces sit in one pool shared by the
 * documents, while the X font structures and name lists go back to Xlib in HTMLFontsFree.
 */
#include "html/font.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "html/html.h"
#include "html/module.h"

static constexpr int kMaxNames = 999;

void HTMLStyleSetFixed(HTMLFontStyle *style) { style->fixed = 1; }
void HTMLStyleAddBold(HTMLFontStyle *style) {
  // Wrapping from 255 to 0 would turn the text medium in the middle of deep nesting.
  if (style->bold < UCHAR_MAX) style->bold++;
}
void HTMLStyleAddItalic(HTMLFontStyle *style) {
  if (style->italic < UCHAR_MAX) style->italic++;
}
void HTMLStyleSetSize(HTMLFontStyle *style, int size) {
  // Clamped before the cast, since a size of -1 would otherwise become 255.
  style->size = static_cast<unsigned char>(std::clamp(size, 0, kHTMLFontSizes - 1));
}

// Does not return, so callers go on without a null check after it.
[[noreturn]] static void FontFailure(BrowserContext *ctx, const char *message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
  ContextExit(ctx, 1);
}

// Field i (0 = foundry) of an X Logical Font Description, or an empty view
// when the name has fewer fields (an alias such as "fixed" has none).
static std::string_view Field(std::string_view name, int i) {
  if (name.empty() || name[0] != '-') return {};
  size_t start = 1;
  for (int k = 0; k < i; k++) {
    size_t dash = name.find('-', start);
    if (dash == std::string_view::npos) return {};
    start = dash + 1;
  }
  size_t end = name.find('-', start);
  return name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Leading decimal digits, saturating; 0 without any.
static int Digits(std::string_view s) {
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    // Capping at every digit keeps the next multiplication by ten well inside long long, however
    // long the digits run.
    n = std::min<long long>(n * 10 + (c - '0'), INT_MAX);
  }
  return static_cast<int>(n);
}

// Leaves e->font alone, so entries must arrive with it null. The name is kept by pointer, not
// copied.
static void ParseEntry(HTMLFontEntry *e, const char *name) {
  std::string_view n(name);
  std::string_view weight = Field(n, 2), slant = Field(n, 3);
  e->name = name;
  e->bold = weight == "bold" || weight == "demi" || weight == "demibold";
  e->italic = slant == "i" || slant == "o";
  e->pixel_size = Digits(Field(n, 6));
}

// The first six distinct positive sizes in server order, ascending; the
// largest repeated into the slots left.
static void CollectSizes(HTMLFontList *list) {
  int found = 0;
  for (int i = 0; i < list->count && found < kHTMLFontSizes; i++) {
    int s = list->entries[i].pixel_size;
    if (s <= 0 || std::find(list->sizes, list->sizes + found, s) != list->sizes + found) continue;
    int *at = std::upper_bound(list->sizes, list->sizes + found, s);
    // Shifts the larger sizes up one slot; the loop's limit on found guarantees that the slot
    // exists.
    std::copy_backward(at, list->sizes + found, list->sizes + found + 1);
    *at = s;
    found++;
  }
  // With no positive size the six slots become 0, which FindEntry still matches against the
  // entries of pixel size 0.
  if (found == 0) {
    list->sizes[0] = list->count > 0 ? list->entries[0].pixel_size : 0;
    found = 1;
  }
  std::fill(list->sizes + found, list->sizes + kHTMLFontSizes, list->sizes[found - 1]);
}

static void LoadFamily(HTMLFonts *fonts, BrowserContext *ctx, HTMLFontList *list, const char *key,
                       const char *fallback) {
  const char *pattern = ResourceGetString(ctx, key);
  if (pattern == nullptr) pattern = fallback;
  int count = 0;
  char **names = XListFonts(fonts->display, pattern, kMaxNames, &count);
  if (names == nullptr || count <= 0) {
    if (names != nullptr) XFreeFontNames(names);
    FontFailure(ctx, "Could not get font list\n");
  }
  // The entries point into this array, so it has to stay allocated until FreeFamily.
  list->names = names;
  list->count = count;
  list->entries = static_cast<HTMLFontEntry *>(
      MPCGet(fonts->pool, static_cast<size_t>(count) * sizeof(HTMLFontEntry)));
  for (int i = 0; i < count; i++) ParseEntry(&list->entries[i], names[i]);
  CollectSizes(list);
}

static void SetFace(HTMLFont *font, XFontStruct *xfont) {
  font->xfont = xfont;
  font->ascent = xfont->ascent;
  font->descent = xfont->descent;
}

void HTMLFontsLoad(HTMLFonts *fonts, BrowserContext *ctx, Display *display, MemPool *pool) {
  if (fonts->loaded) return;
  fonts->display = display;
  fonts->pool = pool;
  const char *name = ResourceGetString(ctx, "html.defaultFont");
  XFontStruct *def = XLoadQueryFont(display, name != nullptr ? name : "variable");
  if (def == nullptr) FontFailure(ctx, "Could not get default font.\n");
  SetFace(&fonts->default_font, def);
  LoadFamily(fonts, ctx, &fonts->prop, "html.propFontPattern",
             "-adobe-times-*-*-*-*-*-*-*-*-*-*-iso8859-1");
  LoadFamily(fonts, ctx, &fonts->fixed, "html.fixedFontPattern",
             "-misc-fixed-*-*-*-*-*-*-*-*-*-*-iso8859-1");
  // Set last: both families are in place once it reads true, and HTMLGetFont relies on that.
  fonts->loaded = true;
}

static void FreeFamily(HTMLFonts *fonts, HTMLFontList *list) {
  for (int i = 0; i < list->count; i++) {
    HTMLFont *f = list->entries[i].font;
    // A face sharing the default font's structure is skipped here, because HTMLFontsFree releases
    // that one itself.
    if (f != nullptr && f->xfont != fonts->default_font.xfont) XFreeFont(fonts->display, f->xfont);
    list->entries[i].font = nullptr;
  }
  if (list->names != nullptr) XFreeFontNames(list->names);
  *list = HTMLFontList{};
}

void HTMLFontsFree(HTMLFonts *fonts) {
  if (fonts->display == nullptr) return;
  // The families go before the default font, since FreeFamily compares against its xfont.
  // Documents keep pointers to these faces in their caches, so they must be done with them by now.
  FreeFamily(fonts, &fonts->prop);
  FreeFamily(fonts, &fonts->fixed);
  if (fonts->default_font.xfont != nullptr) XFreeFont(fonts->display, fonts->default_font.xfont);
  fonts->default_font = HTMLFont{};
  fonts->loaded = false;
}

static HTMLFontEntry *FindEntry(const HTMLFonts *fonts, const HTMLFontStyle &style) {
  const HTMLFontList &list = style.fixed == 1 ? fonts->fixed : fonts->prop;
  const int size = list.sizes[std::clamp<int>(style.size, 0, kHTMLFontSizes - 1)];
  const bool bold = style.bold > 0, italic = style.italic > 0;
  // Slant matters more than weight: a bold italic request in a family
  // without bold italic faces gets the italic one.
  static constexpr bool kWantBold[] = {true, false, true, false};
  static constexpr bool kWantItalic[] = {true, true, false, false};
  // Each pass rescans the family in server order with looser demands. The last accepts any face of
  // the size, and the sizes were taken from the entries, so a null result means an empty list.
  for (int pass = 0; pass < 4; pass++) {
    for (int i = 0; i < list.count; i++) {
      HTMLFontEntry *e = &list.entries[i];
      if (e->pixel_size != size) continue;
      if (kWantBold[pass] && e->bold != bold) continue;
      if (kWantItalic[pass] && e->italic != italic) continue;
      return e;
    }
  }
  return nullptr;
}

const HTMLFontEntry *HTMLFontFind(const HTMLFonts *fonts, const HTMLFontStyle &style) {
  return FindEntry(fonts, style);
}

const HTMLFont *HTMLFontGet(HTMLFonts *fonts, const HTMLFontStyle &style) {
  HTMLFontEntry *entry = FindEntry(fonts, style);
  if (entry == nullptr) return &fonts->default_font;
  if (entry->font == nullptr) {
    XFontStruct *xfont = XLoadQueryFont(fonts->display, entry->name);
    // entry->font stays null here, which is what makes a later call try the load again.
    if (xfont == nullptr) return &fonts->default_font;
    entry->font = MPNew<HTMLFont>(fonts->pool);
    SetFace(entry->font, xfont);
  }
  return entry->font;
}

static constexpr HTMLFont kNominalFace{11, 2, nullptr};
static constexpr int kNominalAdvance = 6;

const HTMLFont *HTMLGetFont(HTMLInfo *info, const HTMLEnv *element) {
  HTMLFonts *fonts = &info->klass->fonts;
  // Returned before the cache is touched, so the nominal face is not remembered and real faces are
  // used once the fonts are loaded.
  if (!fonts->loaded) return &kNominalFace;
  const HTMLFontStyle &s = element->style;
  // Packs the style into a cache index: fixed, bold, upright at size 2 gives (4 + 2) * 6 + 2 = 38,
  // and the highest is 7 * 6 + 5 = 47. Nesting counts collapse to yes or no, so bold 1 and bold 3
  // share a slot.
  const int request = ((s.fixed == 1 ? 4 : 0) + (s.bold > 0 ? 2 : 0) + (s.italic > 0 ? 1 : 0)) *
                          kHTMLFontSizes +
                      std::clamp<int>(s.size, 0, kHTMLFontSizes - 1);
  // A reference to the slot, so the assignment below fills the cache, with the default font too
  // when that is the answer.
  const HTMLFont *&face = info->layout.font_cache.faces[request];
  if (face == nullptr) face = HTMLFontGet(fonts, s);
  return face;
}

// Xlib measures and sends a string with an int count, and one request beyond
// the server's limit (about 256 KB) breaks the connection: long runs go in
// pieces.
static constexpr size_t kPieceBytes = 2048;

int HTMLFontTextWidth(const HTMLFont *font, const char *text, size_t length) {
  // Without an X font the length is capped before multiplying, so the product cannot overflow an
  // int.
  if (font->xfont == nullptr)
    return static_cast<int>(std::min<size_t>(length, INT_MAX / kNominalAdvance) * kNominalAdvance);
  long long width = 0;
  // A run of 5000 bytes is measured as 2048, 2048 and 904. Core X fonts have no kerning, so the
  // pieces add up to the width of the whole.
  while (length > 0 && width < INT_MAX) {
    const size_t n = std::min(length, kPieceBytes);
    width += XTextWidth(font->xfont, text, static_cast<int>(n));
    text += n;
    length -= n;
  }
  return static_cast<int>(std::min<long long>(width, INT_MAX));
}

void HTMLFontDraw(HTMLInfo *info, const HTMLFont *font, int x, int y, const char *text,
                  size_t length) {
  // Window coordinates are 16 bits: a glyph beyond them would wrap around.
  if (font->xfont == nullptr || y < SHRT_MIN || y > SHRT_MAX) return;
  // The graphics context is shared by runs in different faces, so the font is set for each run.
  XSetFont(info->view.display, info->view.gc, font->xfont->fid);
  // Stops once x reaches the right end of the coordinate range, as later pieces would start even
  // further right.
  while (length > 0 && x < SHRT_MAX) {
    const size_t n = std::min(length, kPieceBytes);
    const int w = XTextWidth(font->xfont, text, static_cast<int>(n));
    // A piece ending left of the range is not sent, but its width still advances x so that the
    // following pieces land in place.
    if (x + w >= SHRT_MIN)
      XDrawString(info->view.display, info->view.window, info->view.gc, x, y, text, static_cast<int>(n));
    x += w;
    text += n;
    length -= n;
  }
}
