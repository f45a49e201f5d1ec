#!/bin/sh
# Builds every libFuzzer target fuzz/<name>_fuzz.cpp with clang++ (see
# fuzz/CMakeLists.txt); a new target is a new file there, nothing else.
#   fuzz/build.sh [output-dir]        (default: build-fuzz)
# Then fuzz/run-all SECONDS runs each of them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build-fuzz"}
cmake -S "$root/fuzz" -B "$out" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$out" -j "$(nproc)"
