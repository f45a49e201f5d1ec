// Lists: a doubly linked list of untyped item pointers with one built-in
// cursor used for iteration. Items are owned by whoever put them in; the list
// and its nodes live in the owner's pool. Removed nodes go to a spare chain and
// are reused by later additions; their memory goes with the pool.
//
// Iteration: for (void *it = ListGetFirst(l); it; it = ListGetNext(l)) ...
// The cursor is shared: iterations over one list cannot be nested, and a NULL
// item ends an iteration when reached.
#pragma once

struct MemPool;
struct ListNode;

struct List {
  MemPool *pool;
  ListNode *spare;
  ListNode *head;
  ListNode *tail;
  ListNode *cursor;
};

List *ListCreate(MemPool *pool);
// Prepend / append a node holding item; the cursor does not move.
void ListAddHead(List *list, void *item);
void ListAddTail(List *list, void *item);
// Removes the first node and returns its item (NULL when empty); the cursor
// moves to the new first node (or NULL).
void *ListPopHead(List *list);
// Removes every node holding item (pointer comparison); a cursor on a removed
// node becomes NULL.
void ListDelete(List *list, void *item);
// Removes all nodes.
void ListClear(List *list);
// Cursor := head / tail and return its item; NULL (cursor unchanged) when empty.
void *ListGetFirst(List *list);
void *ListGetLast(List *list);
// Advance the cursor; NULL when the cursor is NULL or moves off the end.
void *ListGetNext(List *list);
// Item at the cursor or NULL.
void *ListGetCurrent(List *list);
// True when list is NULL or has no nodes.
bool ListEmpty(const List *list);
