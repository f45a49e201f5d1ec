// What the benchmark process holds: its peak and its current resident size.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// The largest resident size so far, in KiB.
inline long PeakKB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The resident size now, in KiB (0 when /proc cannot be read).
inline long CurrentKB() {
  long pages = 0, resident = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
