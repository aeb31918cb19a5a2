#!/usr/bin/env python3
"""Generates the skin images of the sample configuration (samples/demo).

Usage: generate_images.py OUTDIR

Writes into OUTDIR every image samples/demo/cg.txt refers to:
  main1.png           launcher window background (RGBA, per-pixel alpha)
  2_n/_d, 3_n/_d      launcher address buttons (links 2 and 3)
  4_n/_d, 5_n/_d      launcher minimise and close buttons (links 4 and 5)
  update.png          update dialog background (white = transparent key)
  9_n/_d              update dialog close button (gamePic19 count=9)
  style.png           sprite sheet: frame pieces (gamePic1-8), game window
                      buttons in three stacked states (gamePic9-16) and the
                      progress bar fill (gamePic18)
  logo.png            game window logo

Only the Python standard library is used (PNG written with zlib + struct).
The output is deterministic.
"""

import math
import os
import random
import struct
import sys
import zlib

# ---------------------------------------------------------------- PNG output


def write_png(path, width, height, pixels, alpha=True):
    """pixels: list of (r, g, b, a) floats 0..1, row-major."""
    raw = bytearray()
    channels = 4 if alpha else 3
    for y in range(height):
        raw.append(0)  # filter: none
        row = pixels[y * width:(y + 1) * width]
        # Every channel lies in [0, 1]: bytes() would refuse anything else.
        raw += bytes([int(v * 255 + 0.5) for p in row for v in p[:channels]])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if alpha else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


# ------------------------------------------------------------------- drawing


def rgb(hex_colour, a=1.0):
    h = hex_colour.lstrip("#")
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, a)


def mix(c1, c2, t):
    if t <= 0:
        return c1
    if t >= 1:
        return c2
    return (c1[0] + (c2[0] - c1[0]) * t, c1[1] + (c2[1] - c1[1]) * t,
            c1[2] + (c2[2] - c1[2]) * t, c1[3] + (c2[3] - c1[3]) * t)


def scale(c, f):
    return (min(1, c[0] * f), min(1, c[1] * f), min(1, c[2] * f), c[3])


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.w = width
        self.h = height
        self.px = [fill] * (width * height)

    def blend(self, x, y, colour, coverage=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return
        a = colour[3] * coverage
        if a <= 0:
            return
        i = y * self.w + x
        if a >= 1:
            self.px[i] = (colour[0], colour[1], colour[2], 1.0)
            return
        r0, g0, b0, a0 = self.px[i]
        out_a = a + a0 * (1 - a)
        if out_a <= 0:
            self.px[i] = (0, 0, 0, 0)
            return
        k = a0 * (1 - a)
        self.px[i] = ((colour[0] * a + r0 * k) / out_a,
                      (colour[1] * a + g0 * k) / out_a,
                      (colour[2] * a + b0 * k) / out_a,
                      out_a)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def shape(self, x0, y0, x1, y1, distance, paint, solid=None, hole=None):
        """Fills the box's pixels by coverage 0.5 - distance (anti-aliased).

        solid: (x0, y0, x1, y1) of pixels known to be fully inside (no
        distance computed); hole: pixels known to be outside.
        """
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            row_solid = solid is not None and solid[1] <= y < solid[3]
            row_hole = hole is not None and hole[1] <= y < hole[3]
            x = max(0, int(x0))
            x_end = min(self.w, int(math.ceil(x1)))
            while x < x_end:
                if row_hole and hole[0] <= x < hole[2]:
                    x = hole[2]
                    continue
                if row_solid and solid[0] <= x < solid[2]:
                    self.blend(x, y, paint(x, y))
                else:
                    cov = 0.5 - distance(x + 0.5, y + 0.5)
                    if cov > 0:
                        self.blend(x, y, paint(x, y), min(1.0, cov))
                x += 1

    def rounded_rect(self, x0, y0, x1, y1, radius, paint):
        m = radius + 1
        self.shape(x0 - 1, y0 - 1, x1 + 1, y1 + 1,
                   lambda px, py: rounded_box_distance(px, py, x0, y0, x1, y1, radius), paint,
                   solid=(math.ceil(x0 + 1), math.ceil(y0 + m), int(x1 - 1), int(y1 - m)))

    def rounded_ring(self, x0, y0, x1, y1, radius, width, paint):
        def d(px, py):
            outer = rounded_box_distance(px, py, x0, y0, x1, y1, radius)
            return max(outer, -(outer + width))
        m = radius + width + 2
        self.shape(x0 - 1, y0 - 1, x1 + 1, y1 + 1, d, paint,
                   hole=(math.ceil(x0 + m), math.ceil(y0 + m), int(x1 - m), int(y1 - m)))

    def line(self, xa, ya, xb, yb, thickness, paint):
        r = thickness / 2
        self.shape(min(xa, xb) - r - 1, min(ya, yb) - r - 1, max(xa, xb) + r + 1,
                   max(ya, yb) + r + 1,
                   lambda px, py: segment_distance(px, py, xa, ya, xb, yb) - r, paint)

    def circle(self, cx, cy, radius, paint):
        self.shape(cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1,
                   lambda px, py: math.hypot(px - cx, py - cy) - radius, paint)

    def ring(self, cx, cy, radius, thickness, paint):
        self.shape(cx - radius - thickness, cy - radius - thickness, cx + radius + thickness,
                   cy + radius + thickness,
                   lambda px, py: abs(math.hypot(px - cx, py - cy) - radius) - thickness / 2,
                   paint)

    def polygon(self, points, paint):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def d(px, py):
            edge = min(segment_distance(px, py, *points[i], *points[(i + 1) % len(points)])
                       for i in range(len(points)))
            return -edge if point_in_polygon(px, py, points) else edge
        self.shape(min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1, d, paint)

    def text(self, x, y, string, size, paint, shadow=None):
        if shadow:
            self.text(x + 1, y + 1, string, size, lambda px, py: shadow)
        cx = x
        for ch in string.upper():
            glyph = FONT.get(ch)
            if glyph:
                for gy, row in enumerate(glyph):
                    for gx, bit in enumerate(row):
                        if bit == "#":
                            for sy in range(size):
                                for sx in range(size):
                                    px = cx + gx * size + sx
                                    py = y + gy * size + sy
                                    self.blend(px, py, paint(px, py))
            cx += 6 * size

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                self.px[(oy + y) * self.w + ox + x] = other.px[y * other.w + x]


def text_width(string, size):
    return len(string) * 6 * size - size


def rounded_box_distance(px, py, x0, y0, x1, y1, r):
    cx = (x0 + x1) / 2
    cy = (y0 + y1) / 2
    hx = (x1 - x0) / 2 - r
    hy = (y1 - y0) / 2 - r
    qx = abs(px - cx) - hx
    qy = abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    inside = min(max(qx, qy), 0)
    return outside + inside - r


def segment_distance(px, py, xa, ya, xb, yb):
    dx, dy = xb - xa, yb - ya
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0, min(1, ((px - xa) * dx + (py - ya) * dy) / length2))
    return math.hypot(px - (xa + t * dx), py - (ya + t * dy))


def point_in_polygon(px, py, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def star_points(cx, cy, outer, inner, spikes=5):
    pts = []
    for i in range(spikes * 2):
        r = outer if i % 2 == 0 else inner
        angle = -math.pi / 2 + i * math.pi / spikes
        pts.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return pts


FONT_ROWS = {
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#",
    "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.",
    "D": "####.|#...#|#...#|#...#|#...#|#...#|####.",
    "E": "#####|#....|#....|####.|#....|#....|#####",
    "F": "#####|#....|#....|####.|#....|#....|#....",
    "G": ".###.|#...#|#....|#.###|#...#|#...#|.####",
    "H": "#...#|#...#|#...#|#####|#...#|#...#|#...#",
    "I": ".###.|..#..|..#..|..#..|..#..|..#..|.###.",
    "J": "..###|...#.|...#.|...#.|...#.|#..#.|.##..",
    "K": "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#",
    "L": "#....|#....|#....|#....|#....|#....|#####",
    "M": "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#",
    "N": "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#",
    "O": ".###.|#...#|#...#|#...#|#...#|#...#|.###.",
    "P": "####.|#...#|#...#|####.|#....|#....|#....",
    "Q": ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#",
    "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".####|#....|#....|.###.|....#|....#|####.",
    "T": "#####|..#..|..#..|..#..|..#..|..#..|..#..",
    "U": "#...#|#...#|#...#|#...#|#...#|#...#|.###.",
    "V": "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..",
    "W": "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.",
    "X": "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",
    "Y": "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..",
    "Z": "#####|....#|...#.|..#..|.#...|#....|#####",
    "0": ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.",
    "1": "..#..|.##..|..#..|..#..|..#..|..#..|.###.",
    "2": ".###.|#...#|....#|...#.|..#..|.#...|#####",
    ".": ".....|.....|.....|.....|.....|.##..|.##..",
    " ": ".....|.....|.....|.....|.....|.....|.....",
}
FONT = {k: v.split("|") for k, v in FONT_ROWS.items()}

# ------------------------------------------------------------------- palette

NAVY = rgb("#0e1430")
INDIGO = rgb("#2b1f57")
VIOLET = rgb("#4a2e7d")
GOLD = rgb("#f0c35a")
GOLD_DARK = rgb("#a8741e")
CYAN = rgb("#5fd4ff")
SHADOW = (0, 0, 0, 0.55)
WHITE_TEXT = rgb("#fff6dc")


def vgrad(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, (y - y0) / max(1, y1 - y0))


# Top bar of the game window (27 rows): shared by the frame pieces, the
# buttons and the logo so that they sit seamlessly on the bar.
def bar_colour(y):
    t = y / 26
    c = mix(rgb("#3a2a70"), rgb("#151a3c"), t)
    if y == 0:
        c = mix(c, GOLD, 0.6)
    return c


# ------------------------------------------------------------ the launcher


def make_main(out):
    w, h = 960, 600
    c = Canvas(w, h)
    # Soft drop shadow: rings around the panel only (the panel covers the rest).
    c.rounded_ring(2, 4, 958, 600, 26, 12, lambda x, y: (0, 0, 0, 0.18))
    c.rounded_ring(10, 10, 950, 590, 18, 6, lambda x, y: (0, 0, 0, 0.25))
    # Panel body: navy to indigo with a violet glow in the upper left; the
    # web page area (link1) is a dark well.
    well = rgb("#05070f")

    def body(x, y):
        if 17 <= x < 943 and 53 <= y < 529:
            return well
        base = mix(NAVY, INDIGO, y / h)
        glow = 1 - math.sqrt((x - 220) ** 2 + (y - 120) ** 2) / 520
        return mix(base, VIOLET, glow * 0.55) if glow > 0 else base
    c.rounded_rect(8, 8, 952, 592, 16, body)
    # Stars, outside the web page area.
    rnd = random.Random(7)
    for _ in range(160):
        x, y = rnd.uniform(16, 944), rnd.uniform(14, 586)
        r = rnd.choice((0.6, 0.6, 0.8, 1.1, 1.5))
        a = rnd.uniform(0.35, 0.9)
        if 14 <= x < 946 and 50 <= y < 532:
            continue
        c.circle(x, y, r, lambda px, py, a=a: (1, 0.97, 0.9, a))
    # Title strip.
    c.rounded_rect(8, 8, 952, 50, 16, vgrad(rgb("#3d2c78", 0.9), rgb("#1b1b45", 0.9), 8, 50))
    c.line(24, 49.5, 936, 49.5, 1.2, lambda x, y: mix(GOLD, GOLD_DARK, abs(x - 480) / 480))
    # Emblem and title.
    c.polygon(star_points(36, 29, 13, 5.5), vgrad(rgb("#fff1b0"), GOLD_DARK, 16, 42))
    c.text(58, 19, "STAR LEGEND", 3, vgrad(rgb("#fff3c4"), GOLD, 19, 40), shadow=SHADOW)
    # Frame for the web page (link1: 20,56 920x470).
    c.rounded_ring(16, 52, 944, 530, 8, 1.5, lambda x, y: mix(GOLD_DARK, GOLD, y / h))
    # Bottom bar with a hint of light.
    c.line(24, 536, 936, 536, 1, lambda x, y: (1, 1, 1, 0.08))
    c.text(690, 556, "V1.0", 2, lambda x, y: (0.8, 0.8, 0.95, 0.6))
    # Outer border: gold, brighter on top.
    c.rounded_ring(8, 8, 952, 592, 16, 2.5, lambda x, y: mix(rgb("#ffe08a"), GOLD_DARK, y / h))
    c.rounded_ring(10.5, 10.5, 949.5, 589.5, 14, 1, lambda x, y: (0, 0, 0, 0.5))
    write_png(os.path.join(out, "main1.png"), w, h, c.px)


def make_text_button(out, number, label):
    w, h = 140, 40
    for state in ("n", "d"):
        c = Canvas(w, h)
        pressed = state == "d"
        top, bottom = (rgb("#ffe08a"), rgb("#c98a22")) if not pressed else \
            (rgb("#c98a22"), rgb("#8f5c12"))
        c.rounded_rect(1, 2, w - 1, h, 12, lambda x, y: (0, 0, 0, 0.4))
        c.rounded_rect(1, 1, w - 1, h - 2, 12, vgrad(top, bottom, 1, h - 2))
        if not pressed:
            c.rounded_rect(4, 3, w - 4, h / 2 - 1, 9, lambda x, y: (1, 1, 1, 0.28))
        c.rounded_ring(1, 1, w - 1, h - 2, 12, 1.2, lambda x, y: rgb("#6b420c"))
        tw = text_width(label, 2)
        shift = 1 if pressed else 0
        c.text((w - tw) // 2 + shift, 13 + shift, label, 2, lambda x, y: rgb("#3b2205"),
               shadow=(1, 0.95, 0.7, 0.5))
        write_png(os.path.join(out, "%d_%s.png" % (number, state)), w, h, c.px)


def draw_icon(c, kind, ox, oy, colour, size=28):
    """Icon centred in a size x size box at (ox, oy)."""
    cx, cy = ox + size / 2, oy + size / 2 - 1
    paint = lambda x, y: colour  # noqa: E731
    if kind == "close":
        c.line(cx - 5, cy - 5, cx + 5, cy + 5, 2.2, paint)
        c.line(cx - 5, cy + 5, cx + 5, cy - 5, 2.2, paint)
    elif kind == "minimise":
        c.line(cx - 6, cy + 5, cx + 6, cy + 5, 2.4, paint)
    elif kind == "maximise":
        c.rounded_ring(cx - 6, cy - 6, cx + 6, cy + 6, 1.5, 2, paint)
        c.line(cx - 5, cy - 4, cx + 5, cy - 4, 2, paint)
    elif kind == "restore":
        c.rounded_ring(cx - 3, cy - 7, cx + 7, cy + 3, 1, 1.6, paint)
        c.rounded_rect(cx - 7, cy - 3, cx + 3, cy + 7, 1, lambda x, y: bar_colour(y - oy))
        c.rounded_ring(cx - 7, cy - 3, cx + 3, cy + 7, 1, 1.6, paint)
    elif kind == "tray":
        c.line(cx, cy - 7, cx, cy + 2, 2.2, paint)
        c.line(cx - 4, cy - 2, cx, cy + 2.5, 2.2, paint)
        c.line(cx + 4, cy - 2, cx, cy + 2.5, 2.2, paint)
        c.line(cx - 7, cy + 6, cx + 7, cy + 6, 2, paint)
    elif kind == "settings":
        for i in range(8):
            a = i * math.pi / 4
            c.line(cx + 4 * math.cos(a), cy + 4 * math.sin(a), cx + 7.5 * math.cos(a),
                   cy + 7.5 * math.sin(a), 2.6, paint)
        c.ring(cx, cy, 4.5, 2.4, paint)
    elif kind == "home":
        c.polygon([(cx - 8, cy), (cx, cy - 8), (cx + 8, cy)], paint)
        c.rounded_rect(cx - 5.5, cy - 1, cx + 5.5, cy + 7, 1, paint)
        c.rounded_rect(cx - 1.5, cy + 2, cx + 1.5, cy + 7, 0.5, lambda x, y: bar_colour(y - oy))
    elif kind == "coin":
        c.ring(cx, cy, 7, 2, paint)
        c.line(cx - 2.5, cy - 3.5, cx, cy - 0.5, 1.8, paint)
        c.line(cx + 2.5, cy - 3.5, cx, cy - 0.5, 1.8, paint)
        c.line(cx, cy - 0.5, cx, cy + 4.5, 1.8, paint)
        c.line(cx - 3, cy + 1, cx + 3, cy + 1, 1.5, paint)


def make_window_button(out, number, kind, background):
    w, h = 28, 26
    for state in ("n", "d"):
        c = Canvas(w, h, background)
        pressed = state == "d"
        if kind == "close":
            fill = rgb("#d4463c") if not pressed else rgb("#8e2119")
        else:
            fill = (1, 1, 1, 0.14) if not pressed else (0, 0, 0, 0.35)
        c.rounded_rect(2, 2, w - 2, h - 2, 5, lambda x, y: fill)
        c.rounded_ring(2, 2, w - 2, h - 2, 5, 1, lambda x, y: (1, 0.85, 0.5, 0.6))
        draw_icon(c, kind, 1 if pressed else 0, 1 if pressed else 0, WHITE_TEXT, 28)
        write_png(os.path.join(out, "%d_%s.png" % (number, state)), w, h, c.px)


# -------------------------------------------------------- update dialog

UPDATE_W, UPDATE_H = 480, 200


def update_panel(x, y):
    base = mix(rgb("#1c1f4a"), rgb("#0c0f26"), y / UPDATE_H)
    glow = max(0.0, 1 - math.hypot(x - 120, y - 20) / 300)
    c = mix(base, VIOLET, glow * 0.5)
    return (min(c[0], 0.98), min(c[1], 0.98), min(c[2], 0.98), 1.0)  # never the white key


def make_update(out):
    w, h = UPDATE_W, UPDATE_H
    # Pure white outside the panel: the dialog's transparent colour key.
    c = Canvas(w, h, (1, 1, 1, 1))
    c.rounded_rect(0, 0, w, h, 14, update_panel)
    # Anti-aliased edge pixels must not stay near-white.
    for i, (r, g, b, a) in enumerate(c.px):
        if (r, g, b) != (1, 1, 1) and min(r, g, b) > 0.6:
            c.px[i] = (1, 1, 1, 1)
    c.rounded_ring(1, 1, w - 1, h - 1, 13, 2, lambda x, y: mix(GOLD, GOLD_DARK, y / h))
    c.polygon(star_points(30, 58, 12, 5), vgrad(rgb("#fff1b0"), GOLD_DARK, 46, 70))
    c.text(24, 16, "GAME UPDATE", 2, vgrad(rgb("#fff3c4"), GOLD, 16, 30), shadow=SHADOW)
    c.line(20, 38, 300, 38, 1, lambda x, y: mix(GOLD, (0, 0, 0, 0), (x - 20) / 280))
    # Progress groove around gamePic17 (40,122)-(440,138).
    c.rounded_rect(36, 118, 444, 142, 6, lambda x, y: rgb("#05060f"))
    c.rounded_ring(36, 118, 444, 142, 6, 1.2, lambda x, y: mix(GOLD_DARK, GOLD, (y - 118) / 24))
    c.text(40, 160, "PLEASE WAIT", 1, lambda x, y: (0.7, 0.72, 0.9, 1))
    for i, (r, g, b, a) in enumerate(c.px):
        if (r, g, b) != (1, 1, 1):
            c.px[i] = (min(r, 0.98), min(g, 0.98), min(b, 0.98), 1)
    write_png(os.path.join(out, "update.png"), w, h, c.px, alpha=False)


def make_update_close(out, number, x0, y0):
    size = 24
    for state in ("n", "d"):
        c = Canvas(size, size)
        for y in range(size):
            for x in range(size):
                c.px[y * size + x] = update_panel(x0 + x, y0 + y)
        pressed = state == "d"
        c.circle(12, 12, 10, lambda x, y: rgb("#c2392f") if not pressed else rgb("#7d1b14"))
        c.ring(12, 12, 10, 1.2, lambda x, y: GOLD)
        o = 0.5 if pressed else 0
        c.line(8 + o, 8 + o, 16 + o, 16 + o, 2, lambda x, y: WHITE_TEXT)
        c.line(8 + o, 16 + o, 16 + o, 8 + o, 2, lambda x, y: WHITE_TEXT)
        for i, (r, g, b, a) in enumerate(c.px):
            c.px[i] = (min(r, 0.98), min(g, 0.98), min(b, 0.98), 1)
        write_png(os.path.join(out, "%d_%s.png" % (number, state)), size, size, c.px,
                  alpha=False)


# -------------------------------------------------------- sprite sheet

BORDER = [rgb("#f0c35a"), rgb("#6b4a1a"), rgb("#1a1d40")]  # outside -> inside


def make_style(out):
    c = Canvas(256, 128)

    def fill_rect(x0, y0, w, h, paint):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                c.px[y * 256 + x] = paint(x - x0, y - y0)

    # gamePic2: top bar 58x27 at (8,0), uniform horizontally.
    fill_rect(8, 0, 58, 27, lambda x, y: bar_colour(y))

    # gamePic1 / gamePic3: top corners 6x27, rounded outer corner.
    def corner(x, y, mirrored):
        xx = 5 - x if mirrored else x
        colour = bar_colour(y)
        if xx < 3 and y >= 1:
            colour = BORDER[xx] if y > 3 else mix(BORDER[xx], colour, 0.3)
        d = math.hypot(max(0, 5.5 - xx - 0.5), max(0, 5.5 - y - 0.5))
        if d > 5:
            return (0, 0, 0, 0)
        if d > 4.2:
            return mix(GOLD, (0, 0, 0, 0), (d - 4.2) / 0.8)
        return colour
    fill_rect(0, 0, 6, 27, lambda x, y: corner(x, y, False))
    fill_rect(68, 0, 6, 27, lambda x, y: corner(x, y, True))
    # gamePic4 / gamePic5: side edges 3x2, uniform vertically.
    fill_rect(76, 0, 3, 2, lambda x, y: BORDER[x])
    fill_rect(80, 0, 3, 2, lambda x, y: BORDER[2 - x])
    # gamePic7: bottom edge 2x3, uniform horizontally.
    fill_rect(90, 0, 2, 3, lambda x, y: BORDER[2 - y])

    # gamePic6 / gamePic8: bottom corners 4x5.
    def bottom_corner(x, y, mirrored):
        xx = 3 - x if mirrored else x
        from_bottom = 4 - y
        edge = min(xx, from_bottom)
        if xx == 0 and from_bottom == 0:
            return mix(BORDER[0], (0, 0, 0, 0), 0.6)
        return BORDER[min(edge, 2)]
    fill_rect(84, 0, 4, 5, lambda x, y: bottom_corner(x, y, False))
    fill_rect(94, 0, 4, 5, lambda x, y: bottom_corner(x, y, True))

    # gamePic18: progress fill 150x16 at (100,0): glossy cyan bar.
    def fill(x, y):
        base = mix(rgb("#7fe6ff"), rgb("#1c6fd1"), y / 15)
        if y < 7:
            base = mix(base, (1, 1, 1, 1), 0.25 * (1 - y / 7))
        stripe = 0.06 if ((x + y) // 6) % 2 == 0 else 0
        return scale(base, 1 + stripe)
    fill_rect(100, 0, 150, 16, fill)

    # gamePic9..16: buttons at y=32, three states 26 high, 2 apart.
    kinds = ["close", "maximise", "restore", "minimise", "tray", "settings", "home", "coin"]
    for i, kind in enumerate(kinds):
        x0 = i * 30
        for state in range(3):  # normal, pressed, hover
            y0 = 32 + state * 28
            sub = Canvas(28, 26)
            for y in range(26):
                for x in range(28):
                    sub.px[y * 28 + x] = bar_colour(y + 1)  # buttons sit at y=1 on the bar
            if kind == "close":
                fill_colour = [rgb("#b8372e", 0.85), rgb("#7d1b14"), rgb("#e4554a")][state]
            else:
                fill_colour = [(1, 1, 1, 0.0), (0, 0, 0, 0.35), (1, 1, 1, 0.2)][state]
            sub.rounded_rect(2, 2, 26, 24, 5, lambda x, y: fill_colour)
            if state == 2 or kind == "close":
                sub.rounded_ring(2, 2, 26, 24, 5, 1, lambda x, y: (1, 0.85, 0.5, 0.7))
            icon = WHITE_TEXT if state != 1 else rgb("#d8cfb0")
            o = 1 if state == 1 else 0
            draw_icon(sub, kind, o, o - 1, icon, 28)
            c.blit(sub, x0, y0)
    write_png(os.path.join(out, "style.png"), 256, 128, c.px)


def make_logo(out):
    w, h = 120, 24
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            c.px[y * w + x] = bar_colour(y + 2)  # logy = 2
    c.polygon(star_points(12, 12, 10, 4.2), vgrad(rgb("#fff1b0"), GOLD_DARK, 2, 22))
    c.text(27, 5, "STAR", 2, vgrad(rgb("#fff3c4"), GOLD, 5, 19), shadow=SHADOW)
    c.text(79, 12, "LEGEND", 1, lambda x, y: (0.85, 0.85, 1, 1))
    write_png(os.path.join(out, "logo.png"), w, h, c.px)


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 2 if len(argv) != 2 else 0
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    make_main(out)
    make_text_button(out, 2, "HOMEPAGE")
    make_text_button(out, 3, "RECHARGE")
    make_window_button(out, 4, "minimise", (0, 0, 0, 0))
    make_window_button(out, 5, "close", (0, 0, 0, 0))
    make_update(out)
    make_update_close(out, 9, 448, 10)
    make_style(out)
    make_logo(out)
    print("generate_images: wrote the demo skin to %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
