// Large pictures opened standalone: for each file, a fresh process builds the
// program's context and one top-level view, shows the file through the file
// handler and the image renderer until its last row is on the server, and
// exits; its CPU time and peak resident memory are printed next to those of
// djpeg, pngtopnm and giftopnm decoding the same file, and of the same
// process showing nothing (the start-up cost). Needs a display.
//
//   bench_bigimg_bench FILE...   (for example big_4000x3000.jpg and .png of
//                                 gen_corpus.py)
#include <X11/Shell.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/main.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "view/gui.h"
#include "view/render.h"

namespace {

struct Viewer {
  GUI *gui = nullptr;
  Render *render = nullptr;
  bool ended = false;
};

void OnInit(Data *data, void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  const RenderHooks *hooks = RenderFind(DataGetContext(data), DataGetField(data, "content-type"));
  if (hooks)
    v->render =
        RenderCreate(nullptr, v->gui, data, hooks, nullptr, nullptr, nullptr, nullptr, nullptr);
}
void OnAdd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (v->render) RenderAdd(v->render);
}
void OnEnd(void *closure) {
  auto *v = static_cast<Viewer *>(closure);
  if (v->render) RenderEnd(v->render);
  v->ended = true;
}
void OnStop(void *closure, const char *) { static_cast<Viewer *>(closure)->ended = true; }
void OnMessage(void *, const char *) {}
void Wake(XtPointer, XtIntervalId *) {}

// The child's work: show path (or nothing when it is empty). Exit status 0
// when the picture was shown.
int Show(const char *path) {
  int argc = 1;
  char name[] = "bigimg-bench";
  char *argv[] = {name, nullptr};
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (!ctx) return 1;
  Widget shell =
      XtVaAppCreateShell("vorlane", "Vorlane", applicationShellWidgetClass, ctx->display, nullptr);
  Viewer v;
  v.gui = GUICreateToplevel(ctx, shell, nullptr, nullptr);
  XtRealizeWidget(shell);
  XSync(ctx->display, False);
  if (!*path) return 0;
  static const DataCallbacks callbacks = {nullptr, OnInit, OnAdd, OnEnd, OnStop, OnMessage};
  const std::string url = std::string("file:") + path;
  Data *data = DataCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), &callbacks, &v);
  while (data && !v.ended) {
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 5, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
  XSync(ctx->display, False);
  return v.render ? 0 : 1;
}

struct Cost {
  double cpu = -1;
  double mb = 0;
};

Cost Measure(pid_t pid) {
  int status;
  rusage r{};
  wait4(pid, &status, 0, &r);
  Cost c;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    c.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
            static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    c.mb = static_cast<double>(r.ru_maxrss) / 1024.0;
  }
  return c;
}

Cost Vorlane(const char *path) {
  const pid_t pid = fork();
  if (pid == 0) _exit(Show(path));
  return Measure(pid);
}

Cost Tool(const char *tool, const char *path) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp(tool, tool, path, static_cast<char *>(nullptr));
    _exit(127);
  }
  return Measure(pid);
}

void Print(const char *what, const Cost &c) {
  if (c.cpu < 0)
    std::printf("  %-28s failed\n", what);
  else
    std::printf("  %-28s %6.3f s CPU  %7.1f MB peak RSS\n", what, c.cpu, c.mb);
}

const char *ToolFor(const std::string &path) {
  const std::string ext = path.substr(path.rfind('.') + 1);
  if (ext == "jpg" || ext == "jpeg") return "djpeg";
  if (ext == "png") return "pngtopnm";
  if (ext == "gif") return "giftopnm";
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  std::printf("start-up, showing nothing:\n");
  Print("vorlane", Vorlane(""));
  for (int i = 1; i < argc; i++) {
    std::printf("%s:\n", argv[i]);
    Print("vorlane (standalone)", Vorlane(argv[i]));
    if (const char *tool = ToolFor(argv[i])) Print(tool, Tool(tool, argv[i]));
  }
  return 0;
}
