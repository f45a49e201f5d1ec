// The browser layer's state: the open heads, every navigation stack, the
// bookmark store and the pace of new windows. Start-up makes one record per
// context and hangs it on ctx->browser.
#pragma once

#include "foundation/list.h"

struct MemPool;
struct Head;
struct Stack;
struct BookmarkStore;

struct BrowserState {
  PoolList<Head *> heads;    // open head windows, oldest first
  PoolList<Stack *> stacks;  // every navigation stack, of heads and of frames
  Head *bookmark_head;       // the head bookmarks open into, or NULL
  BookmarkStore *bookmarks;  // NULL when "bookmark.filename" is unset
  // When the latest download and viewer windows were opened for the user
  // (monotonic milliseconds, oldest overwritten first): no more than this
  // many open in any one second.
  long long window_starts[3];
  int next_window_start;
};

// A zero-filled record in pool with its lists ready.
BrowserState *BrowserStateCreate(MemPool *pool);
