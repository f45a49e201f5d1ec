#!/bin/sh
# Builds the libFuzzer targets with clang++ straight from the sources they
# need (not through the main CMake build).
#   fuzz/build.sh [output-dir]        (default: build-fuzz)
# Run, for example:
#   build-fuzz/ml_fuzz -max_total_time=300 build-fuzz/corpus-ml tests/markup/ml_cases
#   build-fuzz/bookmarkfile_fuzz -max_total_time=300 build-fuzz/corpus-bookmarkfile fuzz/corpus/bookmarkfile
#   build-fuzz/mailcap_fuzz -max_total_time=300 build-fuzz/corpus-mailcap fuzz/corpus/mailcap
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build-fuzz"}
mkdir -p "$out" "$out/corpus-ml" "$out/corpus-bookmarkfile" "$out/corpus-mailcap"
CXX=${CXX:-clang++}
FLAGS="-std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"

$CXX $FLAGS -I"$root/src" \
  "$root/fuzz/ml_fuzz.cpp" "$root/src/markup/ml.cpp" "$root/src/foundation/mempool.cpp" \
  -o "$out/ml_fuzz"
echo "built $out/ml_fuzz"

$CXX $FLAGS -I"$root/src" \
  "$root/fuzz/bookmarkfile_fuzz.cpp" "$root/src/browser/bookmarkfile.cpp" "$root/src/markup/ml.cpp" \
  "$root/src/foundation/list.cpp" "$root/src/foundation/mempool.cpp" \
  -o "$out/bookmarkfile_fuzz"
echo "built $out/bookmarkfile_fuzz"

# Mailcap lookup matches types with the request layer, which needs the
# protocol registry and the context (and so Xlib's resource manager).
$CXX $FLAGS -I"$root/src" \
  "$root/fuzz/mailcap_fuzz.cpp" "$root/src/browser/mailcap.cpp" "$root/src/pipeline/request.cpp" \
  "$root/src/pipeline/cmisc.cpp" "$root/src/foundation/context.cpp" "$root/src/foundation/resource.cpp" \
  "$root/src/foundation/url.cpp" "$root/src/foundation/list.cpp" "$root/src/foundation/mempool.cpp" \
  -lX11 -o "$out/mailcap_fuzz"
echo "built $out/mailcap_fuzz"
