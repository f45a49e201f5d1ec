#include "pipeline/io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/context.h"
#include "foundation/idna.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "pipeline/resolve.h"
#include "pipeline/state.h"
#include "pipeline/task.h"
#include "pipeline/timeout.h"
#include "pipeline/tls.h"

static void Arm(VorlaneStream *stream);
static void TryNextAddress(VorlaneStream *stream);

static bool WouldBlock(int err) {
  // EINTR cannot really happen on a non-blocking socket, but if it does the
  // right answer is the same: try again at the next readiness.
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

static long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// "host:port", an IPv6 address in brackets.
static void HostPort(const VorlaneStream *stream, char *out, size_t size) {
  const char *format = std::strchr(stream->host, ':') ? "[%s]:%d" : "%s:%d";
  std::snprintf(out, size, format, stream->host, stream->port);
}

static void SetFailure(VorlaneStream *stream, StreamFailure failure, const char *format, ...) {
  stream->failure = failure;
  va_list args;
  va_start(args, format);
  std::vsnprintf(stream->failure_text, sizeof stream->failure_text, format, args);
  va_end(args);
}

// ---- the Toolkit inputs ------------------------------------------------------

static void Readable(XtPointer closure, int *, XtInputId *);
static void Writable(XtPointer closure, int *, XtInputId *);

static void Watch(VorlaneStream *stream, XtInputId *id, bool wanted, XtInputMask mask,
                  XtInputCallbackProc proc) {
  if (wanted && *id == 0) {
    *id = XtAppAddInput(stream->ctx->app, stream->fd, reinterpret_cast<XtPointer>(mask), proc, stream);
  } else if (!wanted && *id != 0) {
    XtRemoveInput(*id);
    *id = 0;
  }
}

static void Unwatch(VorlaneStream *stream) {
  Watch(stream, &stream->read_id, false, XtInputReadMask, Readable);
  Watch(stream, &stream->write_id, false, XtInputWriteMask, Writable);
}

static void CloseSocket(VorlaneStream *stream) {
  Unwatch(stream);
  if (stream->fd >= 0) close(stream->fd);
  stream->fd = -1;
}

static void StopConnectTimer(VorlaneStream *stream) {
  TimeoutDestroy(stream->ctx, stream->connect_timer);
  stream->connect_timer = nullptr;
}

// ---- failure -----------------------------------------------------------------

static bool AnyPending(const VorlaneStream *stream) {
  return stream->read_callback || stream->write_callback || stream->handshake_callback;
}

// Takes the request out of its slot and answers it; the callback may
// destroy the stream.
static void Answer(VorlaneStream *stream, StreamCallback *slot, void *closure, int n) {
  StreamCallback callback = *slot;
  *slot = nullptr;
  callback(stream, n, closure);
}

// Each waiting request hears of the failure, the handshake first, then the
// write, then the read.
static void TellFailure(void *closure) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  stream->failure_task = nullptr;
  if (stream->handshake_callback)
    Answer(stream, &stream->handshake_callback, stream->handshake_closure, -1);
  if (!stream->destroyed && stream->write_callback)
    Answer(stream, &stream->write_callback, stream->write_closure, -1);
  if (!stream->destroyed && stream->read_callback)
    Answer(stream, &stream->read_callback, stream->read_closure, -1);
}

// Requests made on a failed stream, or waiting when it failed, get -1 from
// the task queue: never inside the call that made them.
static void ScheduleFailure(VorlaneStream *stream) {
  if (stream->failure_task == nullptr && AnyPending(stream))
    stream->failure_task = TaskSchedule(stream->ctx, TellFailure, stream);
}

static void FailConnection(VorlaneStream *stream) {
  StopConnectTimer(stream);
  CloseSocket(stream);
  stream->phase = StreamPhase::failed;
  ScheduleFailure(stream);
}

// ---- connecting ----------------------------------------------------------------

static void ConnectTimedOut(Timeout *timeout, void *closure) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  TimeoutDestroy(stream->ctx, timeout);
  stream->connect_timer = nullptr;
  CloseSocket(stream);
  stream->last_errno = ETIMEDOUT;
  TryNextAddress(stream);
}

static void StartConnectTimer(VorlaneStream *stream) {
  unsigned long ms = static_cast<unsigned long>(stream->connect_seconds) * 1000;
  stream->connect_timer = TimeoutCreate(stream->ctx, ms, ConnectTimedOut, stream);
}

static void Opened(VorlaneStream *stream) {
  StopConnectTimer(stream);
  stream->phase = StreamPhase::open;
  Arm(stream);
}

// The next address, until one accepts or none is left. An attempt refused at
// once goes straight on to the next.
static void TryNextAddress(VorlaneStream *stream) {
  while (stream->next_address < stream->address_count) {
    const ResolvedAddress &a = stream->addresses[stream->next_address++];
    int fd = socket(a.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      stream->last_errno = errno;
      continue;
    }
    stream->fd = fd;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a.address), a.length) == 0) {
      Opened(stream);
      return;
    }
    if (errno == EINPROGRESS) {
      stream->phase = StreamPhase::connecting;
      StartConnectTimer(stream);
      Arm(stream);
      return;
    }
    stream->last_errno = errno;
    CloseSocket(stream);
  }
  char where[300];
  HostPort(stream, where, sizeof where);
  if (stream->last_errno == ETIMEDOUT)
    SetFailure(stream, StreamFailure::timeout, "Connection to %s timed out after %d s", where,
               stream->connect_seconds);
  else
    SetFailure(stream, StreamFailure::connect, "Could not connect to %s: %s", where,
               std::strerror(stream->last_errno ? stream->last_errno : ECONNREFUSED));
  FailConnection(stream);
}

// The socket became writable while connecting: the connection is open, or
// the attempt failed and the next address is tried. A refused connection is
// known here, not at the first write.
static void FinishConnect(VorlaneStream *stream) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(stream->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0) {
    Opened(stream);
    return;
  }
  StopConnectTimer(stream);
  CloseSocket(stream);
  stream->last_errno = error;
  TryNextAddress(stream);
}

static void Resolved(void *closure, const ResolvedAddress *addresses, size_t count) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  stream->lookup = nullptr;
  if (count == 0) {
    SetFailure(stream, StreamFailure::lookup, "Could not find host %s", stream->host);
    FailConnection(stream);
    return;
  }
  stream->addresses = static_cast<ResolvedAddress *>(MemAlloc(count * sizeof(ResolvedAddress)));
  std::memcpy(stream->addresses, addresses, count * sizeof(ResolvedAddress));
  stream->address_count = count;
  TryNextAddress(stream);
}

// A host written as an address needs no lookup.
static bool ParseAddress(const char *host, int port, ResolvedAddress *out) {
  *out = ResolvedAddress{};
  auto *v4 = reinterpret_cast<sockaddr_in *>(&out->address);
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&out->address);
  if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    out->length = sizeof(sockaddr_in);
    return true;
  }
  if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    out->length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

VorlaneStream *StreamConnect(BrowserContext *ctx, const char *host, int port) {
  if (!host || !*host || port < 0 || port > 65535) return nullptr;
  PoolList<VorlaneStream *> &spare = ctx->pipeline->spare_streams;
  VorlaneStream *stream = spare.Empty() ? MPNew<VorlaneStream>(ctx->pool) : spare.PopFront();
  *stream = VorlaneStream{};
  stream->ctx = ctx;
  stream->fd = -1;
  stream->phase = StreamPhase::resolving;
  stream->host = static_cast<char *>(MemAlloc(std::strlen(host) + 1));
  std::strcpy(stream->host, host);
  stream->port = port;
  stream->connect_seconds = kStreamDefaultConnectSeconds;
  ResolvedAddress literal;
  if (ParseAddress(host, port, &literal)) {
    Resolved(stream, &literal, 1);
    return stream;
  }
  // A name with letters outside ASCII is looked up as its A-label; one
  // the conversion refuses fails as a lookup does, named as typed, and
  // asks no name server.
  MemPool *scratch = MPCreate();
  char *wire = nullptr;
  if (IDNAHostToASCII(scratch, host, &wire) == IDNAResult::refused) {
    SetFailure(stream, StreamFailure::lookup, "Invalid host name %s", host);
    FailConnection(stream);
  } else {
    stream->lookup = ResolverLookup(ctx, wire, port, Resolved, stream);
  }
  MPDestroy(scratch);
  return stream;
}

void StreamSetConnectTimeout(VorlaneStream *stream, int seconds) {
  stream->connect_seconds = seconds > 0 ? seconds : kStreamDefaultConnectSeconds;
  if (stream->connect_timer != nullptr) {
    StopConnectTimer(stream);
    StartConnectTimer(stream);
  }
}

// ---- reading and writing ---------------------------------------------------------

enum class IOResult { done, want_read, want_write, end, error };

static IOResult TLSOutcome(VorlaneStream *stream, TLSResult r) {
  switch (r) {
    case TLSResult::done:
      return IOResult::done;
    case TLSResult::want_read:
      return IOResult::want_read;
    case TLSResult::want_write:
      return IOResult::want_write;
    case TLSResult::closed:
      return IOResult::end;
    case TLSResult::failed:
      break;
  }
  SetFailure(stream, StreamFailure::tls, "Secure connection to %s failed: %s", stream->tls_host,
             TLSFailure(stream->tls, nullptr));
  return IOResult::error;
}

static IOResult SocketError(VorlaneStream *stream, int err) {
  char where[300];
  HostPort(stream, where, sizeof where);
  SetFailure(stream, StreamFailure::io, "Connection to %s failed: %s", where, std::strerror(err));
  return IOResult::error;
}

// TLS hands out one record (16 KB at most) per call: the read goes on with
// the next records while they are there, so that a read returns as much as
// a plain socket's would.
static IOResult ReadTLS(VorlaneStream *stream, size_t *n) {
  size_t got = 0;
  while (got < stream->read_length) {
    size_t more = 0;
    TLSResult r = TLSRead(stream->tls, stream->read_buffer + got, stream->read_length - got, &more);
    if (r == TLSResult::done) {
      got += more;
      continue;
    }
    // Bytes already read are the answer; what stopped the reading comes
    // again at the next read.
    if (got > 0) break;
    return TLSOutcome(stream, r);
  }
  *n = got;
  return IOResult::done;
}

static IOResult ReadSome(VorlaneStream *stream, size_t *n) {
  if (stream->tls) return ReadTLS(stream, n);
  ssize_t got = read(stream->fd, stream->read_buffer, stream->read_length);
  if (got > 0) {
    *n = static_cast<size_t>(got);
    return IOResult::done;
  }
  if (got == 0) return IOResult::end;
  if (WouldBlock(errno)) return IOResult::want_read;
  return SocketError(stream, errno);
}

static IOResult WriteSome(VorlaneStream *stream, size_t *n) {
  const char *from = stream->write_buffer + stream->written;
  size_t left = stream->write_length - stream->written;
  if (stream->tls) return TLSOutcome(stream, TLSWrite(stream->tls, from, left, n));
  // MSG_NOSIGNAL: a peer that went away must give an error, not SIGPIPE.
  ssize_t sent = send(stream->fd, from, left, MSG_NOSIGNAL);
  if (sent >= 0) {
    *n = static_cast<size_t>(sent);
    return IOResult::done;
  }
  if (WouldBlock(errno)) return IOResult::want_write;
  return SocketError(stream, errno);
}

// Serves reads for as long as the socket has bytes and each callback asks
// for more, within the budget: a fast connection is drained in few turns of
// the event loop, and the windows still get one every few milliseconds.
static void Reads(VorlaneStream *stream) {
  long long start = NowMs();
  while (stream->read_callback != nullptr) {
    size_t n = 0;
    IOResult r = ReadSome(stream, &n);
    if (r == IOResult::want_read || r == IOResult::want_write) {
      stream->read_wants_write = r == IOResult::want_write;
      return;
    }
    stream->read_wants_write = false;
    // The stream may be gone once the callback returns.
    Answer(stream, &stream->read_callback, stream->read_closure,
           r == IOResult::done ? static_cast<int>(n) : r == IOResult::end ? 0 : -1);
    if (stream->destroyed || r != IOResult::done) return;
    if (NowMs() - start >= kStreamReadBudgetMs) return;
  }
}

static void Writes(VorlaneStream *stream) {
  while (stream->written < stream->write_length) {
    size_t n = 0;
    IOResult r = WriteSome(stream, &n);
    if (r == IOResult::want_read || r == IOResult::want_write) {
      stream->write_wants_read = r == IOResult::want_read;
      return;
    }
    if (r != IOResult::done) {
      Answer(stream, &stream->write_callback, stream->write_closure, -1);
      return;
    }
    stream->written += n;
  }
  stream->write_wants_read = false;
  Answer(stream, &stream->write_callback, stream->write_closure, 0);
}

static void Handshake(VorlaneStream *stream) {
  TLSResult r = TLSHandshake(stream->tls);
  if (r == TLSResult::want_read || r == TLSResult::want_write) {
    stream->handshake_wants_write = r == TLSResult::want_write;
    return;
  }
  int result = 0;
  if (r != TLSResult::done) {
    bool certificate = false;
    const char *reason = TLSFailure(stream->tls, &certificate);
    if (certificate)
      SetFailure(stream, StreamFailure::certificate, "Certificate for %s not trusted: %s", stream->tls_host,
                 reason);
    else
      SetFailure(stream, StreamFailure::tls, "Secure connection to %s failed: %s", stream->tls_host,
                 r == TLSResult::closed ? "the server closed the connection" : reason);
    result = -1;
  }
  Answer(stream, &stream->handshake_callback, stream->handshake_closure, result);
}

// One readiness of the socket: the requests waiting for it run.
static void Serve(VorlaneStream *stream, bool readable) {
  if (stream->phase == StreamPhase::connecting) {
    if (!readable) FinishConnect(stream);
    return;
  }
  if (stream->phase != StreamPhase::open) return;
  if (stream->handshake_callback) {
    if (stream->handshake_wants_write != readable) Handshake(stream);
  } else if (readable) {
    if (stream->read_callback && !stream->read_wants_write) Reads(stream);
    if (!stream->destroyed && stream->write_callback && stream->write_wants_read) Writes(stream);
  } else {
    if (stream->write_callback && !stream->write_wants_read) Writes(stream);
    if (!stream->destroyed && stream->read_callback && stream->read_wants_write) Reads(stream);
  }
  if (!stream->destroyed) Arm(stream);
}

static void Readable(XtPointer closure, int *, XtInputId *) {
  Serve(static_cast<VorlaneStream *>(closure), true);
}

static void Writable(XtPointer closure, int *, XtInputId *) {
  Serve(static_cast<VorlaneStream *>(closure), false);
}

static void Resume(Timeout *timeout, void *closure) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  TimeoutDestroy(stream->ctx, timeout);
  stream->resume_timer = nullptr;
  Serve(stream, true);
}

// Watches the socket for what the pending requests wait for, and nothing
// else: an input left registered would be dispatched for nothing at every
// turn.
static void Arm(VorlaneStream *stream) {
  bool readable = false, writable = false;
  if (stream->phase == StreamPhase::connecting) {
    writable = true;
  } else if (stream->phase == StreamPhase::open) {
    if (stream->handshake_callback) {
      (stream->handshake_wants_write ? writable : readable) = true;
    } else {
      if (stream->read_callback) (stream->read_wants_write ? writable : readable) = true;
      if (stream->write_callback) (stream->write_wants_read ? readable : writable) = true;
    }
  }
  Watch(stream, &stream->read_id, readable, XtInputReadMask, Readable);
  Watch(stream, &stream->write_id, writable, XtInputWriteMask, Writable);
  // Bytes TLS has already taken off the socket are never announced by it.
  bool buffered = stream->phase == StreamPhase::open && stream->tls && stream->read_callback &&
                  !stream->handshake_callback && !stream->read_wants_write && TLSHasBuffered(stream->tls);
  if (buffered && stream->resume_timer == nullptr)
    stream->resume_timer = TimeoutCreate(stream->ctx, 0, Resume, stream);
}

// A new request; in the fault-injection build (foundation/mempool.h) the
// chosen one finds the connection broken, as a reset peer would.
static void Accept(VorlaneStream *stream) {
#ifdef VORLANE_FAULTS
  bool has_socket = stream->phase == StreamPhase::connecting || stream->phase == StreamPhase::open;
  if (has_socket && FaultHit(FaultKind::stream)) {
    SocketError(stream, ECONNRESET);
    FailConnection(stream);
  }
#endif
  if (stream->phase == StreamPhase::failed)
    ScheduleFailure(stream);
  else
    Arm(stream);
}

void StreamRead(VorlaneStream *stream, char *buffer, size_t length, StreamCallback callback,
                void *closure) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed");
  CheckOrAbort(stream->read_callback == nullptr, "VorlaneStream read already pending");
  CheckOrAbort(callback != nullptr, "VorlaneStream read callback is NULL");
  CheckOrAbort(stream->handshake_callback == nullptr, "VorlaneStream read during the TLS handshake");
  stream->read_callback = callback;
  stream->read_closure = closure;
  stream->read_buffer = buffer;
  stream->read_length = length;
  stream->read_wants_write = false;
  Accept(stream);
}

void StreamWrite(VorlaneStream *stream, const char *buffer, size_t length, StreamCallback callback,
                 void *closure) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed.");
  CheckOrAbort(stream->write_callback == nullptr, "VorlaneStream write already pending");
  CheckOrAbort(callback != nullptr, "VorlaneStream write callback is NULL");
  CheckOrAbort(stream->handshake_callback == nullptr, "VorlaneStream write during the TLS handshake");
  stream->write_callback = callback;
  stream->write_closure = closure;
  stream->write_buffer = buffer;
  stream->write_length = length;
  stream->written = 0;
  stream->write_wants_read = false;
  Accept(stream);
}

void StreamStartTLS(VorlaneStream *stream, TLSConfig *config, const char *host,
                    StreamCallback callback, void *closure) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed");
  CheckOrAbort(callback != nullptr, "VorlaneStream handshake callback is NULL");
  CheckOrAbort(!AnyPending(stream), "VorlaneStream busy at the TLS handshake");
  CheckOrAbort(stream->tls == nullptr, "VorlaneStream already speaks TLS");
  // The handshake starts where TCP ends.
  CheckOrAbort(stream->phase == StreamPhase::open || stream->phase == StreamPhase::failed,
               "VorlaneStream not connected at the TLS handshake");
  stream->handshake_callback = callback;
  stream->handshake_closure = closure;
  stream->handshake_wants_write = true;
  stream->tls_host = static_cast<char *>(MemAlloc(std::strlen(host) + 1));
  std::strcpy(stream->tls_host, host);
  if (stream->phase == StreamPhase::open) {
    // The server name and the name checked against the certificate are
    // the A-label; failures name the host as typed.
    MemPool *scratch = MPCreate();
    stream->tls = TLSSessionCreate(config, stream->fd, IDNAWireHost(scratch, host));
    MPDestroy(scratch);
    if (stream->tls == nullptr) {
      SetFailure(stream, StreamFailure::tls, "Secure connection to %s failed: cannot set up TLS", host);
      FailConnection(stream);
      return;
    }
  }
  Accept(stream);
}

const char *StreamTLSVersion(const VorlaneStream *stream) {
  return stream->tls ? TLSVersion(stream->tls) : nullptr;
}

StreamFailure StreamGetFailure(const VorlaneStream *stream) { return stream->failure; }

const char *StreamFailureText(const VorlaneStream *stream) { return stream->failure_text; }

static void RecycleStream(void *closure) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  stream->ctx->pipeline->spare_streams.PushFront(stream);
}

void StreamDestroy(VorlaneStream *stream) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed");
  stream->destroyed = true;
  // Removing the inputs also drops them from the Toolkit's queue of inputs
  // already found ready, so nothing of this stream is dispatched afterwards.
  ResolverCancel(stream->lookup);
  stream->lookup = nullptr;
  TaskRemove(stream->ctx, stream->failure_task);
  stream->failure_task = nullptr;
  StopConnectTimer(stream);
  TimeoutDestroy(stream->ctx, stream->resume_timer);
  stream->resume_timer = nullptr;
  TLSSessionDestroy(stream->tls);
  stream->tls = nullptr;
  CloseSocket(stream);
  stream->read_callback = stream->write_callback = stream->handshake_callback = nullptr;
  MemFree(stream->host);
  MemFree(stream->tls_host);
  stream->host = stream->tls_host = nullptr;
  MemFree(stream->addresses);
  stream->addresses = nullptr;
  // A stream is often destroyed from inside one of its callbacks, with
  // callers further up still holding it: the record is not reused (and its
  // flag answers any further use) before the event loop is idle.
  TaskSchedule(stream->ctx, RecycleStream, stream);
}
