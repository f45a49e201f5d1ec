// Test helpers for the text widgets: an X connection of the test program's own,
// real key and button events through XTEST, and pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "testutil.h"
#include "xevents.h"

namespace tfh {

using xev::Pump;

inline void NoteMapped(Widget, XtPointer closure, XEvent *event, Boolean *) {
  if (event->type == MapNotify || event->type == Expose) *static_cast<bool *>(closure) = true;
}

// Realizes a shell and waits until `watch` is mapped and exposed.
inline bool RealizeAndWait(XtAppContext app, Widget shell, Widget watch) {
  static bool mapped;
  mapped = false;
  XtAddEventHandler(watch, StructureNotifyMask | ExposureMask, False, NoteMapped, &mapped);
  XtRealizeWidget(shell);
  bool ok = TestRunUntil(app, [] { return mapped; }, 5000);
  XtRemoveEventHandler(watch, StructureNotifyMask | ExposureMask, False, NoteMapped, &mapped);
  return ok;
}

inline void Focus(XtAppContext app, Display *dpy, Window w) {
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  Pump(app, dpy);
}

// Root coordinates of a point inside a widget's window.
inline void RootPoint(Widget w, int x, int y, int *rx, int *ry) {
  Display *dpy = XtDisplay(w);
  Window child;
  XTranslateCoordinates(dpy, XtWindow(w), DefaultRootWindow(dpy), x, y, rx, ry, &child);
}

inline void MoveTo(XtAppContext app, Widget w, int x, int y) {
  int rx, ry;
  RootPoint(w, x, y, &rx, &ry);
  XTestFakeMotionEvent(XtDisplay(w), -1, rx, ry, CurrentTime);
  Pump(app, XtDisplay(w));
}

inline void Button(XtAppContext app, Display *dpy, unsigned button, bool down) {
  XTestFakeButtonEvent(dpy, button, down, CurrentTime);
  Pump(app, dpy);
}

inline void Click(XtAppContext app, Widget w, int x, int y, unsigned button = 1) {
  MoveTo(app, w, x, y);
  Button(app, XtDisplay(w), button, true);
  Button(app, XtDisplay(w), button, false);
}

// Drags with button 1 from x0 to x1 inside w.
inline void Drag(XtAppContext app, Widget w, int x0, int x1, int y, unsigned button = 1) {
  MoveTo(app, w, x0, y);
  Button(app, XtDisplay(w), button, true);
  MoveTo(app, w, (x0 + x1) / 2, y);
  MoveTo(app, w, x1, y);
  Button(app, XtDisplay(w), button, false);
}

inline void Key(XtAppContext app, Display *dpy, KeySym sym, KeySym modifier = NoSymbol) {
  xev::SendKey(dpy, sym, modifier);
  Pump(app, dpy);
}

inline void Ctrl(XtAppContext app, Display *dpy, KeySym sym) { Key(app, dpy, sym, XK_Control_L); }

// Types lower-case letters, digits and spaces.
inline void Type(XtAppContext app, Display *dpy, const std::string &text) {
  for (char c : text) Key(app, dpy, c == ' ' ? XK_space : static_cast<KeySym>(c));
}

// Pixels of w's window equal to pixel inside the rectangle.
inline int CountPixels(Widget w, unsigned long pixel, int x, int y, int width, int height) {
  XImage *image = XGetImage(XtDisplay(w), XtWindow(w), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  int count = 0;
  for (int j = 0; j < height; j++)
    for (int i = 0; i < width; i++)
      if (XGetPixel(image, i, j) == pixel) count++;
  XDestroyImage(image);
  return count;
}

inline std::string CutBuffer0(Display *dpy) {
  int n = 0;
  char *bytes = XFetchBytes(dpy, &n);
  std::string s = bytes ? std::string(bytes, static_cast<size_t>(n)) : std::string();
  if (bytes) XFree(bytes);
  return s;
}

}  // namespace tfh
