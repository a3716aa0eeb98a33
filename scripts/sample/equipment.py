"""The equipment's sample data (icons from the sample icon sheet, 0..5):

  site/gui/equip.xml            the character panel's equipment page: the
                                four panel tabs, the two set boxes, the
                                twelve part cells and the page's texts
  site/config/embed_effect.xml  the gem glows by attribute type: the glow
                                effects (named in texiao.xml) or glow
                                indexes of four levels each
  scenarios/equipment.scn       the game server's side of entering with the
                                sample player's equipment list

and, added to the item table, the string table and the effect table that
items.py and strings.py write, the items the sample player wears (a helm,
a one-handed and a two-handed weapon, an off-hand, a ring, a mount and a
body armour, each with the model id of the sample player's parts), three
gems whose attributes feed the glows, the equipment's texts and the glow
effects."""
import struct

from sample import items, strings

# Item ids.
HELM, SWORD, GREATSWORD, SHIELD, RING, HORSE, ARMOUR = 901, 902, 903, 904, 905, 906, 907
ATTACK_GEM, DEFENCE_GEM, HP_GEM = 911, 912, 913
# The gems' own ids (function 63) and their attribute entries: the
# function code is the attribute type (5 attack, 6 defence, 23 hp), a Y
# value of 1 makes it feed the glows. The level byte is what one gem adds.
GEM_IDS = {ATTACK_GEM: 40, DEFENCE_GEM: 41, HP_GEM: 42}

items.ITEMS += [
    # Model ids: the helm shows hair mesh 1 on the sample player's head part,
    # the armour body mesh 1, the mount rides look 4 (the horse).
    items.item(HELM, "铁盔", 0x1, "铁打的头盔。", count=3000, icon=1, show=1),
    items.item(SWORD, "短剑", 0x200, "单手剑。", count=3000, funcs=[(1, 0x2D0001, 1), (5, 20, 0)], icon=2,
               show=2),
    items.item(GREATSWORD, "巨剑", 0x200, "双手巨剑。", count=3000, funcs=[(1, 0x2D0001, 512), (5, 50, 0)],
               icon=3, show=3),
    items.item(SHIELD, "木盾", 0x400, "木制的盾牌。", count=3000, funcs=[(6, 10, 0)], icon=4, show=4),
    items.item(RING, "玉戒指", 0x100, "一枚玉戒指。", count=3000, icon=5, show=0),
    items.item(HORSE, "棕马", 0x800, "可以骑乘的马。", count=3000, icon=0, show=4),
    items.item(ARMOUR, "皮甲", 0x4, "皮制的铠甲。", count=3000, funcs=[(6, 20, 0)], icon=4, show=1),
    items.item(ATTACK_GEM, "攻击宝石", 0x100000, "镶嵌后武器发光。", level=3, count=10,
               funcs=[(5, 10, 1), (63, GEM_IDS[ATTACK_GEM], 0)], icon=1),
    items.item(DEFENCE_GEM, "防御宝石", 0x100000, "镶嵌后提升防御。", level=4, count=10,
               funcs=[(6, 10, 1), (63, GEM_IDS[DEFENCE_GEM], 0)], icon=1),
    items.item(HP_GEM, "生命宝石", 0x100000, "镶嵌后身上发光。", level=5, count=10,
               funcs=[(23, 10, 1), (63, GEM_IDS[HP_GEM], 0)], icon=1),
]

# Flag 0: every text goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("STRING_CANNOT_EQUIP", "这个物品不能装备。", 0, None),
    ("ITEM_UNIDENTIFY_NOUSE", "物品还没有鉴定，不能使用。", 0, None),
    ("EQUIP_ERROR_IN_TRADE", "交易中的物品不能装备。", 0, None),
    ("ITEM_BIND_EQUIPED", "装备后这个物品将被绑定，确定吗？", 0, None),
    ("STRING_CANNOT_FIX", "这个物品不能修理。", 0, None),
    ("EQUIP_ADD_CANNOT_IN_BATTLING", "战斗中不能这样使用物品。", 0, None),
]

# The glow effects: (name, duration 0 = lasts, needs a target, arrival).
GLOW_EFFECTS = ["gem_hp1", "gem_hp2", "gem_mp1", "gem_velocity1", "gem_critical1", "gem_gm1", "gem_pk",
                "gem_evil_pk", "gem_biaoqi"]
strings.EFFECTS += [(name, 0.0, 0, 0.0) for name in GLOW_EFFECTS]

# Each glow type: bone, then four (text, start, end) levels (the fourth
# level's end is not read). Levels of "attack" and the defences are glow
# indexes of the model's weapon and off-hand.
EMBED = [
    ("hp", "", [("gem_hp1", 1, 9), ("gem_hp2", 10, 19), ("gem_hp2", 20, 29), ("gem_hp2", 30, 0)]),
    ("mp", "", [("gem_mp1", 1, 9), ("gem_mp1", 10, 19), ("gem_mp1", 20, 29), ("gem_mp1", 30, 0)]),
    ("attack", "weapon", [("1", 1, 5), ("2", 6, 10), ("3", 11, 20), ("4", 21, 0)]),
    ("m_attack", "weapon", [("5", 1, 5), ("6", 6, 10), ("7", 11, 20), ("8", 21, 0)]),
    ("defence", "offhand", [("1", 1, 5), ("2", 6, 10), ("3", 11, 20), ("4", 21, 0)]),
    ("m_defence", "offhand", [("5", 1, 5), ("6", 6, 10), ("7", 11, 20), ("8", 21, 0)]),
    ("velocity", "foot", [("gem_velocity1", 1, 99), ("gem_velocity1", 100, 199), ("gem_velocity1", 200, 299),
                          ("gem_velocity1", 300, 0)]),
    ("critical_attack", "weapon", [("gem_critical1", 1, 99), ("gem_critical1", 100, 199),
                                   ("gem_critical1", 200, 299), ("gem_critical1", 300, 0)]),
    ("gm", "head", [("gem_gm1", 1, 9), ("gem_gm1", 10, 99), ("gem_gm1", 100, 999), ("gem_gm1", 1000, 0)]),
    ("pk", "head", [("gem_pk", 1, 1), ("", 0, -1), ("", 0, -1), ("", 2, 0)]),
    ("evil_pk", "head", [("gem_evil_pk", 1, 1), ("", 0, -1), ("", 0, -1), ("", 2, 0)]),
    ("biaoqi", "head", [("gem_biaoqi", 1, 1), ("", 0, -1), ("", 0, -1), ("", 2, 0)]),
    ("hit", "weapon", [("", 0, -1), ("", 0, -1), ("", 0, -1), ("", 1000000, 0)]),
    ("dodge", "foot", [("", 0, -1), ("", 0, -1), ("", 0, -1), ("", 1000000, 0)]),
]


def embed_xml():
    lines = ["<root>"]
    for kind, bone, levels in EMBED:
        attrs = ['type="%s"' % kind, 'bone="%s"' % bone]
        for i, (text, start, end) in enumerate(levels, 1):
            attrs.append('level_%d="%s"' % (i, text))
            attrs.append('level_%d_start="%d"' % (i, start))
            if i < 4:
                attrs.append('level_%d_end="%d"' % (i, end))
        lines.append("    <effect %s />" % " ".join(attrs))
    lines.append("</root>")
    return strings.xml(lines)


PARTS = ["helm", "mask", "body", "hand", "leg", "back", "foot", "weapon", "offhand", "necklace", "ring", "ride"]
# Cells in two columns beside the figure: parts 0..5 left, 6..11 right.
CELL = 38


def cell_rect(part):
    column, row = divmod(part, 6)
    return (10 + column * 190, 60 + row * (CELL + 6), CELL, CELL)


EQUIP_XML = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="equip" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-120,-180,240,360" align="2,2,0,0" />
%(tabs)s    <checkbox id="equip.checkbox.equip0" caption="1"><rect value="60,30,40,22" /></checkbox>
    <checkbox id="equip.checkbox.equip1" caption="2"><rect value="110,30,40,22" /></checkbox>
%(cells)s    <label id="equip.label.name" caption=""><rect value="60,60,120,18" /></label>
    <label id="equip.label.lvl" caption=""><rect value="60,80,120,18" /></label>
    <label id="equip.label.title" caption=""><rect value="60,100,120,18" /></label>
    <button id="equip.button.title" caption="title"><rect value="60,330,120,22" /></button>
%(properties)s</window>
"""

# The property texts and the point buttons between the two cell columns:
# (kind, id, x, y, w, h).
PROPERTY_CONTROLS = [
    ("label", "equip.label.ID", 52, 118, 70, 12), ("label", "equip.label.id_detail", 122, 118, 74, 12),
    ("label", "equip.label.rebirth", 52, 130, 70, 12), ("label", "equip.label.RP", 122, 130, 74, 12),
    ("label", "equip.label.drivepet", 52, 142, 70, 12), ("label", "equip.label.explore", 122, 142, 74, 12),
    ("statictext", "equip.statictext.hpvalue", 52, 156, 70, 12),
    ("statictext", "equip.statictext.mpvalue", 122, 156, 74, 12),
    ("progressbar", "char.progressbar.hp", 52, 170, 70, 6), ("progressbar", "char.progressbar.mp", 122, 170, 74, 6),
] + [control for row, name in enumerate(["str", "vit", "agi", "int"]) for control in [
    ("statictext", "equip.statictext.%s" % name, 52, 180 + 14 * row, 40, 12),
    ("statictext", "equip.statictext.%s_add" % name, 94, 180 + 14 * row, 30, 12),
    ("button", "equip.button.%sadd" % name, 126, 180 + 14 * row, 30, 12),
    ("button", "equip.button.%ssub" % name, 160, 180 + 14 * row, 30, 12),
]] + [
    ("statictext", "equip.statictext.%s" % name, 52 + 70 * (i % 2), 236 + 14 * (i // 2), 70 if i % 2 == 0 else 74, 12)
    for i, name in enumerate(["atk", "def", "skillatk", "skilldef", "vel", "hit", "dodge", "addpoint"])
] + [
    ("button", "equip.button.addpointok", 52, 294, 70, 16), ("button", "equip.button.addpointreset", 122, 294, 74, 16),
]


def property_controls():
    captions = {"button": {"add": "+", "sub": "-", "ok": "OK", "reset": "R"}}
    out = ""
    for kind, ident, x, y, w, h in PROPERTY_CONTROLS:
        caption = ""
        if kind == "button":
            caption = next(text for end, text in captions["button"].items() if ident.endswith(end))
        out += '    <%s id="%s" caption="%s"><rect value="%d,%d,%d,%d" /></%s>\n' % (kind, ident, caption, x, y, w, h,
                                                                                 kind)
    return out


def equip_layout():
    tabs = "".join('    <checkbox id="equip.checkbox.%d" caption="%d"><rect value="%d,4,50,22" /></checkbox>\n' %
                   (i, i + 1, 10 + 56 * i) for i in range(4))
    cells = "".join('    <cell id="equip.cell.%s" cellwidth="%d" cellheight="%d" count="1"><rect value="%d,%d,%d,%d" />'
                    '</cell>\n' % ((name, CELL, CELL) + cell_rect(part)) for part, name in enumerate(PARTS))
    return (EQUIP_XML % {"tabs": tabs, "cells": cells, "properties": property_controls()}).encode("cp936")


def _packed(slot, item_id, endure, holes=()):
    # The network form: id, slot, count or durability, maximum, flag word
    # (hole bytes 0..2 flagged 0x800 << k, each following in order).
    flag = 0
    for k, _ in enumerate(holes):
        flag |= 0x800 << k
    return struct.pack("<IBHHH", item_id, slot, endure, endure, flag) + bytes(holes)


# The sample player's equipment: set 0 a helm, armour with an hp gem, the
# one-handed sword with an attack gem, the shield, the ring and the horse;
# set 1 the two-handed sword.
EQUIPMENT = [(0, HELM, 3000, ()), (2, ARMOUR, 3000, (GEM_IDS[HP_GEM],)),
             (7, SWORD, 3000, (GEM_IDS[ATTACK_GEM],)), (8, SHIELD, 3000, ()), (10, RING, 3000, ()),
             (11, HORSE, 3000, ()), (19, GREATSWORD, 3000, ())]


def equip_list_bytes():
    return b"".join(_packed(*e) for e in EQUIPMENT)


def hex_tail(data):
    return '"' + "".join("\\x%02X" % b for b in data) + '"'


SCENARIO = """\
# The game server's side of the sample player's equipment: the list after
# entering, then a set switch asked for and confirmed.
send game EQUIP_LIST item_bytes=%(bytes)d tail=%(tail)s
expect game EQUIP_SWITCH_ASK set=1
send game SUIT_CHANGE id_key=11 id_index=1 suit=1
"""


# On the road the player's first set arrives after the world entry (no
# mount: the road's player walks).
ROAD_EQUIPMENT = """\
send game EQUIP_LIST item_bytes=%(bytes)d tail=%(tail)s
"""


def road_equipment():
    body = b"".join(_packed(*e) for e in EQUIPMENT if e[1] != HORSE and e[0] < 12)
    return ROAD_EQUIPMENT % {"bytes": len(body), "tail": hex_tail(body)}


def write_sample(write):
    write("site/gui/equip.xml", equip_layout())
    write("site/config/embed_effect.xml", embed_xml())
    body = equip_list_bytes()
    write("scenarios/equipment.scn", (SCENARIO % {"bytes": len(body), "tail": hex_tail(body)}).encode("ascii"))
