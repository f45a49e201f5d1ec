// The GIF decoder's speed next to netpbm's giftopnm on the same files: the
// 200 small GIFs of the benchmark corpus and one large GIF made from its
// 4000 x 3000 PNG. Prints input MB/s and megapixels/s of both.
//
//   bench_gif_bench CORPUS_DIR   (CORPUS_DIR made by gen_corpus.py)
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/gif.h"

namespace {

// A file that can't be opened yields an empty string, which then goes to the decoder like any
// other input.
std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Decoded {
  long long pixels = 0;
  bool ok = true;
};

void NoRows(void *, int, int) {}

Decoded DecodeOnce(const std::string &bytes) {
  ImageDecoder slots{};
  GIFInit(NoRows, nullptr, &slots);
  Decoded d;
  // The whole file goes in as one final piece, and anything short of Done marks the decode as
  // failed.
  d.ok = slots.add_data(slots.state, reinterpret_cast<const unsigned char *>(bytes.data()),
                        bytes.size(), true) == DecodeStatus::Done;
  // The size is read before destroy ends the decoder state. A null image leaves the count at 0,
  // and width is widened first so that the product is computed in long long.
  if (Image *image = slots.get_image(slots.state))
    d.pixels = static_cast<long long>(image->width) * image->height;
  slots.destroy(slots.state);
  return d;
}

double CpuSeconds(const rusage &r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of `giftopnm file > /dev/null`, one process per file.
double Giftopnm(const std::vector<std::string> &files) {
  double total = 0;
  for (const std::string &file : files) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // execlp returns only when the program could not be started. Status 127 then reaches the
      // parent as a failure, and _exit keeps the child from flushing stdio buffers inherited
      // through fork.
      execlp("giftopnm", "giftopnm", file.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status;
    rusage r{};
    // wait4 reports the usage of this one child, so the sum needs no subtraction of earlier
    // children.
    wait4(pid, &status, 0, &r);
    // One failed file gives up the whole total, since a partial sum would not match the byte and
    // pixel counts it is divided into.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    total += CpuSeconds(r);
  }
  return total;
}

void Report(const char *name, const std::vector<std::string> &files) {
  std::vector<std::string> bytes;
  size_t total = 0;
  // All files are in memory before the clock starts, so disk reads stay out of the decoder's time.
  for (const auto &f : files) {
    bytes.push_back(ReadFile(f));
    total += bytes.back().size();
  }
  // Enough rounds for a tenth of a second or more.
  int rounds = 0;
  long long pixels = 0;
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  // At least one round runs, then more until half a second of wall time has passed. For example, 2
  // MB of files decoded 5 times in 0.5 s gives 10 MB / 0.5 s = 20 MB/s.
  do {
    for (const auto &b : bytes) {
      const Decoded d = DecodeOnce(b);
      pixels += d.pixels;
      ok = ok && d.ok;
    }
    rounds++;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.5);
  const double mb = static_cast<double>(total) * rounds / 1e6;
  std::printf("%s: %zu files, %.2f MB, %.2f Mpixels per round%s\n", name, files.size(),
              static_cast<double>(total) / 1e6, static_cast<double>(pixels) / rounds / 1e6,
              ok ? "" : " (some failed)");
  std::printf("  vorlane GIF decoder: %7.1f MB/s  %7.1f Mpixels/s  (%.4f s per round)\n",
              mb / seconds, static_cast<double>(pixels) / 1e6 / seconds, seconds / rounds);
  // giftopnm handles each file once, so its rates use the bytes and pixels of a single round.
  const double netpbm = Giftopnm(files);
  // This also keeps a zero time out of the divisions.
  if (netpbm > 0)
    std::printf(
        "  giftopnm:            %7.1f MB/s  %7.1f Mpixels/s  (%.4f s CPU, one process per file)\n",
        static_cast<double>(total) / 1e6 / netpbm,
        static_cast<double>(pixels) / rounds / 1e6 / netpbm, netpbm);
  else
    std::printf("  giftopnm: not available\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR (made by gen_corpus.py)\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::string> small;
  // Numbering starts at img000.gif and the first gap ends the list.
  for (int i = 0;; i++) {
    char name[64];
    std::snprintf(name, sizeof name, "/gif/img%03d.gif", i);
    if (access((dir + name).c_str(), R_OK) != 0) break;
    small.push_back(dir + name);
  }
  if (!small.empty()) Report("corpus GIFs", small);
  const std::string big = dir + "/big_4000x3000.gif";
  // An existing GIF is reused, so the conversion runs only when none is readable.
  if (access(big.c_str(), R_OK) != 0) {
    const std::string make =
        "/usr/bin/convert " + dir + "/big_4000x3000.png +dither -colors 256 " + big;
    if (std::system(make.c_str()) != 0) return 1;
  }
  Report("4000x3000 GIF", {big});
  return 0;
}
