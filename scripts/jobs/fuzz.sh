#!/usr/bin/env bash
# Fuzzing: builds the fuzz targets (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, clang) in their own build directory:
#   entry_points_fuzzer     the drop-in library's two entry points; replays
#                           fuzz/regressions/*.bin and fuzz/corpus/, then
#                           fuzzes for VELK_FUZZ_RUNS runs (25000);
#   accurate_engine_fuzzer  the accurate engine's three entry points; replays
#                           fuzz/accurate/regressions/ and fuzz/accurate/corpus/,
#                           then fuzzes for VELK_FUZZ_ACCURATE_RUNS runs (12000).
# By default the fuzzing is deterministic, so that the same code gives the
# same result on every run: each target starts from its seed corpus alone
# with the fixed seed VELK_FUZZ_SEED (1) and stops after its fixed count of
# runs (about a minute each on a 2-core machine), and the batch call runs on
# one thread.  To hunt for bugs, set VELK_FUZZ_SECONDS (and
# VELK_FUZZ_ACCURATE_SECONDS, else 60) instead: each target then fuzzes for
# that wall time with a random seed (or VELK_FUZZ_SEED when set), the batch
# on two threads, and keeps what it finds in the build directory's corpus/
# and accurate-corpus/ for the next run.
# A crash, a sanitizer report, a failed check or an input slower than the
# timeout fails the job; libFuzzer leaves the input in the build directory's
# artifacts/, and it belongs in the target's regressions folder (as
# NAME.bin) once its cause is understood.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
# clang, its sanitizer runtimes and, from the llvm package of the same
# version, llvm-symbolizer, without which a report gives module+offset only.
ensure_packages cmake make clang-14 libclang-rt-14-dev llvm-14
# the accurate engine: Boost.Multiprecision's quad precision, libcerf, Highway, libqd
ensure_packages libboost-dev libcerf-dev libhwy-dev libqd-dev

build="${VELK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
if [ -n "${VELK_FUZZ_SECONDS:-}${VELK_FUZZ_ACCURATE_SECONDS:-}" ]; then
  fuzz_for=(-seed="${VELK_FUZZ_SEED:-0}" -max_total_time="${VELK_FUZZ_SECONDS:-60}")
  accurate_fuzz_for=(-seed="${VELK_FUZZ_SEED:-0}" -max_total_time="${VELK_FUZZ_ACCURATE_SECONDS:-60}")
  fresh_corpus=false
else
  # What else would make a run depend on more than the code and the seed:
  # libFuzzer rereads its corpus folder once a second (-reload), it takes
  # the operands of comparisons as values to try, among them heap addresses
  # (-use_cmp), and the batch call's two threads race (one here).
  fuzz_for=(-seed="${VELK_FUZZ_SEED:-1}" -runs="${VELK_FUZZ_RUNS:-25000}" -reload=0 -use_cmp=0)
  accurate_fuzz_for=(-seed="${VELK_FUZZ_SEED:-1}" -runs="${VELK_FUZZ_ACCURATE_RUNS:-12000}"
                     -reload=0 -use_cmp=0)
  export VELK_FUZZ_BATCH_THREADS=1
  fresh_corpus=true
fi
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
clang_major=$("$cxx" -dumpversion | cut -d. -f1)
symbolizer=/usr/lib/llvm-$clang_major/bin/llvm-symbolizer
if [ ! -x "$symbolizer" ]; then
  ensure_packages "llvm-$clang_major"
fi
if [ ! -x "$symbolizer" ]; then
  echo "fuzz: no llvm-symbolizer for clang $clang_major ($symbolizer)" >&2
  exit 1
fi
export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
CXX="$cxx" CC="$cc" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELK_SANITIZE=address,undefined -DVELK_FUZZ=ON -DVELK_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target entry_points_fuzzer accurate_engine_fuzzer
fuzzer="$build/fuzz/entry_points_fuzzer"
accurate_fuzzer="$build/fuzz/accurate_engine_fuzzer"

# libFuzzer links the C++ runtime ahead of the shared sanitizer runtime,
# which interposes nothing of it; the link-order check would refuse to start.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:symbolize=1:external_symbolizer_path=$symbolizer"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:symbolize=1:external_symbolizer_path=$symbolizer"

# A report names functions and lines: a heap overflow in a throw-away
# program must come back with "in main ... probe.c".
probe=$(mktemp -d /tmp/velk-symbolizer.XXXXXX)
printf '%s\n' '#include <stdlib.h>' \
  'int main(void) { char *p = malloc(4); p[4] = 1; free(p); return 0; }' > "$probe/probe.c"
"$cc" -g -O0 -fsanitize=address "$probe/probe.c" -o "$probe/probe"
if "$probe/probe" > "$probe/report" 2>&1 ||
   ! grep -Eq 'in main .*probe\.c:[0-9]+' "$probe/report"; then
  cat "$probe/report" >&2
  echo "fuzz: sanitizer reports are not symbolized" >&2
  rm -rf "$probe"
  exit 1
fi
rm -rf "$probe"

artifacts="$build/artifacts"
work="$build/corpus"
accurate_work="$build/accurate-corpus"
if $fresh_corpus; then
  rm -rf "$work" "$accurate_work"
fi
mkdir -p "$artifacts" "$work" "$accurate_work"

inputs=(fuzz/corpus/*)
for f in fuzz/regressions/*.bin; do
  [ -e "$f" ] && inputs+=("$f")
done
echo "replaying ${#inputs[@]} inputs"
"$fuzzer" -timeout=20 "${inputs[@]}"

"$fuzzer" "$work" fuzz/corpus "${fuzz_for[@]}" -timeout=20 \
  -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/"

# The accurate engine: each value is bounded by its work budget (velk.h), so
# a call of the target (velk_evaluate at up to four times, then their
# gradients or a batch of two rows) by some seconds under the sanitizers;
# one that takes half a minute is a fault.
accurate_inputs=(fuzz/accurate/corpus/* fuzz/accurate/regressions/*.bin)
echo "replaying ${#accurate_inputs[@]} accurate engine inputs"
replay_log="$build/accurate-replay.log"
if ! "$accurate_fuzzer" -timeout=30 -rss_limit_mb=2048 "${accurate_inputs[@]}" 2> "$replay_log"; then
  cat "$replay_log" >&2
  exit 1
fi
# The engine writes no text: every line of the replay is libFuzzer's own.
engine_text=$(grep -a -v -E '^(INFO: |Running: |Executed |\*\*\*|.*: Running [0-9]+ inputs )' "$replay_log" |
  grep -a . | head -5 || true)
if [ -n "$engine_text" ]; then
  echo "fuzz: the accurate engine wrote text:" >&2
  echo "$engine_text" >&2
  exit 1
fi

"$accurate_fuzzer" "$accurate_work" fuzz/accurate/corpus "${accurate_fuzz_for[@]}" \
  -timeout=30 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/accurate-"
