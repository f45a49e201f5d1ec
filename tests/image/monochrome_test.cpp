// Xvfb screen: 640x480x8
// A display with only black and white to give: the view's colormap has no
// other free cell (the X server here has no depth-1 screen).
#include <gtest/gtest.h>

#include "image_view_helpers.h"

namespace {

TEST(MonochromeTest, MidGreyIsACheckerboardOfBlackAndWhite) {
  BrowserContext *ctx = GuiTestContext();
  Display *dpy = ctx->display;
  ImageView view(ctx);
  Visual *visual = DefaultVisual(dpy, DefaultScreen(dpy));
  Colormap cmap = XCreateColormap(dpy, DefaultRootWindow(dpy), visual, AllocNone);
  XColor black{}, white{};
  white.red = white.green = white.blue = 65535;
  ASSERT_TRUE(XAllocColor(dpy, cmap, &black));
  ASSERT_TRUE(XAllocColor(dpy, cmap, &white));
  unsigned long rest[254];
  ASSERT_TRUE(XAllocColorCells(dpy, cmap, False, nullptr, 0, rest, 254));
  XFreeColors(dpy, cmap, &black.pixel, 1, 0);
  XFreeColors(dpy, cmap, &white.pixel, 1, 0);
  XSetWindowColormap(dpy, GUIGetWindow(view.gui), cmap);

  ImageInfo *info = view.Show(FlatGrey(8, 8, 128), "pgm");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->cls->greys, nullptr);
  EXPECT_EQ(info->cls->greys->count, 2);
  EXPECT_EQ(info->cls->cube, nullptr);
  const unsigned long b = info->cls->greys->pixels[0], w = info->cls->greys->pixels[1];
  ASSERT_NE(b, w);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(view.Pixel(x, y), (x + y) % 2 ? w : b) << x << "," << y;
}

}  // namespace
