"""What characters show above their heads and the magic effects they play:

  site/config/chartag.xml      the ten head tag scenes and the 36 plate
                               colours (fontcolor ids 0 to 35)
  site/config/magiceffect.xml  magic effects: experience (157) and gold (156)
                               with floating numbers, the level-up effect,
                               the quality results 203 to 207, and the
                               numbers of a round's damage, HP and MP changes

The effects these name ("shengji", "pingzhisuccess01", "pingzhifail01",
"footdust") are rows of the effect table (strings.py); their sounds are
the effect sounds written there."""

# Colour ids by use (r, g, b): names of NPCs (0), players by name colour
# kind (1-4), monsters by level difference (6-10), neutral NPCs (15), monster
# kinds (16, 17, 35), the guild, stall and team lines (19, 21, 22), second
# lines (20), pets by kind (23-28), camp NPCs (29-31), camps (32, 33), NPC
# type 211 (34). The others stay for the scripts.
COLOURS = {
    0: (255, 255, 160), 1: (255, 255, 255), 2: (120, 200, 255), 3: (255, 160, 40), 4: (200, 80, 255),
    5: (200, 200, 200), 6: (150, 150, 150), 7: (80, 255, 80), 8: (255, 255, 0), 9: (255, 128, 0),
    10: (255, 0, 0), 11: (180, 180, 180), 12: (180, 180, 180), 13: (180, 180, 180), 14: (180, 180, 180),
    15: (0, 220, 220), 16: (255, 100, 180), 17: (255, 60, 60), 18: (180, 180, 180), 19: (160, 255, 160),
    20: (220, 220, 220), 21: (255, 220, 120), 22: (140, 200, 255), 23: (255, 255, 255), 24: (100, 255, 100),
    25: (80, 160, 255), 26: (200, 100, 255), 27: (255, 180, 0), 28: (230, 230, 230), 29: (0, 200, 0),
    30: (220, 0, 0), 31: (255, 255, 255), 32: (60, 160, 255), 33: (255, 60, 60), 34: (255, 200, 255),
    35: (255, 215, 0),
}

# Head tags: 0 in battle, 1 team leader, 2 to 6 quest marks, 7 left a
# battle, 8 and 9 spare. Each is a small scene hung on the tag transform of
# every character that shows it, so its nodes carry no name: a named node
# is one object of the whole client, found again instead of made anew.
TAG_NODES = {tag_id: '<node class="Ntransform" />' for tag_id in range(10)}

# (func, attributes)
MAGIC_EFFECTS = [
    (156, 'havevalue="1" color="0xFFD700" modetext="2"'),
    (157, 'havevalue="1" color="0x00FF80" modetext="1"'),
    (158, 'fx1="shengji" pos1="2" sound="/data/sound/effect_shengji.wav"'),
    (200, 'fx1="heal" pos1="0" havevalue="1" color="0x40FF40" modetext="0"'),
    (201, 'fx1="aura" pos1="1" fx2="heal" pos2="4" with2="0"'),
    (203, 'fx1="pingzhisuccess01" pos1="0"'),
    (204, 'fx1="pingzhisuccess01" pos1="0"'),
    (205, 'fx1="heal" pos1="1" havevalue="1" color="0xFFFFFF" modetext="2" sound="/data/sound/effect_heal.wav"'),
    (206, 'fx1="pingzhisuccess01" pos1="0"'),
    (207, 'fx1="pingzhifail01" pos1="0"'),
]
# A round's changes: the damage codes (a killing blow among them) float the
# HP lost in red, an HP change floats in green and an MP change in blue.
MAGIC_EFFECTS += [(code, 'havevalue="1" color="0xFF4030" modetext="0"')
                  for code in (16, 17, 26, 27, 29, 153, 154, 155, 159, 160, 161)]
MAGIC_EFFECTS += [(18, 'havevalue="1" color="0x40FF40" modetext="0"'),
                  (19, 'havevalue="1" color="0x4080FF" modetext="0"')]
MAGIC_EFFECTS.sort()


def xml(lines):
    return ('<?xml version="1.0" encoding="gb2312"?>\n' + "\n".join(lines) + "\n").encode("gb2312")


def write_sample(write):
    tags = ["<root>"]
    for tag_id in range(10):
        tags.append('    <tag id="%d">%s</tag>' % (tag_id, TAG_NODES[tag_id]))
    for colour_id in range(36):
        r, g, b = COLOURS[colour_id]
        tags.append('    <fontcolor id="%d" r="%d" g="%d" b="%d" />' % (colour_id, r, g, b))
    tags.append("</root>")
    write("site/config/chartag.xml", xml(tags))

    effects = ["<effects>"]
    for func, attributes in MAGIC_EFFECTS:
        effects.append('    <effect func="%d" %s />' % (func, attributes))
    effects.append("</effects>")
    write("site/config/magiceffect.xml", xml(effects))
