// Pages of inline images, as the program shows them: for each page a fresh
// process (this program again, started anew) builds the program's context, opens a browser window on the file
// and runs the event loop until the page is laid out and every image on it
// has ended (its last row on the server), then exits. Its CPU time and peak
// resident memory are printed next to those of the same process showing a
// blank page (the start-up cost). Needs a display.
//
//   bench_inline_bench [CORPUS_DIR]   (default: $VORLANE_CORPUS, else a fresh
//                                      run of gen_corpus.py into a temporary
//                                      folder; needs ImageMagick)
//
// Pages: gifs_200.html (200 small GIFs with WIDTH and HEIGHT), bigimg.html (a
// 4000 x 3000 JPEG and PNG at natural size), and the same 200 GIFs without
// their sizes (made here from gifs_200.html), which lays out image by image,
// and those ten times over on one page.
#include <X11/Intrinsic.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "app/main.h"
#include "browser/head.h"
#include "browser/stack.h"
#include "foundation/context.h"
#include "html/html.h"
#include "html/inline.h"
#include "html/module.h"
#include "pipeline/request.h"
#include "view/render.h"
#include "corpus.h"

namespace {

void Wake(XtPointer, XtIntervalId *) {}

bool Done(Head *head) {
  Render *r = StackGetRender(head->stack);
  if (r == nullptr || head->stack->pending != nullptr) return false;
  auto *info = static_cast<HTMLInfo *>(r->instance);
  return info->ended && info->root != nullptr && info->root->phase == HTMLPhase::Done &&
         info->delay_count == 0 && HTMLInlinesSettled(info);
}

// The child's work: show the page. Exit status 0 once all of it is there.
int Show(const std::string &path) {
  int argc = 1;
  char name[] = "inline-bench";
  char *argv[] = {name, nullptr};
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  const std::string url = "file:" + path;
  Head *head = HeadCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), nullptr);
  for (int spins = 0; !Done(head); spins++) {
    if (spins > 2000000) return 1;
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 5, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
  XSync(ctx->display, False);
  return 0;
}

struct Cost {
  double cpu = -1;
  double mb = 0;
};

Cost Measure(const std::string &path) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "bench_inline_bench", "--show", path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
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

void Report(const char *what, const std::string &path, const char *peer) {
  Cost best = Measure(path);
  for (int i = 1; i < 3; i++) {
    const Cost c = Measure(path);
    if (c.cpu >= 0 && (best.cpu < 0 || c.cpu < best.cpu)) best = c;
  }
  if (best.cpu < 0) {
    std::printf("%-26s failed\n", what);
    return;
  }
  std::printf("%-26s %7.3f s CPU %8.1f MB peak RSS   %s\n", what, best.cpu, best.mb, peer);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--show") return Show(argv[2]);
  std::string dir = argc > 1 ? argv[1] : "";
  if (dir.empty() && std::getenv("VORLANE_CORPUS") != nullptr) dir = std::getenv("VORLANE_CORPUS");
  if (dir.empty()) {
    char tmpl[] = "/tmp/inline-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    dir = tmpl;
    const std::string script = BenchCorpusScript(nullptr);
    const std::string cmd = "python3 '" + script + "' '" + dir +
                            "' --text-mb 0.01 --small-text-mb 0 --plain-mb 0.01 --rows 1 >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not generate the pages into %s\n", dir.c_str());
      return 1;
    }
  }
  const std::string gifs = BenchReadFile(dir + "/gifs_200.html");
  if (gifs.empty()) {
    std::fprintf(stderr, "no gifs_200.html in %s\n", dir.c_str());
    return 1;
  }
  const std::string unsized = dir + "/gifs_200_unsized.html";
  {
    const std::string page = std::regex_replace(gifs, std::regex(R"( width="\d+" height="\d+")"), "");
    FILE *f = std::fopen(unsized.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
  }
  // The same pictures ten times over: the cost per picture stays the same
  // however many a page has.
  const std::string many = dir + "/gifs_2000_unsized.html";
  {
    const std::string page = BenchReadFile(unsized);
    const size_t body = page.find("<img");
    std::string out = page.substr(0, body);
    for (int i = 0; i < 10 && body != std::string::npos; i++) out += page.substr(body);
    FILE *f = std::fopen(many.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
  std::printf("%-26s %13s %20s   %s\n", "page", "CPU", "memory", "lightest peer");
  Report("blank.html (start-up)", dir + "/blank.html", "0.03 s / 13 MB");
  Report("gifs_200.html", dir + "/gifs_200.html", "0.05 s / 22 MB");
  Report("gifs_200, without sizes", unsized, "");
  Report("the same ten times", many, "");
  Report("bigimg.html", dir + "/bigimg.html", "0.31 s / 122 MB");
  return 0;
}
