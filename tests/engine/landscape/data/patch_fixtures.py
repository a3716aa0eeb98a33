#!/usr/bin/env python3
"""Paged-terrain patch folders for the patch tests, made with struct and zlib
(independent of the C++ readers); the light map is an uncompressed DDS made
by ImageMagick (32-bit BGRA).

  patch_fixtures.py write <terrain folder> <scale x> <scale z> <x,z>...

writes "patch.<x>.<z>/" for each listed patch: "patch.xml", "patch.hm",
the alpha PNGs and "lightmap.dds". Every patch's surface is the plane
y = 0.25 x + 0.1 z in terrain-local coordinates (x = (32 px + column) sx,
z = (32 pz + row) sz); patch (0, 0) carries one bump of height 1 at vertex
(17, 17), which is never a corner of a level-of-detail block.

Per patch (see DETAILS):
  (0, 0)   three details, one child object, light map rgb(200, 120, 40)
  (-1, 0)  four details: alpha1 200 in columns 0-15, no alpha2.png, alpha3
           128 in rows 0-15 and 127 below; light map rgb(40, 160, 220)
  (0, -1)  five details (the fifth is one too many), alpha1 16 x 16
"""
import math
import os
import struct
import subprocess
import sys
import zlib

SIDE = 33
BUMP = (17, 17)
BUMP_HEIGHT = 1.0


def png_grey(width, height, texel):
    """8-bit grey PNG; texel(c, r) gives the byte."""
    raw = b''.join(b'\0' + bytes(texel(c, r) for c in range(width)) for r in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')


def height_record(px, pz, sx, sz):
    positions, normals = [], []
    n = (-0.25, 1.0, -0.1)
    length = math.sqrt(sum(v * v for v in n))
    n = tuple(v / length for v in n)
    for r in range(SIDE):
        for c in range(SIDE):
            x = (32 * px + c) * sx
            z = (32 * pz + r) * sz
            y = 0.25 * x + 0.1 * z
            if (px, pz) == (0, 0) and (c, r) == BUMP:
                y += BUMP_HEIGHT
            positions.append((x, y, z))
            normals.append(n)
    lo = [min(p[i] for p in positions) for i in range(3)]
    hi = [max(p[i] for p in positions) for i in range(3)]
    box = [(lo[i] + hi[i]) / 2 for i in range(3)] + [(hi[i] - lo[i]) / 2 for i in range(3)]
    out = b''.join(struct.pack('<3f', *p) for p in positions)
    out += b''.join(struct.pack('<3f', *v) for v in normals)
    out += struct.pack('<6f', *box)
    assert len(out) == 26160
    return out


DETAILS = {
    (0, 0): ('<detail tile="4" collide="2" texture="grass.dds"/>'
             '<detail tile="8" collide="20" texture="rock.dds"/>'
             '<detail collide="48" texture="sand.dds"/>'),
    (-1, 0): ('<detail tile="4" collide="2" texture="grass.dds"/>'
              '<detail tile="8" collide="16" texture="rock.dds"/>'
              '<detail tile="6" collide="32" texture="sand.dds"/>'
              '<detail collide="64" texture="snow.dds"/>'),
    (0, -1): ('<detail collide="3" texture="grass.dds"/>'
              '<detail tile="5" collide="5" texture="rock.dds"/>'
              '<detail texture="sand.dds"/>'
              '<detail tile="2" collide="7" texture="snow.dds"/>'
              '<detail tile="9" collide="9" texture="mud.dds"/>'),
}

ALPHAS = {
    (0, 0): {1: (32, lambda c, r: 255 if c < 16 else 0), 2: (32, lambda c, r: 0)},
    (-1, 0): {1: (32, lambda c, r: 200 if c < 16 else 0), 3: (32, lambda c, r: 128 if r < 16 else 127)},
    (0, -1): {1: (16, lambda c, r: 255), 2: (32, lambda c, r: 0), 3: (32, lambda c, r: 0)},
}

LIGHT = {(0, 0): 'rgb(200,120,40)', (-1, 0): 'rgb(40,160,220)', (0, -1): 'rgb(90,90,90)'}

CHILDREN = {(0, 0): '<node class="Group" name="rock on 0 0"/>'}


def write_patch(root, px, pz, sx, sz):
    folder = os.path.join(root, 'patch.%d.%d' % (px, pz))
    os.makedirs(folder, exist_ok=True)
    xml = ('<patch><details>%s</details><childobjs>%s</childobjs></patch>'
           % (DETAILS[(px, pz)], CHILDREN.get((px, pz), '')))
    with open(os.path.join(folder, 'patch.xml'), 'w', encoding='cp936') as f:
        f.write(xml)
    with open(os.path.join(folder, 'patch.hm'), 'wb') as f:
        f.write(height_record(px, pz, sx, sz))
    for k, (size, texel) in ALPHAS[(px, pz)].items():
        with open(os.path.join(folder, 'alpha%d.png' % k), 'wb') as f:
            f.write(png_grey(size, size, texel))
    # 32 bits with alpha: the OpenGL device keeps such a light map exact.
    subprocess.run(['convert', '-size', '8x8', 'xc:' + LIGHT[(px, pz)], '-alpha', 'set', '-define', 'dds:compression=none',
                    '-define', 'dds:mipmaps=0', os.path.join(folder, 'lightmap.dds')], check=True)


def main(argv):
    if len(argv) < 5 or argv[0] != 'write':
        sys.stderr.write(__doc__)
        return 2
    root, sx, sz = argv[1], float(argv[2]), float(argv[3])
    for spec in argv[4:]:
        px, pz = (int(v) for v in spec.split(','))
        write_patch(root, px, pz, sx, sz)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
