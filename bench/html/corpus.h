// The benchmark pages of gen_corpus.py for the HTML benchmarks: running the
// generator and reading what it wrote.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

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
