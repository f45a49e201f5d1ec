#include "foundation/docbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// The first usable part; small documents, the most common, need no more.
static constexpr size_t kFirst = 64 * 1024;
// Huge pages are this large and aligned; below this much a block keeps small
// pages, so that a small document never holds a huge page.
static constexpr size_t kHuge = 2 * 1024 * 1024;

static size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

static size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// Address space for limit bytes, starting on a huge-page boundary (the only
// place huge pages can go), none of it usable yet.
static char *Reserve(size_t limit, size_t *reserved) {
  size_t length = RoundUp(limit, PageSize());
  if (length > SIZE_MAX - kHuge) return nullptr;
  void *p = mmap(nullptr, length + kHuge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = RoundUp(start, kHuge);
  if (aligned > start) munmap(p, aligned - start);
  std::uintptr_t end = start + length + kHuge;
  if (end > aligned + length) munmap(reinterpret_cast<void *>(aligned + length), end - (aligned + length));
  *reserved = length;
  return reinterpret_cast<char *>(aligned);
}

static bool GrowHeap(DocBuffer *buffer, size_t capacity) {
  auto *grown = static_cast<char *>(std::realloc(buffer->data, capacity));
  if (grown == nullptr) return false;
  buffer->data = grown;
  buffer->capacity = capacity;
  return true;
}

bool DocBufferGrow(DocBuffer *buffer, size_t size, size_t limit) {
  if (size <= buffer->capacity) return true;
  if (size > limit) return false;
  size_t capacity = std::min(limit, std::max({size, buffer->capacity * 2, kFirst}));
  if (buffer->data == nullptr) {
    buffer->data = Reserve(limit, &buffer->reserved);
    // No address space to spare: an ordinary block, which may move.
    if (buffer->data == nullptr) return GrowHeap(buffer, capacity);
  }
  if (buffer->reserved == 0) return GrowHeap(buffer, capacity);
  size_t from = RoundUp(buffer->capacity, PageSize());
  size_t to = std::min(RoundUp(capacity, PageSize()), buffer->reserved);
  if (to > from && mprotect(buffer->data + from, to - from, PROT_READ | PROT_WRITE) != 0) return false;
  // Crossing into huge-page sizes: the rest of the block may use them.
  if (buffer->capacity < kHuge && capacity >= kHuge && buffer->reserved > kHuge)
    madvise(buffer->data + kHuge, buffer->reserved - kHuge, MADV_HUGEPAGE);
  buffer->capacity = to;
  return true;
}

void DocBufferTrim(DocBuffer *buffer) {
  if (buffer->reserved == 0) return;
  size_t keep = RoundUp(buffer->capacity, PageSize());
  if (keep == 0) {
    DocBufferFree(buffer);
    return;
  }
  if (buffer->reserved > keep) munmap(buffer->data + keep, buffer->reserved - keep);
  buffer->reserved = keep;
}

void DocBufferFree(DocBuffer *buffer) {
  if (buffer->reserved != 0)
    munmap(buffer->data, buffer->reserved);
  else
    std::free(buffer->data);
  *buffer = DocBuffer{};
}
