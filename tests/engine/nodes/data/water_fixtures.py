#!/usr/bin/env python3
"""Writes ".water" surface files for the water tests, with struct only.

  water_fixtures.py <folder> <name>...   writes the named fixtures

Layout (little endian): "$WT", five unread bytes, float cell size, int row
count, int shore-line count; per row: int first vertex column, int vertex
count, int first cell column, int cell count, then one float depth per
vertex; per shore line: int point count, then 3 bytes per point (int8
column, int8 row, uint8 direction flags).
"""
import struct
import sys
from pathlib import Path


def header(cell, rows, lines, magic=b"$WT"):
    return magic + b"\0" * 5 + struct.pack("<fii", cell, rows, lines)


def row(first_column, depths, first_cell, cells):
    return struct.pack("<iiii", first_column, len(depths), first_cell, cells) + struct.pack(
        "<%df" % len(depths), *depths)


def line(points):
    return struct.pack("<i", len(points)) + b"".join(struct.pack("<bbB", c, r, f) for c, r, f in points)


TWO_ROWS = [row(0, [0.0, 4.99, 5.0, 7.0], 0, 3), row(0, [1.0, 1.0, 1.0, 1.0], 0, 0)]


def fixtures():
    f = {}
    f["two_rows.water"] = header(2.0, 2, 0) + b"".join(TWO_ROWS)
    f["CAPS.WATER"] = f["two_rows.water"]
    # Depth rising along x: alpha 0, 64, 128 and 255 at columns 0..3.
    deepening = [0.0, 1.25, 2.5, 5.0]
    f["deepening.water"] = header(2.0, 2, 0) + row(0, deepening, 0, 3) + row(0, deepening, 0, 0)
    f["one_row.water"] = header(1.0, 1, 0) + row(0, [1.0, 2.0], 0, 1)
    # Shore lines over the two rows, cell size 1.
    rows = header(1.0, 2, 1) + b"".join(TWO_ROWS)
    f["shore1.water"] = rows + line([(2, 3, 1)])
    f["shore_length3.water"] = rows + line([(0, 0, 1), (1, 0, 1), (2, 0, 1), (3, 0, 1)])
    f["closing4.water"] = rows + line([(0, 0, 1), (0, 1, 1), (1, 1, 1), (1, 0, 1)])
    f["closing3.water"] = rows + line([(0, 0, 1), (0, 1, 1), (1, 1, 1)])
    f["two_lines.water"] = header(1.0, 2, 2) + b"".join(TWO_ROWS) + line([(0, 0, 4)]) + line([(5, 5, 8), (6, 5, 8)])
    # Malformed files.
    f["bad_magic.water"] = header(1.0, 2, 0, b"$XY") + b"".join(TWO_ROWS)
    f["short_header.water"] = b"$WT\0\0\0"
    f["truncated_rows.water"] = (header(1.0, 2, 0) + b"".join(TWO_ROWS))[:-6]
    f["negative_rows.water"] = header(1.0, -3, 0)
    f["negative_vertices.water"] = header(1.0, 1, 0) + struct.pack("<iiii", 0, -5, 0, 0)
    f["negative_cells.water"] = header(1.0, 1, 0) + struct.pack("<iiii", 0, 1, 0, -1) + struct.pack("<f", 1.0)
    f["negative_lines.water"] = header(1.0, 2, -1) + b"".join(TWO_ROWS)
    f["cells_outside.water"] = header(1.0, 2, 0) + row(0, [1.0] * 4, 2, 3) + row(0, [1.0] * 4, 0, 0)
    f["next_row_short.water"] = header(1.0, 2, 0) + row(0, [1.0] * 4, 0, 3) + row(0, [1.0] * 2, 0, 0)
    f["too_many_vertices.water"] = header(1.0, 2, 0) + row(0, [1.0] * 35000, 0, 0) + row(0, [1.0] * 35000, 0, 0)
    f["huge_shore.water"] = header(1.0, 2, 1) + b"".join(TWO_ROWS) + struct.pack("<i", 0x7FFFFFFF) + b"\1\1\1"
    # A cell size so large that a shore line's length passes an int.
    f["huge_cell_shore.water"] = header(1.0e30, 2, 1) + b"".join(TWO_ROWS) + line([(0, 0, 1), (3, 0, 1)])
    f["negative_shore.water"] = header(1.0, 2, 1) + b"".join(TWO_ROWS) + struct.pack("<i", -2)
    f["negative_depth.water"] = header(1.0, 1, 0) + row(0, [-3.0, 2.0], 0, 0)
    return f


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    folder = Path(argv[0])
    known = fixtures()
    for name in argv[1:]:
        if name not in known:
            print("unknown fixture", name)
            return 1
        (folder / name).write_bytes(known[name])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
