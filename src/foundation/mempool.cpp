#include "foundation/mempool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlockUnit = 5120;
constexpr size_t kBlockHeader = 16;

struct Block {
  size_t used;
  size_t size;
  Block *next;
};
static_assert(sizeof(Block) <= 32);

// Allocations are kept 8-byte aligned: pool memory holds pointers, longs and
// doubles, which must not sit on 4-byte boundaries on a 64-bit machine.
constexpr size_t kAlign = 8;
constexpr size_t Round(size_t n) { return kAlign * (n / kAlign + 1); }
constexpr size_t BlockSizeFor(size_t n) { return kBlockUnit * ((Round(n) + kBlockHeader) / kBlockUnit + 1); }

}  // namespace

// The fault hooks (mempool.h) exist only in the fault-injection build; in
// every other build VORLANE_FAULT is the constant false.
#ifdef VORLANE_FAULTS
namespace {
struct Fault {
  FaultKind kind = FaultKind::memory;
  long at = 0, count = 0;
  bool fired = false;
} g_fault;
}  // namespace

void FaultArm(FaultKind kind, long n) { g_fault = Fault{kind, n, 0, false}; }

bool FaultHit(FaultKind kind) {
  if (kind != g_fault.kind || g_fault.at == 0 || ++g_fault.count != g_fault.at) return false;
  g_fault.fired = true;
  return true;
}

bool FaultFired() { return g_fault.fired; }
#define VORLANE_FAULT(kind) FaultHit(FaultKind::kind)
#else
#define VORLANE_FAULT(kind) false
#endif

// The pool header is the first allocation of the pool's first block.
struct MemPool {
  Block *current;
};

// Pool memory and the C allocator's wrappers are never NULL to their users:
// when the system has none left the program says so and ends (it is no
// programming error, so no abort).
[[noreturn]] static void OutOfMemory(size_t n) {
  std::fprintf(stderr, "vorlane: out of memory (%zu bytes wanted)\n", n);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

static Block *NewBlock(size_t n, Block *next) {
  size_t size = BlockSizeFor(n);
  // The block record lives in a prefix before the accounted bytes, so the
  // accounting (used starting at 16, size a multiple of 5120) is exact and the
  // payload stays 8-byte aligned (malloc alignment + 24 + 16).
  auto *raw = VORLANE_FAULT(memory) ? nullptr : static_cast<unsigned char *>(std::malloc(sizeof(Block) + size));
  if (raw == nullptr) OutOfMemory(sizeof(Block) + size);
  auto *b = reinterpret_cast<Block *>(raw);
  b->used = kBlockHeader;
  b->size = size;
  b->next = next;
  return b;
}

static inline unsigned char *BlockBase(Block *b) {
  return reinterpret_cast<unsigned char *>(b) + sizeof(Block);
}

static void *TakeFrom(Block *b, size_t r) {
  if (b->used + r > b->size) return nullptr;
  void *p = BlockBase(b) + b->used;
  b->used += r;
  return p;
}

MemPool *MPCreate() {
  Block *b = NewBlock(8, nullptr);
  auto *pool = static_cast<MemPool *>(TakeFrom(b, Round(8)));
  CheckOrAbort(pool != nullptr, "MPCreate: the first block cannot hold the pool record");
  pool->current = b;
  return pool;
}

// Larger than any allocator can give; beyond it the rounding and block-size
// arithmetic would wrap and hand out a block too small for the request.
constexpr size_t kMaxRequest = SIZE_MAX / 4;

void *MPGet(MemPool *pool, size_t n) {
  CheckOrAbort(n != 0, "MPGet: must allocate sizes greater than zero!");
  CheckOrAbort(n <= kMaxRequest, "MPGet: request larger than any pool block can be");
  size_t r = Round(n);
  void *p = TakeFrom(pool->current, r);
  if (p == nullptr) {
    pool->current = NewBlock(n, pool->current);
    p = TakeFrom(pool->current, r);
    CheckOrAbort(p != nullptr, "MPGet: a new block cannot hold the request");
  }
  return p;
}

void *MPCGet(MemPool *pool, size_t n) {
  void *p = MPGet(pool, n);
  std::memset(p, 0, n);
  return p;
}

char *MPStrDup(MemPool *pool, const char *s) {
  if (s == nullptr) return nullptr;
  return MPStrNDup(pool, s, std::strlen(s));
}

char *MPStrNDup(MemPool *pool, const char *s, size_t n) {
  auto *p = static_cast<char *>(MPGet(pool, n + 1));
  std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

static void FreeChain(Block *b) {
  while (b != nullptr) {
    Block *next = b->next;
    std::free(b);
    b = next;
  }
}

void MPDestroy(MemPool *pool) {
  if (pool != nullptr) FreeChain(pool->current);
}

void MPDestroyWiped(MemPool *pool) {
  if (pool == nullptr) return;
  // The pool header lives in the oldest block and is wiped with it.
  Block *chain = pool->current;
  for (Block *b = chain; b != nullptr; b = b->next) MemWipe(BlockBase(b), b->used);
  FreeChain(chain);
}

void CheckOrAbortAt(bool cond, const char *message, const char *file, int line) {
  if (cond) return;
  const char *base = std::strrchr(file, '/');
  std::fprintf(stderr, "%s: %d\n", base ? base + 1 : file, line);
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

void MemWipe(void *p, size_t n) {
  if (p != nullptr && n != 0) explicit_bzero(p, n);
}

// A request of 0 bytes may give NULL; that is no failure.
static void *Had(void *p, size_t n) {
  if (p == nullptr && n != 0) OutOfMemory(n);
  return p;
}

void *MemAlloc(size_t n) { return Had(VORLANE_FAULT(memory) ? nullptr : std::malloc(n), n); }
void *MemCalloc(size_t count, size_t size) {
  return Had(VORLANE_FAULT(memory) ? nullptr : std::calloc(count, size), count * size);
}
void *MemRealloc(void *p, size_t n) { return Had(VORLANE_FAULT(memory) ? nullptr : std::realloc(p, n), n); }
void *MemTryAlloc(size_t n) { return VORLANE_FAULT(memory) ? nullptr : std::malloc(n); }
void MemFree(void *p) { std::free(p); }

size_t MPCurrentBlockSize(const MemPool *pool) { return pool->current->size; }
size_t MPCurrentBlockUsed(const MemPool *pool) { return pool->current->used; }
size_t MPBlockCount(const MemPool *pool) {
  size_t n = 0;
  for (Block *b = pool->current; b; b = b->next) n++;
  return n;
}
size_t MPTotalBytes(const MemPool *pool) {
  size_t n = 0;
  for (Block *b = pool->current; b; b = b->next) n += b->size;
  return n;
}
