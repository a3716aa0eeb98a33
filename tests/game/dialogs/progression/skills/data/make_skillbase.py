#!/usr/bin/env python3
"""Writes the binary skill table fixtures of the skill table tests.

skillbase_overrun.bin: (1,1) "Slash", (1,2) "Slash", (1,1) again as
"Cleave" (the later record wins), then (2,1) whose description length runs
past the end of the file.
skillbase_cut.bin: (1,1) and (3,1), then 60 bytes of a third record.
"""
import os
import struct


def record(skill_id, level, name, desc, base):
    """One 104-byte record and its description; every field holds a value
    made from base so that the tests can tell each field apart."""
    packed = struct.pack(
        "<HB21sBHH3B3iiBHiiHHiBH3H3i3ii",
        skill_id, level, name.encode("gbk"), base + 1,   # id, level, name, type
        base + 2, base + 3,                              # property, res
        base + 4, base + 5, base + 6,                    # learn limits
        base + 7, -(base + 8), base + 9,                 # learn limit parameters
        base + 10,                                       # learning cost
        base + 11, base + 12, base + 13,                 # situation, target, weapon
        base + 14, base + 15, base + 16, base + 17,      # use item, MP, rage, speed
        base + 18, base + 19,                            # range, rate
        base + 20, base + 21, base + 22,                 # functions
        base + 23, base + 24, base + 25,                 # x values
        base + 26, base + 27, -(base + 28),              # y values
        base + 29)                                       # icon
    assert len(packed) == 104
    text = desc.encode("gbk")
    return packed + struct.pack("<H", len(text)) + text


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    overrun = (record(1, 1, "Slash", "first", 0) + record(1, 2, "Slash", "second", 100) +
               record(1, 1, "Cleave", "replaced", 50))
    cut = record(2, 1, "Lost", "x" * 10, 30)
    overrun += cut[:104] + struct.pack("<H", 200) + b"only ten b"
    with open(os.path.join(here, "skillbase_overrun.bin"), "wb") as f:
        f.write(overrun)
    tail = record(1, 1, "Slash", "first", 0) + record(3, 1, "Guard", "", 70) + record(4, 1, "Cut", "", 90)[:60]
    with open(os.path.join(here, "skillbase_cut.bin"), "wb") as f:
        f.write(tail)


if __name__ == "__main__":
    main()
