"""The battle's data:

  site/gui/battlehint.xml        the battle hint: one label "battlehint.label",
                                 its text light yellow and centred (a label's
                                 text is black unless its layout says); the
                                 hint stands centred between the own portrait
                                 (to y 120) and the buff bar (from y 160)
  site/gui/usercmd.xml           the command bar: eleven buttons, right of
                                 the combatant it serves (its window draws
                                 nothing)
  site/gui/audiencecmd.xml       the spectator bar: the button "audiencecmd.exit"
  site/effect/line01/            the command line: a thin bar 5.2134733 long
                                 along +z from the origin, with its skin
  site/config/luaBattle.xml      battle map 1 on the arena with configured
                                 start coordinates for both sides' first
                                 slots, battle map 2 on the grove without
  site/level/battle/arena.3sg    the two battle scenes: a level configuration
  site/level/battle/grove.3sg    (fog, far plane) and a named node holding
                                 the ground, a flat square of sand (arena)
                                 or grass (grove) around the battle's centre
  site/effect/path/path_battlestart.xml  the camera's flight at a battle's
                                 start: from behind the user up to the view
  site/effect/path/path_battlewin.xml    the camera's turn around a winner

  site/config/skillres.xml       the skill presentations the sample battles
                                 play: attack, defend, escape, a strike that
                                 is countered, a pet's send-out and a tame
  site/sound/hit.wav             the attack's hit

The effects "battlewin", "battlelose", "battleend0" and "star", and those
of a round's playback ("renwu", the die modes', "battletame",
"battle_hit"), are rows of the effect table (strings.py)."""

from sample import strings

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

BATTLEHINT_XML = HEAD + """<window version="1" id="battlehint" closebutton="0" helpbutton="0" windowz="4">
    <rect value="-100,126,200,28" align="2,0,0,0" />
    <label id="battlehint.label" caption="" capalignH="middle" capalignV="middle"><rect value="0,4,200,20" />
        <font color="255,224,96,255" /></label>
</window>
"""

# The hints of the command input (flag 0: to the chat log).
strings.STRINGS += [
    ("BATTLE_RAIDED", "你方被偷袭，本回合不能行动。", 0, None),
    ("PK_CAN_NOT_ESCAPE", "玩家对战中不能逃跑。", 0, None),
    ("TARGET_NO_ALLY", "不能以己方为目标。", 0, None),
    ("TARGET_NO_ENEMY", "不能以敌方为目标。", 0, None),
    ("TARGET_NO_PLAYER", "不能以玩家为目标。", 0, None),
    ("TARGET_NO_PET", "不能以宠物为目标。", 0, None),
    ("TARGET_NO_MONSTER", "不能以怪物为目标。", 0, None),
    ("REVIVE_NO_DEAD", "目标没有死亡。", 0, None),
    ("DISPEL_NO_BUFF", "目标没有可驱散的状态。", 0, None),
    ("BATTLE_SENDOUTPET_LV", "宠物等级不能高于人物等级%d级。", 0, None),
]

# Slots 0..4 (the attackers' players) and 15..19 (the defenders') of the
# arena. Attackers face -x and defenders +x, so the attackers stand on +x
# facing the defenders on -x.
ARENA_COORDS = [(slot, 6.0, -4.0 + 2.0 * slot) for slot in range(5)] + \
               [(slot, -6.0, -4.0 + 2.0 * (slot - 15)) for slot in range(15, 20)]

USERCMD_BUTTONS = ["attack", "defend", "protect", "skill", "item", "escape", "pet.sendout", "pet.callback",
                   "repeat", "user.auto", "pet.auto"]


# The bar's window goes to a point a little left of the combatant's middle
# and above it; it draws nothing itself, and its buttons stand
# USERCMD_LEFT pixels to the right of that point, clear of the combatant.
USERCMD_LEFT = 64
GUI_STYLES = {"window": """        <style name="usercmd">
            <render mode="null" />
        </style>
"""}


def usercmd_xml():
    lines = [HEAD.rstrip("\n"),
             '<window version="1" id="usercmd" style="usercmd" closebutton="0" helpbutton="0" windowz="3">',
             '    <rect value="100,100,%d,156" />' % (USERCMD_LEFT + 96)]
    for i, name in enumerate(USERCMD_BUTTONS[:9]):
        # The buttons show their command's icon through their style, no caption.
        lines.append('    <button id="usercmd.button.%s" caption=""><rect value="%d,%d,44,22" /></button>'
                     % (name, USERCMD_LEFT + 4 + 48 * (i % 2), 4 + 26 * (i // 2)))
    for name in USERCMD_BUTTONS[9:]:
        lines.append('    <button id="usercmd.button.%s" caption=""><rect value="0,0,32,32" /></button>' % name)
    lines += ["</window>", ""]
    return "\n".join(lines)


AUDIENCECMD_XML = HEAD + """<window version="1" id="audiencecmd" closebutton="0" helpbutton="0" windowz="3">
    <rect value="360,500,80,30" />
    <button id="audiencecmd.exit" caption=""><rect value="4,4,72,22" /></button>
</window>
"""

# The command line's model: a bar of this length along +z.
LINE_LENGTH = 5.2134733


def lua_battle_xml():
    lines = [HEAD.rstrip("\n"), "<root>",
             '    <luabattle id="1" battlemap="/data/level/battle/arena.3sg" battleBGM="battle1">']
    lines += ['        <coord pos="%d" x="%g" z="%g" />' % c for c in ARENA_COORDS]
    lines += ["    </luabattle>",
              '    <luabattle id="2" battlemap="/data/level/battle/grove.3sg" />',
              "</root>", ""]
    return "\n".join(lines)


def line_model(ws):
    """A thin box from z = 0 to z = LINE_LENGTH, 0.1 wide and high."""
    hx, h, l = 0.05, 0.1, LINE_LENGTH
    corners = [(-hx, 0, 0), (hx, 0, 0), (hx, 0, l), (-hx, 0, l), (-hx, h, 0), (hx, h, 0), (hx, h, l), (-hx, h, l)]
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
    return ws.model_bytes((0, h / 2, l / 2), (2 * hx, h, l), ws.mesh_bytes(positions, normals, uvs, triangles),
                          ["line01.skin"])


# The battle grounds: a flat square ARENA_SIZE across around the battle's
# centre, in cells of ARENA_CELL (fog is worked out at the vertices), one
# colour per scene.
ARENA_SIZE, ARENA_CELL = 80.0, 4.0
GROUNDS = {"arena": (150, 128, 88), "grove": (70, 110, 50)}
# Unlit, the texture's colour as it is (the shader lives with the site's
# shared shaders, as the town ground's does).
GROUND_SKIN = '!!L3SKIN Skin { shader = "battle_ground" textures = (("stone")) }'


def ground_model(ws, name):
    n = int(ARENA_SIZE / ARENA_CELL) + 1
    axis = [-ARENA_SIZE / 2 + ARENA_CELL * i for i in range(n)]
    positions = [(x, 0, z) for z in axis for x in axis]
    uvs = [((x - axis[0]) / ARENA_SIZE, (z - axis[0]) / ARENA_SIZE, 0) for x, _, z in positions]
    triangles = []
    for row in range(n - 1):
        for column in range(n - 1):
            a = row * n + column
            triangles += [(a, a + n + 1, a + 1), (a, a + n, a + n + 1)]
    mesh = ws.mesh_bytes(positions, [(0, 1, 0)] * len(positions), uvs, triangles)
    return ws.model_bytes((0, 0, 0), (ARENA_SIZE, 0.01, ARENA_SIZE), mesh, [name + "_ground.skin"])


def scene(name, fog):
    return ('<node class="Nlevelconfig"><fog near="20" far="120" color="%s" /><viewfrustum near="0.5" far="300" />'
            '</node>\n<node class="Ntransform" name="%s">'
            '<node class="Npolygonsoup" file="/data/level/battle/%s_ground.model" collision="0" CullDistance="-1"/>'
            '</node>\n' % (fog, name, name))


def camera_path(eye_keys, at_keys):
    def keys(values):
        return "".join('<key time="%d" x="%g" y="%g" z="%g" />' % k for k in values)
    return ('<camerapath ignoreparentrotation="1">\n'
            '  <eye><type interp="spline" repeat="clamp" />%s</eye>\n'
            '  <at><type interp="linear" repeat="clamp" />%s</at>\n'
            '</camerapath>\n' % (keys(eye_keys), keys(at_keys)))


# The presentations: base turns of stages and, per presentation id, the
# turn it plays (type 1: the alternate effect set).
SKILLRES_TURNS = [
    (1, "attack", [
        ('func="gototarget" duration="0.6"', []),
        ('func="setaction" para="11" duration="0.5" result="0.3"',
         ['type="eff_on_target" pos="1" start="0.3" duration="0.5" name="battle_hit"',
          'type="snd_on_target" start="0.3" name="/data/sound/hit.wav"']),
        ('func="goback" duration="0.6"', []),
    ]),
    (2, "defend", [('func="setaction" para="2" duration="0.3" result="0"', [])]),
    (3, "escape", [
        ('func="escape" duration="1.0"', []),
        ('func="goback" duration="1.0" limit="escapefail"', []),
    ]),
    (4, "countered strike", [
        ('func="gototarget" duration="0.6"', []),
        ('func="setaction" para="11" duration="0.5" result="0.3" affectedaction="6"',
         ['type="eff_on_affected" pos="1" start="0.3" name="battle_hit"']),
        ('func="counterstrike" duration="0.5" result="0.2" limit="counterstrike"', []),
        ('func="goback" duration="0.6"', []),
    ]),
    (5, "pet send-out", [('func="setaction" para="12" duration="0.3"', []), ('func="pet_sendout" duration="0.8"', [])]),
    (6, "tame", [('func="tame" duration="0.1" result="0"', [])]),
]
SKILLRES_RES = [(1, 1), (2, 2), (3, 3), (4, 4), (5, 5), (6, 6)]


def skillres_xml():
    lines = [HEAD.rstrip("\n"), "<skillres>"]
    for turn, name, stages in SKILLRES_TURNS:
        lines.append('    <turn id="%d" name="%s">' % (turn, name))
        for stage, effects in stages:
            if effects:
                lines.append("        <stage %s>" % stage)
                lines += ["            <effect %s />" % e for e in effects]
                lines.append("        </stage>")
            else:
                lines.append("        <stage %s />" % stage)
        lines.append("    </turn>")
    for res, turn in SKILLRES_RES:
        lines.append('    <res id="%d"><turnmod turn="%d" type="0" /></res>' % (res, turn))
    # The countered strike's alternate set: the hit shows on the attacker.
    lines.append('    <res id="7"><turnmod turn="4" type="0" /><turnmod turn="4" type="1">'
                 '<stage index="1" operate="modify" para="13" /></turnmod></res>')
    lines += ["</skillres>", ""]
    return "\n".join(lines)


def write_sample(write):
    write(GUI + "battlehint.xml", BATTLEHINT_XML.encode("ascii"))
    write(GUI + "usercmd.xml", usercmd_xml().encode("ascii"))
    write(GUI + "audiencecmd.xml", AUDIENCECMD_XML.encode("ascii"))
    from sample import world_scene as ws
    line = "site/effect/line01/"
    write(line + "line01.polygonsoup", line_model(ws))
    write(line + "line01.png", ws.detail_texture((255, 255, 255)))
    write(line + "line01.texture", ws.STONE_TEXTURE.replace("stone", "line01").encode("ascii"))
    write(line + "line01.texmap", ws.STONE_TEXMAP.replace("stone", "line01").encode("ascii"))
    write(line + "line01.skin", ws.STONE_SKIN.replace("stone", "line01").encode("ascii"))
    write(line + "world_textured.shader", ws.SHADER.encode("ascii"))
    write(CONFIG + "luaBattle.xml", lua_battle_xml().encode("ascii"))
    write(CONFIG + "skillres.xml", skillres_xml().encode("ascii"))
    write("site/sound/hit.wav", strings.wav(150.0, 0.2))
    for name, colour in GROUNDS.items():
        folder = "site/level/battle/"
        write(folder + name + "_ground.model", ground_model(ws, name))
        write(folder + name + "_ground.png", ws.solid(colour))
        write(folder + name + "_ground.texture",
              ws.STONE_TEXTURE.replace("stone", name + "_ground").encode("ascii"))
        write(folder + name + "_ground.texmap", ws.STONE_TEXMAP.replace("stone", name + "_ground").encode("ascii"))
        write(folder + name + "_ground.skin", GROUND_SKIN.replace("stone", name + "_ground").encode("ascii"))
    write("site/skin/shader/battle_ground.shader", ws.SHADER.replace("world_textured", "battle_ground").encode("ascii"))
    write("site/level/battle/arena.3sg", scene("arena", "(0.5,0.45,0.4)").encode("ascii"))
    write("site/level/battle/grove.3sg", scene("grove", "(0.3,0.5,0.3)").encode("ascii"))
    write("site/effect/path/path_battlestart.xml",
          camera_path([(0, -3, 2, -3), (1500, -10, 7, -10)], [(0, 0, 1, 0), (1500, 0, 0, 0)]).encode("ascii"))
    write("site/effect/path/path_battlewin.xml",
          camera_path([(0, 3, 2, 3), (1000, -3, 2, 3), (2000, -3, 2, -3)],
                      [(0, 0, 1, 0), (2000, 0, 1, 0)]).encode("ascii"))
