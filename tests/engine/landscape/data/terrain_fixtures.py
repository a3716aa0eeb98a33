#!/usr/bin/env python3
"""Small-terrain fixtures for the terrain tests: images made by ImageMagick's
convert, potentially-visible-set files made with struct (independent of the
C++ reader).

  terrain_fixtures.py write <folder> [name...]

writes the named fixtures (every one without names):

Height maps ("hm_<kind>_<side>_<bits>.png", grey):
  ramp   sample = row / (side - 1) of full scale (rises along z)
  bump   0 everywhere but full scale at vertex (16, 16)
for sides 33, 65, 129 and 8 and 16 bits; also hm_ramp_257_16.png,
hm_waves_129_8.png (ridges 6 cells apart along x and 10 along z),
hm_square_64_8.png (64 x 64), hm_square_128_8.png, hm_wide_65x33_8.png and hm_huge_8193_8.png
(zeros, written with zlib).

Other images: lightmap.png (64 x 64 rgb(200, 120, 40)), grass.png and
rock.png (detail textures), alpha_grass.png (grey 200) and
alpha_rock.png (grey 100) at 32 x 32, and base maps under base512/
(ground512.dds 512 wide, ground.dds; name "base512"), base256/ (ground256.dds 256 wide,
ground.dds) and base0/ (ground.dds only); every ground.dds is 64 wide so a
load of the plain name shows.

PVS files for 16 patches (129 x 129; name "pvs"):
  pvs_ok.pvs        S = 4; patch 5 cannot see patch 9 from slab 2
  pvs_wide_b.pvs    as pvs_ok, but every count is 6 with 4 trailing bytes
  pvs_s0.pvs, pvs_sneg.pvs, pvs_shuge.pvs   S = 0, -1, 2^30
  pvs_b_past.pvs    S = 4, the first count is 2^20 with 2 bytes behind it
  pvs_short.pvs     pvs_ok cut in the middle
"""
import os
import struct
import subprocess
import sys
import zlib

PATCHES = 16
SLABS = 4
HIDDEN = (5, 2, 9)  # patch, slab, hidden patch


def convert(*args):
    subprocess.run(['convert', *args], check=True)


def grey_map(path, width, height, fx, bits):
    # Plain grey at the asked depth: ImageMagick would otherwise store a
    # two-level image as a palette or with fewer bits.
    convert('-size', f'{width}x{height}', 'xc:black', '-fx', fx, '-colorspace', 'Gray', '-depth', str(bits),
            '-define', 'png:color-type=0', '-define', f'png:bit-depth={bits}', path)


def png_zero_grey(path, side):
    """8-bit grey PNG of zeros written directly: ImageMagick's resource
    limits refuse images this large."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    raw = bytes((side + 1) * side)  # a filter byte and the samples per row
    header = struct.pack('>IIBBBBB', side, side, 8, 0, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
                chunk(b'IEND', b''))


def dds(path, size, colour):
    convert('-size', f'{size}x{size}', f'xc:{colour}', '-alpha', 'set', '-define', 'dds:compression=none',
            '-define', 'dds:mipmaps=0', path)


def base_maps(folder, sub, sizes):
    os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for size in sizes:
        dds(os.path.join(folder, sub, f'ground{size}.dds'), size, 'rgb(90,140,60)')
    dds(os.path.join(folder, sub, 'ground.dds'), 64, 'rgb(255,0,255)')


def images():
    """name -> writer(path of the folder)."""
    out = {}
    for side in (33, 65, 129):
        for bits in (8, 16):
            out[f'hm_ramp_{side}_{bits}.png'] = (lambda s, b: lambda p: grey_map(p, s, s, 'j/(h-1)', b))(side, bits)
            out[f'hm_bump_{side}_{bits}.png'] = (
                lambda s, b: lambda p: grey_map(p, s, s, '(i==16 && j==16) ? 1 : 0', b))(side, bits)
    out['hm_ramp_257_16.png'] = lambda p: grey_map(p, 257, 257, 'j/(h-1)', 16)
    # Ridges across both axes (6 cells apart along x, 10 along z): every
    # patch border runs over relief that a coarser level cuts across.
    out['hm_waves_129_8.png'] = lambda p: grey_map(p, 129, 129, '0.5+0.5*sin(i*pi/3)*sin(j*pi/5)', 8)
    out['hm_huge_8193_8.png'] = lambda p: png_zero_grey(p, 8193)
    out['hm_square_64_8.png'] = lambda p: grey_map(p, 64, 64, '0.5', 8)
    out['hm_square_128_8.png'] = lambda p: grey_map(p, 128, 128, '0.5', 8)
    out['hm_wide_65x33_8.png'] = lambda p: grey_map(p, 65, 33, '0.5', 8)
    out['lightmap.png'] = lambda p: convert('-size', '64x64', 'xc:rgb(200,120,40)', 'PNG24:' + p)
    out['grass.png'] = lambda p: convert('-size', '64x64', 'xc:rgb(40,160,40)', 'PNG24:' + p)
    out['rock.png'] = lambda p: convert('-size', '64x64', 'xc:rgb(120,120,120)', 'PNG24:' + p)
    out['alpha_grass.png'] = lambda p: grey_map(p, 32, 32, '200/255', 8)
    out['alpha_rock.png'] = lambda p: grey_map(p, 32, 32, '100/255', 8)
    return out


def pvs_records(count_for=lambda patch, slab: 2, extra=b''):
    out = b''
    for patch in range(PATCHES):
        for slab in range(SLABS):
            bits = (1 << PATCHES) - 1
            if (patch, slab) == HIDDEN[:2]:
                bits &= ~(1 << (PATCHES - 1 - HIDDEN[2]))  # most significant bit first
            out += struct.pack('<i', count_for(patch, slab)) + struct.pack('>H', bits) + extra
    return out


def pvs_files(folder):
    def write(name, data):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)

    ok = struct.pack('<i', SLABS) + pvs_records()
    write('pvs_ok.pvs', ok)
    write('pvs_wide_b.pvs', struct.pack('<i', SLABS) + pvs_records(lambda p, s: 6, b'\xaa\xbb\x00\x11'))
    write('pvs_s0.pvs', struct.pack('<i', 0) + pvs_records())
    write('pvs_sneg.pvs', struct.pack('<i', -1) + pvs_records())
    write('pvs_shuge.pvs', struct.pack('<i', 1 << 30) + pvs_records())
    write('pvs_b_past.pvs', struct.pack('<i', SLABS) + pvs_records(lambda p, s: 1 << 20 if p == s == 0 else 2))
    write('pvs_short.pvs', ok[:len(ok) // 2])


def main():
    if len(sys.argv) < 3 or sys.argv[1] != 'write':
        sys.exit(__doc__)
    folder = sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    makers = images()
    names = sys.argv[3:] or list(makers) + ['base512', 'base256', 'base0', 'pvs']
    for name in names:
        if name in makers:
            makers[name](os.path.join(folder, name))
        elif name == 'base512':
            base_maps(folder, name, (512,))
        elif name == 'base256':
            base_maps(folder, name, (256,))
        elif name == 'base0':
            base_maps(folder, name, ())
        elif name == 'pvs':
            pvs_files(folder)
        else:
            sys.exit(f'unknown fixture {name}')


if __name__ == '__main__':
    main()
