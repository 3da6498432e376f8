#!/usr/bin/env python3
"""Draws every picture of the program into resources/.

Standard library only. Shapes are described by signed distance (negative inside), so
they can be combined, grown and outlined; a pixel well inside or outside a shape takes
one look, a pixel on an edge is sampled 4 x 4 times for an antialiased edge. Pictures
are composited over a transparent background and written as RGBA PNG; the program's
icon also goes into an ICO file with PNG entries.

Every picture is one entry of PICTURES: a file name (relative to resources/), a size,
a function that draws it on a Canvas with a set of inks, and whether a greyed "_dis"
twin is drawn too.

    python3 scripts/draw_images.py [resources folder]
"""
import math
import multiprocessing
import os
import struct
import sys
import zlib

SAMPLES = 4  # sub-pixel samples per axis on an edge
EDGE = 0.71  # half a pixel's diagonal: beyond it a pixel is wholly in or out

# ---------------------------------------------------------------- palette

LIGHT = (240, 240, 240, 1.0)    # glyphs on dark buttons and pages
WHITE = (255, 255, 255, 1.0)
DIMMED = (240, 240, 240, 0.45)
MUTE_RED = (232, 80, 70, 1.0)
GREY = (120, 120, 120, 1.0)     # the "_dis" pictures, drawn at DISABLED_OPACITY
DISABLED_OPACITY = 0.8
ORANGE = (255, 136, 0, 1.0)     # the accent
ORANGE_EDGE = (196, 98, 0, 1.0)  # outline of orange shapes on any background
RED = (217, 65, 43, 1.0)        # errors, close
FRAME_GLYPH = (64, 64, 64, 1.0)  # glyphs on the light frame
CLEAR_GREY = (154, 154, 154, 1.0)
CHARCOAL = (46, 46, 46, 1.0)

LINE = 2.0       # the stroke of the small glyphs (16 to 29 pixels)
LARGE_LINE = 5.0  # the same weight on the 96-pixel pictures


class Ink:
    """The colours one variant of a picture is drawn with."""

    def __init__(self, main, accent, alert):
        self.main, self.accent, self.alert = main, accent, alert


NORMAL = Ink(LIGHT, ORANGE, RED)
GREYED = Ink(GREY, GREY, GREY)


def rgba(hex_text, opacity=1.0):
    value = int(hex_text.lstrip("#"), 16)
    return (value >> 16 & 255, value >> 8 & 255, value & 255, opacity)


def vertical_gradient(top, bottom, y0, y1):
    """A paint: `top` at y0 blending to `bottom` at y1."""

    def paint(x, y):
        t = max(0.0, min(1.0, (y - y0) / float(y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))

    return paint


# ---------------------------------------------------------------- shapes
# A shape has bounds() -> (x0, y0, x1, y1) and distance(x, y): the signed distance to
# its edge, negative inside, in pixel coordinates (the pixel (0, 0) covers 0..1 on both
# axes). Combined shapes may report less than the true distance, never more.

class Rect:
    """An axis-aligned box, with rounded corners of `radius` if given."""

    def __init__(self, x0, y0, x1, y1, radius=0.0):
        self.box, self.r = (x0, y0, x1, y1), radius
        self.c = ((x0 + x1) / 2.0, (y0 + y1) / 2.0)
        self.half = ((x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius)

    def bounds(self):
        return self.box

    def distance(self, x, y):
        qx = abs(x - self.c[0]) - self.half[0]
        qy = abs(y - self.c[1]) - self.half[1]
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.r


class Circle:
    def __init__(self, cx, cy, r):
        self.c, self.r = (cx, cy), r

    def bounds(self):
        (cx, cy), r = self.c, self.r
        return cx - r, cy - r, cx + r, cy + r

    def distance(self, x, y):
        return math.hypot(x - self.c[0], y - self.c[1]) - self.r


class Polygon:
    def __init__(self, points):
        self.points = points

    def bounds(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return min(xs), min(ys), max(xs), max(ys)

    def distance(self, x, y):
        inside = False
        best = float("inf")
        xj, yj = self.points[-1]
        for xi, yi in self.points:
            if (yi > y) != (yj > y) and x < xi + (y - yi) * (xj - xi) / (yj - yi):
                inside = not inside
            dx, dy = xj - xi, yj - yi
            length2 = dx * dx + dy * dy
            t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - xi) * dx + (y - yi) * dy) / length2))
            ex, ey = x - xi - t * dx, y - yi - t * dy
            best = min(best, ex * ex + ey * ey)
            xj, yj = xi, yi
        return -math.sqrt(best) if inside else math.sqrt(best)


class Capsule:
    """A line from a to b with round ends, `width` wide."""

    def __init__(self, a, b, width):
        self.a, self.b, self.r = a, b, width / 2.0

    def bounds(self):
        (ax, ay), (bx, by), r = self.a, self.b, self.r
        return min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r

    def distance(self, x, y):
        (ax, ay), (bx, by) = self.a, self.b
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - self.r


class Arc:
    """A ring of `width` around (cx, cy) at radius r, from angle `start` to `end`
    (degrees, 0 = right, counter-clockwise on screen, end > start), with round ends."""

    def __init__(self, cx, cy, r, width, start, end):
        self.c, self.r, self.w = (cx, cy), r, width / 2.0
        self.start, self.sweep = math.radians(start), math.radians(end - start)

    def end_points(self):
        cx, cy = self.c
        return [(cx + self.r * math.cos(a), cy - self.r * math.sin(a))
                for a in (self.start, self.start + self.sweep)]

    def bounds(self):
        cx, cy = self.c
        extent = self.r + self.w
        return cx - extent, cy - extent, cx + extent, cy + extent

    def distance(self, x, y):
        cx, cy = self.c
        dx, dy = x - cx, cy - y
        if (math.atan2(dy, dx) - self.start) % (2 * math.pi) <= self.sweep:
            return abs(math.hypot(dx, dy) - self.r) - self.w
        return min(math.hypot(x - px, y - py) for px, py in self.end_points()) - self.w


class Union:
    def __init__(self, *shapes):
        self.shapes = shapes

    def bounds(self):
        boxes = [s.bounds() for s in self.shapes]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                max(b[2] for b in boxes), max(b[3] for b in boxes))

    def distance(self, x, y):
        return min(s.distance(x, y) for s in self.shapes)


class Difference:
    """`shape` with every one of `cuts` taken out."""

    def __init__(self, shape, *cuts):
        self.shape, self.cuts = shape, cuts

    def bounds(self):
        return self.shape.bounds()

    def distance(self, x, y):
        return max([self.shape.distance(x, y)] + [-c.distance(x, y) for c in self.cuts])


class Grow:
    """`shape` widened by d on every side (rounding its corners); a negative d shrinks."""

    def __init__(self, shape, d):
        self.shape, self.d = shape, d

    def bounds(self):
        x0, y0, x1, y1 = self.shape.bounds()
        d = max(self.d, 0.0)
        return x0 - d, y0 - d, x1 + d, y1 + d

    def distance(self, x, y):
        return self.shape.distance(x, y) - self.d


class Outline:
    """A line of `width` along the edge of `shape`."""

    def __init__(self, shape, width):
        self.shape, self.w = shape, width / 2.0

    def bounds(self):
        x0, y0, x1, y1 = self.shape.bounds()
        return x0 - self.w, y0 - self.w, x1 + self.w, y1 + self.w

    def distance(self, x, y):
        return abs(self.shape.distance(x, y)) - self.w


class Stripes:
    """Diagonal bands `width` wide (measured along x), one every `period` pixels. They
    repeat every `period` pixels both ways, so a tile `period` wide is seamless."""

    def __init__(self, period, width):
        self.period, self.width = period, width

    def bounds(self):
        return 0, 0, self.period, self.period

    def distance(self, x, y):
        t = (x + y) % self.period
        off_centre = abs(t - self.width / 2)
        return (min(off_centre, self.period - off_centre) - self.width / 2) / math.sqrt(2)


def ellipse_points(cx, cy, rx, ry, rotation=0.0, steps=72):
    """Corners of a polygon close to an ellipse, turned by `rotation` degrees."""
    turn = math.radians(rotation)
    cos_t, sin_t = math.cos(turn), math.sin(turn)
    points = []
    for i in range(steps):
        a = 2 * math.pi * i / steps
        x, y = rx * math.cos(a), ry * math.sin(a)
        points.append((cx + x * cos_t - y * sin_t, cy + x * sin_t + y * cos_t))
    return points


def cubic(p0, p1, p2, p3, steps=16):
    """Points along a cubic Bezier curve, p0 left out (it ends the previous piece)."""
    points = []
    for i in range(1, steps + 1):
        t = i / float(steps)
        u = 1 - t
        points.append(tuple(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d
                            for a, b, c, d in zip(p0, p1, p2, p3)))
    return points


class Frame:
    """Maps a design drawn on a unit square onto a square of `size` at (x, y)."""

    def __init__(self, x, y, size):
        self.x, self.y, self.s = x, y, size

    def p(self, x, y):
        return self.x + x * self.s, self.y + y * self.s

    def all(self, points):
        return [self.p(x, y) for x, y in points]

    def len(self, v):
        return v * self.s


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]  # premultiplied

    def _coverage(self, shape):
        """Yields (pixel, covered share) for every pixel the shape touches."""
        x0, y0, x1, y1 = shape.bounds()
        step = 1.0 / SAMPLES
        whole = SAMPLES * SAMPLES
        for py in range(max(0, int(math.floor(y0 - 1))), min(self.height, int(math.ceil(y1 + 1)))):
            for px in range(max(0, int(math.floor(x0 - 1))), min(self.width, int(math.ceil(x1 + 1)))):
                d = shape.distance(px + 0.5, py + 0.5)
                if d > EDGE:
                    continue
                if d < -EDGE:
                    yield px, py, 1.0
                    continue
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape.distance(px + (sx + 0.5) * step, py + (sy + 0.5) * step) <= 0:
                            hits += 1
                if hits:
                    yield px, py, hits / float(whole)

    def fill(self, shape, paint):
        """Composites `shape` over the canvas in `paint`: a colour (r, g, b 0..255,
        opacity 0..1) or a function of the pixel's centre giving one."""
        for px, py, share in self._coverage(shape):
            r, g, b, opacity = paint(px + 0.5, py + 0.5) if callable(paint) else paint
            a = opacity * share
            dst = self.pixels[py * self.width + px]
            for i, c in enumerate((r / 255.0, g / 255.0, b / 255.0)):
                dst[i] = c * a + dst[i] * (1.0 - a)
            dst[3] = a + dst[3] * (1.0 - a)

    def erase(self, shape):
        """Makes what lies under `shape` transparent: gaps that part overlapping shapes."""
        for px, py, share in self._coverage(shape):
            dst = self.pixels[py * self.width + px]
            for i in range(4):
                dst[i] *= 1.0 - share

    def fade(self, opacity):
        for dst in self.pixels:
            for i in range(4):
                dst[i] *= opacity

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


def ico(pngs):
    """An ICO file holding the given PNG pictures (a list of (size, PNG bytes))."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    entries, offset = b"", 6 + 16 * len(pngs)
    for size, data in pngs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in pngs)


# ---------------------------------------------------------------- the player panel
# Each drawing function takes the canvas and the inks; sizes are taken from the canvas.

def glyph_backward(c, ink):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.22, h * 0.22, w * 0.34, h * 0.78), ink.main)
    c.fill(Polygon([(w * 0.80, h * 0.20), (w * 0.80, h * 0.80), (w * 0.36, h * 0.50)]), ink.main)


def glyph_play(c, ink):
    w, h = c.width, c.height
    c.fill(Polygon([(w * 0.28, h * 0.16), (w * 0.28, h * 0.84), (w * 0.84, h * 0.50)]), ink.main)


def glyph_pause(c, ink):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.24, h * 0.18, w * 0.42, h * 0.82), ink.main)
    c.fill(Rect(w * 0.58, h * 0.18, w * 0.76, h * 0.82), ink.main)


def glyph_stop(c, ink):
    w, h = c.width, c.height
    c.fill(Rect(w * 0.22, h * 0.22, w * 0.78, h * 0.78), ink.main)


def speaker(c, colour):
    w, h = c.width, c.height
    c.fill(Union(Rect(w * 0.06, h * 0.36, w * 0.22, h * 0.64),
                 Polygon([(w * 0.20, h * 0.36), (w * 0.46, h * 0.12), (w * 0.46, h * 0.88),
                          (w * 0.20, h * 0.64)])), colour)


def glyph_sound_on(c, ink):
    w, h = c.width, c.height
    speaker(c, ink.main)
    stroke = max(1.2, h * 0.09)
    c.fill(Arc(w * 0.30, h * 0.50, h * 0.34, stroke, -45, 45), ink.main)
    c.fill(Arc(w * 0.30, h * 0.50, h * 0.56, stroke, -45, 45), ink.main)


def cross(c, colour):
    w, h = c.width, c.height
    stroke = max(1.4, h * 0.11)
    c.fill(Union(Capsule((w * 0.62, h * 0.34), (w * 0.90, h * 0.66), stroke),
                 Capsule((w * 0.62, h * 0.66), (w * 0.90, h * 0.34), stroke)), colour)


def glyph_sound_off(c, ink):
    speaker(c, ink.main)
    cross(c, ink.main)


def glyph_sound_off_blink(c, ink):
    # The other half of the muted blink: the speaker dimmed, the cross lit.
    speaker(c, DIMMED)
    cross(c, MUTE_RED)


# ---------------------------------------------------------------- small shared motifs

def x_mark(cx, cy, half, width):
    """An X of two round-ended strokes, 2 * half across."""
    return Union(Capsule((cx - half, cy - half), (cx + half, cy + half), width),
                 Capsule((cx - half, cy + half), (cx + half, cy - half), width))


def tray(x0, x1, top, bottom, width):
    """An open box seen from the front: two short sides and a floor, `width` thick."""
    return Union(Rect(x0, top, x0 + width, bottom), Rect(x1 - width, top, x1, bottom),
                 Rect(x0, bottom - width, x1, bottom))


def down_arrow(cx, top, tip, head_half, head_length, shaft):
    """An arrow pointing down: a shaft from `top` and a head ending at `tip`."""
    head_top = tip - head_length
    return Union(Rect(cx - shaft / 2.0, top, cx + shaft / 2.0, head_top + 0.5),
                 Polygon([(cx - head_half, head_top), (cx + head_half, head_top), (cx, tip)]))


def magnifier(cx, cy, r, ring, handle_end, handle):
    """A lens ring at (cx, cy) and a handle out to `handle_end` (down and right)."""
    a = math.atan2(handle_end[1] - cy, handle_end[0] - cx)
    start = (cx + (r + ring / 2.0) * math.cos(a), cy + (r + ring / 2.0) * math.sin(a))
    return Arc(cx, cy, r, ring, 0, 360), Capsule(start, handle_end, handle)


def plate(c, colour, inset=1.0, radius=3.0):
    """A rounded plate filling the picture but for `inset` on every side."""
    c.fill(Rect(inset, inset, c.width - inset, c.height - inset, radius), colour)


def orange_badge(c, shape):
    """An orange shape with a darker outline, readable on light and dark backgrounds."""
    c.fill(Grow(shape, 1.0), ORANGE_EDGE)
    c.fill(shape, ORANGE)


# ---------------------------------------------------------------- the title bar
# The glyphs sit on the light frame; the pointer-over twins put them in white on a plate.

def title_tray(w, h):
    cx = 14.0
    return Union(tray(cx - 7, cx + 7, 11, 17, LINE), down_arrow(cx, 3, 13, 4, 4, LINE))


def title_maximize(w, h):
    x0, y0 = 8.0, 5.0
    return Difference(Rect(x0, y0, x0 + 11, y0 + 11), Rect(x0 + LINE, y0 + 3, x0 + 11 - LINE, y0 + 11 - LINE))


def title_restore(w, h):
    front = Difference(Rect(7, 8, 16, 17), Rect(7 + LINE, 11, 16 - LINE, 17 - LINE))
    back = Difference(Rect(10, 5, 19, 14), Rect(10 + LINE, 7, 19 - LINE, 14 - LINE),
                      Grow(Rect(7, 8, 16, 17), 1.0))
    return Union(front, back)


def title_close(w, h):
    return x_mark(w / 2.0, h / 2.0, 4.5, LINE)


def title_button(glyph, hot_plate=None):
    def draw_button(c, ink):
        shape = glyph(c.width, c.height)
        if hot_plate is None:
            c.fill(shape, FRAME_GLYPH)
        else:
            plate(c, hot_plate)
            c.fill(shape, WHITE)
    return draw_button


# ---------------------------------------------------------------- the program's mark
# A note whose stem is a quill: the flag is the feather's vane. Drawn on a unit square.

def mark_glyph(f):
    # Below 24 pixels the stem is widened to two whole pixels and the feather's detail,
    # finer than a pixel there, is left out.
    small = f.s < 24
    left, right = (0.5, 0.625) if small else (0.488, 0.552)
    head = Polygon(f.all(ellipse_points(0.4, 0.71, 0.158, 0.112, -24)))
    stem = Rect(*f.p(left, 0.3) + f.p(right, 0.70))
    # The vane sweeps from the top of the shaft out and down like a note's flag; the
    # shaft runs on through its middle and the barbs part in two places.
    vane = Polygon(f.all([(left, 0.3)]
                         + cubic((left, 0.3), (left, 0.2), (0.56, 0.145), (0.65, 0.158))
                         + cubic((0.65, 0.158), (0.71, 0.167), (0.75, 0.215), (0.77, 0.27))
                         + cubic((0.77, 0.27), (0.83, 0.36), (0.82, 0.47), (0.79, 0.56))
                         + cubic((0.79, 0.56), (0.76, 0.46), (0.68, 0.41), (right, 0.42))))
    shaft = Polygon(f.all([(right, 0.235)]
                          + cubic((right, 0.235), (0.67, 0.24), (0.77, 0.36), (0.79, 0.555))
                          + cubic((0.79, 0.555), (0.75, 0.38), (0.66, 0.27), (right, 0.265))))
    splits = [Polygon(f.all(points)) for points in (
        [(0.69, 0.28), (0.755, 0.195), (0.80, 0.235)],
        [(0.765, 0.415), (0.83, 0.345), (0.85, 0.39)])]
    if small:
        return Union(head, stem, vane)
    return Union(head, stem, Difference(vane, shaft, *splits))


def draw_mark(c, f):
    """The mark in white on an orange rounded square, lighter at the top."""
    (x0, y0), (x1, y1) = f.p(0.02, 0.02), f.p(0.98, 0.98)
    c.fill(Rect(x0, y0, x1, y1, f.len(0.2)),
           vertical_gradient((255, 158, 40, 1.0), (240, 118, 0, 1.0), y0, y1))
    c.fill(mark_glyph(f), WHITE)


def program_icon(c, ink):
    draw_mark(c, Frame(0, 0, c.width))


# ---------------------------------------------------------------- the program's name
# A stroke alphabet for the letters of the name, on a baseline at y = 0 with the
# x-height at -1 (y grows downwards). Each letter: its strokes and its width.

STROKE = 0.19
ROUND = 0.5 - STROKE / 2        # radius of the round letters' centre line
ARCH = 0.3                      # radius of the arches of m and r


def letter_strokes(letter):
    s, h = STROKE / 2, 1 - STROKE / 2  # centre lines of the baseline and the x-height
    if letter == "Q":
        r = (1.4 - STROKE) / 2
        return [("ring", r + s, -0.7, r), ("line", r + s + 0.18, -0.26, r * 2 + s + 0.05, s)], 2 * r + STROKE
    if letter == "u":
        x1 = 2 * ROUND + s
        return [("line", s, -h, s, -0.5), ("arc", s + ROUND, -0.5, ROUND, 180, 360),
                ("line", x1, -h, x1, -s)], x1 + s
    if letter == "i":
        return [("line", s, -h, s, -s), ("dot", s, -1.36, STROKE * 0.62)], STROKE
    if letter == "l":
        return [("line", s, -1.42 + s, s, -s)], STROKE
    if letter == "m":
        y = -h + ARCH
        return [("line", s, -h, s, -s),
                ("arc", s + ARCH, y, ARCH, 0, 180), ("line", s + 2 * ARCH, y, s + 2 * ARCH, -s),
                ("arc", s + 3 * ARCH, y, ARCH, 0, 180), ("line", s + 4 * ARCH, y, s + 4 * ARCH, -s)], \
            4 * ARCH + STROKE
    if letter == "o":
        return [("ring", ROUND + s, -0.5, ROUND)], 2 * ROUND + STROKE
    if letter == "r":
        return [("line", s, -h, s, -s), ("arc", s + ARCH, -h + ARCH, ARCH, 50, 180)], ARCH * 1.7 + STROKE
    raise ValueError("no strokes for " + letter)


SPACING = 0.26    # between two straight sides
ROUND_SIDE = 0.06  # taken off the space beside a round side, which looks further away
ROUND_LETTERS = "Qo"


def advances(text):
    """Where each letter of `text` starts, and the width of the whole, in x-heights."""
    starts, x = [], 0.0
    for i, letter in enumerate(text):
        starts.append(x)
        x += letter_strokes(letter)[1]
        if i + 1 < len(text):
            x += SPACING - ROUND_SIDE * ((letter in ROUND_LETTERS) + (text[i + 1] in ROUND_LETTERS))
    return starts, x


def word_shapes(text, x, baseline, size):
    """The strokes of `text` from (x, baseline), `size` pixels to the x-height."""
    shapes = []
    width = STROKE * size
    for letter, start in zip(text, advances(text)[0]):
        left = x + start * size
        for kind, *v in letter_strokes(letter)[0]:
            if kind == "line":
                shapes.append(Capsule((left + v[0] * size, baseline + v[1] * size),
                                      (left + v[2] * size, baseline + v[3] * size), width))
            elif kind == "arc":
                shapes.append(Arc(left + v[0] * size, baseline + v[1] * size, v[2] * size, width, v[3], v[4]))
            elif kind == "ring":
                shapes.append(Arc(left + v[0] * size, baseline + v[1] * size, v[2] * size, width, 0, 360))
            else:
                shapes.append(Circle(left + v[0] * size, baseline + v[1] * size, v[2] * size))
    return shapes


def splash(c, ink):
    w, h = c.width, c.height
    panel = Rect(0, 0, w, h, 14)
    c.fill(panel, vertical_gradient((62, 62, 62, 1.0), (34, 34, 34, 1.0), 0, h))
    c.fill(Outline(Grow(panel, -0.5), 1.0), (255, 255, 255, 0.08))
    size = 112
    draw_mark(c, Frame((w - size) / 2.0, 34, size))
    x_height = 30
    name = "Quillmoor"
    c.fill(Union(*word_shapes(name, (w - advances(name)[1] * x_height) / 2.0, 212, x_height)), LIGHT)


# ---------------------------------------------------------------- the main window

def exit_icon(c, ink):
    c.fill(Arc(8, 8.5, 5.5, LINE, 130, 410), FRAME_GLYPH)
    c.fill(Capsule((8, 2), (8, 7.5), LINE), RED)


def tab_home(c, ink):
    roof = Polygon([(10, 1.8), (18.6, 10), (16.5, 10), (16.5, 18), (3.5, 18), (3.5, 10), (1.4, 10)])
    chimney = Rect(13.5, 3, 16, 7.5)
    door = Rect(8.3, 12, 11.7, 18.5, 0.6)
    orange_badge(c, Difference(Union(roof, chimney), door))


def tab_complete(c, ink):
    orange_badge(c, Union(down_arrow(10, 2, 14.5, 6, 6, 4), Rect(2.5, 15.5, 17.5, 18.5, 0.8)))


def gear(cx, cy, tip, root, hole, teeth):
    points = []
    pitch = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * pitch
        for radius, offset in ((root, -0.5), (root, -0.29), (tip, -0.17), (tip, 0.17), (root, 0.29)):
            b = a + offset * pitch
            points.append((cx + radius * math.cos(b), cy + radius * math.sin(b)))
    return Difference(Polygon(points), Circle(cx, cy, hole))


def tab_options(c, ink):
    orange_badge(c, gear(10, 10, 8.6, 6.2, 2.7, 8))


def clear_button(c, ink):
    c.fill(Difference(Circle(10, 10, 7.5), x_mark(10, 10, 2.6, 1.8)), CLEAR_GREY)


def search_icon(c, ink):
    lens, handle = magnifier(8.5, 8.5, 5, LINE, (16, 16), 3)
    c.fill(lens, ink.main)
    c.fill(handle, ink.accent)


def social_plate(c, colour, radius):
    c.fill(Rect(0, 0, c.width, c.height, radius), colour)


def thumbs_up(f, detailed):
    # Lengths in 48ths where the fingers part, so the gaps fall on whole pixels at 48.
    cuff = Rect(*f.p(0.16, 22 / 48.0) + f.p(0.29, 37 / 48.0), radius=f.len(0.025))
    palm = Rect(*f.p(0.34, 21 / 48.0) + f.p(0.64, 37 / 48.0), radius=f.len(0.04))
    thumb = Union(Capsule(f.p(0.455, 0.40), f.p(0.51, 0.21), f.len(0.15)),
                  Polygon(f.all([(0.34, 0.46), (0.39, 0.36), (0.56, 0.36), (0.64, 0.45)])))
    pitch = 4 / 48.0
    fingers = [Capsule(f.p(0.55, 23 / 48.0 + i * pitch), f.p(end, 23 / 48.0 + i * pitch), f.len(pitch))
               for i, end in enumerate((0.80, 0.82, 0.80, 0.76))]
    gaps = [Rect(*f.p(0.66, (25 + 4 * i) / 48.0) + f.p(0.95, (26 + 4 * i) / 48.0))
            for i in range(3)] if detailed else []
    return Union(cuff, palm, thumb, Difference(Union(*fingers), *gaps))


def facebook_motif(c, ink):
    social_plate(c, rgba("#3b5998"), c.width * 0.18)
    c.fill(thumbs_up(Frame(0, round(c.width * 0.03), c.width), c.width > 24), WHITE)


def speech_bubble(f):
    body = Polygon(f.all(ellipse_points(0.5, 0.45, 0.32, 0.25)))
    tail = Polygon(f.all([(0.3, 0.6), (0.22, 0.82), (0.45, 0.67)]))
    return Union(body, tail)


def twitter_motif(c, ink):
    social_plate(c, rgba("#1da1f2"), c.width * 0.18)
    f = Frame(0, 0, c.width)
    dots = [Circle(*f.p(x, 0.45), f.len(0.045)) for x in (0.36, 0.5, 0.64)] if c.width > 24 else []
    c.fill(Difference(speech_bubble(f), *dots), WHITE)


# ---------------------------------------------------------------- the download page

def film_placeholder(c, ink):
    w, h = c.width, c.height
    c.fill(Rect(0, 0, w, h, 3), rgba("#1c1c1c"))
    count = (w - 2) // 10
    for i in range(count):
        x = (w - 10 * count + 6) // 2 + 10 * i
        for y0 in (3, h - 7):
            c.fill(Rect(x, y0, x + 4, y0 + 4, 1), rgba("#4a4a4a"))
    c.fill(Rect(3, 11, w - 3, h - 11, 2), vertical_gradient(rgba("#444444"), rgba("#363636"), 11, h - 11))
    cx, cy = w / 2.0, h / 2.0
    c.fill(Grow(Polygon([(cx - 6, cy - 10), (cx - 6, cy + 10), (cx + 11, cy)]), 1.2), LIGHT)


def download_icon(c, ink):
    c.fill(tray(4, 20, 13, 20, LINE), ink.main)
    c.fill(down_arrow(12, 3, 16, 5, 5, LINE + 0.5), ink.accent)


def cancel_icon(c, ink):
    c.fill(x_mark(10, 10, 5, 2.5), ink.main)


def connection_error(c, ink):
    cx, cy, r = 42.0, 42.0, 31.0
    line = LARGE_LINE
    # Latitudes: the equator and one line either side, each running out to the rim.
    latitudes = [Rect(cx - half, cy + dy - line / 2, cx + half, cy + dy + line / 2)
                 for dy, half in ((dy, math.sqrt(r * r - dy * dy)) for dy in (-15.0, 0.0, 15.0))]
    meridians = Outline(Polygon(ellipse_points(cx, cy, 13.0, r)), line)
    globe = Union(Arc(cx, cy, r, line, 0, 360), meridians, *latitudes)
    c.fill(globe, ink.main)
    badge = Circle(70, 70, 17)
    c.erase(Grow(badge, 4))
    c.fill(badge, ink.alert)
    c.fill(x_mark(70, 70, 6, line), ink.main)


def question_mark(cx, top, size, width):
    """A question mark `size` high with its top at `top`."""
    r = size * 0.26
    hook = Arc(cx, top + r, r, width, -90, 170)
    drop = Capsule((cx, top + 2 * r), (cx, top + size * 0.66), width)
    dot = Circle(cx, top + size - width * 0.6, width * 0.62)
    return Union(hook, drop, dot)


def wrong_url(c, ink):
    line = LARGE_LINE
    frame = Rect(8, 14, 70, 66, 5)
    holes = [Rect(x, 20, x + 6, 25, 1) for x in range(15, 64, 11)]
    holes += [Rect(x, 55, x + 6, 60, 1) for x in range(15, 64, 11)]
    c.fill(Union(Outline(Grow(frame, -line / 2), line), *holes), ink.main)
    lens, handle = magnifier(58, 58, 17, line, (86, 86), 9)
    c.erase(Grow(Union(Circle(58, 58, 17), handle), 5))
    c.fill(lens, ink.main)
    c.fill(handle, ink.main)
    c.fill(question_mark(58, 46, 24, line), ink.accent)


# ---------------------------------------------------------------- the download list

def stripes(c, ink):
    c.fill(Rect(0, 0, c.width, c.height), CHARCOAL)
    c.fill(Stripes(c.width, 3.0), rgba("#333333"))


def folder_icon(c, ink):
    back = Polygon([(1.5, 3), (6, 3), (7.5, 4.5), (14.5, 4.5), (14.5, 13.5), (1.5, 13.5)])
    c.fill(Difference(Grow(Grow(back, -0.6), 0.6), Rect(1, 6.5, 15, 7.5)), ink.main)


def arrow_head(tip, direction, length, half_width):
    """A triangle pointing along `direction` (radians, on screen) with its point at `tip`."""
    dx, dy = math.cos(direction), math.sin(direction)
    bx, by = tip[0] - dx * length, tip[1] - dy * length
    sx, sy = -dy * half_width, dx * half_width
    return Polygon([tip, (bx + sx, by + sy), (bx - sx, by - sy)])


def reload_icon(c, ink):
    # A ring open at the top right; the head on its upper end points on clockwise.
    cx, cy, r = 8.0, 8.6, 5.0
    end = math.radians(95)
    ex, ey = cx + r * math.cos(end), cy - r * math.sin(end)
    along = (math.sin(end), math.cos(end))
    head = arrow_head((ex + 3.8 * along[0], ey + 3.8 * along[1]), math.atan2(along[1], along[0]), 3.8, 3.0)
    c.fill(Union(Arc(cx, cy, r, LINE, 95, 375), head), ink.accent)


# ---------------------------------------------------------------- the options page

def flag(c, fields):
    """A flag from `fields` (shapes and their colours), its edge a shade darker."""
    for shape, colour in fields:
        c.fill(shape, colour)
    c.fill(Difference(Rect(0, 0, c.width, c.height), Rect(1, 1, c.width - 1, c.height - 1)), (0, 0, 0, 0.35))


def bands(c, colours, across=False):
    """Equal bands, top to bottom (or left to right), ending on whole pixels."""
    n = len(colours)
    length = c.width if across else c.height
    edges = [int(round(length * i / float(n))) for i in range(n + 1)]
    fields = []
    for (a, b), colour in zip(zip(edges, edges[1:]), colours):
        fields.append((Rect(a, 0, b, c.height) if across else Rect(0, a, c.width, b), colour))
    return fields


def flag_en(c, ink):
    w, h = c.width, c.height
    k = h / 30.0  # the flag is 60 x 30 units
    blue, red, white = rgba("#012169"), rgba("#c8102e"), WHITE
    cx, cy = w / 2.0, h / 2.0
    n = math.hypot(w, h)
    # Each half diagonal from a corner to the middle, and the side its red lies on: the
    # red turns round the middle, below the line in the top left quarter.
    halves = [((0, 0), (-h, w)), ((w, 0), (-h, -w)), ((w, h), (h, -w)), ((0, h), (h, w))]
    white_diagonals = Union(*[Capsule(corner, (cx, cy), 6 * k) for corner, _ in halves])
    red_diagonals = Union(*[Capsule((x + nx / n * k, y + ny / n * k), (cx + nx / n * k, cy + ny / n * k),
                                    2 * k) for (x, y), (nx, ny) in halves])

    def upright_cross(half):
        return Union(Rect(cx - half, 0, cx + half, h), Rect(0, cy - half, w, cy + half))

    # The upright cross takes whole pixels so its edges stay sharp.
    red_half = round(3 * k)
    flag(c, [(Rect(0, 0, w, h), blue), (white_diagonals, white), (red_diagonals, red),
             (upright_cross(red_half + 1), white), (upright_cross(red_half), red)])


def flag_es(c, ink):
    red, yellow = rgba("#c60b1e"), rgba("#ffc400")
    w, h = c.width, c.height
    flag(c, [(Rect(0, 0, w, h), red), (Rect(0, h / 4.0, w, h * 3 / 4.0), yellow)])


def flag_de(c, ink):
    flag(c, bands(c, [rgba("#1a1a1a"), rgba("#dd0000"), rgba("#ffce00")]))


def flag_ru(c, ink):
    flag(c, bands(c, [WHITE, rgba("#0039a6"), rgba("#d52b1e")]))


def flag_fr(c, ink):
    flag(c, bands(c, [rgba("#002395"), WHITE, rgba("#ed2939")], across=True))


# ---------------------------------------------------------------- pictures
# file (relative to resources/), width, height, drawing, whether a "_dis" twin is drawn.

PICTURES = [
    ("images/btn_backward.png", 16, 16, glyph_backward, True),
    ("images/play_btn_ico.png", 16, 16, glyph_play, True),
    ("images/pause_btn_ico.png", 16, 16, glyph_pause, True),
    ("images/stop_btn_ico.png", 16, 16, glyph_stop, True),
    ("images/sound_on_btn.png", 18, 16, glyph_sound_on, True),
    ("images/sound_off_btn.png", 18, 16, glyph_sound_off, False),
    ("images/sound_off_btn2.png", 18, 16, glyph_sound_off_blink, False),

    ("images/tray_btn_1.png", 29, 22, title_button(title_tray), False),
    ("images/tray_btn_2.png", 29, 22, title_button(title_tray, ORANGE), False),
    ("images/maximize_btn_1.png", 27, 22, title_button(title_maximize), False),
    ("images/maximize_btn_2.png", 27, 22, title_button(title_maximize, ORANGE), False),
    ("images/minimize_btn_1.png", 27, 22, title_button(title_restore), False),
    ("images/minimize_btn_2.png", 27, 22, title_button(title_restore, ORANGE), False),
    ("images/close_btn_1.png", 48, 22, title_button(title_close), False),
    ("images/close_btn_2.png", 48, 22, title_button(title_close, RED), False),
    ("images/close_btn_11.png", 48, 22, title_button(title_close), False),
    ("images/close_btn_22.png", 48, 22, title_button(title_close, RED), False),

    ("images/icon.png", 32, 32, program_icon, False),
    ("quillmoor.png", 256, 256, program_icon, False),
    ("images/icon_exit.png", 16, 16, exit_icon, False),
    ("images/logo2.png", 420, 260, splash, False),
    ("images/tab_home.png", 20, 20, tab_home, False),
    ("images/tab_complete.png", 20, 20, tab_complete, False),
    ("images/tab_options.png", 20, 20, tab_options, False),
    ("images/button_clear.png", 20, 20, clear_button, False),
    ("images/search_btn_ico.png", 20, 20, search_icon, True),
    ("images/facebook_fan.png", 48, 48, facebook_motif, False),
    ("images/twitter_fan.png", 48, 48, twitter_motif, False),
    ("images/facebook.png", 16, 16, facebook_motif, False),
    ("images/twitter.png", 16, 16, twitter_motif, False),

    ("images/pixmap.png", 120, 70, film_placeholder, False),
    ("images/download_btn_ico.png", 24, 24, download_icon, False),
    ("images/cancel_btn_ico.png", 20, 20, cancel_icon, True),
    ("images/connection_error.png", 96, 96, connection_error, False),
    ("images/wrong_url.png", 96, 96, wrong_url, False),

    ("images/stripes.png", 8, 8, stripes, False),
    ("images/folder_btn_ico.png", 16, 16, folder_icon, True),
    ("images/reload_btn_ico.png", 16, 16, reload_icon, False),

    ("images/languages/en.png", 32, 16, flag_en, False),
    ("images/languages/es.png", 32, 16, flag_es, False),
    ("images/languages/de.png", 32, 16, flag_de, False),
    ("images/languages/ru.png", 32, 16, flag_ru, False),
    ("images/languages/fr.png", 32, 16, flag_fr, False),
]

# The window icon file: the program's icon at these sizes.
ICON_FILE = ("icon.ico", program_icon, (16, 32))


def draw(width, height, drawing, ink):
    canvas = Canvas(width, height)
    drawing(canvas, ink)
    if ink is GREYED:
        canvas.fade(DISABLED_OPACITY)
    return canvas.png()


def render(job):
    out, index, greyed = job
    name, width, height, drawing, _ = PICTURES[index]
    if greyed:
        stem, ext = os.path.splitext(name)
        name = stem + "_dis" + ext
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(draw(width, height, drawing, GREYED if greyed else NORMAL))
    return name


def render_icon_file(out):
    name, drawing, sizes = ICON_FILE
    with open(os.path.join(out, name), "wb") as f:
        f.write(ico([(size, draw(size, size, drawing, NORMAL)) for size in sizes]))
    return name


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    jobs = [(out, index, greyed) for index, (_, _, _, _, disabled) in enumerate(PICTURES)
            for greyed in ((False, True) if disabled else (False,))]
    # The big pictures first, so the four workers finish together.
    jobs.sort(key=lambda job: -PICTURES[job[1]][1] * PICTURES[job[1]][2])
    with multiprocessing.Pool(4) as pool:
        for name in pool.imap(render, jobs):
            print(name)
    print(render_icon_file(out))


if __name__ == "__main__":
    main()
