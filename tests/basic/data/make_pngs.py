#!/usr/bin/env python3
"""Writes the hand-made PNG fixtures of the image tests (run once; the
files are committed). Each picture is small and its pixels are set here, so
the tests can name exact expected values."""
import struct, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def png(path, width, height, depth, colour_type, rows, plte=None, trns=None):
    raw = b''.join(b'\0' + row for row in rows)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0))
    if plte: data += chunk(b'PLTE', plte)
    if trns is not None: data += chunk(b'tRNS', trns)
    data += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

# 8-bit grey 3x2: values 0, 100, 200 / 50, 150, 250
png('grey8.png', 3, 2, 8, 0, [bytes([0, 100, 200]), bytes([50, 150, 250])])
# 8-bit grey with a transparency chunk naming grey 100
png('grey8_trns.png', 3, 1, 8, 0, [bytes([0, 100, 200])], trns=struct.pack('>H', 100))
# 16-bit grey 2x1: 0x1234, 0xABCD (stored big-endian)
png('grey16.png', 2, 1, 16, 0, [struct.pack('>HH', 0x1234, 0xABCD)])
# 8-bit palette 2x2 with a transparency chunk: entry 1 half transparent
plte = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])
png('palette8_trns.png', 2, 2, 8, 3, [bytes([0, 1]), bytes([2, 0])], plte=plte, trns=bytes([255, 128]))
# 4-bit palette (refused)
png('palette4.png', 2, 1, 4, 3, [bytes([0x12])], plte=plte)
# 16-bit RGB (refused)
png('rgb16.png', 1, 1, 16, 2, [struct.pack('>HHH', 1, 2, 3)])
