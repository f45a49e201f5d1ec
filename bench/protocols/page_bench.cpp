// gifs_200.html (a page of 200 small pictures) over HTTP and over https from
// nginx on loopback (keep-alive on), as the peer browsers were measured: the
// program started on the URL until it is idle, its CPU time and peak memory
// the best of three runs, beside blank.html over HTTP (the start-up cost)
// and the lightest peer's figure for the page over HTTP. The connections
// each run opened are counted in nginx's log. Needs a display and nginx.
//
//   bench_page_bench [CORPUS_DIR]   (default: a fresh run of gen_corpus.py)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "../html/corpus.h"

namespace {

// The lightest peer, gifs_200 over HTTP (shared/corpus/README.md).
constexpr double kPeerSeconds = 0.07;

// A line counts only once its line feed is read: "a\nb" gives just "a". A log entry still being
// written is therefore left out.
std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  std::string text = BenchReadFile(path), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

bool CanConnect(int port) {
  // /dev/tcp is a redirection bash handles itself, so bash is named explicitly rather than relying
  // on the shell that system() starts. The exit status tells whether the connection opened.
  std::string command = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " 2>/dev/null";
  return std::system(("bash -c '" + command + "'").c_str()) == 0;
}

// Requests and distinct connections logged since line mark.
void Count(const std::string &log, size_t mark, size_t *requests, size_t *connections) {
  std::vector<std::string> lines = Lines(log);
  std::set<std::string> ids;
  *requests = 0;
  for (size_t i = mark; i < lines.size(); i++) {
    // The log format puts the connection's number before the first blank, and a kept-alive
    // connection repeats it on each request. Lines starting 7, 7 and 8 give three requests and two
    // connections.
    ids.insert(lines[i].substr(0, lines[i].find(' ')));
    ++*requests;
  }
  *connections = ids.size();
}

}  // namespace

// Everything made here lives under one temporary directory, removed at the end. A corpus named on
// the command line lies outside it and is kept.
int main(int argc, char **argv) {
  // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer to
  // a literal.
  char tmpl[] = "/tmp/vorlane-page-bench-XXXXXX";
  const std::string work = mkdtemp(tmpl);
  std::string corpus = argc > 1 ? argv[1] : work + "/corpus";
  if (argc <= 1) {
    mkdir(corpus.c_str(), 0755);
    const std::string cmd = "python3 '" + BenchCorpusScript(nullptr) + "' '" + corpus +
                            "' --text-mb 0.01 --small-text-mb 0 --plain-mb 0.01 --rows 1 >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not generate the pages into %s\n", corpus.c_str());
      return 1;
    }
  }
  if (BenchReadFile(corpus + "/gifs_200.html").empty()) {
    std::fprintf(stderr, "no gifs_200.html in %s\n", corpus.c_str());
    return 1;
  }
  // The certificate is self-signed, so it can serve as its own CA file below. The alternative name
  // carries the IP address because the https URL names the host by address, and -nodes leaves the
  // key without a passphrase for nginx to ask for.
  const std::string cert = "cd '" + work +
                           "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  if (std::system(cert.c_str()) != 0) return 1;
  // The process id spreads concurrent runs over ports 20000 to 39999, with TLS one above: id
  // 123456 gives 23456 and 23457.
  const int port = 20000 + getpid() % 20000, tls_port = port + 1;
  const std::string log = work + "/access.log";
  // With no daemon and no master process, the forked child is the server itself, so its pid can be
  // signalled and waited for. The temp paths keep nginx out of system directories an ordinary user
  // may not write to.
  std::string conf = "daemon off;\nmaster_process off;\npid " + work + "/nginx.pid;\nerror_log " + work +
                     "/error.log;\nevents { worker_connections 256; }\nhttp {\n"
                     "  log_format conn '$connection $request';\n  access_log " + log + " conn;\n"
                     "  client_body_temp_path " + work + "/b;\n  proxy_temp_path " + work + "/p;\n"
                     "  fastcgi_temp_path " + work + "/f;\n  uwsgi_temp_path " + work + "/u;\n"
                     "  scgi_temp_path " + work + "/s;\n"
                     "  types { text/html html; image/gif gif; image/png png; image/jpeg jpg; }\n"
                     "  keepalive_timeout 60s;\n  keepalive_requests 10000;\n"
                     "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n"
                     "    listen 127.0.0.1:" + std::to_string(tls_port) + " ssl;\n"
                     "    ssl_certificate " + work + "/cert.pem;\n    ssl_certificate_key " + work + "/key.pem;\n"
                     "    root " + corpus + ";\n  }\n}\n";
  if (FILE *f = std::fopen((work + "/nginx.conf").c_str(), "w")) {
    std::fputs(conf.c_str(), f);
    std::fclose(f);
  }
  const pid_t nginx = fork();
  if (nginx == 0) {
    execlp("nginx", "nginx", "-p", work.c_str(), "-c", (work + "/nginx.conf").c_str(), "-e",
           (work + "/error.log").c_str(), static_cast<char *>(nullptr));
    // Reached only if the PATH search failed, as exec returns only on failure.
    execl("/usr/sbin/nginx", "nginx", "-p", work.c_str(), "-c", (work + "/nginx.conf").c_str(), "-e",
          (work + "/error.log").c_str(), static_cast<char *>(nullptr));
    // _exit keeps the child from flushing output buffers copied from the parent.
    _exit(127);
  }
  // Up to 200 waits of 25 ms, about 5 seconds plus the time of the probes.
  for (int i = 0; i < 200 && !CanConnect(port); i++) usleep(25000);
  if (!CanConnect(port)) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  const std::string resources = work + "/resources";
  if (FILE *f = std::fopen(resources.c_str(), "w")) {
    std::fprintf(f, "https.caFile: %s/cert.pem\n", work.c_str());
    std::fclose(f);
  }
  // Set before the measured runs, since child processes inherit the environment. A proxy left set
  // could divert the loopback requests from nginx.
  setenv("VORLANE_DBFILES", resources.c_str(), 1);
  for (const char *name : {"http_proxy", "https_proxy", "all_proxy"}) unsetenv(name);

  const std::string program = BenchProgram();
  const std::string http = "http://127.0.0.1:" + std::to_string(port);
  const std::string https = "https://127.0.0.1:" + std::to_string(tls_port);
  std::printf("%-28s %9s %10s %9s %12s   %s\n", "page", "CPU", "peak", "requests", "connections",
              "lightest peer (goal: at most half)");
  struct Page {
    const char *label;
    std::string url;
    bool peer;
  } pages[] = {
      {"blank.html over HTTP", http + "/blank.html", false},
      {"gifs_200.html over HTTP", http + "/gifs_200.html", true},
      {"gifs_200.html over https", https + "/gifs_200.html", false},
  };
  double blank = 0;
  for (auto &p : pages) {
    // Taken before the runs, so requests logged for earlier pages are not counted.
    size_t mark = Lines(log).size();
    BenchRun best = BenchBest(program, p.url);
    size_t requests = 0, connections = 0;
    Count(log, mark, &requests, &connections);
    // The first row supplies the start-up cost, so blank.html must stay first in the table.
    if (blank == 0) blank = best.cpu_seconds;
    // The log covers all three runs, hence the division: 603 requests print as 201, and 8
    // connections as 2.7.
    std::printf("%-28s %7.3f s %7.1f MB %9zu %12.1f", p.label, best.cpu_seconds, best.peak_mb, requests / 3,
                static_cast<double>(connections) / 3.0);
    // For example, 0.050 s with a blank page of 0.015 s gives 0.71 x the peer, and 0.50 x without
    // start-up.
    if (p.peer)
      std::printf("   %.2f s, goal %.3f s: %.2f x the peer (%.2f x without start-up)", kPeerSeconds,
                  kPeerSeconds / 2, best.cpu_seconds / kPeerSeconds, (best.cpu_seconds - blank) / kPeerSeconds);
    std::printf("\n");
  }
  kill(nginx, SIGTERM);
  // Waiting ensures nginx has exited before its directory is deleted.
  waitpid(nginx, nullptr, 0);
  std::system(("rm -rf '" + work + "'").c_str());
  return 0;
}
