// TLS on OpenSSL for streams: the configuration a handler makes once (whom
// to trust) and the state of one connection. Every call is non-blocking on
// the stream's own socket and says which readiness it waits for; the stream
// (pipeline/io.h) drives it from its Toolkit inputs.
//
// A configuration keeps the last session each server (host and port) gave,
// and a new connection to that server offers it, so the handshake resumes
// where the server agrees (TLSSessionResumed).
//
// Connections speak TLS 1.2 at least, send the host name (SNI) and, unless
// the configuration says otherwise, accept only a certificate chain that
// leads to a trusted authority and names the host (an address, for a host
// given as an address).
#pragma once

#include <cstddef>

struct TLSConfig;
struct TLSSession;

enum class TLSResult { done, want_read, want_write, closed, failed };

// Trust: the system's store (/etc/ssl/certs, or what SSL_CERT_FILE and
// SSL_CERT_DIR name), and the PEM file ca_file as well when it is not NULL.
// With verify false no certificate is checked at all. NULL, with the reason
// in error, when ca_file cannot be opened. OpenSSL and the store are set up
// for the first session; when that fails (ca_file holds no certificates,
// say) the reason goes once to standard error and every session fails.
TLSConfig *TLSConfigCreate(const char *ca_file, bool verify, char *error, size_t error_size);
// Sessions made from it keep what they need; it may go before them.
void TLSConfigDestroy(TLSConfig *config);
bool TLSConfigVerifies(const TLSConfig *config);

// A session on the connected socket fd for a server called host. NULL when
// OpenSSL cannot make one.
TLSSession *TLSSessionCreate(TLSConfig *config, int fd, const char *host);
// Whether the handshake resumed an earlier session with the server.
bool TLSSessionResumed(const TLSSession *session);
// Frees the session; the socket stays open.
void TLSSessionDestroy(TLSSession *session);

// Runs the handshake as far as the socket allows: done when it is complete
// and the certificate accepted, failed otherwise.
TLSResult TLSHandshake(TLSSession *session);
// At most length bytes into buffer: done with *n > 0, closed at the end of
// the connection (with or without the peer's close_notify), or a want.
TLSResult TLSRead(TLSSession *session, char *buffer, size_t length, size_t *n);
// Some of length bytes (*n of them, at least one) or a want.
TLSResult TLSWrite(TLSSession *session, const char *buffer, size_t length, size_t *n);
// Bytes already taken from the socket that a read would give without the
// socket becoming readable again.
bool TLSHasBuffered(TLSSession *session);

// After a failed result: why, in words for the user, and whether the reason
// is the server's certificate.
const char *TLSFailure(const TLSSession *session, bool *certificate);
// The protocol version agreed on ("TLSv1.3").
const char *TLSVersion(const TLSSession *session);
