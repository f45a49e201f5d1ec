// The PNM decoder: the portable bitmap, greymap and pixmap formats, ASCII
// (P1, P2, P3) and raw (P4, P5, P6).
//
// Header: the magic number, the width, the height and (but for bitmaps) the
// maxval, as decimal numbers separated by white space (blank, tab, CR, LF)
// and comments ("#" to the end of the line). A number counts only once the
// byte after it shows where it ends (or the data is complete). Sides must be
// 1 or more and within the constructors' limits; maxval 1 to 65535, and below
// 256 for the raw formats. The raw raster follows one white-space character
// after the header's last number; when the header's lines end in CR LF, a CR
// there takes its LF with it.
//
// Pictures: P1 and P4 give bitmaps (a set bit, PBM's black, is drawn black;
// P4's leftmost pixel is its bytes' most significant bit); P2 and P5 grey
// images with a colormap of the 256 grey levels; P3 and P6 true colour.
// Values are scaled to 0..255 when maxval is not 255. Each row is reported
// as soon as its last byte, value or bit has arrived. Comments and white
// space are scanned once however finely the data is cut.
#pragma once

#include "image/image.h"

void PNMInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots);
