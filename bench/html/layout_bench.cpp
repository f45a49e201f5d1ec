// Layout and first paint of the long text pages of gen_corpus.py.
//
// 1. The program from start to idle, as the peer browsers were measured: for
//    text_0p5mb.html, text_2mb.html and the same text at 8 MB, the vorlane
//    binary is started on the page and watched until it has used no CPU for
//    half a second; printed are its CPU seconds and peak resident memory
//    (VmHWM), next to the plain text renderer on the same bytes (the page
//    copied to a .txt file). Needs a display: run under scripts/with-xvfb.
// 2. Layout alone, in this process: documents without a view (with the
//    server's fonts when there is a display) of 1, 2, 4 and 8 MB, the time
//    of the end of data (closing the tree and laying it out) per MB, so that
//    the cost per byte shows whether it stays flat; a find of a word at the
//    end of each page; and a flow of 25 000 and 100 000 small left floats
//    with a line of text each.
//
//   bench_layout_bench [path/to/gen_corpus.py]
//   (default: $VORLANE_CORPUS_GEN, else /work/shared/corpus/gen_corpus.py;
//   the program: $VORLANE_BINARY, else vorlane next to this benchmark)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "app/main.h"
#include "foundation/context.h"
#include "html/find.h"
#include "html/flow.h"
#include "html/html.h"
#include "html/layout.h"
#include "corpus.h"

namespace {

std::string ReadFile(const std::string &path) { return BenchReadFile(path); }

bool Generate(const std::string &script, const std::string &dir, const std::string &args) {
  return BenchGenerate(script, dir, args);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The end of data of a document fed up to there: closing and laying out.
double LayoutSeconds(HTMLClass *klass, BrowserContext *ctx, const std::string &doc) {
  double best = 1e9;
  for (int i = 0; i < 3; i++) {
    HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://bench/page.html");
    HTMLFeed(info, doc.data(), doc.size(), false);
    const auto t0 = std::chrono::steady_clock::now();
    HTMLFeed(info, doc.data(), doc.size(), true);
    best = std::min(best, Seconds(t0));
    HTMLDocumentDestroy(info);
  }
  return best;
}

// A search for a word only at the end of doc: the whole page's text is read
// (twice: to find the match, then to mark it).
double FindSeconds(HTMLClass *klass, BrowserContext *ctx, std::string doc) {
  doc += "<p>zqxjv";
  HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://bench/page.html");
  HTMLFeed(info, doc.data(), doc.size(), true);
  const auto t0 = std::chrono::steady_clock::now();
  const int found = HTMLSearch(info, "ZQXJV", 0);
  const double s = Seconds(t0);
  HTMLDocumentDestroy(info);
  return found == 0 ? s : -1;
}

// n small left floats, then a line of text beside or below each.
double FloatsSeconds(HTMLClass *klass, BrowserContext *ctx, int n) {
  HTMLInfo *info = HTMLDocumentCreate(klass, ctx, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  HTMLBox *flow = HTMLFlowCreate(info, info->root, 600);
  static const char kWord[] = "word";
  for (int i = 0; i < n; i++) {
    HTMLBox *f = HTMLBoxCreate(info, info->root);
    f->width = 10;
    f->height = 4;
    f->flags = BOX_FLOAT_LEFT;
    HTMLBoxAddChild(info, flow, f);
    HTMLBox word, brk{};
    HTMLBoxAddChild(info, flow, HTMLTextBox(info, info->root, kWord, 4, &word));
    brk.kind = word.kind;
    brk.element = info->root;
    brk.flags = BOX_BREAK;
    HTMLBoxAddChild(info, flow, &brk);
  }
  HTMLFlowFinish(info, flow);
  const double s = Seconds(t0);
  HTMLBoxDestroy(info, flow);
  HTMLDocumentDestroy(info);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string script = BenchCorpusScript(argc > 1 ? argv[1] : nullptr);
  const std::string binary = BenchProgram();
  char tmpl[] = "/tmp/vorlane-layout-bench-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) return 1;

  // text_0p5mb and text_2mb as the corpus has them, and 1, 4, 8 MB of the
  // same kind of text.
  std::deque<std::pair<std::string, std::string>> pages;  // name, path
  if (Generate(script, std::string(dir) + "/std", "")) {
    pages.emplace_back("text_0p5mb.html", std::string(dir) + "/std/text_0p5mb.html");
    pages.emplace_back("text_2mb.html", std::string(dir) + "/std/text_2mb.html");
  }
  for (int mb : {1, 4, 8}) {
    const std::string sub = std::string(dir) + "/t" + std::to_string(mb);
    if (Generate(script, sub, "--small-text-mb 0 --text-mb " + std::to_string(mb)))
      pages.emplace_back("text_" + std::to_string(mb) + "mb.html",
                         sub + "/text_" + std::to_string(mb) + "mb.html");
  }

  std::sort(pages.begin(), pages.end(), [](const auto &a, const auto &b) {
    return ReadFile(a.second).size() < ReadFile(b.second).size();
  });

  const bool display = std::getenv("DISPLAY") != nullptr && access(binary.c_str(), X_OK) == 0;
  if (display) {
    std::printf("Start to idle (best CPU of 3 runs; peer browsers: 0.24 s and 60 MB for text_2mb)\n");
    std::printf("%-18s %8s %12s %12s %12s %12s\n", "page", "MB", "html CPU s", "html peak MB",
                "plain CPU s", "plain peak MB");
    for (const auto &[name, path] : pages) {
      const std::string bytes = ReadFile(path);
      const std::string text = path + ".txt";
      std::system(("cp '" + path + "' '" + text + "'").c_str());
      const BenchRun html = BenchBest(binary, path), plain = BenchBest(binary, text);
      std::printf("%-18s %8.2f %12.3f %12.1f %12.3f %12.1f\n", name.c_str(),
                  static_cast<double>(bytes.size()) / (1 << 20), html.cpu_seconds, html.peak_mb,
                  plain.cpu_seconds, plain.peak_mb);
    }
  } else {
    std::printf("(no DISPLAY or no %s: start-to-idle runs skipped; run under scripts/with-xvfb)\n",
                binary.c_str());
  }

  // Layout alone: with the server's fonts when there is a display, in the
  // nominal face otherwise.
  BrowserContext *ctx = display ? ContextCreate(&argc, argv, true) : ContextAssemble();
  HTMLClass *klass = HTMLClassCreate(ctx);
  if (display && ctx->display != nullptr) HTMLFontsLoad(&klass->fonts, ctx, ctx->display, klass->pool);
  std::printf("\nLayout at the end of data (%s)\n", klass->fonts.loaded ? "server fonts" : "nominal face");
  std::printf("%-18s %8s %12s %12s %12s\n", "page", "MB", "layout ms", "ms per MB", "find ms");
  for (const auto &[name, path] : pages) {
    const std::string doc = ReadFile(path);
    const double mb = static_cast<double>(doc.size()) / (1 << 20);
    const double s = LayoutSeconds(klass, ctx, doc);
    std::printf("%-18s %8.2f %12.1f %12.1f %12.1f\n", name.c_str(), mb, 1000 * s, 1000 * s / mb,
                1000 * FindSeconds(klass, ctx, doc));
  }
  std::printf("\nSmall left floats, a line beside or below each\n");
  for (int n : {25000, 100000})
    std::printf("%8d floats %10.1f ms\n", n, 1000 * FloatsSeconds(klass, ctx, n));
  HTMLClassDestroy(klass);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
