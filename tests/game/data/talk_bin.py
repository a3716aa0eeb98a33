#!/usr/bin/env python3
"""Writes the binary talk file from a talk XML file, independently of the
client's own converter, so the tests can compare the two byte for byte.

  talk_bin.py TALK.xml OUT.bin

The XML is code page 936 (its declaration says gb2312). Every "group" under
"root" with a numeric "id" collects the "value" of each of its "string"
elements, a repeated id extending the same group. The output, little-endian:
the group count, then per group in ascending id (taken as unsigned 32-bit)
the id, the line count and each line as its length and its bytes."""
import re
import struct
import sys
import xml.etree.ElementTree as ET


def talk_bin(xml_bytes):
    text = xml_bytes.decode("cp936")
    # The text is decoded already; the declaration would make the parser
    # decode it again.
    text = re.sub(r"^\s*<\?xml[^>]*\?>", "", text)
    root = ET.fromstring(text)
    if root.tag != "root":
        return struct.pack("<I", 0)
    groups = {}
    for group in root.findall("group"):
        try:
            gid = int(group.get("id")) & 0xFFFFFFFF
        except (TypeError, ValueError):
            continue
        lines = groups.setdefault(gid, [])
        for line in group.findall("string"):
            value = line.get("value")
            if value is not None:
                lines.append(value.encode("cp936"))
    out = [struct.pack("<I", len(groups))]
    for gid in sorted(groups):
        out.append(struct.pack("<II", gid, len(groups[gid])))
        for line in groups[gid]:
            out.append(struct.pack("<I", len(line)) + line)
    return b"".join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: talk_bin.py TALK.xml OUT.bin\n")
        return 2
    with open(argv[1], "rb") as f:
        data = talk_bin(f.read())
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
