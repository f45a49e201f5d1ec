/*
 * Allocates colours from an X colormap and turns them into lookup tables that give image values
 * their pixels. The two Get functions share one list of records keyed by display and colormap, so
 * work done for one image serves later ones. The table builders take a finished cube or ramp and
 * return separate heap blocks, while ColorFind searches the same cube and ramp before asking the
 * server for a colour of its own. A cube dither keeps a pointer into its cube, so ColorForgetAll
 * may run only when such tables are no longer in use.
 */
#include "image/color.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/mempool.h"

namespace {

// What a display and colormap have been given; kept for the whole run.
struct Entry {
  Display *display;
  Colormap colormap;
  // Set once an attempt has been made, so a null cube or greys with its flag set means the attempt
  // failed, not that it is still to come.
  bool cube_done, greys_done;
  ColorCube *cube;
  GreyRamp *greys;
  Entry *next;
};
Entry *g_entries = nullptr;

// Finds the record or links a zeroed one at the head of the list, which leaves both done flags
// false. When memory runs out nothing is linked, so a later call starts afresh.
Entry *EntryFor(Display *display, Colormap colormap) {
  for (Entry *e = g_entries; e; e = e->next)
    if (e->display == display && e->colormap == colormap) return e;
  auto *e = static_cast<Entry *>(MemCalloc(1, sizeof(Entry)));
  if (!e) return nullptr;
  e->display = display;
  e->colormap = colormap;
  e->next = g_entries;
  g_entries = e;
  return e;
}

bool Testing() { return std::getenv("VORLANE_TEST_COLOR_ALLOCATION") != nullptr; }

// A size must multiply out to at most 256 colours, the room in TryCube's array and in
// ColorCube::pixels; 7x9x4 comes closest with 252. A channel needs at least 2 levels, because
// Component divides by levels - 1.
struct CubeSize {
  int reds, greens, blues;
};
constexpr CubeSize kLargeCubes[] = {{6, 10, 4}, {7, 9, 4}, {6, 9, 4},  {6, 8, 4},
                                    {5, 10, 4}, {5, 9, 4}, {4, 10, 4}, {4, 9, 4}};
constexpr CubeSize kEightBitCubes[] = {{4, 8, 4}, {5, 5, 5}, {6, 6, 6}, {4, 4, 4}, {4, 6, 4},
                                       {3, 5, 3}, {3, 4, 3}, {3, 3, 3}, {2, 5, 2}};
constexpr CubeSize kSmallCubes[] = {{2, 4, 2}, {2, 3, 2}, {2, 2, 2}};

// Spreads the levels evenly over 0 to 65535. The 0.001 keeps a quotient that lands just under a
// whole number from being truncated to the one below. Level 1 of 4 gives 21845, which is 85 as an
// 8-bit value.
unsigned short Component(int level, int levels) {
  return static_cast<unsigned short>(level * 65535.0 / (levels - 1) + 0.001);
}

// One cube size, all colours or none.
bool TryCube(Display *display, Colormap colormap, ColorCube *cube, const CubeSize &size) {
  unsigned long allocated[256];
  int n = 0;
  for (int i = 0; i < size.reds; i++) {
    // Blue runs fastest and red slowest, so a colour lands at index i * greens * blues + j * blues
    // + k. The step tables below rely on this nesting order.
    for (int j = 0; j < size.greens; j++) {
      for (int k = 0; k < size.blues; k++) {
        XColor c{};
        c.red = Component(i, size.reds);
        c.green = Component(j, size.greens);
        c.blue = Component(k, size.blues);
        c.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(display, colormap, &c)) {
          // Gives back the part of the cube already obtained, so that the next, smaller size finds
          // those colormap cells free again.
          if (n > 0) XFreeColors(display, colormap, allocated, n, 0);
          return false;
        }
        allocated[n] = c.pixel;
        cube->pixels[n++] = static_cast<uint32_t>(c.pixel);
      }
    }
  }
  cube->reds = size.reds;
  cube->greens = size.greens;
  cube->blues = size.blues;
  for (int i = 0; i < size.reds; i++) {
    cube->red_level[i] = Component(i, size.reds) >> 8;
    cube->red_step[i] = i * size.greens * size.blues;
  }
  for (int j = 0; j < size.greens; j++) {
    cube->green_level[j] = Component(j, size.greens) >> 8;
    cube->green_step[j] = j * size.blues;
  }
  for (int k = 0; k < size.blues; k++) {
    cube->blue_level[k] = Component(k, size.blues) >> 8;
    cube->blue_step[k] = k;
  }
  // A zeroed cube reads as Computed, the first enumerator, until this line marks it as holding
  // allocated pixels.
  cube->kind = CubeKind::Allocated;
  return true;
}

ColorCube *MakeCube(Display *display, Colormap colormap, Visual *visual, int depth) {
  auto *cube = static_cast<ColorCube *>(MemCalloc(1, sizeof(ColorCube)));
  if (!cube) return nullptr;
  const int cls = visual->c_class;
  if (cls == TrueColor) {
    cube->kind = CubeKind::Computed;
    cube->red_mask = visual->red_mask;
    cube->green_mask = visual->green_mask;
    cube->blue_mask = visual->blue_mask;
    return cube;
  }
  if (cls == StaticGray || cls == GrayScale || (cls == PseudoColor && visual->map_entries < 8)) {
    MemFree(cube);
    return nullptr;
  }
  // Generic because the size tables differ in length. A failed size may leave stale pixels in the
  // cube; the next one overwrites them from index 0.
  auto attempt = [&](const auto &sizes) {
    for (const CubeSize &s : sizes)
      if (TryCube(display, colormap, cube, s)) return true;
    return false;
  };
  const bool large = depth > 8 || std::getenv("VORLANE_AGGRESSIVE_COLORS") != nullptr;
  // Evaluation order is the order of preference: at depth 8 with the variable set, the large cubes
  // are tried before the 8-bit ones, and a depth below 8 without it goes straight to the small
  // ones.
  if ((large && attempt(kLargeCubes)) || (depth == 8 && attempt(kEightBitCubes)) ||
      attempt(kSmallCubes)) {
    if (Testing())
      std::printf("%dx%dx%d color cube allocated\n", cube->reds, cube->greens, cube->blues);
    return cube;
  }
  MemFree(cube);
  return nullptr;
}

// Mirrors the eight bits, so counting upwards yields widely spaced values: 1 becomes 128, 2
// becomes 64, 3 becomes 192.
int ReverseByte(int n) {
  int r = 0;
  for (int i = 0; i < 8; i++) r |= ((n >> i) & 1) << (7 - i);
  return r;
}

// XAllocColor writes the shade actually granted back into c, and that is what got receives. It can
// differ from the requested level, which is why MakeGreys has to sort and drop duplicates.
bool AllocGrey(Display *display, Colormap colormap, int level, uint32_t *pixel, int *got) {
  XColor c{};
  c.red = c.green = c.blue = static_cast<unsigned short>(level * 256);
  c.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(display, colormap, &c)) return false;
  *pixel = static_cast<uint32_t>(c.pixel);
  *got = c.green >> 8;
  return true;
}

GreyRamp *MakeGreys(Display *display, Colormap colormap, Visual *visual, int depth) {
  const bool pseudo = visual->c_class == PseudoColor;
  // The limit counts allocations, before duplicates are dropped, so the finished ramp may be
  // shorter.
  const int limit = pseudo && visual->map_entries < 8 ? 3 : pseudo && depth <= 8 ? 16 : 256;
  std::pair<int, uint32_t> greys[256];  // level, pixel
  int count = 0;
  uint32_t pixel;
  int level;
  if (!AllocGrey(display, colormap, 0, &pixel, &level)) return nullptr;
  greys[count++] = {level, pixel};
  // A ramp needs both ends; without white, black is released and there is no ramp.
  if (!AllocGrey(display, colormap, 255, &pixel, &level)) {
    unsigned long black = greys[0].second;
    XFreeColors(display, colormap, &black, 1, 0);
    return nullptr;
  }
  greys[count++] = {level, pixel};
  // 0 and 255 mirror to themselves and are already taken, so n covers the other 254 values and the
  // array of 256 cannot overflow. A refused level is skipped and the next one tried.
  for (int n = 1; n < 255 && count < limit; n++)
    if (AllocGrey(display, colormap, ReverseByte(n), &pixel, &level))
      greys[count++] = {level, pixel};
  if (Testing()) std::printf("Allocated %d grays\n", count);
  // Stability keeps equal levels in allocation order, so the loop below retains the pixel that was
  // obtained first.
  std::stable_sort(greys, greys + count,
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  auto *ramp = static_cast<GreyRamp *>(MemCalloc(1, sizeof(GreyRamp)));
  if (!ramp) return nullptr;
  for (int i = 0; i < count; i++) {
    if (ramp->count > 0 && ramp->level[ramp->count - 1] == greys[i].first) continue;
    ramp->level[ramp->count] = greys[i].first;
    ramp->pixels[ramp->count++] = greys[i].second;
  }
  if (Testing()) std::printf("That was %d unique grays\n", ramp->count);
  return ramp;
}

bool Close(int red, int green, int blue, int r, int g, int b) {
  return std::abs(red - r) < 7 && std::abs(green - g) < 4 && std::abs(blue - b) < 7;
}

// The strict comparison gives a tie to the lower index: with levels 0 and 64, the value 32 yields
// index 0.
int NearestLevel(const int *levels, int n, int value) {
  int best = 0;
  for (int i = 1; i < n; i++)
    if (std::abs(levels[i] - value) < std::abs(levels[best] - value)) best = i;
  return best;
}

// The ordered dither of n levels onto their outputs for one row phase.
void BuildDither(DitherTable *table, int row_phase, const int *levels, const uint32_t *outputs,
                 int n) {
  // Stretches the levels to the full 0 to 255 range. The caller must have checked Usable, or the
  // divisor could be zero.
  const double scale = 255.0 / (levels[n - 1] - levels[0]);
  for (int c = 0; c < 4; c++) {
    uint32_t *map = table->phase[c].value;
    std::fill(map, map + 256, outputs[0]);
    // Matrix values 1 to 16 become thresholds 0 to 1. With levels 0, 85, 170, 255 the value 100
    // lies 15/85, about 0.18, of the way from 85 to 170; in row phase 0 the thresholds are 1, 0.2,
    // 0.8 and 0, so only the last column takes the upper level.
    const double threshold = (kDitherMatrix[row_phase][c] - 1) / 15.0;
    for (int i = 1; i < n; i++) {
      const int lo = static_cast<int>((levels[i - 1] - levels[0]) * scale + 0.001);
      const int hi = static_cast<int>((levels[i] - levels[0]) * scale + 0.001);
      // Levels that fall on the same value would make the division below one by zero.
      if (lo == hi) continue;
      for (int v = std::max(lo, 0); v <= std::min(hi, 255); v++)
        map[v] = threshold < static_cast<double>(v - lo) / (hi - lo) ? outputs[i] : outputs[i - 1];
    }
    // At threshold 1 even a value equal to hi keeps the lower output. Inner boundaries are put
    // right by the next segment, which starts at the same value, but the last has no successor.
    map[255] = outputs[n - 1];
  }
}

bool Usable(const int *levels, int n) { return n >= 2 && levels[n - 1] > levels[0]; }

int Bits(unsigned long mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) n++;
  return n;
}

int Shift(unsigned long mask) {
  int n = 0;
  for (; mask && !(mask & 1); mask >>= 1) n++;
  return n;
}

// For channels of up to 8 bits the top bits of v are kept: with 5 bits, 255 becomes 31. With 10
// bits, 128 becomes 514. The mask's bits must be contiguous, since only their number and lowest
// position are used.
void BuildChannel(PixelMap *map, unsigned long mask) {
  const int bits = Bits(mask), shift = Shift(mask);
  for (unsigned v = 0; v < 256; v++) {
    // Channels wider than 8 bits get the value scaled to their range.
    const unsigned long part = bits <= 8 ? v >> (8 - bits) : (v * ((1ul << bits) - 1) + 127) / 255;
    map->value[v] = static_cast<uint32_t>(part << shift);
  }
}

}  // namespace

ColorCube *ColorCubeGet(Display *display, Colormap colormap, Visual *visual, int depth) {
  Entry *e = EntryFor(display, colormap);
  if (!e) return nullptr;
  if (!e->cube_done) {
    // Set before the attempt, so a failure is remembered too. Visual and depth therefore matter
    // only on the first call for a pair.
    e->cube_done = true;
    e->cube = MakeCube(display, colormap, visual, depth);
  }
  return e->cube;
}

GreyRamp *GreyRampGet(Display *display, Colormap colormap, Visual *visual, int depth) {
  ColorCubeGet(display, colormap, visual, depth);
  Entry *e = EntryFor(display, colormap);
  if (!e) return nullptr;
  if (!e->greys_done) {
    e->greys_done = true;
    e->greys = MakeGreys(display, colormap, visual, depth);
  }
  return e->greys;
}

void ColorForgetAll() {
  while (g_entries) {
    Entry *e = g_entries;
    g_entries = e->next;
    MemFree(e->cube);
    MemFree(e->greys);
    MemFree(e);
  }
}

bool ColorFind(Display *display, Colormap colormap, const ColorCube *cube, const GreyRamp *greys,
               const XColor &wanted, bool *newly_allocated, bool no_allocation,
               SpecialColor *specials, int special_count, unsigned long *pixel) {
  const int red = wanted.red >> 8, green = wanted.green >> 8, blue = wanted.blue >> 8;
  *newly_allocated = false;
  // A Computed cube has no levels to search, so TrueColor goes straight on to the greys and
  // specials.
  if (cube && cube->kind == CubeKind::Allocated) {
    const int i = NearestLevel(cube->red_level, cube->reds, red);
    const int j = NearestLevel(cube->green_level, cube->greens, green);
    const int k = NearestLevel(cube->blue_level, cube->blues, blue);
    // Channels are judged independently, so if the nearest level of each is not close enough, no
    // other cube colour is either.
    if (Close(red, green, blue, cube->red_level[i], cube->green_level[j], cube->blue_level[k])) {
      *pixel = cube->pixels[cube->red_step[i] + cube->green_step[j] + cube->blue_step[k]];
      return true;
    }
  }
  if (greys) {
    for (int i = 0; i < greys->count; i++) {
      const int l = greys->level[i];
      if (Close(red, green, blue, l, l, l)) {
        *pixel = greys->pixels[i];
        return true;
      }
    }
  }
  for (int i = 0; i < special_count; i++) {
    const SpecialColor &s = specials[i];
    if (Close(red, green, blue, s.red, s.green, s.blue)) {
      *pixel = s.pixel;
      return true;
    }
  }
  // special_count is passed by value: the caller has to raise it after newly_allocated comes back
  // true, or the next allocation overwrites the same slot.
  if (no_allocation || special_count >= kMaxSpecialColors) return false;
  XColor c = wanted;
  c.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(display, colormap, &c)) return false;
  // The server may grant only the nearest colour it has. One that is too far off is released
  // instead of recorded.
  if (!Close(red, green, blue, c.red >> 8, c.green >> 8, c.blue >> 8)) {
    XFreeColors(display, colormap, &c.pixel, 1, 0);
    return false;
  }
  specials[special_count] = {c.pixel, static_cast<unsigned char>(c.red >> 8),
                             static_cast<unsigned char>(c.green >> 8),
                             static_cast<unsigned char>(c.blue >> 8)};
  *newly_allocated = true;
  *pixel = c.pixel;
  return true;
}

CubeDither *CubeDitherNew(const ColorCube *cube, int row_phase) {
  if (cube->kind != CubeKind::Allocated || !Usable(cube->red_level, cube->reds) ||
      !Usable(cube->green_level, cube->greens) || !Usable(cube->blue_level, cube->blues))
    return nullptr;
  auto *t = static_cast<CubeDither *>(MemAlloc(sizeof(CubeDither)));
  if (!t) return nullptr;
  uint32_t steps[256];
  // The dither outputs are index contributions, not pixels. In a 4x8x4 cube the steps are 32, 4
  // and 1, so red 2, green 5, blue 3 sum to 64 + 20 + 3 = 87.
  auto channel = [&](DitherTable *table, const int *levels, const int *step, int n) {
    for (int i = 0; i < n; i++) steps[i] = static_cast<uint32_t>(step[i]);
    BuildDither(table, row_phase, levels, steps, n);
  };
  channel(&t->red, cube->red_level, cube->red_step, cube->reds);
  channel(&t->green, cube->green_level, cube->green_step, cube->greens);
  channel(&t->blue, cube->blue_level, cube->blue_step, cube->blues);
  // Borrowed from the cube, which must outlive this table.
  t->pixels = cube->pixels;
  return t;
}

// Pixels are copied into the table, so unlike a cube dither it does not depend on the ramp
// afterwards.
DitherTable *GreyDitherNew(const GreyRamp *greys, int row_phase) {
  if (!Usable(greys->level, greys->count)) return nullptr;
  auto *t = static_cast<DitherTable *>(MemAlloc(sizeof(DitherTable)));
  if (t) BuildDither(t, row_phase, greys->level, greys->pixels, greys->count);
  return t;
}

// One grey is enough here, since nothing is interpolated between levels.
PixelMap *NearestGreyNew(const GreyRamp *greys) {
  if (greys->count < 1) return nullptr;
  auto *map = static_cast<PixelMap *>(MemAlloc(sizeof(PixelMap)));
  if (!map) return nullptr;
  for (int v = 0; v < 256; v++)
    map->value[v] = greys->pixels[NearestLevel(greys->level, greys->count, v)];
  return map;
}

// Each channel's part is already shifted into its mask position, so adding the three parts gives
// the pixel.
TrueColorTable *TrueColorTableNew(const ColorCube *cube) {
  if (cube->kind != CubeKind::Computed) return nullptr;
  auto *t = static_cast<TrueColorTable *>(MemAlloc(sizeof(TrueColorTable)));
  if (!t) return nullptr;
  BuildChannel(&t->red, cube->red_mask);
  BuildChannel(&t->green, cube->green_mask);
  BuildChannel(&t->blue, cube->blue_mask);
  return t;
}
