// The JPEG adapter: libjpeg (the version 6 interface) behind the decoder
// slots, decoding as the data arrives.
//
// The library reads from a suspending source over the document buffer and
// is woken only once 200 bytes more than at its last wake-up have arrived
// (or the data is complete). It decodes with the fast integer transform and
// without fancy upsampling, straight into the picture's rows, four at a
// time. Greyscale files give grey pictures with the identity grey colormap,
// colour files true-colour ones; any other colour space prints
// "Unsupported JPEG colorspace" and fails.
//
// Progressive files are decoded in buffered-image mode: each output pass
// redraws the whole picture from the scans received so far. A new pass
// starts at most four times a second while scans are still arriving, and
// once more when the input is complete, so a file of thousands of tiny scans
// is not redrawn thousands of times.
//
// Data that ends early is closed with a fake end-of-image marker, so the
// library finishes the rows it can (with its "premature end" warning).
// Library errors print the library's message and fail the picture: rows
// already reported stay; the program goes on.
#pragma once

#include "image/image.h"

void JPEGInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots);
