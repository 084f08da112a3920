#!/usr/bin/env python3
"""Draws tarvo.png: the application icon (64 x 64, RGBA), a headset on a blue disc.

Used as the window and tray icon (compiled in) and installed for the desktop entry.
Edge pixels are anti-aliased by 4 x 4 supersampling.
"""
import math
import struct
import sys
import zlib

N = 64
SS = 4
BLUE = (31, 111, 178)
WHITE = (255, 255, 255)


def inside_disc(x, y):
    return (x - 32) ** 2 + (y - 32) ** 2 <= 30 ** 2


def near_segment(x, y, x0, y0, x1, y1, r):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= r


def inside_headset(x, y):
    # The band: a half ring over the head.
    if y <= 34 and 15 <= math.hypot(x - 32, y - 34) <= 20:
        return True
    # The two ear cups.
    for left in (10, 44):
        if left <= x <= left + 10 and 30 <= y <= 45:
            return True
    # The microphone boom from the right cup to the mouth, and its tip.
    return near_segment(x, y, 48, 44, 26, 50, 1.6) or math.hypot(x - 25, y - 50) <= 3.5


def pixel(px, py):
    acc = [0, 0, 0, 0]
    for sy in range(SS):
        for sx in range(SS):
            x = px + (sx + 0.5) / SS
            y = py + (sy + 0.5) / SS
            if not inside_disc(x, y):
                continue
            c = WHITE if inside_headset(x, y) else BLUE
            acc[0] += c[0]
            acc[1] += c[1]
            acc[2] += c[2]
            acc[3] += 255
    n = SS * SS
    a = acc[3] / n
    if a == 0:
        return (0, 0, 0, 0)
    k = acc[3] / 255
    return (round(acc[0] / k), round(acc[1] / k), round(acc[2] / k), round(a))


def png(rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


rows = [[pixel(x, y) for x in range(N)] for y in range(N)]
out = sys.argv[1] if len(sys.argv) > 1 else "tarvo.png"
with open(out, "wb") as f:
    f.write(png(rows))
