// A top-level view showing one image document at a time, for the tests of
// the image renderer on displays of different kinds.
#pragma once

#include <set>
#include <string>

#include "image/renderer.h"
#include "image_helpers.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "view/gui_helpers.h"
#include "view/render.h"

struct ImageView {
  BrowserContext *ctx = nullptr;
  Widget shell = nullptr;
  GUI *gui = nullptr;
  Data *data = nullptr;
  Render *render = nullptr;
  bool ended = false;
  int files = 0;
  std::string dir = TestTempDir();

  explicit ImageView(BrowserContext *c) : ctx(c) { gui = GuiTestToplevel(ctx, &shell); }
  ~ImageView() {
    Close();
    GUIDestroy(gui);
    XtDestroyWidget(shell);
    TestRunFor(ctx->app, 10);
  }
  void Close() {
    if (render) {
      GUIReset(gui);
      RenderDestroy(render);
      render = nullptr;
    }
    if (data) DataDestroy(data);
    data = nullptr;
    ended = false;
  }

  static void Init(Data *d, void *closure) {
    auto *v = static_cast<ImageView *>(closure);
    const RenderHooks *hooks = RenderFind(DataGetContext(d), DataGetField(d, "content-type"));
    if (hooks) v->render = RenderCreate(nullptr, v->gui, d, hooks, nullptr, nullptr, nullptr, nullptr, nullptr);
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

  // Shows bytes as a file of that extension; the renderer's instance.
  ImageInfo *Show(const std::string &bytes, const std::string &extension) {
    static const DataCallbacks callbacks = {nullptr, Init, Add, End, Stop, Message};
    Close();
    const std::string path = dir + "/img" + std::to_string(++files) + "." + extension;
    TestWriteFile(path, bytes);
    Request *r = RequestCreate(ctx, ("file:" + path).c_str(), nullptr);
    data = DataCreate(ctx, r, &callbacks, this);
    EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return ended; }, 10000));
    TestRunFor(ctx->app, 20);
    return render ? static_cast<ImageInfo *>(render->instance) : nullptr;
  }

  // The distinct pixel values of an area of the view.
  std::set<unsigned long> Pixels(int x0, int y0, int width, int height) {
    std::set<unsigned long> out;
    Display *dpy = ctx->display;
    XSync(dpy, False);
    XImage *img = XGetImage(dpy, GUIGetWindow(gui), x0, y0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) out.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return out;
  }
  unsigned long Pixel(int x, int y) { return GuiTestPixel(ctx->display, GUIGetWindow(gui), x, y); }
};

// A flat grey PGM.
inline std::string FlatGrey(int width, int height, int value) {
  std::string pgm = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  return pgm + std::string(static_cast<size_t>(width * height), static_cast<char>(value));
}
