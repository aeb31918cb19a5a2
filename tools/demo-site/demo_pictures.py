#!/usr/bin/env python3
"""Writes the demo game's pictures: demo_pictures.py OUTDIR

OUTDIR/hero.png and OUTDIR/map.png, 200 x 200 RGB each: a light border
(8 pixels) around a solid field with a few marks away from the centre, so
that a screenshot can find each picture by the colour at its centre:
  hero.png  field (224, 64, 48)   border (255, 224, 128)
  map.png   field (48, 160, 96)   border (200, 240, 255)
Standard library only; the output is deterministic.
"""

import os
import struct
import sys
import zlib

SIZE = 200
BORDER = 8

PICTURES = {
    "hero.png": ((224, 64, 48), (255, 224, 128), (120, 24, 16)),
    "map.png": ((48, 160, 96), (200, 240, 255), (16, 80, 40)),
}


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def picture(field, border, mark):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            edge = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
            if edge < BORDER:
                colour = border
            # marks: a dotted ring between 60 and 80 pixels from the centre
            elif 60 <= max(abs(x - 100), abs(y - 100)) < 80 and (x // 10 + y // 10) % 2 == 0:
                colour = mark
            else:
                colour = field
            row.extend(colour)
        rows.append(row)
    return png(SIZE, SIZE, rows)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo_pictures.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, colours in PICTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(picture(*colours))


if __name__ == "__main__":
    main()
