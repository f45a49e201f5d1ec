// Reading and writing a large bookmark file: 200 groups of 100 marks (20,000
// marks, about 2 MB), read as at start-up and written as after every change,
// and the whole-or-nothing save of that text to a file beside the old one.
// Prints the time of each step (best of 10) and the pool bytes the read store
// holds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "browser/bookmarkfile.h"
#include "browser/savefile.h"
#include "foundation/list.h"
#include "foundation/mempool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string MakeFile(int groups, int marks) {
  std::string text = "<html><body>\n";
  for (int g = 0; g < groups; g++) {
    text += "<h3>Group number " + std::to_string(g) + "</h3>\n<ul>\n";
    for (int m = 0; m < marks; m++) {
      text += "<li><a href=\"http://www.example.org/section/" + std::to_string(g) + "/page" +
              std::to_string(m) + ".html?a=1&amp;b=2\">A page &amp; its title " + std::to_string(m) +
              "</a>\n";
    }
    text += "</ul>\n";
  }
  return text + "</body></html>\n";
}

}  // namespace

int main() {
  const std::string file = MakeFile(200, 100);
  double read_ms = 1e9, write_ms = 1e9, save_ms = 1e9;
  size_t pool_bytes = 0, written = 0;
  char path[] = "/tmp/vorlane-bookmark-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  for (int round = 0; round < 10; round++) {
    MemPool *pool = MPCreate();
    auto *groups = MPNew<BookmarkGroups>(pool);
    groups->Init(pool);
    auto t0 = Clock::now();
    BookmarkFileRead(pool, groups, file.data(), file.size());
    auto t1 = Clock::now();
    std::string text = BookmarkFileText(groups, "<html><body>", "</body></html>");
    auto t2 = Clock::now();
    int error = SaveFileReplace(path, text.data(), text.size(), true);
    auto t3 = Clock::now();
    if (error != 0) std::printf("save failed: %d\n", error);
    read_ms = std::min(read_ms, Ms(t0, t1));
    write_ms = std::min(write_ms, Ms(t1, t2));
    save_ms = std::min(save_ms, Ms(t2, t3));
    pool_bytes = MPTotalBytes(pool);
    written = text.size();
    MPDestroy(pool);
  }
  unlink(path);
  std::printf("bookmark file: %zu bytes read, %zu written (20000 marks)\n", file.size(), written);
  std::printf("read  %.2f ms  (store pool %zu KB)\n", read_ms, pool_bytes / 1024);
  std::printf("write %.2f ms\n", write_ms);
  std::printf("save  %.2f ms  (new file, fsync, rename)\n", save_ms);
  return 0;
}
