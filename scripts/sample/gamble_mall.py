"""The item mall, the gamble shop, the glass-ball shop and the rename
dialog's sample data.

  site/gui/item_mall.xml       the mall: seven category boxes, the goods grid
                               of ten cells with its ten rows of texts, the
                               page buttons and label, the cart of ten
                               cells, the costs, the buttons and the preview
  site/gui/gamable.xml         the gamble shop: its goods grid
  site/gui/glassball.xml       the glass-ball purchase: coin text, count,
                               OK and cancel
  site/gui/tradeglassball.xml  the glass-ball shop: its goods grid
  site/gui/vipRename.xml       the rename dialog: label, name edit, OK
  site/config/gamable.xml      the gamble shop's goods: three goods, the
                               second without a price (skipped), the third
                               without teasers
  scenarios/itemmall.scn       the game server's side of a mall visit: the
                               account, one category, a purchase

and, added to the tables the other modules write: the glass ball (item
60000, stacks of 50), a glass-ball good (stacks of 20 for 3 balls each),
the rename item (function 131), the glass-ball trader (NPC 3023, kind 17)
and the gambler (NPC 3024, kind 16), the mall's corner marks (icons 309 to
311), the texts, and the recharge address "MALL_RECHARGE_URL". The module
sorts before the modules whose tables it adds to."""
import struct

from sample import items, maps, strings

GUI = "site/gui/"
CONFIG = "site/config/"

GLASS_BALL, GLASS_GOOD, RENAME_ITEM, PLAIN_GOOD = 60000, 750, 751, 752
GLASS_TRADER, GAMBLER = 3023, 3024

maps.NPC_ROWS += [
    (GLASS_TRADER, 17, "\u7409\u7483\u5546\u4eba", 2, 48, 70, 0, 4),
    (GAMBLER, 16, "\u8d4c\u574a\u8001\u677f", 2, 52, 70, 0, 4),
]

items.ITEMS += [
    items.item(GLASS_BALL, "琉璃珠", 0x20000, "可以在琉璃商人处购物。", price=10, sold=1, count=50, icon=5),
    items.item(GLASS_GOOD, "灵石", 0x1000, "用琉璃珠买的灵石。", price=3, sold=1, count=20, icon=2),
    items.item(PLAIN_GOOD, "琉璃盏", 0x20000, "一件琉璃器。", price=7, sold=1, count=1, icon=3),
    items.item(RENAME_ITEM, "改名卡", 0x1000, "使用后可以修改角色名。", price=100, sold=1, count=1,
               funcs=[(131, 0, 0)], icon=4),
]

# The mall's corner marks on squares of the icon sheet: (icon, square).
MARK_ICONS = [(309, 1), (310, 2), (311, 3)]

MALL_STRINGS = [
    ("MALL_CART_FULL", "购物车已满。", 0, None),
    ("MALL_UNKNOWN_ITEM", "未知的商品。", 0, None),
    ("MALL_NO_EMPTY_SPACE", "背包空间不足。", 0, None),
    ("MALL_BUY_ITEM_MAKESURE_STR", "共需%d点、%d积分，赠送%d积分，确定购买吗？", 0, None),
    ("MALL_INPUT_A_NUM", "请输入购买数量：", 0, None),
    ("MALL_COUNT_ZERO", "这件商品已经卖完了。", 0, None),
    ("MALL_INPUT_INVALIDLY", "输入的数量无效。", 0, None),
    ("MALL_TRADE_FAILED_FOR_NUM", "商品库存不足，购买失败。", 0, None),
    ("MALL_RECHARGE_URL", "https://pay.ferrowyn.example/recharge", 0, None),
    ("STRING_ITEM_TIME_LIMITE", "使用期限：%s", 0, None),
    ("STRING_ITEM_TIME_LIMITE_online", "在线时限：%s", 0, None),
    ("STRING_GAMABLE_PRICE", "价格：%d个琉璃珠", 0, None),
    ("STRING_GAMABLE_BUY", "确定购买吗？", 0, None),
    ("STRING_GAMABLE_NOGLASS", "琉璃珠不够。", 0, None),
    ("STRING_BUY_GLASSBALL", "花费%d元宝购买%d个琉璃珠吗？", 0, None),
    ("STRING_INPUT_NUM_ERROR", "输入的数量不对。", 0, None),
    ("STRING_NEED_GLASSBALL", "琉璃珠不够。", 0, None),
    ("STRING_ITEM_BUY4GLASSBALL", "价格：%d个琉璃珠", 0, None),
    ("INVALID_NAME", "名字无效。", 0, None),
    ("RENAME_OK", "改名成功。", 0, None),
    ("RENAME_NAME_EXIST", "这个名字已经有人用了。", 0, None),
    ("RENAME_NAME_INVALID", "名字不合法。", 0, None),
    ("RENAME_UNKNOWN", "改名失败。", 0, None),
]


# The server's mall replies, which the world shows as hints (flag 2): their
# own wording replaces the general one, with the goods' name and the two
# sums where the replies carry them.
MALL_REPLIES = [
    ("MALL_CLOSED", "商城已关闭。", 2, None),
    ("MALL_AMOUNT_NOT_ENOUGH", "%s的库存不足。", 2, None),
    ("MALL_ERROR_WHEN_SQL", "商城出错，请稍后再试。", 2, None),
    ("MALL_POINT_NOT_ENOUGH", "点数不足。", 2, None),
    ("MALL_BONUS_NOT_ENOUGH", "积分不足。", 2, None),
    ("UNKONWN_MALL_ITEM", "没有这件商品。", 2, None),
    ("MALL_SHOPPING_OK", "购买成功，花费%d点、%d积分。", 2, None),
]


def _set_strings():
    known = {row[0] for row in strings.STRINGS}
    strings.STRINGS += [row for row in MALL_STRINGS if row[0] not in known]
    strings.STRINGS += MALL_REPLIES
    strings.EXTRA_ICONS.extend(MARK_ICONS)


def _window(ident, rect, body):
    return ('<?xml version="1.0" encoding="gb2312" ?>\n'
            '<window version="1" id="%s" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="%s" align="2,2,0,0" />\n%s</window>\n' % (ident, rect, body)).encode("cp936")


def _cell(ident, rect, count):
    return ('    <cell id="%s" cellwidth="38" cellheight="38" count="%d" rowspace="2" colspace="2">'
            '<rect value="%s" /></cell>\n' % (ident, count, rect))


def _button(ident, caption, x, y, w=60, h=24):
    return '    <button id="%s" caption="%s"><rect value="%d,%d,%d,%d" /></button>\n' % (ident, caption, x, y, w, h)


def _text(kind, ident, caption, x, y, w, h=18):
    return '    <%s id="%s" caption="%s"><rect value="%d,%d,%d,%d" /></%s>\n' % (kind, ident, caption, x, y, w, h, kind)


# The mall's goods grid: one column of ten cells at (10, 40), 40 pixels a
# row; each row's texts to the right of its cell.
MALL_GRID = (10, 40)
MALL_CART = (10, 470)


def mall_layout():
    body = ""
    for i in range(7):
        body += ('    <checkbox id="mall.checkbox.itemlist.type%d" caption="%d"><rect value="%d,8,40,24" />'
                 '</checkbox>\n' % (i, i, 10 + 44 * i))
    body += _cell("mall.cell.itemlist.item", "%d,%d,38,398" % MALL_GRID, 10)
    for row in range(10):
        y = MALL_GRID[1] + 40 * row
        body += _text("statictext", "mall.label.itemlist.name%d" % row, "", 54, y, 110)
        body += _text("label", "mall.label.price%d" % row, "list", 54, y + 18, 24)
        body += _text("statictext", "mall.label.itemlist.price%d" % row, "", 80, y + 18, 40)
        body += _text("label", "mall.label.Nowprice%d" % row, "now", 124, y + 18, 24)
        body += _text("statictext", "mall.label.itemlist.Nowprice%d" % row, "", 150, y + 18, 40)
        body += _text("label", "mall.label.bonus%d" % row, "bonus", 194, y + 18, 30)
        body += _text("statictext", "mall.label.itemlist.bonus%d" % row, "", 226, y + 18, 40)
        body += _text("label", "mall.label.Givebonus%d" % row, "gift", 270, y + 18, 24)
        body += _text("statictext", "mall.label.itemlist.Givebonus%d" % row, "", 296, y + 18, 40)
    body += _button("mall.button.itemlist.pageup", "&lt;", 10, 444, 40)
    body += _text("label", "mall.label.itemlist.page", "", 60, 448, 60)
    body += _button("mall.button.itemlist.pagedown", "&gt;", 130, 444, 40)
    body += _button("mall.button.itemlist.exit", "exit", 280, 444)
    body += _cell("mall.cell.cart.container", "%d,%d,398,38" % MALL_CART, 10)
    body += _text("statictext", "mall.cost.needPrice", "0", 10, 516, 60)
    body += _text("statictext", "mall.cost.needBonus", "0", 80, 516, 60)
    body += _text("statictext", "mall.cost.remainPrice", "0", 150, 516, 60)
    body += _text("statictext", "mall.cost.remainBonus", "0", 220, 516, 60)
    body += _text("statictext", "mall.cost.addBonus", "", 290, 516, 60)
    body += _button("mall.button.cart.recharge", "recharge", 10, 540)
    body += _button("mall.button.cart.clear", "clear", 80, 540)
    body += _button("mall.button.cart.buy", "buy", 150, 540)
    body += '    <window id="mall.window.preview"><rect value="420,40,160,240" /></window>\n'
    body += _button("mall.button.preview.rotateleft", "&lt;", 420, 290, 40)
    body += _button("mall.button.preview.revert", "reset", 470, 290)
    body += _button("mall.button.preview.rotateright", "&gt;", 540, 290, 40)
    return _window("mall", "-295,-290,590,580", body)


def gamable_layout():
    return _window("gamable", "-125,-90,250,180", _cell("gamable.cell.good", "10,30,238,118", 18))


def glassball_layout():
    body = (_text("statictext", "glassball.statictext.coin", "0", 10, 30, 100) +
            '    <edit id="glassball.edt.glassball" maxlength="3"><rect value="10,56,100,22" /></edit>\n' +
            _button("glassball.btn.ok", "OK", 20, 90) + _button("glassball.btn.cancel", "Cancel", 100, 90))
    return _window("glassball", "-90,-65,180,130", body)


def trade_glassball_layout():
    return _window("tradeglassball", "-125,-90,250,180", _cell("tradeglassbal.cell.good", "10,30,238,118", 18))


def rename_layout():
    body = (_text("label", "vipRename.window.label.name", "name", 10, 32, 50) +
            '    <edit id="vipRename.window.edit.name" maxlength="20"><rect value="64,30,150,22" /></edit>\n' +
            _button("vipRename.window.button.ok", "OK", 80, 64))
    return _window("vipRename", "0,0,230,100", body)


# The gamble shop's goods: the second has no price and is skipped, the third
# has no teasers.
GAMABLE_GOODS = """<?xml version="1.0" encoding="gb2312" ?>
<root>
    <good icon="1" price="5">
        <prompt value="可能开出宝石" />
        <prompt value="可能开出武器" />
        <prompt value="可能开出金币" />
    </good>
    <good icon="2">
        <prompt value="没有价格的商品" />
    </good>
    <good icon="3" price="12" />
</root>
"""


def mall_record(mall_id, name, desc, list_price, price, bonus, given, icon, mark, stock, parts, limit=0):
    """One good as the server sends it: the 44-byte head, name, description
    (both zero-terminated) and 12 bytes a part."""
    n = name.encode("cp936") + b"\0"
    d = desc.encode("cp936") + b"\0"
    head = struct.pack("<i4sBiiiiiHiiBi", mall_id, b"\0\0\0\0", len(n), list_price, price, bonus, given, icon,
                       len(d), mark, stock, len(parts), limit)
    assert len(head) == 44
    return head + n + d + b"".join(struct.pack("<ii4s", item, count, b"\0\0\0\0") for item, count in parts)


def tail_of(data):
    return '"' + "".join("\\x%02X" % b for b in data) + '"'


# Category 0 of the sample mall: the bracer (equipment, stock 5, mark 1)
# and a stack of arrows (unlimited stock).
MALL_GOODS = [
    mall_record(101, "铁护腕", "", 120, 100, 0, 5, 4, 1, 5, [(745, 1)]),
    mall_record(102, "箭矢包", "一包箭矢。", 30, 20, 10, 10, 2, 0, -1, [(744, 3)]),
]

SCENARIO = """\
# The game server's side of a mall visit: the client asks for the account
# (1000 points, 50 bonus points), then for category 0, which holds the
# bracer and the arrows; it buys two bracers (cart entry 9) and one pack of
# arrows (cart entry 8): the text lists the entries in cart order.
expect game CONNECTED
expect game GAME_HANDSHAKE
expect game MALL_OPEN
send game MALL_ACCOUNT points=1000 bonus=50
expect game MALL_LIST_ASK category=0
send game MALL_ITEM category=0 length=%(size)d count=%(count)d tail=%(tail)s
mark listed
expect game MALL_BUY length=12 tail="102,1;101,2\\x00"
mark bought
"""


def write_sample(write):
    _set_strings()
    write(GUI + "item_mall.xml", mall_layout())
    write(GUI + "gamable.xml", gamable_layout())
    write(GUI + "glassball.xml", glassball_layout())
    write(GUI + "tradeglassball.xml", trade_glassball_layout())
    write(GUI + "vipRename.xml", rename_layout())
    write(CONFIG + "gamable.xml", GAMABLE_GOODS.encode("cp936"))
    data = b"".join(MALL_GOODS)
    write("scenarios/itemmall.scn", (SCENARIO % {"size": len(data), "count": len(MALL_GOODS),
                                            "tail": tail_of(data)}).encode("ascii"))
