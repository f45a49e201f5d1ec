// Host names as sent on the wire: a name holding letters outside ASCII is
// looked up, named on the Host line and checked against a certificate as its
// IDNA A-label ("xn--..."), while the URL keeps it as typed.
#pragma once

struct MemPool;

enum class IDNAResult { ascii, converted, refused };

// The wire form of `host` (NUL-terminated, UTF-8) in *out, allocated in
// `pool`. A host of ASCII bytes only comes back unchanged (an address, a
// plain name); one libidn2 refuses (not UTF-8, a disallowed character, a
// label too long) gives `refused` and leaves *out NULL.
IDNAResult IDNAHostToASCII(MemPool *pool, const char *host, char **out);

// The name to put on the wire for `host`: its A-label, else `host` itself
// (ASCII, or refused: a connection to a refused name has already failed
// on it in the lookup, so nothing is sent under it).
const char *IDNAWireHost(MemPool *pool, const char *host);
