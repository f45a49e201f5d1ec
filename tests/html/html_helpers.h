// Helpers for the tests of HTML documents in real head windows: the context
// as the program builds it, pages written to files and opened in heads, the
// document a head shows, the laid-out boxes, and pixels read back from the
// document's canvas.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/main.h"
#include "browser/head.h"
#include "browser/stack.h"
#include "browser/state.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/resource.h"
#include "html/dump.h"
#include "html/form.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "pipeline/request.h"
#include "testutil.h"
#include "view/gui.h"
#include "view/render.h"
#include "widgets/TextField.h"

// Documents without a view, laid out in the nominal face: 6 pixels a byte,
// text boxes 16 high with baseline 14, the root flow 760 wide at (20, 20).
inline BrowserContext *NoViewContext() {
  static BrowserContext *ctx = ContextAssemble();
  return ctx;
}
inline HTMLClass *NoViewClass() {
  static HTMLClass *klass = HTMLClassCreate(NoViewContext());
  return klass;
}
// The boxes of doc, with resource (a line, if any) in the program's
// database while it is laid out.
inline std::string NoViewBoxes(const std::string &doc, const std::string &resource = "") {
  BrowserContext *ctx = NoViewContext();
  if (!resource.empty()) ResourceAddString(ctx, resource.c_str());
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), ctx, nullptr);
  HTMLFeed(info, doc.data(), doc.size(), true);
  std::string dump = HTMLDumpBoxes(info);
  HTMLDocumentDestroy(info);
  if (!resource.empty()) ResourceDestroy(ctx);
  return dump;
}

// The nth word box whose text is text (or space box, for " "), as the
// document lays it out; false when there is none.
struct HTMLBoxSearch {
  const std::string *text;
  HTMLBox *out;
  int nth;
  bool found;
};
inline bool HTMLVisitForBox(HTMLInfo *info, HTMLBox *b, void *closure) {
  auto *s = static_cast<HTMLBoxSearch *>(closure);
  if (b->kind->children != nullptr) return HTMLBoxChildren(info, b, nullptr, HTMLVisitForBox, s);
  const bool space = b->kind == &kHTMLSpaceKind, text = b->kind == &kHTMLTextKind;
  if (!(space && *s->text == " ") &&
      !(text && std::string(static_cast<const char *>(b->closure), b->length) == *s->text))
    return true;
  if (s->nth-- > 0) return true;
  *s->out = *b;
  s->found = true;
  return false;
}
inline bool FindBox(HTMLInfo *info, const std::string &text, HTMLBox *out, int nth = 0) {
  HTMLBoxSearch s{&text, out, nth, false};
  HTMLBoxChildren(info, info->layout.root_box, nullptr, HTMLVisitForBox, &s);
  return s.found;
}

// The forms of a document, in document order.
inline void HTMLFindForms(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *, int) {
  if (visit == HTMLVisit::Enter && element->tag->id == HTMLTagId::Form && element->data != nullptr)
    static_cast<std::vector<HTMLForm *> *>(closure)->push_back(HTMLFormOf(element));
}
inline std::vector<HTMLForm *> Forms(HTMLInfo *info) {
  std::vector<HTMLForm *> forms;
  HTMLWalkTree(info->root, HTMLFindForms, &forms);
  return forms;
}

// The input named name of the form, or NULL.
inline HTMLInput *InputNamed(HTMLForm *form, const char *name) {
  for (HTMLInput *i = HTMLFormFirstInput(form); i != nullptr; i = HTMLFormNextInput(i))
    if (HTMLInputName(i) != nullptr && std::strcmp(HTMLInputName(i), name) == 0) return i;
  return nullptr;
}

class HTMLDocumentTest : public ::testing::Test {
 protected:
  // The context as the program builds it; widget_lines go into the Toolkit's
  // database, resource_lines into the program's. One extra window is
  // counted, so that closing the last head does not end the test program.
  void Start(const std::vector<std::string> &widget_lines = {}, const std::string &resource_lines = "") {
    ctx_ = TestContext(true, resource_lines);
    ASSERT_NE(ctx_, nullptr);
    dpy_ = ctx_->display;
    TestPrepareWindows(ctx_, widget_lines);
    dir_ = TestTempDir();
  }

  void TearDown() override {
    if (server_pid_ > 0) kill(server_pid_, SIGKILL);
    if (server_ != nullptr) pclose(server_);
    server_pid_ = 0;
    server_ = nullptr;
    if (ctx_ == nullptr) return;
    while (!ctx_->browser->heads.Empty()) HeadDestroy(ctx_->browser->heads.Front());
    TestRunFor(ctx_->app, 20);
    TestContextDestroy(ctx_);
    if (!log_.empty()) std::remove(log_.c_str());
  }

  // The head's message line.
  static std::string Message(Head *head) {
    return TestFieldText(head->message);
  }
  // How far the head's view is scrolled down.
  static int ScrollY(Head *head) {
    int x, y;
    GUIGetScrollPosition(head->stack->gui, &x, &y);
    return -y;
  }

  // The URL log, kept in a file of the test's folder from here on.
  void LogURLs() {
    log_ = dir_ + "/urls.log";
    ctx_->url_log = std::fopen(log_.c_str(), "a");
    ASSERT_NE(ctx_->url_log, nullptr);
  }
  std::vector<std::string> Logged() { return TestReadLines(log_); }

  // The canonical URL of a file of the test's folder.
  std::string FileURL(const std::string &name) { return "file://localhost" + dir_ + "/" + name; }

  std::string File(const std::string &name, const std::string &bytes) {
    const std::string path = dir_ + "/" + name;
    TestWriteFile(path, bytes);
    return "file:" + path;
  }

  // The HTML document head shows, or NULL.
  static HTMLInfo *Shown(Head *head) {
    Render *r = StackGetRender(head->stack);
    if (r == nullptr || std::strcmp(r->hooks.content, "text/html") != 0) return nullptr;
    return static_cast<HTMLInfo *>(r->instance);
  }

  bool Showing(Head *head, const std::string &url) {
    const char *current = StackGetCurrentURL(head->stack);
    return head->stack->pending == nullptr && StackGetRender(head->stack) != nullptr &&
           current != nullptr && url == current;
  }

  void Wait(const std::function<bool()> &cond) {
    ASSERT_TRUE(TestRunUntil(ctx_->app, cond, 10000));
    XSync(dpy_, False);
    TestRunFor(ctx_->app, 20);
  }

  Head *OpenHead(const std::string &url) {
    Head *head = HeadCreate(ctx_, RequestCreate(ctx_, url.c_str(), nullptr), nullptr);
    Wait([&] { return Showing(head, url); });
    return head;
  }

  void Load(Head *head, const std::string &url) {
    StackOpen(head->stack, RequestCreate(ctx_, url.c_str(), nullptr));
    Wait([&] { return Showing(head, url); });
  }

  // The window's name (WM_NAME) or its icon's (WM_ICON_NAME).
  std::string WindowName(Head *head, bool icon = false) {
    char *name = nullptr;
    if (icon) {
      XGetIconName(dpy_, XtWindow(head->shell), &name);
    } else {
      XFetchName(dpy_, XtWindow(head->shell), &name);
    }
    std::string s = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return s;
  }

  // A head showing the page, laid out (no slice of layout still to come)
  // and drawn.
  Head *Page(const std::string &name, const std::string &html) {
    Head *head = OpenHead(File(name, html));
    Wait([&] { return Shown(head) != nullptr && Shown(head)->ended && Shown(head)->resume_task == nullptr; });
    Settle();
    return head;
  }

  void Settle(int ms = 60) {
    XSync(dpy_, False);
    TestRunFor(ctx_->app, ms);
    XSync(dpy_, False);
    TestRunFor(ctx_->app, 20);
  }

  // The pixels of the w x h area at document point (x0, y0) of gui's canvas.
  std::vector<unsigned long> Pixels(GUI *gui, int x0, int y0, int w, int h) {
    int ox, oy;
    GUIGetDrawOrigin(gui, &ox, &oy);
    XSync(dpy_, False);
    std::vector<unsigned long> px;
    XImage *img = XGetImage(dpy_, GUIGetWindow(gui), x0 - ox, y0 - oy, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (img == nullptr) return px;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
  }

  // The visible part of the view.
  std::vector<unsigned long> Visible(GUI *gui) {
    int x, y, w, h;
    GUIGetViewport(gui, &x, &y, &w, &h);
    return Pixels(gui, x, y, w, h);
  }

  unsigned long Named(const char *name) {
    XColor screen, exact;
    XAllocNamedColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), name, &screen, &exact);
    return screen.pixel;
  }

  static int Count(const std::vector<unsigned long> &px, unsigned long pixel) {
    int n = 0;
    for (unsigned long p : px) n += p == pixel;
    return n;
  }

  // Starts the Python server tests/html/<script> on dir_ (it prints "PORT
  // <n>" first); its base URL. TearDown stops it.
  std::string ServePython(const std::string &script) {
    const std::string cmd = "exec python3 " + std::string(VORLANE_SOURCE_DIR) + "/tests/html/" + script + " '" +
                            dir_ + "' & echo PID $!; wait";
    server_ = popen(cmd.c_str(), "r");
    char line[64] = "";
    int port = 0;
    while (server_ != nullptr && std::fgets(line, sizeof line, server_) != nullptr) {
      if (std::sscanf(line, "PID %d", &server_pid_) == 1) continue;
      if (std::sscanf(line, "PORT %d", &port) == 1) break;
    }
    EXPECT_GT(port, 0);
    return "http://127.0.0.1:" + std::to_string(port) + "/";
  }

  BrowserContext *ctx_ = nullptr;
  Display *dpy_ = nullptr;
  std::string dir_;
  FILE *server_ = nullptr;
  int server_pid_ = 0;
  std::string log_;
};
