#!/usr/bin/env bash
# Installation: builds the libraries and the velk tool (tests off), installs
# them into a temporary prefix with `cmake --install`, and checks the
# installed tree as a downstream project sees it: the shared-object names and
# versions, the headers' version macros, the tool, a consumer project built
# with find_package(velk) and the same consumer built through pkg-config.
# (The README's own blocks, its install lines among them, are run by
# scripts/jobs/readme.sh.)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages cmake make g++ binutils pkgconf || exit 1
ensure_packages libboost-dev libcerf-dev libhwy-dev libqd-dev || exit 1  # the accurate engine
. scripts/deps-tool.sh && ensure_packages $velk_tool_packages || exit 1

build="${VELK_INSTALL_BUILD_DIR:-$root/build-install}"
scratch=$(mktemp -d /tmp/velk-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
log=$scratch/log

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok   $*"; }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }
finish() {
  echo "install: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# ---- Build and install --------------------------------------------------------
if cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF \
     -DVELK_BUILD_TOOL=ON > "$log" 2>&1 &&
   cmake --build "$build" -j "$(nproc)" >> "$log" 2>&1 &&
   cmake --install "$build" --prefix "$prefix" >> "$log" 2>&1; then
  ok "build and cmake --install into a temporary prefix"
else
  cat "$log"
  bad "build and install"
  finish
fi
lib=$(realpath "$prefix/lib")

# ---- Shared objects, headers, tool ----------------------------------------------
# MAJOR.MINOR.PATCH from the version macros of a header.
header_version() {
  local header=$1 macro=$2 part v=()
  for part in MAJOR MINOR PATCH; do
    v+=("$(awk -v m="${macro}_VERSION_$part" '$1 == "#define" && $2 == m {print $3}' "$header")")
  done
  local IFS=.
  echo "${v[*]}"
}
check_library() {
  local name=$1 header=$2 macro=$3
  local version major soname
  version=$(header_version "$prefix/include/$header" "$macro")
  major=${version%%.*}
  if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    bad "$header: version macros ${macro}_VERSION_MAJOR/MINOR/PATCH (read '$version')"
    return
  fi
  ok "$header installed, version $version"
  if [ -f "$lib/lib$name.so.$version" ] &&
     [ "$(readlink "$lib/lib$name.so.$major")" = "lib$name.so.$version" ] &&
     [ "$(readlink "$lib/lib$name.so")" = "lib$name.so.$major" ]; then
    ok "lib$name.so -> lib$name.so.$major -> lib$name.so.$version"
  else
    bad "lib$name.so links: $(ls -l "$lib"/lib"$name".so* 2>&1 | tr '\n' ' ')"
  fi
  soname=$(objdump -p "$lib/lib$name.so.$version" 2>/dev/null | awk '$1 == "SONAME" {print $2}')
  if [ "$soname" = "lib$name.so.$major" ]; then
    ok "SONAME of lib$name: $soname"
  else
    bad "SONAME of lib$name: '$soname', expected lib$name.so.$major"
  fi
}
check_library velk_eng velk_eng.h VELK_ENG
check_library velk velk.h VELK

if sh tests/check_exports.sh "$lib/libvelk_eng.so" > "$scratch/exports" 2>&1; then
  ok "the installed libvelk_eng exports $(sed 's/^exports: //' "$scratch/exports")"
else
  bad "$(cat "$scratch/exports")"
fi

# The library a program loads: the installed one, not the build tree's.
loads_from_prefix() {
  local program=$1 library=$2 where
  where=$(ldd "$program" | awk -v l="$library" '$1 == l {print $3}')
  [ -z "$where" ] || where=$(realpath -m "$where")
  case $where in
    "$lib"/*) return 0 ;;
    *) echo "$program loads $library from '$where'"; return 1 ;;
  esac
}

if [ -x "$prefix/bin/velk" ] && "$prefix/bin/velk" --help > "$scratch/tool" 2>&1 &&
   loads_from_prefix "$prefix/bin/velk" libvelk_eng.so.0; then
  ok "bin/velk runs with the installed library"
else
  bad "bin/velk: $(head -3 "$scratch/tool" 2>/dev/null)"
fi

# ---- A consumer project: find_package(velk) ---------------------------------------
consumer=$scratch/consumer
if cmake -S tests/consumer -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" > "$log" 2>&1 &&
   cmake --build "$consumer" >> "$log" 2>&1; then
  ok "consumer configured with find_package(velk) and built"
  if "$consumer/velk_consumer" > "$scratch/run" 2>&1 &&
     loads_from_prefix "$consumer/velk_consumer" libvelk_eng.so.0 &&
     loads_from_prefix "$consumer/velk_consumer" libvelk.so.0; then
    ok "consumer (CMake): $(tail -1 "$scratch/run")"
  else
    bad "consumer (CMake): $(cat "$scratch/run")"
  fi
else
  cat "$log"
  bad "consumer with find_package(velk)"
fi

# ---- The same consumer through pkg-config -------------------------------------------
export PKG_CONFIG_PATH=$lib/pkgconfig
if flags=$(pkg-config --cflags --libs velk_eng velk 2> "$log") &&
   libdir=$(pkg-config --variable=libdir velk_eng) &&
   cc tests/consumer/consumer.c -o "$scratch/pc_consumer" $flags -lm \
     -Wl,-rpath,"$libdir" >> "$log" 2>&1; then
  ok "consumer built with pkg-config velk_eng $(pkg-config --modversion velk_eng)," \
     "velk $(pkg-config --modversion velk)"
  if "$scratch/pc_consumer" > "$scratch/run" 2>&1 &&
     loads_from_prefix "$scratch/pc_consumer" libvelk_eng.so.0; then
    ok "consumer (pkg-config): $(tail -1 "$scratch/run")"
  else
    bad "consumer (pkg-config): $(cat "$scratch/run")"
  fi
else
  cat "$log"
  bad "consumer with pkg-config"
fi
unset PKG_CONFIG_PATH

finish
