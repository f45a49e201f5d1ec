#include <gtest/gtest.h>

#include "plain/plain.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xaw/Scrollbar.h>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "pipeline/registry.h"
#include "view/render.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "protocols/file.h"
#include "browser/head.h"
#include "browser/head_helpers.h"
#include "feed_source.h"
#include "browser/stack.h"
#include "view/gui_helpers.h"

namespace {

// "x-feed:" text documents, fed by hand (feed_source.h).
using Feed = FeedSource;
Feed *&g_feed = FeedSource::Current();
const SourceHooks &kFeedHooks = FeedSource::kHooks;

// The consumer: shows the document with the registered text renderer, as a
// navigation stack would.
struct Viewer {
  GUI *gui = nullptr;
  Data *data = nullptr;
  Render *render = nullptr;
  bool inited = false, ended = false, stopped = false;
};

std::string g_message;  // the last line for the message line
void MessageLine(void *, const char *text) { g_message = text; }

void ViewerInit(Data *data, void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  v->inited = true;
  const RenderHooks *hooks = RenderFind(DataGetContext(data), "text/plain");
  v->render = RenderCreate(nullptr, v->gui, data, hooks, nullptr, nullptr, nullptr, nullptr,
                           nullptr, MessageLine);
}
void ViewerAdd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (v->render) RenderAdd(v->render);
}
void ViewerEnd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  v->ended = true;
  if (v->render) RenderEnd(v->render);
}
void ViewerStop(void *closure, const char *) { static_cast<Viewer *>(closure)->stopped = true; }
void ViewerMessage(void *, const char *) {}
const DataCallbacks kViewerCallbacks = {nullptr,    ViewerInit, ViewerAdd,
                                        ViewerEnd,  ViewerStop, ViewerMessage};

class PlainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = GuiTestContext();
    ASSERT_NE(ctx, nullptr);
    dpy = ctx->display;
    if (!ProtocolFind(ctx, "x-feed")) ProtocolRegister(ctx, &kFeedHooks);
    if (!ProtocolFind(ctx, "file")) FileRegister(ctx);
    if (!RenderFind(ctx, "text/plain")) PlainRegister(ctx);
    viewer.gui = GuiTestToplevel(ctx, &shell);
    g_feed = &feed;
    dir = TestTempDir();
  }
  void TearDown() override {
    Close();
    GUIDestroy(viewer.gui);
    XtDestroyWidget(shell);
    TestRunFor(ctx->app, 10);
    g_feed = nullptr;
  }
  void Close() {
    if (viewer.render) {
      GUIReset(viewer.gui);
      RenderDestroy(viewer.render);
      viewer.render = nullptr;
    }
    if (viewer.data) DataDestroy(viewer.data);
    viewer.data = nullptr;
    viewer.ended = viewer.inited = false;
  }
  void Open(const std::string &url) {
    Request *r = RequestCreate(ctx, url.c_str(), nullptr);
    ASSERT_NE(r, nullptr) << url;
    viewer.data = DataCreate(ctx, r, &kViewerCallbacks, &viewer);
    ASSERT_NE(viewer.data, nullptr);
  }
  // Loads bytes from a real file through the file handler.
  PlainInfo *LoadFile(const std::string &bytes) {
    const std::string path = dir + "/doc" + std::to_string(++files) + ".txt";
    TestWriteFile(path, bytes);
    Open("file:" + path);
    EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return viewer.ended || viewer.stopped; }, 10000));
    EXPECT_NE(viewer.render, nullptr);
    return viewer.render ? static_cast<PlainInfo *>(viewer.render->instance) : nullptr;
  }
  // Starts an x-feed document and delivers its header.
  PlainInfo *StartFeed() {
    Open("x-feed:doc" + std::to_string(++files));
    SourceInit(feed.source, false);
    EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return viewer.inited; }));
    EXPECT_NE(viewer.render, nullptr);
    return viewer.render ? static_cast<PlainInfo *>(viewer.render->instance) : nullptr;
  }
  void Feed(const std::string &piece) {
    feed.bytes += piece;
    SourceAdd(feed.source);
  }
  std::vector<std::string> Lines(PlainInfo *info) {
    std::vector<std::string> out;
    for (long long k = 0; k < info->lines.count; k++) {
      size_t length = 0;
      const size_t start = PlainLinesStart(&info->lines, info->data, info->length, k, &length);
      out.emplace_back(info->data + start, length);
    }
    return out;
  }
  // The document's height as the view has it.
  int DocHeight() {
    int w = 0, h = 0;
    GUIGetDimensions(viewer.gui, &w, &h);
    return h;
  }
  // The pixels of the w x h area at document point (x0, y0), read from the
  // canvas window of gui (the viewer's by default).
  std::vector<unsigned long> Snapshot(int w, int h, int x0 = 0, int y0 = 0, GUI *gui = nullptr) {
    if (!gui) gui = viewer.gui;
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    XSync(dpy, False);
    XImage *img = XGetImage(dpy, GUIGetWindow(gui), x0 - ox, y0 - oy,
                            static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    if (!img) return px;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
  }
  // Text-coloured pixels in the band of the line whose top is y (document
  // coordinates).
  int InkInBand(PlainInfo *info, long long y, int x0 = 0, int width = 200) {
    int n = 0;
    for (unsigned long p : Snapshot(width, info->line_height, x0, static_cast<int>(y)))
      if (p == info->foreground) n++;
    return n;
  }
  Widget Clip() { return GuiTestView(viewer.gui).clip; }
  // What the user sees: the rows [y0, y0 + h) of the visible area.
  std::vector<unsigned long> Visible(int y0 = 0, int h = -1) {
    Widget clip = Clip();
    if (h < 0) h = clip->core.height;
    XSync(dpy, False);
    XImage *img = XGetImage(dpy, XtWindow(clip), 0, y0, clip->core.width,
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < clip->core.width; x++) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
  }
  // The visible area drawn from scratch, the way a full redraw draws it.
  std::vector<unsigned long> Redrawn(PlainInfo *info) {
    int x, y, w, h, ox, oy;
    GUIGetViewport(viewer.gui, &x, &y, &w, &h);
    GUIGetDrawOrigin(viewer.gui, &ox, &oy);
    Widget clip = Clip();
    XClearArea(dpy, GUIGetWindow(viewer.gui), x - ox, y - oy, clip->core.width, clip->core.height,
               False);
    PlainExpose(info, x, y, clip->core.width, clip->core.height);
    return Visible();
  }
  void Settle(int ms = 40) { TestRunFor(ctx->app, ms); }
  void ScrollAction(const char *unit, const char *count) {
    String params[] = {const_cast<String>(unit), const_cast<String>(count)};
    XtCallActionProc(GUIGetWidget(viewer.gui), "scroll", nullptr, params, 2);
  }
  int ScrollY() {
    int x, y;
    GUIGetScrollPosition(viewer.gui, &x, &y);
    return -y;
  }
  int OriginY() {
    int ox, oy;
    GUIGetDrawOrigin(viewer.gui, &ox, &oy);
    return oy;
  }

  BrowserContext *ctx = nullptr;
  Display *dpy = nullptr;
  Widget shell = nullptr;
  Viewer viewer;
  FeedSource feed;
  std::string dir;
  int files = 0;
};

// Rows of a long document: varied in width so that pixels tell them apart.
std::string Row(int i) {
  return std::to_string(i) + std::string(static_cast<size_t>(i % 5), '#') + "|gjpqy\n";
}

constexpr int kMillion = 1000000;

// A million lines, the last one unlike the others.
const std::string &MillionLines() {
  static std::string doc;
  if (doc.empty()) {
    for (int i = 0; i < kMillion - 1; i++) doc += Row(i);
    doc += "the very last line\n";
  }
  return doc;
}

// The line breaks themselves are the line index's (lines_test); here they
// come from real files through the file handler.
TEST_F(PlainTest, LineBreaksFromARealFile) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r", {"a"}},
      {"\n", {""}},
      {"tab\there\x01\n", {"tab\there\x01"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    PlainInfo *info = LoadFile(c.bytes);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Lines(info), c.lines) << testing::PrintToString(c.bytes);
    EXPECT_EQ(PlainLineTop(info, 1), 20 + info->line_height);
    EXPECT_EQ(DocHeight(), std::max<long long>(
                               20 + static_cast<long long>(c.lines.size() + 1) * info->line_height,
                               Clip()->core.height));
    Close();
  }
}

TEST_F(PlainTest, CrlfSplitAcrossFileReadsIsOneBreak) {
  // The file handler reads 5120 bytes at a time.
  std::string bytes(5119, 'x');
  bytes += "\r\nnext\n";
  PlainInfo *info = LoadFile(bytes);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{std::string(5119, 'x'), "next"}));
}

TEST_F(PlainTest, LinesAreDrawnAsTheyArrive) {
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  const int lh = info->line_height;
  Feed("first line\nsecond");
  EXPECT_EQ(Lines(info), std::vector<std::string>{"first line"});
  EXPECT_GT(InkInBand(info, 20), 0);
  EXPECT_EQ(InkInBand(info, 20 + lh), 0);
  EXPECT_EQ(InkInBand(info, 0, 0, 200) , 0);
  Feed(" half\r");
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"first line", "second half"}));
  EXPECT_GT(InkInBand(info, 20 + lh), 0);
  // The LF completing that CR arrives separately: still one break.
  Feed("\nthird");
  EXPECT_EQ(Lines(info).size(), 2u);
  EXPECT_EQ(InkInBand(info, 20 + 2 * lh), 0);
  SourceEnd(feed.source);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"first line", "second half", "third"}));
  EXPECT_GT(InkInBand(info, 20 + 2 * lh), 0);
  EXPECT_EQ(PlainLineTop(info, info->lines.count + 1), 20 + 4 * lh);
  // Text starts at the left margin.
  EXPECT_EQ(InkInBand(info, 20, 0, 20), 0);
}

TEST_F(PlainTest, ALongLineArrivingInPiecesIsScannedFromWhereTheLastPieceStopped) {
  // Each delivery is looked at from where the last one stopped, not from the
  // start of the line: a line of many pieces costs its bytes, once.
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  const std::string piece(4096, 'q');
  for (int i = 0; i < 64; i++) {
    Feed(piece);
    EXPECT_EQ(info->lines.scanned, feed.bytes.size());
    EXPECT_EQ(info->lines.line_start, 0u);
  }
  const int cw = XTextWidth(info->font, "q", 1);
  EXPECT_EQ(info->lines.line_width, 64LL * 4096 * cw);
  Feed("\rend");
  EXPECT_EQ(info->lines.count, 1);
  EXPECT_EQ(info->lines.canvas_width, 64 * 4096 * cw + 40);
  SourceEnd(feed.source);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{std::string(64 * 4096, 'q'), "end"}));
}

TEST_F(PlainTest, ExposeAndSearchWhileTheHandlerHasMovedItsBytes) {
  // A handler may grow (and so move) its buffer before it reports the new
  // bytes; exposures and searches in between must read the bytes where
  // they are now.
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  Feed("a first line long enough to live on the heap\nsecond line, also rather long\n");
  Settle(30);
  const std::vector<unsigned long> drawn = Snapshot(300, 60);
  const char *before = feed.bytes.data();
  feed.bytes.reserve(feed.bytes.capacity() * 8 + 65536);
  ASSERT_NE(feed.bytes.data(), before);
  XClearArea(dpy, GUIGetWindow(viewer.gui), 0, 0, 300, 60, True);
  Settle(50);
  EXPECT_EQ(Snapshot(300, 60), drawn);
  EXPECT_TRUE(RenderSearch(viewer.render, "also rather", 0));
  EXPECT_EQ(info->match_start, feed.bytes.find("also rather"));
  SourceEnd(feed.source);
}

TEST_F(PlainTest, CanvasWidthFollowsTheWidestLinePlus40) {
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  const int cw = XTextWidth(info->font, "m", 1);
  Feed(std::string(10, 'm') + "\n");
  EXPECT_EQ(info->lines.canvas_width, 10 * cw + 40);
  // Wider than the first line, but not than the canvas: unchanged.
  Feed(std::string(12, 'm') + "\n");
  EXPECT_EQ(info->lines.canvas_width, 10 * cw + 40);
  Feed(std::string(200, 'm') + "\n");
  EXPECT_EQ(info->lines.canvas_width, 200 * cw + 40);
  SourceEnd(feed.source);
  int w, h;
  GUIGetDimensions(viewer.gui, &w, &h);
  EXPECT_EQ(w, 200 * cw + 40);
}

TEST_F(PlainTest, EmptyDocumentShowsNothing) {
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  SourceEnd(feed.source);
  EXPECT_EQ(info->lines.count, 0);
  EXPECT_TRUE(info->finished);
  XClearArea(dpy, GUIGetWindow(viewer.gui), 0, 0, 0, 0, True);
  Settle(30);
  EXPECT_EQ(InkInBand(info, 20), 0);
}

TEST_F(PlainTest, SearchScrollsTheMatchToTheTopInReverseVideo) {
  std::string doc;
  for (int i = 0; i < 300; i++) doc += "line " + std::to_string(i) + "\n";
  doc += "xfoo and more\n";
  for (int i = 0; i < 300; i++) doc += "tail " + std::to_string(i) + "\n";
  PlainInfo *info = LoadFile(doc);
  ASSERT_NE(info, nullptr);
  ASSERT_FALSE(RenderSearch(viewer.render, "Foo", 0));
  EXPECT_EQ(info->highlight_line, -1);
  ASSERT_TRUE(RenderSearch(viewer.render, "foo", 0));
  ASSERT_EQ(info->highlight_line, 300);
  const long long top = PlainLineTop(info, 300);
  EXPECT_EQ(top, 20 + 300 * info->line_height);
  // Bytes 2 to 4 of the line.
  EXPECT_EQ(info->match_start - PlainLinesStart(&info->lines, info->data, info->length, 300, nullptr),
            1u);
  EXPECT_EQ(info->match_length, 3u);
  int x, y;
  GUIGetScrollPosition(viewer.gui, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -top);
  Settle(50);

  // The match cells are filled with the text colour; the x before them is
  // drawn normally, on the background.
  const int cw = XTextWidth(info->font, "x", 1);
  const int cell_h = info->font->ascent + info->font->descent;
  int filled = InkInBand(info, top, 20 + cw, 3 * cw);
  EXPECT_GT(filled, 3 * cw * cell_h / 2);
  EXPECT_LT(InkInBand(info, top, 20, cw), cw * cell_h / 2);

  // Again: the same first occurrence; a miss keeps the highlight.
  ASSERT_TRUE(RenderSearch(viewer.render, "foo", 0));
  EXPECT_EQ(info->highlight_line, 300);
  EXPECT_FALSE(RenderSearch(viewer.render, "zzz", 0));
  EXPECT_EQ(info->highlight_line, 300);
  EXPECT_FALSE(RenderSearch(viewer.render, "", 0));
  // A match may not run past the end of its line.
  EXPECT_FALSE(RenderSearch(viewer.render, "more\ntail", 0));
}

TEST_F(PlainTest, HighlightShowsWhenTheMatchIsAlreadyVisible) {
  PlainInfo *info = LoadFile("one\ntwo foo\n");
  ASSERT_NE(info, nullptr);
  Settle(30);
  const int cw = XTextWidth(info->font, "x", 1);
  const long long second = PlainLineTop(info, 1);
  const int before = InkInBand(info, second, 20 + 4 * cw, 3 * cw);
  ASSERT_TRUE(RenderSearch(viewer.render, "foo", 0));
  int x, y;
  GUIGetScrollPosition(viewer.gui, &x, &y);
  EXPECT_EQ(y, 0);  // the short document cannot scroll
  Settle(50);
  EXPECT_GT(InkInBand(info, second, 20 + 4 * cw, 3 * cw), before + cw * 3);
}

TEST_F(PlainTest, ExposeOfPartsDrawsTheSameAsAFullRedraw) {
  std::string doc;
  for (int i = 0; i < 80; i++) doc += "row " + std::to_string(i) + " gjpqy|\n";
  PlainInfo *info = LoadFile(doc);
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(RenderSearch(viewer.render, "row 3 ", 0));
  GUISetScrollPosition(viewer.gui, 0, 0);
  Settle(30);
  const int w = 200, h = 600;
  Window win = GUIGetWindow(viewer.gui);
  XClearArea(dpy, win, 0, 0, w, h, False);
  PlainExpose(info, 0, 0, w, h);
  std::vector<unsigned long> full = Snapshot(w, h);
  XClearArea(dpy, win, 0, 0, w, h, False);
  for (int y = 0; y < h; y += 7) PlainExpose(info, 0, y, w, 7);
  EXPECT_EQ(Snapshot(w, h), full);
  XClearArea(dpy, win, 0, 0, w, h, False);
  for (int x = 0; x < w; x += 9) PlainExpose(info, x, 0, 9, h);
  EXPECT_EQ(Snapshot(w, h), full);
  // A small rectangle draws the lines meeting it.
  XClearArea(dpy, win, 0, 0, w, h, False);
  PlainExpose(info, 0, 20 + 10 * info->line_height + 3, w, 2);
  EXPECT_GT(InkInBand(info, 20 + 10 * info->line_height), 0);
}

TEST_F(PlainTest, ScrollingWithTheBarsDrawsWhatAFullRedrawDraws) {
  std::string doc;
  for (int i = 0; i < 1500; i++)
    doc += "row " + std::to_string(i) + std::string(static_cast<size_t>(i % 90), 'W') + " gjpqy|\n";
  PlainInfo *info = LoadFile(doc);
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(RenderSearch(viewer.render, "row 40WWW", 0));
  GuiTestParts view = GuiTestView(viewer.gui);
  Widget vbar = view.vert_bar, hbar = view.horiz_bar;
  const int ch = Clip()->core.height;
  float half = 0.5f, tenth = 0.1f, zero = 0.0f;
  struct Step {
    Widget bar;
    long amount;   // scrollProc, when jump is null
    float *jump;
  } steps[] = {
      {vbar, 37, nullptr},  {vbar, 7, nullptr},     {vbar, -13, nullptr}, {vbar, 450, nullptr},
      {hbar, 55, nullptr},  {vbar, -200, nullptr},  {vbar, 0, &half},     {hbar, 0, &half},
      {vbar, 3, nullptr},   {hbar, -21, nullptr},   {vbar, 0, &tenth},    {vbar, 100000, nullptr},
      {hbar, 0, &zero},     {vbar, 0, &zero},       {vbar, 3 * ch / 2, nullptr},
  };
  int n = 0;
  for (const Step &step : steps) {
    if (step.jump)
      XtCallCallbacks(step.bar, XtNjumpProc, step.jump);
    else
      XtCallCallbacks(step.bar, XtNscrollProc, reinterpret_cast<XtPointer>(step.amount));
    Settle();
    const std::vector<unsigned long> after_scroll = Visible();
    int x, y;
    GUIGetScrollPosition(viewer.gui, &x, &y);
    EXPECT_EQ(after_scroll, Redrawn(info)) << "step " << n << " at " << x << "," << y;
    n++;
  }
}

TEST_F(PlainTest, AVeryLongLineIsDrawnWithoutBreakingTheConnection) {
  // One string request may not exceed the server's limit (about 256 KB).
  std::string longline;
  for (int i = 0; longline.size() < 400000; i++) longline += "w" + std::to_string(i) + " ";
  PlainInfo *info = LoadFile("short\n" + longline + "\nlast\n");
  ASSERT_NE(info, nullptr);
  Settle(30);
  const int lh = info->line_height;
  EXPECT_GT(InkInBand(info, 20 + lh), 0);
  EXPECT_GT(InkInBand(info, 20 + 2 * lh), 0);
  // Matches near the start of that line and far beyond the first screen:
  // the view goes sideways to show it.
  ASSERT_TRUE(RenderSearch(viewer.render, "w1 w2 ", 0));
  Settle(30);
  const int cw = XTextWidth(info->font, "w", 1);
  EXPECT_GT(InkInBand(info, 20 + lh, 20 + 2 * cw, 6 * cw), 6 * cw * (lh - info->margin) / 2);
  ASSERT_TRUE(RenderSearch(viewer.render, "w40000 ", 0));
  Settle(30);
  int x, y;
  GUIGetScrollPosition(viewer.gui, &x, &y);
  const long long match_x = 20 + static_cast<long long>(longline.find("w40000 ")) * cw;
  EXPECT_LE(-x, match_x);
  EXPECT_GE(-x + Clip()->core.width, match_x + 7 * cw);
  EXPECT_GT(InkInBand(info, 20 + lh, static_cast<int>(match_x), 7 * cw),
            7 * cw * (lh - info->margin) / 2);
  EXPECT_EQ(Visible(), Redrawn(info));
  // The server still answers.
  XWindowAttributes a;
  EXPECT_NE(XGetWindowAttributes(dpy, GUIGetWindow(viewer.gui), &a), 0);
}

TEST_F(PlainTest, RendererHooksAndUnknownFont) {
  const RenderHooks *hooks = RenderFind(ctx, "Text/Plain");
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->class_destroy, nullptr);
  PlainInfo *info = LoadFile("x\n");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(RenderTitle(viewer.render), nullptr);
  EXPECT_EQ(RenderSelect(viewer.render, 1, 1, {RenderVerb::open, true}), 0);
  EXPECT_EQ(RenderGetState(viewer.render).data, nullptr);  // at the top
  Close();

  ResourceAddString(ctx, "plain.font: -no-such-foundry-font-*");
  testing::internal::CaptureStderr();
  const std::string path = dir + "/font.txt";
  TestWriteFile(path, "x\n");
  Open("file:" + path);
  TestRunUntil(ctx->app, [&] { return viewer.inited; });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Could not get default font.\n"), std::string::npos);
  EXPECT_EQ(viewer.render, nullptr);
  ResourceAddString(ctx, "plain.font: fixed");
}

TEST_F(PlainTest, ViewWithoutDimensionsRefusesTheDocument) {
  GUI *child = GUICreate(nullptr, viewer.gui, nullptr, nullptr);
  Open("x-feed:nodims");
  GUI *saved = viewer.gui;
  viewer.gui = child;
  SourceInit(feed.source, false);
  TestRunUntil(ctx->app, [&] { return viewer.inited; });
  EXPECT_EQ(viewer.render, nullptr);
  viewer.gui = saved;
  GUIDestroy(child);
}

TEST_F(PlainTest, TheEndOfAMillionLinesLooksLikeTheTopOfAShortFile) {
  PlainInfo *info = LoadFile(MillionLines());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->lines.count, kMillion);
  const long long height = PlainLineTop(info, kMillion + 1);
  ASSERT_GT(height, 32765 * 100LL);
  EXPECT_EQ(DocHeight(), height);
  // The thumb dragged to the bottom.
  float bottom = 1.0f;
  XtCallCallbacks(GuiTestView(viewer.gui).vert_bar, XtNjumpProc, &bottom);
  Settle(60);
  const int clip_h = Clip()->core.height;
  EXPECT_EQ(ScrollY(), height - clip_h);
  EXPECT_GT(OriginY(), 0);
  float top = -1, shown = -1;
  XtVaGetValues(GuiTestView(viewer.gui).vert_bar, XtNtopOfThumb, &top, XtNshown, &shown,
                nullptr);
  EXPECT_NEAR(shown, static_cast<double>(clip_h) / height, 1e-6);
  EXPECT_NEAR(top + shown, 1.0, 1e-6);

  // The last rows as seen, and the same rows at the top of a file of their
  // own, long enough to scroll too (the bar's border reaches over the
  // view's edge).
  const int rows = 20, lh = info->line_height;
  const int first_seen = static_cast<int>(PlainLineTop(info, kMillion - rows) - ScrollY());
  ASSERT_GE(first_seen, 0);
  const std::vector<unsigned long> tail = Visible(first_seen, rows * lh);
  Close();
  std::string short_doc;
  for (int i = kMillion - rows; i < kMillion - 1; i++) short_doc += Row(i);
  short_doc += "the very last line\n";
  for (int i = 0; i < 100; i++) short_doc += Row(i);
  ASSERT_NE(LoadFile(short_doc), nullptr);
  Settle(60);
  EXPECT_EQ(Visible(20, rows * lh), tail);
}

TEST_F(PlainTest, FindOnTheLastOfAMillionLines) {
  PlainInfo *info = LoadFile(MillionLines());
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(RenderSearch(viewer.render, "very last", 0));
  EXPECT_EQ(info->highlight_line, kMillion - 1);
  // As near the top as the end of the document allows.
  EXPECT_EQ(ScrollY(), DocHeight() - Clip()->core.height);
  Settle(60);
  const int cw = XTextWidth(info->font, "x", 1);
  const int cell_h = info->font->ascent + info->font->descent;
  const long long top = PlainLineTop(info, kMillion - 1);
  EXPECT_GT(InkInBand(info, top, 20 + 4 * cw, 9 * cw), 9 * cw * cell_h / 2);
  EXPECT_LT(InkInBand(info, top, 20, 3 * cw), 3 * cw * cell_h / 2);
  EXPECT_EQ(Visible(), Redrawn(info));
}

TEST_F(PlainTest, ScrollingALineAtATimeOverTheSliceEdgeDrawsWhatAFullRedrawDraws) {
  // 5000 lines are 75000 pixels: the canvas window shows a slice of them,
  // moved when the view comes to its edge.
  std::string doc;
  for (int i = 0; i < 5000; i++) doc += Row(i);
  PlainInfo *info = LoadFile(doc);
  ASSERT_NE(info, nullptr);
  const int clip_h = Clip()->core.height;
  // Downwards first, from 5 lines above the slice's bottom edge.
  GUISetScrollPosition(viewer.gui, 0, -(32765 - clip_h - 5 * 20));
  Settle();
  ASSERT_EQ(OriginY(), 0);
  for (const char *count : {"1", "-1"}) {
    const int origin = OriginY();
    for (int step = 0; step < 10; step++) {
      ScrollAction("line", count);
      Settle();
      EXPECT_EQ(Visible(), Redrawn(info)) << count << " step " << step << " at " << ScrollY();
    }
    EXPECT_NE(OriginY(), origin) << count;
    // Upwards: from 5 lines below the slice's top edge.
    GUISetScrollPosition(viewer.gui, 0, -(OriginY() + 5 * 20));
    Settle();
  }
}

TEST_F(PlainTest, RealKeysAndTheWheelScroll) {
  std::string doc;
  for (int i = 0; i < 3000; i++) doc += Row(i) + (i % 10 == 0 ? std::string(300, 'w') + "\n" : "");
  PlainInfo *info = LoadFile(doc);
  ASSERT_NE(info, nullptr);
  const int clip_h = Clip()->core.height, page = clip_h - 20;
  int cx, cy;
  hh::CenterOf(dpy, XtWindow(Clip()), &cx, &cy);
  hh::MoveToWindow(dpy, XtWindow(Clip()), cx, cy);
  struct Case {
    const char *name;
    KeySym key, modifier;  // a key, with a modifier held
    unsigned button;       // or a button
    int dx, dy;
  } cases[] = {
      {"Page_Down", XK_Page_Down, NoSymbol, 0, 0, page},
      {"Page_Up", XK_Page_Up, NoSymbol, 0, 0, -page},
      {"space", XK_space, NoSymbol, 0, 0, page},
      {"Shift space", XK_space, XK_Shift_L, 0, 0, -page},
      {"BackSpace", XK_BackSpace, NoSymbol, 0, 0, -page},
      {"Down", XK_Down, NoSymbol, 0, 0, 20},
      {"Up", XK_Up, NoSymbol, 0, 0, -20},
      {"Right", XK_Right, NoSymbol, 0, 20, 0},
      {"Left", XK_Left, NoSymbol, 0, -20, 0},
      {"wheel down", NoSymbol, NoSymbol, 5, 0, 60},
      {"wheel up", NoSymbol, NoSymbol, 4, 0, -60},
      {"Shift wheel down", NoSymbol, XK_Shift_L, 5, 60, 0},
      {"Shift wheel up", NoSymbol, XK_Shift_L, 4, -60, 0},
      {"wheel left", NoSymbol, NoSymbol, 6, -60, 0},
      {"wheel right", NoSymbol, NoSymbol, 7, 60, 0},
  };
  const int x0 = 200, y0 = 5000;
  for (const Case &c : cases) {
    GUISetScrollPosition(viewer.gui, -x0, -y0);
    Settle(10);
    if (c.key != NoSymbol) {
      hh::SendKey(dpy, c.key, c.modifier);
    } else {
      const KeyCode mod = c.modifier != NoSymbol ? XKeysymToKeycode(dpy, c.modifier) : 0;
      if (mod) XTestFakeKeyEvent(dpy, mod, True, CurrentTime);
      XTestFakeButtonEvent(dpy, c.button, True, CurrentTime);
      XTestFakeButtonEvent(dpy, c.button, False, CurrentTime);
      if (mod) XTestFakeKeyEvent(dpy, mod, False, CurrentTime);
      XSync(dpy, False);
    }
    int x = 0, y = 0;
    TestRunUntil(ctx->app, [&] {
      GUIGetScrollPosition(viewer.gui, &x, &y);
      return x != -x0 || y != -y0;
    }, 2000);
    EXPECT_EQ(-x - x0, c.dx) << c.name;
    EXPECT_EQ(-y - y0, c.dy) << c.name;
  }
  // End shows the last line, Home the first.
  GUISetScrollPosition(viewer.gui, 0, -y0);
  hh::SendKey(dpy, XK_End);
  TestRunUntil(ctx->app, [&] { return ScrollY() == DocHeight() - clip_h; }, 2000);
  EXPECT_EQ(ScrollY(), DocHeight() - clip_h);
  Settle(60);
  EXPECT_GT(InkInBand(info, PlainLineTop(info, info->lines.count - 1)), 0);
  EXPECT_EQ(Visible(), Redrawn(info));
  hh::SendKey(dpy, XK_Home);
  TestRunUntil(ctx->app, [&] { return ScrollY() == 0; }, 2000);
  EXPECT_EQ(ScrollY(), 0);
}

TEST_F(PlainTest, ALargeDeliveryIsScannedInSlices) {
  // Everything arriving in one piece (a document from memory) is taken in a
  // few milliseconds at a time, so the window keeps answering.
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  const int lines = 16 << 20;
  Feed(std::string(static_cast<size_t>(lines), '\n'));
  EXPECT_NE(info->slice, nullptr);
  EXPECT_LT(info->lines.count, lines);
  SourceEnd(feed.source);
  EXPECT_FALSE(info->finished);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return info->finished; }, 60000));
  EXPECT_EQ(info->lines.count, lines);
  EXPECT_EQ(DocHeight(), PlainLineTop(info, lines + 1));
  // Under a byte per line for the index.
  EXPECT_LT(info->lines.mark_capacity * sizeof(PlainMark), static_cast<size_t>(lines));
}

TEST_F(PlainTest, ADocumentTallerThanAViewCanBeStopsWithAMessage) {
  PlainInfo *info = StartFeed();
  ASSERT_NE(info, nullptr);
  // The last line that can be shown has its top, and the empty line after
  // it, within INT_MAX.
  const long long most = info->lines.max_lines;
  EXPECT_LE(PlainLineTop(info, most + 1), INT_MAX);
  EXPECT_GT(PlainLineTop(info, most + 2), INT_MAX);
  // The same with a limit a test can reach.
  info->lines.max_lines = 3;
  g_message.clear();
  Feed("a\nb\nc\nd and more\ne\n");
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g_message, "Document too long: only its first 3 lines can be shown.");
  Feed("f\n");
  SourceEnd(feed.source);
  EXPECT_EQ(info->lines.count, 3);
  EXPECT_EQ(DocHeight(), std::max<long long>(PlainLineTop(info, 4), Clip()->core.height));
  EXPECT_FALSE(RenderSearch(viewer.render, "more", 0));
  EXPECT_TRUE(RenderSearch(viewer.render, "c", 0));
}

// A navigation stack showing plain text files, for the history.
class PlainStackTest : public PlainTest {
 protected:
  void SetUp() override {
    PlainTest::SetUp();
    head = MPNew<Head>(ctx->pool);
    head->context = ctx;
    stack_shell = GuiTestShell(ctx);
    stack = StackCreate(head, stack_shell);
    GuiTestShow(ctx, stack_shell, stack->gui->widget);
  }
  void TearDown() override {
    StackDestroy(stack);
    XtDestroyWidget(stack_shell);
    PlainTest::TearDown();
  }
  PlainInfo *Shown() {
    Render *r = StackGetRender(stack);
    return r ? static_cast<PlainInfo *>(r->instance) : nullptr;
  }
  // Runs until the stack shows url completely.
  bool Loaded(const std::string &url) {
    return TestRunUntil(ctx->app, [&] {
      const char *current = StackGetCurrentURL(stack);
      return stack->pending == nullptr && current && url == current && Shown() &&
             Shown()->finished;
    }, 20000);
  }
  int StackScrollY() {
    int x, y;
    GUIGetScrollPosition(stack->gui, &x, &y);
    return -y;
  }
  Head *head = nullptr;
  Widget stack_shell = nullptr;
  Stack *stack = nullptr;
};

TEST_F(PlainStackTest, BackAndReloadReturnToWhereTheDocumentWasLeft) {
  std::string long_doc;
  for (int i = 0; i < 20000; i++) long_doc += Row(i);
  const std::string long_url = "file:" + dir + "/long.txt";
  const std::string short_url = "file:" + dir + "/short.txt";
  TestWriteFile(dir + "/long.txt", long_doc);
  TestWriteFile(dir + "/short.txt", "short\n");
  StackOpen(stack, RequestCreate(ctx, long_url.c_str(), nullptr));
  ASSERT_TRUE(Loaded(long_url));
  GUISetScrollPosition(stack->gui, 0, -200000);
  Settle(60);
  const std::vector<unsigned long> left_at = Snapshot(300, 300, 0, 200000, stack->gui);
  StackOpen(stack, RequestCreate(ctx, short_url.c_str(), nullptr));
  ASSERT_TRUE(Loaded(short_url));
  EXPECT_EQ(StackScrollY(), 0);

  StackBack(stack);
  ASSERT_TRUE(Loaded(long_url));
  EXPECT_EQ(StackScrollY(), 200000);
  Settle(60);
  EXPECT_EQ(Snapshot(300, 300, 0, 200000, stack->gui), left_at);

  // Reload keeps the place the view is at now.
  GUISetScrollPosition(stack->gui, 0, -123450);
  StackReload(stack);
  ASSERT_NE(stack->pending, nullptr);
  ASSERT_TRUE(Loaded(long_url));
  EXPECT_EQ(StackScrollY(), 123450);
}

}  // namespace
