// Fetches a 200 MB body from a loopback server through the HTTP handler, once
// with Content-Length and once without, next to curl of the same URLs, and
// prints the times and the peak resident set size of each fetch. A third
// fetch of 1 GiB without Content-Length shows the document limit (512 MiB by
// default) bounding memory: it stops there.
//
// The server is a child process of this program; it marks its replies
// "Pragma: no-cache" so that no disk cache gets a copy of the body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

static void Serve(int listener) {
  static char block[1 << 20];
  std::memset(block, 'x', sizeof(block));
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    bool with_length = request.find("GET /length") == 0;
    size_t size = request.find("GET /huge") == 0 ? kHugeSize : kBodySize;
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nPragma: no-cache\r\n";
    if (with_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
    head += "\r\n";
    bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    for (size_t sent = 0; ok && sent < size;) {
      size_t n = std::min(sizeof(block), size - sent);
      ssize_t w = write(fd, block, n);
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
    close(fd);
  }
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
};

static void OnInit(Data *, void *) {}
static void OnAdd(void *) {}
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

static double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

static void Fetch(BrowserContext *ctx, const std::string &url, const char *label, size_t size = kBodySize) {
  ResetPeakRSS();
  long before = PeakRSSKiB();
  Result r;
  auto start = std::chrono::steady_clock::now();
  Request *request = RequestCreate(ctx, url.c_str(), nullptr);
  r.data = DataCreate(ctx, request, &kCallbacks, &r);
  while (r.data && !r.ended && !r.stopped) XtAppProcessEvent(ctx->app, XtIMAll);
  double vorlane = Seconds(start);
  long peak = PeakRSSKiB();
  if (r.data) DataDestroy(r.data);

  start = std::chrono::steady_clock::now();
  std::string command = "curl -s -o /dev/null '" + url + "'";
  int status = std::system(command.c_str());
  double curl = Seconds(start);

  std::printf("%-22s vorlane %7.3f s (%7.1f MB/s, %zu bytes, peak RSS %ld MiB, %+ld MiB)   "
              "curl %7.3f s%s\n",
              label, vorlane, r.ended ? static_cast<double>(size) / (1024.0 * 1024.0) / vorlane : 0.0,
              r.length, peak / 1024, (peak - before) / 1024, curl,
              status == 0 ? "" : " (curl failed)");
  if (r.stopped) std::printf("%-22s stopped: %s\n", "", r.message.c_str());
}

int main(int argc, char **argv) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
  listen(listener, 8);
  int port = ntohs(sa.sin_port);
  pid_t server = fork();
  if (server == 0) {
    Serve(listener);
    _exit(0);
  }
  close(listener);

  setenv("VORLANE_DBFILES", "", 1);
  for (const char *name : {"http_proxy", "all_proxy"}) unsetenv(name);
  BrowserContext *ctx = ContextCreate(&argc, argv, false);
  if (!ctx) return 1;
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("HTTP fetch of %zu MiB from loopback\n", kBodySize >> 20);
  Fetch(ctx, base + "/length", "with Content-Length");
  Fetch(ctx, base + "/nolength", "without Content-Length");
  Fetch(ctx, base + "/huge", "1 GiB, no length", kHugeSize);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  ContextDestroy(ctx);
  return 0;
}
