"""Level grids of the sample game, written with struct alone (version 1.5).
The site folder is what the client mounts as "/data", so a level the game
asks for as "/data/level/..." lies under site/level/:

  site/level/select/select.lvl        the character-select scene: 80 x 80
                                      cells over (-20, -30) .. (20, 10), flat,
                                      a blocked border; the select screen's
                                      five places (row 60, columns 36 to 44)
                                      lie one unit apart around x = 0, z = 0
  site/level/town/town.lvl            a world map: 128 x 128 cells over
                                      (0, 0) .. (64, 64), an outer wall, a
                                      long wall with a gate, two regions

Cell values: 1 blocked, other values the ground kind (0 to 6)."""
import struct


def level(bounds, cell, height, regions=(), region_cell=lambda x, y: 0):
    min_x, min_z, max_x, max_z = bounds
    w = int((max_x - min_x) * 2 + 0.5)
    h = int((max_z - min_z) * 2 + 0.5)
    out = bytearray(b"LVL\0")
    out += struct.pack("<5f2i", 1.5, min_x, min_z, max_x, max_z, w, h)
    out.append(len(regions))
    out += bytes(cell(x, y) for y in range(h) for x in range(w))
    out += b"".join(struct.pack("<f", height(c, r)) for r in range(h + 1) for c in range(w + 1))
    for rid in sorted(regions):
        # id, groups A..H of six values each, a trailing value (143 bytes).
        v = rid * 100
        out += struct.pack("<B6H6H6I6I6H6B6I6I", rid, *range(v, v + 6), *range(v + 6, v + 12),
                           *range(v, v + 6), *range(v, v + 6), *range(v, v + 6), *range(6),
                           *range(v, v + 6), *range(v, v + 6))
        out += struct.pack("<I", v)
    out += bytes(region_cell(x, y) for y in range(h) for x in range(w))
    return bytes(out)


def select_level():
    def cell(x, y):
        return 1 if x in (0, 79) or y in (0, 79) else 2

    return level((-20.0, -30.0, 20.0, 10.0), cell, lambda c, r: 0.0)


def town_level():
    def cell(x, y):
        if x in (0, 127) or y in (0, 127):
            return 1
        if x == 64 and not 60 <= y <= 67:  # the wall, with its gate
            return 1
        return 3 if x < 64 else 4  # grass west, stone east

    def region_cell(x, y):
        return 1 if x < 64 else 2

    return level((0.0, 0.0, 64.0, 64.0), cell, lambda c, r: 0.0, regions=(1, 2), region_cell=region_cell)


def write_sample(write):
    write("site/level/select/select.lvl", select_level())
    write("site/level/town/town.lvl", town_level())
