#!/usr/bin/env python3
"""Writes a build of many small files and a new build of it, for the many-files benchmark.

OLD holds FILES files of 0.5-4 KB of incompressible bytes (small packed assets) in 100 folders, and
the client. NEW is OLD with CHANGED of its files rewritten (same names, new bytes), ADDED files new
and REMOVED files gone, each kind spread over the build (one in every FILES / CHANGED files, in
every folder), as a real patch spreads them. Prints the new bytes (what a perfect update would have
to fetch).

Usage: make_many_files_builds.py OLD NEW [FILES] [CHANGED] [ADDED] [REMOVED]
"""
import os
import random
import sys


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def content(rng):
    return rng.randbytes(rng.randint(512, 4096))


def spread(files, count, offset):
    """`count` file numbers spread over `files`, a different folder each (the folder is the number
    modulo 100)."""
    if count == 0:
        return set()
    step = max(1, files // count)
    return {min(files - 1, k * step + (offset + k * 37) % step) for k in range(count)}


def main():
    old, new = sys.argv[1], sys.argv[2]
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    changed = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    added = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    removed = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    rng = random.Random(33)
    rewritten = spread(files, changed, 0)
    gone = spread(files, removed, 11) - rewritten
    new_bytes = 0
    for tree in (old, new):
        for folder in range(100):
            os.makedirs(f"{tree}/Data/d{folder:03}", exist_ok=True)
    for i in range(files):
        name = f"Data/d{i % 100:03}/file{i:05}.dat"
        data = content(rng)
        write(f"{old}/{name}", data)
        if i in gone:
            continue
        if i in rewritten:
            data = content(rng)
            new_bytes += len(data)
        write(f"{new}/{name}", data)
    for j in range(added):
        data = content(rng)
        new_bytes += len(data)
        write(f"{new}/Data/d{(j * 37) % 100:03}/added{j:05}.dat", data)
    for tree in (old, new):
        write(f"{tree}/Quarnvale.exe", b"#!/bin/sh\necho game\n")
        os.chmod(f"{tree}/Quarnvale.exe", 0o755)
    print(new_bytes)


if __name__ == "__main__":
    main()
