#!/usr/bin/env python3
"""Paged-terrain patch folders for the patch tests, made with struct and zlib
(independent of the C++ readers); the light map is an uncompressed DDS made
by ImageMagick (32-bit BGRA).

  patch_fixtures.py write <terrain folder> <scale x> <scale z> <x,z>...

writes "patch.<x>.<z>/" for each listed patch: "patch.xml", "patch.hm",
the alpha PNGs and "lightmap.dds".

  patch_fixtures.py landscape <terrain folder> <scale x> <scale z> <name>
                    <x0> <x1> <z0> <z1> [options]

writes every patch of x0..x1 by z0..z1 and "<name>.landscapelg" listing
them with their boxes, a base map "base.dds" of which only "base512.dds"
exists, and size (x1 - x0 + 1)^2. Options: "noaabb=x,z" lists that patch
without "aabb"; "noscale" leaves "scale" out. Patches other than the three
above have one detail, no alpha images and a grey light map. Every patch's surface is the plane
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
    return height_record_and_box(px, pz, sx, sz)[0]


def height_record_and_box(px, pz, sx, sz):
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
    return out, box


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


PLAIN_DETAILS = '<detail tile="4" collide="2" texture="grass.dds"/>'
PLAIN_LIGHT = 'rgb(90,90,90)'


def light_map(path, colour, cache):
    # 32 bits with alpha: the OpenGL device keeps such a light map exact.
    if colour not in cache:
        subprocess.run(['convert', '-size', '8x8', 'xc:' + colour, '-alpha', 'set', '-define',
                        'dds:compression=none', '-define', 'dds:mipmaps=0', path], check=True)
        with open(path, 'rb') as f:
            cache[colour] = f.read()
    else:
        with open(path, 'wb') as f:
            f.write(cache[colour])


def write_patch(root, px, pz, sx, sz, cache=None):
    cache = {} if cache is None else cache
    folder = os.path.join(root, 'patch.%d.%d' % (px, pz))
    os.makedirs(folder, exist_ok=True)
    xml = ('<patch><details>%s</details><childobjs>%s</childobjs></patch>'
           % (DETAILS.get((px, pz), PLAIN_DETAILS), CHILDREN.get((px, pz), '')))
    with open(os.path.join(folder, 'patch.xml'), 'w', encoding='cp936') as f:
        f.write(xml)
    record, box = height_record_and_box(px, pz, sx, sz)
    with open(os.path.join(folder, 'patch.hm'), 'wb') as f:
        f.write(record)
    for k, (size, texel) in ALPHAS.get((px, pz), {}).items():
        with open(os.path.join(folder, 'alpha%d.png' % k), 'wb') as f:
            f.write(png_grey(size, size, texel))
    light_map(os.path.join(folder, 'lightmap.dds'), LIGHT.get((px, pz), PLAIN_LIGHT), cache)
    return box


def signed_key(px, pz):
    key = ((px << 16) | (pz & 0xFFFF)) & 0xFFFFFFFF
    return key - (1 << 32) if key >= (1 << 31) else key


def write_landscape(root, sx, sz, name, x0, x1, z0, z1, options):
    no_aabb = {tuple(int(v) for v in o.split('=')[1].split(',')) for o in options if o.startswith('noaabb=')}
    cache = {}
    rows = []
    for pz in range(z0, z1 + 1):
        for px in range(x0, x1 + 1):
            box = write_patch(root, px, pz, sx, sz, cache)
            aabb = '' if (px, pz) in no_aabb else ' aabb="%s"' % ','.join('%g' % v for v in box)
            rows.append('<patch key="%d"%s/>' % (signed_key(px, pz), aabb))
    light_map(os.path.join(root, 'base512.dds'), 'rgb(10,20,30)', cache)
    scale = '' if 'noscale' in options else ' scale="%g,1,%g"' % (sx, sz)
    side = x1 - x0 + 1
    text = ('<?xml version="1.0"?>\n<terrain><heightmap size="%d"%s/><basemap file="base.dds"/>'
            '<allpatch>%s</allpatch></terrain>\n' % (side * side, scale, ''.join(rows)))
    with open(os.path.join(root, name + '.landscapelg'), 'w', encoding='cp936') as f:
        f.write(text)


def main(argv):
    if len(argv) >= 9 and argv[0] == 'landscape':
        root, sx, sz, name = argv[1], float(argv[2]), float(argv[3]), argv[4]
        x0, x1, z0, z1 = (int(v) for v in argv[5:9])
        os.makedirs(root, exist_ok=True)
        write_landscape(root, sx, sz, name, x0, x1, z0, z1, argv[9:])
        return 0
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
