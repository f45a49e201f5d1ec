// Typing into a head's URL field: 100 KB of keys at the end of the text, then
// keys in the middle of that text, then 100 KB handed over at once. Prints
// the CPU time of each and, for the typing, the time per key over the first
// and the last 10 KB: with work per key that does not grow with the text the
// two figures are alike.
//
// The keys go to the field's insert-char action as the Toolkit would hand
// them over, without a round trip to the server each; drawing requests still
// go out. Needs an X display (run it under scripts/with-xvfb).
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include <X11/Xutil.h>

#include "app/main.h"
#include "browser/head.h"
#include "widgets/TextField.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One key press of a lower-case letter, as the server would send it.
XEvent KeyEvent(Widget w, char c) {
  Display *dpy = XtDisplay(w);
  XEvent ev{};
  ev.xkey.type = KeyPress;
  ev.xkey.display = dpy;
  ev.xkey.window = XtWindow(w);
  ev.xkey.root = DefaultRootWindow(dpy);
  ev.xkey.keycode = XKeysymToKeycode(dpy, static_cast<KeySym>(c));
  ev.xkey.same_screen = True;
  return ev;
}

void Type(Widget w, size_t count) {
  static XEvent keys[26];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 26; i++) keys[i] = KeyEvent(w, static_cast<char>('a' + i));
    made = true;
  }
  for (size_t i = 0; i < count; i++) XtCallActionProc(w, "insert-char", &keys[i % 26], nullptr, 0);
}

size_t Length(Widget w) {
  char *s = TextFieldGetString(w);
  std::string text = s;
  XtFree(s);
  return text.size();
}

}  // namespace

int main(int argc, char **argv) {
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  ContextAddWindow(ctx);
  Head *head = HeadCreateEmpty(ctx);
  Widget url = head->url;
  XSync(ctx->display, False);

  constexpr size_t kTotal = 100 * 1024, kSlice = 10 * 1024;
  double start = CpuSeconds(), first_slice = 0, last_slice = 0;
  for (size_t done = 0; done < kTotal; done += kSlice) {
    double t0 = CpuSeconds();
    Type(url, kSlice);
    double t = CpuSeconds() - t0;
    if (done == 0) first_slice = t;
    last_slice = t;
  }
  XSync(ctx->display, False);
  double typing = CpuSeconds() - start;
  std::printf("typed %zu bytes at the end: %.3f s CPU (%.2f us/key in the first 10 KB, %.2f in the last)\n",
              Length(url), typing, first_slice / kSlice * 1e6, last_slice / kSlice * 1e6);

  XtVaSetValues(url, "insertPosition", static_cast<int>(kTotal / 2), nullptr);
  start = CpuSeconds();
  Type(url, kSlice);
  XSync(ctx->display, False);
  std::printf("typed %zu bytes in the middle: %.3f s CPU\n", kSlice, CpuSeconds() - start);

  std::string block(kTotal, 'x');
  start = CpuSeconds();
  TextFieldSetString(url, block.c_str());
  XSync(ctx->display, False);
  std::printf("set %zu bytes at once: %.3f ms CPU\n", Length(url), (CpuSeconds() - start) * 1e3);
  return 0;
}
