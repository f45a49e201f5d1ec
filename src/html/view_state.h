// The view's state of a document shown in a window: what drawing needs (the
// window, the document's own GC and colours), the links (load.h: named
// targets, the followed link's highlight and its timer, the link the message
// line shows) and the last find's match (find.h). Without a view the X
// fields are empty and nothing is drawn.
#pragma once

#include <X11/Xlib.h>

#include "foundation/list.h"

struct HTMLAnchor;
struct Timeout;
struct MLToken;
struct HTMLFindState;

struct HTMLViewState {
  Display *display;
  Window window;
  GC gc;  // the document's own: boxes change its font, foreground and lines
  Pixel link_pixel, selected_link_pixel, text_pixel;  // "blue", "red", "black"
  PoolList<HTMLAnchor *> anchors;  // newest first
  Timeout *select_timeout;
  unsigned select_timeout_ms;
  const MLToken *selected_link;  // the link whose words are drawn as selected, or NULL
  const MLToken *shown_link;     // or NULL; a picture's stand-in once a picture showed one
  HTMLFindState *find;           // the last find's match, or NULL
};
