// Tables: the table pages of gen_corpus.py and tables of every shape.
//
// 1. The program from start to idle, as the peer browsers were measured
//    (CPU seconds and peak resident memory, best of three): table_2000x6.html
//    and nested_tables.html (6 tables nested 4 deep), and the same kind of
//    page nested 10 deep. Needs a display: run under scripts/with-xvfb.
// 2. Layout alone, in this process (documents without a view): the end of
//    data of those pages, with the CPU time and the document pool's bytes,
//    in all and per cell, so that deeper nesting shows whether the cost per
//    cell stays flat.
// 3. Ten thousand cells as one row, as one column and as 100 x 100, each in
//    a process of its own: layout time, pool bytes and the growth of the
//    peak resident memory.
//
//   bench_table_bench [path/to/gen_corpus.py]
//   (default: $VORLANE_CORPUS_GEN, else /work/shared/corpus/gen_corpus.py;
//   the program: $VORLANE_BINARY, else vorlane next to this benchmark)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/main.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "html/html.h"
#include "corpus.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

size_t Cells(const std::string &doc) {
  size_t n = 0;
  for (size_t at = 0; (at = doc.find('<', at)) != std::string::npos; at++)
    if (at + 3 < doc.size() && (doc[at + 1] == 't' || doc[at + 1] == 'T') &&
        (doc[at + 2] == 'd' || doc[at + 2] == 'D' || doc[at + 2] == 'h' || doc[at + 2] == 'H') &&
        (doc[at + 3] == '>' || doc[at + 3] == ' '))
      n++;
  return n;
}

struct Layout {
  double cpu_seconds;
  size_t pool_bytes;  // what laying out added to the document pool
};

// The end of data of a document fed up to there (best CPU of three).
Layout LayOut(HTMLClass *klass, BrowserContext *ctx, const std::string &doc) {
  Layout best{1e9, 0};
  for (int i = 0; i < 3; i++) {
    HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://bench/page.html");
    HTMLFeed(info, doc.data(), doc.size(), false);
    const size_t before = MPTotalBytes(info->pool);
    const double t0 = CpuSeconds();
    HTMLFeed(info, doc.data(), doc.size(), true);
    const Layout l{CpuSeconds() - t0, MPTotalBytes(info->pool) - before};
    if (l.cpu_seconds < best.cpu_seconds) best = l;
    HTMLDocumentDestroy(info);
  }
  return best;
}

std::string Shape(int rows, int columns) {
  std::string doc = "<table>";
  for (int r = 0; r < rows; r++) {
    doc += "<tr>";
    for (int c = 0; c < columns; c++) doc += "<td>x";
  }
  return doc + "</table>";
}

// A shape laid out in a child process: its time, pool bytes and peak growth.
void ReportShape(HTMLClass *klass, BrowserContext *ctx, int rows, int columns) {
  const std::string doc = Shape(rows, columns);
  std::fflush(stdout);
  int out[2];
  if (pipe(out) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://bench/page.html");
    HTMLFeed(info, doc.data(), doc.size(), false);
    const long rss = BenchStatusKilobytes(getpid(), "VmRSS:");
    const size_t before = MPTotalBytes(info->pool);
    const double t0 = CpuSeconds();
    HTMLFeed(info, doc.data(), doc.size(), true);
    const double s = CpuSeconds() - t0;
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.4f %zu %ld", s, MPTotalBytes(info->pool) - before,
                                BenchPeakKilobytes(getpid()) - rss);
    if (write(out[1], line, static_cast<size_t>(n)) != n) _exit(1);
    _exit(0);
  }
  close(out[1]);
  char line[128] = {};
  const ssize_t n = read(out[0], line, sizeof line - 1);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  double s = 0;
  size_t pool = 0;
  long peak = 0;
  if (n <= 0 || std::sscanf(line, "%lf %zu %ld", &s, &pool, &peak) != 3) {
    std::printf("%6d x %-6d (failed)\n", rows, columns);
    return;
  }
  std::printf("%6d x %-6d %12.1f %12.2f %14.2f\n", rows, columns, 1000 * s,
              static_cast<double>(pool) / (1 << 20), static_cast<double>(peak) / 1024);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string script = BenchCorpusScript(argc > 1 ? argv[1] : nullptr);
  const std::string binary = BenchProgram();
  char tmpl[] = "/tmp/vorlane-table-bench-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) return 1;

  struct Page {
    std::string name, path;
    const char *peer;
  };
  std::vector<Page> pages;
  // What the program costs with no table at all, for the figures below.
  const std::string empty = std::string(dir) + "/empty.html";
  if (FILE *f = std::fopen(empty.c_str(), "w")) {
    std::fputs("<title>empty</title><p>x\n", f);
    std::fclose(f);
  }
  if (BenchGenerate(script, dir, "--text-mb 0.01 --small-text-mb 0")) {
    pages.push_back({"table_2000x6.html", std::string(dir) + "/table_2000x6.html", "0.11 s / 26 MB"});
    pages.push_back({"nested_tables.html", std::string(dir) + "/nested_tables.html", "0.03 s / 15 MB"});
  }
  // The nested page's tables 10 deep, from the generator's own function.
  const std::string deep = std::string(dir) + "/nested_10deep.html";
  const std::string make_deep = "python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import gen_corpus; "
                                "gen_corpus.gen_nested_page(sys.argv[2], 6, 10, 3)' '" +
                                script.substr(0, script.rfind('/')) + "' '" + deep + "'";
  if (std::system(make_deep.c_str()) == 0) pages.push_back({"nested_10deep.html", deep, "-"});

  const bool display = std::getenv("DISPLAY") != nullptr && access(binary.c_str(), X_OK) == 0;
  if (display) {
    std::printf("Start to idle (best CPU of 3 runs; the aim is half the lightest peer's figures)\n");
    std::printf("%-20s %10s %12s %12s %18s\n", "page", "MB", "CPU s", "peak MB", "lightest peer");
    const BenchRun base = BenchBest(binary, empty);
    std::printf("%-20s %10.2f %12.3f %12.1f %18s\n", "(empty page)", 0.0, base.cpu_seconds, base.peak_mb, "-");
    for (const Page &p : pages) {
      const BenchRun r = BenchBest(binary, p.path);
      std::printf("%-20s %10.2f %12.3f %12.1f %18s\n", p.name.c_str(),
                  static_cast<double>(BenchReadFile(p.path).size()) / (1 << 20), r.cpu_seconds, r.peak_mb, p.peer);
    }
  } else {
    std::printf("(no DISPLAY or no %s: start-to-idle runs skipped; run under scripts/with-xvfb)\n",
                binary.c_str());
  }

  BrowserContext *ctx = ContextAssemble();
  HTMLClass *klass = HTMLClassCreate(ctx);
  std::printf("\nLayout at the end of data (nominal face, best CPU of 3)\n");
  std::printf("%-20s %8s %10s %10s %12s %10s %12s\n", "page", "cells", "CPU ms", "pool MB", "us per cell",
              "B per cell", "pool B/in B");
  for (const Page &p : pages) {
    const std::string doc = BenchReadFile(p.path);
    const size_t cells = Cells(doc);
    const Layout l = LayOut(klass, ctx, doc);
    std::printf("%-20s %8zu %10.1f %10.2f %12.2f %10.0f %12.1f\n", p.name.c_str(), cells, 1000 * l.cpu_seconds,
                static_cast<double>(l.pool_bytes) / (1 << 20), 1e6 * l.cpu_seconds / static_cast<double>(cells),
                static_cast<double>(l.pool_bytes) / static_cast<double>(cells),
                static_cast<double>(l.pool_bytes) / static_cast<double>(doc.size()));
  }

  std::printf("\nTen thousand cells of \"<td>x\" (a process each)\n");
  std::printf("%-15s %12s %12s %14s\n", "rows x columns", "layout ms", "pool MB", "peak grows MB");
  ReportShape(klass, ctx, 1, 10000);
  ReportShape(klass, ctx, 10000, 1);
  ReportShape(klass, ctx, 100, 100);
  HTMLClassDestroy(klass);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
