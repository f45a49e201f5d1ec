#include "pipeline/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "foundation/mempool.h"

// The last session each server ("host port") gave, for the next handshake
// with it to resume (one reference held on each). It belongs to the SSL
// context, which lives as long as its last connection.
using SessionCache = std::map<std::string, SSL_SESSION *>;

static void FreeCache(void *, void *pointer, CRYPTO_EX_DATA *, int, long, void *) {
  auto *cache = static_cast<SessionCache *>(pointer);
  if (cache == nullptr) return;
  for (auto &[key, ssl_session] : *cache) SSL_SESSION_free(ssl_session);
  delete cache;
}

static int CacheIndex() {
  static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeCache);
  return index;
}

static SessionCache *CacheOf(SSL_CTX *ctx) {
  return static_cast<SessionCache *>(SSL_CTX_get_ex_data(ctx, CacheIndex()));
}

struct TLSConfig {
  SSL_CTX *ctx;   // made for the first session (MakeContext)
  char *ca_file;  // or NULL
  bool verify;
  bool broken;    // the context could not be made: every session fails
  char error[256];
};

struct TLSSession {
  SSL *ssl;
  bool certificate_failed;
  bool failed;    // a call failed: the session is not to be resumed
  char key[300];  // the server's entry in the session cache
  char reason[256];
};

// A new session (TLS 1.3 sends them after the handshake): it replaces the
// server's entry.
static int NewSession(SSL *ssl, SSL_SESSION *ssl_session) {
  auto *session = static_cast<TLSSession *>(SSL_get_app_data(ssl));
  SessionCache *cache = CacheOf(SSL_get_SSL_CTX(ssl));
  if (session == nullptr || cache == nullptr || session->key[0] == '\0') return 0;
  auto [it, fresh] = cache->try_emplace(session->key, ssl_session);
  if (!fresh) {
    SSL_SESSION_free(it->second);
    it->second = ssl_session;
  }
  return 1;
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the
// peer has gone; this one sends with MSG_NOSIGNAL, as plain streams do, so a
// vanished server is an error and never ends the program.
static int SendWithoutSignal(BIO *bio, const char *data, int length) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  errno = 0;
  ssize_t n = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  BIO_clear_retry_flags(bio);
  if (n <= 0 && BIO_sock_should_retry(static_cast<int>(n))) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

static BIO_METHOD *SocketMethod() {
  static BIO_METHOD *method = [] {
    const BIO_METHOD *socket = BIO_s_socket();
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "vorlane socket");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, SendWithoutSignal);
    BIO_meth_set_read(m, BIO_meth_get_read(socket));
    BIO_meth_set_puts(m, BIO_meth_get_puts(socket));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket));
    BIO_meth_set_create(m, BIO_meth_get_create(socket));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket));
    return m;
  }();
  return method;
}

// The first error OpenSSL queued, or fallback; the queue is emptied.
static void TakeError(char *out, size_t size, const char *fallback) {
  unsigned long code = ERR_get_error();
  if (code != 0) {
    const char *reason = ERR_reason_error_string(code);
    std::snprintf(out, size, "%s", reason ? reason : fallback);
  } else {
    std::snprintf(out, size, "%s", fallback);
  }
  ERR_clear_error();
}

// Loading the system's store parses every certificate in it, which costs
// more than the rest of start-up: the context is made for the first
// connection that needs it, not when the handler registers.
static bool MakeContext(TLSConfig *config) {
  if (config->ctx != nullptr) return true;
  if (config->broken) return false;
  ERR_clear_error();
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    TakeError(config->error, sizeof config->error, "cannot set up TLS");
  } else {
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Servers that close without a close_notify are common; a document cut
    // short that way is caught by its announced length, as over plain HTTP.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // A write that could not finish is retried from where it stopped, which
    // with partial writes is a later part of the caller's buffer.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(ctx, config->verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    // Sessions are kept per server here, so a new connection to a server
    // seen before resumes instead of a full handshake.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, NewSession);
    if (CacheIndex() >= 0) SSL_CTX_set_ex_data(ctx, CacheIndex(), new SessionCache());
    if (config->verify) SSL_CTX_set_default_verify_paths(ctx);
    if (config->ca_file != nullptr && SSL_CTX_load_verify_locations(ctx, config->ca_file, nullptr) != 1) {
      std::snprintf(config->error, sizeof config->error, "cannot read certificates from %s", config->ca_file);
      ERR_clear_error();
      SSL_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  if (ctx == nullptr) {
    config->broken = true;
    std::fprintf(stderr, "https: %s; https URLs cannot be fetched\n", config->error);
    return false;
  }
  config->ctx = ctx;
  return true;
}

TLSConfig *TLSConfigCreate(const char *ca_file, bool verify, char *error, size_t error_size) {
  if (ca_file != nullptr) {
    std::FILE *file = std::fopen(ca_file, "r");
    if (file == nullptr) {
      std::snprintf(error, error_size, "cannot read certificates from %s", ca_file);
      return nullptr;
    }
    std::fclose(file);
  }
  auto *config = static_cast<TLSConfig *>(MemCalloc(1, sizeof(TLSConfig)));
  config->verify = verify;
  if (ca_file != nullptr) {
    config->ca_file = static_cast<char *>(MemAlloc(std::strlen(ca_file) + 1));
    std::strcpy(config->ca_file, ca_file);
  }
  return config;
}

void TLSConfigDestroy(TLSConfig *config) {
  if (config == nullptr) return;
  SSL_CTX_free(config->ctx);
  MemFree(config->ca_file);
  MemFree(config);
}

bool TLSConfigVerifies(const TLSConfig *config) { return config->verify; }

static bool IsAddress(const char *host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host, buffer) == 1 || inet_pton(AF_INET6, host, buffer) == 1;
}

TLSSession *TLSSessionCreate(TLSConfig *config, int fd, const char *host) {
  if (!MakeContext(config)) return nullptr;
  ERR_clear_error();
  SSL *ssl = SSL_new(config->ctx);
  BIO *bio = SocketMethod() ? BIO_new(SocketMethod()) : nullptr;
  if (ssl == nullptr || bio == nullptr) {
    SSL_free(ssl);
    BIO_free(bio);
    ERR_clear_error();
    return nullptr;
  }
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  SSL_set_connect_state(ssl);
  bool ok = true;
  if (IsAddress(host)) {
    // No name to send; the certificate must name the address.
    if (config->verify) ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
  } else {
    ok = SSL_set_tlsext_host_name(ssl, host) == 1;
    if (ok && config->verify) {
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      ok = SSL_set1_host(ssl, host) == 1;
    }
  }
  if (!ok) {
    SSL_free(ssl);
    ERR_clear_error();
    return nullptr;
  }
  auto *session = static_cast<TLSSession *>(MemCalloc(1, sizeof(TLSSession)));
  session->ssl = ssl;
  SSL_set_app_data(ssl, session);
  // The server is its name and the port connected to.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
    port = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
  std::snprintf(session->key, sizeof session->key, "%s %d", host, port);
  if (SessionCache *cache = CacheOf(config->ctx)) {
    auto found = cache->find(session->key);
    if (found != cache->end()) SSL_set_session(ssl, found->second);
  }
  return session;
}

bool TLSSessionResumed(const TLSSession *session) { return SSL_session_reused(session->ssl) == 1; }

void TLSSessionDestroy(TLSSession *session) {
  if (session == nullptr) return;
  // Nothing may reach the record once it is gone.
  SSL_set_app_data(session->ssl, nullptr);
  // OpenSSL takes a connection freed without a shutdown for a broken one
  // and will not resume its session. One that ended well (the client
  // closes once a document is whole) is marked shut down, quietly: no
  // alert goes to the server.
  if (!session->failed && SSL_is_init_finished(session->ssl)) {
    SSL_set_quiet_shutdown(session->ssl, 1);
    SSL_shutdown(session->ssl);
  }
  SSL_free(session->ssl);
  MemFree(session);
}

// What an SSL call's result means; a failure fills the session's reason.
static TLSResult Classify(TLSSession *session, int result) {
  int error = SSL_get_error(session->ssl, result);
  switch (error) {
    case SSL_ERROR_NONE:
      return TLSResult::done;
    case SSL_ERROR_WANT_READ:
      return TLSResult::want_read;
    case SSL_ERROR_WANT_WRITE:
      return TLSResult::want_write;
    case SSL_ERROR_ZERO_RETURN:
      return TLSResult::closed;
    default:
      break;
  }
  session->failed = true;
  long verified = SSL_get_verify_result(session->ssl);
  if (verified != X509_V_OK) {
    session->certificate_failed = true;
    std::snprintf(session->reason, sizeof session->reason, "%s", X509_verify_cert_error_string(verified));
    ERR_clear_error();
  } else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    std::snprintf(session->reason, sizeof session->reason, "%s",
                  errno != 0 ? std::strerror(errno) : "the connection ended");
  } else {
    TakeError(session->reason, sizeof session->reason, "protocol error");
  }
  return TLSResult::failed;
}

TLSResult TLSHandshake(TLSSession *session) {
  ERR_clear_error();
  errno = 0;
  return Classify(session, SSL_do_handshake(session->ssl));
}

static int Clamp(size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

TLSResult TLSRead(TLSSession *session, char *buffer, size_t length, size_t *n) {
  ERR_clear_error();
  errno = 0;
  int result = SSL_read(session->ssl, buffer, Clamp(length));
  if (result > 0) {
    *n = static_cast<size_t>(result);
    return TLSResult::done;
  }
  *n = 0;
  TLSResult r = Classify(session, result);
  return r == TLSResult::done ? TLSResult::closed : r;
}

TLSResult TLSWrite(TLSSession *session, const char *buffer, size_t length, size_t *n) {
  ERR_clear_error();
  errno = 0;
  int result = SSL_write(session->ssl, buffer, Clamp(length));
  if (result > 0) {
    *n = static_cast<size_t>(result);
    return TLSResult::done;
  }
  *n = 0;
  TLSResult r = Classify(session, result);
  // A write never ends the connection on its own: the peer closing shows
  // up as an error here.
  if (r == TLSResult::closed || r == TLSResult::done) {
    std::snprintf(session->reason, sizeof session->reason, "the connection ended");
    return TLSResult::failed;
  }
  return r;
}

bool TLSHasBuffered(TLSSession *session) { return SSL_has_pending(session->ssl) == 1; }

const char *TLSFailure(const TLSSession *session, bool *certificate) {
  if (certificate) *certificate = session->certificate_failed;
  return session->reason[0] ? session->reason : "unknown error";
}

const char *TLSVersion(const TLSSession *session) { return SSL_get_version(session->ssl); }
