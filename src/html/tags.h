// The HTML tag table: one entry per tag the renderer knows, with the flags
// that shape the element tree and the handlers that lay an element out.
//
// The tree is built while the document arrives (module.h): a begin tag opens
// an element, or adds a lone item for an empty tag; an end tag closes one. The
// checks of an entry decide, at that moment, whether a tag is taken at all
// and which open elements it closes first (a new P closes the open P, a cell
// closes the cell before it). Layout walks the finished tree and calls the
// other handlers: begin and end for an element's own tags, text for the
// character data inside it. A handler slot without a function does nothing.
//
// From a tag to its boxes: a handler makes a box and hands it to
// HTMLBoxAdd (layout.h) with its element; the box goes to the boxes of the
// nearest element holding boxes (this element or one enclosing it, found on
// layout's path), and that container's kind places it (a flow: on its
// current line, flow.h).
//
// Text inside elements whose content is not markup (SCRIPT, STYLE, TITLE,
// TEXTAREA) reaches the tree as one text item, up to the element's end tag;
// inside an OPTION, phrase markup (B, I, A...) stays text as written.
#pragma once

#include <cstddef>

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;

// Tag ids, in table order.
enum class HTMLTagId : unsigned char {
  H1, H2, H3, H4, H5, H6,
  Pre, Xmp, Listing, Plaintext,
  Center, Div, Blockquote, P, Address,
  Hr,
  B, Strong, Em, Cite, I, Tt, Kbd,
  A, Br, Img,
  Ul, Dir, Menu, Ol, Dl, Li, Dt, Dd,
  Title, Style, Script, Base, Meta,
  Input, Select, Option, Textarea, Form,
  Table, Tr, Th, Td,
  Map, Area,
  Iframe, Frame, Frameset, Noframes,
  Document,  // "xxx-document", the internal root
  Count,
};
inline constexpr size_t kHTMLTagCount = static_cast<size_t>(HTMLTagId::Count);

// Flags.
// The tag has no content: a begin tag becomes a lone item, not an element.
inline constexpr unsigned TF_EMPTY = 1u << 0;
// An end tag closes every element opened inside this one; without the flag
// it waits until the element is innermost (misnested inline markup).
inline constexpr unsigned TF_CLOSE_NESTED = 1u << 1;
// Cannot be found by name (the root).
inline constexpr unsigned TF_INTERNAL = 1u << 2;
// A paragraph break goes into the enclosing flow before and after it.
inline constexpr unsigned TF_BREAK = 1u << 3;
// The content is laid out twice (tables).
inline constexpr unsigned TF_TWO_PASS = 1u << 4;
// The content up to the element's end tag is text, bytes as written.
inline constexpr unsigned TF_RAW_TEXT = 1u << 5;
// As TF_RAW_TEXT, with entities decoded.
inline constexpr unsigned TF_RAW_ENTITIES = 1u << 6;
// While the element is innermost, phrase markup inside it is kept as text.
inline constexpr unsigned TF_TEXT_CONTENT = 1u << 7;

// Begin-check answers.
inline constexpr int kHTMLCheckElement = 0;  // go on; an empty tag becomes an element
inline constexpr int kHTMLCheckIgnore = 1;   // the tag is dropped
inline constexpr int kHTMLCheckGoOn = 2;

using HTMLTagFn = void (*)(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// The box that boxes made inside the element go to now: a container box
// (flow.h, lists.h, table.h) whose kind takes children and tells the width
// left. Tags with it are the ones holding boxes: the root (its flow), lists
// (the list box), list items and cells (the flow being filled).
using HTMLBoxesFn = HTMLBox *(*)(HTMLInfo *info, HTMLEnv *element);
// Whether an element of the tag takes child, an element closed inside it.
// Elements of a tag with an accept handler take no text or lone items: those,
// and refused children, go to the next open element out.
using HTMLAcceptFn = bool (*)(const HTMLEnv *child);
// Run at parse time with the innermost open element (never NULL): begin
// checks answer kHTMLCheck*; end checks answer non-zero to close, 0 to
// ignore the end tag. Checks may open and close elements themselves.
using HTMLCheckFn = int (*)(HTMLInfo *info, HTMLEnv *innermost, MLToken *token);

struct HTMLTag {
  const char *name;
  HTMLTagId id;
  HTMLTagFn begin;
  HTMLTagFn end;
  HTMLTagFn text;
  HTMLBoxesFn boxes;
  unsigned flags;
  HTMLAcceptFn accept;
  HTMLCheckFn begin_check;
  HTMLCheckFn end_check;
};

// The entry of a begin or end tag's name (as written, any case), skipping
// internal entries; NULL for names not in the table.
const HTMLTag *HTMLTagFind(const char *name, size_t length);
const HTMLTag *HTMLTagGet(HTMLTagId id);

// B, STRONG, EM, CITE, I, TT, KBD and A: markup that changes how text looks
// or where it leads, never the blocks of the page.
bool HTMLTagIsPhrase(HTMLTagId id);

// UL, DIR, MENU, OL and DL; and the items of lists, LI, DT and DD.
bool HTMLTagIsList(HTMLTagId id);
bool HTMLTagIsListItem(HTMLTagId id);
