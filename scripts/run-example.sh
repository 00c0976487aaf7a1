#!/usr/bin/env bash
# Builds the project (Release, with the velk tool and the C examples) into
# build/, the folder the README's later examples use, and evaluates a bundled
# example chain -- a decaying source, one advection-dispersion leg and a
# divisor -- over two decades of time with the accurate engine: prints the
# table (each value with its error estimate) and draws the breakthrough curve
# into breakthrough.svg at the root of the source tree, and says where.
# Extra arguments go to velk eval (e.g. --plot breakthrough.png --log-y, or
# --faithful for the drop-in library's values).  VELK_EXAMPLE_BUILD_DIR
# builds elsewhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
. scripts/deps-tool.sh
# the accurate engine needs Boost.Multiprecision, libcerf, Highway and libqd
ensure_packages cmake g++ make libboost-dev libcerf-dev libhwy-dev libqd-dev $velk_tool_packages
build="${VELK_EXAMPLE_BUILD_DIR:-$root/build}"
# The configuration's report goes to a log (shown if it fails); the build
# shows its progress.
configure_log="$build/configure.log"
mkdir -p "$build"
echo "configuring in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TOOL=ON \
  -DVELK_BUILD_TESTS=OFF > "$configure_log" 2>&1 || { cat "$configure_log"; exit 1; }
echo "building the libraries, the velk tool and the examples ($(nproc) jobs)"
cmake --build "$build" -j "$(nproc)"
# The plot file: the one given among the arguments (--plot, -p or --plot=),
# else breakthrough.svg (velk takes one --plot, so the default is added only
# when none is given).
plot=
previous=
for argument in "$@"; do
  case "$previous" in --plot|-p) plot=$argument ;; esac
  case "$argument" in --plot=*) plot=${argument#--plot=} ;; esac
  previous=$argument
done
default_plot=()
if [ -z "$plot" ]; then
  plot=breakthrough.svg
  default_plot=(--plot "$plot")
fi
"$build/tools/velk/velk" eval examples/source-leg-divisor.json --times log:2:200:41 \
  "${default_plot[@]}" --log-x "$@"
case "$plot" in /*) ;; *) plot="$root/$plot" ;; esac
echo "The breakthrough curve is in $plot"
echo "The velk tool is $build/tools/velk/velk"
