#!/usr/bin/env python3
"""Writes the kept inputs of the font fuzz target (tests/fuzz/basic/font_files.cpp)
into tests/fuzz/corpus/font_files/: a tiny TrueType font made here (five
glyphs, a format 4 cmap, a kern pair, family "FuzzSans"), the same as a
two-face collection, damaged forms of both (one a collection whose
"A" asks for a 1.6 GB bitmap), and both with a font size as their last six
bytes. Also writes
tests/basic/data/fonts/tiny-big5.ttf, the same font whose only charmap is
Big5 ("\xA4\xA4" is glyph 5), for the font system's charmap choice, and
tests/basic/data/fonts/tiny-huge-glyph.ttf, the damaged font alone, for its
refused glyph. Run from anywhere."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "fuzz", "corpus", "font_files")


def simple_glyph(contours):
    """contours: lists of (x, y) on-curve points."""
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    data = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        data += struct.pack(">H", end)
    data += struct.pack(">H", 0)  # no instructions
    data += bytes([0x01] * len(points))  # on curve, 16-bit deltas
    last = 0
    for x in xs:
        data += struct.pack(">h", x - last)
        last = x
    last = 0
    for y in ys:
        data += struct.pack(">h", y - last)
        last = y
    if len(data) % 2:
        data += b"\0"
    return data


def name_table(family, style):
    strings = [family.encode("utf-16-be"), style.encode("utf-16-be")]
    header = struct.pack(">HHH", 0, len(strings), 6 + 12 * len(strings))
    records = b""
    offset = 0
    for name_id, s in enumerate(strings, start=1):
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(s), offset)
        offset += len(s)
    return header + records + b"".join(strings)


def cmap_table(mapping, encoding=1):
    chars = sorted(mapping)
    segments = [(c, c, (mapping[c] - c) & 0xFFFF) for c in chars] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    search = 2 ** (n.bit_length() - 1) * 2
    sub = struct.pack(">HHHHHHH", 4, 0, 0, n * 2, search, (search // 2).bit_length() - 1, n * 2 - search)
    sub += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in segments)
    sub += b"".join(struct.pack(">H", s[2]) for s in segments)
    sub += b"".join(struct.pack(">H", 0) for s in segments)
    sub = sub[:2] + struct.pack(">H", len(sub)) + sub[4:]
    return struct.pack(">HHHHI", 0, 1, 3, encoding, 12) + sub


def font(base=0, broken_glyph=False, big5=False, huge_glyph=False):
    box = [(50, 0), (50, 700), (550, 700), (550, 0)]
    glyphs = [
        simple_glyph([box]),  # .notdef
        simple_glyph([[(0, 0), (300, 700), (600, 0)]]),  # A
        simple_glyph([[(0, 700), (600, 700), (300, 0)]]),  # V
        b"",  # space
        simple_glyph([[(100, 100), (100, 500), (500, 500), (500, 100)]]),  # currency sign
        simple_glyph([box, [(250, -100), (250, 800), (350, 800), (350, -100)]]),  # a Chinese character
    ]
    if broken_glyph:
        glyphs[1] = struct.pack(">h", 0x7FFF) + glyphs[1][2:]
    # A damaged em: 32 units, with "A" a box from -16000 to 16000 of them,
    # so that at 40 pixels its bitmap would be 40000 pixels a side (1.6 GB)
    # while the other glyphs stay a few ems across.
    units_per_em = 32 if huge_glyph else 1000
    if huge_glyph:
        glyphs[1] = simple_glyph([[(-16000, -16000), (-16000, 16000), (16000, 16000), (16000, -16000)]])
    advances = [600, 600, 600, 300, 600, 1000]
    mapping = {0x41: 1, 0x56: 2, 0x20: 3, 0xA4: 4, 0xA4A4 if big5 else 0x4E2D: 5}
    glyf = b"".join(glyphs)
    loca = b""
    offset = 0
    for g in glyphs:
        loca += struct.pack(">H", offset // 2)
        offset += len(g)
    loca += struct.pack(">H", offset // 2)
    n = len(glyphs)
    tables = {
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, units_per_em, 0, 0,
                             0, -100, 1000, 800, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0,
                             0, 0, n),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 16, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"hmtx": b"".join(struct.pack(">Hh", a, 0) for a in advances),
        b"cmap": cmap_table(mapping, 4 if big5 else 1),
        b"loca": loca,
        b"glyf": glyf,
        b"name": name_table("FuzzSans", "Regular"),
        b"kern": struct.pack(">HH", 0, 1) + struct.pack(">HHH", 0, 6 + 8 + 6, 0x0001)
                 + struct.pack(">HHHH", 1, 6, 0, 0) + struct.pack(">HHh", 1, 2, -80),
    }
    tags = sorted(tables)
    count = len(tags)
    search = 2 ** (count.bit_length() - 1) * 16
    directory = struct.pack(">IHHHH", 0x00010000, count, search, (search // 16).bit_length() - 1, count * 16 - search)
    body = b""
    data_start = base + 12 + 16 * count
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, 0, data_start + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return directory + body


def collection(faces, claimed=None, huge_glyph=False):
    header_size = 12 + 4 * faces
    sfnt = font(base=header_size, huge_glyph=huge_glyph)
    return struct.pack(">4sII", b"ttcf", 0x00010000, claimed or faces) + struct.pack(">I", header_size) * faces + sfnt


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "tiny.ttf": font(),
        "tiny-broken-glyph.ttf": font(broken_glyph=True),
        "tiny-truncated.ttf": font()[:150],
        "tiny.ttc": collection(2),
        "tiny-many-faces.ttc": collection(1, claimed=0x7FFFFFFF),
        "tiny-huge-glyph.ttc": collection(2, huge_glyph=True),
        # The last six bytes are the "size" text of the target's engine.xml:
        # the largest size it keeps, the smallest it leaves out (then asked
        # of the API directly), sizes whose glyphs pass any screen.
        "tiny-size-512.ttf": font() + b"   512",
        "tiny-size-513.ttf": font() + b"   513",
        "tiny-size-30000.ttf": font() + b" 30000",
        "tiny-size-65535.ttc": collection(2) + b" 65535",
        "junk.bin": b"not a font at all",
        "empty.bin": b"",
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    fonts = os.path.join(HERE, "fonts")
    os.makedirs(fonts, exist_ok=True)
    with open(os.path.join(fonts, "tiny-big5.ttf"), "wb") as f:
        f.write(font(big5=True))
    with open(os.path.join(fonts, "tiny-huge-glyph.ttf"), "wb") as f:
        f.write(font(huge_glyph=True))


if __name__ == "__main__":
    main()
