#!/usr/bin/env python3
"""Checks that every include between the folders of src/ goes down the layers that ARCHITECTURE.md
lists, and that the list places every folder.

usage: layers_check.py SOURCE_DIR"""

import glob
import os
import re
import sys

SOURCE = os.path.abspath(sys.argv[1])
LAYER_ROW = re.compile(r"^\| (\d+) \| (.*) \|$")
INCLUDE = re.compile(r'^#include "([a-z0-9_]+)/', re.MULTILINE)


def layers():
    """Each folder of src/ and its layer, from the table in ARCHITECTURE.md."""
    found = {}
    with open(os.path.join(SOURCE, "ARCHITECTURE.md")) as file:
        for line in file:
            row = LAYER_ROW.match(line.strip())
            if row:
                for folder in re.findall(r"`src/([a-z0-9_]+)/`", row.group(2)):
                    found[folder] = int(row.group(1))
    return found


def main():
    layer_of = layers()
    src = os.path.join(SOURCE, "src")
    problems = []
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in layer_of:
            problems.append(f"src/{folder}/ is in no layer of ARCHITECTURE.md")
    for path in sorted(glob.glob(os.path.join(src, "**", "*.[ch]pp"), recursive=True)):
        folder = os.path.relpath(path, src).split(os.sep)[0]
        if folder not in layer_of:
            continue
        with open(path) as file:
            text = file.read()
        for used in INCLUDE.findall(text):
            if used == folder or used not in layer_of:
                continue
            if layer_of[used] >= layer_of[folder]:
                problems.append(f"{os.path.relpath(path, SOURCE)} uses {used}/ (layer {layer_of[used]}) "
                                f"from layer {layer_of[folder]}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
