// Find on an HTML page: the head's Find looks for text in the laid-out page,
// ignoring case, as the reader sees it: words in document order, any run of
// blanks (between words, at a line's end, in the query) counting as one
// space. The match is scrolled into view and drawn in reverse video; the
// next search starts after it, and from the top again once no match is left
// below. Nothing is found before the page is laid out.
#pragma once

#include <cstddef>

struct HTMLInfo;
struct HTMLFindState;

// The render hook: true and the match shown, or false when the text is not there.
bool HTMLSearch(void *info, const char *text, int mode);

// Whether the current match covers part of the bytes [text, text + length)
// of a word or space the document shows; that part is [*from, *to).
bool HTMLFindHighlighted(const HTMLInfo *info, const char *text, size_t length, size_t *from,
                         size_t *to);

// Releases the find state of a document.
void HTMLFindDestroy(HTMLInfo *info);
