#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer: builds the whole project
# instrumented, in its own build directory, and runs the whole CTest suite.
# The first report ends the test that caused it (no recovery).  Tests that
# cannot run instrumented (the allocation counter) skip themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libgtest-dev googletest
ensure_packages libboost-dev libcerf-dev libhwy-dev libqd-dev  # the accurate engine and its tests

build="${VELK_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/scripts/jobs/leak-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
CXX="${VELK_SANITIZE_CXX:-g++}" CC="${VELK_SANITIZE_CC:-gcc}" \
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELK_SANITIZE=address,undefined
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
