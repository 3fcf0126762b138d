#!/usr/bin/env python3
"""Writes a game-like build pair for the chunked update benchmark.

OLD holds PACKS pack files of about PACK_MIB MiB each, made of assets of 16-300 KiB of incompressible
bytes (as packed game data is), and 1,500 small text files. NEW is OLD patched as a game patch does:
5 assets rewritten in the first pack, 300 KiB inserted into the second, 5 assets grown by 1 KiB in the
third, one asset removed from the fourth, 12 small files changed and 5 added. Prints the new bytes
(the bytes a perfect update would have to fetch).

Usage: make_game_builds.py OLD NEW [PACKS] [PACK_MIB]
"""
import os
import random
import sys


def assets(rng, total):
    out = []
    size = 0
    while size < total:
        n = rng.randint(16 << 10, 300 << 10)
        out.append(rng.randbytes(n))
        size += n
    return out


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    old, new = sys.argv[1], sys.argv[2]
    packs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    pack_mib = int(sys.argv[4]) if len(sys.argv) > 4 else 128
    rng = random.Random(29)
    new_bytes = 0
    for p in range(packs):
        parts = assets(rng, pack_mib << 20)
        write(f"{old}/Content/Paks/pak{p}.pak", b"".join(parts))
        if p == 0:
            for i in range(5):
                k = 10 + i * 50
                parts[k] = rng.randbytes(len(parts[k]))
                new_bytes += len(parts[k])
        elif p == 1:
            parts.insert(3, rng.randbytes(300 << 10))
            new_bytes += 300 << 10
        elif p == 2:
            for i in range(5):
                parts[20 + i * 40] += rng.randbytes(1024)
                new_bytes += 1024
        elif p == 3:
            del parts[100]
        write(f"{new}/Content/Paks/pak{p}.pak", b"".join(parts))
    for i in range(1500):
        text = f"config {i}\n".encode() + bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randint(100, 4000)))
        write(f"{old}/Data/file{i:04}.txt", text)
        if i % 125 == 0:
            text += b"patched\n"
            new_bytes += len(text)
        write(f"{new}/Data/file{i:04}.txt", text)
    for i in range(5):
        text = rng.randbytes(2000)
        write(f"{new}/Data/added{i}.txt", text)
        new_bytes += len(text)
    for tree in (old, new):
        write(f"{tree}/Quarnvale.exe", b"#!/bin/sh\necho game\n")
        os.chmod(f"{tree}/Quarnvale.exe", 0o755)
    print(new_bytes)


if __name__ == "__main__":
    main()
