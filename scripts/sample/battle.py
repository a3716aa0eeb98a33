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

The effects "battlewin", "battlelose", "battleend0" and "star" are rows of
the effect table (strings.py)."""

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

BATTLEHINT_XML = HEAD + """<window version="1" id="battlehint" closebutton="0" helpbutton="0" windowz="4">
    <rect value="-100,60,200,28" align="2,0,0,0" />
    <label id="battlehint.label" caption=""><rect value="0,4,200,20" /></label>
</window>
"""

# Slots 0..4 (the attackers' players) and 15..19 (the defenders') of the
# arena. Attackers face -x and defenders +x, so the attackers stand on +x
# facing the defenders on -x.
ARENA_COORDS = [(slot, 6.0, -4.0 + 2.0 * slot) for slot in range(5)] + \
               [(slot, -6.0, -4.0 + 2.0 * (slot - 15)) for slot in range(15, 20)]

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


def write_sample(write):
    write(GUI + "battlehint.xml", BATTLEHINT_XML.encode("ascii"))
    write(CONFIG + "luaBattle.xml", lua_battle_xml().encode("ascii"))
    write("site/level/battle/arena.3sg", scene("arena", "(0.5,0.45,0.4)").encode("ascii"))
    write("site/level/battle/grove.3sg", scene("grove", "(0.3,0.5,0.3)").encode("ascii"))
    write("site/effect/path/path_battlestart.xml",
          camera_path([(0, -3, 2, -3), (1500, -10, 7, -10)], [(0, 0, 1, 0), (1500, 0, 0, 0)]).encode("ascii"))
    write("site/effect/path/path_battlewin.xml",
          camera_path([(0, 3, 2, 3), (1000, -3, 2, 3), (2000, -3, 2, -3)],
                      [(0, 0, 1, 0), (2000, 0, 1, 0)]).encode("ascii"))
