#!/bin/sh
# Builds the libFuzzer targets with clang++ straight from the sources they
# need (not through the main CMake build).
#   fuzz/build.sh [output-dir]        (default: build-fuzz)
# Run, for example:
#   build-fuzz/ml_fuzz -max_total_time=300 build-fuzz/corpus-ml tests/markup/ml_cases
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build-fuzz"}
mkdir -p "$out" "$out/corpus-ml"
CXX=${CXX:-clang++}
FLAGS="-std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"

$CXX $FLAGS -I"$root/src" \
  "$root/fuzz/ml_fuzz.cpp" "$root/src/markup/ml.cpp" "$root/src/foundation/mempool.cpp" \
  -o "$out/ml_fuzz"
echo "built $out/ml_fuzz"
