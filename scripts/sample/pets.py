"""The pet page's sample data:

  site/gui/pet.xml                the pet page: four tabs, six list rows (a
                                  window, an icon cell, name, level and faith
                                  with their captions), the scroll bar, the
                                  detail panel (name edit, rename, level,
                                  race, faith, skill places, rebirths, the
                                  HP, MP and experience bars, battle and show
                                  boxes, release and information buttons),
                                  the attribute panel (four attributes with
                                  their differences, growth, add and sub
                                  buttons, points, confirm and undo), the
                                  seven values and the skill cell
  site/script/client/pets.lua     the pet scripts: PetManage,
                                  ClientPet_ExtData, ClientPet_ExtDataInLua,
                                  Dlg_PetSta, CanPutPetToBattle and
                                  SetPetExtDataValue, small fixed rules
  scenarios/pets.scn              the game server sends three pets and
                                  answers what the page asks

and the page's texts in the string table. The pets are the monsters 1, 2
and 6 of mob.xml (items.py); the little fire dragon (6) needs player level
30 to fight."""
import struct

from sample import strings

GUI = "site/gui/"

PET_STRINGS = [
    ("STRING_PET_FREE", "确定要放生%s吗？", 5, None),
    ("STRING_PET_GET", "获得了宠物%s。", 0, None),
    ("STRING_PET_LOSE", "失去了宠物%s。", 0, None),
    ("SUCCESS_PET_SKILL", "%s学会了技能%s。", 0, None),
    ("STRING_PET_FAITH_LOW", "忠诚度低于%d的宠物不能展示。", 0, None),
    ("TRADE_PET_BUSY", "出战或展示中的宠物不能交易。", 0, None),
    ("TRADE_PET_ON_TRADE_SLOT", "这只宠物正在交易栏中。", 0, None),
    ("STRING_PET_PROBID_ABANDON", "写信时不能放生宠物。", 0, None),
    ("STRING_STALL_STATE_CANNOT_CHANGE", "摆摊时不能改变摊位。", 0, None),
    ("STRING_STALL_PET_NOT_SALE", "出战或展示中的宠物不能出售。", 0, None),
    ("STRING_STALL_PET_USING", "这只宠物正在使用中。", 0, None),
    ("STRING_STALL_PET_INFO_ERROR", "找不到宠物资料。", 0, None),
    ("STRING_STALL_FULL", "摊位已满。", 0, None),
    ("STRING_STALL_INPUT", "请输入价格：", 0, None),
    ("STRING_MAILSEND_PET_USING", "这只宠物已附在信件中。", 0, None),
    ("MAIL_DISABLE_SEND_ITEM", "现在不能邮寄物品。", 0, None),
    ("ERROR_COMPOSITE_PETREBIRTHMISMATCH", "转生过的宠物不能放入。", 0, None),
    ("PET_SHOW_LEVLENEED", "需要人物等级%d", 0, None),
    ("PET_SHOW_STR", "力量 %d（成长 %.2f）", 0, None),
    ("PET_SHOW_VIT", "体质 %d（成长 %.2f）", 0, None),
    ("PET_SHOW_STA", "耐力 %d（成长 %.2f）", 0, None),
    ("PET_SHOW_AGI", "敏捷 %d（成长 %.2f）", 0, None),
    ("PET_SHOW_INT", "智力 %d（成长 %.2f）", 0, None),
    ("PET_SHOW_CANNOTCOMPOUND", "不能合成", 0, None),
]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in PET_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()

PET_XML = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="pet" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-200,-190,400,380" align="2,2,0,0" />
%(controls)s</window>
"""

ROW_TOP = 34
ROW = 40


def pet_layout():
    out = "".join('    <checkbox id="pet.checkbox.%d" caption="%d"><rect value="%d,4,50,22" /></checkbox>\n' %
                  (i, i + 1, 10 + 56 * i) for i in range(4))
    for r in range(1, 7):
        y = ROW_TOP + (r - 1) * ROW
        out += '    <window id="petlist.win%02d"><rect value="10,%d,170,38" /></window>\n' % (r, y)
        out += ('    <cell id="pet.cell.petlist.icon%02d" cellwidth="34" cellheight="34" count="1">'
                '<rect value="12,%d,34,34" /></cell>\n' % (r, y + 2))
        for k, (field, x, width) in enumerate([("name", 92, 88), ("lvl", 92, 30), ("faith", 150, 30)]):
            top = y + (0 if k == 0 else 18)
            caption = ["名字", "等级", "忠诚"][k]
            label_x = 50 if k == 0 else (50 if k == 1 else 122)
            out += ('    <statictext id="pet.petlist.lbl%s%02d" caption="%s"><rect value="%d,%d,40,16" /></statictext>\n'
                    % (field, r, caption, label_x, top))
            out += ('    <statictext id="pet.statictext.petlist.%s%02d" caption=""><rect value="%d,%d,%d,16" />'
                    '</statictext>\n' % (field, r, x if k != 2 else 150, top, width))
    out += '    <scrollbar id="pet.scrollbar.pets"><rect value="182,34,14,240" /></scrollbar>\n'
    out += '    <window id="pet.detailwindow.stage"><rect value="200,30,190,340" /></window>\n'
    out += '    <edit id="pet.edit.petname"><rect value="206,34,110,20" /></edit>\n'
    out += '    <button id="pet.button.namechange" caption="改名"><rect value="320,34,60,20" /></button>\n'
    for k, name in enumerate(["lvl", "race", "faith", "skillnum", "rebirth"]):
        out += ('    <statictext id="pet.statictext.%s" caption=""><rect value="%d,%d,80,16" /></statictext>\n'
                % (name, 206 + (k % 2) * 90, 60 + (k // 2) * 18))
    for k, name in enumerate(["hp", "mp", "exp"]):
        out += ('    <progressbar id="pet.progressbar.%s" caption=""><rect value="206,%d,170,10" /></progressbar>\n'
                % (name, 118 + k * 16))
    out += '    <checkbox id="pet.checkbox.battle" caption="出战"><rect value="206,170,60,20" /></checkbox>\n'
    out += '    <checkbox id="pet.checkbox.show" caption="展示"><rect value="270,170,60,20" /></checkbox>\n'
    out += '    <button id="pet.button.discard" caption="放生"><rect value="10,280,60,22" /></button>\n'
    out += '    <button id="pet.button.information" caption="资料"><rect value="76,280,60,22" /></button>\n'
    for k, name in enumerate(["str", "vit", "agi", "int"]):
        y = 196 + k * 20
        out += '    <statictext id="pet.statictext.%s" caption=""><rect value="206,%d,36,16" /></statictext>\n' % (name, y)
        out += ('    <statictext id="pet.statictext.%s_add" caption=""><rect value="244,%d,30,16" /></statictext>\n'
                % (name, y))
        out += ('    <statictext id="pet.statictext.%sZ" caption=""><rect value="276,%d,36,16" /></statictext>\n'
                % (name, y))
        out += '    <button id="pet.button.add%d" caption="+"><rect value="316,%d,18,16" /></button>\n' % (k, y)
        out += '    <button id="pet.button.sub%d" caption="-"><rect value="338,%d,18,16" /></button>\n' % (k, y)
    out += '    <statictext id="pet.statictext.addPoint" caption=""><rect value="206,278,40,16" /></statictext>\n'
    out += '    <button id="pet.button.addpointok" caption="确定"><rect value="250,278,50,20" /></button>\n'
    out += '    <button id="pet.button.addpointcancel" caption="撤销"><rect value="304,278,50,20" /></button>\n'
    for k, name in enumerate(["atk", "def", "matk", "mdef", "vel", "hit", "dod"]):
        out += ('    <statictext id="pet.statictext.%s" caption=""><rect value="%d,%d,40,16" /></statictext>\n'
                % (name, 206 + (k % 4) * 44, 302 + (k // 4) * 18))
    out += '    <button id="pet.button.closelist" caption="关闭"><rect value="330,344,50,20" /></button>\n'
    # The detail pane's own close, and the window's close at its top right.
    out += '    <button id="pet.detailwindow.close" caption="返回"><rect value="276,344,50,20" /></button>\n'
    out += '    <button id="pet.button.close" caption="×"><rect value="376,6,18,18" /></button>\n'
    out += ('    <cell id="pet.cell.skill" cellwidth="32" cellheight="32" count="10" colspace="2">'
            '<rect value="10,310,170,66" /></cell>\n')
    return (PET_XML % {"controls": out}).encode("cp936")


PETS_LUA = """-- The pet scripts of the sample world. The client calls them by name and
-- keeps what they compute in each pet slot's four tables; the rules here
-- are small and fixed: final attributes are the shown ones plus a tenth,
-- HP maximum is 50 + 10 x level + 5 x vitality, MP maximum 20 + 5 x
-- intelligence, stamina is the vitality.
local function finals(pet)
    local level = pet._cLevel
    local t = {}
    t._wStr = pet._wStr + math.floor(level * pet._wStrRate / 256)
    t._wVit = pet._wVit + math.floor(level * pet._wVitRate / 256)
    t._wAgi = pet._wAgi + math.floor(level * pet._wAgiRate / 256)
    t._wInt = pet._wInt + math.floor(level * pet._wIntRate / 256)
    t._wSta = t._wVit
    t._nHPMax = 50 + 10 * level + 5 * t._wVit
    t._nMPMax = 20 + 5 * t._wInt
    t._nAtk = 2 * t._wStr
    t._nDef = t._wVit
    t._nMAtk = 2 * t._wInt
    t._nMDef = t._wInt
    t._wVel = t._wAgi
    t._wHit = 80 + t._wAgi
    t._wDodge = t._wAgi
    return t
end

PetManage = PetManage or {}
function PetManage.AddPet(user, index, pet, skills) end
function PetManage.RemovePet(user, index) end
function PetManage.PetDataInitialize(user) end

ClientPet_ExtData = ClientPet_ExtData or {}
-- The slots the client handed over, by index (a slot never moves).
PetSlots = PetSlots or {}
function ClientPet_ExtData.Lua_UpdataDataExt(user, index, slot, skills)
    PetSlots[index] = slot
    slot:setExtObj(finals(slot.petData))
    slot:setExtInLuaObj({ _nStarLevel = 1 + math.floor(slot.petData._cLevel / 10), _nStaRate = 256 })
end
-- The preview of the attribute points: the copy's finals, each attribute
-- a tenth higher.
function ClientPet_ExtData.Lua_UpdataDataExtGUI(user, index, copy, skills)
    local slot = PetSlots[index]
    if slot == nil then return end
    local t = finals(copy)
    for _, k in ipairs({ "_wStr", "_wVit", "_wAgi", "_wInt" }) do t[k] = t[k] + math.floor(t[k] / 10) end
    slot:setExtObj4GUI(t)
end
function ClientPet_ExtData.Lua_CalDataExt4prompt(pet, skills, mode) return finals(pet) end

ClientPet_ExtDataInLua = ClientPet_ExtDataInLua or {}
ClientPet_ExtDataInLua.UIOperation = ClientPet_ExtDataInLua.UIOperation or {}
function ClientPet_ExtDataInLua.calGUI(index) end
function ClientPet_ExtDataInLua.afterCChangePoint() end
function ClientPet_ExtDataInLua.getTargetPetExtData4Prompt(position, key) return 0 end
function ClientPet_ExtDataInLua.UIOperation.setStaAddEnable(on) end
function ClientPet_ExtDataInLua.UIOperation.CancelAddPoint() end
function ClientPet_ExtDataInLua.UIOperation.send2SA() end

Dlg_PetSta = Dlg_PetSta or {}
function Dlg_PetSta.refreshUI(index) end

-- A pet may fight while it is at most five levels above the player.
function CanPutPetToBattle(petLevel, playerLevel, driveSwitch)
    return petLevel <= playerLevel + 5
end

function SetPetExtDataValue(user, index, key, value) end
"""

# (slot, id, monster, name, level, experience, faith, HP, MP, str, vit, agi,
#  int, rates (four), points, skill places, skills [(id, level)], rebirths).
PETS = [
    (0, 7001, 1, "", 5, 40, 820, 90, 30, 10, 8, 12, 6, (256, 192, 320, 128), 3, 2, [(1, 1)], 0),
    (1, 7002, 2, "阿灰", 8, 120, 650, 140, 40, 14, 12, 10, 5, (320, 256, 256, 64), 0, 3, [(1, 2), (2, 1)], 0),
    (2, 7003, 6, "小红", 3, 10, 760, 60, 50, 6, 6, 7, 15, (128, 128, 192, 384), 2, 1, [], 1),
]


def pet_record(pet):
    (slot, ident, mob, name, level, exp, faith, hp, mp, s, v, a, i, rates, points, places, skills, rebirth) = pet
    ids = [sk[0] for sk in skills] + [0] * (10 - len(skills))
    levels = [sk[1] for sk in skills] + [0] * (10 - len(skills))
    record = struct.pack("<IBi21sBiHii4H4HHB10H10BBB", ident, slot, mob, name.encode("cp936"), level, exp, faith,
                         hp, mp, s, v, a, i, *rates, points, places, *ids, *levels, rebirth, 0)
    assert len(record) == 96
    return record


SCENARIO = """\
# The pet page: three pets; the page makes the wolf (1) the battle pet
# during a battle, shows the rabbit (0), releases the dragon (2) through
# the confirmation box, renames the rabbit and spends two of its points.
send game PET_LIST count=3 tail=%(tail)s
expect game PET_CHOOSE_BATTLE slot=1
send game PET_JOIN_BATTLE slot=1
expect game PET_CHOOSE_SHOW slot=0
expect game PET_RELEASE slot=2
send game PET_FREE slot=2
expect game PET_NEW_NAME slot=0 name="\\xCD\\xC3\\xCD\\xC3"
expect game PET_ADD_POINT slot=0 str=11 vit=8 agi=13 int=6
"""


def write_sample(write):
    write(GUI + "pet.xml", pet_layout())
    write("site/script/client/pets.lua", PETS_LUA.encode())
    body = b"".join(pet_record(p) for p in PETS)
    tail = '"' + "".join("\\x%02X" % b for b in body) + '"'
    write("scenarios/pets.scn", (SCENARIO % {"tail": tail}).encode("ascii"))
