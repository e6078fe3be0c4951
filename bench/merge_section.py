#!/usr/bin/env python3
"""Puts a "## " section into a results file in place of the section of the
same title, or, when the file has none, before its "## Databases" section
(at its end when that is missing too); the rest of the file stays.

usage: merge_section.py RESULTS.md SECTION.md

Also used with SECTION.md being an older results file: its section named by
--title is carried over (scripts/run-bench keeps the restore figures when it
rewrites RESULTS.md):  merge_section.py --title "## Restore" NEW.md OLD.md
"""
import os
import sys


def split_section(lines, title):
    """(before, section, after) of `lines` around the section `title`."""
    for i, line in enumerate(lines):
        if line.rstrip() == title:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("## ")), len(lines))
            return lines[:i], lines[i:end], lines[end:]
    return lines, [], []


def main():
    args = sys.argv[1:]
    title = None
    if args[0] == "--title":
        title, args = args[1], args[2:]
    target, source = args
    with open(source) as f:
        new = f.read().rstrip("\n").split("\n")
    if title is None:
        title = new[0].rstrip()
    else:
        new = split_section(new, title)[1]
        if not new:
            return
    lines = []
    if os.path.exists(target):
        with open(target) as f:
            lines = f.read().rstrip("\n").split("\n")
    before, old, after = split_section(lines, title)
    if not old:
        before, _, after = split_section(lines, "## Databases")
        if not _:
            before, after = lines, []
        else:
            after = _ + after
    merged = before + new + [""] + after
    while merged and merged[-1] == "":
        merged.pop()
    with open(target, "w") as f:
        f.write("\n".join(merged) + "\n")


if __name__ == "__main__":
    main()
