"""The maps and the NPC catalogue of the sample world:

  site/config/npc.xml        the NPC catalogue: the town's (map 2) NPCs and
                             one of another map; rows as NPC_ROWS lists them
  site/gui/map.xml           the area map: "map.window", its labels and the
                             dot map "map.dotmap.map" (MAP_RECT in the
                             window)
  site/gui/smallmap.xml      the small map: "smallmap.dotmap.smallmap"
                             (SMALL_RECT in the window) with its buttons
                             and labels; the window stands 220 pixels from
                             the right edge, clear of the columns the road
                             test reads the sky and fog at (60, 400, 740)
  site/level/town/town.png   the town's map picture: 128 x 128, one plain
                             TOWN_COLOUR
  site/skin/image/gui/dots.png  the dot styles' skin: one 16 x 16 plain
                             square per style, DOT_COLOURS in order

Both windows keep the default window layer, which the dots the maps add
at run time take too (a higher layer would draw the window over them).
GUI_STYLES gives the dot map a plain style and every dot style its square
of dots.png, the same in all four states."""
from . import site

GUI = "site/gui/"
TOWN_COLOUR = (90, 120, 160, 255)

# (style, colour): each style's square lies at x = 16 x its index.
DOT_COLOURS = [
    ("user_r", (250, 40, 40, 255)),
    ("userhint", (250, 250, 60, 255)),
    ("path_hint", (240, 240, 240, 255)),
    ("npc_normal", (40, 220, 40, 255)),
    ("npc_bank", (220, 140, 40, 255)),
    ("npc_businessman", (140, 60, 200, 255)),
    ("npc_skill", (60, 200, 220, 255)),
    ("npc_ore", (120, 80, 40, 255)),
    ("npc_quest_accept", (255, 200, 0, 255)),
    ("npc_quest_complete", (0, 160, 255, 255)),
    ("npc_quest_accept_re", (255, 120, 0, 255)),
    ("npc_quest_complete_re", (0, 90, 200, 255)),
    ("npc_quest_repeat", (200, 200, 200, 255)),
]

MAP_RECT = (10, 30, 400, 300)
SMALL_RECT = (8, 8, 128, 128)

# NPC_ID, NPC_TYPE_ID, FNAME (None: no attribute), MAP_ID, X, Z, DESCTYPE,
# FLAG. The ferryman stands on the road east of the user's entry cell
# (40, 62), within reach of the other players' walk.
NPC_ROWS = [
    (3001, 2, "\u6446\u6e21\u4eba", 2, 50, 62, 0, 0),     # the ferryman, plain
    (3002, 21, "\u957f\u8001", 2, 30, 70, 1, 0),          # the elder, a skill teacher
    (3003, 3, "\u94b1\u5e84\u8001\u677f", 2, 36, 56, 0, 0),  # the banker
    (3004, 12, "\u6742\u8d27\u5546", 2, 44, 70, 0, 0),    # a trader
    (3005, 4, "\u5b9d\u7bb1", 2, 60, 60, 0, 0),            # a treasure box: no dot
    (3006, 101, "\u77ff\u70b9", 2, 70, 40, 0, 0),          # an ore point: no dot
    (3007, 2, "\u9690\u58eb", 2, 20, 20, 0, 4),            # not listed (flag 4)
    (3008, 2, None, 3, 10, 10, 0, 0),                      # another map, no name
    (3009, 20, "\u5e2e\u4f1a\u7ba1\u7406\u5458", 2, 34, 66, 0, 4),  # the guild steward, not listed
]

DECL = '<?xml version="1.0" encoding="gb2312"?>\n'


def npc_xml():
    rows = []
    for dbid, kind, name, map_id, x, z, desc, flag in NPC_ROWS:
        named = ' FNAME="%s"' % name if name is not None else ""
        rows.append('  <row NPC_ID="%d" NPC_TYPE_ID="%d"%s MAP_ID="%d" X="%d" Z="%d" DIRECTION="2" BODY_ID="1" '
                    'NPCLEVEL="10" DESCTYPE="%d" FLAG="%d" CONTACTDIS="3"/>\n' % (dbid, kind, named, map_id, x, z,
                                                                               desc, flag))
    return (DECL + "<npc>\n" + "".join(rows) + "</npc>\n").encode("gb2312")


def rect(r):
    return "%d,%d,%d,%d" % r


MAP_XML = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="map.window" closebutton="1" helpbutton="0">
    <rect value="100,60,420,340" align="0,0,0,0" />
    <label id="map.label.name" caption=""><rect value="10,6,200,20" /></label>
    <label id="map.label.coordinate" caption=""><rect value="220,6,120,20" /></label>
    <label id="map.label.mouserect0" caption=""><rect value="0,0,1,1" /></label>
    <label id="map.label.mouse0" caption=""><rect value="0,0,1,1" /></label>
    <dotmap id="map.dotmap.map"><rect value="%s" /></dotmap>
</window>
""" % rect(MAP_RECT)

# The small map near the top-right corner, clear of the hint lines centred
# across the top.
SMALL_XML = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="smallmap.window" alwayshow="1" closebutton="0" helpbutton="0">
    <rect value="-210,0,144,190" align="1,0,0,0" />
    <dotmap id="smallmap.dotmap.smallmap"><rect value="%s" /></dotmap>
    <window id="smallMap.window.cover"><rect value="%s" /></window>
    <label id="smallmap.label.grid" caption=""><rect value="8,8,1,1" /></label>
    <label id="smallmap.label.mapname" caption=""><rect value="8,138,128,16" /></label>
    <label id="smallmap.label.coord" caption=""><rect value="8,154,128,16" /></label>
    <label id="smallmap.label.npctype" caption=""><rect value="8,170,70,16" /></label>
    <button id="smallmap.button.itemmall" caption=""><rect value="80,170,16,16" /></button>
    <button id="smallmap.btn.npcchange" caption=""><rect value="98,170,16,16" /></button>
    <button id="smallmap.btn.map" caption=""><rect value="116,170,16,16" /></button>
    <button id="smallmap.btn.zoomin" caption=""><rect value="0,8,8,16" /></button>
    <button id="smallmap.btn.zoomout" caption=""><rect value="0,28,8,16" /></button>
    <button id="smallmap.btn.shrinksmall" caption=""><rect value="0,48,8,16" /></button>
    <button id="smallmap.btn.shrinksmall2" caption=""><rect value="0,68,8,16" /></button>
    <window id="smallmap.window.shrink"><rect value="0,88,8,8" /></window>
</window>
""" % (rect(SMALL_RECT), rect((SMALL_RECT[0], SMALL_RECT[1], 1, 1)))


def dot_style(index, name):
    at = "%d, 0, 16, 16" % (16 * index)
    return f"""        <style name="{name}">
            <render mode="normal" />
            <image file="/data/skin/image/gui/dots.png" />
            <enable rect="{at}" />
            <disable rect="{at}" />
            <mouseon rect="{at}" />
            <mousedown rect="{at}" />
        </style>
"""


GUI_STYLES = {
    "dotmap": """        <style name="default">
            <render mode="normal" />
        </style>
""",
    "dot": "".join(dot_style(i, name) for i, (name, _) in enumerate(DOT_COLOURS)),
}


def write_sample(write):
    write("site/config/npc.xml", npc_xml())
    write(GUI + "map.xml", MAP_XML.encode("gb2312"))
    write(GUI + "smallmap.xml", SMALL_XML.encode("gb2312"))
    write("site/level/town/town.png", site.png(128, 128, lambda x, y: TOWN_COLOUR))
    # 256 pixels across (room for 16 styles), transparent past the last.
    write("site/skin/image/gui/dots.png", site.png(256, 16, lambda x, y: DOT_COLOURS[x // 16][1]
                                                   if x // 16 < len(DOT_COLOURS) else (0, 0, 0, 0)))
