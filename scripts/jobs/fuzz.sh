#!/usr/bin/env bash
# Fuzzing: builds entry_points_fuzzer (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, clang) in its own build directory, runs every
# input in fuzz/regressions/*.bin and the seed corpus once, then fuzzes both entry
# points for a bounded time (VELK_FUZZ_SECONDS, 60 by default).  A crash, a
# sanitizer report, a failed check or an input slower than the timeout fails
# the job; libFuzzer leaves the input in the build directory's artifacts/,
# and it belongs in fuzz/regressions/ (as NAME.bin) once its cause is understood.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages cmake make clang-14 libclang-rt-14-dev

build="${VELK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${VELK_FUZZ_SECONDS:-60}"
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
CXX="$cxx" CC="$cc" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELK_SANITIZE=address,undefined -DVELK_FUZZ=ON -DVELK_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target entry_points_fuzzer
fuzzer="$build/fuzz/entry_points_fuzzer"

# libFuzzer links the C++ runtime ahead of the shared sanitizer runtime,
# which interposes nothing of it; the link-order check would refuse to start.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

artifacts="$build/artifacts"
work="$build/corpus"
mkdir -p "$artifacts" "$work"

inputs=(fuzz/corpus/*)
for f in fuzz/regressions/*.bin; do
  [ -e "$f" ] && inputs+=("$f")
done
echo "replaying ${#inputs[@]} inputs"
"$fuzzer" -timeout=20 "${inputs[@]}"

"$fuzzer" "$work" fuzz/corpus -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/"
