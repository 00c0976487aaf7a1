"""Turns a Markdown file's code blocks into one bash script that runs them in order.

Used by readme.sh: every ``sh`` block runs in one shell (what a block
exports, the next one sees), every ``python`` block in its own interpreter
(the package's virtual environment once the README has made it, Debian's
python3 before), both from the project's root.  A comment right before a
block changes what happens to it:

    <!-- doctest: skip (why) -->             the block is not run
    <!-- doctest: file PATH -->              the block must be PATH's text
    <!-- doctest: instead (why)
    commands                                 these run, in a subshell, in
    -->                                      place of the block

A C block must name its file (a later shell block compiles it); ``json``
blocks must parse; other languages are shown only.  Anything malformed (a
directive that no block follows, an unclosed block, an unknown directive)
stops the script here, before anything runs.

    python3 readme_blocks.py README.md > blocks.sh
"""
import json
import re
import shlex
import sys
from pathlib import Path

FENCE = re.compile(r"^```(\S*)\s*$")
DIRECTIVE = re.compile(r"^<!-- doctest: (skip|file|instead)\b\s*(.*?)\s*$")
PYTHON_END = "VELK_DOCTEST_PYTHON_END"

PRELUDE = r"""#!/usr/bin/env bash
# Written by scripts/jobs/readme_blocks.py from {source}; run from the project's root.
set -euo pipefail
. scripts/ensure-packages.sh
doctest_logs=${{VELK_DOCTEST_LOGS:?}}
doctest_line=
doctest_start=$SECONDS
doctest_report() {{
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "$doctest_line" ]; then
    echo "FAIL {source}:$doctest_line (exit status $status); its output ends:"
    tail -n 40 "$doctest_logs/$doctest_line.log"
  fi
}}
trap doctest_report EXIT
doctest_begin() {{
  doctest_line=$1
  doctest_start=$SECONDS
  echo "run  {source}:$1 ($2) $3"
}}
doctest_end() {{
  [ "$1" -eq 0 ] || exit "$1"
  echo "ok   {source}:$doctest_line in $((SECONDS - doctest_start)) s"
  doctest_line=
}}
# Python blocks: the package's environment once the README has made it.
doctest_python() {{
  if [ -x build-python/venv/bin/python ]; then
    build-python/venv/bin/python "$@"
  else
    python3 "$@"
  fi
}}
# The README's apt-get lines: packages already installed are not asked for
# again (a shared machine's apt may be busy); the rest as written when root,
# through sudo as the project's scripts do otherwise.
apt-get() {{
  if [ "${{1:-}}" = install ]; then
    local packages=() argument
    for argument in "${{@:2}}"; do
      case $argument in -*) ;; *) packages+=("$argument") ;; esac
    done
    if [ "$(id -u)" -ne 0 ] || doctest_installed "${{packages[@]}}"; then
      ensure_packages "${{packages[@]}}"
      return
    fi
  fi
  command apt-get "$@"
}}
doctest_installed() {{
  local package
  for package; do
    dpkg-query -W -f='${{Status}}' "$package" 2> /dev/null | grep -q "install ok installed" ||
      return 1
  done
}}
"""


class ReadmeError(Exception):
    pass


def blocks(lines):
    """Yields (line number, language, text, directive, argument) per fenced block."""
    directive = None
    i = 0
    while i < len(lines):
        line = lines[i]
        match = DIRECTIVE.match(line)
        if match:
            kind, argument = match.groups()
            if kind == "instead":
                body = []
                opened = i + 1
                if argument.endswith("-->"):
                    raise ReadmeError(f"line {i + 1}: an instead directive holds its commands")
                i += 1
                while i < len(lines) and lines[i].strip() != "-->":
                    body.append(lines[i])
                    i += 1
                if i == len(lines):
                    raise ReadmeError(f"line {opened}: instead directive not closed by -->")
                argument = "\n".join(body)
            else:
                if not argument.endswith("-->"):
                    raise ReadmeError(f"line {i + 1}: {kind} directive must end on its line")
                argument = argument[:-3].strip()
            directive = (i + 1, kind, argument)
            i += 1
            if i == len(lines) or not FENCE.match(lines[i]):
                raise ReadmeError(f"line {directive[0]}: a doctest directive must stand "
                                  "right before a code block")
            continue
        if line.startswith("<!-- doctest"):
            raise ReadmeError(f"line {i + 1}: unknown doctest directive: {line}")
        match = FENCE.match(line)
        if match:
            language = match.group(1)
            start = i + 1
            i += 1
            text = []
            while i < len(lines) and lines[i].rstrip() != "```":
                text.append(lines[i])
                i += 1
            if i == len(lines):
                raise ReadmeError(f"line {start}: code block not closed")
            kind, argument = (directive[1], directive[2]) if directive else (None, None)
            yield start, language, "\n".join(text) + "\n", kind, argument
            directive = None
        i += 1


def summary(text):
    first = next((line.strip() for line in text.splitlines() if line.strip()), "")
    return first if len(first) <= 70 else first[:67] + "..."


def script(readme):
    root = readme.resolve().parent
    lines = readme.read_text(encoding="utf-8").splitlines()
    out = [PRELUDE.format(source=readme.name)]
    for start, language, text, kind, argument in blocks(lines):
        if kind == "skip":
            out.append(f"echo {shlex.quote(f'skip {readme.name}:{start} {argument}')}\n")
            continue
        if kind == "file":
            path = root / argument
            if not path.is_file() or path.read_text(encoding="utf-8") != text:
                raise ReadmeError(f"line {start}: the block is not the text of {argument}")
            continue
        if language == "json":
            try:
                json.loads(text)
            except ValueError as error:
                raise ReadmeError(f"line {start}: the json block does not parse: {error}")
            continue
        if language == "c":
            raise ReadmeError(f"line {start}: a C block names its file (doctest: file PATH) "
                              "or is skipped")
        if kind == "instead":
            body, language, shown = f"(\n{argument}\n)\n", "sh, stand-in", argument
        elif language == "sh":
            body, shown = text, text
        elif language == "python":
            if PYTHON_END in text:
                raise ReadmeError(f"line {start}: the block holds {PYTHON_END}")
            body, shown = f"doctest_python - <<'{PYTHON_END}'\n{text}{PYTHON_END}\n", text
        else:
            continue
        out.append(f"doctest_begin {start} {shlex.quote(language)} "
                   f"{shlex.quote(summary(shown))}\n{{\n{body}}} > \"$doctest_logs/{start}.log\" "
                   "2>&1 < /dev/null\ndoctest_end $?\n")
    out.append(f"echo \"{readme.name}: every block ran\"\n")
    return "".join(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        sys.stdout.write(script(Path(sys.argv[1])))
    except ReadmeError as error:
        sys.exit(f"{sys.argv[1]}: {error}")


if __name__ == "__main__":
    main()
