// Xvfb screen: 800x600x8
// Colour cubes, grey ramps and dithering on an 8-bit PseudoColor display. No
// colour may be allocated exactly for two-colour pictures here
// (VORLANE_MAX_SPECIAL_COLORS is 0 for the whole program).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "gif_builder.h"
#include "image/color.h"
#include "image_view_helpers.h"

namespace {

BrowserContext *Context() {
  static BrowserContext *ctx = [] {
    setenv("VORLANE_MAX_SPECIAL_COLORS", "0", 1);
    return GuiTestContext();
  }();
  return ctx;
}

Visual *DefaultVis(Display *dpy) { return DefaultVisual(dpy, DefaultScreen(dpy)); }

// A private colormap with only `free_cells` cells left to allocate.
Colormap Crowded(Display *dpy, int free_cells) {
  Colormap cmap = XCreateColormap(dpy, DefaultRootWindow(dpy), DefaultVis(dpy), AllocNone);
  unsigned long pixels[256];
  if (free_cells < 256)
    XAllocColorCells(dpy, cmap, False, nullptr, 0, pixels, static_cast<unsigned>(256 - free_cells));
  return cmap;
}

std::set<unsigned long> CubePixels(const ColorCube *cube) {
  return std::set<unsigned long>(cube->pixels,
                                 cube->pixels + cube->reds * cube->greens * cube->blues);
}

TEST(PseudoColorTest, TheCubeIsFourByEightByFourUnlessAggressive) {
  Display *dpy = Context()->display;
  ASSERT_EQ(DefaultVis(dpy)->c_class, PseudoColor);
  setenv("VORLANE_TEST_COLOR_ALLOCATION", "1", 1);
  testing::internal::CaptureStdout();
  const ColorCube *cube = ColorCubeGet(dpy, DefaultColormap(dpy, 0), DefaultVis(dpy), 8);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->kind, CubeKind::Allocated);
  EXPECT_EQ(cube->reds * 100 + cube->greens * 10 + cube->blues, 484);
  EXPECT_EQ(printed, "4x8x4 color cube allocated\n");
  EXPECT_EQ(CubePixels(cube).size(), 128u);
  // Asked again: the same record, nothing allocated.
  EXPECT_EQ(ColorCubeGet(dpy, DefaultColormap(dpy, 0), DefaultVis(dpy), 8), cube);

  setenv("VORLANE_AGGRESSIVE_COLORS", "1", 1);
  const Colormap fresh = Crowded(dpy, 256);
  const ColorCube *big = ColorCubeGet(dpy, fresh, DefaultVis(dpy), 8);
  unsetenv("VORLANE_AGGRESSIVE_COLORS");
  unsetenv("VORLANE_TEST_COLOR_ALLOCATION");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->reds * 100 + big->greens * 10 + big->blues, 6 * 100 + 10 * 10 + 4);
}

TEST(PseudoColorTest, GreysFillFromTheMiddleOutAndStopAtSixteen) {
  Display *dpy = Context()->display;
  // Four free cells: the cube cannot be had, the greys get black, white, 128, 64.
  const GreyRamp *few = GreyRampGet(dpy, Crowded(dpy, 4), DefaultVis(dpy), 8);
  ASSERT_NE(few, nullptr);
  ASSERT_EQ(few->count, 4);
  EXPECT_EQ(std::vector<int>(few->level, few->level + 4), (std::vector<int>{0, 64, 128, 255}));
  EXPECT_EQ(ColorCubeGet(dpy, Crowded(dpy, 4), DefaultVis(dpy), 8) == nullptr, true);

  const GreyRamp *greys = GreyRampGet(dpy, Crowded(dpy, 256), DefaultVis(dpy), 8);
  ASSERT_NE(greys, nullptr);
  EXPECT_LE(greys->count, 16);
  EXPECT_GE(greys->count, 8);
  for (int i = 1; i < greys->count; i++) EXPECT_LT(greys->level[i - 1], greys->level[i]);
}

TEST(PseudoColorTest, PicturesUseOnlyTheCubeAndGreysAreDithered) {
  ImageView view(Context());
  const std::string ppm =
      RunTool(std::string(kConvert) + " -size 40x40 -seed 2 plasma:fractal -depth 8 ppm:-");
  ImageInfo *info = view.Show(ppm, "ppm");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->cls->cube, nullptr);
  const std::set<unsigned long> cube = CubePixels(info->cls->cube);
  for (unsigned long p : view.Pixels(0, 0, 40, 40)) EXPECT_TRUE(cube.count(p)) << p;

  // Colour pictures need no greys; the first grey one gets them.
  EXPECT_EQ(info->cls->greys, nullptr);
  info = view.Show(FlatGrey(16, 16, 0), "pgm");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->cls->greys, nullptr);
  const GreyRamp *greys = info->cls->greys;
  ASSERT_LE(greys->count, 16);
  // A grey between two of the ramp's levels shows as a mix of both.
  const int between = (greys->level[1] + greys->level[2]) / 2;
  ASSERT_NE(view.Show(FlatGrey(16, 16, between), "pgm"), nullptr);
  const std::set<unsigned long> shown = view.Pixels(0, 0, 16, 16);
  EXPECT_EQ(shown, (std::set<unsigned long>{greys->pixels[1], greys->pixels[2]}));
  // A level of the ramp itself is not dithered.
  ASSERT_NE(view.Show(FlatGrey(8, 8, greys->level[3]), "pgm"), nullptr);
  EXPECT_EQ(view.Pixels(0, 0, 8, 8), (std::set<unsigned long>{greys->pixels[3]}));
}

TEST(PseudoColorTest, TwoColourGifsUseExactPixelsOrAreWidenedAndDithered) {
  BrowserContext *ctx = Context();
  ImageView view(ctx);
  auto two = [](std::vector<std::vector<int>> palette) {
    GifRecipe s;
    s.width = 16;
    s.height = 8;
    s.palette = palette;
    std::vector<int> px;
    for (int i = 0; i < 128; i++) px.push_back(i % 16 < 8);
    s.lzw = GifLZW(px, 2);
    return GifFile(s);
  };
  // Cube colours need no allocation.
  ImageInfo *info = view.Show(two({{255, 0, 0}, {0, 0, 255}}), "gif");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ximage, nullptr);
  EXPECT_EQ(info->ximage->depth, 1);
  EXPECT_EQ(info->cls->special_count, 0);
  XColor red{};
  red.pixel = view.Pixel(8, 0);  // pixel value 0
  XQueryColor(ctx->display, DefaultColormap(ctx->display, 0), &red);
  EXPECT_EQ(red.red >> 8, 255);
  EXPECT_EQ(red.blue >> 8, 0);
  // Colours far from the cube, with no exact allocation allowed: dithered.
  info = view.Show(two({{120, 20, 200}, {10, 190, 60}}), "gif");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ximage, nullptr);
  EXPECT_EQ(info->ximage->depth, 8);
  EXPECT_EQ(info->effective_type, ImageType::Rgb);
  EXPECT_GT(view.Pixels(0, 0, 8, 8).size(), 1u);
  const std::set<unsigned long> cube = CubePixels(info->cls->cube);
  for (unsigned long p : view.Pixels(0, 0, 16, 8)) EXPECT_TRUE(cube.count(p)) << p;
}

}  // namespace
