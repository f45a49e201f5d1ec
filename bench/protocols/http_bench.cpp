// Fetches a 200 MiB body from loopback servers through the HTTP handler, over
// http with and without Content-Length and over https, each next to curl of
// the same URL in the same run (the best of three rounds each), and prints
// the times, their ratio, the peak resident set size, the longest gap between
// two turns of the event loop and the longest wait of the consumer between
// two reports of new bytes. A last fetch of 1 GiB without Content-Length
// shows the document limit (512 MiB by default) bounding memory: it stops
// there. Then 100 MiB of text, gzip-compressed, with Content-Encoding:
// decoded as it arrives, next to curl --compressed of the same URL.
//
// The servers are child processes of this program; they mark their replies
// "Pragma: no-cache" so that no disk cache gets a copy of the body. The
// https server's certificate is made with openssl in a temporary directory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main.h"
#include "pipeline/request.h"
#include "pipeline/source.h"

static constexpr size_t kBodySize = 200u * 1024 * 1024;
static constexpr size_t kHugeSize = size_t{1} << 30;
static constexpr size_t kTextSize = 100u * 1024 * 1024;

// The compressed text the server sends for /gzip, made before it starts.
static std::string *g_gzip = nullptr;

// kTextSize bytes of lines that vary (numbers, words) as text does, gzipped.
static std::string MakeGzipText() {
  std::string text;
  text.reserve(kTextSize + 128);
  static const char *const kWords[] = {"alpha", "browser", "window", "document", "table", "picture", "river",
                                       "quiet", "number", "stream", "loopback", "header"};
  for (unsigned i = 0; text.size() < kTextSize; i++) {
    text += "line ";
    text += std::to_string(i * 2654435761u % 1000003);
    for (unsigned w = 0; w < 8; w++) {
      text += ' ';
      text += kWords[(i * 7 + w * 13 + i / 5) % 12];
    }
    text += '\n';
  }
  text.resize(kTextSize);
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

using Clock = std::chrono::steady_clock;

static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes everything, over TLS when ssl is set.
static bool WriteAll(int fd, SSL *ssl, const char *data, size_t length) {
  while (length > 0) {
    int chunk = static_cast<int>(std::min<size_t>(length, 1 << 20));
    long n = ssl ? SSL_write(ssl, data, chunk) : write(fd, data, static_cast<size_t>(chunk));
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

static void Serve(int listener, SSL_CTX *tls) {
  static char block[1 << 20];
  std::memset(block, 'x', sizeof(block));
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    SSL *ssl = nullptr;
    if (tls) {
      ssl = SSL_new(tls);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(fd);
        continue;
      }
    }
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      long n = ssl ? SSL_read(ssl, buf, sizeof(buf)) : read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    if (request.find("GET /gzip") == 0 && g_gzip) {
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n"
                         "Pragma: no-cache\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(g_gzip->size()) + "\r\n\r\n";
      if (WriteAll(fd, ssl, head.data(), head.size())) WriteAll(fd, ssl, g_gzip->data(), g_gzip->size());
      if (ssl) SSL_free(ssl);
      close(fd);
      continue;
    }
    bool with_length = request.find("GET /length") == 0;
    size_t size = request.find("GET /huge") == 0 ? kHugeSize : kBodySize;
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nPragma: no-cache\r\n";
    if (with_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
    head += "\r\n";
    bool ok = WriteAll(fd, ssl, head.data(), head.size());
    for (size_t sent = 0; ok && sent < size; sent += sizeof(block))
      ok = WriteAll(fd, ssl, block, std::min(sizeof(block), size - sent));
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close(fd);
  }
}

// A listening socket on 127.0.0.1 served by a child; returns the port.
static int StartServer(SSL_CTX *tls, pid_t *pid) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
  listen(listener, 8);
  *pid = fork();
  if (*pid == 0) {
    Serve(listener, tls);
    _exit(0);
  }
  close(listener);
  return ntohs(sa.sin_port);
}

static long PeakRSSKiB() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof(line), f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

static void ResetPeakRSS() {
  if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

struct Result {
  bool ended = false, stopped = false;
  size_t length = 0;
  Data *data = nullptr;
  std::string message;
  Clock::time_point last_add{};
  Clock::duration longest_add_wait{};
};

static void OnInit(Data *, void *closure) { static_cast<Result *>(closure)->last_add = Clock::now(); }
static void OnAdd(void *closure) {
  auto *r = static_cast<Result *>(closure);
  Clock::time_point now = Clock::now();
  r->longest_add_wait = std::max(r->longest_add_wait, now - r->last_add);
  r->last_add = now;
}
static void OnEnd(void *closure) {
  auto *r = static_cast<Result *>(closure);
  const char *bytes;
  MIMEHeader *mime;
  DataGetData(r->data, &bytes, &r->length, &mime);
  r->ended = true;
}
static void OnStop(void *closure, const char *message) {
  auto *r = static_cast<Result *>(closure);
  r->stopped = true;
  r->message = message;
}
static void OnMessage(void *, const char *) {}
static const DataCallbacks kCallbacks = {nullptr, OnInit, OnAdd, OnEnd, OnStop, OnMessage};

struct Run {
  double seconds = 0;
  Clock::duration longest_turn{}, longest_wait{};
  long peak_kib = 0, grown_kib = 0;
  bool ended = false;
  size_t length = 0;
  std::string stopped;
};

static Run FetchOnce(BrowserContext *ctx, const std::string &url) {
  ResetPeakRSS();
  long before = PeakRSSKiB();
  Result r;
  Run run;
  Clock::time_point start = Clock::now();
  Request *request = RequestCreate(ctx, url.c_str(), nullptr);
  r.data = DataCreate(ctx, request, &kCallbacks, &r);
  Clock::time_point turn = start;
  while (r.data && !r.ended && !r.stopped) {
    XtAppProcessEvent(ctx->app, XtIMAll);
    Clock::time_point now = Clock::now();
    run.longest_turn = std::max(run.longest_turn, now - turn);
    turn = now;
  }
  run.seconds = Seconds(Clock::now() - start);
  run.peak_kib = PeakRSSKiB();
  run.grown_kib = run.peak_kib - before;
  run.longest_wait = r.longest_add_wait;
  run.ended = r.ended;
  run.length = r.length;
  if (r.stopped) run.stopped = r.message.empty() ? "(no message)" : r.message;
  if (r.data) DataDestroy(r.data);
  return run;
}

static double CurlOnce(const std::string &url, const std::string &options, bool *ok) {
  Clock::time_point start = Clock::now();
  std::string command = "curl -s " + options + " -o /dev/null '" + url + "'";
  *ok = std::system(command.c_str()) == 0;
  return Seconds(Clock::now() - start);
}

// The best of kRounds fetches each, taken in turns (vorlane, curl, vorlane,
// ...) so that both see the machine in the same state; the longest turn and
// wait are the worst seen in any round.
static constexpr int kRounds = 3;

static void Fetch(BrowserContext *ctx, const std::string &url, const char *label, const std::string &curl_options,
                  size_t size = kBodySize, bool compare = true) {
  Run best, worst;
  double curl = 0;
  bool curl_ok = true;
  for (int round = 0; round < kRounds; round++) {
    Run run = FetchOnce(ctx, url);
    if (round == 0 || run.seconds < best.seconds) best = run;
    worst.longest_turn = std::max(worst.longest_turn, run.longest_turn);
    worst.longest_wait = std::max(worst.longest_wait, run.longest_wait);
    if (!compare) continue;
    bool ok = false;
    double t = CurlOnce(url, curl_options, &ok);
    curl_ok = curl_ok && ok;
    if (round == 0 || t < curl) curl = t;
  }
  std::printf("%-24s vorlane %6.3f s (%6.0f MiB/s)", label, best.seconds,
              best.ended ? static_cast<double>(size) / (1024.0 * 1024.0) / best.seconds : 0.0);
  if (compare)
    std::printf("  curl %6.3f s%s  ratio %4.2f", curl, curl_ok ? "" : " (failed)", best.seconds / curl);
  std::printf("  longest turn %5.1f ms", Seconds(worst.longest_turn) * 1000);
  // Without a length the consumers hear of the bytes at the end only.
  if (worst.longest_wait.count() > 0)
    std::printf("  longest wait for bytes %5.1f ms", Seconds(worst.longest_wait) * 1000);
  std::printf("  peak RSS %ld MiB (%+ld)\n", best.peak_kib / 1024, best.grown_kib / 1024);
  if (!best.stopped.empty()) std::printf("%-24s stopped: %s\n", "", best.stopped.c_str());
  if (best.ended && best.length != size) std::printf("%-24s only %zu bytes\n", "", best.length);
}

// A certificate for 127.0.0.1 in dir, made with openssl; the TLS server set-up.
static SSL_CTX *ServerTLS(const std::string &dir) {
  std::string command = "cd '" + dir +
                        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return nullptr;
  SSL_CTX *tls = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_file(tls, (dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(tls);
    return nullptr;
  }
  return tls;
}

int main(int argc, char **argv) {
  char dir_template[] = "/tmp/vorlane-http-bench-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  SSL_CTX *tls = ServerTLS(dir);
  g_gzip = new std::string(MakeGzipText());
  pid_t plain_server = 0, tls_server = 0;
  int port = StartServer(nullptr, &plain_server);
  int tls_port = tls ? StartServer(tls, &tls_server) : 0;

  std::string resources = dir + "/resources";
  if (FILE *f = std::fopen(resources.c_str(), "w")) {
    std::fprintf(f, "https.caFile: %s/cert.pem\n", dir.c_str());
    std::fclose(f);
  }
  setenv("VORLANE_DBFILES", resources.c_str(), 1);
  for (const char *name : {"http_proxy", "https_proxy", "all_proxy"}) unsetenv(name);
  BrowserContext *ctx = ContextCreate(&argc, argv, false);
  if (!ctx) return 1;
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("Fetch of %zu MiB from loopback\n", kBodySize >> 20);
  Fetch(ctx, base + "/length", "http, Content-Length", "");
  Fetch(ctx, base + "/nolength", "http, no length", "");
  if (tls) {
    std::string secure = "https://127.0.0.1:" + std::to_string(tls_port);
    std::string cacert = "--cacert '" + dir + "/cert.pem'";
    Fetch(ctx, secure + "/length", "https, Content-Length", cacert);
    Fetch(ctx, secure + "/nolength", "https, no length", cacert);
  } else {
    std::printf("https: no server certificate (openssl failed)\n");
  }
  Fetch(ctx, base + "/huge", "http, 1 GiB, no length", "", kHugeSize, false);
  std::printf("Fetch of %zu MiB of text sent gzip-compressed as %.1f MiB (sizes and rates count the text)\n",
              kTextSize >> 20, static_cast<double>(g_gzip->size()) / (1024.0 * 1024.0));
  Fetch(ctx, base + "/gzip", "http, gzip", "--compressed", kTextSize);

  for (pid_t pid : {plain_server, tls_server}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  ContextDestroy(ctx);
  SSL_CTX_free(tls);
  delete g_gzip;
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
