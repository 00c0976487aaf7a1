#!/usr/bin/env bash
# Builds the library and runs the bundled example: a decaying source through
# one advection-dispersion leg and a divisor, at a few times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages cmake g++ make
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target print_chain >/dev/null
./build/examples/print_chain
