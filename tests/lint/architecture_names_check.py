#!/usr/bin/env python3
"""Checks that every file and folder ARCHITECTURE.md names in backquotes is one of the project's: a
name matches the end of a file's path (`text/closing.cpp`, `closing.cpp`), a folder's name (ending
in /) any folder on a file's path (`tests/unit/`, `unit/`).

usage: architecture_names_check.py SOURCE_DIR"""

import os
import re
import subprocess
import sys

SOURCE = os.path.abspath(sys.argv[1])
NAMED = re.compile(r"`([A-Za-z0-9_./-]+)`")
FILE_NAME = re.compile(r"\.(cpp|hpp|c|h|py|js|html|css|md|in|txt|cmake|json|sh|png)$")


def project_paths():
    """Every file git tracks, or every file below the source folder when it is no checkout."""
    try:
        listing = subprocess.run(["git", "-C", SOURCE, "ls-files", "--cached", "--others", "--exclude-standard"], capture_output=True, text=True, check=True)
        return ["/" + p for p in listing.stdout.splitlines()]
    except (OSError, subprocess.CalledProcessError):
        return ["/" + os.path.relpath(os.path.join(d, f), SOURCE) for d, _, files in os.walk(SOURCE) for f in files]


def is_named(name, paths):
    if name.endswith("/"):
        return any("/" + name in p for p in paths)
    return any(p.endswith("/" + name) for p in paths)


def main():
    with open(os.path.join(SOURCE, "ARCHITECTURE.md")) as file:
        text = file.read()
    paths = project_paths()
    problems = []
    for name in sorted(set(NAMED.findall(text))):
        looks_like_path = name.endswith("/") or FILE_NAME.search(name)
        if looks_like_path and not name.startswith(("/", "build/")) and not is_named(name, paths):
            problems.append(f"ARCHITECTURE.md names {name}, which is none of the project's files or folders")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
