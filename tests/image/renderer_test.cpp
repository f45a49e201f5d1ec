// The image renderer on a 24-bit TrueColor display: pictures read back from
// the X server against reference decodes by other programs.
#include <gtest/gtest.h>

#include "image/renderer.h"

#include <string>
#include <vector>

#include <memory>

#include "gif_builder.h"
#include "image_view_helpers.h"

namespace {

// A parent document as an embedding one would be: it answers how many pixels
// its images may still take.
struct Parent {
  long long pixels_left = -1;  // negative: no limit
};
// Casts instance without a check, so it must point to a Parent. The test that installs this
// callback also sets view->parent to one.
long long ParentPixelsLeft(void *instance) { return static_cast<Parent *>(instance)->pixels_left; }

// Gives each test its own ImageView and the helpers to compare the window with a reference
// picture. Window() takes document coordinates, while Paint() fills in window coordinates and goes
// straight to the X server, past the renderer.
class ImageRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the context and the view exist, so code that reads the environment while they are
    // built already finds it. The 1 replaces a value inherited from the shell. The test of special
    // colours depends on this number.
    setenv("VORLANE_MAX_SPECIAL_COLORS", "100000", 1);
    // The last test of the fixture reads this limit back through ImageMaxPixels().
    ctx = GuiTestContext("image.maxPixels: 50000000\n");
    // A failed assertion leaves SetUp at once and gtest then skips the test body, so the tests may
    // use ctx and view unchecked.
    ASSERT_NE(ctx, nullptr);
    dpy = ctx->display;
    view = std::make_unique<ImageView>(ctx);
    XColor bg{};
    // XQueryColor takes the pixel value as input and fills in red, green and blue, so the pixel
    // has to be set first.
    bg.pixel = GUIGetBackground(view->gui);
    XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &bg);
    // X gives 16 bits for each component; the high byte is the 8-bit value, as 0xC0C0 >> 8 is
    // 0xC0, or 192.
    background = {static_cast<unsigned char>(bg.red >> 8),
                  static_cast<unsigned char>(bg.green >> 8),
                  static_cast<unsigned char>(bg.blue >> 8)};
    // The longest possible text, rgb(255,255,255), has 16 characters and fits with its final NUL.
    char name[32];
    std::snprintf(name, sizeof name, "rgb(%d,%d,%d)", background[0], background[1], background[2]);
    background_name = name;
  }
  void TearDown() override { view.reset(); }
  // The pixels of a document rectangle as RGB (TrueColor masks).
  RGBImage Window(int width, int height, int x0 = 0, int y0 = 0) {
    int ox, oy;
    // Turns document coordinates into window coordinates by taking off the draw origin. With an
    // origin of 200, document column 400 is window column 200. Without this step a scrolled view
    // would be read at the wrong place.
    GUIGetDrawOrigin(view->gui, &ox, &oy);
    x0 -= ox;
    y0 -= oy;
    // Waits until the server has carried out the drawing requests already sent on this connection,
    // so the pixels read are the finished ones.
    XSync(dpy, False);
    RGBImage out;
    out.width = width;
    out.height = height;
    XImage *img = XGetImage(dpy, GUIGetWindow(view->gui), x0, y0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // A failed read gives an empty picture, which cannot equal a vector of expected bytes.
    if (!img) return RGBImage{};
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        // The fixed shifts hold only for a layout with red in bits 16 to 23, green in 8 to 15 and
        // blue in 0 to 7. The pixel 0xC8320A then gives 200, 50, 10.
        const unsigned long p = XGetPixel(img, x, y);
        out.rgb.push_back(static_cast<unsigned char>((p & img->red_mask) >> 16));
        out.rgb.push_back(static_cast<unsigned char>((p & img->green_mask) >> 8));
        out.rgb.push_back(static_cast<unsigned char>(p & img->blue_mask));
      }
    XDestroyImage(img);
    return out;
  }
  // Paints the window in one colour (so a later draw shows).
  void Paint(const char *color) {
    // Drawing with a separate GC leaves the renderer's own state alone, including last_row and the
    // X image. A test can therefore wipe the window and see exactly what the next ImageExpose puts
    // back.
    GC gc = XCreateGC(dpy, GUIGetWindow(view->gui), 0, nullptr);
    XSetForeground(dpy, gc, GuiTestNamedPixel(dpy, color));
    // The rectangle may be larger than the window; the server clips it.
    XFillRectangle(dpy, GUIGetWindow(view->gui), gc, 0, 0, 2000, 2000);
    XFreeGC(dpy, gc);
    XSync(dpy, False);
  }
  // White in a bitmap's reference decode is the view's background.
  RGBImage OnBackground(RGBImage img) {
    // Walks whole triples and changes only pure white, so black pixels stay. Writing i + 2 < size,
    // and not i < size - 2, keeps an empty picture from wrapping the unsigned size around.
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3)
      if (img.rgb[i] == 255 && img.rgb[i + 1] == 255 && img.rgb[i + 2] == 255)
        for (int c = 0; c < 3; c++)
          img.rgb[i + static_cast<size_t>(c)] = background[static_cast<size_t>(c)];
    return img;
  }

  BrowserContext *ctx = nullptr;
  Display *dpy = nullptr;
  std::unique_ptr<ImageView> view;
  // Three bytes in the order red, green, blue, compared channel by channel with what Window()
  // returns.
  std::vector<unsigned char> background;
  // The same colour as text, handed to ReferenceDecode so that transparent areas come out as they
  // do in the view.
  std::string background_name;
};

// Generates a picture with the convert tool and takes it from standard output. The fixed seed
// gives the same plasma on repeated calls. The options come after the generated image, so they act
// on it, and they reach a command line, hence the quotes inside some of them. The default width of
// 47 is no multiple of 8, so a bitmap row has a spare bit in its sixth byte.
std::string Make(const std::string &options, const std::string &format,
                 const std::string &size = "47x31") {
  return RunTool(std::string(kConvert) + " -size " + size + " -seed 9 plasma:fractal " + options +
                 " " + format + ":-");
}

TEST_F(ImageRendererTest, PicturesOfEveryFormatShowTheirReferencePixels) {
  const std::string gif2 = Make("-colors 2", "gif");
  const std::string gif16 = Make("-colors 16", "gif");
  const std::string gif256 = Make("+dither -colors 256", "gif");
  const std::string grey_gif = Make("-colorspace gray -colors 32", "gif");
  // Paints the square from 5,5 to 20,20 red and then makes red transparent, which leaves a hole of
  // 16 by 16 pixels.
  const std::string clear_gif =
      Make("-colors 16 -fill red -draw 'rectangle 5,5 20,20' -transparent red", "gif");
  // Uses black for the hole, since red would bring a colour into the grey palette.
  const std::string clear_grey_gif =
      Make("-colorspace gray -colors 16 -fill black -draw 'rectangle 5,5 20,20' -transparent black",
           "gif");
  // Gamma and colour space chunks could lead one decoder to adjust the samples and another not to,
  // and the comparison would then fail for that reason alone. The blank at the end separates these
  // options from those appended to them.
  const std::string png_opts = "-define png:exclude-chunk=gAMA,cHRM,sRGB,bKGD,tIME,tEXt,zTXt,iCCP ";
  struct Case {
    const char *name;
    std::string bytes;
    const char *extension;
    bool bitmap;  // drawn black on the background
    // The largest difference accepted from MaxDifference. 0 demands equal bytes, 1 leaves room for
    // rounding, as when alpha is blended or 16 bits become 8, and 40 is for JPEG, whose decoders
    // need not agree bit for bit.
    int tolerance;
  } cases[] = {
      {"GIF 2 colours", gif2, "gif", false, 0},
      {"GIF 16 colours", gif16, "gif", false, 0},
      {"GIF 256 colours", gif256, "gif", false, 0},
      {"GIF greys", grey_gif, "gif", false, 0},
      {"GIF transparency", clear_gif, "gif", false, 0},
      {"GIF greys with transparency", clear_grey_gif, "gif", false, 0},
      {"XBM", Make("-monochrome", "xbm"), "xbm", true, 0},
      {"PBM", Make("-monochrome", "pbm"), "pbm", true, 0},
      {"PGM", Make("-depth 8", "pgm"), "pgm", false, 0},
      {"PPM", Make("-depth 8", "ppm"), "ppm", false, 0},
      {"PNG RGB", Make(png_opts, "png24"), "png", false, 0},
      {"PNG RGBA", Make(png_opts + "-alpha set -channel A -fx 'i/w' +channel", "png32"), "png",
       false, 1},
      {"PNG palette with tRNS",
       Make(png_opts + "-colors 8 -fill red -draw 'rectangle 3,3 9,9' -transparent red", "png8"),
       "png", false, 0},
      {"PNG grey", Make(png_opts + "-colorspace gray -define png:color-type=0", "png"), "png",
       false, 1},
      {"PNG grey with alpha",
       Make(
           png_opts +
               "-colorspace gray -alpha set -channel A -fx 'j/h' +channel -define png:color-type=4",
           "png"),
       "png", false, 1},
      {"PNG 1-bit",
       Make(png_opts + "-monochrome -define png:bit-depth=1 -define png:color-type=0", "png"),
       "png", true, 0},
      {"PNG 16-bit", Make(png_opts + "-depth 16", "png48"), "png", false, 1},
      {"PNG Adam7", Make(png_opts + "-interlace PNG", "png24"), "png", false, 0},
      {"JPEG", Make("-quality 90", "jpg"), "jpg", false, 40},
      {"JPEG grey", Make("-quality 90 -colorspace gray", "jpg"), "jpg", false, 40},
      {"JPEG progressive", Make("-quality 90 -interlace JPEG", "jpg"), "jpg", false, 40},
  };
  for (const Case &c : cases) {
    // Stops the test when the tool gave no real output, before a decode of nothing can confuse the
    // result.
    ASSERT_GT(c.bytes.size(), 20u) << c.name;
    // Transparent areas and partial alpha show the view's background, but
    // for RGBA PNGs, which are flattened on black.
    const bool on_black = std::string(c.name) == "PNG RGBA";
    RGBImage reference = ReferenceDecode(c.bytes, on_black ? "black" : background_name);
    if (c.bitmap) reference = OnBackground(reference);
    ASSERT_EQ(reference.width, 47) << c.name;
    ImageInfo *info = view->Show(c.bytes, c.extension);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_LE(MaxDifference(Window(47, 31), reference), c.tolerance) << c.name;
    int w = 0, h = 0;
    GUIGetDimensions(view->gui, &w, &h);
    // The view may be larger than a small picture, so the size is only a lower bound.
    EXPECT_GE(w, 47) << c.name;
    EXPECT_GE(h, 31) << c.name;
    // Complete: the decoder and its picture are gone, the X image stays and
    // serves exposes.
    EXPECT_EQ(info->decoder.state, nullptr) << c.name;
    // Wipes the picture away, so the second comparison passes only if ImageExpose draws it again
    // from what was kept after decoding.
    Paint("green");
    ImageExpose(info, 0, 0, 47, 31);
    EXPECT_LE(MaxDifference(Window(47, 31), reference), c.tolerance) << c.name;
    // 47 * 31 is 1457. The count stays the same in each round, so it covers the current picture
    // and does not add up those shown before.
    EXPECT_EQ(RenderPixelsHeld(view->render), 1457) << c.name;
  }
}

TEST_F(ImageRendererTest, TwoColourGifIsADepthOneXImageOfItsTwoPixels) {
  ImageInfo *info = view->Show(Make("-colors 2", "gif"), "gif");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ximage, nullptr);
  EXPECT_EQ(info->ximage->depth, 1);
  EXPECT_EQ(info->convert, nullptr);
  // Equal pixels would turn the whole picture into one flat colour.
  EXPECT_NE(info->foreground_pixel, info->background_pixel);
}

TEST_F(ImageRendererTest, PixelValuesBeyondTheColormapShowBlack) {
  GifRecipe s;
  s.width = 8;
  s.height = 2;
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // Codes of 8 bits let the data name values up to 255, though the palette has just four entries.
  s.min_code_size = 8;
  std::vector<int> px;
  // The first row holds 250 down to 243, all past the palette; the second repeats 0 to 3. Column 3
  // of row 0 is thus 247 and must be black, while column 1 of row 1 is 9 % 4 = 1, the green entry.
  for (int i = 0; i < 16; i++) px.push_back(i < 8 ? 250 - i : i % 4);
  s.lzw = GifLZW(px, 8);
  ASSERT_NE(view->Show(GifFile(s), "gif"), nullptr);
  EXPECT_EQ(Window(1, 1, 3, 0).rgb, (std::vector<unsigned char>{0, 0, 0}));
  EXPECT_EQ(Window(1, 1, 1, 1).rgb, (std::vector<unsigned char>{0, 255, 0}));
}

TEST_F(ImageRendererTest, SpecialColoursAreLimitedToTheirTable) {
  ImageInfo *info = view->Show(Make("-colors 2", "gif"), "gif");
  ASSERT_NE(info, nullptr);
  // VORLANE_MAX_SPECIAL_COLORS is 100000 for this program.
  EXPECT_EQ(info->cls->special_max, kMaxSpecialColors);
}

TEST_F(ImageRendererTest, ContentTypesIgnoreCaseAndUnknownOnesShowNothing) {
  const std::string gif = Make("-colors 4", "gif");
  for (const char *type : {"image/GIF", "IMAGE/gif"}) {
    ImageInfo *info = view->StartFeed(type);
    ASSERT_NE(info, nullptr) << type;
    view->FeedBytes(gif);
    view->EndFeed();
    EXPECT_NE(info->ximage, nullptr) << type;
  }
  // Registered by nobody, and refused by the renderer's init itself.
  view->StartFeed("image/x-xpixmap");
  // The rounds above left a renderer in the view, so a null here also means that a refused type
  // does not keep the previous one.
  EXPECT_EQ(view->render, nullptr);
  const RenderHooks *gif_hooks = RenderFind(ctx, "image/gif");
  // With the hooks found, the null result below comes from RenderCreate and not from a failed
  // lookup.
  ASSERT_NE(gif_hooks, nullptr);
  EXPECT_EQ(RenderCreate(nullptr, view->gui, view->data, gif_hooks, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            nullptr);
}

TEST_F(ImageRendererTest, RowsAreDrawnAsTheyArriveAndExposesDrawOnlyDecodedRows) {
  // The pixel in column x is 200, 5 * x, 10, so column 1 has 200, 5, 10 in each row. The largest
  // middle value is 39 * 5 = 195, which fits in a byte.
  std::string ppm = "P6 40 30 255\n";
  std::string raster;
  for (int i = 0; i < 40 * 30; i++)
    raster += std::string{static_cast<char>(200), static_cast<char>(i % 40 * 5), 10};
  ImageInfo *info = view->StartFeed("image/x-portable-pixmap");
  ASSERT_NE(info, nullptr);
  // 1207 bytes: ten rows of 120, then two pixels and one byte of the eleventh. The unfinished row
  // must not count, so last_row is 9, the index of the last complete row.
  view->FeedBytes(ppm + raster.substr(0, 40 * 3 * 10 + 7));  // ten rows and a bit
  EXPECT_EQ(info->last_row, 9);
  const unsigned char want[3] = {200, 5, 10};
  EXPECT_EQ(std::vector<unsigned char>(Window(1, 1, 1, 9).rgb),
            std::vector<unsigned char>(want, want + 3));
  // Below the last decoded row: the undecoded rows keep what the window had.
  Paint("green");
  ImageExpose(info, 0, 10, 40, 20);
  EXPECT_EQ(Window(1, 1, 1, 15).rgb, (std::vector<unsigned char>{0, 255, 0}));
  // Straddling it: only decoded rows are drawn.
  ImageExpose(info, 0, 5, 40, 20);
  EXPECT_EQ(Window(1, 1, 1, 9).rgb, std::vector<unsigned char>(want, want + 3));
  EXPECT_EQ(Window(1, 1, 1, 10).rgb, (std::vector<unsigned char>{0, 255, 0}));
  // Continues at the exact byte where the first part ended, in the middle of a pixel, so the
  // decoder has to carry the partial row over.
  view->FeedBytes(raster.substr(40 * 3 * 10 + 7));
  EXPECT_EQ(info->last_row, 29);
  EXPECT_EQ(Window(1, 1, 1, 29).rgb, std::vector<unsigned char>(want, want + 3));
  // The picture is complete before the document ends: the decoder goes then.
  EXPECT_EQ(info->decoder.state, nullptr);
  view->EndFeed();
}

TEST_F(ImageRendererTest, InterlacedPngShowsCoarseRowsFirstAndAllRowsAtTheEnd) {
  const std::string png =
      Make("-define png:exclude-chunk=gAMA,cHRM,sRGB,bKGD,tIME,tEXt,zTXt,iCCP -interlace PNG",
           "png24", "64x64");
  const RGBImage reference = ReferenceDecode(png);
  ImageInfo *info = view->StartFeed("image/png");
  ASSERT_NE(info, nullptr);
  // Adam7's first pass holds rows 0, 8, 16 ..., each standing for the 7 below.
  size_t n = 0;
  while (info->last_row < 16 && n < png.size()) view->FeedBytes(png.substr(n++, 1));
  // Feeding single bytes stops soon after the rows wanted arrive, and the decoder must still be at
  // work or the coarse stage would not be tested.
  ASSERT_NE(info->decoder.state, nullptr);
  Paint("green");
  ImageExpose(info, 0, 0, 64, 64);
  const RGBImage shown = Window(64, 64);
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(shown.At(0, 0)[c], reference.At(0, 0)[c]);
    // Row 5 is not in the first pass and shows the pixel of row 0, which stands in for it until
    // its own arrives.
    EXPECT_EQ(shown.At(0, 5)[c], reference.At(0, 0)[c]);
    EXPECT_EQ(shown.At(0, 60)[c], c == 1 ? 255 : 0);  // below the last row: not drawn
  }
  // n counts the bytes already fed, so this continues without a gap or an overlap.
  view->FeedBytes(png.substr(n));
  view->EndFeed();
  EXPECT_EQ(MaxDifference(Window(64, 64), reference), 0);
}

// A decoder that has only row 5 of its picture to give so far.
Image *g_only_row5 = nullptr;
// Ignores the decoder state it is passed and takes the picture from the global, because get_image
// is a plain function that cannot carry a captured variable.
Image *OnlyRow5(void *) { return g_only_row5; }

TEST_F(ImageRendererTest, RowsNoDecoderHasDeliveredShowTheBackground) {
  ImageInfo *info = view->StartFeed("image/x-portable-pixmap");
  ASSERT_NE(info, nullptr);
  g_only_row5 = ImageNewRGB(8, 8);
  // One row of 8 pixels is 24 bytes.
  std::fill(ImageRow(g_only_row5, 5), ImageRow(g_only_row5, 5) + 24, 200);
  // Keeps the whole decoder so that it can be put back; only get_image is exchanged, and the state
  // stays the real one.
  const ImageDecoder pnm = info->decoder;
  info->decoder.get_image = OnlyRow5;
  Paint("green");
  // Reports row 5 alone as ready. The expose then reaches down to row 5: rows above it, never
  // delivered, show the background, row 5 shows 200, and row 6 keeps the green.
  ImageRowsReady(info, 5, 5);
  ImageExpose(info, 0, 0, 8, 8);
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(Window(1, 1, 3, 2).rgb[static_cast<size_t>(c)], background[static_cast<size_t>(c)]);
    EXPECT_EQ(Window(1, 1, 3, 5).rgb[static_cast<size_t>(c)], 200);
  }
  EXPECT_EQ(Window(1, 1, 3, 6).rgb, (std::vector<unsigned char>{0, 255, 0}));
  // Restored before the picture is freed, so that later work on this decoder, such as its cleanup,
  // does not reach the freed picture through OnlyRow5.
  info->decoder = pnm;
  ImageFree(g_only_row5);
}

TEST_F(ImageRendererTest, TruncatedFilesShowTheRowsTheyGot) {
  const std::string ppm = Make("-depth 8", "ppm");
  // The raster takes 47 * 31 * 3 = 4371 bytes at the end of the file, and what precedes it is the
  // header, whatever its length.
  const RGBImage reference = ReferenceDecode(ppm);
  // The header and 12 whole rows.
  const size_t header = ppm.size() - 47 * 31 * 3;
  // Twelve rows of 141 bytes and 5 bytes of the next. The stray bytes are dropped, which leaves
  // last_row at 11.
  ImageInfo *info = view->Show(ppm.substr(0, header + 12 * 47 * 3 + 5), "ppm");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->last_row, 11);
  const RGBImage shown = Window(47, 31);
  for (int y = 0; y < 31; y++)
    for (int x = 0; x < 47; x += 7)
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(shown.At(x, y)[c],
                  y < 12 ? reference.At(x, y)[c] : background[static_cast<size_t>(c)])
            << x << "," << y;
  // The end of the document releases the decoder even though the picture never became complete.
  EXPECT_EQ(info->decoder.state, nullptr);
}

TEST_F(ImageRendererTest, ALargePictureScrollsAndExposesShowItsOtherParts) {
  const std::string ppm = Make("-depth 8", "ppm", "900x1400");
  const RGBImage reference = ReferenceDecode(ppm);
  ImageInfo *info = view->Show(ppm, "ppm");
  ASSERT_NE(info, nullptr);
  int w = 0, h = 0;
  GUIGetDimensions(view->gui, &w, &h);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 1400);
  // Scroll positions are negative: -200, -700 brings document point 200, 700 to the top left
  // corner of the view.
  GUISetScrollPosition(view->gui, -200, -700);
  // Runs the event loop so that the exposes caused by scrolling are handled before the pixels are
  // read.
  TestRunFor(ctx->app, 100);
  int sx = 0, sy = 0;
  GUIGetScrollPosition(view->gui, &sx, &sy);
  // Makes sure the view really moved that far; otherwise the rectangle read below might lie
  // outside the window.
  ASSERT_EQ(sy, -700);
  RGBImage part = Window(100, 100, 400, 710);
  RGBImage want;
  want.width = want.height = 100;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++)
      want.rgb.insert(want.rgb.end(), reference.At(400 + x, 710 + y),
                      reference.At(400 + x, 710 + y) + 3);
  EXPECT_EQ(MaxDifference(part, want), 0);
}

// X window coordinates are signed 16-bit numbers and end at 32767, so rows beyond that can be
// reached only relative to a moving draw origin. The 40000 rows go well past this point.
TEST_F(ImageRendererTest, PicturesTallerThanAWindowShowFarDown) {
  // Rows of greys counting up, (y / 100) mod 256, with a mark in column 10
  // telling odd rows from even ones.
  const int width = 64, height = 40000;
  std::string pgm = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  // Row 36010 has grey 360 % 256 = 104 and, being even, mark 0. The grey changes only once in 100
  // rows, so a shift by a single row would show in the mark alone.
  for (int y = 0; y < height; y++) {
    std::string row(width, static_cast<char>(y / 100 % 256));
    row[10] = static_cast<char>(y % 2 ? 255 : 0);
    pgm += row;
  }
  ImageInfo *info = view->Show(pgm, "pgm");
  ASSERT_NE(info, nullptr);
  int w = 0, h = 0;
  GUIGetDimensions(view->gui, &w, &h);
  EXPECT_EQ(h, height);
  // Far down, at the very end (the view keeps the document's end at the
  // bottom), and back near the top.
  for (int wanted : {36000, height, 100}) {
    GUISetScrollPosition(view->gui, 0, -wanted);
    TestRunFor(ctx->app, 100);
    int x, top, vw, vh;
    GUIGetViewport(view->gui, &x, &top, &vw, &vh);
    // The viewport top is positive, unlike the scroll position. Asking for 40000 stops at 40000
    // less the height of the viewport, so the last row sits at the bottom.
    ASSERT_EQ(top, std::min(wanted, height - vh));
    for (int row = top + 10; row < top + 20; row++) {
      const unsigned char grey = static_cast<unsigned char>(row / 100 % 256);
      const unsigned char mark = row % 2 ? 255 : 0;
      EXPECT_EQ(Window(1, 1, 30, row).rgb, std::vector<unsigned char>(3, grey)) << row;
      EXPECT_EQ(Window(1, 1, 10, row).rgb, std::vector<unsigned char>(3, mark)) << row;
    }
  }
}

TEST_F(ImageRendererTest, AnEmbeddedPictureKeepsWithinItsDocumentsPixels) {
  const std::string gif = Make("-colors 16", "gif", "20x20");
  Parent parent;
  // Both are set before the feed starts, and the cases then change the limit through the same
  // Parent.
  view->parent = &parent;
  view->parent_pixels_left = ParentPixelsLeft;
  // The picture has 20 * 20 = 400 pixels: 399 is one too few, 400 is just enough, and a negative
  // number sets no limit.
  struct Case {
    long long left;
    bool shown;
  } cases[] = {{399, false}, {400, true}, {-1, true}};
  for (const Case &c : cases) {
    parent.pixels_left = c.left;
    Paint("green");
    ImageInfo *info = view->StartFeed("image/gif");
    ASSERT_NE(info, nullptr);
    view->FeedBytes(gif);
    EXPECT_EQ(info->ximage != nullptr, c.shown) << c.left;
    // The decoder is gone in either case, after finishing the picture or after the refusal.
    EXPECT_EQ(info->decoder.state, nullptr) << c.left;
    EXPECT_EQ(RenderPixelsHeld(view->render), c.shown ? 400 : 0) << c.left;
    const std::vector<unsigned char> green = {0, 255, 0};
    // A refused picture must leave the green untouched, and an accepted one must cover it.
    EXPECT_EQ(Window(1, 1, 10, 10).rgb == green, !c.shown) << c.left;
    view->EndFeed();
  }
}

TEST_F(ImageRendererTest, MaxPixelsComesFromTheResource) { EXPECT_EQ(ImageMaxPixels(), 50000000); }

}  // namespace
