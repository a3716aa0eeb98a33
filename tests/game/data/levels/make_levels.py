#!/usr/bin/env python3
"""Writes the level grid fixtures of LevelTest.cpp next to this script, with
nothing but struct.pack, so the tests check the loader against an independent
writer. Run it again after changing it and commit the files.

Every fixture has the bounds (-2, 1) .. (1, 3): 6 x 4 cells.
  cell (x, y)          = (x + 2 * y) % 7, so 1 marks some blocked cells
  corner height (c, r) = 0.5 c + 2 r + 0.25 c r  (bilinear, so any point's
                          height follows from the same formula)
  region cells         = 3 for x < 3, 7 otherwise, 0 in row 0
  regions              3 and 7 with distinct values in every group
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MIN_X, MIN_Z, MAX_X, MAX_Z = -2.0, 1.0, 1.0, 3.0
W, H = 6, 4


def cell(x, y):
    return (x + 2 * y) % 7


def corner_height(c, r):
    return 0.5 * c + 2 * r + 0.25 * c * r


def region_cell(x, y):
    if y == 0:
        return 0
    return 3 if x < 3 else 7


def header(version, magic=b"LVL\0"):
    return magic + struct.pack("<5f2i", version, MIN_X, MIN_Z, MAX_X, MAX_Z, W, H)


def cells():
    return bytes(cell(x, y) for y in range(H) for x in range(W))


def heights():
    return b"".join(struct.pack("<f", corner_height(c, r)) for r in range(H + 1) for c in range(W + 1))


def region_layer():
    return bytes(region_cell(x, y) for y in range(H) for x in range(W))


def groups(rid):
    """The values of one region: (A, B, C, D, E, F, G, H, trailing)."""
    base = rid * 1000
    return ([base + 10 + k for k in range(6)], [base + 20 + k for k in range(6)],
            [base * 100 + 30 + k for k in range(6)], [base * 100 + 40 + k for k in range(6)],
            [base + 50 + k for k in range(6)], [rid + 60 + k for k in range(6)],
            [base * 100 + 70 + k for k in range(6)], [base * 100 + 80 + k for k in range(6)],
            base * 100 + 99)


def record15(rid):
    a, b, c, d, e, f, g, h, t = groups(rid)
    return (struct.pack("<B6H6H6I6I6H6B6I6I", rid, *a, *b, *c, *d, *e, *f, *g, *h) + struct.pack("<I", t))


def record14(rid):
    a, b, c, d, e, _, _, _, t = groups(rid)
    return struct.pack("<B6H6H6I6I6HI", rid, *a, *b, *c, *d, *e, t)


def record13(rid):
    a, _, c, d, e, _, _, _, t = groups(rid)
    # Group A stored as 32-bit values with a high half the reader must drop.
    wide = [v | 0xABCD0000 for v in a]
    return struct.pack("<B6I6I6I6HI", rid, *wide, *c, *d, *e, t)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    entries = b"".join(bytes([cell(x, y)]) + bytes([0x11 * (k + 1) for k in range(7)])
                       for y in range(H) for x in range(W))
    write("v11.lvl", header(1.1) + entries + heights())
    write("v12.lvl", header(1.2) + cells() + heights())
    write("v13.lvl", header(1.3) + b"\x02" + cells() + heights() + record13(3) + record13(7) + region_layer())
    write("v14.lvl", header(1.4) + b"\x02" + cells() + heights() + record14(3) + record14(7) + region_layer())
    v15 = header(1.5) + b"\x02" + cells() + heights() + record15(3) + record15(7) + region_layer()
    write("v15.lvl", v15)
    write("v16.lvl", header(1.6) + b"\x02" + cells() + heights())
    write("badmagic.lvl", header(1.5, b"LVX\0") + b"\x00" + cells())
    # Cut in the middle of the corner heights: cells load, the rest stays 0.
    write("truncated.lvl", v15[:32 + 1 + W * H + 10])
    # No regions, but a region layer in the file.
    write("noregions.lvl", header(1.5) + b"\x00" + cells() + heights() + region_layer())


if __name__ == "__main__":
    main()
