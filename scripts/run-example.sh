#!/usr/bin/env bash
# Builds the project (Release, with the velk tool) and evaluates a bundled
# example chain -- a decaying source, one advection-dispersion leg and a
# divisor -- over two decades of time: prints the table and draws the
# breakthrough curve into breakthrough.svg.  Extra arguments go to velk eval
# (e.g. --plot breakthrough.png --log-y).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
. scripts/deps-tool.sh
ensure_packages cmake g++ make $velk_tool_packages
build="${VELK_EXAMPLE_BUILD_DIR:-$root/build-example}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TOOL=ON \
  -DVELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velk >/dev/null
"$build/tools/velk/velk" eval examples/source-leg-divisor.json --times log:2:200:41 \
  --plot breakthrough.svg --log-x "$@"
