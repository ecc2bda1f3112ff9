#!/usr/bin/env python3
"""Draws the main window's button pictures (plain shapes, anti-aliased) into
UI/resources/lmrImages/. Uses only the standard library.

    python3 tools/draw-main-pictures.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "UI", "resources",
                   "lmrImages")
GREY = (0x61, 0x61, 0x61)
BLUE = (16, 142, 233)
DARK = (0x55, 0x55, 0x55)
HOVER_BACK = (232, 240, 246)
SAMPLES = 4  # per axis, for smooth edges


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4])
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# Shapes are predicates over a point in pixel coordinates.
def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, w):
    outer, inner = rect(x0, y0, x1, y1), rect(x0 + w, y0 + w, x1 - w, y1 - w)
    return lambda x, y: outer(x, y) and not inner(x, y)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def line(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2.0) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def gear(cx, cy, r, tooth, hole):
    teeth = [disc(cx + (r + 0.8) * math.cos(a * math.pi / 4),
                  cy + (r + 0.8) * math.sin(a * math.pi / 4), tooth) for a in range(8)]
    return minus(union(disc(cx, cy, r), *teeth), disc(cx, cy, hole))


# The source row's eye: an almond outline from two circles of radius 12.5 meeting 10 pixels
# either side of the centre, 5 pixels above and below it.
def eye_open(cx, cy, w):
    upper, lower = (cx, cy + 7.5), (cx, cy - 7.5)
    outline = minus(both(disc(*upper, 12.5), disc(*lower, 12.5)),
                    both(disc(*upper, 12.5 - w), disc(*lower, 12.5 - w)))
    return union(outline, disc(cx, cy, 3))


def eye_closed(cx, cy, w):
    upper, lower = (cx, cy + 7.5), (cx, cy - 7.5)
    lid = both(ring(*lower, 12.5 - w, 12.5), disc(*upper, 12.5))
    lashes = [line(cx + dx, cy + 4.6 - abs(dx) * 0.15, cx + dx * 1.3, cy + 7.5, w * 0.8)
              for dx in (-6, 0, 6)]
    return union(lid, *lashes)


def draw(name, size, shape, colour, background=None):
    width, height = size
    pixels = bytearray(width * height * 4)
    step = 1.0 / SAMPLES
    for py in range(height):
        for px in range(width):
            hits = sum(1 for sy in range(SAMPLES) for sx in range(SAMPLES)
                       if shape(px + (sx + 0.5) * step, py + (sy + 0.5) * step))
            cover = hits / float(SAMPLES * SAMPLES)
            i = (py * width + px) * 4
            if background:
                rgb = [round(b + (c - b) * cover) for c, b in zip(colour, background)]
                pixels[i:i + 4] = bytes(rgb + [255])
            else:
                pixels[i:i + 4] = bytes(list(colour) + [round(255 * cover)])
    write_png(os.path.join(OUT, name), width, height, pixels)


ICON = (40, 40)
SOURCE_ICONS = {
    "btn_camera": union(frame(5, 12, 27, 29, 2.5), polygon([(28, 20.5), (35, 14), (35, 27)])),
    "btn_window": union(frame(5, 8, 35, 32, 2.5), rect(5, 8, 35, 14)),
    "btn_monitor": union(frame(5, 7, 35, 27, 2.5), line(20, 27, 20, 32, 2.5),
                         line(13, 33, 27, 33, 2.5)),
    "btn_video": union(frame(5, 9, 35, 31, 2.5), polygon([(16, 14), (16, 26), (26, 20)])),
    "btn_image": union(frame(5, 8, 35, 32, 2.5),
                       polygon([(8, 29.5), (16, 18), (22, 25), (26, 21), (32, 29.5)]),
                       disc(27, 14, 3)),
    "btn_text": union(rect(9, 8, 31, 12), rect(18, 8, 22, 32)),
    "setting": minus(union(disc(20, 20, 11), *[disc(20 + 12 * math.cos(a * math.pi / 4),
                                                     20 + 12 * math.sin(a * math.pi / 4), 3)
                                                for a in range(8)]),
                     disc(20, 20, 5)),
    "mac": union(rect(15, 11, 25, 19), disc(20, 11, 5), disc(20, 19, 5),
                 minus(ring(20, 19, 8.5, 10.5), rect(0, 0, 40, 19)),
                 line(20, 29.5, 20, 33, 2.5), line(14, 33.5, 26, 33.5, 2.5)),
}


WHITE = (255, 255, 255)


def draw_source_row():
    # Visible reads as an open blue eye, hidden as a closed grey one.
    draw("show_opened.png", (27, 26), eye_open(13.5, 13, 1.8), BLUE)
    draw("show_closed.png", (27, 27), eye_closed(13.5, 12, 1.8), GREY)
    draw("source_setting.png", (20, 22), gear(10, 11, 5.2, 1.6, 2.2), WHITE)
    draw("source_del.png", (20, 22),
         union(rect(4, 5, 16, 6.4), rect(8, 3, 12, 5), frame(5.5, 7.4, 14.5, 18.5, 1.3),
               rect(8, 9.5, 9.1, 16.5), rect(10.9, 9.5, 12, 16.5)), WHITE)


def main():
    draw_source_row()
    for name, shape in SOURCE_ICONS.items():
        draw(name + ".png", ICON, shape, GREY)
        draw(name + "_hover.png", ICON, shape, BLUE)

    window_button = (34, 34)
    minimise = line(11, 17, 23, 17, 1.5)
    maximise = frame(11, 11, 23, 23, 1.5)
    draw("S-normal.png", window_button, minimise, DARK)
    draw("S-hover.png", window_button, minimise, DARK, HOVER_BACK)
    draw("B-normal.png", window_button, maximise, DARK)
    draw("B-hover.png", window_button, maximise, DARK, HOVER_BACK)

    draw("downMenu.png", (12, 8), polygon([(1, 1), (11, 1), (6, 7)]), DARK)
    draw("icon_delete_nor.png", (18, 18),
         union(rect(3, 4, 15, 5.5), rect(7, 2, 11, 4), frame(4.5, 6, 13.5, 16, 1.3),
               rect(7.5, 8, 8.7, 14), rect(9.8, 8, 11, 14)), (0x94, 0x9C, 0xA5))
    draw("sceneChange.png", (18, 18),
         union(line(3, 6, 13, 6, 1.6), polygon([(12, 2.5), (16, 6), (12, 9.5)]),
               line(5, 12, 15, 12, 1.6), polygon([(6, 8.5), (2, 12), (6, 15.5)])), BLUE)


if __name__ == "__main__":
    main()
