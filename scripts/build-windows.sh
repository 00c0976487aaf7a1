#!/usr/bin/env bash
# Cross-builds velk_eng.dll with Debian's MinGW-w64 toolchains: the 32-bit
# DLL (stdcall) into build-win32/, the 64-bit DLL into build-win64/, each
# with the test host of tests/windows beside it.
#   scripts/build-windows.sh          both
#   scripts/build-windows.sh 32       only the 32-bit one (or 64)
# VELK_WINDOWS_BUILD_ROOT puts the build folders elsewhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELK_WINDOWS_BUILD_ROOT:-$root}
[ $# -gt 0 ] || set -- 32 64
for bits in "$@"; do
  case $bits in
    32) toolchain=mingw-i686 ;;
    64) toolchain=mingw-x86_64 ;;
    *) echo "build-windows.sh: unknown target '$bits' (32 or 64)" >&2; exit 2 ;;
  esac
  build=$out/build-win$bits
  cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF
  cmake --build "$build" -j "$(nproc)"
  echo "built $build/src/dropin/velk_eng.dll"
done
