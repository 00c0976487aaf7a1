#!/usr/bin/env bash
# Times `velk batch` on a template CSV of ROWS parameter sets (200,000 by
# default) at 41 times, three ways, each the best of REPEATS runs:
#   discard    the hidden --discard: read and evaluate, no output at all
#   /dev/null  the CSV formatted and written to /dev/null (no disk)
#   file       the CSV written to a file in a temporary folder
# and reports, as ratios of one run's wall times, the share that formatting
# takes (1 - discard / dev-null) and that formatting and writing the file
# take (1 - discard / file).
#   bash bench/batch_formatting.sh [BUILD_DIR] [ROWS] [REPEATS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-batch}"
rows="${2:-200000}"
repeats="${3:-3}"
velk="$build/tools/velk/velk"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A sample of the template's source and leg: rates, velocities and
# dispersivities on fixed cycles, so that every run reads the same file.
awk -v rows="$rows" 'BEGIN {
  print "name,0.rate,1.velocity,1.dispersivity"
  for (i = 0; i < rows; ++i)
    printf "draw %d,%.6g,%.6g,%.6g\n", i + 1, 0.05 + 0.001 * (i % 97), 0.5 + 0.01 * (i % 151), 0.1 + 0.005 * (i % 89)
}' > "$work/sample.csv"

# The best wall time of `repeats` runs, in seconds (the tolerance warnings
# of a few rows go to a file).
best() {
  local fastest="" start end took
  for _ in $(seq "$repeats"); do
    start=$(date +%s.%N)
    "$velk" batch "$work/sample.csv" --template "$root/examples/source-leg-divisor.json" \
      --times log:1:1000:41 --no-progress "$@" 2> "$work/warnings.txt"
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc -l)" = 1 ]; then fastest=$took; fi
  done
  echo "$fastest"
}

discard=$(best --discard)
null=$(best -o /dev/null)
file=$(best -o "$work/results.csv")
bytes=$(stat -c %s "$work/results.csv")
printf 'velk batch, %d rows x 41 times, %d cores, best of %d\n' "$rows" "$(nproc)" "$repeats"
printf '  no output (--discard):        %.2f s\n' "$discard"
printf '  CSV to /dev/null:             %.2f s\n' "$null"
printf '  CSV to a file (%d bytes): %.2f s\n' "$bytes" "$file"
printf 'formatting share of the wall time (/dev/null):   %.3f\n' "$(echo "1 - $discard / $null" | bc -l)"
printf 'formatting and writing share (file):             %.3f\n' "$(echo "1 - $discard / $file" | bc -l)"
