// Layout's state (layout.h, flow.h and the tag handlers): the root box, the
// path from the root to the element being laid out (module.cpp keeps it),
// the flags handlers set for the text after them, the view's size the page
// is laid out for, the faces styles got, and the settings read from the
// resources at each document (html.h lists them).
#pragma once

#include "html/font.h"
#include "html/tags.h"

struct HTMLBox;
struct HTMLPathFrame;

struct HTMLLayoutState {
  HTMLBox *root_box;
  HTMLPathFrame *path;  // by level, 1 for the root; made at the first layout
  short path_by_tag[kHTMLTagCount];  // the deepest level of each tag on the path
  int path_depth;
  bool preformatted;  // inside PRE
  size_t pre_resume;  // a preformatted text item laid out in slices: where its next part starts
  bool root_has_content;
  bool suppress_flow;  // a FRAMESET: the root flow takes no boxes
  int viewport_width, viewport_height;
  HTMLFontStyle default_style;
  HTMLFontCache font_cache;  // the face each style got in this document
  // Settings.
  int text_line_space;
  int top_margin, bottom_margin, right_margin, left_margin;
  unsigned table_cell_infinity;
  bool flow_debug, constraint_debug;
};
