#!/usr/bin/env python3
"""Draws the program's button pictures into resources/images/.

Standard library only: shapes are tested per sub-pixel (4 x 4 samples a pixel) for
antialiased edges, composited over a transparent background and written as RGBA PNG.

Every picture is one entry of PICTURES: a file name, a size and a function that draws
the glyph on a Canvas in a given colour. An entry with disabled=True also gets a
"_dis" copy in the greyed colour. Pictures of other windows are added as more entries.

    python3 scripts/draw_images.py [output folder]
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # sub-pixel samples per axis

LIGHT = (240, 240, 240, 1.0)   # glyphs on the dark panel
DIMMED = (240, 240, 240, 0.45)
GREYED = (120, 120, 120, 0.8)  # the "_dis" pictures
MUTE_RED = (232, 80, 70, 1.0)


# ---------------------------------------------------------------- shapes
# A shape is an object with bounds() -> (x0, y0, x1, y1) and contains(x, y) -> bool,
# in pixel coordinates (the pixel (0, 0) covers 0..1 in both axes).

class Rect:
    def __init__(self, x0, y0, x1, y1):
        self.box = (x0, y0, x1, y1)

    def bounds(self):
        return self.box

    def contains(self, x, y):
        x0, y0, x1, y1 = self.box
        return x0 <= x < x1 and y0 <= y < y1


class Polygon:
    def __init__(self, points):
        self.points = points

    def bounds(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return min(xs), min(ys), max(xs), max(ys)

    def contains(self, x, y):
        inside = False
        pts = self.points
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y):
                cross = xi + (y - yi) * (xj - xi) / (yj - yi)
                if x < cross:
                    inside = not inside
            j = i
        return inside


class Capsule:
    """A line from a to b with round ends, `width` wide."""

    def __init__(self, a, b, width):
        self.a, self.b, self.r = a, b, width / 2.0

    def bounds(self):
        (ax, ay), (bx, by), r = self.a, self.b, self.r
        return min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r

    def contains(self, x, y):
        (ax, ay), (bx, by) = self.a, self.b
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= self.r * self.r


class Arc:
    """A ring of `width` around (cx, cy) at radius r, between two angles (degrees,
    0 = right, counter-clockwise on screen), with round ends."""

    def __init__(self, cx, cy, r, width, start, end):
        self.c, self.r, self.w = (cx, cy), r, width / 2.0
        self.start, self.end = math.radians(start), math.radians(end)

    def end_points(self):
        cx, cy = self.c
        return [(cx + self.r * math.cos(a), cy - self.r * math.sin(a)) for a in (self.start, self.end)]

    def bounds(self):
        cx, cy = self.c
        extent = self.r + self.w
        return cx - extent, cy - extent, cx + extent, cy + extent

    def contains(self, x, y):
        cx, cy = self.c
        dx, dy = x - cx, cy - y
        if abs(math.hypot(dx, dy) - self.r) <= self.w and self.start <= math.atan2(dy, dx) <= self.end:
            return True
        return any((x - px) ** 2 + (y - py) ** 2 <= self.w * self.w for px, py in self.end_points())


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]  # premultiplied

    def fill(self, shape, colour):
        """Composites `shape` in `colour` (r, g, b 0..255, opacity 0..1) over the canvas."""
        r, g, b, opacity = colour
        x0, y0, x1, y1 = shape.bounds()
        step = 1.0 / SAMPLES
        for py in range(max(0, int(math.floor(y0))), min(self.height, int(math.ceil(y1)))):
            for px in range(max(0, int(math.floor(x0))), min(self.width, int(math.ceil(x1)))):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape.contains(px + (sx + 0.5) * step, py + (sy + 0.5) * step):
                            hits += 1
                if not hits:
                    continue
                a = opacity * hits / (SAMPLES * SAMPLES)
                dst = self.pixels[py * self.width + px]
                for i, c in enumerate((r / 255.0, g / 255.0, b / 255.0)):
                    dst[i] = c * a + dst[i] * (1.0 - a)
                dst[3] = a + dst[3] * (1.0 - a)

    def png(self):
        rows = []
        for y in range(self.height):
            row = bytearray(b"\x00")  # filter: none
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                row += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a))
            rows.append(bytes(row))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- glyphs
# Each takes the canvas and the main colour; sizes are taken from the canvas.

def glyph_backward(c, colour):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.22, h * 0.22, w * 0.34, h * 0.78), colour)
    c.fill(Polygon([(w * 0.80, h * 0.20), (w * 0.80, h * 0.80), (w * 0.36, h * 0.50)]), colour)


def glyph_play(c, colour):
    w, h = c.width, c.height
    c.fill(Polygon([(w * 0.28, h * 0.16), (w * 0.28, h * 0.84), (w * 0.84, h * 0.50)]), colour)


def glyph_pause(c, colour):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.24, h * 0.18, w * 0.42, h * 0.82), colour)
    c.fill(Rect(w * 0.58, h * 0.18, w * 0.76, h * 0.82), colour)


def glyph_stop(c, colour):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.22, h * 0.22, w * 0.78, h * 0.78), colour)


def speaker(c, colour):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.06, h * 0.36, w * 0.22, h * 0.64), colour)
    c.fill(Polygon([(w * 0.20, h * 0.36), (w * 0.46, h * 0.12), (w * 0.46, h * 0.88), (w * 0.20, h * 0.64)]),
           colour)


def glyph_sound_on(c, colour):
    w, h = c.width, c.height
    speaker(c, colour)
    stroke = max(1.2, h * 0.09)
    c.fill(Arc(w * 0.30, h * 0.50, h * 0.34, stroke, -45, 45), colour)
    c.fill(Arc(w * 0.30, h * 0.50, h * 0.56, stroke, -45, 45), colour)


def cross(c, colour):
    w, h = c.width, c.height
    stroke = max(1.4, h * 0.11)
    c.fill(Capsule((w * 0.62, h * 0.34), (w * 0.90, h * 0.66), stroke), colour)
    c.fill(Capsule((w * 0.62, h * 0.66), (w * 0.90, h * 0.34), stroke), colour)


def glyph_sound_off(c, colour):
    speaker(c, colour)
    cross(c, colour)


def glyph_sound_off_blink(c, colour):
    # The other half of the muted blink: the speaker dimmed, the cross lit.
    speaker(c, DIMMED)
    cross(c, MUTE_RED)


# ---------------------------------------------------------------- pictures
# name, width, height, glyph, whether a "_dis" copy is drawn too.

PICTURES = [
    ("btn_backward.png", 16, 16, glyph_backward, True),
    ("play_btn_ico.png", 16, 16, glyph_play, True),
    ("pause_btn_ico.png", 16, 16, glyph_pause, True),
    ("stop_btn_ico.png", 16, 16, glyph_stop, True),
    ("sound_on_btn.png", 18, 16, glyph_sound_on, True),
    ("sound_off_btn.png", 18, 16, glyph_sound_off, False),
    ("sound_off_btn2.png", 18, 16, glyph_sound_off_blink, False),
]


def draw(width, height, glyph, colour):
    canvas = Canvas(width, height)
    glyph(canvas, colour)
    return canvas.png()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "images")
    os.makedirs(out, exist_ok=True)
    for name, width, height, glyph, disabled in PICTURES:
        variants = [(name, LIGHT)]
        if disabled:
            stem, ext = os.path.splitext(name)
            variants.append((stem + "_dis" + ext, GREYED))
        for file_name, colour in variants:
            with open(os.path.join(out, file_name), "wb") as f:
                f.write(draw(width, height, glyph, colour))
            print(file_name)


if __name__ == "__main__":
    main()
