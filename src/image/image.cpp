/*
 * Creates and frees Image objects, refusing sizes outside the limits before any memory is taken.
 * The public constructors only choose type, depth and bits per pixel, and NewImage does the
 * checking, allocating and filling in. The limit on total pixels is one value shared by the whole
 * program, so a change affects later images, not existing ones.
 */
#include "image/image.h"

#include <cstdio>

#include "foundation/mempool.h"

static long long g_max_pixels = kImageDefaultMaxPixels;

void ImageSetMaxPixels(long long pixels) {
  g_max_pixels = pixels >= 1 ? pixels : kImageDefaultMaxPixels;
}

long long ImageMaxPixels() { return g_max_pixels; }

bool ImageSizeAllowed(int width, int height) {
  if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) {
    std::fprintf(stderr, "Image of %d x %d pixels refused: each side must be 1 to %d pixels\n",
                 width, height, kImageMaxSide);
    return false;
  }
  if (static_cast<long long>(width) * height > g_max_pixels) {
    std::fprintf(stderr, "Image of %d x %d pixels refused: more than %lld pixels\n", width, height,
                 g_max_pixels);
    return false;
  }
  return true;
}

static int RoundUp4(long long n) { return static_cast<int>((n + 3) / 4 * 4); }

// The sides are checked first, so the row length (at most 3 * 65535 bytes)
// and the size of all rows cannot overflow.
static Image *NewImage(ImageType type, int width, int height, int depth, int pixlen, int rows) {
  if (!ImageSizeAllowed(width, height)) return nullptr;
  auto *image = static_cast<Image *>(MemCalloc(1, sizeof(Image)));
  if (!image) return nullptr;
  image->type = type;
  image->transparent = -1;
  image->width = width;
  image->height = height;
  image->depth = depth;
  image->pixlen = pixlen;
  // Bits are rounded up to bytes, then to a multiple of 4: 10 pixels at 1 bit need 2 bytes and get
  // 4, 5 pixels at 24 bits need 15 and get 16.
  image->bytes_per_line = RoundUp4((static_cast<long long>(width) * pixlen + 7) / 8);
  // A row count outside 1 to height means storage for the whole picture, so a caller can pass 0 to
  // ask for all rows.
  image->rows = rows < 1 || rows > height ? height : rows;
  image->data = static_cast<unsigned char *>(MemCalloc(
      static_cast<size_t>(image->rows) * static_cast<size_t>(image->bytes_per_line) + 32, 1));
  if (!image->data) {
    MemFree(image);
    return nullptr;
  }
  return image;
}

Image *ImageNewBitmap(int width, int height, int rows) {
  return NewImage(ImageType::Bitmap, width, height, 1, 1, rows);
}

Image *ImageNewMapped(int width, int height, int bits, int rows) {
  if (bits < 1 || bits > 8) {
    std::fprintf(stderr, "Image with %d bits per pixel refused\n", bits);
    return nullptr;
  }
  // Only 1-bit pictures are packed; those of 2 to 8 bits take a whole byte per pixel and keep bits
  // as their depth.
  if (bits == 1) return NewImage(ImageType::Mapped, width, height, 1, 1, rows);
  return NewImage(ImageType::Mapped, width, height, bits, 8, rows);
}

Image *ImageNewRGB(int width, int height, int rows) {
  return NewImage(ImageType::Rgb, width, height, 8, 24, rows);
}

void ImageFree(Image *image) {
  if (!image) return;
  MemFree(image->data);
  MemFree(image);
}
