"""The gathering of the sample world, added to the tables of the modules
that run after this one (items.py, maps.py, strings.py) and to the road
(scenarios.py):

  801   a herb hoe: its first function code 42 names the gathering kind it
        serves (102, the herb point of user.py), its required level is the
        level the player needs in that profession, and its durability is
        what a gathering wears down.
  805   an ore pick, the tool of ore points (101); a gathering there yields
        iron ore (301, items.py).
  3031  an iron vein (an ore point, NPC kind 101) beside the ferryman's
        road, within reach of where the user stands after his shop.

road_gathering() is the road's step of the user's own gathering."""
import struct

from sample import items, maps, strings

TOOL_CODE = 42
ORE_POINT = 101
HERB_POINT = 102
ORE_PICK = 805
IRON_ORE = 301
IRON_VEIN = 3031

items.ITEMS += [
    items.item(801, "药锄", 0x200000, "采药用的锄头。", level=1, price=40, sold=8, count=100,
               funcs=[(TOOL_CODE, HERB_POINT, 0)], icon=6, sound=3),
    items.item(ORE_PICK, "矿镐", 0x200000, "采矿用的镐。", level=1, price=40, sold=8, count=100,
               funcs=[(TOOL_CODE, ORE_POINT, 0)], icon=6, sound=3),
]

# NPC_ID, NPC_TYPE_ID, FNAME, MAP_ID, X, Z, DESCTYPE, FLAG (maps.NPC_ROWS).
maps.NPC_ROWS += [(IRON_VEIN, ORE_POINT, "\u94c1\u77ff\u8109", 2, 50, 65, 0, 0)]

strings.STRINGS += [
    ("GATHER_STOP", "停止了采集。", 0, None),
]


def _bytes(data):
    return "".join("\\x%02X" % b for b in data)


# One profession record: type, sub-type, experience, experience limit and
# twelve words of learned recipes. A limit of 12100 is level 10 of mining,
# the level of the catalogue's NPCs.
def _profession(kind, limit):
    return struct.pack("<HIII", kind, 0, 0, limit) + bytes(48)


# One item of the bag: id, slot, count or durability, its maximum, flags.
def _item(item_id, slot, count, maximum=0):
    return struct.pack("<IBHHH", item_id, slot, count, maximum, 0)


# --- the user's own gathering on the road ----------------------------------
# After the ferryman's shop the server gives the user mining (the profession
# list), an ore pick in the first cell of the bag and the iron vein two
# cells away. The player clicks the vein: the client asks to gather with the
# pick, the server starts a gathering of 30 seconds and the wait bar fills;
# the player presses Escape at the window, which cancels it, and the client
# says so. A second click asks again; this gathering lasts a second and a
# half, the bar completes and the client asks for the next round with the
# pick; the server gives a piece of iron ore and stops the gathering.
ROAD_GATHERING = """\
send game PROFESSION_LIST count=1 tail="%(mining)s"
send game ITEM_LIST length=%(bag_bytes)d tail="%(bag)s"
send game NPC_APPEAR id_key=37 dbid=%(vein)d grid_x=50 grid_y=65 dest_x=50 dest_y=65
mark ore-vein-shown
expect game GATHER_BEGIN id_key=37 id_index=0 tool=0
send game GATHER_STARTED id_key=11 id_index=1 npc_key=37 kind=%(kind)d duration=30000
mark gathering-started
expect game GATHER_STOP
mark gathering-cancelled
expect game GATHER_BEGIN id_key=37 id_index=0 tool=0
send game GATHER_STARTED id_key=11 id_index=1 npc_key=37 kind=%(kind)d duration=1500
mark gathering-again
expect game GATHER_CONTINUE tool=0
mark gathering-finished
send game ITEM_GET reason=0 length=%(ore_bytes)d tail="%(ore)s"
send game GATHER_STOPPED id_key=11 id_index=1 reason=0
mark gathering-stopped
"""


def road_gathering():
    bag = _item(ORE_PICK, 0, 100, 100)
    ore = _item(IRON_ORE, 1, 1)
    return ROAD_GATHERING % {"mining": _bytes(_profession(ORE_POINT, 12100)), "bag": _bytes(bag),
                             "bag_bytes": len(bag), "vein": IRON_VEIN, "kind": ORE_POINT, "ore": _bytes(ore),
                             "ore_bytes": len(ore)}


def write_sample(write):
    pass
