// Real pointer and key events for the test programs, sent through XTEST to
// the test's own X server, and the pump that lets the Toolkit handle what the
// server sends back.
#pragma once

#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include <X11/Intrinsic.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

namespace xev {

// Handles everything the server has sent, a few rounds so that replies to
// requests made while handling events arrive too.
inline void Pump(XtAppContext app, Display *dpy) {
  for (int round = 0; round < 3; round++) {
    XSync(dpy, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
  }
}

// Moves the pointer to (x, y) inside window w.
inline void MoveToWindow(Display *dpy, Window w, int x, int y) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  XSync(dpy, False);
}

// Presses and releases the key of sym, with modifier held (a keysym such as
// XK_Control_L) or, for a character on the shifted level of its key, Shift.
inline void SendKey(Display *dpy, KeySym sym, KeySym modifier = NoSymbol) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  bool shift = modifier == NoSymbol && code != 0 && XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
  KeyCode mod = modifier != NoSymbol ? XKeysymToKeycode(dpy, modifier)
                                     : (shift ? XKeysymToKeycode(dpy, XK_Shift_L) : 0);
  if (mod) XTestFakeKeyEvent(dpy, mod, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  if (mod) XTestFakeKeyEvent(dpy, mod, False, CurrentTime);
  XSync(dpy, False);
}

// The keysym that types character c.
inline KeySym SymOf(char c) {
  switch (c) {
    case ' ': return XK_space;
    case ':': return XK_colon;
    case '/': return XK_slash;
    case '.': return XK_period;
    case '-': return XK_minus;
    case '_': return XK_underscore;
    case '~': return XK_asciitilde;
    default: return static_cast<KeySym>(static_cast<unsigned char>(c));
  }
}

inline void TypeText(Display *dpy, const std::string &text) {
  for (char c : text) SendKey(dpy, SymOf(c));
}

}  // namespace xev
