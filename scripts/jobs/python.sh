#!/usr/bin/env bash
# The Python package: installs it as the README says (a virtual environment
# over Debian's Python packages, then pip without the network) and runs its
# pytest suite against a reference build of the project: the C libraries the
# tests call through ctypes, and the velk tool whose output they compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
. scripts/deps-tool.sh
ensure_packages cmake g++ make libboost-dev libcerf-dev libhwy-dev libqd-dev $velk_tool_packages \
  python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel \
  pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-xarray \
  python3-matplotlib python3-pytest python3-hypothesis
# Monte Carlo studies (velk.study): quantiles and designs, Dask, NetCDF-4 and Zarr
ensure_packages python3-scipy python3-dask python3-distributed python3-netcdf4 python3-zarr
# exact peaks in the tests: an independent high-precision generator
ensure_packages python3-mpmath

build="${VELK_PYTHON_JOB_DIR:-$root/build-python}"
reference="$build/reference"
cmake -S "$root" -B "$reference" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF \
  -DVELK_BUILD_TOOL=ON
cmake --build "$reference" -j "$(nproc)" --target velk_eng velk_accurate velk

# A fresh environment each run, so that the documented install is what is
# tested; the extension's CMake build is kept between runs.
rm -rf "$build/venv"
/usr/bin/python3 -m venv --system-site-packages "$build/venv"
VELK_PYTHON_CMAKE_DIR="$build/extension" \
  "$build/venv/bin/pip" install --no-index --no-build-isolation "$root/python"

cd "$build"
VELK_REFERENCE_BUILD="$reference" MPLBACKEND=Agg \
  "$build/venv/bin/python" -P -m pytest "$root/python/tests" -q -p no:cacheprovider
