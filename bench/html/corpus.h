// The benchmark pages of gen_corpus.py for the HTML benchmarks: running the
// generator and reading what it wrote; and the program measured as the peer
// browsers were, from start until it is idle.
#pragma once

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

inline std::string BenchReadFile(const std::string &path) {
  std::string bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// Runs the generator into dir without images, with args for the sizes;
// false when it failed.
inline bool BenchGenerate(const std::string &script, const std::string &dir, const std::string &args) {
  const std::string cmd =
      "python3 '" + script + "' '" + dir + "' --no-images --plain-mb 0.01 " + args + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// CPU nanoseconds of a process so far; -1 once it is gone.
inline long long BenchCpuNanoseconds(pid_t pid) {
  FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (f == nullptr) return -1;
  long long ns = -1;
  if (std::fscanf(f, "%lld", &ns) != 1) ns = -1;
  std::fclose(f);
  return ns;
}

// A field of a process's status in kilobytes ("VmHWM:" its peak resident
// memory, "VmRSS:" what is resident now); -1 when unknown.
inline long BenchStatusKilobytes(pid_t pid, const char *field) {
  FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
  std::fclose(f);
  return kb;
}

inline long BenchPeakKilobytes(pid_t pid) { return BenchStatusKilobytes(pid, "VmHWM:"); }

struct BenchRun {
  double cpu_seconds;
  double peak_mb;
};

// The program on path until it is idle (no CPU for 0.5 s, at most 30 s).
inline BenchRun BenchStartToIdle(const std::string &binary, const std::string &path) {
  std::fflush(stdout);  // or the child's freopen writes it out again
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(binary.c_str(), binary.c_str(), path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  long long last = -2;
  int still = 0;
  for (int i = 0; i < 600 && still < 10; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long long now = BenchCpuNanoseconds(pid);
    if (now < 0) break;
    still = now == last ? still + 1 : 0;
    last = now;
  }
  BenchRun r{static_cast<double>(last) / 1e9, static_cast<double>(BenchPeakKilobytes(pid)) / 1024};
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return r;
}

// Best CPU (and its peak) of three runs.
inline BenchRun BenchBest(const std::string &binary, const std::string &path) {
  BenchRun best{1e9, 0};
  for (int i = 0; i < 3; i++) {
    const BenchRun r = BenchStartToIdle(binary, path);
    if (r.cpu_seconds < best.cpu_seconds) best = r;
  }
  return best;
}

// The directory of the running benchmark.
inline std::string BenchSelfDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The corpus generator: given (a command-line word) when not NULL, else
// $VORLANE_CORPUS_GEN, else the shared one.
inline std::string BenchCorpusScript(const char *given) {
  if (given != nullptr) return given;
  if (const char *env = std::getenv("VORLANE_CORPUS_GEN")) return env;
  return "/work/shared/corpus/gen_corpus.py";
}

// The program start-to-idle runs measure: $VORLANE_BINARY, else vorlane
// next to the benchmark.
inline std::string BenchProgram() {
  if (const char *env = std::getenv("VORLANE_BINARY")) return env;
  return BenchSelfDir() + "/vorlane";
}
