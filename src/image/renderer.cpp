/*
 * Each content type in a table is registered with the browser, and a document of that type gets an
 * ImageInfo whose decoder is fed as bytes arrive. The decoder calls back into ImageRowsReady,
 * which builds the X image at the first rows, converts the rows into it and draws them. Once
 * decoding ends the decoder is freed and exposes are served from the X image. Colours, shared
 * tables and the GC sit in one ImageClass used by all pictures, set up by the first ImageInit and
 * released with the last registration.
 */
#include "image/renderer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "image/dither.h"
#include "image/gif.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/pnm.h"
#include "image/xbm.h"
#include "pipeline/source.h"
#include "view/gui.h"
#include "view/render.h"

namespace {

struct DecoderFor {
  const char *content;
  ImageDecoderInit init;
};
// Serves both the lookup in FindDecoder and the registration loop in ImageRegister, so a content
// type added here is known to both.
constexpr DecoderFor kDecoders[] = {
    {"image/gif", GIFInit},
    {"image/xbm", XBMInit},
    {"image/pnm", PNMInit},
    {"image/jpeg", JPEGInit},
    {"image/x-png", PNGInit},
    {"image/png", PNGInit},
    {"image/x-xbitmap", XBMInit},
    {"image/x-portable-anymap", PNMInit},
    {"image/x-portable-bitmap", PNMInit},
    {"image/x-portable-graymap", PNMInit},
    {"image/x-portable-pixmap", PNMInit},
};

constexpr int kDefaultSpecialMax = 64;

ImageInfo *Info(void *p) { return static_cast<ImageInfo *>(p); }

// The comparison ignores case. A missing or unknown type gives NULL, on which ImageInit makes no
// picture.
ImageDecoderInit FindDecoder(const char *content) {
  if (!content) return nullptr;
  for (const auto &d : kDecoders)
    if (strcasecmp(d.content, content) == 0) return d.init;
  return nullptr;
}

// Draws the document rectangle (x, y, width, height) of the X image, as far
// as it is decoded and visible.
void Draw(ImageInfo *info, int x, int y, int width, int height) {
  // Without a window rows are still decoded and converted; they are just not painted.
  if (!info->ximage || !info->window) return;
  int vx, vy, vw, vh;
  GUIGetViewport(info->gui, &vx, &vy, &vw, &vh);
  const int visible_width = info->gui->width > 0 ? info->gui->width : vw;
  const int left = std::max({x, vx, 0});
  const int right = std::min({x + width, vx + visible_width, info->ximage->width});
  const int top = std::max({y, vy, 0});
  // last_row + 1 keeps the copy to rows reached so far: with last_row 39, a request for rows 0 to
  // 99 stops at 40. Rows above last_row that an interlaced picture has not delivered already hold
  // the background from FillUpTo.
  const int bottom = std::min({y + height, vy + vh, info->last_row + 1, info->ximage->height});
  if (left >= right || top >= bottom) return;
  ImageClass *cls = info->cls;
  // A depth-1 image takes its two colours from the GC, which all pictures share, so they are set
  // again before each copy.
  if (info->ximage->depth == 1) {
    XSetForeground(info->display, cls->gc, info->foreground_pixel);
    XSetBackground(info->display, cls->gc, info->background_pixel);
  }
  // Subtracting the origin turns document coordinates into window coordinates.
  int ox, oy;
  GUIGetDrawOrigin(info->gui, &ox, &oy);
  XPutImage(info->display, info->window, cls->gc, info->ximage, left, top, left - ox, top - oy,
            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

// Widens one-bit pixels, least significant bit first, to one grey byte each. Whole input bytes are
// expanded, so a row 10 pixels wide writes 16 values; the slack in expand_buffer takes the
// surplus. Reading red alone is enough for the colormap because TwoColorSetUp chooses this
// function when both entries are grey.
void ExpandGrey(ImageInfo *info, const Image *image, const unsigned char *in) {
  unsigned char value[2];
  for (int e = 0; e < 2; e++)
    value[e] = static_cast<unsigned char>(
        (e == image->transparent ? info->background.red : image->red[e]) >> 8);
  unsigned char *out = info->expand_buffer;
  for (int i = 0; i < (image->width + 7) / 8; i++)
    for (int b = 0; b < 8; b++) *out++ = value[(in[i] >> b) & 1];
}

// As ExpandGrey, but with three bytes per pixel: a row 10 pixels wide writes 48 bytes.
void ExpandColor(ImageInfo *info, const Image *image, const unsigned char *in) {
  unsigned char rgb[2][3];
  for (int e = 0; e < 2; e++) {
    const bool clear = e == image->transparent;
    rgb[e][0] = static_cast<unsigned char>((clear ? info->background.red : image->red[e]) >> 8);
    rgb[e][1] = static_cast<unsigned char>((clear ? info->background.green : image->green[e]) >> 8);
    rgb[e][2] = static_cast<unsigned char>((clear ? info->background.blue : image->blue[e]) >> 8);
  }
  unsigned char *out = info->expand_buffer;
  for (int i = 0; i < (image->width + 7) / 8; i++) {
    for (int b = 0; b < 8; b++) {
      const unsigned char *c = rgb[(in[i] >> b) & 1];
      *out++ = c[0];
      *out++ = c[1];
      *out++ = c[2];
    }
  }
}

// Exact pixels for the two entries of a two-colour colormap, or the widening
// that lets them be dithered instead.
void TwoColorSetUp(ImageInfo *info, const Image *image) {
  ImageClass *cls = info->cls;
  // A bitmap has no colormap to match: set bits are drawn black and clear bits show the view's
  // background.
  if (image->type == ImageType::Bitmap) {
    info->background_pixel = info->background.pixel;
    info->foreground_pixel = BlackPixel(info->display, DefaultScreen(info->display));
    return;
  }
  unsigned long pixels[2];
  // Remembers whether entry 0 was allocated just now, so that it can be given back if entry 1
  // finds no colour.
  bool allocated0 = false;
  for (int e = 0; e < 2; e++) {
    if (e == image->transparent) {
      pixels[e] = info->background.pixel;
      continue;
    }
    XColor wanted{};
    wanted.red = image->red[e];
    wanted.green = image->green[e];
    wanted.blue = image->blue[e];
    bool newly = false;
    // At the limit of special colours the search may still match existing colours but allocates
    // none. The cube and greys are those obtained by earlier pictures, and may be NULL, since
    // SetUp fetches them after this step.
    if (ColorFind(info->display, info->colormap, cls->cube, cls->greys, wanted, &newly,
                  cls->special_count >= cls->special_max, cls->specials, cls->special_count,
                  &pixels[e])) {
      // ColorFind records a new colour at index special_count, so the count must move on before
      // the next search or that record would be overwritten.
      if (newly) cls->special_count++;
      if (e == 0) allocated0 = newly;
      continue;
    }
    // The picture will be dithered, so its first exact colour is no longer needed; lowering the
    // count frees that record for reuse.
    if (allocated0) {
      XFreeColors(info->display, info->colormap, &pixels[0], 1, 0);
      cls->special_count--;
    }
    const bool grey = image->red[0] == image->green[0] && image->green[0] == image->blue[0] &&
                      image->red[1] == image->green[1] && image->green[1] == image->blue[1];
    const size_t width = static_cast<size_t>(image->width);
    info->effective_type = grey ? ImageType::Grey : ImageType::Rgb;
    info->expanded_to_grey = grey;
    info->expand = grey ? ExpandGrey : ExpandColor;
    // The slack exceeds the rounding up to 8 pixels, at most 7 bytes for grey and 21 for colour. A
    // non-NULL buffer also tells SetUp and ImageRowsReady that the rows are not copied directly.
    info->expand_buffer =
        static_cast<unsigned char *>(MPCGet(info->pool, grey ? width + 64 : 3 * width + 192));
    return;
  }
  info->background_pixel = pixels[0];
  info->foreground_pixel = pixels[1];
}

// Whether an embedding document lets the renderer hold pixels more pixels.
bool WithinBudget(ImageInfo *info, long long pixels) {
  Render *render = info->render;
  if (!render) return true;
  const long long left = RenderPixelsLeft(render);
  // A negative remainder means there is no limit.
  return left < 0 || pixels <= left;
}

void SizeView(ImageInfo *info, const Image *image) {
  GUI *gui = info->gui;
  int width, height;
  // A view without dimensions yet takes its initial size from the picture and needs no scroll bar.
  if (!GUIGetDimensions(gui, &width, &height)) {
    GUISetScrollBar(gui, false);
    GUISetInitialDimensions(gui, image->width, image->height);
  } else {
    // An embedded picture is cut to the place its document gave it.
    const bool embedded = info->render && info->render->parent_instance;
    GUISetScrollBar(gui, !embedded && (gui->width < image->width || gui->height < image->height));
  }
  GUISetDimensions(gui, image->width, image->height);
}

// The X image, at the first rows. False when the picture cannot be shown.
bool SetUp(ImageInfo *info, const Image *image) {
  ImageClass *cls = info->cls;
  // Widened before multiplying: sides of 65535 give 4294836225, too large for a 32-bit int.
  const long long pixels = static_cast<long long>(image->width) * image->height;
  if (!WithinBudget(info, pixels)) {
    std::fprintf(stderr, "Image of %d x %d pixels refused: the document holds too many pixels\n",
                 image->width, image->height);
    // Makes later row reports return at once and lets Feed end the decoder.
    info->refused = true;
    return false;
  }
  info->effective_type = image->type;
  // Must come before the choices below, as it may change effective_type and set expand_buffer.
  if (image->depth == 1) TwoColorSetUp(info, image);
  // One-bit rows with two exact pixels go into a depth-1 X image unchanged; Draw supplies the
  // colours.
  const bool direct_bitmap = image->pixlen == 1 && !info->expand_buffer;
  const int depth = direct_bitmap ? 1 : info->depth;
  const ImageType type = info->effective_type;
  if ((type == ImageType::Mapped || type == ImageType::Rgb) && !cls->cube)
    cls->cube = ColorCubeGet(info->display, info->colormap, info->visual, info->depth);
  // Greys serve grey pictures and also stand in when no cube could be had. A direct bitmap needs
  // neither.
  if ((type == ImageType::Grey || !cls->cube) && !direct_bitmap && !cls->greys)
    cls->greys = GreyRampGet(info->display, info->colormap, info->visual, info->depth);

  // Passing 0 as the line length lets Xlib work it out from the width and the 32-bit padding.
  XImage *x = XCreateImage(
      info->display, info->visual, static_cast<unsigned>(depth), depth == 1 ? XYBitmap : ZPixmap, 0,
      nullptr, static_cast<unsigned>(image->width), static_cast<unsigned>(image->height), 32, 0);
  if (!x) {
    info->refused = true;
    return false;
  }
  // Slack for conversions that write whole groups of pixels.
  x->bytes_per_line += 16;
  // The conversions and the decoders' one-bit rows put the least significant part first, so the X
  // image must declare the same order whatever the server uses.
  x->byte_order = LSBFirst;
  x->bitmap_bit_order = LSBFirst;
  x->data = static_cast<char *>(
      MemTryAlloc(static_cast<size_t>(x->bytes_per_line) * static_cast<size_t>(image->height)));
  if (!x->data) {
    std::fprintf(stderr, "Image of %d x %d pixels: out of memory\n", image->width, image->height);
    // The data pointer is still NULL here, so this frees just the XImage structure.
    XDestroyImage(x);
    info->refused = true;
    return false;
  }
  info->ximage = x;
  if (!direct_bitmap) ChooseConversion(info, image);
  info->pixels = pixels;
  SizeView(info, image);
  return true;
}

// Fills the X image's rows from info->filled up to end with the background.
// Rows get it when the picture first reaches or passes them, so rows no
// decoder has delivered yet (skipped by interlacing) show the background,
// and a picture decoded top to bottom is written only once.
void FillUpTo(ImageInfo *info, int end) {
  // end is exclusive, and rows below filled are left alone because they may hold decoded pixels.
  // With filled at 8 and end at 20, rows 8 to 19 are written.
  if (end <= info->filled) return;
  XImage *x = info->ximage;
  const size_t bpl = static_cast<size_t>(x->bytes_per_line);
  auto *data = reinterpret_cast<unsigned char *>(x->data);
  unsigned char *first = data + static_cast<size_t>(info->filled) * bpl;
  // Clears the whole line with its slack; for a direct bitmap these zero bits are already the
  // background.
  std::fill(first, first + bpl, 0);
  // A bitmap drawn directly shows its background for the zero bits.
  if (x->depth != 1 || info->convert)
    FillRow(first, x->bits_per_pixel, x->width, static_cast<uint32_t>(info->background.pixel));
  // One finished row is copied down instead of converting the background again for each row.
  for (int r = info->filled + 1; r < end; r++)
    std::copy(first, first + bpl, data + static_cast<size_t>(r) * bpl);
  info->filled = end;
}

// Clearing the state makes a second call harmless; Feed and ImageDestroy may both end the same
// decoder.
void EndDecoder(ImageInfo *info) {
  if (info->decoder.state) info->decoder.destroy(info->decoder.state);
  info->decoder.state = nullptr;
}

void Feed(ImageInfo *info, bool final) {
  if (!info->decoder.state) return;
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(info->data, &bytes, &length, &mime);
  // ImageRowsReady runs inside this call, so a refusal there just sets a flag. The decoder is
  // freed after the call returns, since its own code is still using the record until then.
  const DecodeStatus status = info->decoder.add_data(
      info->decoder.state, reinterpret_cast<const unsigned char *>(bytes), length, final);
  // A failing decoder leaves the rows drawn so far; once it is done the X
  // image alone serves every expose.
  if (status != DecodeStatus::More || final || info->refused) EndDecoder(info);
}

void ReadySetUp(ImageClass *cls, Display *display) {
  cls->ready = true;
  cls->live = 0;
  cls->display = display;
  cls->gc = XCreateGC(display, RootWindow(display, DefaultScreen(display)), 0, nullptr);
  const char *max = std::getenv("VORLANE_MAX_SPECIAL_COLORS");
  const int n = max ? std::atoi(max) : kDefaultSpecialMax;
  // Text that is not a number reads as 0, which turns off new special colours; the upper bound is
  // the size of the specials array.
  cls->special_max = std::clamp(n, 0, kMaxSpecialColors);
}

// Leaves the picture as it stands; ImageDestroy releases the decoder and the X image.
void ImageCancel(void *) {}

void ImageClassDestroy(void *closure) {
  auto *cls = static_cast<ImageClass *>(closure);
  // The class is shared by one registration per kDecoders entry and this runs for each of them, so
  // nothing is freed before the last.
  if (--cls->registrations > 0) return;
  for (int t = 0; t < 4; t++) {
    MemFree(cls->cube_tables[t]);
    MemFree(cls->grey_tables[t]);
  }
  MemFree(cls->truecolor_table);
  MemFree(cls->nearest_grey);
  ColorForgetAll();
  if (cls->gc) XFreeGC(cls->display, cls->gc);
  // Comes last because cls itself lives in this pool.
  MPDestroy(cls->pool);
}

}  // namespace

void ImageRowsReady(void *p, int first, int last) {
  ImageInfo *info = Info(p);
  if (info->refused || !info->decoder.state) return;
  Image *image = info->decoder.get_image(info->decoder.state);
  // Rows outside the picture or in reverse order are ignored, which keeps the writes below inside
  // the X image.
  if (!image || first < 0 || last >= image->height || first > last) return;
  if (!info->ximage && !SetUp(info, image)) return;
  XImage *x = info->ximage;
  const bool direct_bitmap = image->pixlen == 1 && !info->expand_buffer;
  // Rows about to be written need no background, so filling stops at first. Without a conversion
  // the loop writes nothing, so the reported rows are filled too.
  FillUpTo(info, direct_bitmap || info->convert ? first : last + 1);
  // Marks the reported rows as filled so that a later fill cannot erase them. Interlaced rows 0 to
  // 7 set it to 8; a later report of row 4 then fills nothing and just replaces that row.
  info->filled = std::max(info->filled, last + 1);
  for (int row = first; row <= last; row++) {
    const unsigned char *in = ImageRow(image, row);
    auto *out =
        reinterpret_cast<unsigned char *>(x->data) + static_cast<size_t>(row) * x->bytes_per_line;
    if (direct_bitmap) {
      // The two line lengths differ through padding and slack; the smaller one stays within both
      // rows.
      std::copy(in, in + std::min(image->bytes_per_line, x->bytes_per_line), out);
      continue;
    }
    if (info->expand_buffer) {
      info->expand(info, image, in);
      in = info->expand_buffer;
    }
    if (!info->convert) {
      std::fputs("Warning:no dither function defined for image\n", stdout);
      continue;
    }
    // The table follows the row's dither phase: row 6 uses table 2. A failed conversion leaves the
    // row zeroed, and the message is printed once per picture.
    if (!info->convert(info->tables[row % 4], in, out, x->bits_per_pixel, image->width)) {
      std::fill(out, out + x->bytes_per_line, 0);
      if (!info->convert_failed)
        std::fprintf(stderr, "ERROR: color dither to %d bits attempted\n", x->bits_per_pixel);
      info->convert_failed = true;
    }
  }
  // Must precede Draw, which clips to last_row and would otherwise cut off the new rows.
  // Interlaced passes return to earlier rows, hence the maximum.
  info->last_row = std::max(info->last_row, last);
  Draw(info, 0, first, image->width, last - first + 1);
}

void *ImageInit(Render *render, void *closure, void *) {
  Data *data = RenderGetData(render);
  const ImageDecoderInit init = FindDecoder(DataGetField(data, "content-type"));
  if (!init) return nullptr;
  auto *cls = static_cast<ImageClass *>(closure);
  MemPool *pool = MPCreate();
  auto *info = MPNew<ImageInfo>(pool);
  info->pool = pool;
  info->render = render;
  info->data = data;
  info->gui = RenderGetGUI(render);
  info->cls = cls;
  info->display = GUIGetDisplay(info->gui);
  info->window = GUIGetWindow(info->gui);
  if (!cls->ready) ReadySetUp(cls, info->display);
  Display *dpy = info->display;
  // Colours and depth must match the window drawn into; the screen's defaults serve when there is
  // no window or it cannot be queried.
  XWindowAttributes attributes;
  if (info->window && XGetWindowAttributes(dpy, info->window, &attributes)) {
    info->visual = attributes.visual;
    info->depth = attributes.depth;
    info->colormap = attributes.colormap;
  } else {
    info->visual = DefaultVisual(dpy, DefaultScreen(dpy));
    info->depth = DefaultDepth(dpy, DefaultScreen(dpy));
    info->colormap = DefaultColormap(dpy, DefaultScreen(dpy));
  }
  info->background.pixel = GUIGetBackground(info->gui);
  // Fills in the red, green and blue of the background pixel, needed where transparent pixels are
  // mixed or dithered instead of drawn with the pixel itself.
  XQueryColor(dpy, info->colormap, &info->background);
  // No row yet: Draw then gets a bottom of 0 and paints nothing.
  info->last_row = -1;
  info->decoder.background_red = static_cast<unsigned char>(info->background.red >> 8);
  info->decoder.background_green = static_cast<unsigned char>(info->background.green >> 8);
  info->decoder.background_blue = static_cast<unsigned char>(info->background.blue >> 8);
  // If the decoder cannot make its record the state stays NULL, and Feed ignores the data.
  init(ImageRowsReady, info, &info->decoder);
  cls->live++;
  return info;
}

void ImageAdd(void *p) { Feed(Info(p), false); }

// Marks the data as complete, after which Feed drops the decoder whatever its status.
void ImageEnd(void *p) { Feed(Info(p), true); }

void ImageDestroy(void *p) {
  ImageInfo *info = Info(p);
  EndDecoder(info);
  if (info->ximage) {
    // The pixels came from MemTryAlloc, so they are released here and the pointer cleared;
    // XDestroyImage would otherwise free them with the C library.
    MemFree(info->ximage->data);
    info->ximage->data = nullptr;
    XDestroyImage(info->ximage);
  }
  info->cls->live--;
  // Frees info and the expansion buffer with it, so nothing may touch info afterwards.
  MPDestroy(info->pool);
}

void ImageExpose(void *p, int x, int y, int width, int height) {
  Draw(Info(p), x, y, width, height);
}

long long ImagePixelsHeld(void *p) { return Info(p)->pixels; }

void ImageRegister(BrowserContext *ctx) {
  // An unset or unreadable resource leaves 0, which restores the default limit.
  long long max_pixels = 0;
  if (const char *v = ResourceGetString(ctx, "image.maxPixels")) max_pixels = std::atoll(v);
  ImageSetMaxPixels(max_pixels);
  MemPool *pool = MPCreate();
  auto *cls = MPNew<ImageClass>(pool);
  cls->pool = pool;
  static const RenderHooks hooks = {
      .content = nullptr,
      .closure = nullptr,
      .init = ImageInit,
      .add = ImageAdd,
      .end = ImageEnd,
      .destroy = ImageDestroy,
      .expose = ImageExpose,
      .cancel = ImageCancel,
      .getstate = nullptr,
      .class_destroy = ImageClassDestroy,
      .title = nullptr,
      .search = nullptr,
      .select = nullptr,
      .motion = nullptr,
      .pixels_held = ImagePixelsHeld,
      .pixels_left = nullptr,
      .freestate = nullptr,
  };
  for (const auto &d : kDecoders) {
    // Each type registers its own copy of the hooks, with the shared class as closure; that
    // pointer comes back to ImageInit and ImageClassDestroy.
    RenderHooks h = hooks;
    h.content = d.content;
    h.closure = cls;
    RenderRegister(ctx, &h);
    cls->registrations++;
  }
}
