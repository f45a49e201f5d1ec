// The tree builder's state (module.h builds the element tree): the lexer
// that cuts the document into tokens, the stack of open elements with the
// innermost of each tag at hand, the end tags waiting for their element to
// be innermost, and the tags made for elements the document left implied.
#pragma once

#include "html/tags.h"

struct MLState;
struct MLToken;
struct HTMLOpenFrame;

// An end tag waiting until its element is innermost.
struct HTMLDeferredEnd {
  HTMLTagId tag;
  MLToken *token;
  HTMLDeferredEnd *next;
};

struct HTMLTreeBuilder {
  MLState *lexer;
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
};
