// Row conversions: decoded rows to X image rows of the display's pixels, by
// table lookups only, and the choice of conversion and tables per picture.
//
// The choice, by the picture's effective type (image/renderer.h) and what
// the display has (image/color.h):
// - two-colour rows widened to grey values: the shared grey tables (a
//   dither below 29 greys, else the nearest grey), by grey value;
// - colour-mapped on TrueColor: one per-picture table, colormap index to
//   pixel; on a colour cube: four per-picture dither tables (one per row
//   phase), index to pixel;
// - true colour on TrueColor: the sum of the three channel tables; on a
//   cube: the cube dither of red, green and blue;
// - anything else, with greys: colour-mapped and grey pictures get
//   per-picture grey tables (dithered below 29 greys, else nearest), or the
//   shared ones for a 256-entry identity grey colormap without transparency;
//   true colour goes through its luminance;
// - with neither cube nor greys: no conversion.
// Per-picture tables map the transparent entry to the view's background
// pixel exactly; they read all 256 colormap entries, so any pixel value is
// safe.
//
// Every conversion handles X images of 1, 2, 4, 8, 16, 24 and 32 bits per
// pixel; packed pixels go least significant first and multi-byte pixels
// least significant byte first (the X images are LSBFirst). Any other size
// converts nothing and the conversion returns false.
#pragma once

#include "image/renderer.h"

// Sets info->convert and info->tables for the picture, obtaining the class's
// shared tables on first use. Also sets the depth-1 colours of a conversion
// onto a depth-1 X image (pixel value 1 in the foreground).
void ChooseConversion(ImageInfo *info, const Image *image);

// Writes width pixels of the one value (the background of undecoded rows).
bool FillRow(unsigned char *out, int bits_per_pixel, int width, uint32_t pixel);
