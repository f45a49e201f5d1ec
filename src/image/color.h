// Colours for images: one colour cube and one ramp of greys per display and
// colormap, allocated once for the whole run, the exact-colour search for
// two-colour images, and the tables the row conversions (image/dither.h)
// look pixels up in.
//
// Cubes: a TrueColor visual needs none (pixels are computed from its masks).
// StaticGray and GrayScale visuals, and PseudoColor ones of fewer than 8
// entries, get none. Otherwise the first cube size that can be allocated
// completely is kept, tried in this order: 6x10x4, 7x9x4, 6x9x4, 6x8x4,
// 5x10x4, 5x9x4, 4x10x4, 4x9x4 (only deeper than 8 bits, or with
// "VORLANE_AGGRESSIVE_COLORS" set); 4x8x4, 5x5x5, 6x6x6, 4x4x4, 4x6x4, 3x5x3,
// 3x4x3, 3x3x3, 2x5x2 (only at exactly 8 bits); then 2x4x2, 2x3x2, 2x2x2.
//
// Greys: black and white, then levels in bit-reversed order of 1, 2, 3...
// (128, 64, 192, 32, 160, 96, 224, ...) so the ramp fills evenly from the
// middle out, up to 16 greys on a PseudoColor visual of 8 bits or less, 3
// with fewer than 8 entries, else 256; sorted, duplicates dropped.
//
// With "VORLANE_TEST_COLOR_ALLOCATION" set the results are printed on
// standard output. A pair that failed once is not tried again.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

// Computed: TrueColor pixels come from the visual's masks; Allocated: a cube of
// allocated colours.
enum class CubeKind { Computed, Allocated };

struct ColorCube {
  CubeKind kind;
  unsigned long red_mask, green_mask, blue_mask;  // TrueColor only
  // Index contribution of each level: red i -> i * greens * blues, green
  // j -> j * blues, blue k -> k.
  int red_step[256], green_step[256], blue_step[256];
  int red_level[256], green_level[256], blue_level[256];  // 8-bit value of each level
  int reds, greens, blues;
  uint32_t pixels[256];  // by cube index
};

struct GreyRamp {
  uint32_t pixels[256];
  int level[256];  // 8-bit values, ascending, no duplicates
  int count;
};

// A colour allocated exactly for a two-colour image.
struct SpecialColor {
  unsigned long pixel;
  unsigned char red, green, blue;
};
inline constexpr int kMaxSpecialColors = 256;

// The cube or ramp of the display and colormap, made on the first call; NULL
// when there is none. GreyRampGet obtains the cube first, so that colours
// are allocated before greys.
ColorCube *ColorCubeGet(Display *display, Colormap colormap, Visual *visual, int depth);
GreyRamp *GreyRampGet(Display *display, Colormap colormap, Visual *visual, int depth);
// Frees every cube and ramp record (the colours stay allocated).
void ColorForgetAll();

// A pixel close to wanted (16-bit channels; close: the 8-bit channels differ
// by less than 7, 4 and 7): from the cube, else the greys, else the special
// colours, else (unless no_allocation, and while special_count is below
// kMaxSpecialColors) a new allocation, recorded as specials[special_count]
// with *newly_allocated set. cube and greys may be NULL.
bool ColorFind(Display *display, Colormap colormap, const ColorCube *cube, const GreyRamp *greys,
               const XColor &wanted, bool *newly_allocated, bool no_allocation,
               SpecialColor *specials, int special_count, unsigned long *pixel);

// (77 red + 150 green + 29 blue) / 256 of 8-bit channels.
constexpr int Luminance(int red, int green, int blue) {
  return (77 * red + 150 * green + 29 * blue) / 256;
}

// The 4 x 4 ordered-dither matrix, by row phase and column phase (y and x
// modulo 4), values 1 to 16.
inline constexpr int kDitherMatrix[4][4] = {
    {16, 4, 13, 1}, {8, 12, 5, 9}, {14, 2, 15, 3}, {6, 10, 7, 11}};

// An 8-bit value (or a colormap index) to an output.
struct PixelMap {
  uint32_t value[256];
};
// One row phase of an ordered dither: a map per column phase.
struct DitherTable {
  PixelMap phase[4];
};
// One row phase of the cube dither: per channel the index contributions; the
// summed index is a pixel through pixels.
struct CubeDither {
  DitherTable red, green, blue;
  const uint32_t *pixels;
};
// A TrueColor pixel is the sum of its channels' parts.
struct TrueColorTable {
  PixelMap red, green, blue;
};

// Tables on the heap (free with MemFree), NULL when the cube or ramp has too
// few levels (at least 2 per channel, or 2 greys) or memory runs out.
CubeDither *CubeDitherNew(const ColorCube *cube, int row_phase);
DitherTable *GreyDitherNew(const GreyRamp *greys, int row_phase);
PixelMap *NearestGreyNew(const GreyRamp *greys);
TrueColorTable *TrueColorTableNew(const ColorCube *cube);
