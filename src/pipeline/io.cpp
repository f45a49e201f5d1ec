#include "pipeline/io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "pipeline/task.h"

static bool WouldBlock(int err) {
  // EINTR cannot really happen on a non-blocking socket, but if it does the
  // right answer is the same: try again at the next readiness.
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

static void ReadReady(XtPointer closure, int *, XtInputId *) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  ssize_t n = read(stream->fd, stream->read_buffer, stream->read_length);
  if (n < 0 && WouldBlock(errno)) return;
  XtRemoveInput(stream->read_id);
  stream->read_id = 0;
  StreamCallback callback = stream->read_callback;
  void *read_closure = stream->read_closure;
  stream->read_callback = nullptr;
  // The stream may be gone once the callback returns: touch nothing after it.
  callback(stream, n < 0 ? -1 : static_cast<int>(n), read_closure);
}

static void WriteReady(XtPointer closure, int *, XtInputId *) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  ssize_t n = 0;
  if (stream->written < stream->write_length) {
    // MSG_NOSIGNAL: a peer that went away must give an error, not SIGPIPE.
    n = send(stream->fd, stream->write_buffer + stream->written,
             stream->write_length - stream->written, MSG_NOSIGNAL);
    if (n < 0 && WouldBlock(errno)) return;
  }
  if (n >= 0) {
    stream->written += static_cast<size_t>(n);
    if (stream->written < stream->write_length) return;
  }
  XtRemoveInput(stream->write_id);
  stream->write_id = 0;
  StreamCallback callback = stream->write_callback;
  void *write_closure = stream->write_closure;
  stream->write_callback = nullptr;
  callback(stream, n < 0 ? -1 : 0, write_closure);
}

static bool ResolveHost(const char *host, in_addr *out) {
  in_addr_t addr = inet_addr(host);
  if (addr != INADDR_NONE) {
    out->s_addr = addr;
    return true;
  }
  hostent *he = gethostbyname(host);
  if (!he || he->h_addrtype != AF_INET || !he->h_addr_list || !he->h_addr_list[0]) return false;
  std::memcpy(&out->s_addr, he->h_addr_list[0], sizeof(out->s_addr));
  return true;
}

VorlaneStream *StreamConnect(BrowserContext *ctx, const char *host, int port) {
  if (!host || port < 0 || port > 65535) return nullptr;
  in_addr addr{};
  if (!ResolveHost(host, &addr)) return nullptr;

  int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) return nullptr;
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    close(fd);
    return nullptr;
  }

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = addr;
  if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) < 0 && errno != EINPROGRESS) {
    close(fd);
    return nullptr;
  }

  auto *stream = static_cast<VorlaneStream *>(ListPopHead(ctx->spare_streams));
  if (stream == nullptr) stream = MPNew<VorlaneStream>(ctx->pool);
  *stream = VorlaneStream{};
  stream->ctx = ctx;
  stream->fd = fd;
  return stream;
}

void StreamRead(VorlaneStream *stream, char *buffer, size_t length, StreamCallback callback,
                void *closure) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed");
  CheckOrAbort(stream->read_id == 0, "VorlaneStream read already pending");
  CheckOrAbort(callback != nullptr, "VorlaneStream read callback is NULL");
  stream->read_callback = callback;
  stream->read_closure = closure;
  stream->read_buffer = buffer;
  stream->read_length = length;
  stream->read_id = XtAppAddInput(stream->ctx->app, stream->fd,
                                  reinterpret_cast<XtPointer>(XtInputReadMask), ReadReady, stream);
}

void StreamWrite(VorlaneStream *stream, const char *buffer, size_t length, StreamCallback callback,
                 void *closure) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed.");
  CheckOrAbort(stream->write_id == 0, "VorlaneStream write already pending");
  CheckOrAbort(callback != nullptr, "VorlaneStream write callback is NULL");
  stream->write_callback = callback;
  stream->write_closure = closure;
  stream->write_buffer = buffer;
  stream->write_length = length;
  stream->written = 0;
  stream->write_id = XtAppAddInput(stream->ctx->app, stream->fd,
                                   reinterpret_cast<XtPointer>(XtInputWriteMask), WriteReady, stream);
}

static void RecycleStream(void *closure) {
  auto *stream = static_cast<VorlaneStream *>(closure);
  ListAddHead(stream->ctx->spare_streams, stream);
}

void StreamDestroy(VorlaneStream *stream) {
  CheckOrAbort(!stream->destroyed, "VorlaneStream destroyed");
  stream->destroyed = true;
  // Removing the inputs also drops them from the Toolkit's queue of inputs
  // already found ready, so nothing of this stream is dispatched afterwards.
  if (stream->read_id) XtRemoveInput(stream->read_id);
  if (stream->write_id) XtRemoveInput(stream->write_id);
  stream->read_id = stream->write_id = 0;
  close(stream->fd);
  stream->fd = -1;
  // A stream is often destroyed from inside one of its callbacks, with
  // callers further up still holding it: the record is not reused (and its
  // flag answers any further use) before the event loop is idle.
  TaskSchedule(stream->ctx, RecycleStream, stream);
}
