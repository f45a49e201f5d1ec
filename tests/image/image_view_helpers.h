// Image documents shown in a top-level view, for the tests of the image
// renderer on displays of different kinds.
#pragma once

#include <set>
#include <string>

#include "feed_source.h"
#include "foundation/mime.h"
#include "image/renderer.h"
#include "image_helpers.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "view/gui_helpers.h"
#include "view/render.h"

// "x-feed:" documents of the type the test chooses.
using ImageFeed = FeedSource;

// A top-level view showing one image document at a time, as a navigation
// stack would, or embedded under a parent that answers render queries.
struct ImageView {
  BrowserContext *ctx = nullptr;
  Widget shell = nullptr;
  GUI *gui = nullptr;
  Data *data = nullptr;
  Render *render = nullptr;
  // Embedded when set: the parent's pixels_left hook and instance.
  long long (*parent_pixels_left)(void *instance) = nullptr;
  void *parent = nullptr;
  ImageFeed feed;
  bool inited = false, ended = false;
  int files = 0;
  std::string dir = TestTempDir();

  explicit ImageView(BrowserContext *c) : ctx(c) {
    if (!ProtocolFind(ctx, "x-feed")) ProtocolRegister(ctx, &ImageFeed::kHooks);
    ImageFeed::Current() = &feed;
    gui = GuiTestToplevel(ctx, &shell);
  }
  ~ImageView() {
    Close();
    GUIDestroy(gui);
    XtDestroyWidget(shell);
    TestRunFor(ctx->app, 10);
    ImageFeed::Current() = nullptr;
  }
  void Close() {
    if (render) {
      GUIReset(gui);
      RenderDestroy(render);
      render = nullptr;
    }
    if (data) DataDestroy(data);
    data = nullptr;
    inited = ended = false;
  }

  static void Init(Data *d, void *closure) {
    auto *v = static_cast<ImageView *>(closure);
    v->inited = true;
    const RenderHooks *hooks = RenderFind(DataGetContext(d), DataGetField(d, "content-type"));
    if (!hooks) return;
    RenderHooks parent_hooks{};
    parent_hooks.pixels_left = v->parent_pixels_left;
    v->render = RenderCreate(nullptr, v->gui, d, hooks, v->parent ? &parent_hooks : nullptr,
                             v->parent, nullptr, nullptr, nullptr);
  }
  static void Add(void *closure) {
    auto *v = static_cast<ImageView *>(closure);
    if (v->render) RenderAdd(v->render);
  }
  static void End(void *closure) {
    auto *v = static_cast<ImageView *>(closure);
    v->ended = true;
    if (v->render) RenderEnd(v->render);
  }
  static void Stop(void *closure, const char *) { static_cast<ImageView *>(closure)->ended = true; }
  static void Message(void *, const char *) {}

  ImageInfo *Info() { return render ? static_cast<ImageInfo *>(render->instance) : nullptr; }
  void Open(const std::string &url) {
    static const DataCallbacks callbacks = {nullptr, Init, Add, End, Stop, Message};
    Close();
    data = DataCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), &callbacks, this);
    EXPECT_NE(data, nullptr) << url;
  }
  // Shows bytes as a file of that extension; the renderer's instance.
  ImageInfo *Show(const std::string &bytes, const std::string &extension) {
    const std::string path = dir + "/img" + std::to_string(++files) + "." + extension;
    TestWriteFile(path, bytes);
    Open("file:" + path);
    EXPECT_TRUE(TestRunUntil(
        ctx->app, [&] { return ended; }, 10000));
    TestRunFor(ctx->app, 20);
    return Info();
  }
  // Starts an "x-feed:" document of the type, its header delivered.
  ImageInfo *StartFeed(const std::string &type) {
    feed.type = type;
    feed.bytes.clear();
    Open("x-feed:img" + std::to_string(++files));
    SourceInit(feed.source, false);
    EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return inited; }));
    return Info();
  }
  void FeedBytes(const std::string &piece) {
    feed.bytes += piece;
    SourceAdd(feed.source);
  }
  void EndFeed() { SourceEnd(feed.source); }

  // The distinct pixel values of a document rectangle.
  std::set<unsigned long> Pixels(int x0, int y0, int width, int height) {
    std::set<unsigned long> out;
    Display *dpy = ctx->display;
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    XSync(dpy, False);
    XImage *img = XGetImage(dpy, GUIGetWindow(gui), x0 - ox, y0 - oy, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) out.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return out;
  }
  unsigned long Pixel(int x, int y) {
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    return GuiTestPixel(ctx->display, GUIGetWindow(gui), x - ox, y - oy);
  }
};

// A flat grey PGM.
inline std::string FlatGrey(int width, int height, int value) {
  std::string pgm = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  return pgm + std::string(static_cast<size_t>(width * height), static_cast<char>(value));
}
