"""The sample world map's scene (the level table's row 2, "town", and its
grid come from items.py and levels.py):

  site/level/town/town.3sg   the ground, lit objects in an Nconstpos
                                  group (one black, kept white by the level
                                  environment), and the level's
                                  configuration with fog, ambient light, one
                                  light, its view distance and its music
  site/level/town/ground.*   the ground: a flat, unlit grid square of
                             GROUND_SIZE units around the town at height 0,
                             one plain GROUND colour (model, skin, texture,
                             texture map, image)
  site/skin/shader/town_ground.shader
                             the ground's shader: the texture as it is,
                             without lighting (fog still applies)
  site/sound/music_town.wav  the town's music, the configuration's only
                             entry

The road test checks the world's screenshot against GROUND and FOG."""
from . import strings, world_scene

# Colours (0..255) the tests rely on.
GROUND = (110, 140, 70)
FOG = (0.55, 0.65, 0.8)
FOG_NEAR, FOG_FAR = 20, 120
# The ground reaches far past the fog's end on every side of the town
# (0..64 in x and z), so the horizon is ground under full fog.
GROUND_SIZE = 2000.0
TOWN_CENTRE = (32.0, 32.0)
GROUND_CELL = 4
TOWN_MUSIC = "/data/sound/music_town.wav"

TOWN_3SG = """<node class="Group" name="town">
  <node class="Ntransform" name="ground">
    <node class="Npolygonsoup" file="/data/level/town/ground.model" collision="1" CullDistance="-1"/>
  </node>
</node>
<node class="Nconstpos" name="lamps">
  <node class="Ntransform" name="lamp1" NodeColor="0.9, 0.8, 0.5, 1"/>
  <node class="Ntransform" name="lamp2" NodeColor="0, 0, 0, 1"/>
</node>
<node class="Nlevelconfig" name="config">
  <fog near="%d" far="%d" color="(%g,%g,%g)"/>
  <ambient color="(0.6,0.6,0.6)"/>
  <light type="3"><diffuse value="1,0.95,0.85,1"/></light>
  <viewfrustum near="0.5" far="150"/>
  <BGMusic value="%s"/>
</node>
""" % (FOG_NEAR, FOG_FAR, FOG[0], FOG[1], FOG[2], TOWN_MUSIC)

GROUND_SHADER = world_scene.SHADER.replace("world_textured", "town_ground")
GROUND_SKIN = '!!L3SKIN Skin { shader = "town_ground" textures = (("ground")) }'


def ground_axis():
    """Where the ground's grid lines lie along x or z: every GROUND_CELL
    units over the town, then ever wider steps out to GROUND_SIZE. Fog is
    worked out at the vertices, so near the player they must lie close
    together for the ground to show its colour there."""
    cx, _ = TOWN_CENTRE
    half = GROUND_SIZE / 2
    inner = [float(x) for x in range(0, 65, GROUND_CELL)]
    outer = [cx - half + 500 * k for k in (0, 1)] + [-218.0, -93.0, -30.0]
    return outer + inner + [2 * cx - x for x in reversed(outer)]


def ground_model():
    """A flat grid facing up at height 0, centred on the town."""
    axis = ground_axis()
    n = len(axis)
    positions = [(x, 0, z) for z in axis for x in axis]
    normals = [(0, 1, 0)] * len(positions)
    first, last = axis[0], axis[-1]
    uvs = [((x - first) / (last - first), (z - first) / (last - first), 0) for x, _, z in positions]
    triangles = []
    for row in range(n - 1):
        for column in range(n - 1):
            a = row * n + column
            triangles += [(a, a + n + 1, a + 1), (a, a + n, a + n + 1)]
    cx, cz = TOWN_CENTRE
    mesh = world_scene.mesh_bytes(positions, normals, uvs, triangles)
    return world_scene.model_bytes((cx, 0, cz), (last - first, 0.01, last - first), mesh, ["ground.skin"])


def write_sample(write):
    write("site/level/town/town.3sg", TOWN_3SG.encode("ascii"))
    write("site/level/town/ground.model", ground_model())
    write("site/level/town/ground.png", world_scene.solid(GROUND))
    write("site/level/town/ground.texture", world_scene.STONE_TEXTURE.replace("stone", "ground").encode("ascii"))
    write("site/level/town/ground.texmap", world_scene.STONE_TEXMAP.replace("stone", "ground").encode("ascii"))
    write("site/level/town/ground.skin", GROUND_SKIN.encode("ascii"))
    write("site/skin/shader/town_ground.shader", GROUND_SHADER.encode("ascii"))
    write("site/sound/music_town.wav", strings.wav(196.0, 1.0))
