// Floating pictures whose sources are missing, as the program shows them: a
// page of N pictures aligned left or right whose files do not exist, each
// page opened by a fresh process of the program until it is idle. Prints
// the peak resident memory of each page beside a blank page's, and the
// memory each float costs (the difference over N). A float is its box and
// its picture's record: a few hundred bytes, whatever its fetch left
// behind. Needs a display.
//
//   bench_float_bench [N ...]   (default: 2000 20000)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"

namespace {

void Write(const std::string &path, const std::string &bytes) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

std::string Floats(int n) {
  std::string page = "<title>floats</title><p>";
  for (int i = 0; i < n; i++)
    page += "<img src=\"missing" + std::to_string(i) + ".gif\" align=" + (i % 2 ? "right" : "left") +
            ">w ";
  return page;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; i++) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {2000, 20000};
  char tmpl[] = "/tmp/float-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string program = BenchProgram();
  Write(dir + "/blank.html", "<title>blank</title>blank");
  const BenchRun blank = BenchBest(program, dir + "/blank.html");
  std::printf("%-22s %8s %12s %14s\n", "page", "CPU", "peak RSS", "per float");
  std::printf("%-22s %6.2f s %9.1f MB\n", "blank (start-up)", blank.cpu_seconds, blank.peak_mb);
  for (int n : counts) {
    const std::string path = dir + "/floats_" + std::to_string(n) + ".html";
    Write(path, Floats(n));
    const BenchRun r = BenchBest(program, path);
    const double per = (r.peak_mb - blank.peak_mb) * 1024 * 1024 / n;
    std::printf("%-22s %6.2f s %9.1f MB %10.0f bytes\n", (std::to_string(n) + " missing floats").c_str(),
                r.cpu_seconds, r.peak_mb, per);
    std::remove(path.c_str());
  }
  std::printf("(before this change: 24 KB per float)\n");
  std::remove((dir + "/blank.html").c_str());
  rmdir(dir.c_str());
  return 0;
}
