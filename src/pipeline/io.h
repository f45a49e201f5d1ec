// Streams: one TCP connection driven by Toolkit input callbacks. A caller asks
// for one read or one complete write and is called back from the event loop
// when it is done; nothing here ever blocks, the name lookup included.
//
// StreamConnect returns at once. A host name is looked up without blocking
// (pipeline/resolve.h); every address it has is tried in turn, the next one
// when a connection is refused or does not open within the connect time.
// Reads and writes asked for meanwhile wait for the connection; when no
// address can be reached they get -1, and StreamGetFailure says why.
//
// A stream may speak TLS once connected (StreamStartTLS): reads and writes go
// through it from then on.
//
// At most one read and one write may be pending at a time. Callbacks may issue
// the next request or destroy the stream. Once StreamDestroy has been called no
// callback of that stream arrives any more, even one whose readiness was
// already seen by the Toolkit in the same round.
//
// One readiness callback serves as many reads as the socket holds, each
// callback issuing the next read, for up to kStreamReadBudgetMs; then the
// Toolkit turns once more (input, timers, tasks) before the stream goes on.
#pragma once

#include <X11/Intrinsic.h>
#include <cstddef>

struct BrowserContext;
struct VorlaneStream;
struct Lookup;
struct ResolvedAddress;
struct Task;
struct Timeout;
struct TLSConfig;
struct TLSSession;

// n > 0 bytes read, 0 at end of file, -1 on error (reads); 0 when every byte
// was written, -1 on error (writes); 0 when TLS is established, -1 when not
// (StreamStartTLS).
using StreamCallback = void (*)(VorlaneStream *stream, int n, void *closure);

inline constexpr int kStreamDefaultConnectSeconds = 30;
inline constexpr long kStreamReadBudgetMs = 8;

enum class StreamPhase { resolving, connecting, open, failed };

// Why a stream gave -1.
enum class StreamFailure {
  none,
  lookup,       // the host name has no address (or no name server answered)
  connect,      // no address accepted the connection
  timeout,      // the last address tried did not answer within the connect time
  certificate,  // TLS: the server's certificate is not trusted
  tls,          // TLS: the handshake or a record failed
  io,           // a read or write on the open connection failed
};

// Records are recycled through the context (ctx->pipeline->spare_streams), like tasks
// and timeouts, and are never freed before the context.
struct VorlaneStream {
  bool destroyed;  // set by StreamDestroy
  BrowserContext *ctx;
  int fd;  // the socket being connected or connected; -1 before and after
  StreamPhase phase;

  char *host;  // as given to StreamConnect (heap)
  int port;
  Lookup *lookup;               // while the name is looked up
  ResolvedAddress *addresses;   // every address to try (heap)
  size_t address_count, next_address;
  int connect_seconds;          // per address
  Timeout *connect_timer;       // the attempt in progress, or NULL
  int last_errno;               // of the last attempt that failed

  StreamFailure failure;
  char failure_text[320];       // the failure in words, "" without one
  Task *failure_task;           // tells waiting requests of a failure

  TLSSession *tls;              // NULL: plain TCP
  char *tls_host;               // the server TLS was asked to check (heap)
  Timeout *resume_timer;        // TLS holds read bytes the socket will not announce

  StreamCallback read_callback;  // NULL when no read is pending
  void *read_closure;
  char *read_buffer;
  size_t read_length;
  bool read_wants_write;         // TLS: the read waits for writability

  StreamCallback write_callback;  // NULL when no write is pending
  void *write_closure;
  const char *write_buffer;
  size_t write_length;
  size_t written;
  bool write_wants_read;

  StreamCallback handshake_callback;  // NULL unless StreamStartTLS is under way
  void *handshake_closure;
  bool handshake_wants_write;

  XtInputId read_id;   // Toolkit input for readability, 0 when not watched
  XtInputId write_id;  // for writability
};

// Starts a connection to host (a dotted IPv4 address, an IPv6 address
// without brackets, or a name) on port. NULL only when host is empty or the
// port does not exist; every other failure shows up as -1 from the first
// read or write.
VorlaneStream *StreamConnect(BrowserContext *ctx, const char *host, int port);

// The time each address gets to accept the connection (default
// kStreamDefaultConnectSeconds). Set it before returning to the event loop.
void StreamSetConnectTimeout(VorlaneStream *stream, int seconds);

// One read of at most length bytes into buffer. The buffer must stay valid
// until the callback. Fatal check when the stream is destroyed or a read is
// already pending.
void StreamRead(VorlaneStream *stream, char *buffer, size_t length, StreamCallback callback,
                void *closure);

// Writes all length bytes of buffer, in as many steps as the socket needs;
// the buffer is not copied and must stay valid until the callback, which comes
// exactly once. A write of no bytes completes once the connection is open.
// Fatal check when the stream is destroyed or a write is already pending.
void StreamWrite(VorlaneStream *stream, const char *buffer, size_t length, StreamCallback callback,
                 void *closure);

// Starts TLS with a server called host (for SNI and the certificate check)
// under config; callback(stream, 0, closure) when the connection is secure,
// -1 when it cannot be (StreamGetFailure: certificate or tls). Fatal check
// when a read, a write or another handshake is pending, or TLS already runs.
void StreamStartTLS(VorlaneStream *stream, TLSConfig *config, const char *host,
                    StreamCallback callback, void *closure);
// The TLS version spoken ("TLSv1.3"), or NULL for a plain connection.
const char *StreamTLSVersion(const VorlaneStream *stream);

StreamFailure StreamGetFailure(const VorlaneStream *stream);
// The failure in words for the message line: "Could not find host NAME",
// "Could not connect to HOST:PORT: REASON", "Connection to HOST:PORT timed
// out after N s", "Certificate for HOST not trusted: REASON", "Secure
// connection to HOST failed: REASON", or the error of a read or write; ""
// when there is none.
const char *StreamFailureText(const VorlaneStream *stream);

// Removes all pending requests, stops the lookup and closes the socket; no
// callback of the stream arrives any more. The record lives in the context's
// pool and goes back to ctx->pipeline->spare_streams from the task queue, so a use of
// the stream later in the same call chain (a read, a write, a second destroy)
// still meets the fatal check instead of freed memory or another connection.
void StreamDestroy(VorlaneStream *stream);
