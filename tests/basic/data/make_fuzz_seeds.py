#!/usr/bin/env python3
"""Writes the image fuzz target's seeds that reproduce faults found by
fuzzing. Each file is one byte of codec kind (0 JPEG, 1 PNG, 2 BMP, 3 GIF,
4 TIFF, 5 probing, 6 DDS) followed by the file. The tests build the same
bytes in code."""
import os
import struct
import subprocess
import zlib

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "image_codecs")


def chunk(kind, data, length=None):
    body = kind + data
    return struct.pack(">I", len(data) if length is None else length) + body + struct.pack(">I", zlib.crc32(body))


def gif_frame_larger_than_data():
    # 1 x 1 screen, no colour table; one frame declaring 65535 x 4000 pixels
    # with a single byte of LZW data and no trailer: 27 bytes.
    return (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0, 0, 0) + b"," + struct.pack("<HHHHB", 0, 0, 65535, 4000, 0)
            + bytes([2, 1, 0x44, 0]))


def gif_screen_larger_than_its_data():
    # A 16384 x 4096 logical screen (256 MiB of RGBA, within the size
    # limits) holding one 1 x 1 frame: 29 bytes.
    return (b"GIF89a" + struct.pack("<HHBBB", 16384, 4096, 0, 0, 0) + b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0)
            + bytes([2, 2, 0x44, 0x01, 0, 0x3B]))


# Found by fuzzing: a 14648 x 4193 screen and a 16 x 16 frame in 106 bytes.
GIF_SCREEN_FOUND_BY_FUZZING = bytes.fromhex(
    "47494638243938396110001000f10000e2080000000800000000611000009e1d21f90400000000002c0000000010001000000232848fa9cb7df1007c535a383196a1fb0f86e22704e569a2e68a0a2debc6f24cd7f330b848d1137e0af4e176bca1f1884c2a97c602003b")


# Found by fuzzing: a 7 x 5 RGB TIFF of 3 samples a pixel whose
# extra-samples tag names a fourth, alpha, sample it does not have.
TIFF_ALPHA_WITHOUT_ITS_SAMPLE = bytes.fromhex(
    "49492a00720000000000002400144800286cffff619000005200d80078003c14243c28483c3c6c3c50903c64b43c78d83c8c"
    "00782824783c4878506c7864907878b4788cd878a000b43c24b45048b4646cb47890b48cb4b4a0d8b4b400f05024f06448f0"
    "786cf08c90f0a0b4f0b4d8f0c8000f0000010300010000000700000001010300010000000500000002010300030000002c01"
    "00000301030001000000010000000601030001000000020000000a0103000100000001000000110104000100000008000000"
    "5201030001000000010000001501030001000000030000001601030001000000050000001701040001000000690000001c01"
    "030001000000010000002901030002000000000001003e01050002000000620100003f010500060000003201000000000000"
    "08000800080085eb4c00000000028fc2f50000000010371aa000000000022b870a0000002000")


def bmp_header_without_rows():
    # A 40-byte-header bitmap claiming 8192 x 8192 24-bit pixels, cut after
    # 55 bytes.
    b = b"BM" + struct.pack("<IIII", 0, 0, 54, 40) + struct.pack("<iiHHIIiiII", 8192, 8192, 1, 24, 0, 0, 0, 0, 0, 0)
    return (b + b"\0" * 8)[:55]


def png_huge_text_after_image():
    # A whole 1 x 1 grey image, then a text chunk declaring 1.8 GB: 67 bytes.
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    idat = chunk(b"IDAT", zlib.compress(b"\0\x80"))
    text = struct.pack(">I", 0x6B49D200) + b"tEXt" + b"Comment\0"
    return (b"\x89PNG\r\n\x1a\n" + ihdr + idat + text)[:67]


def jpeg_progressive_claiming_more_than_it_holds():
    # A 16 x 16 progressive JPEG made by ImageMagick whose frame header is
    # patched to claim 8192 x 8192 pixels: every coefficient of such an
    # image would be allocated (and zeroed) before the first scan is read.
    data = subprocess.run(["/usr/bin/convert", "-size", "16x16", "gradient:red-blue", "-interlace", "JPEG",
                           "-strip", "jpeg:-"], check=True, stdout=subprocess.PIPE).stdout
    at = data.index(b"\xff\xc2")
    return data[:at + 5] + struct.pack(">HH", 8192, 8192) + data[at + 9:]


seeds = {
    "gif_frame_larger_than_data": (3, gif_frame_larger_than_data()),
    "gif_screen_larger_than_its_data": (3, gif_screen_larger_than_its_data()),
    "gif_screen_found_by_fuzzing": (3, GIF_SCREEN_FOUND_BY_FUZZING),
    "bmp_header_without_rows": (2, bmp_header_without_rows()),
    "tiff_alpha_without_its_sample": (4, TIFF_ALPHA_WITHOUT_ITS_SAMPLE),
    "png_huge_text_after_image": (1, png_huge_text_after_image()),
    "jpeg_progressive_claiming_more_than_it_holds": (0, jpeg_progressive_claiming_more_than_it_holds()),
}
os.makedirs(out, exist_ok=True)
for name, (kind, data) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([kind]) + data)
    print(name, len(data))
