// The bookmark file: an ordinary HTML page holding named groups of marks.
//
// Reading (with the markup lexer): the text of every <h3>...</h3> starts a
// group at the end; every <a href=...>text</a> is a mark at the end of the
// latest group (a "default" group is made at the front for marks before any
// heading); an anchor without href is dropped, one with an empty text is
// named after its href; tag names match in any case and every other tag is
// ignored, so any HTML may stand around and between the groups.
//
// Writing:
//
//   <header>\n
//   <h3>group</h3>\n<ul>\n<li><a href="url">name</a>\n ... </ul>\n   (per group)
//   <footer>\n
//
// with header and footer copied as they are and names and URLs escaped
// (&, <, >, ") so that each reads back as itself.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/list.h"

struct MemPool;

struct BookmarkMark {
  char *name;
  char *url;
};

struct BookmarkGroup {
  char *name;
  PoolList<BookmarkMark *> marks;  // in order
};

using BookmarkGroups = PoolList<BookmarkGroup *>;

// A group of that name (copied into pool), at the front of groups or at its end.
BookmarkGroup *BookmarkFileAddGroup(MemPool *pool, BookmarkGroups *groups, const char *name, bool at_front);
// A mark (copied into pool; a NULL name takes the URL) at the end of group.
void BookmarkFileAddMark(MemPool *pool, BookmarkGroup *group, const char *name, const char *url);

// Adds what the file's bytes hold to groups.
void BookmarkFileRead(MemPool *pool, BookmarkGroups *groups, const char *bytes, size_t length);
// The file's text for groups.
std::string BookmarkFileText(BookmarkGroups *groups, const char *header, const char *footer);
