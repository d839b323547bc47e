#!/usr/bin/env python3
"""Fails on an #include "..." that points up the layer order of docs/layers.md.

A file may include headers of its own top folder and of folders on a lower floor, never of a
sibling on its own floor or of a floor above. The one allowance: the tests of the quote server's
layers (quotes up to outputs) run against the peers and stand-ins in testing/, one floor up.
Usage: scripts/check_layers.py [ROOT]; prints each offending line and exits 1 if there is one.
"""
import pathlib
import re
import subprocess
import sys

# Floors from the bottom; folders on one floor do not include each other.
FLOORS = [
    ["platform"],
    ["app", "streamfeed", "tradecore", "bridge"],
    ["quotes", "tradeapi"],
    ["feeds"],
    ["adapters"],
    ["outputs"],
    ["testing"],
    ["program"],
    ["tools", "bench", "fuzz"],
]
FLOOR = {folder: n for n, folders in enumerate(FLOORS) for folder in folders}
TEST_FILE = re.compile(r"_(test|itest|guitest)\.cpp$|_fixture\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def allowed(source_top, target_top, path):
    if target_top == source_top or target_top not in FLOOR:
        return True
    if source_top not in FLOOR:
        return True
    if FLOOR[target_top] < FLOOR[source_top]:
        return True
    return (target_top == "testing" and TEST_FILE.search(path) is not None
            and FLOOR["quotes"] <= FLOOR[source_top] <= FLOOR["outputs"])


def source_files(root):
    listed = subprocess.run(
        ["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard",
         "*.h", "*.cpp"], capture_output=True, text=True, check=True).stdout.split()
    return [p for p in listed if (root / p).is_file()]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = 0
    for path in source_files(root):
        top = path.split("/", 1)[0]
        for number, line in enumerate((root / path).read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and not allowed(top, match.group(1), path):
                print(f"{path}:{number}: {top}/ includes {match.group(1)}/, which is not below it: "
                      f"{line.strip()}")
                bad += 1
    if bad:
        print(f"check_layers: {bad} include(s) point up the layer order (see docs/layers.md)")
        return 1
    print("check_layers: every include points down the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
