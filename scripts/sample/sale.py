"""The sale board and the sale packet: sample data.

  site/gui/Sale.xml         the market of the players in view: eight
                            category check boxes, the name, price and time
                            orders, the search edit, seven rows (item cell,
                            name, price and record-time labels, the buy and
                            contact buttons and the "sold" text), the page
                            buttons, label and edit, refresh and clear
  site/gui/SalePacket.xml   the own sale packet: one grid of eight cells

and their texts in the string table. The goods of the sample players (Bo
and Cy, who come into view in the world population's scenario) are here
too, as the sale records their appearance carries: goods of several
categories, so that the board has something to list."""
import struct

from sample import strings

GUI = "site/gui/"

strings.STRINGS += [
    ("STRING_SALE_INPUT", "请输入售价：", 0, None),
    ("STRING_SALEITEM_PRICE", "售价：%d", 0, None),
]


def sale_record(item_id, slot, count, endure_max, price):
    """One good in its network form: the item record's head without a name
    or optional parts (id, slot, count, maximum, flag word 0), then the
    price."""
    return struct.pack("<IBHHHI", item_id, slot, count, endure_max, 0, price)


# Bo (21): a bronze sword (category 0), small pills (2), iron ore (4).
BO_GOODS = (sale_record(2, 0, 4800, 5000, 2000) + sale_record(101, 1, 5, 20, 50)
            + sale_record(301, 2, 20, 50, 30))
# Cy (22): a bronze helm (1), big pills (2) and a ruby (6).
CY_GOODS = (sale_record(4, 0, 4000, 4000, 900) + sale_record(102, 3, 2, 20, 80)
            + sale_record(201, 5, 1, 10, 600))

HEAD = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="%s" closebutton="1" helpbutton="0" windowz="3">
    <rect value="%s" align="2,2,0,0" />
"""

TYPE_NAMES = ["武器", "防具", "药品", "书籍", "材料", "其他", "杂物", "记录"]
SORT_NAMES = [("namesort", "名称"), ("pricesort", "价格"), ("timesort", "时间")]
ROW_TOP = 56
ROW_STEP = 44


def sale_layout():
    out = HEAD % ("sale", "-300,-230,600,460")
    for c, name in enumerate(TYPE_NAMES):
        out += ('    <checkbox id="sale.checkbox.type%d" caption="%s"><rect value="%d,6,66,20" /></checkbox>\n'
                % (c, name, 10 + 72 * c))
    for o, (key, name) in enumerate(SORT_NAMES):
        out += ('    <checkbox id="sale.checkbox.%s" caption="%s"><rect value="%d,30,60,20" /></checkbox>\n'
                % (key, name, 10 + 66 * o))
    out += '    <edit id="sale.edit.search"><rect value="220,30,150,20" /></edit>\n'
    out += '    <button id="sale.button.search" caption="搜索"><rect value="376,30,50,20" /></button>\n'
    for r in range(7):
        y = ROW_TOP + ROW_STEP * r
        out += ('    <cell id="sale.cell.item%d" cellwidth="38" cellheight="38" count="1" rowspace="0" colspace="0">'
                '<rect value="10,%d,38,38" /></cell>\n' % (r, y))
        out += '    <label id="sale.label.itemname%d" caption=""><rect value="54,%d,170,18" /></label>\n' % (r, y)
        out += '    <label id="sale.label.price%d" caption=""><rect value="54,%d,170,18" /></label>\n' % (r, y + 20)
        out += '    <label id="sale.label.date%d" caption=""><rect value="230,%d,170,18" /></label>\n' % (r, y)
        out += ('    <statictext id="sale.statictext.green%d" caption="已售出"><rect value="230,%d,80,18" />'
                '</statictext>\n' % (r, y + 20))
        out += ('    <button id="sale.button.buy%d" caption="购买"><rect value="420,%d,70,24" /></button>\n'
                % (r, y + 6))
        out += ('    <button id="sale.button.contact%d" caption="联系"><rect value="500,%d,70,24" /></button>\n'
                % (r, y + 6))
    bottom = ROW_TOP + ROW_STEP * 7 + 6
    out += '    <button id="sale.button.prevpage" caption="上页"><rect value="10,%d,50,22" /></button>\n' % bottom
    out += '    <edit id="sale.edit.page"><rect value="66,%d,40,22" /></edit>\n' % bottom
    out += '    <label id="sale.label.page" caption="/1"><rect value="110,%d,40,22" /></label>\n' % bottom
    out += '    <button id="sale.button.nextpage" caption="下页"><rect value="156,%d,50,22" /></button>\n' % bottom
    out += '    <button id="sale.button.refresh" caption="刷新"><rect value="420,%d,70,22" /></button>\n' % bottom
    out += '    <button id="sale.button.clear" caption="清空"><rect value="500,%d,70,22" /></button>\n' % bottom
    return (out + "</window>\n").encode("cp936")


def sale_packet_layout():
    out = HEAD % ("salepacket", "160,-120,180,110")
    out += ('    <cell id="salepacket.cell.item" cellwidth="38" cellheight="38" count="8" rowspace="2" colspace="2">'
            '<rect value="10,26,160,80" /></cell>\n')
    return (out + "</window>\n").encode("cp936")


def write_sample(write):
    write(GUI + "Sale.xml", sale_layout())
    write(GUI + "SalePacket.xml", sale_packet_layout())
