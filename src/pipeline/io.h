// Streams: one TCP connection driven by Toolkit input callbacks. A caller asks
// for one read or one complete write and is called back from the event loop
// when it is done; nothing here ever blocks.
//
// At most one read and one write may be pending at a time. Callbacks may issue
// the next request or destroy the stream. Once StreamDestroy has been called no
// callback of that stream arrives any more, even one whose readiness was
// already seen by the Toolkit in the same round.
#pragma once

#include <X11/Intrinsic.h>
#include <cstddef>

struct BrowserContext;
struct VorlaneStream;

// n > 0 bytes read, 0 at end of file, -1 on error (reads); 0 when every byte
// was written, -1 on error (writes).
using StreamCallback = void (*)(VorlaneStream *stream, int n, void *closure);

// Records are recycled through the context (ctx->spare_streams), like tasks
// and timeouts, and are never freed before the context.
struct VorlaneStream {
  bool destroyed;  // set by StreamDestroy
  BrowserContext *ctx;
  int fd;

  StreamCallback read_callback;
  void *read_closure;
  char *read_buffer;
  size_t read_length;
  XtInputId read_id;  // 0 when no read is pending

  StreamCallback write_callback;
  void *write_closure;
  const char *write_buffer;
  size_t write_length;
  size_t written;
  XtInputId write_id;  // 0 when no write is pending
};

// Starts a non-blocking connection to host (a dotted IPv4 address, else the
// first IPv4 address of the host name) on port. NULL when the name does not
// resolve, no socket can be made, or connect fails at once; a connection that
// fails later shows up as -1 from the first read or write.
VorlaneStream *StreamConnect(BrowserContext *ctx, const char *host, int port);

// One read of at most length bytes into buffer. The buffer must stay valid
// until the callback. Fatal check when the stream is destroyed or a read is
// already pending.
void StreamRead(VorlaneStream *stream, char *buffer, size_t length, StreamCallback callback,
                void *closure);

// Writes all length bytes of buffer, in as many steps as the socket needs;
// the buffer is not copied and must stay valid until the callback, which comes
// exactly once. Fatal check when the stream is destroyed or a write is already
// pending.
void StreamWrite(VorlaneStream *stream, const char *buffer, size_t length, StreamCallback callback,
                 void *closure);

// Removes both pending requests and closes the socket; no callback of the
// stream arrives any more. The record lives in the context's pool and goes
// back to ctx->spare_streams from the task queue, so a use of the stream later
// in the same call chain (a read, a write, a second destroy) still meets the
// fatal check instead of freed memory or another connection.
void StreamDestroy(VorlaneStream *stream);
