// Element-tree building, the markup lexer included, on the benchmark pages
// of gen_corpus.py: the text page (paragraphs, headings, lists, inline b/i/a)
// at 1, 2, 4 and 8 MB and the table page at 2000 x 6 cells and multiples of
// it, so that the cost per byte shows whether it stays flat. Each document is
// delivered as a network would (the whole document so far, 16 KB more per
// call), ended, and laid out (the tree walk with the handlers there are).
// Prints MB/s and the pool bytes (document and token pools) per input byte.
// A page nesting 512 elements around its text shows that depth costs nothing
// per token.
//
//   bench_html_bench [path/to/gen_corpus.py]
//   (default: $VORLANE_CORPUS_GEN, else /work/shared/corpus/gen_corpus.py)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "html/html.h"
#include "markup/ml.h"
#include "corpus.h"

namespace {

constexpr size_t kDelivery = 16 * 1024;

std::string ReadFile(const std::string &path) { return BenchReadFile(path); }

bool Generate(const std::string &script, const std::string &dir, const std::string &args) {
  return BenchGenerate(script, dir, "--small-text-mb 0 " + args);
}

struct Result {
  double seconds;
  size_t pool_bytes;
};

Result BuildOnce(HTMLClass *klass, BrowserContext *ctx, const std::string &doc) {
  const auto t0 = std::chrono::steady_clock::now();
  HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://bench/page.html");
  for (size_t n = kDelivery; n < doc.size(); n += kDelivery) HTMLFeed(info, doc.data(), n, false);
  HTMLFeed(info, doc.data(), doc.size(), true);
  const auto t1 = std::chrono::steady_clock::now();
  Result r{std::chrono::duration<double>(t1 - t0).count(),
           MPTotalBytes(info->pool) + MPTotalBytes(MLTokenPool(info->tree.lexer))};
  HTMLDocumentDestroy(info);
  return r;
}

void Report(HTMLClass *klass, BrowserContext *ctx, const std::string &name, const std::string &doc) {
  if (doc.empty()) {
    std::printf("%-22s (no page)\n", name.c_str());
    return;
  }
  const int runs = doc.size() < (4u << 20) ? 5 : 3;
  Result best = BuildOnce(klass, ctx, doc);
  for (int i = 1; i < runs; i++) {
    Result r = BuildOnce(klass, ctx, doc);
    if (r.seconds < best.seconds) best = r;
  }
  const double mb = static_cast<double>(doc.size()) / (1 << 20);
  std::printf("%-22s %8.2f %10.1f %10.1f %14.2f\n", name.c_str(), mb, mb / best.seconds,
              static_cast<double>(best.pool_bytes) / (1 << 20),
              static_cast<double>(best.pool_bytes) / static_cast<double>(doc.size()));
}

// 512 nested elements of several kinds around a long text.
std::string DeepPage(size_t size) {
  std::string doc = "<html><body>";
  const char *tags[] = {"div", "b", "ul", "table", "i", "blockquote"};
  for (int i = 0; i < 512; i++) doc += std::string("<") + tags[i % 6] + ">";
  while (doc.size() < size) doc += "word <a href=x>link</a> and <i>more</i> text\n";
  return doc;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string script = BenchCorpusScript(argc > 1 ? argv[1] : nullptr);
  char tmpl[] = "/tmp/vorlane-html-bench-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) return 1;

  BrowserContext *ctx = ContextAssemble();
  HTMLClass *klass = HTMLClassCreate(ctx);
  std::printf("%-22s %8s %10s %10s %14s\n", "page", "MB", "MB/s", "pool MB", "pool B/in B");
  for (int mb : {1, 2, 4, 8}) {
    const std::string sub = std::string(dir) + "/text" + std::to_string(mb);
    std::string doc;
    if (Generate(script, sub, "--text-mb " + std::to_string(mb)))
      doc = ReadFile(sub + "/text_" + std::to_string(mb) + "mb.html");
    Report(klass, ctx, "text_" + std::to_string(mb) + "mb.html", doc);
  }
  for (int rows : {2000, 4000, 8000, 16000}) {
    const std::string sub = std::string(dir) + "/table" + std::to_string(rows);
    const std::string name = "table_" + std::to_string(rows) + "x6.html";
    std::string doc;
    if (Generate(script, sub, "--text-mb 0.01 --rows " + std::to_string(rows))) doc = ReadFile(sub + "/" + name);
    Report(klass, ctx, name, doc);
  }
  Report(klass, ctx, "deep512_2mb", DeepPage(2 << 20));
  HTMLClassDestroy(klass);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
