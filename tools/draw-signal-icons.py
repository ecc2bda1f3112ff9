#!/usr/bin/env python3
"""Draws the live status bar's six signal pictures sign_0.png .. sign_5.png.

Each picture is 14 x 10 pixels: a staircase of five bars, 2 pixels wide and
1 pixel apart, 2, 4, 6, 8 and 10 pixels high. In sign_N the first N bars are
lit: red for one or two, yellow for three, green for four or five; the other
bars are light grey. The background is transparent.

Usage: draw-signal-icons.py OUTPUT_FOLDER
"""
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 14, 10
RED = (255, 84, 84)
YELLOW = (255, 193, 25)
GREEN = (31, 194, 31)
GREY = (211, 211, 211)


def lit_colour(lit):
    if lit <= 2:
        return RED
    if lit == 3:
        return YELLOW
    return GREEN


def pixels(lit):
    rows = [[(0, 0, 0, 0)] * WIDTH for _ in range(HEIGHT)]
    for bar in range(5):
        colour = lit_colour(lit) if bar < lit else GREY
        height = 2 * (bar + 1)
        for x in (3 * bar, 3 * bar + 1):
            for y in range(HEIGHT - height, HEIGHT):
                rows[y][x] = colour + (255,)
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    folder.mkdir(parents=True, exist_ok=True)
    for lit in range(6):
        (folder / f"sign_{lit}.png").write_bytes(png(pixels(lit)))


if __name__ == "__main__":
    main()
