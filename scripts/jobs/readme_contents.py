"""Checks a Markdown file's table of contents against its headings.

The contents are the list under the heading "Contents": every entry must
link to a heading (by the anchor GitHub gives it), in the headings' order,
and every heading of levels 2 and 3 after the contents must have its entry.

    python3 readme_contents.py README.md
"""
import re
import sys

HEADING = re.compile(r"^(#{2,3}) (.+?)\s*$")
ENTRY = re.compile(r"^\s*- \[(.+)\]\(#([^)]+)\)\s*$")


def anchor(title):
    """GitHub's anchor of a heading: lower case, punctuation dropped, spaces as hyphens."""
    return re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")


def headings(lines):
    inside = False
    for line in lines:
        if line.startswith("```"):
            inside = not inside
        elif not inside:
            match = HEADING.match(line)
            if match:
                yield match.group(2)


def problems(lines):
    titles = list(headings(lines))
    if "Contents" not in titles:
        return ["no heading 'Contents'"]
    titles = titles[titles.index("Contents") + 1:]
    start = lines.index("## Contents") + 1
    entries = []
    for line in lines[start:]:
        if line.startswith("#"):
            break
        match = ENTRY.match(line)
        if match:
            entries.append(match.group(2))
    anchors = [anchor(title) for title in titles]
    found = [f"the contents link #{entry}, which no heading has"
             for entry in entries if entry not in anchors]
    found += [f"the heading '{title}' is missing from the contents"
              for title, a in zip(titles, anchors) if a not in entries]
    if not found and entries != anchors:
        found.append("the contents are not in the order of the headings")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as readme:
        found = problems(readme.read().splitlines())
    for problem in found:
        print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
