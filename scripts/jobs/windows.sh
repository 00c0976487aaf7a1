#!/usr/bin/env bash
# Windows DLLs: cross-builds velk_eng.dll for 32-bit Windows (stdcall) and for
# 64-bit Windows with MinGW-w64, checks their export and import tables and
# the floating-point code of the 32-bit build, then runs the test host in
# Windows processes under Wine: the table of known values, the fatal report
# of both entry points, and the values against those of the Linux build.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# ---- Tools: MinGW-w64 for both targets, Wine for both (wine32 is i386) -----
. scripts/ensure-packages.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 || exit 1
# The package lists must know the i386 architecture before wine32 installs.
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" ||
  unset VELK_APT_UPDATED
ensure_packages cmake make g++ \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  wine wine64 wine32:i386 || exit 1

scratch=$(mktemp -d /tmp/velk-windows.XXXXXX)
finish() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -w 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
log=$scratch/build.log

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok   $*"; }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }

# ---- Builds ----------------------------------------------------------------
bash scripts/build-windows.sh 32 64 > "$log" 2>&1 ||
  { cat "$log"; echo "windows: 0 passed, 1 failed"; exit 1; }
native=$root/build-win-native
{ cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_TESTS=OFF \
    -DVELK_BUILD_HOST=ON && cmake --build "$native" -j "$(nproc)" --target velk_host; } \
  >> "$log" 2>&1 ||
  { cat "$log"; echo "windows: 0 passed, 1 failed"; exit 1; }

# ---- Export and import tables ------------------------------------------------
# "ordinal name" for every named export of objdump -p's listing.
named_exports() {
  awk '
    /^Export Address Table -- Ordinal Base/ { base = $NF; next }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^\t\[/ {
      entry = $0; sub(/^\t\[ */, "", entry)
      index_ = entry + 0; sub(/^[0-9]+\] /, "", entry)
      print base + index_, entry; next
    }
    names { names = 0 }'
}
# Windows' own DLLs, which every Windows process may import.
system_dll='^(KERNEL32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'

for bits in 32 64; do
  case $bits in 32) objdump=i686-w64-mingw32-objdump ;; 64) objdump=x86_64-w64-mingw32-objdump ;; esac
  dll=build-win$bits/src/dropin/velk_eng.dll
  listing=$($objdump -p "$dll")
  exports=$(named_exports <<< "$listing")
  addresses=$(grep -c '+base\[' <<< "$listing")
  echo "win$bits exports (ordinal name): $(tr '\n' ';' <<< "$exports")"
  if [ "$exports" = $'1 Manypath\n2 ManypathArray' ] && [ "$addresses" -eq 2 ]; then
    ok "win$bits: exactly Manypath at ordinal 1 and ManypathArray at ordinal 2"
  else
    bad "win$bits: export table is not exactly Manypath @1, ManypathArray @2 ($addresses addresses)"
  fi
  for image in "$dll" build-win$bits/tests/windows/host.exe; do
    imports=$($objdump -p "$image" | awk '/DLL Name:/ { print $3 }')
    echo "win$bits $(basename "$image") imports: $(tr '\n' ' ' <<< "$imports")"
    foreign=$(grep -viE "$system_dll" <<< "$imports")
    if [ -n "$imports" ] && [ -z "$foreign" ]; then
      ok "win$bits $(basename "$image"): imports only system DLLs"
    else
      bad "win$bits $(basename "$image"): imports $(tr '\n' ' ' <<< "$foreign")"
    fi
  done
done

# The 32-bit core computes in SSE2 registers: its objects hold no x87
# instruction that rounds (loads, stores, sign changes and exchanges of
# doubles are exact and appear where a double is returned on the x87 stack).
x87=$(i686-w64-mingw32-objdump -d --no-show-raw-insn build-win32/src/dropin/CMakeFiles/velk_objects.dir/*/*.obj |
  awk '$1 ~ /^[0-9a-f]+:$/ && $2 ~ /^f/ { print $2 }' |
  grep -vxE 'fldl?|fldz|fld1|fstpl?|fstl?|fabs|fchs|fxch' | sort | uniq -c)
sse=$(i686-w64-mingw32-objdump -d build-win32/src/dropin/CMakeFiles/velk_objects.dir/*/*.obj |
  grep -cE '\s(add|sub|mul|div)sd\s')
if [ -z "$x87" ] && [ "$sse" -gt 0 ]; then
  ok "win32: core arithmetic in SSE2 ($sse scalar double operations, no rounding x87 operation)"
else
  bad "win32: x87 arithmetic in the core: $x87 (SSE2 operations: $sse)"
fi

# ---- Wine --------------------------------------------------------------------
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 wineboot --init > "$scratch/wineboot.log" 2>&1 ||
  { cat "$scratch/wineboot.log"; bad "wineboot"; }

run_host() { # DIR OUT ERR [MODE]: runs the host beside its DLL, returns its status
  local dir=$1 out=$2 err=$3
  shift 3
  (cd "$dir" && timeout 300 wine host.exe velk_eng.dll "$@" < /dev/null > "$out" 2> "$err")
}

# The fatal report as the C runtime's text stream writes it on Windows
# (each line feed becomes carriage return, line feed).
printf 'run-time error \r\nsolubility limited source decay must be first path\r\n ...exiting to system...\r\n' \
  > "$scratch/fatal.expected"

"$native/tests/windows/host" "$native/src/dropin/libvelk_eng.so" > "$scratch/native.out" 2>&1 ||
  bad "native host: $(grep -E '^FAIL|passed' "$scratch/native.out")"

for bits in 32 64; do
  dir=build-win$bits/tests/windows
  run_host "$dir" "$scratch/win$bits.out" "$scratch/win$bits.err"
  status=$?
  tr -d '\r' < "$scratch/win$bits.out" > "$scratch/win$bits.txt"
  grep -E '^FAIL' "$scratch/win$bits.txt"
  summary=$(grep -E 'passed, [0-9]+ failed' "$scratch/win$bits.txt")
  if [ $status -eq 0 ] && [ -n "$summary" ]; then
    ok "win$bits host under Wine: $summary"
  else
    bad "win$bits host under Wine: status $status, ${summary:-no summary}"
    cat "$scratch/win$bits.err"
  fi

  for mode in fatal fatal-batch; do
    run_host "$dir" "$scratch/$mode.out" "$scratch/$mode.err" "$mode"
    status=$?
    if [ $status -eq 1 ] && cmp -s "$scratch/$mode.err" "$scratch/fatal.expected" &&
       ! grep -q 'returned' "$scratch/$mode.out"; then
      ok "win$bits $mode: exit status 1 and the three texts in order"
    else
      bad "win$bits $mode: status $status, standard error:"
      od -c "$scratch/$mode.err" | head -12
    fi
  done

  # The example links the import library (load-time linking, decorated
  # symbols on 32-bit) and must find the plain exports.
  cp build-win$bits/src/dropin/velk_eng.dll build-win$bits/examples/
  if (cd build-win$bits/examples && timeout 300 wine print_chain.exe < /dev/null > "$scratch/example.out" 2>&1) &&
     [ "$(grep -c '^ *[0-9]' "$scratch/example.out")" -eq 5 ]; then
    ok "win$bits print_chain.exe, linked with the import library, runs"
  else
    bad "win$bits print_chain.exe: $(cat "$scratch/example.out")"
  fi

  # The same cases on Linux: equal special results, and values within the
  # last-bit differences of the platforms' exp, sin, cos and tan, which the
  # contour sum's cancellation amplifies (a few 1e-12 seen at worst).
  agreement=$(awk -F'\t' -v tolerance=1e-10 '
    NR == FNR { if ($1 == "value") linux[$2] = $3; next }
    $1 == "value" {
      count++
      if (!($2 in linux)) { missing++; next }
      a = $3 + 0; b = linux[$2] + 0
      if (a == b) next
      differ++
      d = a - b; if (d < 0) d = -d
      s = b < 0 ? -b : b
      r = s > 0 ? d / s : 1
      if (r > worst) { worst = r; where = $2 }
    }
    END {
      printf "%d values, %d missing, %d not bit-identical, largest relative difference %.2g%s\n",
             count, missing, differ, worst, where == "" ? "" : " (" where ")"
      exit (count == 0 || missing > 0 || worst > tolerance)
    }' "$scratch/native.out" "$scratch/win$bits.txt")
  if [ $? -eq 0 ]; then
    ok "win$bits against Linux: $agreement"
  else
    bad "win$bits against Linux: $agreement"
  fi
done

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
