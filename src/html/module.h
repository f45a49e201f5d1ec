// The element tree of an HTML document: built from the lexer's tokens while
// the document arrives, walked for layout once it has ended.
//
// Building. Every open element is on the element stack. Text goes to the
// innermost open element that takes it (lists, tables and rows take only
// their own kinds of children; what they refuse goes to the next element
// out). A begin tag opens an element (after its tag's begin check), or adds a
// lone item for an empty tag; an end tag closes the innermost element of its
// tag: for a tag with TF_CLOSE_NESTED every element inside goes with it,
// otherwise an end tag whose element is not innermost waits until it is, so
// misnested markup such as "<b><i>x</b></i>" closes as it was meant. A closed
// element becomes an item of the element that takes it, its parent. At the
// end of the document every open element is closed.
//
// Nesting is bounded: at most kHTMLMaxDepth elements are open at once. A
// begin tag beyond that is dropped (its content goes to the innermost open
// element), and so is its end tag. Elements whose content is raw text are
// still opened, one level beyond, as nothing can nest inside them. Nothing
// in the module recurses over the tree or the stack, and every step that
// looks for an open element or an enclosing one finds it in constant time.
//
// Layout (HTMLProcess) visits the tree in document order, calling the tag
// handlers for each element's items. An element starts with its parent's
// font style, alignment and anchor. A handler may delay layout (an image
// whose size is not known yet); processing then stops and is run again from
// the root later, going on where it stopped.
#pragma once

#include <cstddef>

#include "html/font.h"
#include "html/tags.h"

struct HTMLInfo;
struct MLToken;

// At most this many elements are open at once.
inline constexpr int kHTMLMaxDepth = 512;

enum class HTMLItemKind : unsigned char { Element, Text, Lone, Begin, End };

struct HTMLEnv;

// One item of an element's content, in document order.
struct HTMLItem {
  HTMLItem *next;
  union {
    HTMLEnv *element;  // Element: the child
    MLToken *token;    // Text, Lone, Begin, End
  };
  HTMLItemKind kind;
  HTMLTagId tag;  // Lone: the token's own tag
};

// One element (zero-filled from the document pool).
struct HTMLEnv {
  HTMLEnv *parent;  // set when the element is closed and attached
  const HTMLTag *tag;
  // Every item ever added, in order (the history). Layout moves through it:
  // items before pending are done, pending and those after it are still to
  // come; the second pass of a TF_TWO_PASS element starts again at the first.
  HTMLItem *first_item, *last_item;
  HTMLItem *pending;
  HTMLItem *element_item;  // the item of the parent that holds this element
  int pass;                // passes begun beyond the first
  bool started;            // layout has given it its inherited state
  MLToken *anchor;         // the A tag making enclosed text a link, or NULL
  HTMLFontStyle style;
  int alignment;  // 0 left, 1 center, 2 right
  void *data;     // the tag's own record (list, form, table, row, map, frameset)

  // While open: the element below on the stack, the next open element of the
  // same tag, the innermost open element at or below it that takes text, and
  // the innermost open one below it that is not phrase markup.
  HTMLEnv *below;
  HTMLEnv *outer_same;
  HTMLEnv *catchall;
  HTMLEnv *outer_block;
  int depth;  // 1 for the root

  // Layout: the nearest element (itself or an ancestor) with an add-box and
  // with a width handler; while on the path from the root to the element
  // being laid out, the next ancestor of the same tag on that path.
  HTMLEnv *add_box_element;
  HTMLEnv *width_element;
  HTMLEnv *outer_on_path;
  int path_depth;  // 0 while not on the path
};

// The lexer's callback: dispatches one token into the tree (closure: the
// HTMLInfo). The end-of-document token closes everything and lays out.
void HTMLDispatchToken(void *closure, MLToken *token);

// Element operations for tags and handlers while the tree is built.
// Opens an element (or adds a lone item) for tag, as a begin tag token would;
// without a token a begin tag "<name>" is made. Returns the element, or NULL
// when none was opened.
HTMLEnv *HTMLOpenElement(HTMLInfo *info, HTMLTagId tag, MLToken *token);
// Closes for tag as its end tag token would; without a token "</name>" is
// made.
void HTMLCloseElement(HTMLInfo *info, HTMLTagId tag, MLToken *token);
// The innermost open element of tag, or NULL.
HTMLEnv *HTMLFindOpen(HTMLInfo *info, HTMLTagId tag);
// The open element of any of the tags that is innermost, or NULL.
HTMLEnv *HTMLFindOpenAny(HTMLInfo *info, const HTMLTagId *tags, size_t count);
// Closes every open element above element (which stays open).
void HTMLCloseAbove(HTMLInfo *info, HTMLEnv *element);
// How many elements of tag are open.
int HTMLOpenCount(const HTMLInfo *info, HTMLTagId tag);
// The innermost open element that is not phrase markup, or NULL.
HTMLEnv *HTMLInnermostBlock(HTMLInfo *info);

// Element operations for handlers during layout.
// The nearest element of tag enclosing element (element itself included),
// through parent links; NULL when there is none.
HTMLEnv *HTMLFindEnclosing(HTMLInfo *info, HTMLEnv *element, HTMLTagId tag);
// The nearest element (element itself included) whose tag has an add-box,
// respectively a width handler: the root at the latest.
HTMLEnv *HTMLFindAddBox(HTMLEnv *element);
HTMLEnv *HTMLFindWidth(HTMLEnv *element);
// The raw bytes of every text and tag item of element between its begin and
// end tags, child elements left out, NUL-terminated in the document pool
// (the title, an option's or a text area's text). length may be NULL.
const char *HTMLElementText(HTMLInfo *info, const HTMLEnv *element, size_t *length);

enum class HTMLProcessResult { Finished, Delayed };
// Lays out the root element and what is still pending in it (see above).
// The delay count must be 0 ("yikes" otherwise).
HTMLProcessResult HTMLProcess(HTMLInfo *info);

// Calls visit for every element of the tree under top, top first, in document
// order (item NULL, entering the element), and for every other item of each
// (item set). depth is 0 for top. Iterative, whatever the tree's depth.
using HTMLVisitFn = void (*)(void *closure, HTMLEnv *element, HTMLItem *item, int depth);
void HTMLWalkTree(HTMLEnv *top, HTMLVisitFn visit, void *closure);
