// Memory pools: the bump allocator every long-lived object owns, the fatal
// internal check, and thin wrappers over the C allocator.
//
// A pool is a chain of blocks, newest first; allocations come only from the
// newest block. Nothing is freed individually: MPDestroy returns every block.
//
// Rounding: a request of n bytes consumes r(n) = 8 * (n / 8 + 1) bytes (the
// next multiple of 8 strictly above n), so every pointer handed out is 8-byte
// aligned. A new block for a request of n bytes is
// 5120 * ((r(n) + 16) / 5120 + 1) bytes; the first allocation of a block
// starts 16 bytes into it.
#pragma once

#include <cstddef>

struct MemPool;

// A fresh pool (its header lives in its first 5120-byte block).
MemPool *MPCreate();
// n uninitialised bytes; n must be > 0 (fatal check otherwise).
void *MPGet(MemPool *pool, size_t n);
// Like MPGet, zero-filled.
void *MPCGet(MemPool *pool, size_t n);
// Copy of s in the pool; NULL when s is NULL.
char *MPStrDup(MemPool *pool, const char *s);
// Copy of the first n bytes of s, NUL-terminated.
char *MPStrNDup(MemPool *pool, const char *s, size_t n);
// Returns every block; the pool and all its allocations become invalid.
void MPDestroy(MemPool *pool);
// MPDestroy for a pool that held secrets (passwords, credentials): every byte
// handed out is overwritten before the blocks go back. NULL is ignored.
void MPDestroyWiped(MemPool *pool);

// Typed helper: zero-filled T in the pool (T must be trivially constructible).
template <typename T> T *MPNew(MemPool *pool) {
  return static_cast<T *>(MPCGet(pool, sizeof(T)));
}

// Fatal internal check: when cond is false, prints "file: line\n" (file name
// without directory), then "message\n", flushes standard error and aborts.
#define CheckOrAbort(cond, message) CheckOrAbortAt((cond), (message), __FILE__, __LINE__)
void CheckOrAbortAt(bool cond, const char *message, const char *file, int line);

// Plain wrappers over the C allocator for the few unpooled buffers. Like
// pool memory (and the standard containers) they never give NULL: when the
// system has no memory left the program says so on standard error and exits
// with status 1. MemRealloc keeps the contents, as realloc does.
void *MemAlloc(size_t n);
void *MemCalloc(size_t count, size_t size);
void *MemRealloc(void *p, size_t n);
// For a buffer whose size a document decides (the pixels of an image): NULL
// when the memory cannot be had, and its user fails that document alone.
void *MemTryAlloc(size_t n);
void MemFree(void *p);
// Overwrites n bytes with zeros in a way the compiler keeps even right before
// the memory is freed. NULL or n = 0 does nothing.
void MemWipe(void *p, size_t n);

#ifdef VORLANE_FAULTS
// Fault injection, compiled in only by the fault-injection test build
// (VORLANE_FAULTS), so that a run for every n walks every error path.
// memory: the nth allocation of this unit fails as the system's would (pool
// blocks and MemAlloc, MemCalloc, MemRealloc take the out-of-memory exit,
// MemTryAlloc gives NULL). stream: the nth StreamRead, StreamWrite or
// StreamStartTLS on a connecting or open stream finds the connection reset
// (pipeline/io.h).
enum class FaultKind { memory, stream };
// Arms the nth use (1-based) of kind, counting from now; n = 0 disarms.
void FaultArm(FaultKind kind, long n);
// Counts one use of kind; true for the use that is to fail.
bool FaultHit(FaultKind kind);
// Whether the armed use has come.
bool FaultFired();
#endif

// Introspection for tests and benchmarks: size of the current block, bytes
// used in it, and the number of blocks in the chain.
size_t MPCurrentBlockSize(const MemPool *pool);
size_t MPCurrentBlockUsed(const MemPool *pool);
size_t MPBlockCount(const MemPool *pool);
// Total bytes obtained from the system allocator by this pool.
size_t MPTotalBytes(const MemPool *pool);
