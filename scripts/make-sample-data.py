#!/usr/bin/env python3
"""Writes the sample game folder data/sample/ that `make run` shows the engine
at work on, and that tests use. Everything in it is made here, from nothing
but Python's standard library, so the bytes are the same on every run:

  vfs.cfg                    the file-system table: a host folder, a pack, a
                             zip archive and an alias
  art/images/logo.png        32x32 RGBA PNG
  art/images/tile.dds        32x32 uncompressed A8R8G8B8 DDS
  art/images/spark.gif       32x32 palette GIF
  packs/sounds.rvp           pack file: /tone.wav (deflated), /readme.txt
  packs/scripts.zip          zip archive: hello.lua, hello.es

The game's sample data (the download site under site/, level grids, tables,
scenarios) comes from the modules of scripts/sample/: each defines
write_sample(write), called here in name order with the writer below, so a
module adds its files without touching this one.

Run it again after changing it; the tool's tests check the colours drawn
from these images at fixed points.

Options:
  --out DIR     write the folder there instead of data/sample/
  --tools DIR   the folder holding the model generators ferro-charmodels and
                ferro-worldmodels (by default build/test, build/release or
                build/debug's tools/)
  --check       write the folder into a temporary folder and compare it
                with data/sample/, file by file: exit 1 naming every file
                that differs, is missing or is left over (a test runs this,
                so the committed folder and this script cannot drift)"""
import argparse
import filecmp
import math
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, SCRIPTS)
import sample  # noqa: E402  (the modules' package, found beside this script)

COMMITTED = os.path.join(sample.REPO, "data", "sample")
SIZE = 32


def logo_pixel(x, y):
    # Red field, a yellow diagonal band and a white frame.
    if x == 0 or y == 0 or x == SIZE - 1 or y == SIZE - 1:
        return (255, 255, 255, 255)
    if abs(x - y) <= 2:
        return (255, 220, 0, 255)
    return (200, 30, 40, 255)


def tile_pixel(x, y):
    # 8-pixel checkerboard of blue and cyan.
    return (20, 60, 200, 255) if ((x // 8) + (y // 8)) % 2 == 0 else (40, 200, 220, 255)


# Palette of the GIF: black, green, light green.
GIF_PALETTE = [(0, 0, 0), (30, 170, 60), (170, 240, 140)]


def spark_index(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d < 6:
        return 2
    if d < 13:
        return 1
    return 0


def png(width, height, pixel):
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def dds(width, height, pixel):
    # DDSD_CAPS|HEIGHT|WIDTH|PITCH|PIXELFORMAT|MIPMAPCOUNT (one level),
    # DDPF_RGB|ALPHAPIXELS, 32 bits,
    # masks of A8R8G8B8; pixels stored B, G, R, A.
    header = struct.pack("<4sII II II I 11I", b"DDS ", 124, 0x2100F, height, width, width * 4, 0, 1,
                         *([0] * 11))
    pixel_format = struct.pack("<II4sI IIII", 32, 0x41, b"\0\0\0\0", 32, 0x00FF0000, 0x0000FF00,
                               0x000000FF, 0xFF000000)
    caps = struct.pack("<IIII I", 0x1000, 0, 0, 0, 0)
    body = bytes(c for y in range(height) for x in range(width)
                 for c in (lambda p: (p[2], p[1], p[0], p[3]))(pixel(x, y)))
    return header + pixel_format + caps + body


def gif(width, height, index, palette):
    # 2-bit colour table (4 entries), LZW with a minimum code size of 2. The
    # encoder emits one code per pixel and a clear code before the table
    # would grow past 3-bit codes, so every code is 3 bits wide.
    table = b"".join(bytes(c) for c in (palette + [(0, 0, 0)] * (4 - len(palette))))
    clear, end = 4, 5
    codes = []
    pixels = [index(x, y) for y in range(height) for x in range(width)]
    for i, p in enumerate(pixels):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0) + table +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + blocks + b"\0" + b"\x3b")


def wav(seconds=0.25, rate=22050, frequency=440.0):
    n = int(seconds * rate)
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * frequency * i / rate))) for i in range(n))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(samples)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples)


def pack(entries):
    # "HAL" version 1: 24-byte header, the data, then the directory (name
    # length, name, compressed flag, 64-bit offset, stored and unpacked sizes).
    data, directory = b"", b""
    for name, raw, deflate in entries:
        stored = zlib.compress(raw, 9) if deflate else raw
        offset = 24 + len(data)
        data += stored
        directory += struct.pack("<I", len(name)) + name.encode() + bytes([1 if deflate else 0])
        directory += struct.pack("<QII", offset, len(stored), len(raw))
    header = b"HAL\0" + struct.pack("<IQII", 1, 24 + len(data), len(directory), 0)
    return header + data + directory


VFS_CFG = """<?xml version="1.0" encoding="GB2312"?>
<vfs>
  <!-- Host folder, pack file and zip archive, each on its own point. -->
  <mount osfs="art" vfs="/art"/>
  <mount osfs="packs/sounds.rvp" vfs="/sound"/>
  <mount osfs="packs/scripts.zip" vfs="/script"/>
  <!-- The world the scene viewer shows. -->
  <mount osfs="world" vfs="/world"/>
  <!-- Images are looked up through an alias of the host folder. -->
  <alias target="/art/images" vfs="/images"/>
  <directory type="texture" path="/images"/>
  <directory type="sound" path="/sound"/>
  <directory type="script" path="/script"/>
  <directory type="shader" path="/world/models"/>
  <directory type="font" path="/font"/>
</vfs>
"""

HELLO_LUA = """-- Runs in the sample game: leaves a greeting and a sum for the tool to read.
greeting = "hello from Lua " .. _VERSION
local total = 0
for i = 1, 10 do total = total + i * i end
sum_of_squares = total
"""

HELLO_ES = """/* Runs in the sample game: the tool binds "result" and reads it back. */
void main()
{
    int total = 0;
    int i;
    for (i = 1; i <= 10; i++)
        total += i * i;
    result = total;
    _outputln("hello from the engine script");
}
"""

README = "The sample game's pack file: a deflated tone and this text.\r\n"


def write(path, data):
    full = os.path.join(sample.OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def write_folder():
    write("vfs.cfg", VFS_CFG.encode())
    write("art/images/logo.png", png(SIZE, SIZE, logo_pixel))
    write("art/images/tile.dds", dds(SIZE, SIZE, tile_pixel))
    write("art/images/spark.gif", gif(SIZE, SIZE, spark_index, GIF_PALETTE))
    write("packs/sounds.rvp", pack([("/tone.wav", wav(), True), ("/readme.txt", README.encode(), False)]))
    archive = os.path.join(sample.OUT, "packs", "scripts.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in (("hello.lua", HELLO_LUA), ("hello.es", HELLO_ES)):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text)
    write_modules()


def write_modules():
    import importlib
    folder = os.path.join(SCRIPTS, "sample")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py") and not name.startswith("_"):
            module = importlib.import_module("sample." + name[:-3])
            module.write_sample(write)


def files_under(folder):
    found = set()
    for at, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(at, name), folder).replace(os.sep, "/"))
    return found


def check(tools):
    """Writes the folder afresh (in a process of its own: the site's file list
    is written when that process exits) and compares it with the committed
    one. Returns the exit code."""
    for name in ("ferro-charmodels", "ferro-worldmodels"):
        if sample.generator(name) is None:
            print("make-sample-data: %s is not built (looked in %s); the check needs it"
                  % (name, tools or "build/<preset>/tools"))
            return 1
    with tempfile.TemporaryDirectory() as out:
        command = [sys.executable, os.path.abspath(__file__), "--out", out]
        if tools:
            command += ["--tools", tools]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print("make-sample-data: writing the folder failed:\n" + done.stdout, end="")
            return 1
        made, committed = files_under(out), files_under(COMMITTED)
        problems = ["missing from data/sample/ (the script writes it): " + name for name in sorted(made - committed)]
        problems += ["left over in data/sample/ (the script does not write it): " + name
                     for name in sorted(committed - made)]
        problems += ["differs from what the script writes: data/sample/" + name
                     for name in sorted(made & committed)
                     if not filecmp.cmp(os.path.join(out, name), os.path.join(COMMITTED, name), shallow=False)]
        if done.stdout:
            # A generator that is not built leaves its files out, and says so.
            print(done.stdout, end="")
        for line in problems:
            print("make-sample-data: " + line)
        if problems:
            print("make-sample-data: %d of %d files do not match; run scripts/make-sample-data.py and commit "
                  "data/sample/" % (len(problems), len(made | committed)))
            return 1
        print("make-sample-data: data/sample/ matches the script (%d files)" % len(made))
        return 0


def main():
    parser = argparse.ArgumentParser(description="Writes the sample game folder data/sample/.")
    parser.add_argument("--out", help="write the folder here instead of data/sample/")
    parser.add_argument("--tools", help="the folder of the model generators")
    parser.add_argument("--check", action="store_true", help="compare a fresh folder with data/sample/")
    options = parser.parse_args()
    if options.tools:
        sample.TOOLS = os.path.abspath(options.tools)
    if options.check:
        return check(sample.TOOLS)
    if options.out:
        sample.OUT = os.path.abspath(options.out)
    write_folder()
    return 0


if __name__ == "__main__":
    sys.exit(main())
