#!/usr/bin/env python3
"""Writes the example logos (RGBA PNG, transparent background) with nothing but the standard
library: a filled disc with a ring cut out of it and three bars beside it, anti-aliased by 4 x 4
supersampling. Run from anywhere; the files land beside this script."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def coverage(x, y, w, h):
    """Shape of the logo in a unit box scaled to w x h: returns (r, g, b, a) at (x, y)."""
    u, v = x / h, y / h  # square units: the height is 1
    cx, cy = 0.5, 0.5
    d = math.hypot(u - cx, v - cy)
    if d < 0.44 and not (0.27 < d < 0.33):
        return (20, 60, 140, 255)  # dark blue disc with a ring cut out
    for i, top in enumerate((0.22, 0.44, 0.66)):
        left = 1.08
        right = (w / h) - 0.08 - i * 0.2
        if left <= u <= right and top <= v <= top + 0.12:
            return (235, 120, 20, 255)  # orange bars
    return (0, 0, 0, 0)


def render(w, h, samples=4):
    rows = []
    for y in range(h):
        row = bytearray([0])  # filter type: none
        for x in range(w):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = coverage(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples, w, h)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes(round(acc[i] / acc[3]) for i in range(3)) + bytes([round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(path, w, h, data):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


for name, w, h in (("logo.png", 600, 300), ("logo-small.png", 200, 100)):
    png(os.path.join(HERE, name), w, h, render(w, h))
    print(os.path.join(HERE, name))
