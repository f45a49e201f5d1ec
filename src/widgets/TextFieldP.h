// TextField private header: class and instance records.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>

#include "widgets/TextField.h"

struct TextFieldClassPart {
  int unused;
};

struct _TextFieldClassRec {
  CoreClassPart core_class;
  TextFieldClassPart text_field_class;
};

typedef struct _TextFieldClassRec TextFieldClassRec;
extern TextFieldClassRec textFieldClassRec;

struct TextFieldPart {
  // Resources.
  Boolean allow_selection;
  Boolean display_caret;
  Boolean echo;
  Boolean editable;
  XFontStruct *font;
  Pixel foreground;
  int insert_pos;
  int max_length;          // <= 0: unlimited
  Dimension margin;
  Boolean pending_delete;
  String string;           // after initialize: the text buffer
  XtCallbackList activate_callback;

  // Private state.
  GC norm_gc;              // foreground on background, clipped to the text area
  GC highlight_gc;         // the two colours swapped, clipped likewise
  GC caret_gc;             // foreground
  GC caret_erase_gc;       // background
  int old_caret_index;     // -1: no caret drawn
  int old_caret_x;         // -1: no caret drawn
  int sel_start, sel_end;  // -1: no selection
  int anchor_start, anchor_end;
  int old_sel_start, old_sel_end;
  char *text;              // NUL-terminated
  int text_size;           // bytes allocated for text
  int text_len;
  char *sel_copy;          // the bytes offered as PRIMARY
  int sel_copy_len;
  Time sel_time;           // when PRIMARY was taken
  int last_insert_pos, last_insert_len;
  int view_width;          // width - 2 * margin
  int offset;              // <= 0: the text is shifted left by -offset
  int old_offset;
  int baseline_y;
  int text_width;          // of the whole text, in pixels, kept up to date by every edit
  int byte_width[256];     // the font's advance for every byte value
  int cache_index, cache_x;  // a byte index and the width of the text before it
  int old_text_width;
  XtIntervalId timer;      // auto-scroll while dragging outside the view
  int last_x;              // pointer x of the last drag event
  unsigned long scroll_interval;
  int multi_click_time;
};

struct _TextFieldRec {
  CorePart core;
  TextFieldPart text;
};
typedef struct _TextFieldRec TextFieldRec;
