#!/usr/bin/env python3
"""Checks that the programs read their environment in one place and never change it: no source of
src/ sets, puts or unsets a variable, and only src/app/ and the display modules, programs of their
own, read one.

usage: environment_check.py SOURCE_DIR"""

import glob
import os
import re
import sys

SOURCE = os.path.abspath(sys.argv[1])
CHANGES = re.compile(r"\b(setenv|putenv|unsetenv|clearenv)\s*\(")
READS = re.compile(r"\b(getenv|secure_getenv)\s*\(")
# The entry points, and the modules, whose main reads what their own process was given.
READERS = ("app/", "display/window/", "display/terminal/")


def main():
    src = os.path.join(SOURCE, "src")
    problems = []
    for path in sorted(glob.glob(os.path.join(src, "**", "*.[ch]pp"), recursive=True)):
        name = os.path.relpath(path, src)
        with open(path) as file:
            text = file.read()
        for number, line in enumerate(text.splitlines(), 1):
            if CHANGES.search(line):
                problems.append(f"src/{name}:{number} changes the environment")
            if READS.search(line) and not name.startswith(READERS):
                problems.append(f"src/{name}:{number} reads the environment outside src/app/")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
