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
#include "html/layout_state.h"
#include "html/tags.h"
#include "html/tree_state.h"
#include "html/view_state.h"

struct BrowserContext;
struct MemPool;
struct GUI;
struct Data;
struct Render;
struct Timeout;
struct MLToken;
struct HTMLEnv;
struct HTMLBox;
struct HTMLInlines;
struct HTMLFrames;
struct HTMLFrameSet;
struct HTMLMap;
struct HTMLInfo;
struct HTMLFormControls;
struct Task;

struct HTMLFormValues;

// A document's view state kept in the history: its scroll position, and what
// the user gave its form controls (form.h). The history's own record is
// on the heap (HTMLGetState, HTMLFreeState), a document's copy in its pool.
struct HTMLSavedState {
  int x, y;
  HTMLFormValues *forms;  // or NULL
};

// The renderer, one for the program.
struct HTMLClass {
  MemPool *pool;
  BrowserContext *context;
  HTMLFonts fonts;
  PoolList<HTMLInfo *> documents;  // open documents, newest first
};

// One document: what every part of the renderer shares, and one record per
// job, each in a header of its own: the tree builder's state
// (tree_state.h), the layout's (layout_state.h), the view's: drawing, links,
// find (view_state.h). The feature records are
// their units' own, reached from here: the inline images (inline.h), the
// frames (frame.h), the image maps (map.h), the form controls (form.h;
// each form hangs on its FORM element).
struct HTMLInfo {
  BrowserContext *context;
  HTMLClass *klass;
  MemPool *pool;  // everything the document allocates
  char *carve;    // the rest of the pool chunk HTMLAlloc hands out
  size_t carve_left;

  // Where the document comes from and where it shows (NULL without a view).
  GUI *gui;
  Widget canvas;  // the view's widget: parent of form widgets
  Data *data;
  Render *render;
  const char *url;
  const char *base_url;
  const char *title;  // the TITLE's text once its element closed, or NULL
  bool reload;        // the document itself was reloaded
  bool stopped;       // cancelled: later data is ignored
  bool ended;         // the lexer has had the end of data
  HTMLSavedState *saved_state;  // a copy of the one handed in at creation (in pool), or NULL

  // The element tree (module.h), and the state of building it.
  HTMLEnv *root;
  HTMLTreeBuilder tree;

  // Running layout: the delays holding it, and its resumption (below).
  int delay_count;
  Task *resume_task;        // layout going on once the last delay was released
  Timeout *resume_timeout;  // that layout, held while the page is being left
  bool processing;          // layout is running
  HTMLLayoutState layout;

  HTMLViewState view;

  // Feature records.
  HTMLInlines *inlines;  // once there is an inline image
  HTMLFormControls *controls;  // the form controls' widgets (form.h), once there is one
  PoolList<const char *> reloaded_urls;  // URLs already reloaded for this document (fetch.h)
  PoolList<HTMLMap *> maps;              // image maps, in the order they ended
  PoolList<HTMLFrameSet *> framesets;    // newest first
  HTMLFrames *frames;    // the frames and inline frames, once there is one

  bool print_tags, dump_tree;  // "html.printTags", "html.dumpTree"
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

// The render hooks (init, add, end, cancel, destroy, getstate, freestate, title,
// pixels_held, expose; search is find.h's, select and motion load.h's). Init takes in the bytes that arrived before
// it, so a page that is all there shows its title at once.
void *HTMLInit(Render *render, void *klass, void *state);
void HTMLAdd(void *info);
void HTMLEnd(void *info);
void HTMLCancel(void *info);
void HTMLDestroy(void *info);
void *HTMLGetState(void *info);
void HTMLFreeState(void *state);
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
