// Frames: a document whose body is a FRAMESET is not laid out as text (the
// tag table's check suppresses its root flow); its frameset divides the
// document's view into rectangles, and each FRAME gets a navigation stack
// of its own (a child of the stack showing the document, browser/stack.h)
// with a nested view at its rectangle, loading the frame's "src". Framesets
// nest: a FRAMESET inside a FRAMESET takes the next rectangle of its parent
// and divides that. An IFRAME reserves a box in the text flow instead
// ("width" and "height", by default kHTMLInlineFrameWidth x
// kHTMLInlineFrameHeight) and opens its stack where the box is placed; when
// its document does not come (the fetch fails or cannot start, or no
// renderer takes its type) the stack goes and the box, outlined, shows the
// line the message line gave, until a link targeting the frame loads
// another. Each frame is a view like a
// head's: it scrolls a long document, its links and Back work in it (Back in
// the head goes back first in the frame that loaded last). NOFRAMES has no
// handlers: its content shows in a document without FRAMESET only.
//
// Sizes. "rows" (frames top to bottom) or "cols" (left to right) is a
// comma-separated list: a plain number is pixels, "n%" a percentage of the
// frameset's length, "*" and "n*" share what is left in proportion to n (1
// when not written). When the pixels and percentages together overflow the
// length they are scaled down to it and the shares get nothing. A frame
// beyond the list gets kHTMLExtraFrameSize pixels. Without either
// attribute the frames are rows of that size.
//
// Loading. A frame's document is something the page loads by itself: its
// request follows fetch.h's rules (the network rule, reload once), is never
// the user's (no viewer or download window opens for it), and an IFRAME's
// "src" is seen from the document's base like any reference. A page that
// loads itself in its frames cannot nest without end: a frame deeper than
// kHTMLMaxFrameDepth frames below the head's view, or beyond
// kHTMLMaxFramesPerHead frames in one head, is left empty and the message
// line says why.
//
// Targets. A link with "target" loads into the frames of that name (compared
// ignoring case), FRAME or IFRAME, of the documents shown in the same head,
// each frame with a request of its own; a frame whose view does not exist
// yet loads it when its view is made. "_blank" opens a new head, "_top"
// loads into the head's own view, "_self" into the view showing the link's
// document and "_parent" into the one holding that view (the head's view
// when there is none). A name no frame of the head has is not a target.
#pragma once

#include <cstddef>
#include <vector>

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;
enum class RenderVerb;
struct Request;
struct Stack;
struct Task;

inline constexpr int kHTMLMaxFrameDepth = 8;
inline constexpr int kHTMLMaxFramesPerHead = 64;
inline constexpr int kHTMLExtraFrameSize = 100;
// An IFRAME's size when "width" or "height" is absent or negative.
inline constexpr int kHTMLInlineFrameWidth = 300, kHTMLInlineFrameHeight = 150;

struct HTMLFrameSet;

struct HTMLFrame {
  HTMLFrame *next;      // the document's frames, in document order
  HTMLFrame *set_next;  // the next frame of the same frameset
  const char *name;     // "name", or NULL
  const char *src;      // "src", or NULL
  Request *request;     // a target's, waiting for the view
  Stack *stack;         // once made
  HTMLBox *box;         // an IFRAME's latest box
  HTMLInfo *info;       // the document it is in
  const char *why;      // why it shows nothing (refused, or its load failed), or NULL
  Task *drop;           // a failed load's view on its way out
  int x, y, width, height;  // in the document's coordinates
  bool inline_frame;
  bool refused;  // beyond the limits: left empty
};

enum class HTMLFrameOrientation : unsigned char { Rows, Columns };

struct HTMLFrameSet {
  HTMLFrameOrientation orientation;
  int *sizes;      // in pixels along the orientation
  size_t count;    // of sizes
  size_t current;  // the entry of sizes to be used next
  int x, y, width, height;   // its rectangle
  int run_x, run_y;          // where the next frame or frameset goes
  HTMLFrame *first, *last;   // its own frames
};

// The pixel sizes a "rows" or "cols" list gives along a length of total
// pixels (see above); at most kHTMLMaxFrameSizes entries are read.
inline constexpr size_t kHTMLMaxFrameSizes = 1024;
std::vector<int> HTMLFrameSizes(const char *list, int total);

// The tag handlers: FRAMESET begin and end (the stacks of its frames are
// made at its end), FRAME begin (its begin check takes it only directly in a
// FRAMESET) and IFRAME begin.
void HTMLFramesetBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLFramesetEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLFrameBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLInlineFrameBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);

// The document's frames in document order, or NULL.
const HTMLFrame *HTMLFirstFrame(const HTMLInfo *info);

// Sends request (owned) with verb where target names (see above); false,
// the request left to the caller, when target names no frame or the verb
// is not open.
bool HTMLFrameTarget(HTMLInfo *info, Request *request, const char *target, RenderVerb verb);

// Stops the loads of every frame (the document is cancelled); releases
// every frame's stack and request (with the document).
void HTMLFramesCancel(HTMLInfo *info);
void HTMLFramesDestroy(HTMLInfo *info);
