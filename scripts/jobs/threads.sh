#!/usr/bin/env bash
# ThreadSanitizer: builds the project instrumented for data races, in its own
# build directory, and runs the concurrency test (many threads calling both
# entry points on shared read-only chains).  Any report fails the job.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libgtest-dev googletest

build="${VELK_THREADS_BUILD_DIR:-$root/build-threads}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
CXX="${VELK_SANITIZE_CXX:-g++}" CC="${VELK_SANITIZE_CC:-gcc}" \
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_SANITIZE=thread
cmake --build "$build" -j "$(nproc)" --target velk_concurrency_test
ctest --test-dir "$build" --output-on-failure --timeout 600 -R '^Concurrency\.'
