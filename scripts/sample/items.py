"""The sample world's item database and game data tables, on the download
site (texts written in UTF-8 here, stored as code page 936):

  site/config/item.xml           every item, one element each
  site/config/item.bin           the same records as the binary cache (141
                                 packed little-endian bytes, the name and
                                 description led by 16-bit lengths, icon,
                                 sound and display value)
  site/config/itemInfoColor.xml  colours by colour id (0xRRGGBBAA)
  site/config/ItemSet.xml        item sets and their bonuses
  site/config/mob.xml            monsters (with their monster-book numbers)
  site/config/petCompound.xml    pet pairs that may be compounded
  site/config/level.xml          the select map, the town and the default
  site/config/logBook.xml        the log book's places
  site/config/exp.xml            experience and pet allowance per level
  site/config/missionstr.xml     quest text pieces with their codes"""
import struct

DECL = '<?xml version="1.0" encoding="gb2312"?>\n'


def gbk(text):
    return text.encode("gbk")


def esc(text):
    return (text.replace("&", "&amp;").replace('"', "&quot;")
            .replace("<", "&lt;").replace(">", "&gt;"))


def item(id, name, type, desc="", level=1, rare=0, price=0, sold=0, count=1, set_id=0, next_level=0,
         next_quality=0, occasion=0, target=0, conditions=(), funcs=(), flag=0x4, icon=0, sound=0, show=0):
    return dict(id=id, name=name, type=type, desc=desc, level=level, rare=rare, price=price, sold=sold,
                count=count, set_id=set_id, next_level=next_level, next_quality=next_quality, occasion=occasion,
                target=target, conditions=list(conditions), funcs=list(funcs), flag=flag, icon=icon,
                sound=sound, show=show)


# Kinds: 0x1 helm, 0x4 body, 0x200 weapon, 0x1000 expendable, 0x2000 skill
# book, 0x8000 teleport, 0x20000 material, 0x40000 quest, 0x100000 gem.
# Functions are (code, x, y); code 63 makes x the item's gem id.
ITEMS = [
    item(1, "新手木剑", 0x200, "初入江湖者的木剑。", rare=1, price=100, sold=20, count=3000,
         funcs=[(1, 0x2D0001, 512), (5, 12, 0)], icon=101, sound=3, show=1),
    item(2, "青铜剑", 0x200, "青铜铸成的剑。", level=10, rare=2, price=1500, sold=300, count=5000, set_id=1,
         next_quality=3, conditions=[(1, 10)], funcs=[(1, 0x2D0001, 512), (5, 40, 0)], flag=0x4 | 0x100,
         icon=102, sound=3, show=2),
    item(3, "精良青铜剑", 0x200, "", level=10, rare=3, price=3000, sold=600, count=5000, set_id=1,
         conditions=[(1, 10)], funcs=[(1, 0x2D0001, 512), (5, 55, 0)], flag=0x4 | 0x100 | 0x800, icon=102),
    item(4, "青铜盔", 0x1, "青铜打造的头盔。", level=10, rare=2, price=800, sold=160, count=4000, set_id=1,
         conditions=[(1, 10)], funcs=[(6, 15, 0)], icon=103),
    item(5, "青铜甲", 0x4, "青铜打造的铠甲。", level=10, rare=2, price=1200, sold=240, count=6000, set_id=1,
         conditions=[(1, 10), (2, 1)], funcs=[(6, 30, 0), (23, 50, 0)], icon=104),
    item(101, "小还丹", 0x1000, "恢复少量生命。", price=10, sold=2, count=20, target=1,
         funcs=[(23, 100, 0)], icon=201, sound=5),
    item(102, "大还丹", 0x1000, "恢复大量生命。", level=20, rare=1, price=60, sold=12, count=20, target=1,
         funcs=[(23, 500, 0)], icon=202, sound=5),
    # Used in a battle: the user escapes (function 25 with X value 7).
    item(103, "遁地符", 0x1000, "战斗中使用，脱离战斗。", price=20, sold=4, count=20, funcs=[(25, 7, 0)], icon=201),
    item(201, "红宝石", 0x100000, "镶嵌后提升力量。", rare=2, price=500, sold=100, count=10,
         funcs=[(0, 3, 0), (63, 17, 0)], icon=301),
    item(202, "蓝宝石", 0x100000, "镶嵌后提升智力。", rare=2, price=500, sold=100, count=10,
         funcs=[(3, 3, 0), (63, 18, 0)], icon=302),
    item(301, "铁矿石", 0x20000, "", price=5, sold=1, count=50, icon=401),
    item(401, "回城卷轴", 0x8000, "传送回城镇。", price=50, sold=10, count=20, funcs=[(81, 0, 2)], icon=501),
    item(501, "剑法入门", 0x2000, "学习基础剑法。", level=5, price=200, sold=40, count=1,
         funcs=[(30, 101, 1)], icon=601),
    item(601, "信件", 0x40000, "交给村长的信。", price=0, sold=0, count=1, flag=0x2, icon=701),
]

SETS = [
    dict(id=1, name="青铜套装", items=[2, 4, 5], bonuses={2: (6, 10, 0), 3: (0, 5, 0)}),
]

COLOURS = [(0, "ffffffff"), (1, "00ff00ff"), (2, "0080ffff"), (3, "c040ffff"), (5, "ffff00ff"),
           (9, "ff8000ff"), (10, "c0c0c0ff"), (11, "e0e0e0ff"), (12, "ffffffff"), (13, "ff0000ff"),
           (15, "00ff00ff"), (17, "808080ff"), (18, "00ff00ff"), (19, "00c0ffff"), (20, "ffffffff"),
           (21, "ffff00ff"), (22, "ff80ffff"), (23, "ff8000ff"), (24, "ff8000ff"), (25, "ff0000ff"),
           (26, "80ffffff"), (27, "80ffffff"), (28, "ffff80ff"), (29, "ffff80ff")]


def funcs_of(it):
    funcs = it["funcs"] + [(0, 0, 0)] * (8 - len(it["funcs"]))
    return funcs


def conditions_of(it):
    return it["conditions"] + [(0, 0)] * (3 - len(it["conditions"]))


def item_xml():
    out = [DECL, "<root>\n"]
    for it in ITEMS:
        attrs = [("id", it["id"]), ("nNextLvlId", it["next_level"]), ("nNextQualityId", it["next_quality"]),
                 ("setid", it["set_id"]), ("level", it["level"]), ("type", it["type"]), ("rare", it["rare"]),
                 ("price", it["price"]), ("price_sold_to_npc", it["sold"]), ("countorenduremax", it["count"]),
                 ("needoccasion", it["occasion"]), ("needtarget", it["target"])]
        for i, (kind, value) in enumerate(it["conditions"], 1):
            attrs += [("condition%d" % i, kind), ("conditionvalue%d" % i, value)]
        for i, (code, x, y) in enumerate(it["funcs"], 1):
            attrs += [("func%d" % i, code), ("valuex%d" % i, x), ("valuey%d" % i, y)]
        attrs += [("flag", it["flag"]), ("name", it["name"]), ("desc", it["desc"]), ("icon", it["icon"]),
                  ("sound", it["sound"]), ("show", it["show"])]
        out.append("  <item " + " ".join('%s="%s"' % (k, esc(str(v))) for k, v in attrs) + "/>\n")
    out.append("</root>\n")
    return gbk("".join(out))


def item_bin():
    out = bytearray()
    for it in ITEMS:
        conds = conditions_of(it)
        funcs = funcs_of(it)
        base = struct.pack("<IIIHBIBBIIHBH", it["id"], it["next_level"], it["next_quality"], it["set_id"],
                           it["level"], it["type"], it["rare"], 0, it["price"], it["sold"], it["count"],
                           it["occasion"], it["target"])
        base += bytes(kind for kind, _ in conds)
        base += struct.pack("<3I", *(value for _, value in conds))
        base += struct.pack("<8H", *(code for code, _, _ in funcs))
        base += struct.pack("<8i", *(x for _, x, _ in funcs))
        base += struct.pack("<8i", *(y for _, _, y in funcs))
        base += struct.pack("<2II", 0, 0, it["flag"])
        assert len(base) == 141
        out += base
        for text in (it["name"], it["desc"]):
            raw = gbk(text)
            out += struct.pack("<H", len(raw)) + raw
        out += struct.pack("<3H", it["icon"], it["sound"], it["show"])
    return bytes(out)


def colour_xml():
    lines = ['  <itemInfoColor id="%d" color="%s"/>\n' % c for c in COLOURS]
    return gbk(DECL + "<root>\n" + "".join(lines) + "</root>\n")


def set_xml():
    out = [DECL, "<root>\n"]
    for s in SETS:
        attrs = [("id", s["id"]), ("name", s["name"])]
        for pieces in sorted(s["bonuses"]):
            code, x, y = s["bonuses"][pieces]
            attrs += [("func%d" % pieces, code), ("valuex%d" % pieces, x), ("valuey%d" % pieces, y)]
        attrs += [("item%d" % i, v) for i, v in enumerate(s["items"], 1)]
        out.append("  <itemset " + " ".join('%s="%s"' % (k, esc(str(v))) for k, v in attrs) + "/>\n")
    out.append("</root>\n")
    return gbk("".join(out))


# Monster 6 is the one the login screen shows (as a pet it needs player
# level 30 to fight); the grey wolf (2) wears the
# sample's wolf look (2 in charlook.xml), as in the road's battle.
MOBS = [
    dict(id=1, lookat=1001, name="野兔", type=1, race=1, bookid=0, rare=1, icon=11, desc="温顺的野兔。"),
    dict(id=2, lookat=2, name="灰狼", type=1, race=1, bookid=1, rare=2, icon=12, strrank=3, desc="成群出没的狼。"),
    dict(id=3, lookat=1003, name="山贼", type=1, race=2, bookid=2, rare=2, icon=13, learnskill=1),
    dict(id=6, lookat=1006, name="小火龙", type=1, race=4, bookid=3, rare=5, icon=16, strrank=4, intrank=5,
         Resrank=3, desc="会喷火的小龙。", needlevel=30),
    dict(id=9, lookat=1009, name="山寨头目", type=2, race=2, bookid=4, rare=8, icon=19, desc="山贼的首领。"),
]


def mob_xml():
    out = [DECL, "<root>\n"]
    for m in MOBS:
        out.append("  <mobbase " + " ".join('%s="%s"' % (k, esc(str(v))) for k, v in m.items()) + "/>\n")
    out.append("</root>\n")
    return gbk("".join(out))


def pet_xml():
    pairs = [(1, 2), (2, 6), (3, 6), (3, 7)]
    return gbk(DECL + "<root>\n" + "".join('  <entry pet1="%d" pet2="%d"/>\n' % p for p in pairs) + "</root>\n")


def level_xml():
    return gbk(DECL + """<root>
  <level id="1" name="选角场景" tree="/data/level/select/select.3sg" lvl="/data/level/select/select.lvl"/>
  <level id="2" name="青石镇" tree="/data/level/town/town.3sg" lvl="/data/level/town/town.lvl"
         minimap="/data/level/town/town.png" battlefield="64,64" freePk="1">
    <battlemap name="/data/level/battle/grove.3sg"/>
    <battleBGM name="/sound/battle.wav"/>
    <loading stylename="loading_town"/>
  </level>
  <default name="未知地图" freePk="2">
    <loading stylename="loading1"/>
    <loading stylename="loading2"/>
  </default>
</root>
""")


def logbook_xml():
    return gbk(DECL + """<root>
  <log id="1" questID1="1001" condition1="1" nmapid="2" placename="青石镇" godSaid="一切从这里开始。"
       geography="平原" climate="温和" species="野兔、灰狼" boss="山寨头目" image="/data/image/logbook/town.png"
       image_rect="0,0,128,96"/>
  <log id="2" questID1="1002" questID2="1003" condition1="2" placename="后山"/>
</root>
""")


def exp_xml():
    lines = []
    exp = 100
    for level in range(1, 61):
        pets = 1 + level // 10
        lines.append('  <expinfo level="%d" exp="%d" petnum="%d"/>\n' % (level, exp, pets))
        exp = exp * 115 // 100 + 50
    return gbk(DECL + "<root>\n" + "".join(lines) + "</root>\n")


def mission_xml():
    texts = [
        (1, "|n0|，村长在等你。"),
        (2, "少侠|女侠"),
        (3, "请把|c2|信件|c0|交给|s7|村长|。"),
        (4, "|p1|报酬：|g0|文。"),
        (5, "打败|c4|山寨头目|c0|，|a2|！"),
    ]
    lines = ['  <mis id="%d" str="%s"/>\n' % (i, esc(t)) for i, t in texts]
    return gbk(DECL + "<misres>\n" + "".join(lines) + "</misres>\n")


def write_sample(write):
    write("site/config/item.xml", item_xml())
    write("site/config/item.bin", item_bin())
    write("site/config/itemInfoColor.xml", colour_xml())
    write("site/config/ItemSet.xml", set_xml())
    write("site/config/mob.xml", mob_xml())
    write("site/config/petCompound.xml", pet_xml())
    write("site/config/level.xml", level_xml())
    write("site/config/logBook.xml", logbook_xml())
    write("site/config/exp.xml", exp_xml())
    write("site/config/missionstr.xml", mission_xml())
