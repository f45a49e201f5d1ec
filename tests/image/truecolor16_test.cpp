// Xvfb screen: 640x480x16
// Pictures on a 16-bit TrueColor display: two-byte pixels computed from the
// visual's 5-6-5 masks.
#include <gtest/gtest.h>

#include "image_view_helpers.h"

namespace {

TEST(TrueColor16Test, PicturesShowWithinTheVisualsPrecision) {
  BrowserContext *ctx = GuiTestContext();
  Display *dpy = ctx->display;
  Visual *visual = DefaultVisual(dpy, DefaultScreen(dpy));
  // The 5-6-5 precision allowed below makes sense only on such a screen, so another display stops
  // the test here.
  ASSERT_EQ(visual->c_class, TrueColor);
  ASSERT_EQ(DefaultDepth(dpy, DefaultScreen(dpy)), 16);
  ImageView view(ctx);
  for (const char *options : {"-depth 8 ppm", "-colors 64 gif", "-colorspace gray -depth 8 pgm"}) {
    const std::string file =
        RunTool(std::string(kConvert) + " -size 30x20 -seed 4 plasma:fractal " + options + ":-");
    // The word after the last blank names both the converter's output format and the extension:
    // "-colors 64 gif" gives "gif".
    const std::string extension = std::string(options).substr(std::string(options).rfind(' ') + 1);
    const RGBImage reference = ReferenceDecode(file);
    ImageInfo *info = view.Show(file, extension);
    ASSERT_NE(info, nullptr) << options;
    ASSERT_NE(info->ximage, nullptr);
    EXPECT_EQ(info->ximage->bits_per_pixel, 16);
    int worst = 0;
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 30; x++) {
        XColor c{};
        c.pixel = view.Pixel(x, y);
        // The server turns the pixel back into 16-bit channels, so the test needs no masks of its
        // own.
        XQueryColor(dpy, DefaultColormap(dpy, 0), &c);
        const unsigned char *want = reference.At(x, y);
        worst = std::max({worst, std::abs((c.red >> 8) - want[0]),
                          std::abs((c.green >> 8) - want[1]), std::abs((c.blue >> 8) - want[2])});
      }
    // 5 bits of red and blue, 6 of green, truncated.
    EXPECT_LE(worst, 8) << options;
  }
}

}  // namespace
