/*
 * Keeps a doubly linked chain with recycled nodes. Additions get a node from NewNode and hook it
 * in at one end; removals go through Unlink, which mends the neighbours or the list's ends and
 * puts the node on the spare chain. Both chains link through the same next field.
 */
#include "foundation/list.h"

#include "foundation/mempool.h"

struct ListNode {
  void *item;
  ListNode *prev;
  ListNode *next;
};

List *ListCreate(MemPool *pool) {
  auto *l = MPNew<List>(pool);
  l->pool = pool;
  return l;
}

// Removed nodes are taken back from the spare chain first, so a long-lived
// list whose items come and go (the context's sources, heads, stacks) does not
// grow its owner's pool with every addition.
static ListNode *NewNode(List *l, void *item) {
  ListNode *n = l->spare;
  if (n != nullptr) l->spare = n->next;
  else n = static_cast<ListNode *>(MPGet(l->pool, sizeof(ListNode)));
  n->item = item;
  n->prev = n->next = nullptr;
  return n;
}

static void Unlink(List *l, ListNode *n) {
  if (n->prev) n->prev->next = n->next; else l->head = n->next;
  if (n->next) n->next->prev = n->prev; else l->tail = n->prev;
  // A cursor left here would follow next into the spare chain; cleared, it makes the following
  // ListGetNext return NULL.
  if (l->cursor == n) l->cursor = nullptr;
  n->prev = nullptr;
  n->next = l->spare;
  l->spare = n;
}

void ListAddHead(List *l, void *item) {
  ListNode *n = NewNode(l, item);
  n->next = l->head;
  if (l->head) l->head->prev = n; else l->tail = n;
  l->head = n;
}

void ListAddTail(List *l, void *item) {
  ListNode *n = NewNode(l, item);
  n->prev = l->tail;
  if (l->tail) l->tail->next = n; else l->head = n;
  l->tail = n;
}

void *ListPopHead(List *l) {
  ListNode *n = l->head;
  if (n == nullptr) return nullptr;
  void *item = n->item;
  Unlink(l, n);
  // With A, B, C, popping A leaves the cursor on B, so ListGetNext then gives C.
  l->cursor = l->head;
  return item;
}

void ListDelete(List *l, void *item) {
  ListNode *n = l->head;
  while (n) {
    // Read first, because Unlink overwrites n->next with the spare link.
    ListNode *next = n->next;
    if (n->item == item) Unlink(l, n);
    n = next;
  }
}

void ListClear(List *l) {
  while (l->head) Unlink(l, l->head);
  l->cursor = nullptr;
}

void *ListGetFirst(List *l) {
  if (l->head == nullptr) return nullptr;
  l->cursor = l->head;
  return l->cursor->item;
}

void *ListGetLast(List *l) {
  if (l->tail == nullptr) return nullptr;
  l->cursor = l->tail;
  return l->cursor->item;
}

void *ListGetNext(List *l) {
  if (l->cursor == nullptr) return nullptr;
  // Past the tail the cursor stays NULL until ListGetFirst, ListGetLast or a pop sets it again.
  l->cursor = l->cursor->next;
  return l->cursor ? l->cursor->item : nullptr;
}

void *ListGetCurrent(List *l) { return l->cursor ? l->cursor->item : nullptr; }

bool ListEmpty(const List *l) { return l == nullptr || l->head == nullptr; }
