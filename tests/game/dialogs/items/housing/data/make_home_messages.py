#!/usr/bin/env python3
"""Writes one fixture per housing message, home_<id>.bin, at its exact
length, built from the protocol's tables (not from the client's structs).

Every message names the test's own house, zone 3 address 9, unless it is a
summary of another house. The tests cut a byte off or add one to get the
lengths that must change nothing."""
import os
import struct

ZONE, ADDRESS = 3, 9


def head(msg_id, zone=ZONE, address=ADDRESS):
    # id, zone, padding, address
    return struct.pack("<HBBH", msg_id, zone, 0, address)


def item(item_id, slot, count=1, name=b"stone"):
    """A 57-byte item record: id, slot, count, maximum, flag word, extras,
    reserved, four added properties, four holes, the 21-byte name, expiry,
    frozen flag."""
    rec = struct.pack("<IBHHHIIHBB4B4B21siB", item_id, slot, count, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, name, 0, 0)
    assert len(rec) == 57
    return rec


def pet(pet_id, slot, monster=9, level=3, name=b"wolf"):
    """A 96-byte pet record: id, slot, monster, name, level, then zeros."""
    rec = struct.pack("<IBi21sB", pet_id, slot, monster, name, level)
    rec += bytes(96 - len(rec))
    assert len(rec) == 96
    return rec


def house(feed=(1, 255, 3, 255, 255)):
    """The 6164-byte house record: id 7, zone 3, address 9, rent 100 a week,
    250 ahead, 30 item and 4 pet slots, a stone in box slot 2, pets in box
    slots 1 and 3, energy 80 of 200."""
    rec = struct.pack("<IIIi2IIIIiIIBB", 7, ZONE, ADDRESS, 100, 0, 0, 1, 500000, 1000000, 250, 0, 0, 30, 4)
    items = b"".join(item(701, 2, 5) if slot == 2 else bytes(57) for slot in range(90))
    pets = b"".join(pet(50 + slot, slot) if slot in (1, 3) else bytes(96) for slot in range(10))
    rec += items + pets + struct.pack("<ii5B3xII", 80, 200, *feed, 999000, 0)
    assert len(rec) == 6164
    return rec


def summary(zone=4, address=17, lock=77):
    return struct.pack("<IIIIIiIiBB2xii", 0, zone, address, 0, lock, 300, 1000000, 100, 30, 4, 150, 200)


MESSAGES = {
    820: struct.pack("<HBBH", 820, 0, ZONE, ADDRESS),
    824: struct.pack("<H2x", 824) + house(),
    828: struct.pack("<H6xI", 828, 5),
    832: head(832) + bytes([2, 7]),
    836: head(836) + bytes([5, 4]),
    840: head(840) + item(702, 0, 1, b"charm") + bytes([2, 6, 0]),
    844: head(844) + bytes([1, 2]),
    848: head(848) + bytes([0, 2]),
    852: head(852) + bytes([3, 4]) + pet(63, 0),
    856: head(856) + bytes([3, 4, 1, 0]),
    860: head(860) + bytes(2) + struct.pack("<i", 42),
    864: head(864) + bytes(2) + struct.pack("<i", 300),
    868: head(868) + bytes(2) + bytes([60]) + bytes(3),
    872: head(872) + bytes(2) + bytes([6]) + bytes(3),
    876: struct.pack("<HBB", 876, 2, 0),
    881: head(881),
    886: head(886) + bytes(2) + struct.pack("<ii", 70, 210) + b"".join(pet(80 + s, s) if s == 0 else bytes(96) for s in range(10))
         + bytes([0, 255, 255, 255, 255]) + bytes(3) + struct.pack("<II", 999500, 0),
    894: head(894) + bytes(2) + struct.pack("<qI4x", 1000100, 2),
    898: head(898) + bytes([0, 1, 0, 0]),
    901: struct.pack("<H2x", 901) + summary() + bytes([1, 255, 0, 0]),
    914: struct.pack("<H2x", 914) + house((255, 255, 255, 255, 255)) + bytes([2, 0, 0, 0]),
    916: struct.pack("<HBBI", 916, ZONE, 0, ADDRESS) + item(0, 0) + bytes([2, 0, 0]),
    918: struct.pack("<H", 918) + pet(90, 0) + struct.pack("<BBI", ZONE, 0, ADDRESS) + bytes([0, 0, 255, 255, 255, 255, 0, 0]),
}

LENGTHS = {820: 6, 824: 6168, 828: 12, 832: 8, 836: 8, 840: 66, 844: 8, 848: 8, 852: 104, 856: 10, 860: 12,
           864: 12, 868: 12, 872: 12, 876: 4, 881: 6, 886: 992, 894: 24, 898: 10, 901: 52, 914: 6172, 916: 68,
           918: 112}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for msg_id, data in MESSAGES.items():
        assert len(data) == LENGTHS[msg_id], (msg_id, len(data))
        assert struct.unpack_from("<H", data)[0] == msg_id
        with open(os.path.join(here, "home_%d.bin" % msg_id), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
