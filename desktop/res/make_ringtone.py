#!/usr/bin/env python3
"""Synthesises ringtone.wav: the ring tone the program plays once per incoming call.

Canonical PCM WAV (44-byte header), 8000 Hz, 16-bit mono: two 0.4 s bursts of a 440 + 480 Hz
two-tone ring with a 0.2 s gap, then 0.6 s of silence (1.6 s in all). Soft edges avoid clicks.
"""
import math
import struct
import sys

RATE = 8000


def burst(seconds):
    n = int(RATE * seconds)
    ramp = int(RATE * 0.01)
    out = []
    for i in range(n):
        edge = min(1.0, i / ramp, (n - 1 - i) / ramp)
        v = 0.5 * (math.sin(2 * math.pi * 440 * i / RATE) + math.sin(2 * math.pi * 480 * i / RATE))
        out.append(int(round(12000 * edge * v)))
    return out


def silence(seconds):
    return [0] * int(RATE * seconds)


samples = burst(0.4) + silence(0.2) + burst(0.4) + silence(0.6)
data = struct.pack("<%dh" % len(samples), *samples)
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
    "<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
out = sys.argv[1] if len(sys.argv) > 1 else "ringtone.wav"
with open(out, "wb") as f:
    f.write(header + data)
