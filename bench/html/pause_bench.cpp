// The longest turn of the event loop while a head loads and lays out pages
// of the shapes that hold it longest: an unterminated comment, line ends in
// PRE, a long list, a long PLAINTEXT and a long page of paragraphs. Each page
// is a local file; the loop is turned one event at a time (a timer every 5 ms
// keeps it turning) and the longest single turn is what a reader would wait
// for an answer to a click or a scroll. The goal is about 20 ms per turn.
// Prints, per shape: the input size, the longest turn, the number of turns
// and the CPU time to idle.
//
// Needs an X display (run it under scripts/with-xvfb).
//
//   bench_pause_bench [SHAPE...]   (shapes: comment pre list plaintext paragraphs)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main.h"
#include "browser/head.h"
#include "browser/stack.h"
#include "html/html.h"
#include "html/module.h"
#include "pipeline/request.h"
#include "view/render.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Wake(XtPointer, XtIntervalId *) {}

HTMLInfo *Shown(Head *head) {
  Render *r = StackGetRender(head->stack);
  return r != nullptr ? static_cast<HTMLInfo *>(r->instance) : nullptr;
}

struct Shape {
  const char *name;
  std::string (*make)();
};

std::string Comment() {
  std::string s = "<title>comment</title><p>before<!-- never closed ";
  while (s.size() < 4'000'000) s += "text in a comment that is never closed - ";
  return s;
}

std::string Pre() {
  std::string s = "<title>pre</title><pre>";
  s.append(5'000'000, '\n');
  return s + "</pre>";
}

std::string List() {
  std::string s = "<title>list</title><ul>\n";
  for (int i = 0; i < 100000; i++) s += "<li>item " + std::to_string(i) + "\n";
  return s + "</ul>";
}

std::string Plaintext() {
  std::string s = "<title>plaintext</title><plaintext>";
  while (s.size() < 9'000'000) s += "a line of plain text, shown as it is, <b>tags</b> too\n";
  return s;
}

std::string Paragraphs() {
  std::string s = "<title>paragraphs</title>\n";
  while (s.size() < 32'000'000)
    s += "<p>A paragraph of ordinary words that fill a line or two of the window, "
         "set in the default font, with nothing special in it at all.\n";
  return s;
}

const Shape kShapes[] = {{"comment", Comment},
                         {"pre", Pre},
                         {"list", List},
                         {"plaintext", Plaintext},
                         {"paragraphs", Paragraphs}};

// Loads path in a new head and turns the loop until the page is laid out,
// timing each turn.
bool Measure(BrowserContext *ctx, const std::string &path, double *longest, long *turns,
             double *wall) {
  *longest = 0;
  *turns = 0;
  const auto start = Clock::now();
  Head *head = HeadCreate(ctx, RequestCreate(ctx, ("file:" + path).c_str(), nullptr), nullptr);
  *longest = Seconds(start);  // the head's creation is a turn of its own
  // Laid out: all data in, and no slice of layout still to come.
  auto laid_out = [head] {
    const HTMLInfo *info = Shown(head);
    return info != nullptr && info->ended && info->resume_task == nullptr && head->stack->pending == nullptr;
  };
  while (!laid_out()) {
    if (Seconds(start) > 300) return false;
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 5, Wake, nullptr);
    const auto t = Clock::now();
    XtAppProcessEvent(ctx->app, XtIMAll);
    *longest = std::max(*longest, Seconds(t));
    ++*turns;
    XtRemoveTimeOut(id);
  }
  XSync(ctx->display, False);
  while (XtAppPending(ctx->app)) {
    const auto t = Clock::now();
    XtAppProcessEvent(ctx->app, XtIMAll);
    *longest = std::max(*longest, Seconds(t));
    ++*turns;
  }
  *wall = Seconds(start);
  HeadDestroy(head);
  XSync(ctx->display, False);
  while (XtAppPending(ctx->app)) XtAppProcessEvent(ctx->app, XtIMAll);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<const Shape *> chosen;
  for (int i = 1; i < argc; i++)
    for (const Shape &s : kShapes)
      if (std::strcmp(argv[i], s.name) == 0) chosen.push_back(&s);
  if (chosen.empty())
    for (const Shape &s : kShapes) chosen.push_back(&s);

  char dir_template[] = "/tmp/vorlane-bench-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string resources = std::string(dir) + "/resources";
  FILE *f = std::fopen(resources.c_str(), "w");
  if (f == nullptr) return 1;
  std::fclose(f);
  setenv("VORLANE_DBFILES", resources.c_str(), 1);

  static char name[] = "pause_bench";
  static char *xargv[] = {name, nullptr};
  int xargc = 1;
  BrowserContext *ctx = ContextCreate(&xargc, xargv, true);
  if (ctx == nullptr) return 1;
  ContextAddWindow(ctx);

  int status = 0;
  std::printf("goal: longest turn about 20 ms\n");
  for (const Shape *shape : chosen) {
    const std::string page = std::string(dir) + "/" + shape->name + ".html";
    const std::string html = shape->make();
    f = std::fopen(page.c_str(), "w");
    if (f == nullptr) return 1;
    std::fwrite(html.data(), 1, html.size(), f);
    std::fclose(f);
    double longest = 0, wall = 0;
    long turns = 0;
    const double cpu0 = CpuSeconds();
    if (!Measure(ctx, page, &longest, &turns, &wall)) {
      std::fprintf(stderr, "%s: the page was not laid out\n", shape->name);
      status = 1;
    } else {
      std::printf("%-10s %6.1f MB: longest turn %7.1f ms, %6ld turns, CPU %.2f s, wall %.2f s\n",
                  shape->name, html.size() / 1e6, longest * 1e3, turns, CpuSeconds() - cpu0,
                  wall);
    }
    std::fflush(stdout);
    std::remove(page.c_str());
  }
  std::remove(resources.c_str());
  rmdir(dir);
  return status;
}
