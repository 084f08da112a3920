#!/usr/bin/env python3
"""Synthesises ringtone.wav: the ring tone the program plays once from the start at each incoming call.

The program stops it when the call is answered or ends, so the file holds a whole ring: 60 s of the
double-ring cadence (0.4 s tone, 0.2 s pause, 0.4 s tone, 2 s pause), the tone a 440 + 480 Hz pair.
Canonical PCM WAV (44-byte header), 8000 Hz, 16-bit mono. Soft edges avoid clicks. Each sample is
computed on its own and rounded once to an integer, so every run writes the same bytes.

Usage: make_ringtone.py [out.wav]   (default: ringtone.wav beside this script)
"""
import math
import os
import struct
import sys

RATE = 8000
CADENCE = [(0.4, True), (0.2, False), (0.4, True), (2.0, False)]  # seconds, tone on
CYCLES = 20  # 3 s each: 60 s in all


def burst(seconds):
    n = int(round(RATE * seconds))
    ramp = int(RATE * 0.01)
    out = []
    for i in range(n):
        edge = min(1.0, i / ramp, (n - 1 - i) / ramp)
        v = 0.5 * (math.sin(2 * math.pi * 440 * i / RATE) + math.sin(2 * math.pi * 480 * i / RATE))
        out.append(int(round(12000 * edge * v)))
    return out


def silence(seconds):
    return [0] * int(round(RATE * seconds))


def main():
    cycle = []
    for seconds, on in CADENCE:
        cycle += burst(seconds) if on else silence(seconds)
    samples = cycle * CYCLES
    data = struct.pack("<%dh" % len(samples), *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "ringtone.wav")
    with open(out, "wb") as f:
        f.write(header + data)


main()
