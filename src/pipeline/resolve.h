// Name lookup: host names to addresses on c-ares, whose sockets and timer are
// Toolkit inputs and a Toolkit timeout like every other socket of the
// program, so a slow or dead name server never holds up the windows.
//
// A lookup asks for AAAA and A records. The hosts file is read first, as the
// system does it ("/etc/hosts", or the file named by "CARES_HOSTS"), and
// "localhost" without an entry there is the loopback addresses. Addresses
// come in the order to try them (c-ares sorts them by RFC 6724).
//
// Resources: "dns.servers" (name servers to ask instead of those of
// /etc/resolv.conf: a comma-separated list of addresses, each with an
// optional port, an IPv6 address in brackets then, as "[::1]:53"),
// "dns.timeout" (seconds to wait for the first answer before asking again,
// default 5; each later try waits twice as long) and "dns.tries" (how often
// each server is asked, default 2).
//
// The resolver is made at the first lookup and kept in ctx->pipeline->resolver.
#pragma once

#include <sys/socket.h>

#include <cstddef>

struct BrowserContext;
struct Lookup;

// One address to connect to, the port included.
struct ResolvedAddress {
  sockaddr_storage address;
  socklen_t length;
};

// count > 0: the addresses in order (valid only during the call). count 0:
// the lookup failed (no such host, or no server answered in time).
using LookupCallback = void (*)(void *closure, const ResolvedAddress *addresses, size_t count);

// Looks name up for port. The callback comes exactly once unless the lookup
// is cancelled first. An answer known at once (the hosts file, "localhost")
// is given before ResolverLookup returns, which then returns NULL; any other
// answer comes from the task queue. Otherwise the handle to cancel it with.
Lookup *ResolverLookup(BrowserContext *ctx, const char *name, int port, LookupCallback callback,
                       void *closure);
// No callback for the lookup any more. The question may still be on its way
// to the server; its answer is dropped. NULL does nothing.
void ResolverCancel(Lookup *lookup);
// Drops every lookup without a callback and frees the resolver; part of the
// context's teardown. Nothing happens when no lookup was ever made.
void ResolverDestroy(BrowserContext *ctx);
