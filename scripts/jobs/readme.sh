#!/usr/bin/env bash
# The README as a newcomer meets it: first its table of contents against its
# headings (readme_contents.py), then its shell, Python and C blocks, taken
# out of README.md by readme_blocks.py, run in the order they stand in a
# fresh copy of the project (its tracked files), from the first set-up
# command on.  A block that fails ends the job with its line and its output.
# The copy and the blocks' logs are in build-readme/ (VELK_README_JOB_DIR),
# rebuilt from nothing each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
ensure_packages git python3 || exit 1

work="${VELK_README_JOB_DIR:-$root/build-readme}"
clone=$work/clone
rm -rf "$work"
mkdir -p "$clone" "$work/logs" "$work/scratch"
# The tracked files as they stand in the working tree, like a fresh clone of
# what is about to be committed.
git ls-files -z | while IFS= read -r -d '' file; do
  [ -e "$file" ] || [ -L "$file" ] && printf '%s\0' "$file"
done | tar --null --no-recursion -T - -cf - | tar -xf - -C "$clone"

python3 scripts/jobs/readme_contents.py "$clone/README.md"
python3 scripts/jobs/readme_blocks.py "$clone/README.md" > "$work/blocks.sh"
# The blocks see the environment a newcomer's shell has: none of the
# project's own settings from the calling scripts.
for variable in $(compgen -e); do
  case $variable in VELK_APT_UPDATED) ;; VELK_*) unset "$variable" ;; esac
done
cd "$clone"
VELK_DOCTEST_LOGS=$work/logs VELK_DOCTEST_SCRATCH=$work/scratch bash "$work/blocks.sh"
