// Bookmarks: one store for the whole program, named groups each holding an
// ordered list of marks (a name and a URL), kept in an HTML file (resource
// "bookmark.filename", "~" expanded; format in bookmarkfile.h) that is an
// ordinary page as well. It is read once at start-up; the header and footer
// written around the groups come from "bookmark.header" and
// "bookmark.footer" (empty when unset). Every change (through the window or
// BookmarkAdd) rewrites the file at once: a new file beside it renamed over
// it (SaveFileReplace), so a failed write (a full disk, a read-only
// directory) leaves the old file whole and says so on the message line.
//
// A file that exists but cannot be read whole is never overwritten: the store
// shows one empty "default" group, read-only, and every attempt to change it
// reads the file again first (as does BookmarkShow); changes are refused with
// a message until a read succeeds.
//
// The window (shell "bookmark", class "Bookmark"): a list of groups above a
// list of the marks of the selected group, the buttons "addgroup", "rmgroup",
// "addmark", "rmmark" and "dismiss", and the pop-ups "agpop" and "ampop" for
// the new names. Selecting a mark opens it in the bookmark head (the head
// whose "bookmark" button was pressed last, ctx->browser->bookmark_head); without one,
// selecting a mark and "addmark" do nothing. New groups go to the top, marks
// to the end of their group. Messages go to the bookmark head's message line
// (else the first head's, else standard error).
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

#include "browser/bookmarkfile.h"

struct BrowserContext;
struct MemPool;

struct BookmarkStore {
  MemPool *pool;          // owns the store, its groups, marks and strings
  BookmarkGroups *groups;  // in display order
  char *filename;
  Widget shell;
  Widget grouplist, marklist;
  Widget ampop;           // made on first use
  bool ampop_shown;
  Widget agpop;
  bool agpop_shown;
  const char **group_names;  // handed to the group list; MemRealloc'd
  size_t group_names_capacity;
  const char **mark_names;
  size_t mark_names_capacity;
  const char *header, *footer;
  BrowserContext *context;
  // Set when the file exists but could not be read: nothing is written.
  bool read_only;
  char *read_error;       // why, for the messages
};

// NULL when "bookmark.filename" is unset (or cannot be expanded). Otherwise
// builds the window at the pointer (realized, not mapped) and reads the
// file; there is always at least one group.
BookmarkStore *BookmarkCreate(BrowserContext *ctx);
// Destroys the window and the store. Writes nothing.
void BookmarkDestroy(BookmarkStore *store);
// Maps and raises the window. A read-only store tries to read its file again.
void BookmarkShow(BookmarkStore *store);
// Appends a mark (a NULL name takes the URL) to the selected group and
// rewrites the file. Nothing when no group is selected; refused with a
// message while the store is read-only.
void BookmarkAdd(BookmarkStore *store, const char *name, const char *url);
// Rewrites the file from the store. False, with the old file left as it was
// and a message, when it cannot be written; false (writing nothing) while
// the store is read-only.
bool BookmarkSave(BookmarkStore *store);
