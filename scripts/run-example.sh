#!/usr/bin/env bash
# Builds the project (Release, with the velk tool) and evaluates a bundled
# example chain -- a decaying source, one advection-dispersion leg and a
# divisor -- over two decades of time with the accurate engine: prints the
# table (each value with its error estimate) and draws the breakthrough curve
# into breakthrough.svg at the root of the source tree, and says where.
# Extra arguments go to velk eval (e.g. --plot breakthrough.png --log-y, or
# --faithful for the drop-in library's values).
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
# The plot file: the last --plot (or -p) among the arguments, else the default.
plot=breakthrough.svg
previous=
for argument in "$@"; do
  case "$previous" in --plot|-p) plot=$argument ;; esac
  case "$argument" in --plot=*) plot=${argument#--plot=} ;; esac
  previous=$argument
done
"$build/tools/velk/velk" eval examples/source-leg-divisor.json --times log:2:200:41 \
  --plot breakthrough.svg --log-x "$@"
case "$plot" in /*) ;; *) plot="$root/$plot" ;; esac
echo "The breakthrough curve is in $plot"
