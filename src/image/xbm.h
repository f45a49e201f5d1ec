// The XBM decoder: an X bitmap written as C source,
//
//   #define name_width 16
//   #define name_height 2
//   static unsigned char name_bits[] = { 0x01, 0x80, 0xff, 0x00 };
//
// The header is read once its "{" has arrived: the "#define" lines before
// it must give a width and a height of 1 to 65535 (the part of the name
// after its last "_" is the key; other keys such as x_hot are ignored).
// After the "{" every letter-or-digit token is one byte of the bitmap (a C
// integer: decimal, octal with a leading 0, hexadecimal with 0x), least
// significant bit first, ceil(width / 8) bytes per row; each row is
// reported once its last byte and the start of the next token (or the end
// of the data) have been seen. A header whose "{" arrives in small pieces is
// still scanned only once.
#pragma once

#include "image/image.h"

void XBMInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots);
