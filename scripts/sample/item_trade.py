"""The stall, the stall buyer's view and the player trade: sample data.

  site/gui/stall.xml        the own stall: name and advertisement edits, 20
                            item cells (five columns of four) and 5 pet
                            cells, the start, cancel and renew buttons
  site/gui/stall_buy.xml    another player's stall: title, advertisement
                            log, 20 item and 5 pet cells, the price edit and
                            the buy button
  site/gui/tradeplayer.xml  the player trade: the title, the other side's
                            12 item cells, 3 pet cells, gold, goods and ok
                            labels above; the own side's 12 item cells, 3
                            pet cells, gold edit, goods check box and the ok
                            button below
  site/script/client/stall_trade.lua  the scripts the three dialogs call
                            (CallBack.canStall, CallBack.PlayerTradePet,
                            CallBack.StallPetIndex and the ItemManager stall
                            and trade functions); each keeps a line in
                            StallTradeLog, and StallAllowed = false makes
                            canStall refuse

and their texts in the string table. The tradeable items are the default
ones (the item table's flag 0x4, items.py); the keepsake 705 (inventory.py)
and the seal 706 below cannot be traded. The module's name sorts before
items.py, so the seal joins the item table before it is written."""
from sample import items, strings

GUI = "site/gui/"

# An item without the trade flag.
UNTRADEABLE_SEAL = 706
items.ITEMS += [
    items.item(UNTRADEABLE_SEAL, "师门印信", 0x40000, "不能交易的信物。", price=0, sold=0, count=1, flag=0x0, icon=1),
]

# Flag 0: every text goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("STRING_CANNOT_TRADE", "这个物品不能交易。", 0, None),
    ("STRING_STALL_ITEM_INFO_ERROR", "找不到物品资料。", 0, None),
    ("STRING_STALL_FULL", "摊位已满。", 0, None),
    ("STRING_STALL_INPUT", "请输入价格：", 0, None),
    ("STRING_STALL_PRICE", "价格不能为0。", 0, None),
    ("STRING_STALL_PRICE_OVER", "价格太高了。", 0, None),
    ("STRING_STALL_STATE_CANNOT", "现在不能摆摊。", 0, None),
    ("STRING_STALL_NEED_GOOD", "摊位上还没有货物。", 0, None),
    ("STALL_PET_UNSHOW", "展示中的宠物已收回。", 0, None),
    ("STRING_STALL_ADRENEW", "广告已更新。", 0, None),
    ("STRING_STALL_SALEOUT_ITEM", "%s(%s)以%d两买走了%s。", 0, None),
    ("STRING_STALL_SALEOUT_PET", "%s(%s)以%d两买走了宠物%s。", 0, None),
    ("UNKOWN_PLAYER", "某人", 0, None),
    ("STRING_STALL_GOOD_ERROR", "摊位货物有误。", 0, None),
    ("STRING_STALL_BUY_TITLE", "的摊位", 0, None),
    ("STRING_STALL_BUY_NOT_SELECT", "请先选择货物。", 0, None),
    ("STRING_STALL_BUY_GOLD_NOT_ENOUGH", "金钱不足。", 0, None),
    ("STRING_STALL_BUY_PETFULL", "宠物栏已满。", 0, None),
    ("STRING_STALL_BUY_INVFULL", "背包已满。", 0, None),
    ("STRING_STALL_BUY_CHECK", "确定以%d两买下%s吗？", 0, None),
    ("STRING_STALL_BUY_CHECK_STACK", "确定以%d两买下%d个%s吗？", 0, None),
    ("STRING_STALL_BUY_ITEM", "以%d两从%s(%s)处买到了%s。", 0, None),
    ("STRING_STALL_BUY_PET", "以%d两从%s(%s)处买到了宠物%s。", 0, None),
    ("STRING_STALL_ALREADY_SALE", "这件货物已经卖出了。", 0, None),
    ("STALL_OTHERVIEW", "%s正在看你的摊位。", 0, None),
    ("TRADEPLAYER_TITLE", "与%s交易", 0, None),
    ("TRADE_TRADE_FULL", "交易栏已满。", 0, None),
    ("TRADEPLAYER_ITEM_IN_SLOT", "这个物品已在交易栏中。", 0, None),
    ("TRADE_GOODS_CONFIRMED", "物品已确认", 0, None),
    ("TRADE_GOODS_NOT_CONFIRM", "物品未确认", 0, None),
    ("TRADE_CONFIRMED", "已确认交易", 0, None),
    ("TRADE_NOT_CONFIRM", "未确认交易", 0, None),
]

HEAD = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="%s" closebutton="1" helpbutton="0" windowz="3">
    <rect value="%s" align="2,2,0,0" />
"""
CELL = ('    <cell id="%s" cellwidth="38" cellheight="38" count="%d" rowspace="2" colspace="2">'
        '<rect value="%d,%d,%d,%d" /></cell>\n')


def _cell(name, count, x, y, columns):
    rows = (count + columns - 1) // columns
    return CELL % (name, count, x, y, 40 * columns, 40 * rows)


def stall_layout():
    out = HEAD % ("stall", "-320,-190,230,380")
    out += '    <edit id="stall.edit.stallnametext"><rect value="10,30,210,22" /></edit>\n'
    out += '    <edit id="stall.edit.stalladtext"><rect value="10,56,210,22" /></edit>\n'
    out += _cell("stall.cell.item", 20, 10, 84, 5)
    out += _cell("stall.cell.pet", 5, 10, 250, 5)
    out += '    <button id="stall.button.start" caption="start"><rect value="10,300,64,24" /></button>\n'
    out += '    <button id="stall.button.cancel" caption="cancel"><rect value="80,300,64,24" /></button>\n'
    out += '    <button id="stall.button.adrenew" caption="renew"><rect value="150,300,64,24" /></button>\n'
    return (out + "</window>\n").encode("cp936")


def stall_buy_layout():
    out = HEAD % ("stallbuy", "60,-190,230,400")
    out += '    <statictext id="stallbuy.statictext.title" caption=""><rect value="10,6,200,20" /></statictext>\n'
    out += '    <editlog id="stallbuy.editlog.ad" rowspace="2"><rect value="10,30,210,44" /></editlog>\n'
    out += _cell("stallbuy.cell.item", 20, 10, 80, 5)
    out += _cell("stallbuy.cell.pet", 5, 10, 246, 5)
    out += '    <edit id="stallbuy.edit.moneynum"><rect value="10,296,120,22" /></edit>\n'
    out += '    <button id="stallbuy.button.buy" caption="buy"><rect value="140,296,70,24" /></button>\n'
    return (out + "</window>\n").encode("cp936")


def trade_layout():
    out = HEAD % ("tradeplayer", "-340,-220,260,440")
    out += '    <label id="tradeplayer.label.title" caption=""><rect value="10,6,240,20" /></label>\n'
    out += _cell("tradeplayer.cell.targetitem", 12, 10, 30, 6)
    out += _cell("tradeplayer.cell.targetpet", 3, 10, 112, 6)
    out += '    <edit id="tradeplayer.edit.targetgold"><rect value="10,156,120,22" /></edit>\n'
    out += '    <label id="tradeplayer.label.targetgoodsconfirm" caption=""><rect value="10,182,120,20" /></label>\n'
    out += '    <label id="tradeplayer.label.targetok" caption=""><rect value="136,182,110,20" /></label>\n'
    out += _cell("tradeplayer.cell.selfitem", 12, 10, 210, 6)
    out += _cell("tradeplayer.cell.selfpet", 3, 10, 292, 6)
    out += '    <edit id="tradeplayer.edit.selfgold"><rect value="10,336,120,22" /></edit>\n'
    out += ('    <checkbox id="tradeplayer.checkbox.selfgoodsconfirm" caption="">'
            '<rect value="10,364,120,22" /></checkbox>\n')
    out += '    <button id="tradeplayer.button.ok" caption="ok"><rect value="136,364,110,24" /></button>\n'
    return (out + "</window>\n").encode("cp936")


STALL_TRADE_LUA = """\
-- The scripts the stall, the stall buyer's view and the player trade call.
-- Each keeps one line in StallTradeLog; StallAllowed = false refuses a
-- stall's start.
StallTradeLog = {}
local function note(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    StallTradeLog[#StallTradeLog + 1] = table.concat(parts, " ")
end

CallBack = CallBack or {}
function CallBack.canStall() note("canStall") return StallAllowed ~= false end
function CallBack.PlayerTradePet(slot, position, added) note("PlayerTradePet", slot, position, added) end
function CallBack.StallPetIndex(position, index) note("StallPetIndex", position, index) end

ItemManager = ItemManager or {}
function ItemManager.delTradeTargetItem(slot) note("delTradeTargetItem", slot) end
function ItemManager.clearTradeItemDlg() note("clearTradeItemDlg") end
function ItemManager.setTradTargetItemEnchantPrompt(index) note("setTradTargetItemEnchantPrompt", index) end
function ItemManager.clearStallItemDlg() note("clearStallItemDlg") end
function ItemManager.setStallItem(slot) note("setStallItem", slot) end
function ItemManager.setStallItemEnchantPrompt(slot) note("setStallItemEnchantPrompt", slot) end
"""


def write_sample(write):
    write(GUI + "stall.xml", stall_layout())
    write(GUI + "stall_buy.xml", stall_buy_layout())
    write(GUI + "tradeplayer.xml", trade_layout())
    write("site/script/client/stall_trade.lua", STALL_TRADE_LUA.encode())


# --- the road's last step: a player trade -----------------------------------
# Ann (11, 1) enters the fixture map (7) with a stack of 15 stones (701) in
# slot 0, a charm (702) in slot 1 and the seal (706) in slot 2, and 1000
# gold; Bo (21) stands beside her and asks to trade. She accepts; the window
# opens. She drags the stones and the charm onto her first two cells and
# her wolf (pet 1) onto her first pet cell; the server echoes each. Bo puts
# in three small pills (101) from his slot 4, his little fire dragon (in
# his list at 7) and 500 gold; Ann types 250 gold. Both confirm their
# goods, both confirm the trade, the trade ends, and the server's item
# messages take the stones and the charm away and bring the pills into
# slot 3 with the gold.
def _hex(data):
    return '"' + "".join("\\x%02X" % b for b in data) + '"'


def trade_scenario():
    from sample import inventory, pets
    import struct
    own = inventory.inventory_record([(0, 701, 15), (1, 702, 1), (2, UNTRADEABLE_SEAL, 1)])
    pills = inventory._packed(4, 101, 3)
    got = inventory._packed(3, 101, 3)
    wolf = pets.pet_record(pets.PETS[1])
    dragon = pets.pet_record((7,) + tuple(pets.PETS[2][1:]))
    slots = bytes([0, 1] + [255] * 10)
    pet_slots = bytes([1, 255, 255])
    return """\
send game WORLD_LOGIN id_key=11 id_index=1 kind=0 name="Ann" map=7 grid_x=3 grid_y=4
expect game MAP_LOADED
send game OTHER_APPEAR id_key=21 dbid=21 name="Bo" level=9 grid_x=6 grid_y=4 dest_x=6 dest_y=4
send-raw game %(own)s
send game ITEM_GOLD gold=1000
mark world-entered
send game TRADE_REQUEST id_key=21
mark trade-asked
expect game TRADE_ANSWER id_key=21 answer=1
send game TRADE_START id_key=21
mark trade-started
expect game TRADE_OFFER_ITEM inventory=0 slot=0
send game TRADE_ADD_ITEM id_key=11 id_index=1 inventory=0 slot=0
expect game TRADE_OFFER_ITEM inventory=1 slot=1
send game TRADE_ADD_ITEM id_key=11 id_index=1 inventory=1 slot=1
expect game PET_TO_TRADE slot=1
send game TRADE_ADD_PET id_key=11 id_index=1 pet=1 slot=0 tail=%(wolf)s
mark own-goods
send game TRADE_ADD_ITEM id_key=21 inventory=4 slot=0 length=%(pill_bytes)d tail=%(pills)s
send game TRADE_ADD_PET id_key=21 pet=7 slot=0 tail=%(dragon)s
send game TRADE_GOLD id_key=21 gold=500
mark other-goods
expect game TRADE_OFFER_GOLD gold=250
send game TRADE_GOLD id_key=11 id_index=1 gold=250
mark gold-set
expect game TRADE_GOODS_CONFIRM slots=%(slots)s pets=%(pet_slots)s gold=250
send game TRADE_CONFIRM_GOODS id_key=11 id_index=1 flag=1
send game TRADE_CONFIRM_GOODS id_key=21 flag=1
mark goods-confirmed
expect game TRADE_OK
send game TRADE_CONFIRM id_key=11 id_index=1 flag=1
send game TRADE_CONFIRM id_key=21 flag=1
mark both-confirmed
send game TRADE_END
send game ITEM_COUNT reason=9 slot=0 count=0
send game ITEM_COUNT reason=9 slot=1 count=0
send game ITEM_GET reason=9 length=%(got_bytes)d tail=%(got)s
send game ITEM_GOLD gold=1250
mark trade-ended
""" % {"own": own.hex(" "), "wolf": _hex(wolf), "pills": _hex(pills), "pill_bytes": len(pills),
       "dragon": _hex(dragon), "slots": _hex(slots), "pet_slots": _hex(pet_slots), "got": _hex(got),
       "got_bytes": len(got)}


_write_layouts = write_sample


def write_sample(write):
    _write_layouts(write)
    write("scenarios/trade.scn", trade_scenario().encode("ascii"))
