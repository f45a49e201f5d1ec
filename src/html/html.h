// The HTML renderer: registers "text/html" with render dispatch, and for each
// document feeds the arriving bytes to the markup lexer, builds the element
// tree from its tokens (module.h) and, once the document has ended, lays the
// tree out through the tag handlers (tags.h). Nothing is drawn while the
// document arrives.
//
// The end of data is not the only end: when the user cancels the document, or
// its source stops half-way (a server that closes early), what has arrived is
// laid out just the same.
//
// Layout may be suspended: a handler calls HTMLDelayLayout (an inline image
// whose size is not known yet) and HTMLContinueLayout once it can go on;
// when the last delay is released layout resumes from the root, from the
// task queue.
//
// Resources (read at each document): "html.leftMargin", "html.rightMargin",
// "html.topMargin", "html.bottomMargin" (below 1 or absent: 20),
// "html.textLineSpace" (negative or absent: 3), "html.tableCellInfinity"
// (default 0), "html.selectTimeOut" (milliseconds, at least 1000),
// "html.flowDebug", "html.constraintDebug", "html.printTags" (each token's
// item on standard output as it is added) and "html.dumpTree" (the element
// tree, as dump.h writes it, on standard output once laid out).
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

#include "html/font.h"
#include "html/tags.h"

struct BrowserContext;
struct MemPool;
struct List;
struct GUI;
struct Data;
struct Render;
struct Timeout;
struct MLState;
struct MLToken;
struct HTMLEnv;
struct HTMLBox;
struct HTMLAnchor;
struct HTMLOpenFrame;
struct HTMLPathFrame;
struct HTMLFindState;
struct HTMLInlines;
struct HTMLFrames;
struct HTMLFormControls;
struct Task;

struct HTMLFormValues;

// A document's view state kept in the history: its scroll position, and what
// the user gave its form controls (form.h).
struct HTMLSavedState {
  int x, y;
  HTMLFormValues *forms;  // or NULL
};

// The renderer, one for the program.
struct HTMLClass {
  MemPool *pool;
  BrowserContext *context;
  HTMLFonts fonts;
  List *documents;  // open HTMLInfo, newest first
};

// An end tag waiting until its element is innermost.
struct HTMLDeferredEnd {
  HTMLTagId tag;
  MLToken *token;
  HTMLDeferredEnd *next;
};

// One document.
struct HTMLInfo {
  // The view, for layout and drawing.
  Widget canvas;  // parent of form widgets
  Display *display;
  Window window;
  GC gc;  // the document's own: boxes change its font, foreground and lines
  Pixel link_pixel, selected_link_pixel, text_pixel;  // "blue", "red", "black"
  BrowserContext *context;
  GUI *gui;
  Data *data;
  Render *render;
  HTMLInlines *inlines;  // the inline images (inline.h), once there is one
  HTMLFormControls *controls;  // the form controls' widgets (form.h), once there is one
  List *reloaded_urls;  // image URLs already reloaded for this document
  bool reload;          // the document itself was reloaded
  int viewport_width, viewport_height;

  MemPool *pool;  // everything the document allocates
  char *carve;    // the rest of the pool chunk HTMLAlloc hands out
  size_t carve_left;
  MLState *lexer;
  HTMLClass *klass;
  HTMLFontStyle default_style;
  HTMLFontCache font_cache;  // the face each style got in this document
  HTMLBox *root_box;
  HTMLSavedState *saved_state;  // handed in at creation, or NULL

  // The element tree, and the stack of open elements (module.cpp).
  HTMLEnv *root;
  HTMLOpenFrame *top;  // the innermost open element's; NULL once all is closed
  HTMLOpenFrame *spare_frames;
  int open_elements;
  HTMLOpenFrame *open_by_tag[kHTMLTagCount];  // the innermost open element of each tag
  int open_count[kHTMLTagCount];
  int dropped[kHTMLTagCount];  // begin tags refused for depth, whose end tags go too
  HTMLDeferredEnd *deferred_first, *deferred_last;
  HTMLDeferredEnd *spare_deferred;
  // Begin and end tags made for elements the document left implied.
  MLToken *made_begin_tags[kHTMLTagCount];
  MLToken *made_end_tags[kHTMLTagCount];

  // Links (load.h): named targets, the followed link's highlight and its
  // timer, and the link whose URL the message line shows.
  List *anchors;  // HTMLAnchor, newest first
  Timeout *select_timeout;
  const MLToken *selected_link;  // the link whose words are drawn as selected, or NULL
  const MLToken *shown_link;     // or NULL; a picture's stand-in once a picture showed one
  HTMLFindState *find;           // the last find's match, or NULL

  int delay_count;
  Task *resume_task;  // layout going on once the last delay was released
  Timeout *resume_timeout;  // that layout, held while the page is being left
  const char *url;
  const char *base_url;
  const char *title;  // the TITLE's text once its element closed, or NULL
  bool stopped;       // cancelled: later data is ignored
  bool ended;         // the lexer has had the end of data
  bool processing;    // layout is running
  bool preformatted;  // inside PRE during layout
  bool root_has_content;
  bool suppress_flow;  // a FRAMESET: the root flow takes no boxes
  List *maps;       // image maps (map.h)
  List *framesets;  // newest first (frame.h)
  HTMLFrames *frames;  // the frames and inline frames, once there is one

  // Layout's path from the root to the element being laid out (module.cpp).
  HTMLPathFrame *path;  // by level, 1 for the root; made at the first layout
  short path_by_tag[kHTMLTagCount];  // the deepest level of each tag on the path
  int path_depth;

  // Resource values.
  int text_line_space;
  int top_margin, bottom_margin, right_margin, left_margin;
  unsigned select_timeout_ms;
  unsigned table_cell_infinity;
  bool flow_debug, constraint_debug, print_tags, dump_tree;
};

// Zero-filled bytes of the document pool, 8-aligned and without the pool's
// slack of a word per allocation: for the records a page makes by the
// hundred thousand (elements, items, boxes).
void *HTMLAlloc(HTMLInfo *info, size_t n);
template <typename T> T *HTMLNew(HTMLInfo *info) {
  return static_cast<T *>(HTMLAlloc(info, sizeof(T)));
}

// Creates the renderer class and registers the "text/html" renderer.
void HTMLRegister(BrowserContext *ctx);

// The renderer class without registering it (tests, benchmarks, fuzzing).
HTMLClass *HTMLClassCreate(BrowserContext *ctx);
void HTMLClassDestroy(void *klass);

// A document without a view: the lexer, the tree and the resource values,
// for building, laying out and dumping documents where no X server is at
// hand (tests, benchmarks, fuzzing). Fed with HTMLFeed; laid out in a view
// of kHTMLNoViewWidth x kHTMLNoViewHeight pixels, in the nominal face while
// the renderer has no fonts (font.h), with nothing drawn. url may be NULL.
inline constexpr int kHTMLNoViewWidth = 800, kHTMLNoViewHeight = 600;
HTMLInfo *HTMLDocumentCreate(HTMLClass *klass, BrowserContext *ctx, const char *url);
// bytes is the whole document so far; with end, the document is complete.
void HTMLFeed(HTMLInfo *info, const char *bytes, size_t length, bool end);
void HTMLDocumentDestroy(HTMLInfo *info);

// The render hooks (init, add, end, cancel, destroy, getstate, title,
// pixels_held, expose; search is find.h's, select and motion load.h's). Init takes in the bytes that arrived before
// it, so a page that is all there shows its title at once.
void *HTMLInit(Render *render, void *klass, void *state);
void HTMLAdd(void *info);
void HTMLEnd(void *info);
void HTMLCancel(void *info);
void HTMLDestroy(void *info);
void *HTMLGetState(void *info);
const char *HTMLTitle(void *info);
long long HTMLPixelsHeld(void *info);
void HTMLExpose(void *info, int x, int y, int width, int height);

// Lays the document out from the root (at the end of the document, and when
// the last delay is released).
void HTMLLayout(HTMLInfo *info);

// Layout delays of inline images: every delay must be released once. A
// release from inside a handler, while layout runs, lets the running layout
// go on by itself; otherwise layout resumes from a task, never inside the
// call that released the last delay (a callback of a fetch, say). While the
// view loads another document to replace this one (leaving it cancels its
// pictures, which releases their delays) layout waits: the page goes
// without laying out again, or, when that load fails, lays out then.
void HTMLDelayLayout(HTMLInfo *info);
void HTMLContinueLayout(HTMLInfo *info);

// Called when the root flow is complete: back to the saved scroll position,
// or to the URL's fragment.
void HTMLRestoreView(HTMLInfo *info);
