// The image renderer: shows GIF, XBM, PNM, JPEG and PNG documents, whole or
// as inline images of another document (then created by render dispatch
// with the parent's hooks; the renderer does not know which).
//
// Content types, ignoring case: "image/gif"; "image/xbm" and
// "image/x-xbitmap"; "image/pnm", "image/x-portable-anymap",
// "image/x-portable-bitmap", "image/x-portable-graymap" and
// "image/x-portable-pixmap"; "image/jpeg"; "image/png" and "image/x-png".
//
// Each document's bytes go to its decoder as they arrive. When the first rows
// are complete the renderer sizes the view to the picture and makes one X
// image of its size (rows not decoded yet show the view's background); every
// group of rows the decoder completes is converted to the display's pixels
// (image/dither.h) and drawn at once, as far as it is visible. The decoder and its picture go
// as soon as the picture is complete (or damaged, or the document ends):
// from then on the X image alone serves every expose. A standalone picture
// sits at the document's origin.
//
// Two-colour pictures (bitmaps, 2-entry colormaps) are drawn as depth-1 X
// images when their colours can be had exactly: a bitmap black on the view's
// background, a colormap's entries through ColorFind (image/color.h) with at
// most "VORLANE_MAX_SPECIAL_COLORS" (default 64, at most 256) colours
// allocated exactly for the whole run; otherwise they are widened to grey
// values or RGB and dithered like other pictures. The transparent colour
// shows the view's background.
//
// Pixels held in images: every picture is limited by "image.maxPixels" (see
// image/image.h). An embedding document caps the sum of its images through
// render dispatch: the renderer's pixels_held hook gives the number of pixels
// it holds, and before it makes the X image of an embedded picture it asks
// how many its parent still allows (RenderPixelsLeft; negative means no
// limit). A picture beyond what is left is refused: nothing is drawn and its
// view keeps the background.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "image/color.h"
#include "image/image.h"

struct BrowserContext;
struct MemPool;
struct Data;
struct GUI;
struct Render;

// A row conversion (image/dither.h): width pixels of in to one X image row.
// False when the X image's bits per pixel are not handled (nothing written).
using RowConvert = bool (*)(const void *table, const unsigned char *in, unsigned char *out,
                            int bits_per_pixel, int width);

// Shared by every instance, in its own pool.
struct ImageClass {
  MemPool *pool;
  int live;    // instances alive
  bool ready;  // gc and special_max are set up (at the first instance)
  Display *display;
  GC gc;              // on the root window of the default screen; draws every image
  int registrations;  // content types registered; the last class_destroy frees the class
  ColorCube *cube;    // obtained for the first picture that needs it
  GreyRamp *greys;
  // Built on first use: the cube's four row phases, or the TrueColor table;
  // the greys' four row phases (fewer than 29 greys), or the nearest-grey map.
  CubeDither *cube_tables[4];
  TrueColorTable *truecolor_table;
  DitherTable *grey_tables[4];
  PixelMap *nearest_grey;
  SpecialColor specials[kMaxSpecialColors];
  int special_count;
  int special_max;
};

// One instance, allocated zeroed from its own pool.
struct ImageInfo {
  MemPool *pool;  // owns the record and its per-picture tables
  Display *display;
  Colormap colormap;
  int depth;
  Visual *visual;
  Window window;
  unsigned long background_pixel, foreground_pixel;  // the colours of a depth-1 X image
  XColor background;             // the view's background, with its red, green and blue
  XImage *ximage;                // made at the first rows; its pixel rows are a heap block
  int last_row;                  // highest row drawn so far
  int filled;                    // rows from 0 on hold decoded pixels or the background
  const void *tables[4];         // the conversion's tables by row phase (row mod 4)
  RowConvert convert;            // NULL: no conversion was found
  bool convert_failed;           // the conversion refused the X image's bits per pixel (said once)
  ImageDecoder decoder;          // state NULL once the decoder is done (or could not start)
  bool refused;                  // no X image: beyond what the document allows, or no memory
  unsigned char *expand_buffer;  // one two-colour row widened, or NULL
  void (*expand)(ImageInfo *info, const Image *image, const unsigned char *in);
  bool expanded_to_grey;  // the widening gives grey values
  ImageType effective_type;
  Render *render;
  Data *data;
  GUI *gui;
  ImageClass *cls;
  long long pixels;  // held in the X image (the pixels_held hook's answer)
};

// Makes the class and registers the renderer for every content type above
// (once, at start-up). Reads "image.maxPixels".
void ImageRegister(BrowserContext *ctx);

// The renderer's hooks, exposed for tests and benchmarks.
void *ImageInit(Render *render, void *closure, void *state);
void ImageAdd(void *info);
void ImageEnd(void *info);
void ImageDestroy(void *info);
void ImageExpose(void *info, int x, int y, int width, int height);
long long ImagePixelsHeld(void *info);
// The decoders' row callback (closure: the ImageInfo).
void ImageRowsReady(void *info, int first, int last);
