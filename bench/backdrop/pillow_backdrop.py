#!/usr/bin/python3
"""The backdrop pipeline in Pillow, for comparison with qv-bench-backdrop.

Usage: /usr/bin/python3 bench/backdrop/pillow_backdrop.py [PICTURE.png] [RUNS]
       /usr/bin/python3 bench/backdrop/pillow_backdrop.py --dump PICTURE.png WIDTH HEIGHT OUT.rgba
"""
import statistics
import sys
import time

from PIL import Image, ImageDraw


def paint(path, width, height):
    W, H = max(640, width), max(480, height)
    img = Image.open(path).convert("RGB")
    sw, sh = img.size
    scale = max(W / sw, H / sh)
    nw, nh = max(1, int(sw * scale)), max(1, int(sh * scale))
    img = img.resize((nw, nh), Image.LANCZOS)
    left, top = max(0, (nw - W) // 2), max(0, (nh - H) // 2)
    img = img.crop((left, top, left + W, top + H))
    overlay = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    start = int(H * 0.38)
    for y in range(start, H):
        t = (y - start) / max(1, H - start)
        draw.line([(0, y), (W, y)], fill=(4, 10, 22, int(30 + 175 * (t ** 1.15))))
    for y in range(56):
        draw.line([(0, y), (W, y)], fill=(4, 10, 22, int(140 * (1 - y / 56))))
    result = Image.alpha_composite(img.convert("RGBA"), overlay)
    return result.tobytes()


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--dump":
        with open(sys.argv[5], "wb") as out:
            out.write(paint(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
        return
    path = sys.argv[1] if len(sys.argv) > 1 else "branding/QV_Background.png"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    for width, height in ((1100, 720), (1920, 1080)):
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            paint(path, width, height)
            times.append((time.perf_counter() - start) * 1000)
        print(f"Pillow whole paint {width:4d} x {height:<4d}  median {statistics.median(times):7.1f} ms"
              f"  best {min(times):7.1f} ms")


if __name__ == "__main__":
    main()
