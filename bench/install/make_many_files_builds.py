#!/usr/bin/env python3
"""Writes a build of many small files and new builds of it, for the many-files benchmark.

OLD holds FILES files of 0.5-4 KB of incompressible bytes (small packed assets) in 100 folders, and
the client. NEW is OLD with CHANGED of its files rewritten (same names, new bytes), spread over the
build as a real patch spreads them (one in every FILES / CHANGED, in every folder), ADDED files
added and REMOVED files removed, spread likewise. NEXT, when given, is NEW changed the same way
again, at other files. Files a build keeps are hard links to the same file of the build before.
Prints the new bytes of NEW (what a perfect update would have to fetch), and of NEXT when given.

Usage: make_many_files_builds.py OLD NEW [FILES] [CHANGED] [ADDED] [REMOVED] [NEXT]
"""
import os
import random
import sys


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def content(rng):
    return rng.randbytes(rng.randint(512, 4096))


def name_of(i):
    return f"Data/d{i % 100:03}/file{i:06}.dat"


def spread(files, count, shift):
    """`count` file numbers spread over `files`, each in a folder of its own where it can be."""
    if count == 0:
        return []
    step = max(1, files // count)
    return [k * step + (k * 37 + shift) % step for k in range(count) if k * step < files]


def next_build(before, after, names, rng, files, changed, added, removed, generation):
    """Writes `after` from `before` (the build's file names `names`); returns its names and new bytes."""
    rewritten = {name_of(i) for i in spread(files, changed, 3 * generation)}
    gone = {name_of(i) for i in spread(files, removed, 3 * generation + 1)} - rewritten
    new_bytes = 0
    for folder in range(100):
        os.makedirs(f"{after}/Data/d{folder:03}", exist_ok=True)
    kept = []
    for name in names:
        if name in gone:
            continue
        kept.append(name)
        if name in rewritten:
            data = content(rng)
            new_bytes += len(data)
            write(f"{after}/{name}", data)
        else:
            os.link(f"{before}/{name}", f"{after}/{name}")
    for k, i in enumerate(spread(files, added, 3 * generation + 2)):
        name = f"Data/d{i % 100:03}/added{generation}-{k:03}.dat"
        data = content(rng)
        new_bytes += len(data)
        write(f"{after}/{name}", data)
        kept.append(name)
    return kept, new_bytes


def main():
    old, new = sys.argv[1], sys.argv[2]
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    changed = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    added = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    removed = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    following = sys.argv[7] if len(sys.argv) > 7 else None
    rng = random.Random(33)
    for folder in range(100):
        os.makedirs(f"{old}/Data/d{folder:03}", exist_ok=True)
    names = [name_of(i) for i in range(files)]
    for name in names:
        write(f"{old}/{name}", content(rng))
    trees = [old, new] + ([following] if following else [])
    printed = []
    for generation in range(1, len(trees)):
        names, new_bytes = next_build(trees[generation - 1], trees[generation], names, rng, files, changed, added,
                                      removed, generation)
        printed.append(str(new_bytes))
    for tree in trees:
        write(f"{tree}/Quarnvale.exe", b"#!/bin/sh\necho game\n")
        os.chmod(f"{tree}/Quarnvale.exe", 0o755)
    print(" ".join(printed))


if __name__ == "__main__":
    main()
