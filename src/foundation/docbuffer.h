// Document buffers: a byte block that grows up to a limit fixed when it is
// first grown, for documents arriving from the network.
//
// The limit is reserved as address space only; memory becomes usable (and
// counts) as the block grows, so the block stays where it is, and growing
// copies nothing. Beyond its first megabytes the block asks the kernel for
// huge pages, which fill several times faster than small ones: a document of
// hundreds of megabytes arrives at the speed of the connection. When the
// address space cannot be reserved the block is an ordinary heap block grown
// with realloc, which may move it.
#pragma once

#include <cstddef>

struct DocBuffer {
  char *data;        // NULL before the first growth
  size_t capacity;   // usable bytes from data
  size_t reserved;   // address space held from data; 0 for a heap block
};

// Makes at least size bytes usable, growing geometrically, never beyond
// limit (which must not change between calls). False when memory runs out or
// size exceeds limit; the block is unchanged then.
bool DocBufferGrow(DocBuffer *buffer, size_t size, size_t limit);
// Gives back the address space beyond the usable bytes; the bytes stay where
// they are. For a block that will not grow any more.
void DocBufferTrim(DocBuffer *buffer);
// Frees the block; it is empty (all zero) again afterwards.
void DocBufferFree(DocBuffer *buffer);
