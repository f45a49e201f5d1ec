// The incremental GIF decoder (GIF87a and GIF89a): decodes the first picture
// of a file into an Image and reports every completed row, or group of rows
// for interlaced pictures, while the data is still arriving.
//
// Input is read in all-or-nothing units (a header field, a colour, a whole
// sub-block of an extension, one LZW code): a unit whose bytes are not all
// there yet is read again, from its start, when more arrive. The decoder
// keeps offsets into the caller's buffer, so each call costs only the new
// bytes and the buffer may move between calls.
//
// Interlaced pictures: each row of an early pass is copied into the rows
// below it up to the pass's replication height (8, 4, 2, 1), so the picture
// shows in coarse blocks that later passes refine. Rows reported: pass 0 rows
// 0, 8, 16... each with the 7 below, pass 1 rows 4, 12... each with 3, pass 2
// rows 2, 6... each with 1, pass 3 rows 1, 3, 5... alone.
//
// Transparency comes from the last graphic control extension before the
// picture; every other extension is skipped. Later pictures (animation
// frames) are ignored: add_data reports Done at the end of the first.
//
// Damaged input (a wrong signature, a graphic control block shorter than 4
// bytes, an LZW minimum code size above 11, a code beyond the string table,
// an end code or the end of the data before the last pixel, a size the
// constructors refuse) fails; rows already reported stay valid. When the
// string table is full the codes go on at 12 bits without new entries until
// a clear code comes, as encoders may leave the clear code out.
#pragma once

#include "image/image.h"

void GIFInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots);
