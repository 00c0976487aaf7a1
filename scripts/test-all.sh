#!/usr/bin/env bash
# Builds everything from scratch and runs every test suite: the main build's
# CTest suite, then each job in scripts/jobs/ (sanitizers, Windows DLLs, ...).
# Installs what is missing from Debian's archive first.
set -uo pipefail
echo "test-all: installs what the tests need that is missing from Debian's archive (on a fresh" \
     "Debian 12 about 620 packages, about 8 GB of disk with the builds), then builds everything" \
     "and runs every suite: about 25 minutes on 4 cores"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libgtest-dev googletest binutils || exit 1
# the accurate engine: Boost.Multiprecision's quad precision, libcerf, Highway, libqd
ensure_packages libboost-dev libcerf-dev libhwy-dev libqd-dev || exit 1
. scripts/deps-tool.sh && ensure_packages $velk_tool_packages || exit 1  # the velk tool

passed=0
failed=0
failures=()
run_suite() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name FAILED after $((SECONDS - start)) s"
  fi
}

main_suite() {
  local build="${VELK_BUILD_DIR:-$root/build}"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=ON -DVELK_BUILD_TOOL=ON ${VELK_CMAKE_ARGS:-} &&
    cmake --build "$build" -j "$(nproc)" &&
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}

run_suite main main_suite
for job in scripts/jobs/*.sh; do
  [ -e "$job" ] || continue
  run_suite "$(basename "$job" .sh)" bash "$job"
done

[ ${#failures[@]} -eq 0 ] || echo "failed suites: ${failures[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
