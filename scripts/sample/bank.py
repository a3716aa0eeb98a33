"""The sample data of the bank and the dialogs around it:

  site/gui/bank.xml           the bank: five page tabs and a grid of 30
  site/gui/home_bank.xml      the house item box: three page tabs and a
                              grid of 30
  site/gui/fish.xml           the container window: one cell
  site/gui/disenchant.xml     disenchanting: the equipment cell, four
                              material cells with name and count labels,
                              the product, two tool cells, the place text
                              and OK
  site/gui/vipTeleport.xml    the teleport item's name prompt
  site/gui/MallItemBuyTestPopMenu.xml   the item mall's buy / try-on menu
  scenarios/bank.scn          the game server's side of a bank visit
  scenarios/home_box.scn      the game server's side of the house item box

and, added to the tables the other modules write: a fish basket (a
container of 300 fish) and its fish (a stack of at most 99), the dust and
crystal a disenchant yields and needs, the two disenchanting tools, an
equipment of levels 25, 29 and 30 to break down, a teleport charm (function
127), a token the house box refuses (flag 0x20), the
disenchant recipe (profession 212: materials 1 and 2, the equipment level
range from its fifth and sixth material words: 20, width 10) and the texts.
The banker is NPC 3003 of the maps module. The module sorts before the
modules whose tables it adds to, which write them later."""
from sample import items, recipes, strings

GUI = "site/gui/"

FISH_BASKET, FISH, DUST, CRYSTAL, HAMMER, CHISEL, GREAVES, TELEPORT_CHARM = 850, 851, 852, 853, 854, 855, 856, 857
# Equipment at the edges of the recipe's level range, and a tradeable token
# a house box refuses (flag 0x20).
OLD_GREAVES, WORN_GREAVES, GUILD_TOKEN = 858, 859, 860
DISENCHANT = 212
# Function codes: a container and its content share the first one; the
# container's second code is its capacity. Tools carry code 40 (or 41) with
# X = the profession and Y = the seconds they save.
items.ITEMS += [
    items.item(FISH_BASKET, "鱼篓", 0x2000000, "装鱼的篓子。", price=100, sold=20, count=1,
               funcs=[(91, 0, 0), (300, 0, 0)], icon=2),
    items.item(FISH, "鲜鱼", 0x1000, "刚钓上来的鱼。", price=5, sold=1, count=99, funcs=[(91, 0, 0)], icon=1),
    items.item(DUST, "魔尘", 0x20000, "分解装备得到的材料。", price=10, sold=2, count=20, icon=1),
    items.item(CRYSTAL, "分解晶石", 0x20000, "分解装备所需。", price=30, sold=6, count=20, icon=3),
    items.item(HAMMER, "分解锤", 0x20000, "分解用的工具。", level=1, price=200, sold=40, count=100,
               funcs=[(40, DISENCHANT, 2)], icon=4),
    items.item(CHISEL, "分解凿", 0x20000, "分解用的工具。", level=1, price=200, sold=40, count=100,
               funcs=[(41, DISENCHANT, 1)], icon=4),
    items.item(GREAVES, "皮护胫", 0x10, "皮制的护胫。", level=25, rare=1, price=600, sold=120, count=100, icon=4),
    items.item(TELEPORT_CHARM, "千里符", 0x1000, "传送到好友身边。", price=50, sold=10, count=1,
               funcs=[(127, 0, 0)], icon=5),
    items.item(OLD_GREAVES, "旧护胫", 0x10, "", level=29, rare=1, price=600, sold=120, count=100, icon=4),
    items.item(WORN_GREAVES, "破护胫", 0x10, "", level=30, rare=1, price=600, sold=120, count=100, icon=4),
    items.item(GUILD_TOKEN, "帮派信物", 0x40000, "只能随身携带。", count=1, flag=0x4 | 0x20, icon=3),
]

recipes.RECIPES += [
    recipes.recipe(1, DISENCHANT, "装备分解", "把装备分解成材料。", sub=1, exp=0,
                   materials=[(DUST, 3), (CRYSTAL, 1), (0, 0), (0, 0), (20, 0), (10, 0)],
                   products=[(DUST, 100), (0, 0), (0, 0)], time=10, icon1=4, icon2=1),
]

STORAGE_STRINGS = [
    ("STRING_BANK_FULL", "仓库已满。", 0, None),
    ("HOME_TRADE_CANNOT_DEPOSIT", "这个物品不能存入房屋。", 0, None),
    ("ENDURE_NOT_FULL", "装备耐久不满，不能分解。", 0, None),
    ("DISENCHANT_MUST_EQUIP", "只能分解装备。", 0, None),
    ("DISENCHANT_EQUIP_LVL_ERROR", "装备等级不符合配方。", 0, None),
    ("DISENCHANT_EQUIP_RARE_ERROR", "普通装备不能分解。", 0, None),
    ("STRING_DISENCHNAT_PLACE", "请到%s处分解。", 0, None),
    ("INVALID_NAME", "名字不合法。", 0, None),
    ("NO_FIND_VIPITEM_TELEPORT_ANY", "没有可用的传送物品。", 0, None),
]


def _set_strings():
    # Texts another module already has keep its wording ("STRING_NEED_MONEY"
    # and "STRING_ITEM_FULL" come with the shops).
    known = {row[0] for row in strings.STRINGS}
    strings.STRINGS += [row for row in STORAGE_STRINGS if row[0] not in known]


def _window(ident, rect, body, close=1):
    return ('<?xml version="1.0" encoding="gb2312" ?>\n'
            '<window version="1" id="%s" closebutton="%d" helpbutton="0" windowz="3">\n'
            '    <rect value="%s" align="2,2,0,0" />\n%s</window>\n' % (ident, close, rect, body)).encode("cp936")


def _cell(ident, rect, count):
    return ('    <cell id="%s" cellwidth="38" cellheight="38" count="%d" rowspace="2" colspace="2">'
            '<rect value="%s" /></cell>\n' % (ident, count, rect))


def _tabs(prefix, count):
    return "".join('    <checkbox id="%s.checkbox.%d" caption="%d"><rect value="%d,28,44,22" /></checkbox>\n' %
                   (prefix, i, i + 1, 10 + 48 * i) for i in range(count))


def bank_layout():
    return _window("bank", "-130,-150,260,270", _tabs("bank", 5) + _cell("bank.cell.item", "10,56,240,200", 30))


def home_bank_layout():
    return _window("home_bank", "-130,-150,260,270",
                   _tabs("home_bank", 3) + _cell("home_bank.cell.item", "10,56,240,200", 30))


def fish_layout():
    return _window("fish", "0,0,180,80", _cell("fish.cell", "70,26,38,38", 1))


def disenchant_layout():
    body = _cell("disenchant.cell.equip", "10,30,38,38", 1)
    for i in range(1, 5):
        y = 76 + 42 * (i - 1)
        body += _cell("disenchant.cell.Material%d" % i, "10,%d,38,38" % y, 1)
        body += ('    <label id="disenchant.label.MaterialName%d" caption=""><rect value="56,%d,110,18" /></label>\n'
                 % (i, y))
        body += ('    <label id="disenchant.label.MaterialCount%d" caption=""><rect value="56,%d,110,18" /></label>\n'
                 % (i, y + 20))
    body += (_cell("disenchant.cell.Product", "200,30,38,38", 1) +
             _cell("disenchant.cell.Tool1", "200,120,38,38", 1) +
             _cell("disenchant.cell.Tool2", "200,166,38,38", 1) +
             '    <statictext id="disenchant.statictext.pos" caption=""><rect value="10,250,230,20" /></statictext>\n'
             '    <button id="disenchant.button.ok" caption="OK"><rect value="100,276,60,24" /></button>\n')
    return _window("disenchant", "-125,-155,250,310", body)


def teleport_layout():
    body = ('    <statictext id="vipTeleport.window.label.name" caption="name"><rect value="10,30,60,20" /></statictext>\n'
            '    <edit id="vipTeleport.window.edit.name"><rect value="76,28,130,22" /></edit>\n'
            '    <button id="vipTeleport.window.button.ok" caption="OK"><rect value="80,60,60,24" /></button>\n')
    return _window("vipTeleport.window", "-110,-50,220,100", body)


def popup_layout():
    body = ('    <button id="ItemListPopMenu.button.buy" caption="buy"><rect value="4,4,72,22" /></button>\n'
            '    <button id="ItemListPopMenu.button.test" caption="try on"><rect value="4,30,72,22" /></button>\n')
    return _window("ItemListPopMenu", "0,0,80,56", body, close=0)


BANK_SCENARIO = """\
# The game server's side of a bank visit (the client entered and talks to
# the banker): the bank holds 15 and 18 fish on page 0 and a basket in
# slot 40; the player deposits the stack of inventory slot 0 into bank
# slot 2, moves 15 onto 18 (20 and 13 stay), withdraws slot 40 into
# inventory slot 5, and the server takes the fish of bank slot 1 away.
expect game CONNECTED
expect game GAME_HANDSHAKE
send game ITEM_BANK count=%(size)d tail=%(tail)s
expect game BANK_DEPOSIT_ASK slot=0 bank=2
send game ITEM_DEPOSIT a=0 b=2
expect game BANK_MOVE_ASK from=0 to=1
send game BANK_MOVE from=0 to=1
expect game BANK_WITHDRAW_ASK bank=40 slot=5
send game ITEM_WITHDRAW a=40 b=5
send game BANK_ABANDON slot=1 item=%(fish)d
"""

HOME_SCENARIO = """\
# The game server's side of the house item box: a house of 45 item slots
# whose keys bear lock number 77, a deposit from inventory slot 3 (the key
# in slot 10), a withdrawal of box slot 0 and a move inside the box.
expect game CONNECTED
expect game GAME_HANDSHAKE
send game HOME_QUERY id=7 zone=3 address=9 rental=100 last_pay=1000000 balance=250 item_max=45 pet_max=4 lock=77 item0_id=%(fish)d item0_slot=0
expect game HOME_DEPOSIT_ITEM_ASK slot=3 box=1 key=10
send game HOME_DEPOSITITEM zone=3 address=9 slot=3 box=1
expect game HOME_WITHDRAW_ITEM_ASK box=0 slot=0 key=10
expect game HOME_MOVE_ITEM_ASK from=1 to=2 key=10
send game HOME_MOVEITEM zone=3 address=9 from=1 to=2
"""


def _bank_tail():
    import struct
    # The network form of three records: id, slot, count, maximum, flag word.
    data = b"".join(struct.pack("<IBHHH", item, slot, count, 0, 0)
                    for item, slot, count in [(FISH, 0, 15), (FISH, 1, 18), (FISH_BASKET, 40, 1)])
    return len(data), '"' + "".join("\\x%02X" % b for b in data) + '"'


def write_sample(write):
    _set_strings()
    write(GUI + "bank.xml", bank_layout())
    write(GUI + "home_bank.xml", home_bank_layout())
    write(GUI + "fish.xml", fish_layout())
    write(GUI + "disenchant.xml", disenchant_layout())
    write(GUI + "vipTeleport.xml", teleport_layout())
    write(GUI + "MallItemBuyTestPopMenu.xml", popup_layout())
    size, tail = _bank_tail()
    write("scenarios/bank.scn", (BANK_SCENARIO % {"size": size, "tail": tail, "fish": FISH}).encode("ascii"))
    write("scenarios/home_box.scn", (HOME_SCENARIO % {"fish": FISH}).encode("ascii"))
