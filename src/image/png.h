// The PNG adapter: libpng's progressive reader behind the decoder slots.
//
// Each call hands libpng the bytes that arrived since the last one; libpng
// calls back with the header and with each row (interlaced files: each row
// of each pass, merged into the stored row), and every merged row is
// reported at once.
//
// Pictures by colour type:
// - 1-bit greyscale: a bitmap (PNG's 0 is black, drawn as a set bit);
// - palette: colour-mapped, one byte per pixel; with a transparency chunk
//   the least opaque entry (the first of equals, when below full opacity)
//   shows the window background;
// - other greyscale: grey-mapped with 2^depth grey levels (16-bit files are
//   stripped to 8 bits); a transparency chunk's grey, scaled to that depth,
//   shows the window background;
// - greyscale with alpha: flattened against the window background (the
//   decoder slots' background colour), grey-mapped when that colour is a
//   grey, else true colour;
// - RGB, and RGB with alpha flattened against black: true colour.
// libpng errors (corrupt or truncated data) print libpng's message and fail
// the picture: rows already reported stay; the program goes on.
#pragma once

#include "image/image.h"

void PNGInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots);
