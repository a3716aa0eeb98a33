#!/usr/bin/env python3
"""Model and optimised-drawable files for the model tests, made with struct
alone (independent of the C++ readers and writers), and a checker that parses
files the C++ writers made.

  model_fixtures.py write <folder> <name>...   writes the named fixtures
  model_fixtures.py parse <kind> <file>        kind: model, keyframe, opt;
                                                prints a summary and fails
                                                unless re-encoding the parse
                                                gives the file's bytes
"""
import struct
import sys

# ---------------------------------------------------------------- encoding


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def f32(v):
    return struct.pack('<f', v)


def vec3(v):
    return struct.pack('<3f', *v)


def string(text):
    raw = text.encode('cp936')
    return u16(len(raw)) + (raw + b'\0' if raw else b'')


def vec3_list(values):
    return u32(len(values)) + b''.join(vec3(v) for v in values)


def face(group, blocks):
    """blocks: three (vertex, texcoord0, texcoord1, extra) tuples, or one
    that is repeated three times as the writer does."""
    if len(blocks) == 1:
        blocks = blocks * 3
    out = u16(group)
    for vertex, tc0, tc1, extra in blocks:
        out += struct.pack('<3I3I3I3f', *vertex, *tc0, *tc1, *extra)
    assert len(out) == 146
    return out


def simple_face(group, corners, tc0=None, tc1=None):
    return face(group, [(corners, tc0 or corners, tc1 or corners, (0.0, 0.0, 0.0))])


def mesh(name='', positions=(), normals=(), tc0=(), tc1=(), faces=(), extra=()):
    return (string(name) + vec3_list(positions) + vec3_list(normals) + vec3_list(tc0) + vec3_list(tc1) +
            u32(len(faces)) + b''.join(faces) + u32(len(extra)) + b''.join(vec3_list(s) for s in extra))


def skin_ref(name, names):
    return string(name) + u32(len(names)) + b''.join(string(n) for n in names)


def model(centre, size, meshes, records=(), refs=()):
    return (vec3(centre) + vec3(size) + u32(len(meshes)) + b''.join(meshes) + u32(len(records)) +
            b''.join(struct.pack('<4I', *r) for r in records) + u32(len(refs)) +
            b''.join(skin_ref(*r) for r in refs))


def keyframe(base, frames, animations):
    out = base + u32(len(frames))
    for frame in frames:
        out += u32(len(frame)) + b''.join(frame)
    out += u32(len(animations))
    for name, (first, reserved, count, per_key, fps) in animations:
        out += string(name) + struct.pack('<4Hf', first, reserved, count, per_key, fps)
    return out


def block(positions=(), normals=(), unit0=(), unit1=(), indices=()):
    out = bytes([1 if positions else 0, 1 if normals else 0, 1 if unit0 else 0, 1 if unit1 else 0,
                 1 if indices else 0])
    if positions:
        out += vec3_list(positions)
    if normals:
        out += vec3_list(normals)
    for unit in (unit0, unit1):
        if unit:
            out += u32(len(unit)) + b''.join(struct.pack('<2f', *uv) for uv in unit)
    if indices:
        out += u32(len(indices)) + struct.pack('<%dH' % len(indices), *indices)
    return out


def optimised(tag, centre, size, refs, blocks, tail=b''):
    box = struct.pack('<6f', centre[0], size[0], centre[1], size[1], centre[2], size[2])
    return (b'OPT_PGS' + tag + box + u32(len(refs)) + b''.join(skin_ref(*r) for r in refs) + u32(len(blocks)) +
            b''.join(blocks) + tail)


def embedded_skin(name, shader):
    """The skin system's stored form with no texture groups and no tail."""
    counted = lambda text: u32(len(text) + 1) + text.encode() + b'\0'
    return counted(name) + counted(shader) + counted('') + u32(0) + b'\0'


# ---------------------------------------------------------------- fixtures

QUAD = [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)]
UP = [(0, 1, 0)] * 4
QUAD_UV = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
HIGH_TRIANGLE = [(2, 1, 0), (3, 1, 0), (2, 1, 1)]
TWO_GROUP_REFS = [('floor', ['floor.skin']), ('ledge', ['skins/ledge.skin', '/abs/ledge2.skin'])]


def two_group():
    """Group 0: the unit quad at y = 0 (two faces sharing a diagonal);
    group 1: a triangle at y = 1 over x 2..3, z 0..1. Normals and both
    coordinate sets throughout."""
    positions = QUAD + HIGH_TRIANGLE
    normals = UP + [(0, 1, 0)] * 3
    tc0 = QUAD_UV + [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    tc1 = [(u * 0.5, v * 0.5, 0) for u, v, _ in tc0]
    faces = [simple_face(0, (0, 1, 2)), simple_face(0, (0, 2, 3)), simple_face(1, (4, 5, 6))]
    return model((1.5, 0.5, 0.5), (3, 1, 1), [mesh('body', positions, normals, tc0, tc1, faces, [[(9, 9, 9)]])],
                 [(1, 2, 3, 4)], TWO_GROUP_REFS)


def strip(vertex_count):
    """One mesh of vertex_count positions; triangle i uses positions 3i ..
    3i + 2 and lies at y = 0 over x i .. i + 0.5, z 0 .. 0.5."""
    positions = []
    for i in range(vertex_count):
        t, corner = divmod(i, 3)
        positions.append([(t, 0, 0), (t + 0.5, 0, 0), (t, 0, 0.5)][corner])
    faces = [simple_face(0, (3 * t, 3 * t + 1, 3 * t + 2)) for t in range(vertex_count // 3)]
    return model((0, 0, 0), (vertex_count / 3, 0, 0.5), [mesh('strip', positions, faces=faces)],
                 refs=[('strip', ['strip.skin'])])


def key_overflow():
    """Three positions but 65,538 distinct corners (every corner has its own
    coordinate): more than 16-bit indices can name."""
    faces_n = 21846
    tc0 = [(i, 0, 0) for i in range(3 * faces_n)]
    faces = [simple_face(0, (0, 1, 2), (3 * f, 3 * f + 1, 3 * f + 2)) for f in range(faces_n)]
    return model((0, 0, 0), (1, 0, 1), [mesh('many', [(0, 0, 0), (1, 0, 0), (0, 0, 1)], tc0=tc0, faces=faces)],
                 refs=[('many', [])])


def bad_corners():
    """Two faces in group 0, the second with a texcoord0 corner past its
    list; a face in group 1 with a vertex past the positions."""
    faces = [simple_face(0, (0, 1, 2)), simple_face(0, (0, 2, 3), (0, 2, 4)), simple_face(1, (0, 1, 7))]
    return model((0, 0, 0), (1, 0, 1), [mesh('bad', QUAD, UP, QUAD_UV, (), faces)],
                 refs=[('a', []), ('b', [])])


def walk_keyframe():
    """Five frames of one triangle (group 0, normals up); frame k lifts y by
    k. "walk": 10 frames, 3 a key, 10 a second (keys 0..3); "idle": one frame
    at key 4."""
    tri = [(0, 0, 0), (1, 0, 0), (0, 0, 1)]
    base = model((0, 0, 0), (1, 1, 1), [mesh('k', tri, UP[:3], faces=[simple_face(0, (0, 1, 2))])],
                 refs=[('k', ['K.skin'])])
    frames = [[mesh('k', [(x, y + k, z) for x, y, z in tri], UP[:3],
                    faces=[simple_face(0, (0, 1, 2))] if k == 0 else [])] for k in range(5)]
    return base, frames, [('idle', (4, 0, 1, 1, 10.0)), ('walk', (0, 0, 10, 3, 10.0))]


def walk_model():
    base, frames, animations = walk_keyframe()
    return keyframe(base, frames, animations)


def older_keyframe(tag):
    """The older optimised key-frame form: header, box, skin references, the
    whole key-frame model, then per key one block per group."""
    base, frames, animations = walk_keyframe()
    box = struct.pack('<6f', 0, 1, 0, 1, 0, 1)
    keys = b''
    for k in range(5):
        positions = [(0, k, 0), (1, k, 0), (0, k, 1)]
        keys += u32(1) + block(positions, UP[:3], [(0, 0), (1, 0), (0, 1)] if k == 0 else [],
                               [], [0, 1, 2] if k == 0 else [])
    return (b'OPT_PGS' + tag + box + u32(1) + skin_ref('k', ['k.skin']) + keyframe(base, frames, animations) +
            u32(5) + keys)


def version1_keyframe(animations):
    """Version 1: one group, one triangle, unit 0 stored, positions and
    normals per key. animations: (name, [(interval, lift), ...])."""
    total = sum(len(keys) for _, keys in animations)
    out = b'OPT_PGS' + u32(1) + struct.pack('<6f', 0, 0, 0, 1, 1, 1) + bytes([1]) + u32(total) + u32(3)
    out += u32(1 << 31) + u16(len(animations))
    for _, keys in animations:
        out += b''.join(f32(i) for i, _ in keys)
    first = 0
    for name, keys in animations:
        out += bytes([len(name)]) + name.encode() + u32(first) + u32(len(keys))
        first += len(keys)
    out += bytes([1, 6]) + b'k.skin' + u32(3) + u32(3)
    out += b''.join(f32(c) for uv in [(0, 0), (1, 0), (0, 1)] for c in uv) + u16(0) + u16(1) + u16(2)
    for _, keys in animations:
        for interval, lift in keys:
            out += f32(interval) + vec3_list([(0, lift, 0), (1, lift, 0), (0, lift, 1)])[4:]
            out += vec3_list(UP[:3])[4:]
    return out


def node_keyframe():
    """Two groups of one triangle each (group 0 at x 0..1, group 1 at x
    2..3), normals up; frame k lifts both by y = k. "walk": frames 0..9, 3 a
    key, 10 a second (keys 0..3, 0.3 s apart, 1 s); "idle": key 4; "jump":
    4 frames, 2 a key, 10 a second (keys 5, 6, 0.2 s apart, 0.4 s). Group 0
    names two skins, group 1 one."""
    tri = [(0, 0, 0), (1, 0, 0), (0, 0, 1), (2, 0, 0), (3, 0, 0), (2, 0, 1)]
    faces = [simple_face(0, (0, 1, 2)), simple_face(1, (3, 4, 5))]
    base = model((1.5, 0.5, 0.5), (3, 1, 1), [mesh('body', tri, [(0, 1, 0)] * 6, faces=faces)],
                 refs=[('a', ['a0.skin', 'a1.skin']), ('b', ['b0.skin'])])
    frames = [[mesh('body', [(x, y + k, z) for x, y, z in tri], [(0, 1, 0)] * 6, faces=faces if k == 0 else [])]
              for k in range(7)]
    return keyframe(base, frames, [('idle', (4, 0, 1, 1, 10.0)), ('jump', (5, 0, 4, 2, 10.0)),
                                   ('walk', (0, 0, 10, 3, 10.0))])


SOUP_REFS = [('floor', ['floor.skin', 'floor_b.skin']), ('ledge', ['ledge.skin'])]


def soup_two(refs=SOUP_REFS):
    """The two-group geometry of two_group(); by default two skin paths for
    group 0 ("floor.skin", "floor_b.skin") and one for group 1
    ("ledge.skin")."""
    positions = QUAD + HIGH_TRIANGLE
    normals = UP + [(0, 1, 0)] * 3
    tc0 = QUAD_UV + [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    faces = [simple_face(0, (0, 1, 2)), simple_face(0, (0, 2, 3)), simple_face(1, (4, 5, 6))]
    return model((1.5, 0.5, 0.5), (3, 1, 1), [mesh('soup', positions, normals, tc0, tc0, faces)],
                 refs=refs)


GRASS_TC1 = [(0.5, 0.1, 0), (0.5, 0.2, 0), (0.5, 0.3, 0), (0.5, 0.4, 0)]


def grass_quad(group, x0, z, normal):
    """Four corners (x0, 0, z), (x0 + 2, 0, z), (x0 + 2, 3, z), (x0, 3, z)
    with texture set 1 (0.5, 0.1 .. 0.4), as two faces of `group`."""
    positions = [(x0, 0, z), (x0 + 2, 0, z), (x0 + 2, 3, z), (x0, 3, z)]
    return positions, [normal] * 4, QUAD_UV, GRASS_TC1


def grass_model(quads, extra=None):
    """quads: (x0, z, normal) per group, each group one quad; `extra` adds
    two vertices to the last group and a triangle that uses them."""
    positions, normals, tc0, tc1, faces, refs = [], [], [], [], [], []
    for group, (x0, z, normal) in enumerate(quads):
        p, n, t0, t1 = grass_quad(group, x0, z, normal)
        base = len(positions)
        positions += p
        normals += n
        tc0 += t0
        tc1 += t1
        faces += [simple_face(group, (base, base + 1, base + 2)), simple_face(group, (base, base + 2, base + 3))]
        refs.append(('grass%d' % group, []))
    if extra:
        base = len(positions)
        last = len(quads) - 1
        positions += [(9, 9, 9), (9, 8, 9)]
        normals += [(0, 0, 1)] * 2
        tc0 += [(0, 0, 0)] * 2
        tc1 += [(0, 0, 0)] * 2
        faces.append(simple_face(last, (base, base + 1, base - 4)))
    return model((0, 1.5, 5), (8, 3, 1), [mesh('grass', positions, normals, tc0, tc1, faces)], refs=refs)


def grass_mesa():
    """One upright quad in the x-y plane, x -0.5..0.5, y 0..1; texture set 1
    u holds each corner's height, so the billboard's corner offsets are
    (-+0.5, 0) at the foot and (+-0.5, 1) at the top."""
    positions = [(-0.5, 0, 0), (0.5, 0, 0), (0.5, 1, 0), (-0.5, 1, 0)]
    tc1 = [(0, 0, 0), (0, 0, 0), (1, 0, 0), (1, 0, 0)]
    faces = [simple_face(0, (0, 1, 2)), simple_face(0, (0, 2, 3))]
    return model((0, 0.5, 0), (1, 1, 0), [mesh('blade', positions, [(0, 0, 1)] * 4, QUAD_UV, tc1, faces)],
                 refs=[('blade', [])])


def fixtures():
    blocks_two = [
        block(QUAD, UP, [(0, 0), (1, 0), (1, 1), (0, 1)], [], [0, 1, 2, 0, 2, 3]),
        block(HIGH_TRIANGLE, [], [(0, 0), (1, 0), (0, 1)], [(0, 0), (0.5, 0), (0, 0.5)]),
    ]
    distinct_blocks = face(0, [((0, 0, 0), (0, 0, 0), (0, 0, 0), (1, 1, 1)),
                               ((1, 1, 1), (1, 1, 1), (1, 1, 1), (2, 2, 2)),
                               ((0, 1, 2), (3, 4, 5), (6, 7, 8), (0.25, 0.5, 0.75))])
    base = model((1, 2, 3), (4, 5, 6), [mesh('k', QUAD, faces=[simple_face(0, (0, 1, 2))])], refs=[('k', ['k.skin'])])
    frames = [[mesh('k', QUAD)], [mesh('k', [(x, y + 1, z) for x, y, z in QUAD])]]
    return {
        'empty.model': lambda: model((0, 0, 0), (0, 0, 0), []),
        'one_face.mesh': lambda: mesh(faces=[simple_face(0, (0, 0, 0))]),
        'blocks.mesh': lambda: mesh('blocks', faces=[distinct_blocks]),
        'two_group.model': two_group,
        'keyframe.model': lambda: keyframe(base, frames, [('idle', (1, 7, 4, 2, 15.0)), ('walk', (0, 0, 10, 5, 30.0))]),
        'keyframe_repeat.model': lambda: keyframe(base, frames, [('walk', (0, 0, 10, 5, 30.0)),
                                                                 ('idle', (1, 7, 4, 2, 15.0)),
                                                                 ('walk', (1, 0, 20, 4, 24.0))]),
        'empty.opt': lambda: optimised(u32(1), (0, 0, 0), (0, 0, 0), [], []),
        'two_group.opt': lambda: optimised(u32(1), (1.5, 0.5, 0.5), (3, 1, 1), TWO_GROUP_REFS, blocks_two),
        'junk.model': lambda: b'OPT_PGX' + bytes(range(17)) + u32(0) * 3,
        'ext0.opt': lambda: optimised(b'EXT0', (0, 0, 0), (2, 2, 2), [('a', ['a.skin']), ('b', [])], blocks_two,
                                      u32(77) + embedded_skin('ext/fresh.skin', 'plain') +
                                      embedded_skin('ext/known.skin', 'ignored')),
        'bad_index.opt': lambda: optimised(u32(1), (0, 0, 0), (0, 0, 0), [('g', [])],
                                           [block(HIGH_TRIANGLE, indices=[0, 1, 3])]),
        'bad_corners.model': bad_corners,
        'vertices_21844.model': lambda: strip(21844),
        'vertices_21845.model': lambda: strip(21845),
        'vertices_70000.model': lambda: strip(70000),
        'key_overflow.model': key_overflow,
        'kf_walk.model': walk_model,
        'kf_file.opt': lambda: older_keyframe(b'FILE'),
        'kf_ext0.opt': lambda: older_keyframe(b'EXT0'),
        'kf_v1.opt': lambda: version1_keyframe([('run', [(0.25, 0), (0.5, 2), (0, 3)]), ('idle', [(0, 7)])]),
        'kf_v1_empty.opt': lambda: version1_keyframe([]),
        'kf_node.model': node_keyframe,
        'soup_two.model': soup_two,
        'soup.polygonsoup': soup_two,
        'grass_mesa.model': grass_mesa,
        'soup_half.model': lambda: soup_two([('floor', ['floor.skin']), ('ledge', [])]),
        'grass_quad.model': lambda: grass_model([(0, 5, (0, 0, 1))]),
        'grass_three.model': lambda: grass_model([(0, 5, (0, 0, 1)), (3, 6, (1, 0, 0)), (6, 7, (0, 1, 0))], extra=True),
    }


# ---------------------------------------------------------------- parsing


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError('cut short at %d' % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def one(self, fmt):
        return self.take(fmt)[0]

    def string(self):
        n = self.one('<H')
        if n == 0:
            return ''
        raw = self.take('<%ds' % (n + 1))[0]
        if raw[-1] != 0:
            raise ValueError('string without its zero byte')
        return raw[:-1].split(b'\0')[0].decode('cp936')

    def vec3_list(self):
        return [self.take('<3f') for _ in range(self.one('<I'))]


def parse_mesh(r):
    m = {'name': r.string(), 'positions': r.vec3_list(), 'normals': r.vec3_list(), 'tc0': r.vec3_list(),
         'tc1': r.vec3_list(), 'faces': []}
    for _ in range(r.one('<I')):
        group = r.one('<H')
        blocks = [r.take('<3I3I3I3f') for _ in range(3)]
        m['faces'].append((group, blocks))
    m['extra'] = [r.vec3_list() for _ in range(r.one('<I'))]
    return m


def encode_mesh(m):
    faces = [face(g, [(b[0:3], b[3:6], b[6:9], b[9:12]) for b in blocks]) for g, blocks in m['faces']]
    return mesh(m['name'], m['positions'], m['normals'], m['tc0'], m['tc1'], faces, m['extra'])


def parse_model(r):
    centre, size = r.take('<3f'), r.take('<3f')
    meshes = [parse_mesh(r) for _ in range(r.one('<I'))]
    records = [r.take('<4I') for _ in range(r.one('<I'))]
    refs = []
    for _ in range(r.one('<I')):
        name = r.string()
        refs.append((name, [r.string() for _ in range(r.one('<I'))]))
    return {'centre': centre, 'size': size, 'meshes': meshes, 'records': records, 'refs': refs}


def encode_model(m):
    return model(m['centre'], m['size'], [encode_mesh(x) for x in m['meshes']], m['records'], m['refs'])


def parse_opt(r):
    if r.take('<7s')[0] != b'OPT_PGS':
        raise ValueError('no signature')
    o = {'tag': r.take('<4s')[0]}
    box = r.take('<6f')
    o['centre'], o['size'] = box[0::2], box[1::2]
    o['refs'] = []
    for _ in range(r.one('<I')):
        name = r.string()
        o['refs'].append((name, [r.string() for _ in range(r.one('<I'))]))
    o['blocks'] = []
    for _ in range(r.one('<I')):
        flags = r.take('<5B')
        b = {}
        for key, flag, fmt in (('positions', flags[0], '<3f'), ('normals', flags[1], '<3f'),
                               ('unit0', flags[2], '<2f'), ('unit1', flags[3], '<2f'), ('indices', flags[4], '<H')):
            b[key] = [] if not flag else [r.take(fmt) for _ in range(r.one('<I'))]
        b['indices'] = [i[0] for i in b['indices']]
        o['blocks'].append(b)
    return o


def summary(kind, parsed):
    f = lambda v: '(%s)' % ','.join('%g' % x for x in v)
    lines = ['centre %s size %s' % (f(parsed['centre']), f(parsed['size']))]
    lines += ['ref %s: %s' % (name, ' '.join(names)) for name, names in parsed['refs']]
    if kind == 'opt':
        lines.insert(0, 'tag %r' % parsed['tag'])
        for b in parsed['blocks']:
            lines.append('block %d %d %d %d %s' % (len(b['positions']), len(b['normals']), len(b['unit0']),
                                                   len(b['unit1']), ' '.join(map(str, b['indices']))))
    else:
        for m in parsed['meshes']:
            lines.append('mesh %s %d %d %d %d faces %d extra %d' % (m['name'], len(m['positions']), len(m['normals']),
                                                                    len(m['tc0']), len(m['tc1']), len(m['faces']),
                                                                    len(m['extra'])))
        lines.append('records %d' % len(parsed['records']))
        for name, r in parsed.get('animations', []):
            lines.append('animation %s %d %d %d %d %g' % ((name,) + tuple(r)))
        if 'frames' in parsed:
            lines.append('frames %d' % len(parsed['frames']))
    return '\n'.join(lines)


def parse(kind, path):
    data = open(path, 'rb').read()
    r = Reader(data)
    if kind == 'opt':
        parsed = parse_opt(r)
        blocks = [block(b['positions'], b['normals'], b['unit0'], b['unit1'], b['indices']) for b in parsed['blocks']]
        again = optimised(parsed['tag'], parsed['centre'], parsed['size'], parsed['refs'], blocks)
    else:
        parsed = parse_model(r)
        again = encode_model(parsed)
        if kind == 'keyframe':
            parsed['frames'] = [[parse_mesh(r) for _ in range(r.one('<I'))] for _ in range(r.one('<I'))]
            parsed['animations'] = [(r.string(), r.take('<4Hf')) for _ in range(r.one('<I'))]
            again = keyframe(again, [[encode_mesh(m) for m in frame] for frame in parsed['frames']],
                             parsed['animations'])
    if r.pos != len(data):
        raise ValueError('%d bytes after the end' % (len(data) - r.pos))
    if again != data:
        raise ValueError('re-encoding differs')
    print(summary(kind, parsed))


def main(argv):
    if len(argv) >= 3 and argv[0] == 'write':
        table = fixtures()
        for name in argv[2:]:
            with open('%s/%s' % (argv[1], name), 'wb') as out:
                out.write(table[name]())
        return 0
    if len(argv) == 3 and argv[0] == 'parse':
        parse(argv[1], argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
