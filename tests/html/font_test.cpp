// Fonts against the X server's real font lists (xfonts-base, -75dpi,
// -100dpi): the six sizes of a family, scalable-only patterns, the order in
// which bold and italic give way, heading sizes, fonts shared between
// documents, text widths and drawing read back from the server, and the two
// failures that end the program.
#include <gtest/gtest.h>

#include "html/font.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "html/html.h"
#include "html/module.h"
#include "testutil.h"
#include "view/gui_helpers.h"

namespace {

// Every field but foundry, family and character set is wild, so the pattern matches all weights,
// slants, sizes and resolutions the server has.
constexpr const char *kTimes = "-adobe-times-*-*-*-*-*-*-*-*-*-*-iso8859-1";
constexpr const char *kFixed = "-misc-fixed-*-*-*-*-*-*-*-*-*-*-iso8859-1";

// The shared context with the two family patterns set.
BrowserContext *WithPatterns(const std::string &prop, const std::string &fixed) {
  BrowserContext *ctx = GuiTestContext();
  // A null context is handed back untouched, so that the caller's ASSERT_NE reports it.
  if (ctx != nullptr) {
    ResourceAddString(ctx, ("html.propFontPattern: " + prop).c_str());
    ResourceAddString(ctx, ("html.fixedFontPattern: " + fixed).c_str());
  }
  return ctx;
}

// SetUp makes only the pool; each test calls Load with the patterns it is about. The font table
// starts zeroed, so TearDown passes a defined value to HTMLFontsFree even when Load stopped at a
// null context.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override { pool = MPCreate(); }
  void TearDown() override {
    // The fonts go first, because HTMLFontsLoad was given the pool to work with.
    HTMLFontsFree(&fonts);
    MPDestroy(pool);
  }

  void Load(const std::string &prop, const std::string &fixed = kFixed) {
    ctx = WithPatterns(prop, fixed);
    ASSERT_NE(ctx, nullptr);
    dpy = ctx->display;
    HTMLFontsLoad(&fonts, ctx, dpy, pool);
  }

  static std::vector<int> Sizes(const HTMLFontList &list) {
    return std::vector<int>(list.sizes, list.sizes + kHTMLFontSizes);
  }

  // Returns the name of the entry picked for a style, so a test checks the choice itself and not a
  // loaded font. A null entry becomes "(none)", which shows up as a plain mismatch.
  std::string Chosen(HTMLFontStyle style) {
    const HTMLFontEntry *e = HTMLFontFind(&fonts, style);
    return e != nullptr ? e->name : "(none)";
  }

  BrowserContext *ctx = nullptr;
  Display *dpy = nullptr;
  MemPool *pool = nullptr;
  HTMLFonts fonts{};
};

using V = std::vector<int>;

TEST_F(Fonts, SixSizesOfAFamily) {
  Load("-adobe-times-medium-r-normal--*-*-75-75-p-*-iso8859-1");
  EXPECT_EQ(Sizes(fonts.prop), (V{8, 10, 12, 14, 18, 24}));
}

TEST_F(Fonts, AFamilyWithFewerSizesRepeatsItsLargest) {
  // "1?" stands in the pixel size field and matches two characters, the first a 1. Four sizes
  // remain, 10, 12, 14 and 18, and the last two slots repeat 18.
  Load("-adobe-times-medium-r-normal--1?-*-75-75-p-*-iso8859-1");
  EXPECT_EQ(Sizes(fonts.prop), (V{10, 12, 14, 18, 18, 18}));
}

// The first six distinct sizes the server names, sorted: not necessarily the
// six smallest of the family.
TEST_F(Fonts, FirstSixSizesInServerOrder) {
  const char *pattern = kTimes;
  Load(pattern);
  int count = 0;
  char **names = XListFonts(dpy, pattern, 999, &count);
  ASSERT_NE(names, nullptr);
  std::vector<int> first;
  // Stops at six distinct sizes in the order the server lists them. If it named 10, 12, 14, 18,
  // 24, 8 and then 11, the 11 would be left out and the sorted result would be 8, 10, 12, 14, 18,
  // 24.
  for (int i = 0; i < count && first.size() < 6; i++) {
    // The five skipped fields do not count in sscanf's result, so 1 means that the pixel size was
    // read. The double hyphen requires an empty add-style field, and a size of 0 marks a scalable
    // font, which has no fixed size to list.
    int size = 0;
    // -foundry-family-weight-slant-width--pixels-...
    if (std::sscanf(names[i], "-%*[^-]-%*[^-]-%*[^-]-%*[^-]-%*[^-]--%d-", &size) == 1 && size > 0 &&
        std::find(first.begin(), first.end(), size) == first.end())
      first.push_back(size);
  }
  XFreeFontNames(names);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(Sizes(fonts.prop), first);
}

TEST_F(Fonts, ScalableOnlyPatterns) {
  // Zero pixel size, point size and average width name only scalable fonts, so all six slots hold
  // 0.
  Load("-adobe-times-*-*-normal--0-0-75-75-p-0-iso8859-1");
  EXPECT_EQ(Sizes(fonts.prop), (V{0, 0, 0, 0, 0, 0}));
  HTMLFontStyle style = kHTMLDefaultFontStyle;
  EXPECT_EQ(Chosen(style), "-adobe-times-medium-r-normal--0-0-75-75-p-0-iso8859-1");
  style.bold = 1;
  EXPECT_EQ(Chosen(style), "-adobe-times-bold-r-normal--0-0-75-75-p-0-iso8859-1");
  style.italic = 1;
  // The last of the six slots. As every slot is 0, the name chosen still carries size 0.
  style.size = 5;
  EXPECT_EQ(Chosen(style), "-adobe-times-bold-i-normal--0-0-75-75-p-0-iso8859-1");
  EXPECT_NE(HTMLFontGet(&fonts, style), &fonts.default_font) << "the scalable name loads";
}

// misc-fixed at 13 pixels has bold upright and medium oblique faces but no
// bold oblique one.
TEST_F(Fonts, BoldItalicGivesWayToItalicFirst) {
  // The fixed pattern pins 13 pixels and leaves weight and slant wild, so the six slots are equal
  // and only the face can differ between the cases.
  Load("-adobe-times-medium-r-normal--*-*-75-75-p-*-iso8859-1",
       "-misc-fixed-*-*-normal--13-*-75-75-c-70-iso8859-1");
  EXPECT_EQ(Sizes(fonts.fixed), (V{13, 13, 13, 13, 13, 13}));
  struct Case {
    unsigned char bold, italic;
    const char *face;
  } cases[] = {
      {1, 1, "-misc-fixed-medium-o-"},
      {1, 0, "-misc-fixed-bold-r-"},
      {0, 1, "-misc-fixed-medium-o-"},
      {0, 0, "-misc-fixed-medium-r-"},
      {2, 0, "-misc-fixed-bold-r-"},  // nested B is bold, never bolder
  };
  for (const Case &c : cases) {
    HTMLFontStyle style{1, c.bold, c.italic, 2};
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(Chosen(style).rfind(c.face, 0), 0u) << c.bold << c.italic << " " << Chosen(style);
  }
}

// Fonts of elements laid out in documents sharing the renderer class.
class DocumentFonts : public ::testing::Test {
 protected:
  // The fonts are loaded into the class, and each document made from it draws on that one table.
  // Tests destroy their documents before TearDown destroys the class.
  void SetUp() override {
    ctx = WithPatterns(kTimes, kFixed);
    ASSERT_NE(ctx, nullptr);
    klass = HTMLClassCreate(ctx);
    HTMLFontsLoad(&klass->fonts, ctx, ctx->display, klass->pool);
  }
  void TearDown() override { HTMLClassDestroy(klass); }

  // Feeds the whole text at once, with the last argument ending the input. The caller destroys the
  // document.
  HTMLInfo *Document(const std::string &doc) {
    HTMLInfo *info = HTMLDocumentCreate(klass, ctx, nullptr);
    HTMLFeed(info, doc.data(), doc.size(), true);
    return info;
  }

  // The element of each child item of the root, in order.
  static std::vector<HTMLEnv *> Children(HTMLInfo *info) {
    std::vector<HTMLEnv *> out;
    for (HTMLItem *it = info->root->first_item; it != nullptr; it = it->next)
      if (it->kind == HTMLItemKind::Element) out.push_back(it->element);
    return out;
  }

  BrowserContext *ctx = nullptr;
  HTMLClass *klass = nullptr;
};

TEST_F(DocumentFonts, HeadingSizesAndH4AtBodySize) {
  HTMLInfo *info = Document("<h1>a</h1><h3>b</h3><h4>c</h4><h6>d</h6>");
  std::vector<HTMLEnv *> e = Children(info);
  ASSERT_EQ(e.size(), 4u);
  const HTMLFont *body = HTMLGetFont(info, info->root);
  // Equal addresses mean that H4 and the body share one font object, not merely two fonts of the
  // same size.
  EXPECT_EQ(HTMLGetFont(info, e[2]), body) << "H4";
  EXPECT_NE(HTMLGetFont(info, e[1]), body) << "H3";
  const int h1 = HTMLGetFont(info, e[0])->ascent, h6 = HTMLGetFont(info, e[3])->ascent;
  EXPECT_GT(h1, body->ascent);
  EXPECT_LT(h6, body->ascent);
  HTMLDocumentDestroy(info);
}

TEST_F(DocumentFonts, TwoDocumentsShareFonts) {
  HTMLInfo *a = Document("<b>x</b><tt>y</tt>");
  HTMLInfo *b = Document("<b>z</b>");
  const HTMLFont *bold = HTMLGetFont(a, Children(a)[0]);
  EXPECT_EQ(HTMLGetFont(b, Children(b)[0]), bold);
  EXPECT_NE(bold, HTMLGetFont(a, a->root));
  // The server's font id is read while both documents exist, so the server can be asked about it
  // after the first one is gone.
  const Font fid = bold->xfont->fid;
  HTMLDocumentDestroy(a);
  XFontStruct *still = XQueryFont(ctx->display, fid);
  EXPECT_NE(still, nullptr) << "closing a document frees no font";
  // With null names and a count of 1 this frees only the client's description from XQueryFont. The
  // font itself stays loaded for the second document.
  if (still != nullptr) XFreeFontInfo(nullptr, still, 1);
  EXPECT_EQ(HTMLGetFont(b, Children(b)[0]), bold);
  HTMLDocumentDestroy(b);
}

// Widths and glyphs: what the fonts unit measures and draws equals what Xlib
// gives for the same text, also for runs longer than one request may carry.
TEST_F(DocumentFonts, WidthsAndDrawing) {
  Display *dpy = ctx->display;
  HTMLFontStyle style = kHTMLDefaultFontStyle;
  const HTMLFont *font = HTMLFontGet(&klass->fonts, style);
  const std::string text = "Hello, w\xf6rld";
  EXPECT_EQ(HTMLFontTextWidth(font, text.data(), text.size()),
            XTextWidth(font->xfont, text.data(), static_cast<int>(text.size())));
  const std::string long_run(100000, 'm');
  // Widths add up glyph by glyph, so one "m" times 100000 gives the expected value without
  // measuring the long run through Xlib.
  EXPECT_EQ(HTMLFontTextWidth(font, long_run.data(), long_run.size()),
            100000 * XTextWidth(font->xfont, "m", 1));
  EXPECT_EQ(HTMLFontTextWidth(font, "", 0), 0);

  const int w = 300, h = 40;
  const int screen = DefaultScreen(dpy);
  Pixmap ours = XCreatePixmap(dpy, RootWindow(dpy, screen), w, h, DefaultDepth(dpy, screen));
  Pixmap reference = XCreatePixmap(dpy, RootWindow(dpy, screen), w, h, DefaultDepth(dpy, screen));
  // One graphics context serves both pixmaps, since they have the same root and depth.
  GC gc = XCreateGC(dpy, ours, 0, nullptr);
  for (Pixmap p : {ours, reference}) {
    XSetForeground(dpy, gc, WhitePixel(dpy, screen));
    // A new pixmap's contents are undefined; without the fill the comparison could differ where
    // nothing was drawn.
    XFillRectangle(dpy, p, gc, 0, 0, w, h);
  }
  XSetForeground(dpy, gc, BlackPixel(dpy, screen));
  HTMLInfo info{};
  info.view.display = dpy;
  info.view.window = ours;
  info.view.gc = gc;
  HTMLFontDraw(&info, font, 5, 25, text.data(), text.size());
  HTMLFontDraw(&info, font, 5, 38, long_run.data(), long_run.size());
  // Set only after the HTMLFontDraw calls, which therefore have to select the font themselves.
  XSetFont(dpy, gc, font->xfont->fid);
  XDrawString(dpy, reference, gc, 5, 25, text.data(), static_cast<int>(text.size()));
  // 100 characters are enough for the reference: from x 5 only 295 pixels remain, so glyphs at
  // least 3 pixels wide run past the right edge, and the rest would be clipped.
  XDrawString(dpy, reference, gc, 5, 38, long_run.data(), 100);
  XImage *a = XGetImage(dpy, ours, 0, 0, w, h, AllPlanes, ZPixmap);
  XImage *b = XGetImage(dpy, reference, 0, 0, w, h, AllPlanes, ZPixmap);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int ink = 0, differ = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (XGetPixel(a, x, y) != WhitePixel(dpy, screen)) ink++;
      if (XGetPixel(a, x, y) != XGetPixel(b, x, y)) differ++;
    }
  // Without some ink, two blank pixmaps would also compare as equal.
  EXPECT_GT(ink, 50);
  EXPECT_EQ(differ, 0);
  XDestroyImage(a);
  XDestroyImage(b);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, ours);
  XFreePixmap(dpy, reference);
}

// Both failures end the program with status 1 and their message.
TEST(FontsDeathTest, MissingFontsEndTheProgram) {
  // This style runs the test program anew for each death test instead of only forking, so the
  // child opens its own X connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *key, *value, *message;
  } cases[] = {
      {"html.defaultFont", "no-such-font-anywhere", "Could not get default font\\."},
      {"html.propFontPattern", "-nobody-nothing-*", "Could not get font list"},
      {"html.fixedFontPattern", "-nobody-nothing-*", "Could not get font list"},
  };
  for (const Case &c : cases) {
    // The context and the bad resource are made inside the statement that runs in the child, so no
    // case leaves its setting behind for the next.
    auto run = [&] {
      BrowserContext *ctx = GuiTestContext();
      ResourceAddString(ctx, (std::string(c.key) + ": " + c.value).c_str());
      HTMLFonts fonts{};
      HTMLFontsLoad(&fonts, ctx, ctx->display, MPCreate());
    };
    // The message is a regular expression matched against the child's standard error. If run
    // returned instead of exiting, the check would fail.
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), c.message) << c.key;
  }
}

}  // namespace
