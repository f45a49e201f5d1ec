/*
 * Feeds PNG data to libpng piece by piece and lets its callbacks build the picture. While
 * PNGAddData is handing over new bytes, libpng calls InfoCallback after the header, which chooses
 * the transformations and makes the picture, then RowCallback for the rows and EndCallback at the
 * end. They share the PNGInfo registered in PNGInit, and its status carries the outcome back. A
 * callback gives up by png_longjmp to the setjmp in PNGAddData, so the callbacks must run only
 * beneath that call.
 */
#include "image/png.h"

#include <png.h>

#include "foundation/mempool.h"

namespace {

struct PNGInfo {
  png_structp png;
  png_infop info;
  Image *image;
  ImageRowsFn rows_ready;
  void *closure;
  // Bytes already handed to libpng, which keeps incomplete pieces itself, so none are offered
  // twice.
  size_t consumed;
  DecodeStatus status;  // More while in progress
  unsigned char background_red, background_green, background_blue;
};

PNGInfo *Info(png_structp png) { return static_cast<PNGInfo *>(png_get_progressive_ptr(png)); }

// The picture for the rows libpng delivers after the transformations.
Image *MakeImage(PNGInfo *p, int width, int height, int depth, int color_type, bool interlaced,
                 bool flatten_to_grey) {
  // Interlaced rows are merged pass by pass into the stored ones.
  const int rows = interlaced ? 0 : 1;
  png_structp png = p->png;
  png_infop info = p->info;
  if (color_type == PNG_COLOR_TYPE_GRAY && depth == 1) return ImageNewBitmap(width, height, rows);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // Packing has already spread smaller indexes to one byte each, so 8 bits fit every palette
    // depth.
    Image *image = ImageNewMapped(width, height, 8, rows);
    if (!image) return nullptr;
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    image->colors = count;
    for (int i = 0; i < count; i++) {
      image->red[i] = static_cast<uint16_t>(palette[i].red << 8);
      image->green[i] = static_cast<uint16_t>(palette[i].green << 8);
      image->blue[i] = static_cast<uint16_t>(palette[i].blue << 8);
    }
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(png, info, &alpha, &alphas, nullptr)) {
      // Entries the chunk does not list are opaque, so only the listed ones compete. Alphas 255,
      // 0, 0 make entry 1 transparent; a chunk of nothing but 255 leaves none.
      int least = 0;
      for (int i = 1; i < alphas; i++)
        if (alpha[i] < alpha[least]) least = i;
      if (alphas > 0 && alpha[least] < 255) image->transparent = least;
    }
    return image;
  }
  if (color_type == PNG_COLOR_TYPE_GRAY || flatten_to_grey) {
    // Packing widens the storage without scaling the values, so a 2-bit grey still runs from 0 to
    // 3 and needs a colormap of just 4 entries.
    const int bits = depth < 8 && color_type == PNG_COLOR_TYPE_GRAY ? depth : 8;
    Image *image = ImageNewMapped(width, height, bits, rows);
    if (!image) return nullptr;
    image->type = ImageType::Grey;
    image->colors = 1 << bits;
    // Spreads the levels over the full range: at 2 bits they are 0, 21845, 43690 and 65535.
    for (int i = 0; i < image->colors; i++)
      image->red[i] = image->green[i] = image->blue[i] =
          static_cast<uint16_t>(i * 65535 / (image->colors - 1));
    png_color_16p grey = nullptr;
    if (color_type == PNG_COLOR_TYPE_GRAY && png_get_tRNS(png, info, nullptr, nullptr, &grey)) {
      // The chunk's grey is in the file's depth; 16-bit files are stripped.
      const int value = depth == 16 ? grey->gray >> 8 : grey->gray;
      if (value < image->colors) image->transparent = value;
    }
    return image;
  }
  return ImageNewRGB(width, height, rows);
}

// The order matters: the size is checked before anything is allocated for the picture, and the
// transformations are requested before png_read_update_info, which works them into info. Only
// after that does png_get_rowbytes give the size of the rows that will be delivered.
void InfoCallback(png_structp png, png_infop info) {
  PNGInfo *p = Info(png);
  png_uint_32 w, h;
  int depth, color_type, interlace;
  png_get_IHDR(png, info, &w, &h, &depth, &color_type, &interlace, nullptr, nullptr);
  // libpng keeps sides below 2^31 (and by default 10^6).
  const int width = static_cast<int>(w), height = static_cast<int>(h);
  if (!ImageSizeAllowed(width, height)) png_longjmp(png, 1);

  bool flatten_to_grey = false;
  if (color_type & PNG_COLOR_MASK_ALPHA) {
    png_color_16 background{};
    if (color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      // Flattened as transparent GIFs show: on the window background.
      flatten_to_grey =
          p->background_red == p->background_green && p->background_green == p->background_blue;
      // A coloured background cannot be blended into a single grey channel, so the rows become RGB
      // and MakeImage falls through to a true-colour picture.
      if (!flatten_to_grey) png_set_gray_to_rgb(png);
      // libpng takes the background in the depth of the rows it delivers:
      // 8 bits, also for 16-bit files (they are stripped).
      background.red = p->background_red;
      background.green = p->background_green;
      background.blue = p->background_blue;
      background.gray = background.red;
    }
    png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  const bool bitmap = color_type == PNG_COLOR_TYPE_GRAY && depth == 1;
  // Palette indexes and greys below 8 bits get a byte per pixel, as the mapped pictures store
  // them; 1-bit grey stays packed.
  if (depth < 8 && !bitmap) png_set_packing(png);
  if (depth == 16) png_set_strip_16(png);
  if (bitmap) {
    // In PNG a 1 is white, while the bitmap draws a set bit black.
    png_set_invert_mono(png);
    // The bitmap's leftmost pixel is its least significant bit, also in the
    // rows libpng merges for interlaced files.
    png_set_packswap(png);
  }
  // Makes libpng deliver interlaced passes as full-width rows, which the merging in RowCallback
  // relies on.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  p->image = MakeImage(p, width, height, depth, color_type, interlace != PNG_INTERLACE_NONE,
                       flatten_to_grey);
  if (!p->image) png_longjmp(png, 1);
  // libpng writes rows of its own size into the picture, so a transformation changed above without
  // a matching picture type would write past the row. Ten RGB pixels give (240 + 7) / 8 = 30 bytes
  // on both sides.
  CheckOrAbort(static_cast<size_t>((p->image->width * p->image->pixlen + 7) / 8) ==
                   png_get_rowbytes(png, info),
               "(png->image->width * png->image->pixlen + 7) / 8 == info->rowbytes");
}

void RowCallback(png_structp png, png_bytep row, png_uint_32 number, int) {
  PNGInfo *p = Info(png);
  // libpng passes a null row when an interlace pass brings nothing new for it.
  if (!row || !p->image || number >= static_cast<png_uint_32>(p->image->height)) return;
  const int y = static_cast<int>(number);
  // A row from an interlace pass carries only some of the pixels; the combine call leaves the
  // others as earlier passes stored them.
  png_progressive_combine_row(png, ImageRow(p->image, y), row);
  p->rows_ready(p->closure, y, y);
}

void EndCallback(png_structp png, png_infop) { Info(png)->status = DecodeStatus::Done; }

}  // namespace

static DecodeStatus PNGAddData(void *state, const unsigned char *bytes, size_t length, bool final) {
  auto *p = static_cast<PNGInfo *>(state);
  // Both outcomes are final: libpng cannot go on after an error, and bytes after the end of the
  // picture are ignored.
  if (p->status != DecodeStatus::More) return p->status;
  if (setjmp(png_jmpbuf(p->png))) {
    p->status = DecodeStatus::Failed;
    return p->status;
  }
  if (length > p->consumed) {
    // libpng only reads the bytes it is given.
    png_process_data(p->png, p->info, const_cast<png_bytep>(bytes + p->consumed),
                     length - p->consumed);
    p->consumed = length;
  }
  // No more bytes will come and EndCallback has not run, so the file is cut short.
  if (p->status == DecodeStatus::More && final) p->status = DecodeStatus::Failed;
  return p->status;
}

static void PNGDestroy(void *state) {
  auto *p = static_cast<PNGInfo *>(state);
  png_destroy_read_struct(&p->png, p->info ? &p->info : nullptr, nullptr);
  ImageFree(p->image);
  MemFree(p);
}

static Image *PNGGetImage(void *state) { return static_cast<PNGInfo *>(state)->image; }

void PNGInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots) {
  slots->state = nullptr;
  slots->init = PNGInit;
  slots->destroy = PNGDestroy;
  slots->add_data = PNGAddData;
  slots->get_image = PNGGetImage;
  auto *p = static_cast<PNGInfo *>(MemCalloc(1, sizeof(PNGInfo)));
  if (!p) return;
  p->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  p->info = p->png ? png_create_info_struct(p->png) : nullptr;
  if (!p->info) {
    if (p->png) png_destroy_read_struct(&p->png, nullptr, nullptr);
    MemFree(p);
    return;
  }
  png_set_progressive_read_fn(p->png, p, InfoCallback, RowCallback, EndCallback);
  p->rows_ready = rows_ready;
  p->closure = closure;
  // The zero left by MemCalloc would mean Done, and PNGAddData would return before reading
  // anything.
  p->status = DecodeStatus::More;
  // Copied here, so a background set after init does not reach this decoder.
  p->background_red = slots->background_red;
  p->background_green = slots->background_green;
  p->background_blue = slots->background_blue;
  slots->state = p;
}
