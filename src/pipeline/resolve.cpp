#include "pipeline/resolve.h"

#include <ares.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/state.h"
#include "pipeline/task.h"
#include "pipeline/timeout.h"

namespace {

// The Toolkit inputs watching one of c-ares's sockets.
struct Watch {
  ares_socket_t fd;
  XtInputId read_id, write_id;
};

}  // namespace

struct Resolver {
  BrowserContext *ctx;
  ares_channel channel;
  std::vector<Watch> watches;
  std::vector<Lookup *> queued;  // answered, their delivery in the task queue
  Timeout *timer;                // c-ares's next time limit, or NULL
};

struct Lookup {
  Resolver *resolver;
  LookupCallback callback;
  void *closure;
  bool cancelled;  // nobody waits for it: freed when c-ares lets go of it
  bool in_call;    // ares_getaddrinfo is still running
  bool answered;   // c-ares gave its answer (addresses hold it)
  Task *task;      // the delivery, once queued
  ResolvedAddress *addresses;
  size_t count;
};

static constexpr int kDefaultTimeoutSeconds = 5;
static constexpr int kDefaultTries = 2;

static void FreeLookup(Lookup *lookup) {
  MemFree(lookup->addresses);
  MemFree(lookup);
}

static void UpdateTimer(Resolver *resolver);

static void Process(Resolver *resolver, ares_socket_t read_fd, ares_socket_t write_fd) {
  ares_process_fd(resolver->channel, read_fd, write_fd);
  UpdateTimer(resolver);
}

static void Readable(XtPointer closure, int *fd, XtInputId *) {
  Process(static_cast<Resolver *>(closure), *fd, ARES_SOCKET_BAD);
}

static void Writable(XtPointer closure, int *fd, XtInputId *) {
  Process(static_cast<Resolver *>(closure), ARES_SOCKET_BAD, *fd);
}

static void TimedOut(Timeout *timeout, void *closure) {
  auto *resolver = static_cast<Resolver *>(closure);
  TimeoutDestroy(resolver->ctx, timeout);
  resolver->timer = nullptr;
  Process(resolver, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

// c-ares's next time limit becomes the one timer; it changes after every
// call into c-ares, so it is set anew each time.
static void UpdateTimer(Resolver *resolver) {
  TimeoutDestroy(resolver->ctx, resolver->timer);
  resolver->timer = nullptr;
  timeval tv;
  if (ares_timeout(resolver->channel, nullptr, &tv) == nullptr) return;
  unsigned long ms = static_cast<unsigned long>(tv.tv_sec) * 1000 +
                     (static_cast<unsigned long>(tv.tv_usec) + 999) / 1000;
  resolver->timer = TimeoutCreate(resolver->ctx, ms, TimedOut, resolver);
}

static void SetInput(Resolver *resolver, XtInputId *id, ares_socket_t fd, bool wanted, XtPointer mask,
                     XtInputCallbackProc proc) {
  if (wanted && *id == 0) {
    *id = XtAppAddInput(resolver->ctx->app, fd, mask, proc, resolver);
  } else if (!wanted && *id != 0) {
    XtRemoveInput(*id);
    *id = 0;
  }
}

// c-ares says which of its sockets it waits on, and for what.
static void SocketState(void *data, ares_socket_t fd, int readable, int writable) {
  auto *resolver = static_cast<Resolver *>(data);
  auto &watches = resolver->watches;
  size_t i = 0;
  while (i < watches.size() && watches[i].fd != fd) i++;
  if (i == watches.size()) {
    if (!readable && !writable) return;
    watches.push_back(Watch{fd, 0, 0});
  }
  Watch &w = watches[i];
  SetInput(resolver, &w.read_id, fd, readable, reinterpret_cast<XtPointer>(XtInputReadMask), Readable);
  SetInput(resolver, &w.write_id, fd, writable, reinterpret_cast<XtPointer>(XtInputWriteMask), Writable);
  if (!readable && !writable) watches.erase(watches.begin() + static_cast<long>(i));
}

static void Unqueue(Lookup *lookup) {
  auto &queued = lookup->resolver->queued;
  for (size_t i = 0; i < queued.size(); i++) {
    if (queued[i] == lookup) {
      queued.erase(queued.begin() + static_cast<long>(i));
      break;
    }
  }
  lookup->task = nullptr;
}

static void Deliver(void *closure) {
  auto *lookup = static_cast<Lookup *>(closure);
  Unqueue(lookup);
  lookup->callback(lookup->closure, lookup->addresses, lookup->count);
  FreeLookup(lookup);
}

static void Answered(void *arg, int status, int, ares_addrinfo *result) {
  auto *lookup = static_cast<Lookup *>(arg);
  lookup->answered = true;
  if (status == ARES_SUCCESS && result != nullptr) {
    size_t count = 0;
    for (ares_addrinfo_node *n = result->nodes; n != nullptr; n = n->ai_next) count++;
    lookup->addresses =
        static_cast<ResolvedAddress *>(MemCalloc(count ? count : 1, sizeof(ResolvedAddress)));
    for (ares_addrinfo_node *n = result->nodes; n != nullptr; n = n->ai_next) {
      if ((n->ai_family != AF_INET && n->ai_family != AF_INET6) || n->ai_addrlen > sizeof(sockaddr_storage))
        continue;
      ResolvedAddress &a = lookup->addresses[lookup->count++];
      std::memcpy(&a.address, n->ai_addr, n->ai_addrlen);
      a.length = n->ai_addrlen;
    }
  }
  if (result != nullptr) ares_freeaddrinfo(result);
  // Teardown drops the lookups with their callers; a cancelled one has
  // nobody to tell.
  if (lookup->cancelled || status == ARES_EDESTRUCTION) {
    FreeLookup(lookup);
    return;
  }
  // An answer inside ares_getaddrinfo goes to the caller before the call
  // returns. Any other comes from inside c-ares's processing, which its
  // receiver (a failed connection, and a fetch that stops and starts the
  // next one) must not re-enter: it is handed over from the task queue.
  if (lookup->in_call) return;
  lookup->task = TaskSchedule(lookup->resolver->ctx, Deliver, lookup);
  lookup->resolver->queued.push_back(lookup);
}

// Name servers from "dns.servers" replace the system's; a list c-ares cannot
// read keeps them, with a line saying so.
static void SetServers(Resolver *resolver) {
  const char *servers = ResourceGetString(resolver->ctx, "dns.servers");
  if (servers == nullptr || *servers == '\0') return;
  int status = ares_set_servers_ports_csv(resolver->channel, servers);
  if (status != ARES_SUCCESS)
    std::fprintf(stderr, "dns.servers: cannot use \"%s\" (%s)\n", servers, ares_strerror(status));
}

static int PositiveInt(BrowserContext *ctx, const char *key, int fallback) {
  int value = 0;
  return ResourceGetInt(ctx, key, &value) && value > 0 ? value : fallback;
}

static Resolver *GetResolver(BrowserContext *ctx) {
  if (ctx->pipeline->resolver != nullptr) return ctx->pipeline->resolver;
  if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS) return nullptr;
  auto *resolver = new Resolver{ctx, nullptr, {}, {}, nullptr};
  ares_options options{};
  options.sock_state_cb = SocketState;
  options.sock_state_cb_data = resolver;
  options.timeout = PositiveInt(ctx, "dns.timeout", kDefaultTimeoutSeconds) * 1000;
  options.tries = PositiveInt(ctx, "dns.tries", kDefaultTries);
  int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  if (ares_init_options(&resolver->channel, &options, mask) != ARES_SUCCESS) {
    delete resolver;
    ares_library_cleanup();
    return nullptr;
  }
  SetServers(resolver);
  ctx->pipeline->resolver = resolver;
  return resolver;
}

Lookup *ResolverLookup(BrowserContext *ctx, const char *name, int port, LookupCallback callback,
                       void *closure) {
  CheckOrAbort(callback != nullptr, "Lookup callback is NULL");
  auto *lookup = static_cast<Lookup *>(MemCalloc(1, sizeof(Lookup)));
  lookup->callback = callback;
  lookup->closure = closure;
  Resolver *resolver = GetResolver(ctx);
  if (resolver == nullptr) {
    callback(closure, nullptr, 0);
    FreeLookup(lookup);
    return nullptr;
  }
  lookup->resolver = resolver;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = ARES_AI_NUMERICSERV | ARES_AI_ENVHOSTS;
  std::string service = std::to_string(port);
  lookup->in_call = true;
  ares_getaddrinfo(resolver->channel, name, service.c_str(), &hints, Answered, lookup);
  lookup->in_call = false;
  UpdateTimer(resolver);
  if (!lookup->answered) return lookup;
  callback(closure, lookup->addresses, lookup->count);
  FreeLookup(lookup);
  return nullptr;
}

void ResolverCancel(Lookup *lookup) {
  if (lookup == nullptr) return;
  if (lookup->task != nullptr) {
    TaskRemove(lookup->resolver->ctx, lookup->task);
    Unqueue(lookup);
    FreeLookup(lookup);
    return;
  }
  lookup->cancelled = true;
}

void ResolverDestroy(BrowserContext *ctx) {
  Resolver *resolver = ctx->pipeline->resolver;
  if (resolver == nullptr) return;
  // Lookups still asking are answered ARES_EDESTRUCTION and freed here;
  // answers waiting for delivery are dropped with their tasks.
  ares_destroy(resolver->channel);
  while (!resolver->queued.empty()) ResolverCancel(resolver->queued.back());
  for (Watch &w : resolver->watches) {
    if (w.read_id) XtRemoveInput(w.read_id);
    if (w.write_id) XtRemoveInput(w.write_id);
  }
  TimeoutDestroy(resolver->ctx, resolver->timer);
  delete resolver;
  ctx->pipeline->resolver = nullptr;
  ares_library_cleanup();
}
