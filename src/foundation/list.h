// Typed lists. A PoolList<T> is a doubly linked list of T (a pointer or
// another small trivially copyable value) whose nodes live in the owner's
// pool; removed nodes are reused by later additions, so a list whose items
// come and go does not grow its pool.
//
// Walks are range-for loops: for (Source *s : list) ... Any number of walks
// may be active at once (nested, or one started by a callback of another),
// and any of them, or the callbacks they make, may add and remove items:
// while a walk is active a removed item is only marked, so every walk skips
// it and none loses its place; the last walk to finish unlinks what was
// marked. Items added during a walk at the tail are reached by it; items
// added at the head are not. What owns the list must outlive its walks.
//
// A list is a member of its owner's record (zero-filled by MPNew, then given
// the pool with Init) and is not copied: a copy would share the nodes.
#pragma once

#include <cstddef>
#include <type_traits>

#include "foundation/mempool.h"

template <typename T> class PoolList {
  static_assert(std::is_trivially_copyable_v<T>, "PoolList holds plain values");
  struct Node {
    T item;
    Node *prev;
    Node *next;
    bool removed;  // marked during a walk, unlinked when the last walk ends
  };

 public:
  class Iterator {
   public:
    Iterator(const Iterator &other) : list_(other.list_), node_(other.node_) { list_->walks_++; }
    Iterator &operator=(const Iterator &) = delete;
    ~Iterator() { list_->EndWalk(); }
    T operator*() const { return node_->item; }
    Iterator &operator++() {
      node_ = Live(node_->next);
      return *this;
    }
    bool operator==(std::nullptr_t) const { return node_ == nullptr; }

   private:
    friend class PoolList;
    Iterator(PoolList *list, Node *node) : list_(list), node_(node) { list_->walks_++; }
    PoolList *list_;
    Node *node_;
  };

  PoolList() = default;
  PoolList(const PoolList &) = delete;
  PoolList &operator=(const PoolList &) = delete;

  // The pool the nodes come from; once, before the first addition. A
  // zero-filled PoolList is an empty list without a pool.
  void Init(MemPool *pool) { pool_ = pool; }

  void PushBack(T item) {
    Node *n = NewNode(item);
    n->prev = tail_;
    if (tail_) tail_->next = n; else head_ = n;
    tail_ = n;
  }
  void PushFront(T item) {
    Node *n = NewNode(item);
    n->next = head_;
    if (head_) head_->prev = n; else tail_ = n;
    head_ = n;
  }
  // The first / last item; the list must not be empty (fatal check).
  T Front() const { return Need(Live(head_))->item; }
  T Back() const { return Need(LiveBack(tail_))->item; }
  // Removes and returns the first item; the list must not be empty.
  T PopFront() {
    Node *n = Need(Live(head_));
    T item = n->item;
    Drop(n);
    return item;
  }
  // Removes every node holding item (compared with ==). True when one was.
  bool Remove(T item) {
    bool found = false;
    for (Node *n = Live(head_), *next; n != nullptr; n = next) {
      next = Live(n->next);  // before Drop hands n to the spare chain
      if (n->item == item) {
        Drop(n);
        found = true;
      }
    }
    return found;
  }
  bool Contains(T item) const {
    for (Node *n = Live(head_); n != nullptr; n = Live(n->next))
      if (n->item == item) return true;
    return false;
  }
  void Clear() {
    for (Node *n = Live(head_), *next; n != nullptr; n = next) {
      next = Live(n->next);
      Drop(n);
    }
  }
  bool Empty() const { return size_ == 0; }
  size_t Size() const { return size_; }

  // A walk counts as a use, not a change: a const list may be walked too.
  Iterator begin() const { return Iterator(const_cast<PoolList *>(this), Live(head_)); }
  std::nullptr_t end() const { return nullptr; }

 private:
  static Node *Live(Node *n) {
    while (n != nullptr && n->removed) n = n->next;
    return n;
  }
  static Node *LiveBack(Node *n) {
    while (n != nullptr && n->removed) n = n->prev;
    return n;
  }
  static Node *Need(Node *n) {
    CheckOrAbort(n != nullptr, "PoolList: first or last item of an empty list");
    return n;
  }
  Node *NewNode(T item) {
    CheckOrAbort(pool_ != nullptr, "PoolList: item added before Init gave the list a pool");
    Node *n = spare_;
    if (n != nullptr) spare_ = n->next;
    else n = static_cast<Node *>(MPGet(pool_, sizeof(Node)));
    n->item = item;
    n->prev = n->next = nullptr;
    n->removed = false;
    size_++;
    return n;
  }
  void Drop(Node *n) {
    size_--;
    if (walks_ > 0) {
      n->removed = true;
      marked_ = true;
    } else {
      Unlink(n);
    }
  }
  void Unlink(Node *n) {
    if (n->prev) n->prev->next = n->next; else head_ = n->next;
    if (n->next) n->next->prev = n->prev; else tail_ = n->prev;
    n->prev = nullptr;
    n->next = spare_;
    spare_ = n;
  }
  void EndWalk() {
    if (--walks_ > 0 || !marked_) return;
    for (Node *n = head_; n != nullptr;) {
      Node *next = n->next;
      if (n->removed) Unlink(n);
      n = next;
    }
    marked_ = false;
  }

  MemPool *pool_;
  Node *head_, *tail_;
  Node *spare_;   // unlinked nodes, for reuse
  size_t size_;   // items not removed
  int walks_;     // iterators alive
  bool marked_;   // some node is marked removed
};
