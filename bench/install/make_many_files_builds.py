#!/usr/bin/env python3
"""Writes a build of many small files and a new build of it, for the many-files benchmark.

OLD holds FILES files of 0.5-4 KB of incompressible bytes (small packed assets) in 100 folders, and
the client. NEW is OLD with CHANGED of its files
rewritten (same names, new bytes). Prints the new bytes (what a perfect update would have to fetch).

Usage: make_many_files_builds.py OLD NEW [FILES] [CHANGED]
"""
import os
import random
import sys


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def content(rng):
    return rng.randbytes(rng.randint(512, 4096))


def main():
    old, new = sys.argv[1], sys.argv[2]
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    changed = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    rng = random.Random(33)
    step = max(1, files // changed)
    new_bytes = 0
    for tree in (old, new):
        for folder in range(100):
            os.makedirs(f"{tree}/Data/d{folder:03}", exist_ok=True)
    for i in range(files):
        name = f"Data/d{i % 100:03}/file{i:05}.dat"
        data = content(rng)
        write(f"{old}/{name}", data)
        if i % step == step // 2 and i // step < changed:
            data = content(rng)
            new_bytes += len(data)
        write(f"{new}/{name}", data)
    for tree in (old, new):
        write(f"{tree}/Quarnvale.exe", b"#!/bin/sh\necho game\n")
        os.chmod(f"{tree}/Quarnvale.exe", 0o755)
    print(new_bytes)


if __name__ == "__main__":
    main()
