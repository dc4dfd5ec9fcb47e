#!/usr/bin/env python3
"""Writes the player's icon (a yellow play sign on blue, 32x32, 16 colours)
and its blank cursor (32x32, every pixel transparent) next to this script.
Run it again only to change them; the outputs are kept in the project."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bitmap_header(width, height, bits, colours, image_bytes):
    # Icons and cursors store the colour and mask bitmaps stacked: double height.
    return struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, bits, 0, image_bytes, 0, 0, colours, 0)


def icon():
    size = 32
    palette = [(0, 0, 0), (0, 64, 160), (255, 255, 0), (255, 255, 255)] + [(0, 0, 0)] * 12
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    rows = []
    for y in range(size):  # bottom-up
        ty = size - 1 - y
        row = []
        for x in range(size):
            c = 1
            if x in (0, size - 1) or ty in (0, size - 1):
                c = 3
            # play sign: a triangle pointing right
            if 9 <= x <= 24 and abs(ty - 15.5) <= (24 - x) * 0.6:
                c = 2
            row.append(c)
        packed = bytes((row[i] << 4) | row[i + 1] for i in range(0, size, 2))
        rows.append(packed)
    xor = b''.join(rows)
    mask = bytes(4 * size)  # all opaque
    image = bitmap_header(size, size, 4, 16, len(xor) + len(mask)) + pal + xor + mask
    head = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), 22)
    return head + image


def cursor():
    size = 32
    pal = struct.pack('<BBBB', 0, 0, 0, 0) + struct.pack('<BBBB', 255, 255, 255, 0)
    xor = bytes(4 * size)           # AND 1 and XOR 0: the screen shows through
    mask = b'\xff' * (4 * size)
    image = bitmap_header(size, size, 1, 2, len(xor) + len(mask)) + pal + xor + mask
    head = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', size, size, 2, 0, 0, 0, len(image), 22)
    return head + image


with open(os.path.join(HERE, 'vexoplay.ico'), 'wb') as f:
    f.write(icon())
with open(os.path.join(HERE, 'blank.cur'), 'wb') as f:
    f.write(cursor())
