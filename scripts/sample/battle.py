"""The battle's data:

  site/gui/battlehint.xml        the battle hint: one label "battlehint.label"
  site/config/luaBattle.xml      battle map 1 on the arena with configured
                                 start coordinates for both sides' first
                                 slots, battle map 2 on the grove without
  site/level/battle/arena.3sg    the two battle scenes: a level configuration
  site/level/battle/grove.3sg    (fog, far plane) and a named ground node
  site/effect/path/path_battlestart.xml  the camera's flight at a battle's
                                 start: from behind the user up to the view
  site/effect/path/path_battlewin.xml    the camera's turn around a winner

  site/config/skillres.xml       the skill presentations the sample battles
                                 play: attack, defend, escape, a strike that
                                 is countered, a pet's send-out and a tame

The effects "battlewin", "battlelose", "battleend0" and "star", and those
of a round's playback ("renwu", the die modes', "battletame",
"battle_hit"), are rows of the effect table (strings.py)."""

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

BATTLEHINT_XML = HEAD + """<window version="1" id="battlehint" closebutton="0" helpbutton="0" windowz="4">
    <rect value="-100,60,200,28" align="2,0,0,0" />
    <label id="battlehint.label" caption=""><rect value="0,4,200,20" /></label>
</window>
"""

# Slots 0..4 (attackers' front row) and 15..19 (defenders') of the arena.
ARENA_COORDS = [(slot, -6.0, -4.0 + 2.0 * slot) for slot in range(5)] + \
               [(slot, 6.0, -4.0 + 2.0 * (slot - 15)) for slot in range(15, 20)]

def lua_battle_xml():
    lines = [HEAD.rstrip("\n"), "<root>",
             '    <luabattle id="1" battlemap="/data/level/battle/arena.3sg" battleBGM="battle1">']
    lines += ['        <coord pos="%d" x="%g" z="%g" />' % c for c in ARENA_COORDS]
    lines += ["    </luabattle>",
              '    <luabattle id="2" battlemap="/data/level/battle/grove.3sg" />',
              "</root>", ""]
    return "\n".join(lines)


def scene(name, fog):
    return ('<node class="Nlevelconfig"><fog near="20" far="120" color="%s" /><viewfrustum near="0.5" far="300" />'
            '</node>\n<node class="Ntransform" name="%s" />\n' % (fog, name))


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
          'type="snd_on_target" start="0.3" name="hit.wav"']),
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
    write(CONFIG + "luaBattle.xml", lua_battle_xml().encode("ascii"))
    write(CONFIG + "skillres.xml", skillres_xml().encode("ascii"))
    write("site/level/battle/arena.3sg", scene("arena", "(0.5,0.45,0.4)").encode("ascii"))
    write("site/level/battle/grove.3sg", scene("grove", "(0.3,0.5,0.3)").encode("ascii"))
    write("site/effect/path/path_battlestart.xml",
          camera_path([(0, -3, 2, -3), (1500, -10, 7, -10)], [(0, 0, 1, 0), (1500, 0, 0, 0)]).encode("ascii"))
    write("site/effect/path/path_battlewin.xml",
          camera_path([(0, 3, 2, 3), (1000, -3, 2, 3), (2000, -3, 2, -3)],
                      [(0, 0, 1, 0), (2000, 0, 1, 0)]).encode("ascii"))
