#!/usr/bin/env python3
"""Draws status_icons.bmp: the status-icon strip of the status label.

Four 16 x 16 pictures side by side (64 x 16, 24 bits per pixel) on the mask colour
red 217, green 221, blue 224: 0 grey cross (offline), 1 green tick (available),
2 red bar (busy), 3 yellow clock (not used). No anti-aliasing, so the mask stays exact.
"""
import struct
import sys

W, H = 64, 16
MASK = (217, 221, 224)
px = [[MASK for _ in range(W)] for _ in range(H)]


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c


def thick_line(x0, y0, x1, y1, c, r=1):
    n = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(n + 1):
        x = x0 + (x1 - x0) * i / n
        y = y0 + (y1 - y0) * i / n
        for dx in range(-r, r + 1):
            for dy in range(-r, r + 1):
                if dx * dx + dy * dy <= r * r:
                    put(int(round(x + dx)), int(round(y + dy)), c)


def disc(cx, cy, rad, c):
    for y in range(H):
        for x in range(W):
            if (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad:
                put(x, y, c)


# 0: grey cross
grey = (112, 112, 112)
thick_line(3, 3, 12, 12, grey)
thick_line(12, 3, 3, 12, grey)
# 1: green tick
green = (0, 150, 0)
thick_line(16 + 2, 8, 16 + 6, 12, green)
thick_line(16 + 6, 12, 16 + 13, 3, green)
# 2: red bar
red = (210, 0, 0)
for y in range(6, 10):
    for x in range(32 + 2, 32 + 14):
        put(x, y, red)
# 3: yellow clock
disc(48 + 7.5, 7.5, 7, (90, 70, 0))
disc(48 + 7.5, 7.5, 6, (250, 210, 0))
thick_line(48 + 7, 8, 48 + 7, 3, (40, 40, 40), 0)
thick_line(48 + 7, 8, 48 + 11, 8, (40, 40, 40), 0)

row = W * 3  # 192 bytes, already a multiple of 4
pixels = b"".join(bytes((b, g, r)) for y in reversed(range(H)) for (r, g, b) in px[y])
header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
out = sys.argv[1] if len(sys.argv) > 1 else "status_icons.bmp"
with open(out, "wb") as f:
    f.write(header + info + pixels)
