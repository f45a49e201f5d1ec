// The decoded picture every image decoder fills and the image renderer reads,
// and the slot record through which the renderer drives a decoder.
//
// Sizes come from the files, so every constructor checks them: each side must
// be 1 to kImageMaxSide pixels and the whole picture at most ImageMaxPixels()
// pixels; anything else is refused with a line on standard error and the
// constructor returns NULL, which every decoder treats as a damaged image.
//
// Rows: a picture holds `rows` rows, row y in slot y mod rows. Most decoders
// hand each row to the renderer as soon as it is complete and never look at it
// again; they make pictures of a few rows, so a large picture costs only the
// renderer's X image. Decoders that come back to earlier rows (interlaced
// pictures) hold all of them.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ImageType : int {
  Bitmap = 1,  // one bit per pixel, no colormap: a set bit is drawn black
  Mapped = 2,  // pixel values index the colormap
  Rgb = 3,     // true colour: three bytes per pixel, red, green, blue
  Grey = 4,    // colour-mapped with a colormap of grey entries only
};

struct Image {
  ImageType type;
  int x, y, pass;   // the decoder's cursor: next column, row, interlace pass
  int transparent;  // colormap index shown as the window background; -1 none
  int colors;       // colormap entries in use
  // The colormap, 0 to 65535 per channel (an 8-bit value v is v * 256).
  // Always 256 entries, zero beyond `colors`, so any byte value indexes it.
  uint16_t red[256], green[256], blue[256];
  int width, height;
  int depth;            // significant bits per pixel (8 per channel for true colour)
  int pixlen;           // bits per stored pixel: 1, 8 or 24
  int bytes_per_line;   // a multiple of 4
  int rows;             // rows held in data (height, or fewer)
  unsigned char *data;  // rows * bytes_per_line bytes, zero-filled, plus 32 spare
};

inline constexpr int kImageMaxSide = 65535;
// The default of ImageMaxPixels(): 2^26 pixels (8192 x 8192), a 256 MB X image
// at 32 bits per pixel.
inline constexpr long long kImageDefaultMaxPixels = 1LL << 26;

// The largest picture any constructor accepts, in pixels (process-wide; the
// image renderer sets it from "image.maxPixels"). Values below 1 restore the
// default.
void ImageSetMaxPixels(long long pixels);
long long ImageMaxPixels();
// Whether the constructors accept a picture of this size; when not, the
// reason has been printed on standard error. For decoders whose library
// allocates for the picture before the picture itself is made.
bool ImageSizeAllowed(int width, int height);

// rows: how many rows to hold; 0 (or more than height) holds them all.
// Bits stored least significant bit first: pixel x is bit x mod 8 of byte x / 8.
Image *ImageNewBitmap(int width, int height, int rows = 0);
// bits 1 to 8; bits = 1 gives a bitmap record of type Mapped.
Image *ImageNewMapped(int width, int height, int bits, int rows = 0);
Image *ImageNewRGB(int width, int height, int rows = 0);
// NULL is allowed.
void ImageFree(Image *image);

// The bytes of row y (0 <= y < height).
inline unsigned char *ImageRow(Image *image, int y) {
  return image->data +
         static_cast<size_t>(y % image->rows) * static_cast<size_t>(image->bytes_per_line);
}

// Results of a decoder's add_data.
enum class DecodeStatus : int { Done = 0, More = 1, Failed = -1 };

// Called by a decoder whenever rows first to last (inclusive) of its picture
// are complete, in any order (interlaced pictures report rows several times).
using ImageRowsFn = void (*)(void *closure, int first, int last);

struct ImageDecoder;
// A decoder's init: makes its record and fills the slots. When memory runs
// out the state slot stays NULL and the decoder is never fed.
using ImageDecoderInit = void (*)(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots);

struct ImageDecoder {
  void *state;  // the decoder's own record
  ImageDecoderInit init;
  void (*destroy)(void *state);  // frees the record and its picture
  // bytes: everything received so far, from the start of the document (the
  // buffer may have moved since the last call, so decoders keep offsets into
  // it, never pointers); final: no more bytes will come.
  DecodeStatus (*add_data)(void *state, const unsigned char *bytes, size_t length, bool final);
  Image *(*get_image)(void *state);  // NULL until the header has been read
  // Set by whoever calls init, before the call: the colour transparent
  // pixels are shown on (8 bits per channel), for decoders that must flatten
  // partial transparency themselves.
  unsigned char background_red, background_green, background_blue;
};
