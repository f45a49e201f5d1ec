// Helpers for tests that fetch through the real pipeline from servers they
// start themselves: a consumer that records every callback, child processes
// on loopback ports, and typing into the authorization prompt.
#pragma once

#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "browser/auth.h"
#include "browser/head_helpers.h"
#include "foundation/mime.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "testutil.h"
#include "widgets/TextField.h"

namespace fh {

// Everything one consumer was told.
struct Fetch {
  Data *data = nullptr;
  bool inited = false, ended = false, stopped = false;
  int adds = 0;
  std::string stop_message;
  std::vector<std::string> messages;
  std::string body, content_type, x_url;
  bool cacheable = false, from_cache = false;
};

inline void FetchInit(Data *, void *closure) { static_cast<Fetch *>(closure)->inited = true; }
inline void FetchAdd(void *closure) { static_cast<Fetch *>(closure)->adds++; }
inline void FetchEnd(void *closure) {
  auto *f = static_cast<Fetch *>(closure);
  f->ended = true;
  const char *bytes = nullptr;
  size_t length = 0;
  MIMEHeader *mime = nullptr;
  DataGetData(f->data, &bytes, &length, &mime);
  f->body.assign(bytes ? bytes : "", length);
  const char *type = DataGetField(f->data, "content-type");
  const char *url = DataGetField(f->data, "x-url");
  f->content_type = type ? type : "";
  f->x_url = url ? url : "";
  f->cacheable = f->data->source->cacheable;
  f->from_cache = f->data->source->from_cache;
}
inline void FetchStop(void *closure, const char *message) {
  auto *f = static_cast<Fetch *>(closure);
  f->stopped = true;
  f->stop_message = message ? message : "(null)";
}
inline void FetchMessage(void *closure, const char *text) {
  static_cast<Fetch *>(closure)->messages.push_back(text);
}

inline const DataCallbacks kCallbacks = {nullptr, FetchInit, FetchAdd, FetchEnd, FetchStop,
                                         FetchMessage};

// The fetches of one test, released at its end.
class Fetches {
 public:
  explicit Fetches(BrowserContext **ctx) : ctx_(ctx) {}
  ~Fetches() { Clear(); }
  void Clear() {
    for (auto &f : list_) {
      if (f->data) DataDestroy(f->data);
    }
    list_.clear();
  }
  // Starts a fetch of url (reload set when asked); data is NULL when the
  // source could not start.
  Fetch *Start(const std::string &url, bool reload = false) {
    Request *request = RequestCreate(*ctx_, url.c_str(), nullptr);
    EXPECT_NE(request, nullptr) << url;
    list_.push_back(std::make_unique<Fetch>());
    Fetch *f = list_.back().get();
    if (!request) return f;
    RequestSetReload(request, reload);
    f->data = DataCreate(*ctx_, request, &kCallbacks, f);
    return f;
  }
  bool Wait(Fetch *f, int ms = 10000) {
    return TestRunUntil((*ctx_)->app, [&] { return f->ended || f->stopped; }, ms);
  }
  // Starts and waits for the end.
  Fetch *Get(const std::string &url, bool reload = false) {
    Fetch *f = Start(url, reload);
    if (f->data) {
      EXPECT_TRUE(Wait(f)) << url;
    }
    return f;
  }

 private:
  BrowserContext **ctx_;
  std::vector<std::unique_ptr<Fetch>> list_;
};

// ---- child processes --------------------------------------------------------

struct Child {
  pid_t pid = -1;
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Starts argv with its standard output on a pipe; returns the read end.
inline int Spawn(Child *child, const std::vector<std::string> &argv) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  child->pid = fork();
  if (child->pid == 0) {
    // A test program that aborts must not leave its server running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  return fds[0];
}

// Starts a server that prints "PORT <n>" first; returns n, or 0.
inline int SpawnServer(Child *child, const std::vector<std::string> &argv) {
  int out = Spawn(child, argv);
  if (out < 0) return 0;
  FILE *f = fdopen(out, "r");
  char line[64] = "";
  int port = 0;
  if (fgets(line, sizeof line, f)) std::sscanf(line, "PORT %d", &port);
  fclose(f);
  return port;
}

inline bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
  close(fd);
  return ok;
}

inline int FreePort() { return TestClosedPort(); }

// ---- nginx ---------------------------------------------------------------------

inline std::string FindNginx() {
  for (const char *p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// nginx in the foreground with the given server blocks, its files in dir.
class Nginx {
 public:
  // Waits until port (one of the servers') takes connections.
  bool Start(const std::string &dir, const std::string &servers, int port) {
    dir_ = dir;
    std::string binary = FindNginx();
    if (binary.empty()) return false;
    std::string conf;
    if (geteuid() == 0) conf += "user root;\n";
    conf += "daemon off;\nmaster_process off;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
            "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
            "  client_body_temp_path " + dir + "/body;\n  proxy_temp_path " + dir + "/proxy;\n"
            "  fastcgi_temp_path " + dir + "/fastcgi;\n  uwsgi_temp_path " + dir + "/uwsgi;\n"
            "  scgi_temp_path " + dir + "/scgi;\n"
            "  types { text/plain txt; text/html html; application/octet-stream bin; }\n" +
            servers + "}\n";
    TestWriteFile(dir + "/nginx.conf", conf);
    int out = Spawn(&child_, {binary, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
    if (out >= 0) close(out);
    for (int i = 0; i < 200 && !CanConnect(port); i++) usleep(25000);
    return CanConnect(port);
  }
  void Stop() { child_.Stop(); }
  std::string Log() const { return TestReadFile(dir_ + "/error.log"); }

 private:
  fh::Child child_;
  std::string dir_;
};

// ---- the authorization prompt ---------------------------------------------------

// Types the answer into the prompt's fields and presses Return in the
// password field, as a user would (a user name already shown is kept).
inline void AnswerPrompt(BrowserContext *ctx, AuthPrompt *prompt, const std::string &user,
                         const std::string &password) {
  Display *dpy = ctx->display;
  Widget dialog = XtNameToWidget(prompt->shell, "dialog");
  ASSERT_NE(dialog, nullptr);
  Widget user_w = XtNameToWidget(dialog, "username");
  Widget password_w = XtNameToWidget(dialog, "password");
  ASSERT_TRUE(user_w && password_w);
  TestRunUntil(ctx->app, [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, XtWindow(password_w), &a) && a.map_state == IsViewable;
  });
  TestRunFor(ctx->app, 50);
  char *shown = TextFieldGetString(user_w);
  bool prefilled = user == shown;
  XtFree(shown);
  if (!prefilled) {
    hh::ClickWindow(dpy, XtWindow(user_w));
    TestRunFor(ctx->app, 30);
    hh::TypeText(dpy, user);
  }
  TestRunFor(ctx->app, 30);
  hh::ClickWindow(dpy, XtWindow(password_w));
  TestRunFor(ctx->app, 30);
  hh::TypeText(dpy, password);
  hh::SendKey(dpy, XK_Return);
}

inline void PressDismiss(BrowserContext *ctx, AuthPrompt *prompt) {
  Widget dismiss = XtNameToWidget(XtNameToWidget(prompt->shell, "dialog"), "dismiss");
  ASSERT_NE(dismiss, nullptr);
  TestRunUntil(ctx->app, [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(ctx->display, XtWindow(dismiss), &a) && a.map_state == IsViewable;
  });
  hh::ClickWindow(ctx->display, XtWindow(dismiss));
}

// A listening socket that never accepts, its one-place queue already taken:
// a further connection to it never opens.
struct DeafListener {
  int listener = -1, filler = -1, port = 0;
  DeafListener() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    listen(listener, 0);
    socklen_t len = sizeof(sa);
    getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    filler = socket(AF_INET, SOCK_STREAM, 0);
    connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
  }
  ~DeafListener() {
    close(filler);
    close(listener);
  }
};

}  // namespace fh
