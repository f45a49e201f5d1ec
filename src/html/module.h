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
// in the module recurses over the tree or the stack, and no step walks the
// stack or the path to the root to find an open or an enclosing element: each
// is kept at hand per tag (only a child that lists, tables and rows refuse
// passes the run of such elements it was opened in).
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
// The tree is never deeper than the stack: an element's parent was open
// below it (raw-text elements go one level beyond the limit).
inline constexpr int kHTMLMaxTreeDepth = kHTMLMaxDepth + 1;

// The content of an element, in document order. An element's own begin and
// end tags are not items: they are its begin and end tokens, laid out first
// and last.
enum class HTMLItemKind : unsigned char {
  Element,  // a child element
  Text,     // character data (or, inside an OPTION, phrase markup kept as text)
  Lone,     // the tag of an empty element
};

struct HTMLEnv;

// A text item holds its bytes, NUL-terminated, in place of the pointer an
// element or lone item has (the lexer's text tokens last only for their
// callback, and a page is mostly text). Text handlers get a token made for
// the call whose bytes are the item's, so boxes may point at them for the
// document's life.
struct HTMLItem {
  HTMLItem *next;
  unsigned length;  // Text: its bytes
  HTMLItemKind kind;
  HTMLTagId tag;  // Lone: the token's own tag
  union {
    HTMLEnv *element;  // Element
    MLToken *token;    // Lone
  };
};

// The bytes of a text or lone item (a lone item's markup as written).
// Not for element items.
const char *HTMLItemBytes(const HTMLItem *item);
size_t HTMLItemLength(const HTMLItem *item);

// Where layout stands in an element: its begin tag, its items, its end tag,
// or done.
enum class HTMLPhase : unsigned char { Begin, Content, End, Done };

// One element (zero-filled from the document pool).
struct HTMLEnv {
  HTMLEnv *parent;  // set when the element is closed and attached
  const HTMLTag *tag;
  MLToken *begin_token;  // as written, or made for an implied element
  MLToken *end_token;    // likewise, once the element is closed
  // The items ever added, in order (the history). Layout moves through
  // them: those before pending are done; a second pass of a TF_TWO_PASS
  // element starts again at the first.
  HTMLItem *first_item;
  HTMLItem *pending;
  MLToken *anchor;  // the A tag making enclosed text a link, or NULL
  void *data;       // the tag's own record (list, form, table, row, map or frameset)
  HTMLFontStyle style;
  // Small fields: a page has an element for every few words.
  unsigned char alignment : 2;  // 0 left, 1 center, 2 right
  unsigned char pass : 2;       // passes begun beyond the first
  bool started : 1;             // layout has given it its inherited state
  HTMLPhase phase : 2;
  short path_depth;  // its level on layout's path from the root, 0 while off it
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
// The innermost open element, or of any of the tags; NULL for none.
HTMLEnv *HTMLInnermost(const HTMLInfo *info);
HTMLEnv *HTMLFindOpenAny(const HTMLInfo *info, const HTMLTagId *tags, size_t count);
// The innermost open element that is not phrase markup, or NULL.
HTMLEnv *HTMLInnermostBlock(const HTMLInfo *info);
// How many elements of tag are open.
int HTMLOpenCount(const HTMLInfo *info, HTMLTagId tag);
// Closes every open element above element (which stays open).
void HTMLCloseAbove(HTMLInfo *info, HTMLEnv *element);

// Element operations for handlers during layout.
// The nearest element of tag enclosing element (element itself included),
// through parent links; NULL when there is none.
HTMLEnv *HTMLFindEnclosing(const HTMLInfo *info, HTMLEnv *element, HTMLTagId tag);
// The nearest element (element itself included) holding boxes (its tag has
// a boxes function, tags.h): the root at the latest.
HTMLEnv *HTMLFindHolder(const HTMLInfo *info, HTMLEnv *element);
// The raw bytes of element's text and lone items, child elements left out,
// NUL-terminated in the document pool (the title, an option's or a text
// area's text). length may be NULL.
const char *HTMLElementText(HTMLInfo *info, const HTMLEnv *element, size_t *length);

enum class HTMLProcessResult { Finished, Delayed, Yielded };
// Lays out the root element and what is still pending in it (see above).
// The delay count must be 0 ("yikes" otherwise). A document shown in a view
// gives the loop back after a slice of time (Yielded): the caller resumes it
// later, and it goes on from where it stopped.
HTMLProcessResult HTMLProcess(HTMLInfo *info);

// Calls visit for every element of the tree under top in document order:
// entering it (item NULL), for each of its items other than child elements,
// and leaving it. depth is 0 for top. Iterative, whatever the tree's depth.
enum class HTMLVisit { Enter, Item, Leave };
using HTMLVisitFn = void (*)(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *item,
                             int depth);
void HTMLWalkTree(HTMLEnv *top, HTMLVisitFn visit, void *closure);
