/*
 * Turns rows of decoded pixels into packed display pixels by table lookup, and picks the lookup
 * for each picture. ChooseConversion clears info->convert, then Choose matches the picture's type
 * to the class's cube or greys, builds any shared table still lacking and stores a row function
 * with four table pointers. The row functions share one shape: a lambda turns column x into a
 * pixel value and Pack lays it out. Shared tables stay in ImageClass for later pictures, while
 * tables made from a picture's own colormap come from info->pool.
 */
#include "image/dither.h"

#include <bit>
#include <cstring>

#include "foundation/mempool.h"

namespace {

// Grey ramps this small are dithered; larger ones are matched to the nearest.
constexpr int kDitherGreysBelow = 29;

// Writes width pixels, pixel_at(x) called once per pixel, in order.
template <typename PixelAt>
bool Pack(unsigned char *out, int bits_per_pixel, int width, PixelAt pixel_at) {
  switch (bits_per_pixel) {
    case 1:
    case 2:
    case 4: {
      const int per_byte = 8 / bits_per_pixel;
      const uint32_t mask = (1u << bits_per_pixel) - 1;
      // Pixel x + k starts at bit k * bits_per_pixel, so the first pixel takes the lowest bits: at
      // 4 bits, pixels 3 and 10 make the byte 0xA3. If the width does not fill the last byte, the
      // inner loop stops early and the remaining high bits are zero; 10 pixels at 1 bit write two
      // bytes, the second holding pixels 8 and 9.
      for (int x = 0; x < width; x += per_byte) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte && x + k < width; k++)
          byte |= (pixel_at(x + k) & mask) << (k * bits_per_pixel);
        *out++ = static_cast<unsigned char>(byte);
      }
      return true;
    }
    case 8:
      for (int x = 0; x < width; x++) out[x] = static_cast<unsigned char>(pixel_at(x));
      return true;
    case 16:
      for (int x = 0; x < width; x++, out += 2) {
        const uint32_t p = pixel_at(x);
        out[0] = static_cast<unsigned char>(p);
        out[1] = static_cast<unsigned char>(p >> 8);
      }
      return true;
    case 24:
      for (int x = 0; x < width; x++, out += 3) {
        const uint32_t p = pixel_at(x);
        out[0] = static_cast<unsigned char>(p);
        out[1] = static_cast<unsigned char>(p >> 8);
        out[2] = static_cast<unsigned char>(p >> 16);
      }
      return true;
    case 32:
      for (int x = 0; x < width; x++, out += 4) {
        const uint32_t p = pixel_at(x);
        if constexpr (std::endian::native == std::endian::little) {
          // On a little-endian machine the value already lies in memory least significant byte
          // first, so a copy gives the same four bytes as the shifts below, and it also works when
          // out is not aligned.
          std::memcpy(out, &p, 4);
        } else {
          out[0] = static_cast<unsigned char>(p);
          out[1] = static_cast<unsigned char>(p >> 8);
          out[2] = static_cast<unsigned char>(p >> 16);
          out[3] = static_cast<unsigned char>(p >> 24);
        }
      }
      return true;
    default:
      return false;
  }
}

int Lum(const unsigned char *rgb) { return Luminance(rgb[0], rgb[1], rgb[2]); }

// Colormap index (or grey value) through one table per column phase.
bool LookupPhased(const void *table, const unsigned char *in, unsigned char *out, int bpp,
                  int width) {
  const auto *t = static_cast<const DitherTable *>(table);
  // The low two bits of the column choose the table, so the pattern repeats every four pixels:
  // columns 1, 5 and 9 all use phase[1].
  return Pack(out, bpp, width, [&](int x) { return t->phase[x & 3].value[in[x]]; });
}

// Colormap index (or grey value) through one table.
bool Lookup(const void *table, const unsigned char *in, unsigned char *out, int bpp, int width) {
  const auto *m = static_cast<const PixelMap *>(table);
  return Pack(out, bpp, width, [&](int x) { return m->value[in[x]]; });
}

bool CubeRow(const void *table, const unsigned char *in, unsigned char *out, int bpp, int width) {
  const auto *c = static_cast<const CubeDither *>(table);
  return Pack(out, bpp, width, [&](int x) {
    const unsigned char *p = in + 3 * x;
    const int phase = x & 3;
    // The three channel entries are partial indexes, not pixels: their sum selects the entry of
    // pixels that holds the value to store. All three channels use the same column phase.
    return c->pixels[c->red.phase[phase].value[p[0]] + c->green.phase[phase].value[p[1]] +
                     c->blue.phase[phase].value[p[2]]];
  });
}

bool TrueColorRow(const void *table, const unsigned char *in, unsigned char *out, int bpp,
                  int width) {
  const auto *t = static_cast<const TrueColorTable *>(table);
  return Pack(out, bpp, width, [&](int x) {
    const unsigned char *p = in + 3 * x;
    return t->red.value[p[0]] + t->green.value[p[1]] + t->blue.value[p[2]];
  });
}

bool GreyDitherRow(const void *table, const unsigned char *in, unsigned char *out, int bpp,
                   int width) {
  const auto *t = static_cast<const DitherTable *>(table);
  return Pack(out, bpp, width, [&](int x) { return t->phase[x & 3].value[Lum(in + 3 * x)]; });
}

bool NearestGreyRow(const void *table, const unsigned char *in, unsigned char *out, int bpp,
                    int width) {
  const auto *m = static_cast<const PixelMap *>(table);
  return Pack(out, bpp, width, [&](int x) { return m->value[Lum(in + 3 * x)]; });
}

// The class's shared tables, built on first use.
bool SharedCube(ImageClass *cls) {
  // Slots already filled are skipped, so a call after a failure goes on at the first empty one,
  // and a call after success only tests four pointers.
  for (int t = 0; t < 4; t++)
    if (!cls->cube_tables[t] && !(cls->cube_tables[t] = CubeDitherNew(cls->cube, t))) return false;
  return true;
}

bool SharedTrueColor(ImageClass *cls) {
  if (!cls->truecolor_table) cls->truecolor_table = TrueColorTableNew(cls->cube);
  return cls->truecolor_table != nullptr;
}

// SharedGreys, UseSharedGreys and UseMappedGreys all ask this one test, so the tables that were
// built are the ones that get read. It needs cls->greys to be set, which Choose checks beforehand.
bool GreysDithered(const ImageClass *cls) { return cls->greys->count < kDitherGreysBelow; }

bool SharedGreys(ImageClass *cls) {
  if (!GreysDithered(cls)) {
    if (!cls->nearest_grey) cls->nearest_grey = NearestGreyNew(cls->greys);
    return cls->nearest_grey != nullptr;
  }
  for (int t = 0; t < 4; t++)
    if (!cls->grey_tables[t] && !(cls->grey_tables[t] = GreyDitherNew(cls->greys, t))) return false;
  return true;
}

void Use(ImageInfo *info, RowConvert convert, const void *const tables[4]) {
  info->convert = convert;
  for (int t = 0; t < 4; t++) info->tables[t] = tables[t];
}

void UseOne(ImageInfo *info, RowConvert convert, const void *table) {
  const void *tables[4] = {table, table, table, table};
  Use(info, convert, tables);
}

// The shared grey tables for grey values, or (through luminance) for RGB.
void UseSharedGreys(ImageInfo *info, bool rgb) {
  ImageClass *cls = info->cls;
  if (GreysDithered(cls)) {
    const void *tables[4] = {cls->grey_tables[0], cls->grey_tables[1], cls->grey_tables[2],
                             cls->grey_tables[3]};
    Use(info, rgb ? GreyDitherRow : LookupPhased, tables);
  } else {
    UseOne(info, rgb ? NearestGreyRow : Lookup, cls->nearest_grey);
  }
}

bool IdentityGreys(const Image *image) {
  // The shared tables are indexed by grey value and know nothing of the picture, so they serve
  // colormap indexes only when entry i is grey i for all 256 entries. A transparent entry rules
  // them out because its place must hold this view's background pixel.
  if (image->colors != 256 || image->transparent >= 0) return false;
  for (int i = 0; i < 256; i++)
    if (image->red[i] >> 8 != i || image->green[i] >> 8 != i || image->blue[i] >> 8 != i)
      return false;
  return true;
}

// The colormap at 8 bits, the transparent entry in the background's colour.
struct Colormap8 {
  unsigned char red[256], green[256], blue[256];
  int transparent;
  uint32_t background;
};

Colormap8 Reduce(const ImageInfo *info, const Image *image) {
  Colormap8 m;
  for (int i = 0; i < 256; i++) {
    m.red[i] = static_cast<unsigned char>(image->red[i] >> 8);
    m.green[i] = static_cast<unsigned char>(image->green[i] >> 8);
    m.blue[i] = static_cast<unsigned char>(image->blue[i] >> 8);
  }
  // An index outside 0 to 255 becomes -1, so later code can use a non-negative value as a
  // subscript without testing its range again.
  m.transparent = image->transparent >= 0 && image->transparent < 256 ? image->transparent : -1;
  if (m.transparent >= 0) {
    m.red[m.transparent] = static_cast<unsigned char>(info->background.red >> 8);
    m.green[m.transparent] = static_cast<unsigned char>(info->background.green >> 8);
    m.blue[m.transparent] = static_cast<unsigned char>(info->background.blue >> 8);
  }
  m.background = static_cast<uint32_t>(info->background.pixel);
  return m;
}

int EntryLum(const Colormap8 &m, int i) { return Luminance(m.red[i], m.green[i], m.blue[i]); }

PixelMap *NewMap(ImageInfo *info) {
  return static_cast<PixelMap *>(MPGet(info->pool, sizeof(PixelMap)));
}

DitherTable *NewDither(ImageInfo *info) {
  return static_cast<DitherTable *>(MPGet(info->pool, sizeof(DitherTable)));
}

// Per-picture tables: colormap index straight to pixel.
void UseMappedTrueColor(ImageInfo *info, const Colormap8 &m) {
  const TrueColorTable *tc = info->cls->truecolor_table;
  PixelMap *map = NewMap(info);
  for (int i = 0; i < 256; i++)
    map->value[i] =
        tc->red.value[m.red[i]] + tc->green.value[m.green[i]] + tc->blue.value[m.blue[i]];
  if (m.transparent >= 0) map->value[m.transparent] = m.background;
  UseOne(info, Lookup, map);
}

// Does CubeRow's lookups ahead of time for each of the 256 entries, so that a row needs just one
// lookup per pixel in LookupPhased. The cost is 4 tables of 4 phases, 4096 values per picture.
void UseMappedCube(ImageInfo *info, const Colormap8 &m) {
  const void *tables[4];
  for (int t = 0; t < 4; t++) {
    const CubeDither *c = info->cls->cube_tables[t];
    DitherTable *d = NewDither(info);
    for (int ph = 0; ph < 4; ph++) {
      for (int i = 0; i < 256; i++)
        d->phase[ph].value[i] =
            c->pixels[c->red.phase[ph].value[m.red[i]] + c->green.phase[ph].value[m.green[i]] +
                      c->blue.phase[ph].value[m.blue[i]]];
      // Must come after the loop, which has just stored a dithered value here. Repeated for the 4
      // column phases of each of the 4 row tables, it keeps transparent areas one flat pixel
      // instead of a pattern.
      if (m.transparent >= 0) d->phase[ph].value[m.transparent] = m.background;
    }
    tables[t] = d;
  }
  Use(info, LookupPhased, tables);
}

void UseMappedGreys(ImageInfo *info, const Colormap8 &m) {
  ImageClass *cls = info->cls;
  if (!GreysDithered(cls)) {
    PixelMap *map = NewMap(info);
    for (int i = 0; i < 256; i++) map->value[i] = cls->nearest_grey->value[EntryLum(m, i)];
    if (m.transparent >= 0) map->value[m.transparent] = m.background;
    UseOne(info, Lookup, map);
    return;
  }
  const void *tables[4];
  for (int t = 0; t < 4; t++) {
    DitherTable *d = NewDither(info);
    for (int ph = 0; ph < 4; ph++) {
      for (int i = 0; i < 256; i++)
        d->phase[ph].value[i] = cls->grey_tables[t]->phase[ph].value[EntryLum(m, i)];
      if (m.transparent >= 0) d->phase[ph].value[m.transparent] = m.background;
    }
    tables[t] = d;
  }
  Use(info, LookupPhased, tables);
}

// Tries the cube first and falls back on the greys, also when the cube's shared tables cannot be
// built. Returning without a call to Use or UseOne leaves info->convert null, which marks the
// picture as having no conversion.
void Choose(ImageInfo *info, const Image *image) {
  ImageClass *cls = info->cls;
  if (info->expanded_to_grey) {
    if (cls->greys && SharedGreys(cls)) UseSharedGreys(info, false);
    return;
  }
  const ImageType type = info->effective_type;
  const ColorCube *cube = cls->cube;
  if (type == ImageType::Mapped && cube) {
    if (cube->kind == CubeKind::Computed ? SharedTrueColor(cls) : SharedCube(cls)) {
      const Colormap8 m = Reduce(info, image);
      if (cube->kind == CubeKind::Computed)
        UseMappedTrueColor(info, m);
      else
        UseMappedCube(info, m);
      return;
    }
  }
  if (type == ImageType::Rgb && cube) {
    if (cube->kind == CubeKind::Computed && SharedTrueColor(cls)) {
      UseOne(info, TrueColorRow, cls->truecolor_table);
      return;
    }
    if (cube->kind == CubeKind::Allocated && SharedCube(cls)) {
      const void *tables[4] = {cls->cube_tables[0], cls->cube_tables[1], cls->cube_tables[2],
                               cls->cube_tables[3]};
      Use(info, CubeRow, tables);
      return;
    }
  }
  if (!cls->greys || !SharedGreys(cls)) return;
  if (type == ImageType::Rgb || IdentityGreys(image)) {
    UseSharedGreys(info, type == ImageType::Rgb);
    return;
  }
  UseMappedGreys(info, Reduce(info, image));
}

}  // namespace

void ChooseConversion(ImageInfo *info, const Image *image) {
  // Cleared first because Choose may return without setting it, and a function chosen for an
  // earlier picture would then remain.
  info->convert = nullptr;
  Choose(info, image);
  // A stored bit then equals the pixel value it stands for.
  if (info->convert && info->ximage->depth == 1) {
    info->foreground_pixel = 1;
    info->background_pixel = 0;
  }
}

bool FillRow(unsigned char *out, int bits_per_pixel, int width, uint32_t pixel) {
  // Pack keeps only the bits that fit the pixel size: pixel 1 at 1 bit and width 10 gives the
  // bytes 0xFF and 0x03.
  return Pack(out, bits_per_pixel, width, [&](int) { return pixel; });
}
