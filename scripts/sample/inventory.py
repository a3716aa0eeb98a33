"""The inventory's sample data:

  site/gui/item.xml   the inventory's layout: the item grid (six columns of
                      five cells), five page tabs, the money text, the stall
                      and give buttons

  scenarios/inventory.scn  the game server's side of entering with a few
                           items, a move, a split and a drop

and, added to the item table and the string table that items.py and
strings.py write, the items the inventory's tests use (a stack of at most
20, a uses counter, a container for that stack, a timed stack) and the
inventory's texts."""
from sample import items, strings

# The family code the container shares with what it may hold, and the
# container's capacity (its second function code).
CONTAINER_FAMILY = 90
CONTAINER_CAPACITY = 50

items.ITEMS += [
    items.item(701, "灵石", 0x20000, "可以装进灵石袋。", price=8, sold=2, count=20,
               funcs=[(CONTAINER_FAMILY, 0, 0)], icon=2, sound=3),
    items.item(702, "传音符", 0x8000000, "可以使用多次。", price=30, sold=6, count=1, icon=3, sound=3),
    items.item(703, "灵石袋", 0x2000000, "装灵石的袋子。", price=100, sold=20, count=1,
               funcs=[(CONTAINER_FAMILY, 0, 0), (CONTAINER_CAPACITY, 0, 0)], icon=4, sound=3),
    items.item(704, "限时药剂", 0x1000, "过期消失。", price=10, sold=2, count=20, icon=5, sound=3),
    items.item(705, "不可丢弃的信物", 0x40000, "", price=0, sold=0, count=1, flag=0x80, icon=1),
]

# Flag 0: every text goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("STRING_ITEM_LOCKED", "这个物品正在使用中。", 0, None),
    ("STRING_ITEM_USING", "物品正在交易中。", 0, None),
    ("STRING_STALL_ITEM_USING", "物品正在使用，不能移动。", 0, None),
    ("STRING_ITEM_GET", "获得%d个%s", 0, None),
    ("STRING_ITEM_LOSE", "失去%d个%s", 0, None),
    ("STRING_ITEM_USE_NUMBER_CHANGE", "%s还可以使用%d次", 0, None),
    ("STRING_EQUIP_BREAK", "%s已经损坏", 0, None),
    ("STRING_EQUIP_WARN", "%s快要损坏了", 0, None),
    ("INPUT_SPLIT_NUMBER", "请输入拆分的数量", 0, None),
    ("STRING_ITEM_DROP", "确定要丢弃这个物品吗？", 0, None),
    ("ITEM_CAN_NOT_DROP", "这个物品不能丢弃。", 0, None),
    ("STRING_STALL_BTN_BEGIN", "摆摊", 0, None),
    ("STRING_STALL_BTN_LOOK", "查看摊位", 0, None),
    ("STRING_STALL_TEAM", "组队时不能摆摊。", 0, None),
    ("STRING_STALL_NOTENOUGH_LV", "10级以后才能摆摊。", 0, None),
    ("ITEM_ADD_CANNOT_IN_BATTLING", "战斗中不能这样使用物品。", 0, None),
    ("SUCCESS_EQUIP_QULITY", "装备品质提升成功！", 0, None),
    ("FAILED_EQUIP_QULITY", "装备品质提升失败。", 0, None),
    ("UPGRADING_EQUIP_LOST", "装备在提升中损毁了。", 0, None),
    ("UPGRADING_EQUIP_SHOULD_LOST", "装备本应损毁，幸好保住了。", 0, None),
    ("SUCCESS_EQUIP_HOLE", "打孔成功！", 0, None),
    ("FAILED_EQUIP_HOLE", "打孔失败。", 0, None),
    ("MAKING_HOLE_EQUIP_LOST", "装备在打孔中损毁了。", 0, None),
    ("MAKING_HOLE_EQUIP_SHOULD_LOST", "装备本应在打孔中损毁。", 0, None),
    ("SUCCESS_EQUIP_GEM", "镶嵌成功！", 0, None),
    ("FAILED_EQUIP_GEM", "镶嵌失败。", 0, None),
    ("EMBEDDING_EQUIP_LOST", "装备在镶嵌中损毁了。", 0, None),
    ("EMBEDDING_EQUIP_SHOULD_LOST", "装备本应在镶嵌中损毁。", 0, None),
    ("SUCCESS_EQUIP_GEM_REMOVE", "宝石摘除成功！", 0, None),
    ("FAILED_EQUIP_GEM_REMOVE", "宝石摘除失败。", 0, None),
    ("TELPORT_CARD_HINT", "已记录传送点(%d,%d)", 0, None),
]

ITEM_XML = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="item" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-130,-160,260,320" align="2,2,0,0" />
%(tabs)s    <cell id="item.cell.item" cellwidth="38" cellheight="38" count="30" rowspace="2" colspace="2"><rect value="10,56,240,200" /></cell>
    <statictext id="item.statictext.money" caption="0"><rect value="10,262,150,20" /></statictext>
    <button id="item.button.stall" caption="stall"><rect value="10,288,70,24" /></button>
    <button id="item.button.give" caption="give"><rect value="90,288,70,24" /></button>
</window>
"""


def item_layout():
    tabs = "".join('    <checkbox id="item.checkbox.%d" caption="%d"><rect value="%d,28,44,22" /></checkbox>\n' %
                   (i, i + 1, 10 + 48 * i) for i in range(5))
    return (ITEM_XML % {"tabs": tabs}).encode("cp936")


def _packed(slot, item_id, count):
    # The network form of an item record: id, slot, count, maximum, flag
    # word (no name, no extras).
    import struct
    return struct.pack("<IBHHH", item_id, slot, count, 0, 0)


def inventory_record(entries):
    import struct
    body = b"".join(_packed(*e) for e in entries)
    return struct.pack("<HH", 298, len(body)) + body


SCENARIO = """\
# The game server's side of the inventory: entering with three items,
# a merge of 15 onto 18 (at most 20), a split of 7, a drop of slot 3.
expect game CONNECTED
expect game GAME_HANDSHAKE
send-raw game %s
send game ITEM_GOLD gold=1234567
expect game ITEM_MOVE_ASK source=0 target=1 count=0
send game ITEM_MOVE source=0 target=1 count=0
expect game ITEM_MOVE_ASK source=1 target=28 count=7
send game ITEM_MOVE source=1 target=28 count=7
expect game ITEM_DROP slot=3
send game ITEM_COUNT reason=9 slot=3 count=0
"""


def write_sample(write):
    write("site/gui/item.xml", item_layout())
    record = inventory_record([(0, 701, 15), (1, 701, 18), (3, 101, 5)])
    write("scenarios/inventory.scn", (SCENARIO % record.hex(" ")).encode("ascii"))
