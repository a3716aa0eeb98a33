"""The NPC services' sample data: the shops, the smith's workbench, gem
removal and giving.

  site/gui/npctrade.xml       the shop: title, a goods grid of six columns
                              of four cells, the buy-back cell
  site/gui/npctradefix.xml    the repair shop: the same with the repair and
                              repair-all buttons
  site/gui/compositeBox.xml   the workbench: title, description, three
                              source cells with their captions, the result
                              cell, price and success rate, OK and cancel
  site/gui/gemRemove.xml      gem removal: the equipment cell, four gem
                              cells, the price, OK and cancel
  site/gui/give.xml           giving: title, the item's name, its count
                              and the gold edits, OK and cancel
  scenarios/shop.scn          the game server's side of a shop visit: the
                              goods list, a purchase, a sale, its buy-back
                              and a repair

and, added to the tables the other modules write: the smith (NPC 3021, of
the composite kind 18) and the repair shop keeper (NPC 3022, kind 13) in
the catalogue (flag 4: no map dot), the items the services use (a quality
and a hole material, their support charms, a stack of 99, a bracer to
repair, the two evolution stones), the price and rate formulas, the
scripts' shop and composite functions and the services' texts. The module
sorts before the modules whose tables it adds to, which write them later."""
from sample import characters, items, maps, strings, talk

GUI = "site/gui/"

# The services' NPCs (columns of maps.NPC_ROWS): the smith and the repair
# shop keeper.
SMITH, REPAIRER = 3021, 3022
maps.NPC_ROWS += [
    (SMITH, 18, "\u94c1\u5320", 2, 46, 66, 0, 4),
    (REPAIRER, 13, "\u4fee\u7406\u5320", 2, 42, 66, 0, 4),
]

# Items. A material carries its mode's function code with y = the main
# item's next level id (0 for the sample equipment); a support charm adds
# x / 100 to the success rate.
QUALITY_STONE, HOLE_DRILL, QUALITY_CHARM, HOLE_CHARM, ARROWS, BRACER = 740, 741, 742, 743, 744, 745
EVOLUTION_2, EVOLUTION_3 = 16286, 16287
items.ITEMS += [
    items.item(QUALITY_STONE, "精炼石", 0x20000, "提升装备品质的材料。", price=50, sold=10, count=20,
               funcs=[(61, 0, 0)], icon=1),
    items.item(HOLE_DRILL, "打孔钻", 0x20000, "给装备打孔的材料。", price=60, sold=12, count=20,
               funcs=[(62, 0, 0)], icon=1),
    items.item(QUALITY_CHARM, "护品符", 0x20000, "提升品质的成功率。", price=80, sold=16, count=20,
               funcs=[(96, 10, 0)], icon=3),
    items.item(HOLE_CHARM, "打孔符", 0x20000, "提升打孔的成功率。", price=80, sold=16, count=20,
               funcs=[(97, 5, 0)], icon=3),
    items.item(ARROWS, "箭矢", 0x1000, "一捆箭。", price=3, sold=1, count=99, icon=2),
    items.item(BRACER, "铁护腕", 0x8, "铁打的护腕。", level=5, rare=1, price=1000, sold=200, count=2000, icon=4),
    items.item(EVOLUTION_2, "二阶进化石", 0x20000, "宠物二阶进化所需。", price=500, sold=100, count=1, icon=5),
    items.item(EVOLUTION_3, "三阶进化石", 0x20000, "宠物三阶进化所需。", price=900, sold=180, count=1, icon=5),
]

# The price and rate formulas of the workbench, gem removal and pet
# compounding.
talk.FORMULA_LUA += """
-- The workbench: a quality upgrade costs more with the item's level and
-- its extra quality, and succeeds less often; each hole and each gem costs
-- more than the one before.
function formula_upgrade_quality_price(level, quality, base) return 100 * level + 50 * quality end
function formula_upgrade_quality_success_rate(level, quality, zero, base) return 0.9 - 0.1 * quality - 0.01 * level end
function formula_make_hole_price(level, hole, base) return 200 * hole + 10 * level end
function formula_make_hole_success_rate(level, hole, zero) return 1.0 / hole end
function formula_embed_price(level, gem, base) return 150 * gem + 10 * level end
function formula_embed_success_rate(level, gem, zero) return 0.8 end
function formula_remove_gem_price(level, gems) return 100 * gems + 10 * level end
function formula_pet_compound_price(rare) return 1000 * rare end
"""

# The scripts' side of the shops and the workbench (the item scripts'
# table of characters.py).
characters.ITEMS_LUA += """
-- The extra quality an item gained beyond its kind (none in the sample).
function ItemManager.getItemExtraQuality(slot) return 0 end
"""

SERVICE_STRINGS = [
    ("STRING_ITEM_FULL", "背包已满。", 0, None),
    ("STRING_NEED_MONEY", "金钱不足。", 0, None),
    ("STRING_CANNOT_TRADE", "这个物品不能交易。", 0, None),
    ("STRING_TRADE_INPUT", "请输入购买数量（最多%d）：", 0, None),
    ("TRADE_SHIFT_BUY_ERROR", "这个物品不能批量购买。", 0, None),
    ("ITEM_CAN_NOT_FIX", "这个物品不能修理。", 0, None),
    ("PRICE_TO_FIX", "修理费用：%d", 0, None),
    ("MODE_EQUIP_QULITY", "品质提升", 0, None),
    ("EQUIP_QULITY_DESC", "放入装备和精炼石提升装备品质。", 0, None),
    ("MODE_EQUIP_HOLE", "装备打孔", 0, None),
    ("EQUIP_HOLE_DESC", "放入装备和打孔钻给装备打孔。", 0, None),
    ("MODE_EQUIP_GEM", "宝石镶嵌", 0, None),
    ("EQUIP_GEM_DESC", "放入装备和宝石进行镶嵌。", 0, None),
    ("MODE_EQUIP_REPAIR", "装备修复", 0, None),
    ("EQUIP_REPAIR_DESC", "修复装备的耐久上限。", 0, None),
    ("MODE_PET_EXTRACT", "宠物提炼", 0, None),
    ("PET_EXTRACT_DESC", "把宠物提炼成物品。", 0, None),
    ("MODE_PET_COMPOUND", "宠物合成", 0, None),
    ("PET_COMPOUND_DESC", "两只同级的宠物合成新的宠物。", 0, None),
    ("MODE_PET_DOMESTICATE", "宠物驯化", 0, None),
    ("PET_DOMESTICATE_DESC", "让宠物回到一级重新成长。", 0, None),
    ("MODE_PET_SKILL", "宠物技能", 0, None),
    ("PET_SKILL_DESC", "用技能卡教宠物技能。", 0, None),
    ("MODE_PET_SKILL_MAXNUM", "技能上限", 0, None),
    ("PET_SKILL_MAXNUM_DESC", "增加宠物的技能格。", 0, None),
    ("MODE_PET_SKILL_FORGET", "技能遗忘", 0, None),
    ("PET_SKILL_FORGET_DESC", "让宠物忘记技能。", 0, None),
    ("COMPOSITEBOX_CELL_TIP_EQUIP", "装备", 0, None),
    ("COMPOSITEBOX_CELL_TIP_MATERIAL", "材料", 0, None),
    ("COMPOSITEBOX_CELL_TIP_PET", "宠物", 0, None),
    ("COMPOSITEBOX_CELL_TIP_ITEM", "物品", 0, None),
    ("EVOLUTION_ITEM", "进化石", 0, None),
    ("COMPOSITEBOX_CELL_SOURCE", "只能放入背包里的物品或宠物。", 0, None),
    ("COMPOSITEBOX_MAXCURENDURE", "这件装备的耐久上限没有损失。", 0, None),
    ("ERROR_COMPOSITE_TOPQUALITY", "这件装备的品质已经最高。", 0, None),
    ("ERROR_COMPOSITE_MAXHOLE", "这件装备的孔已经打满。", 0, None),
    ("ERROR_COMPOSITE_NOEMPTYHOLE", "这件装备没有空孔。", 0, None),
    ("STRING_ERROR_NO_GEM", "这件装备没有镶嵌宝石。", 0, None),
    ("ERROR_COMPOSITE_PETEVOLUTIONMISMATCH", "两只宠物的进化阶段不同。", 0, None),
    ("ERROR_COMPOSITE_PETTYPEMISMATCH", "这两种宠物不能合成。", 0, None),
    ("ERROR_COMPOSITE_PETLEVELMISMATCH", "两只宠物的等级不同。", 0, None),
    ("ERROR_COMPOSITE_PLAYERLEVELMISMATCH", "人物等级不足20级。", 0, None),
    ("ERROR_COMPOSITE_PETFUSEMISMATCH", "融合过的宠物不能合成。", 0, None),
    ("ERROR_COMPOSITE_PETITEM2MISMATCH", "需要二阶进化石。", 0, None),
    ("ERROR_COMPOSITE_PETITEM3MISMATCH", "需要三阶进化石。", 0, None),
    ("ERROR_COMPOSITE_NOEFFECT", "这样做没有效果。", 0, None),
    ("ERROR_COMPOSITE_CORDLEVELLOW", "驯服绳的等级太低。", 0, None),
    ("ERROR_MONEY_SHORTAGE", "金钱不足。", 0, None),
    ("FAILED_EQUIP_QULITY_DISMATCH", "材料与装备不符。", 0, None),
    ("FAILED_EQUIP_QULITY_BREAKGUARD_DISMATCH", "护品符与装备不符。", 0, None),
    ("FAILED_PET_SKILL_LEARNLEVEL", "宠物需要%d级才能学习。", 0, None),
    ("GIVE_NPC", "交给%s", 0, None),
    ("GIVE_PLAYER", "赠送给%s", 0, None),
    ("GIVE_APPLY", "已向%s发出赠送。", 0, None),
]


def _set_strings():
    # Texts another module already has keep its wording.
    known = {row[0] for row in strings.STRINGS}
    strings.STRINGS += [row for row in SERVICE_STRINGS if row[0] not in known]


def _window(ident, rect, body):
    return ('<?xml version="1.0" encoding="gb2312" ?>\n'
            '<window version="1" id="%s" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="%s" align="2,2,0,0" />\n%s</window>\n' % (ident, rect, body)).encode("cp936")


def _cell(ident, rect, count, columns=None):
    return ('    <cell id="%s" cellwidth="38" cellheight="38" count="%d" rowspace="2" colspace="2">'
            '<rect value="%s" /></cell>\n' % (ident, count, rect))


def _shop(prefix, extra=""):
    body = ('    <statictext id="%s.statictext.title" caption=""><rect value="10,8,220,20" /></statictext>\n' % prefix +
            _cell(prefix + ".cell.item", "10,34,238,158", 24) +
            '    <label id="%s.label.restore" caption="buy back"><rect value="10,204,80,20" /></label>\n' % prefix +
            _cell(prefix + ".cell.restore", "96,198,38,38", 1) + extra)
    return _window(prefix, "-130,-130,260,260", body)


def trade_layout():
    return _shop("npctrade")


def repair_layout():
    buttons = ('    <button id="npctradefix.button.fix" caption="repair"><rect value="150,204,44,24" /></button>\n'
               '    <button id="npctradefix.button.allfix" caption="all"><rect value="200,204,44,24" /></button>\n')
    return _shop("npctradefix", buttons)


def composite_layout():
    body = (
        '    <label id="compositeBox.title" caption=""><rect value="10,8,240,20" /></label>\n'
        '    <editlog id="compositeBox.editlog.desc" rowspace="2"><rect value="10,32,240,40" /></editlog>\n'
        '    <label id="compositeBox.celltip1" caption=""><rect value="10,80,60,16" /></label>\n'
        '    <label id="compositeBox.celltip2" caption=""><rect value="80,80,60,16" /></label>\n'
        '    <label id="compositeBox.celltip3" caption=""><rect value="150,80,60,16" /></label>\n'
        '    <cell id="compositeBox.cell.item" cellwidth="38" cellheight="38" count="3" rowspace="2" colspace="32">'
        '<rect value="10,100,184,38" /></cell>\n'
        '    <label id="compositeBox.plussign" caption="+"><rect value="52,110,20,20" /></label>\n'
        '    <cell id="compositeBox.cell.result" cellwidth="38" cellheight="38" count="1"><rect value="210,100,38,38" />'
        '</cell>\n'
        '    <label id="compositeBox.label.priceName" caption="price"><rect value="10,150,60,20" /></label>\n'
        '    <statictext id="compositeBox.statictext.price" caption="0"><rect value="76,150,80,20" /></statictext>\n'
        '    <statictext id="compositeBox.statictext.successrateS" caption="rate"><rect value="10,176,60,20" />'
        '</statictext>\n'
        '    <statictext id="compositeBox.statictext.successrate" caption="0"><rect value="76,176,80,20" />'
        '</statictext>\n'
        '    <button id="compositeBox.button.ok" caption="OK"><rect value="60,206,60,24" /></button>\n'
        '    <button id="compositeBox.button.cancel" caption="Cancel"><rect value="140,206,60,24" /></button>\n')
    return _window("compositeBox", "-130,-120,260,240", body)


def gem_remove_layout():
    body = (
        '    <cell id="gemRemove.cell.equip" cellwidth="38" cellheight="38" count="1"><rect value="10,30,38,38" />'
        '</cell>\n' +
        _cell("gemRemove.cell.gem", "60,30,158,38", 4) +
        '    <label id="gemRemove.label.gold" caption="gold"><rect value="10,80,50,20" /></label>\n'
        '    <statictext id="gemRemove.statictext.GoldWanted" caption="0"><rect value="60,80,100,20" /></statictext>\n'
        '    <button id="gemRemove.button.ok" caption="OK"><rect value="40,110,60,24" /></button>\n'
        '    <button id="gemRemove.button.cancel" caption="Cancel"><rect value="120,110,60,24" /></button>\n')
    return _window("gemRemove", "-115,-75,230,150", body)


def give_layout():
    body = (
        '    <label id="give.label.title" caption=""><rect value="10,8,200,20" /></label>\n'
        '    <label id="give.label.item" caption=""><rect value="10,36,120,20" /></label>\n'
        '    <label id="give.label.itemcount" caption="count"><rect value="10,62,60,20" /></label>\n'
        '    <edit id="give.edit.item"><rect value="76,60,120,22" /></edit>\n'
        '    <label id="give.label.gold" caption="gold"><rect value="10,90,60,20" /></label>\n'
        '    <edit id="give.edit.gold"><rect value="76,88,120,22" /></edit>\n'
        '    <button id="give.button.ok" caption="OK"><rect value="40,122,60,24" /></button>\n'
        '    <button id="give.button.cancel" caption="Cancel"><rect value="120,122,60,24" /></button>\n')
    return _window("give", "-110,-80,220,160", body)


def goods_tail(goods):
    import struct
    data = b"".join(struct.pack("<IIi", item, 0, limit) for item, limit in goods)
    return '"' + "".join("\\x%02X" % b for b in data) + '"'


# The repair shop keeper's goods: arrows and quality stones, no time limit;
# the repair factor is 100 (percent).
GOODS = [(ARROWS, 0), (QUALITY_STONE, 0)]

SCENARIO = """\
# The game server's side of a shop visit (the client entered and is in
# contact with the repair shop keeper, object id 41): the goods list with
# a repair factor of 100, a purchase of 99 arrows into slot 0, the sale of
# the stack in slot 0 (taken out of the inventory), its buy-back into
# slot 0, and the repair of the bracer in slot 1.
expect game CONNECTED
expect game GAME_HANDSHAKE
send game NPC_GOODS id_key=41 list_kind=2 count=%(count)d price_mode=100 size=%(size)d tail=%(tail)s
expect game SHOP_BUY goods=0 slot=0 count=99
expect game SHOP_SELL slot=0 count=99
send game ITEM_COUNT reason=9 slot=0 count=0
expect game SHOP_RESTORE slot=0
expect game SHOP_FIX_ITEM slot=1
send game ITEM_FIX slot=1 endure=2000 maximum=2000
"""


def write_sample(write):
    _set_strings()
    write(GUI + "npctrade.xml", trade_layout())
    write(GUI + "npctradefix.xml", repair_layout())
    write(GUI + "compositeBox.xml", composite_layout())
    write(GUI + "gemRemove.xml", gem_remove_layout())
    write(GUI + "give.xml", give_layout())
    write("scenarios/shop.scn", (SCENARIO % {"count": len(GOODS), "size": 14 + 12 * len(GOODS),
                                            "tail": goods_tail(GOODS)}).encode("ascii"))
