"""Writes walk.lvl, the level of the character movement tests (version 1.5,
written with struct alone):

  40 x 40 cells over (0, 0) .. (20, 20); cell (x, y) is centred at world
  (0.5x + 0.25, 0.5y + 0.25).
  - a wall: column 8, rows 5 to 30 blocked;
  - cell (30, 5) walled in by its eight neighbours;
  - heights by corner column c and row r: flat 0 for c <= 16, a gentle rise
    along z (0.1 r) for 17 <= c <= 28, a steep one (1.0 r) for c >= 29.

Run it from this folder: python3 make_levels.py"""
import struct

W = H = 40
MIN_X, MIN_Z, MAX_X, MAX_Z = 0.0, 0.0, 20.0, 20.0


def cell(x, y):
    if x == 8 and 5 <= y <= 30:
        return 1
    if max(abs(x - 30), abs(y - 5)) == 1:
        return 1
    return 3


def height(c, r):
    if c <= 16:
        return 0.0
    if c <= 28:
        return 0.1 * r
    return 1.0 * r


def main():
    out = bytearray(b"LVL\0")
    out += struct.pack("<5f2i", 1.5, MIN_X, MIN_Z, MAX_X, MAX_Z, W, H)
    out.append(0)  # no regions
    out += bytes(cell(x, y) for y in range(H) for x in range(W))
    out += b"".join(struct.pack("<f", height(c, r)) for r in range(H + 1) for c in range(W + 1))
    out += bytes(W * H)  # region cells
    with open("walk.lvl", "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
