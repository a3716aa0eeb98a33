"""The sample world that `ferro-dev view` shows, in the engine's own file
formats, under world/ (mounted as /world by vfs.cfg):

  world/world.3sg            the scene: level configuration, sky box,
                             terrain, static models, light
  world/sky/*.png            the six sky faces: one sky colour on the sides
                             and the top, dark ground below
  world/terrain/terrain.xml  the small terrain: a 65 x 65 height map (a
                             hill in a basin) cut into 2 x 2 patches, two
                             detail layers (grass, and rock where the
                             ground is high), a white light map
  world/models/*             static models (model files), their skins,
                             texture scripts and the one shader they use
  world/water/pond.water     a pond in the basin: depths per vertex of a
                             grid, from the level WATER_LEVEL down to the
                             ground, and its tint texture
  world/models/banner.model  a key-frame model: a banner waving in a loop
  world/effects/*            the sun's lens flare and its images, the
                             signpost's image billboard and its skin, an emitter (smoke over the tall stone, its skin)
                             and a script-driven particle system (sparks:
                             the particle file, its two engine scripts and
                             texture)
  world/sound/brook.wav      the level's ambient sound: a murmur looping
                             over the pond (the level configuration's
                             sound source)
  world/config/*             the engine configuration the viewer reads for
                             text (code page 936, one font) and a GUI style
  world/char/walker/*        the walking character, written by the world
                             model generator (tools/worldmodels, run here;
                             build it first with cmake --build --preset
                             test --target ferro-worldmodels, else the
                             files are left as they are), and its skin

Every value the tests check comes from the constants below (SKY, FOG,
TERRAIN_*), so a test can know the colours and heights without reading
the files back. Only the standard library is used: the bytes are the same
on every run."""
import math
import os
import struct
import subprocess
import tempfile
import zlib
from xml.sax.saxutils import quoteattr

import sample

W = "world/"

# Colours (0..255) the tests rely on.
SKY = (96, 150, 224)
GROUND = (40, 36, 30)
FOG = (180, 190, 200)
FOG_NEAR, FOG_FAR = 50.0, 130.0
# Half extents of the sky box: near enough that little fog lies on it.
SKY_BOUNDS = 50.0
GRASS = (60, 150, 50)
ROCK = (128, 120, 110)
STONE = (170, 90, 60)
WATER = (40, 110, 170)

# The sky box's faces in the node's order: -Z, +Z, -X, +X, +Y, -Y.
SKY_FACES = ["nz", "pz", "nx", "px", "py", "ny"]

# Terrain: SIDE samples per side, CELL units between samples, heights
# sample / 255 * HEIGHT_SCALE.
SIDE = 65
CELL = 2.0
HEIGHT_SCALE = 28.0


def png(width, height, pixel, mode=6):
    """PNG of pixel(x, y): RGBA tuples (mode 6), RGB (mode 2) or grey
    values (mode 0), 8 bits."""
    channels = {0: 1, 2: 3, 6: 4}[mode]

    def row(y):
        out = bytearray(b"\0")
        for x in range(width):
            p = pixel(x, y)
            out += bytes([p] if channels == 1 else p[:channels])
        return bytes(out)

    rows = b"".join(row(y) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, mode, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def solid(colour, side=8):
    return png(side, side, lambda x, y: colour, 2)


# ---------------------------------------------------------------- terrain


def height_sample(column, row):
    """The height map: ground 40/255 high rising to a hill at (44, 20) and
    a ridge along the edge z = 0, with a hollow for the pond at (44, 44);
    0..255."""
    x, z = column / (SIDE - 1), row / (SIDE - 1)
    hill = 150.0 * math.exp(-(((column - 44) / 9.0) ** 2 + ((row - 20) / 9.0) ** 2))
    ridge = 90.0 * max(0.0, 1.0 - z * 3.0)
    swell = 20.0 * math.sin(x * math.pi * 2.0) * math.sin(z * math.pi)
    hollow = 60.0 * math.exp(-(((column - 44) / 6.0) ** 2 + ((row - 44) / 6.0) ** 2))
    return max(0, min(255, int(round(40 + hill + ridge + swell - hollow))))


def terrain_height(x, z):
    """Height of the ground at world x, z by bilinear interpolation of the
    samples (the terrain's own rule between vertices differs only by the
    triangle split)."""
    cx, cz = x / CELL, z / CELL
    c0, r0 = max(0, min(SIDE - 2, int(math.floor(cx)))), max(0, min(SIDE - 2, int(math.floor(cz))))
    fx, fz = cx - c0, cz - r0
    h = [[height_sample(c0 + i, r0 + j) for i in (0, 1)] for j in (0, 1)]
    top = h[0][0] * (1 - fx) + h[0][1] * fx
    bottom = h[1][0] * (1 - fx) + h[1][1] * fx
    return (top * (1 - fz) + bottom * fz) / 255.0 * HEIGHT_SCALE


TERRAIN_XML = """<terrain>
  <heightmap file="/world/terrain/height.png"><scale value="{cell},{height},{cell}"/></heightmap>
  <lightmap file="/world/terrain/light.png"/>
  <allpatch count="4">
{patches}  </allpatch>
</terrain>
"""

PATCH = """    <patch>
      <detail file="/world/terrain/grass.png"><detailtile value="8"/><alpha file="/world/terrain/alpha_grass.png"/></detail>
      <detail file="/world/terrain/rock.png"><detailtile value="8"/><alpha file="/world/terrain/alpha_rock.png"/></detail>
    </patch>
"""


def detail_texture(colour):
    # A faint checker so the tiling shows; the mean stays the colour.
    def pixel(x, y):
        d = 10 if ((x // 4) + (y // 4)) % 2 == 0 else -10
        return tuple(max(0, min(255, c + d)) for c in colour)

    return png(32, 32, pixel, 2)


# ---------------------------------------------------------------- models


def vec3(v):
    return struct.pack("<3f", *v)


def string(text):
    raw = text.encode("cp936")
    return struct.pack("<H", len(raw)) + (raw + b"\0" if raw else b"")


def mesh_bytes(positions, normals, uvs, triangles):
    """One mesh, every face in skin group 0; the face block is written three
    times, as the engine's writer does."""
    def vec3_list(values):
        return struct.pack("<I", len(values)) + b"".join(vec3(v) for v in values)

    faces = b""
    for a, b, c in triangles:
        block = struct.pack("<3I3I3I3f", a, b, c, a, b, c, a, b, c, 0.0, 0.0, 0.0)
        faces += struct.pack("<H", 0) + block * 3
    return (string("mesh") + vec3_list(positions) + vec3_list(normals) + vec3_list(uvs) + vec3_list(uvs) +
            struct.pack("<I", len(triangles)) + faces + struct.pack("<I", 0))


def model_bytes(centre, size, mesh, skins):
    """A static model of one mesh whose group 0 wears the skin files."""
    refs = string("skin") + struct.pack("<I", len(skins)) + b"".join(string(s) for s in skins)
    return (vec3(centre) + vec3(size) + struct.pack("<I", 1) + mesh + struct.pack("<I", 0) +
            struct.pack("<I", 1) + refs)


def block_model(half_x, height, half_z):
    """A box standing on y = 0, outward faces, one texture over each side."""
    corners = [(-half_x, 0, -half_z), (half_x, 0, -half_z), (half_x, 0, half_z), (-half_x, 0, half_z),
               (-half_x, height, -half_z), (half_x, height, -half_z), (half_x, height, half_z),
               (-half_x, height, half_z)]
    sides = [((0, 1, 5, 4), (0, 0, -1)), ((1, 2, 6, 5), (1, 0, 0)), ((2, 3, 7, 6), (0, 0, 1)),
             ((3, 0, 4, 7), (-1, 0, 0)), ((4, 5, 6, 7), (0, 1, 0))]
    positions, normals, uvs, triangles = [], [], [], []
    for quad, normal in sides:
        base = len(positions)
        for k, index in enumerate(quad):
            positions.append(corners[index])
            normals.append(normal)
            uvs.append(((0, 1, 1, 0)[k], (1, 1, 0, 0)[k], 0))
        triangles += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    return model_bytes((0, height / 2, 0), (2 * half_x, height, 2 * half_z),
                       mesh_bytes(positions, normals, uvs, triangles), ["stone.skin"])


# The banner: a key-frame model, a cloth BANNER_W wide and BANNER_H high
# hanging from a pole at x = 0 between BANNER_LOW and BANNER_LOW + BANNER_H;
# its free side waves along z over BANNER_KEYS keys, one second a round.
BANNER_W, BANNER_H, BANNER_LOW = 3.0, 2.0, 3.0
BANNER_KEYS = 8
BANNER_COLOUR = (200, 40, 50)
BANNER_AT = (54.0, 112.0)


def banner_mesh(key):
    columns = 4
    positions, uvs = [], []
    for row in (0, 1):
        for c in range(columns + 1):
            u = c / columns
            wave = 0.6 * u * math.sin(2 * math.pi * (key / BANNER_KEYS + u * 0.5))
            positions.append((u * BANNER_W, BANNER_LOW + row * BANNER_H, wave))
            uvs.append((u, 1 - row, 0))
    triangles = []
    for c in range(columns):
        a, b = c, c + 1
        triangles += [(a, b, b + columns + 1), (a, b + columns + 1, a + columns + 1)]
    return mesh_bytes(positions, [(0, 0, 1)] * len(positions), uvs, triangles if key == 0 else [])


def banner_bytes():
    base = model_bytes((BANNER_W / 2, BANNER_LOW + BANNER_H / 2, 0), (BANNER_W, BANNER_H, 1.2), banner_mesh(0),
                       ["banner.skin"])
    frames = b"".join(struct.pack("<I", 1) + banner_mesh(k) for k in range(BANNER_KEYS))
    # "wave": from key 0, BANNER_KEYS keys of 2 frames, 16 frames a second.
    animations = struct.pack("<I", 1) + string("wave") + struct.pack("<4Hf", 0, 0, BANNER_KEYS * 2, 2, 16.0)
    return base + struct.pack("<I", BANNER_KEYS) + frames + animations


# The static models: (name, x, z, half x, height, half z).
STONES = [("stone_a", 52.0, 70.0, 2.0, 5.0, 2.0), ("stone_b", 70.0, 84.0, 1.5, 8.0, 1.5),
          ("stone_c", 36.0, 88.0, 3.0, 3.0, 1.0)]

SHADER = """!!L3CS
Shader "world_textured" {
  StreamStatic = (POSITION, UV0)
  Pass "" {
    StreamMask = (POSITION, UV0)
    States { lighting = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
  }
}
"""

STONE_TEXTURE = """!!L3TEX
Texture "stone" {
\ttype = TEX2D
\tfile = "stone.png"
}
"""

STONE_TEXMAP = """!!L3TM
TexMap "stone" {
{
address = (REPEAT, REPEAT, REPEAT)
filter = (LINEAR, LINEAR)
mipmap = FALSE
anisotropic = FALSE
}
{
type = NORMAL
texture = "stone"
}
}
"""

STONE_SKIN = '!!L3SKIN Skin { shader = "world_textured" textures = (("stone")) }'


# The pond: a grid of POND_CELLS x POND_CELLS cells of POND_CELL units from
# POND_AT (x, z), its surface at WATER_LEVEL; a vertex's depth is how far
# the ground lies below it (none where the ground is above the water).
POND_AT = (72.0, 72.0)
POND_CELL = 2.0
POND_CELLS = 16
WATER_LEVEL = 3.5


def pond_bytes():
    rows = POND_CELLS + 1
    out = b"$WT" + b"\0" * 5 + struct.pack("<fii", POND_CELL, rows, 0)
    for r in range(rows):
        depths = [max(0.0, WATER_LEVEL - terrain_height(POND_AT[0] + c * POND_CELL, POND_AT[1] + r * POND_CELL))
                  for c in range(rows)]
        out += struct.pack("<iiii", 0, rows, 0, POND_CELLS if r < rows - 1 else 0)
        out += struct.pack("<%df" % rows, *depths)
    return out


WALKER_SKIN = '!!L3SKIN Skin { shader = "world_textured" textures = (("walker")) }'
# The walker stands at (x, z), turned by WALKER_YAW degrees about +y.
WALKER_AT = (60.0, 96.0)
WALKER_YAW = 30.0
WALKER_COLOUR = (220, 200, 60)



def write_walker(write):
    generator = sample.generator("ferro-worldmodels")
    if generator is None:
        print("world_scene: ferro-worldmodels is not built; the walker is left as it is")
    else:
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([generator, out], check=True)
            for folder, _, files in os.walk(out):
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        write(W + "char/" + os.path.relpath(path, out).replace(os.sep, "/"), f.read())
    folder = W + "char/walker/"
    write(folder + "walker.skin", WALKER_SKIN.encode("ascii"))
    write(folder + "walker.png", detail_texture(WALKER_COLOUR))
    write(folder + "walker.texture", STONE_TEXTURE.replace("stone", "walker").encode("ascii"))
    write(folder + "walker.texmap", STONE_TEXMAP.replace("stone", "walker").encode("ascii"))


# ---------------------------------------------------------------- effects

# The script-driven particles: sparks rising from the walker's side of the
# pond, their life from path 0, their sideways drift from path 1 (a ramp
# from -1 to 1 over two seconds, looping), their colour fixed.
SPARK_COLOUR = (255, 210, 90)
SPARKS_PS = """<ps max_count="40" emit_rate="12" autoplay="1" blend_mode="add">
  <script_init file="/world/effects/spark_init.sc"/>
  <script_update file="/world/effects/spark_update.sc"/>
  <texture file="/world/effects/spark.png"/>
  <path type="linear" loop="clamp"><point t="0" p="2"/></path>
  <path type="linear" loop="loop"><point t="0" p="-1"/><point t="2" p="1"/></path>
</ps>
"""
SPARK_INIT = """void main () {
  _lifetime_ = _psys_.EvalPath(0, 0.0);
  _size_x_ = 0.3; _size_y_ = 0.3;
  _red_ = %d; _green_ = %d; _blue_ = %d; _alpha_ = 255;
  _position_ = [0, 0, 0];
  _tempv1_ = [_psys_.EvalPath(1, _psys_age_) * 0.02, 0.04, 0];
}
""" % SPARK_COLOUR
SPARK_UPDATE = """void main () {
  _position_ += _tempv1_;
}
"""


def spark_pixel(x, y):
    # A soft round spot, brightest in the middle; black adds nothing.
    d = math.hypot(x - 7.5, y - 7.5) / 8.0
    v = max(0, int(255 * (1 - d)))
    return (v, v, v)


# The emitter: smoke puffs from the top of the tall stone.
SMOKE_SKIN = '!!L3SKIN Skin { shader = "world_textured" textures = (("smoke")) }'
SMOKE_COLOUR = (150, 150, 160)


# The sun's lens flare: three flares along the line from the sun through
# the screen's middle, the first at the sun itself.
SUN_AT = (40.0, 28.0, 0.0)
SUN_LENSFLARE = """<lensflare>
<flare texture="/world/effects/flare_sun.png" dis="0" trans="0.9" size="0.12" light="1"/>
<flare texture="/world/effects/flare_ring.png" dis="0.5" trans="0.4" size="0.08"/>
<flare texture="/world/effects/flare_ring.png" dis="1.2" trans="0.3" size="0.15"/>
</lensflare>
"""


def flare_pixel(ring):
    def pixel(x, y):
        d = math.hypot(x - 15.5, y - 15.5) / 16.0
        v = max(0.0, 1.0 - abs(d - 0.7) * 5.0) if ring else max(0.0, 1.0 - d)
        return (int(255 * v), int(235 * v), int(180 * v))
    return pixel


# The signpost: an image billboard (one skin for every side) standing on
# the ground by the walker's path, SIGN_SIZE wide and high.
SIGN_AT = (64.0, 104.0)
SIGN_SIZE = (2.0, 1.2)
SIGN_SKIN = '!!L3SKIN Skin { shader = "world_textured" textures = (("sign")) }'


def sign_pixel(x, y):
    # A wooden board with a darker frame.
    return (90, 60, 30) if x < 2 or y < 2 or x > 29 or y > 17 else (170, 130, 80)


# ---------------------------------------------------------------- text

# The engine configuration the viewer reads for text: code page 936 and one
# font, WenQuanYi Micro Hei (Latin and Chinese) at CAPTION_SIZE pixels; an
# empty GUI style.
CAPTION_SIZE = 24
ENGINE_XML = f"""<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<engine>
    <internal_cp value="936"/>
    <configfont>
        <font name="hei" file="wqy-microhei.ttc" family="WenQuanYi Micro Hei" style="Regular" size="{CAPTION_SIZE}"/>
    </configfont>
</engine>
"""
GUISTYLE_XML = """<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
</guistyles>
"""
# The shaders text segments draw their glyph pages with, "text" (depth
# tested) and "text_noz": the vertex colour, the page's alpha times the
# vertex alpha, blended; never fogged.
TEXT_SHADER = """!!L3CS
Shader "{name}" {{
  StreamStatic = (POSITION, COLOR0, UV0)
  Pass "" {{
    StreamMask = (POSITION, COLOR0, UV0)
    States {{ lighting = FALSE ztest = {ztest} zwrite = FALSE cull = NONE nofog = TRUE
              alphablend = TRUE blendsrc = SRCALPHA blenddst = INVSRCALPHA }}
    Stages {{ {{ colorop = (REPLACE, DIFFUSE, NONE, NONE, 1) alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1) }} }}
  }}
}}
"""

# A caption in screen pixels: Latin, then Chinese ("the world of
# Ferrowyn"), each its own segment so a test knows where each lies.
CAPTION_LATIN = ("Ferrowyn", 16, 12)
CAPTION_CHINESE = ("\u5f17\u7f57\u6e29\u7684\u4e16\u754c", 16, 44)
CAPTION_COLOUR = (255, 255, 255)


# ---------------------------------------------------------------- scene


def matrix(x, y, z, yaw=0.0):
    """A placement as scene files keep matrices: the 16 floats' bytes
    (little-endian, translation in the last row) in lower-case hex. yaw
    turns about +y, in degrees."""
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    return struct.pack("<16f", c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1).hex()


def colour(c, alpha=None):
    values = [round(v / 255.0, 4) for v in c] + ([alpha] if alpha is not None else [])
    return ",".join(str(v) for v in values)


# The material constructor characters call for each texture map of their
# skins (the game's script folder defines it; the world brings its own in
# the level configuration's node script, which runs on the first update,
# before anything is drawn): the map's texture, unlit, as it is.
CHARACTER_TEXMAP_LUA = """function createSkin2_CharacterTexmap(t, name)
    local p = t.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false
    p._nCullMode = CULLMODE_NONE
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE s._OpColor._nScaler = 1
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE s._OpAlpha._nScaler = 1
    p:getTextureDef(0):copyFromTexmap(name)
end

-- Water: the tint texture, blended by the vertex alpha the depth gives.
function createSkin2_Water(refraction, reflection)
    local p = vexel_load.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false
    p._nCullMode = CULLMODE_NONE
    p._bEnableZWrite = false
    p._bEnableAlphaBlend = true
    p._nSrcBlend = BLENDFUNC_SRCALPHA
    p._nDestBlend = BLENDFUNC_INV_SRCALPHA
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE
    local d = p:getTextureDef(0) d:addFile('/world/water/tint.png') d._bMipmap = false
end

-- The tint is the texture's; the node's colour changes nothing here.
function setWaterSkin2Color(skin, colour)
end
"""


# The level's ambient sound: a looping murmur at the middle of the pond,
# heard within BROOK_RANGE units.
BROOK_FILE = "/world/sound/brook.wav"
BROOK_RANGE = 40.0


def brook_wav(seconds=0.5, rate=22050):
    # Noise through a one-pole low-pass, from a fixed generator so the bytes
    # are the same on every run; it fades in and out at the ends so that
    # the loop does not click.
    frames = int(rate * seconds)
    state, level, samples = 12345, 0.0, []
    for i in range(frames):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        level += 0.08 * ((state / 0x3FFFFFFF - 1.0) - level)
        fade = min(1.0, i / 400.0, (frames - 1 - i) / 400.0)
        samples.append(struct.pack("<h", int(20000 * level * fade)))
    data = b"".join(samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 1, rate,
                         rate * 2, 2, 16, b"data", len(data))
    return header + data


def scene():
    extent = (SIDE - 1) * CELL
    brook = (POND_AT[0] + POND_CELLS * POND_CELL / 2, WATER_LEVEL, POND_AT[1] + POND_CELLS * POND_CELL / 2)
    lines = ['<?xml version="1.0" encoding="GB2312"?>',
             f'<node class="Nlevelconfig" name="level" FogNear="{FOG_NEAR}" FogFar="{FOG_FAR}" '
             f'FogColor="{colour(FOG)}" AmbientColor="0.6,0.6,0.6" VFNear="0.5" VFFar="400" '
             f'script={quoteattr(CHARACTER_TEXMAP_LUA)}>'
             f'<soundsource position="{brook[0]},{brook[1]},{brook[2]}" gain="0.6" disref="8" '
             f'dismax="{BROOK_RANGE}" factor="1" file="{BROOK_FILE}"/></node>',
             f'<node class="Nskybox" name="sky" bounds="{SKY_BOUNDS},{SKY_BOUNDS},{SKY_BOUNDS}">' +
             "".join(f'<textures value="/world/sky/{face}.png"/>' for face in SKY_FACES) + '</node>',
             f'<node class="Nlandscape" name="terrain" file="/world/terrain/terrain.xml" useBasemap="0" '
             f'MinPixelError="5"/>']
    for name, x, z, hx, height, hz in STONES:
        y = terrain_height(x, z) - 0.5
        lines.append(f'<node class="Ntransform" name="{name}" matrix="{matrix(x, y, z)}">'
                     f'<node class="Npolygonsoup" file="/world/models/{name}.model" collision="0" CullDistance="300"/></node>')
    bx, bz = BANNER_AT
    lines.append(f'<node class="Ntransform" name="banner" matrix="{matrix(bx, terrain_height(bx, bz), bz)}">'
                 '<node class="Nkeyframe" file="/world/models/banner.model" cyclename="wave" CullDistance="300"/>'
                 '</node>')
    sx, sz = STONES[1][1], STONES[1][2]
    lines.append(f'<node class="Ntransform" name="smoke" matrix="{matrix(sx, terrain_height(sx, sz) + STONES[1][4], sz)}">'
                 '<node class="Nparticlesys" Skin="/world/effects/smoke.skin" CountMax="30" EmitRate="6" Life="3" '
                 'EmitDirMin="-0.2,1,-0.2" EmitDirMax="0.2,1,0.2" EmitSpeedMin="1" EmitSpeedMax="1.5" '
                 'EmitSizeMin="0.6" EmitSizeMax="0.9" SizeChange="0.3" CullDistance="300"/></node>')
    fx, fz = 66.0, 100.0
    lines.append(f'<node class="Ntransform" name="sparks" matrix="{matrix(fx, terrain_height(fx, fz), fz)}">'
                 '<node class="Nparticlesystem2" file="/world/effects/sparks.ps" CullDistance="-1"/></node>')
    wx, wz = WALKER_AT
    lines.append(f'<node class="Ntransform" name="walker" matrix="{matrix(wx, terrain_height(wx, wz), wz, WALKER_YAW)}">'
                 '<node class="Ncharsimple" file="/world/char/walker/walker.xml" curshow="0" cycle="2" '
                 'CullDistance="300"/></node>')
    lines.append(f'<node class="Ntransform" name="pond" matrix="{matrix(POND_AT[0], WATER_LEVEL, POND_AT[1])}">'
                 f'<node class="Nwater" mesh="/world/water/pond.water" color="{colour(WATER, 1.0)}" '
                 'CullDistance="300"/></node>')
    lines.append('<node class="Nhud3d" name="caption">' + "".join(
        f'<node class="Ntextsegment" string="{text}" x="{x}" y="{y}" font="hei" color="{colour(CAPTION_COLOUR, 1.0)}"/>'
        for text, x, y in (CAPTION_LATIN, CAPTION_CHINESE)) + '</node>')
    lines.append(f'<node class="Nlensflare" name="sun" file="/world/effects/sun.lensflare" '
                 f'position="{SUN_AT[0]},{SUN_AT[1]},{SUN_AT[2]}" scale="1"/>')
    gx, gz = SIGN_AT
    lines.append(f'<node class="Ntransform" name="sign" matrix="{matrix(gx, terrain_height(gx, gz), gz)}">'
                 f'<node class="Nbbimage" RelativePosition="0,{SIGN_SIZE[1] / 2 + 0.8},0" '
                 f'Size="{SIGN_SIZE[0]},{SIGN_SIZE[1]},0" CullDistance="300">'
                 '<Skins value="/world/effects/sign.skin"/></node></node>')
    lines.append(f'<node class="Ntransform" name="lamp" matrix="{matrix(extent / 2, 30, extent / 2)}">'
                 '<node class="Npointlight" Diffuse="1,0.9,0.7" Range="60" Attenuation="0.05,0,0"/></node>')
    # The scene file's text is in the engine's internal code page.
    return ("\n".join(lines) + "\n").encode("cp936")


def write_sample(write):
    for face in SKY_FACES:
        write(f"{W}sky/{face}.png", solid(GROUND if face == "ny" else SKY))

    write(W + "sound/brook.wav", brook_wav())
    write(W + "terrain/height.png", png(SIDE, SIDE, height_sample, 0))
    write(W + "terrain/light.png", png(16, 16, lambda x, y: (255, 255, 255), 2))
    write(W + "terrain/grass.png", detail_texture(GRASS))
    write(W + "terrain/rock.png", detail_texture(ROCK))
    # Layer 0 (grass) takes whatever weight the later layers leave, so its
    # own map is empty; rock covers a band in the middle of each patch's
    # columns (32 x 32 per patch, one map for every patch).
    write(W + "terrain/alpha_grass.png", png(32, 32, lambda x, y: 0, 0))
    write(W + "terrain/alpha_rock.png", png(32, 32, lambda x, y: 255 if 12 <= x < 20 else 0, 0))
    write(W + "terrain/terrain.xml",
          TERRAIN_XML.format(cell=CELL, height=HEIGHT_SCALE, patches=PATCH * 4).encode("ascii"))

    for name, x, z, hx, height, hz in STONES:
        write(f"{W}models/{name}.model", block_model(hx, height, hz))
    write(W + "models/stone.png", detail_texture(STONE))
    write(W + "models/stone.texture", STONE_TEXTURE.encode("ascii"))
    write(W + "models/stone.texmap", STONE_TEXMAP.encode("ascii"))
    write(W + "models/stone.skin", STONE_SKIN.encode("ascii"))
    write(W + "models/world_textured.shader", SHADER.encode("ascii"))
    write(W + "models/banner.model", banner_bytes())
    write(W + "models/banner.png", detail_texture(BANNER_COLOUR))
    write(W + "models/banner.texture", STONE_TEXTURE.replace("stone", "banner").encode("ascii"))
    write(W + "models/banner.texmap", STONE_TEXMAP.replace("stone", "banner").encode("ascii"))
    write(W + "models/banner.skin", STONE_SKIN.replace("stone", "banner").encode("ascii"))

    write(W + "water/pond.water", pond_bytes())
    write(W + "water/tint.png", solid(WATER))
    write(W + "effects/sparks.ps", SPARKS_PS.encode("ascii"))
    write(W + "effects/spark_init.sc", SPARK_INIT.encode("ascii"))
    write(W + "effects/spark_update.sc", SPARK_UPDATE.encode("ascii"))
    write(W + "effects/spark.png", png(16, 16, spark_pixel, 2))
    write(W + "effects/smoke.png", detail_texture(SMOKE_COLOUR))
    write(W + "effects/smoke.texture", STONE_TEXTURE.replace("stone", "smoke").encode("ascii"))
    write(W + "effects/smoke.texmap", STONE_TEXMAP.replace("stone", "smoke").encode("ascii"))
    write(W + "effects/smoke.skin", SMOKE_SKIN.encode("ascii"))
    write(W + "effects/sun.lensflare", SUN_LENSFLARE.encode("ascii"))
    write(W + "effects/flare_sun.png", png(32, 32, flare_pixel(False), 2))
    write(W + "effects/flare_ring.png", png(32, 32, flare_pixel(True), 2))
    write(W + "effects/sign.png", png(32, 20, sign_pixel, 2))
    write(W + "effects/sign.texture", STONE_TEXTURE.replace("stone", "sign").encode("ascii"))
    write(W + "effects/sign.texmap", STONE_TEXMAP.replace("stone", "sign").encode("ascii"))
    write(W + "effects/sign.skin", SIGN_SKIN.encode("ascii"))
    write_walker(write)
    for name, ztest in (("text", "TRUE"), ("text_noz", "FALSE")):
        write(f"{W}models/{name}.shader", TEXT_SHADER.format(name=name, ztest=ztest).encode("ascii"))
    write(W + "config/engine.xml", ENGINE_XML.encode("ascii"))
    write(W + "config/guistyle.xml", GUISTYLE_XML.encode("ascii"))
    write(W + "world.3sg", scene())
