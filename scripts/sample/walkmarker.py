"""The walk marker and the key-frame actions:

  site/effect/jiantou/target.keyframe   the marker a click on the ground
                                        leaves where the user walks to: a
                                        green arrow pointing down that bobs
                                        over MARKER_KEYS keys, one round a
                                        second (animation "bob"), with its
                                        skin and texture beside it (its
                                        unlit shader among the site's)
  site/config/charkeyframe.xml          the key-frame models' actions: the
                                        marker's cycle 0 plays "bob"
"""
import math
import struct

from sample import world_scene as ws

MARKER = "site/effect/jiantou/"
MARKER_FILE = "/data/effect/jiantou/target.keyframe"
MARKER_COLOUR = (40, 220, 90)
MARKER_KEYS = 8
# The arrow: a square pyramid MARKER_WIDTH across at its top, MARKER_HEIGHT
# tall, its tip MARKER_LOW above the ground, bobbing by MARKER_BOB.
MARKER_WIDTH, MARKER_HEIGHT, MARKER_LOW, MARKER_BOB = 0.5, 0.6, 0.15, 0.15


def marker_mesh(key):
    lift = MARKER_LOW + MARKER_BOB * (0.5 + 0.5 * math.sin(2 * math.pi * key / MARKER_KEYS))
    h = MARKER_WIDTH / 2
    tip = (0.0, lift, 0.0)
    top = [(-h, lift + MARKER_HEIGHT, -h), (h, lift + MARKER_HEIGHT, -h), (h, lift + MARKER_HEIGHT, h),
           (-h, lift + MARKER_HEIGHT, h)]
    positions, normals, uvs, triangles = [], [], [], []
    for i in range(4):
        a, b = top[i], top[(i + 1) % 4]
        # The side's outward normal: away from the axis and downwards.
        mx, mz = (a[0] + b[0]) / 2, (a[2] + b[2]) / 2
        length = math.sqrt(mx * mx + mz * mz + h * h)
        normal = (mx / length, -h / length, mz / length)
        base = len(positions)
        positions += [tip, b, a]
        normals += [normal] * 3
        uvs += [(0.5, 1, 0), (1, 0, 0), (0, 0, 0)]
        triangles.append((base, base + 1, base + 2))
    base = len(positions)
    positions += top
    normals += [(0, 1, 0)] * 4
    uvs += [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    triangles += [(base, base + 2, base + 1), (base, base + 3, base + 2)]
    # Later keys carry positions only: faces come from key 0.
    return ws.mesh_bytes(positions, normals, uvs, triangles if key == 0 else [])


def marker_bytes():
    height = MARKER_LOW + MARKER_BOB + MARKER_HEIGHT
    base = ws.model_bytes((0, height / 2, 0), (MARKER_WIDTH, height, MARKER_WIDTH), marker_mesh(0), ["target.skin"])
    frames = b"".join(struct.pack("<I", 1) + marker_mesh(k) for k in range(MARKER_KEYS))
    # "bob": from key 0, MARKER_KEYS keys of 2 frames, 16 frames a second.
    animations = struct.pack("<I", 1) + ws.string("bob") + struct.pack("<4Hf", 0, 0, MARKER_KEYS * 2, 2, 16.0)
    return base + struct.pack("<I", MARKER_KEYS) + frames + animations


CHARKEYFRAME_XML = """<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<root>
    <default />
    <char file="%s">
        <action id="0" animation="bob" />
    </char>
</root>
""" % MARKER_FILE


def write_sample(write):
    write(MARKER + "target.keyframe", marker_bytes())
    write(MARKER + "target.png", ws.solid(MARKER_COLOUR))
    write(MARKER + "target.texture", ws.STONE_TEXTURE.replace("stone", "target").encode("ascii"))
    write(MARKER + "target.texmap", ws.STONE_TEXMAP.replace("stone", "target").encode("ascii"))
    write(MARKER + "target.skin",
          ws.STONE_SKIN.replace("world_textured", "walk_marker").replace("stone", "target").encode("ascii"))
    write("site/skin/shader/walk_marker.shader", ws.SHADER.replace("world_textured", "walk_marker").encode("ascii"))
    write("site/config/charkeyframe.xml", CHARKEYFRAME_XML.encode("ascii"))
