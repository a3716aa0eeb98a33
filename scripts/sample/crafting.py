"""The sample world's professions and crafting (texts written in UTF-8
here, stored as code page 936):

  site/config/profession.xml          the profession table: every profession
                                      type in use with its tool model, and
                                      two sub-skills of weapon making
  site/gui/profession.xml             the profession page of the character
                                      panel: four tabs, three rows (bar,
                                      name, level, forget), the description
                                      and the recipe book button
  site/gui/manufacture.xml            the crafting window: six materials,
                                      the product, the count box and limit,
                                      make and cancel
  site/gui/recipe.xml                 the recipe book: 30 cells, five weapon
                                      and four armour tabs, title and pages
  site/script/client/professions.lua  the profession level formulas (a
                                      level per 100 points of experience
                                      limit), the making check (2 MP) and
                                      the table Lua_Profession, which keeps
                                      what the client told it

It also adds armour-making recipes with their cloth and products to the
recipe and item tables, an armour smith (NPC kind 204) to the map, and the
texts the crafting dialogs show."""
import struct

from sample import items, maps, recipes, strings

GUI = "site/gui/"
DECL = '<?xml version="1.0" encoding="gb2312" ?>\n'

# Profession table rows: (type, sub id, name, tool model or None).
PROFESSIONS = [
    (101, 0, "采矿", 11), (102, 0, "伐木", 12), (104, 0, "采药", 13), (106, 0, "狩猎", 14), (107, 0, "钓鱼", 15),
    (201, 0, "武器制造", 21), (204, 0, "防具制造", 22), (206, 0, "裁缝", None), (207, 0, "玩具制造", 23),
    (208, 0, "机械制造", 24), (209, 0, "首饰制造", 25), (210, 0, "烹饪", 26), (212, 0, "分解", 27),
    (201, 1, "铸剑", 21), (201, 2, "铸盔", 21),
]

# Cloth for armour making, and what it makes: a cap (nType 0x1), a coat
# (0x4) and a hood that is both (0x41: helm and its mask bit), which the
# book files under head and upper body.
CLOTH = 811
items.ITEMS += [
    items.item(CLOTH, "粗布", 0x20000, "织造护甲的布料。", price=4, sold=1, count=50, icon=402),
    items.item(812, "布帽", 0x1, "粗布缝成的帽子。", level=5, rare=1, price=60, sold=12, count=2000,
               funcs=[(6, 5, 0)], icon=103),
    items.item(813, "布衣", 0x4, "粗布缝成的衣服。", level=5, rare=1, price=90, sold=18, count=3000,
               funcs=[(6, 9, 0)], icon=104),
    items.item(814, "布兜帽", 0x41, "连着面罩的兜帽。", level=8, rare=1, price=120, sold=24, count=3000,
               funcs=[(6, 7, 0)], icon=103),
]
recipes.RECIPES += [
    recipes.recipe(1, 204, "布帽缝制", "用粗布缝一顶帽子。", sub=0, exp=0, materials=[(CLOTH, 3)],
                   products=[(0, 0), (0, 0), (812, 100)], time=3, icon1=103, icon2=402),
    recipes.recipe(2, 204, "布衣缝制", "用粗布缝一件衣服。", sub=0, exp=100, materials=[(CLOTH, 3), (301, 2)],
                   products=[(0, 0), (0, 0), (813, 100)], time=4, icon1=104, icon2=402),
    recipes.recipe(3, 204, "兜帽缝制", "熟练的裁缝才能缝好。", sub=0, exp=300, materials=[(CLOTH, 5)],
                   products=[(0, 0), (0, 0), (814, 100)], time=4, icon1=103, icon2=402),
    # Stones taken from the stone bag's count as well as loose ones.
    recipes.recipe(4, 204, "石片甲缝制", "把石片缝在布衣上。", sub=0, exp=0, materials=[(701, 3)],
                   products=[(0, 0), (0, 0), (813, 100)], time=4, icon1=104, icon2=402),
    # Herb gathering's own working: made anywhere, no NPC needed.
    recipes.recipe(1, 104, "药材晾晒", "把采来的药材晾干。", sub=0, exp=0, materials=[(701, 1)],
                   products=[(0, 0), (0, 0), (101, 100)], time=2, icon1=201, icon2=402),
]
# The armour smith, near the ferryman's road.
ARMOR_SMITH = 3009
maps.NPC_ROWS += [(ARMOR_SMITH, 204, "\u88c1\u7f1d", 2, 42, 64, 0, 0)]

CRAFTING_STRINGS = [
    ("STRING_PROFESSION_ADDEXP", "%s熟练度增加了%d。", 0, None),
    ("STRING_PROFESSION_LIMIT", "熟练度已达上限，请找导师提升。", 0, None),
    ("STRING_PROFESSION_ADDEXPLIMIT", "%s的熟练度上限提升到%d级。", 0, None),
    ("STRING_ADD_RECIPE", "学会了配方%s。", 0, None),
    ("STRING_PROFESSION_LEARN", "学会了专业技能%s。", 0, None),
    ("STRING_PROFESSION_FORGET", "确定要遗忘%s吗？", 0, None),
    ("MAKE_NEED_MATERIAL", "材料不足。", 0, None),
    ("MAKE_COUNT_EXCEED", "超出了可制作的数量。", 0, None),
    ("GATHER_ERROR_ITEMGRID_FULL", "背包已满。", 0, None),
    ("MAKE_ERROR_NOT_IDLE", "现在不能制作。", 0, None),
    ("ITEM_FULL_CAN_NOT_UNRIDE", "背包已满，不能下坐骑。", 0, None),
    ("ITEM_FULL_CAN_NOT_UNRIDE_2", "背包空位不足两格，不能下坐骑。", 0, None),
    ("MANUFACTURE_RIDE_UNSHOW", "制作前收起了坐骑。", 0, None),
    ("MANUFACTURE_PET_UNSHOW", "制作前收回了宠物。", 0, None),
    ("MAKE_NEED_MP", "制作需要%d点魔法。", 0, None),
    ("MAKE_NEED_NPC", "需要在%s附近制作。", 0, None),
    ("STRING_SEMIITEM", "半成品", 0, None),
    ("STRING_WEAPON_1H", "单手武器", 0, None),
    ("STRING_WEAPON_2H", "双手武器", 0, None),
    ("STRING_WEAPON_RINTG", "远程武器", 0, None),
    ("STRING_WEAPON_MUSIC", "乐器", 0, None),
    ("STRING_ARMOR_HEAD", "头部", 0, None),
    ("STRING_ARMOR_UPPART", "上身", 0, None),
    ("STRING_ARMOR_DOWNPART", "下身", 0, None),
]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in CRAFTING_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()


def esc(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


def profession_table():
    rows = []
    for type_, sub, name, tool in PROFESSIONS:
        model = ' toolmodel="%d"' % tool if tool is not None else ""
        rows.append('  <skill id="%d" subid="%d" name="%s"%s/>\n' % (type_, sub, esc(name), model))
    return ('<?xml version="1.0" encoding="gb2312"?>\n<profession>\n' + "".join(rows) +
            "</profession>\n").encode("cp936")


def profession_layout():
    out = "".join('    <checkbox id="profession.checkbox.%d" caption="%d"><rect value="%d,4,50,22" /></checkbox>\n' %
                  (i, i + 1, 10 + 56 * i) for i in range(4))
    for i in range(3):
        y = 36 + 40 * i
        out += ('    <progressbar id="profession.bar%d" caption=""><rect value="10,%d,200,16" /></progressbar>\n'
                % (i, y + 18))
        out += ('    <label id="profession.label.name%d" caption=""><rect value="10,%d,120,16" /></label>\n'
                % (i, y))
        out += '    <label id="profession.lvls%d" caption="等级"><rect value="140,%d,30,16" /></label>\n' % (i, y)
        out += '    <label id="profession.lv%d" caption=""><rect value="172,%d,30,16" /></label>\n' % (i, y)
        out += ('    <button id="profession.button.forget%d" caption="遗忘"><rect value="216,%d,44,20" /></button>\n'
                % (i, y + 14))
    out += '    <editlog id="profession.edit.desc"><rect value="10,160,250,80" /></editlog>\n'
    out += '    <button id="profession.button.open" caption="配方"><rect value="200,246,60,22" /></button>\n'
    return (DECL + '<window version="1" id="profession" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="-135,-140,270,280" align="2,2,0,0" />\n' + out + "</window>\n").encode("cp936")


def manufacture_layout():
    out = ""
    for i in range(6):
        y = 70 + 30 * i
        out += ('    <cell id="manufacture.cell.Material%d" cellwidth="26" cellheight="26" count="1">'
                '<rect value="10,%d,26,26" /></cell>\n' % (i, y))
        out += ('    <label id="manufacture.label.MaterialName%d" caption=""><rect value="40,%d,110,16" /></label>\n'
                % (i, y + 4))
        out += ('    <label id="manufacture.label.MaterialCount%d" caption=""><rect value="156,%d,50,16" /></label>\n'
                % (i, y + 4))
    out += ('    <cell id="manufacture.cell.Product" cellwidth="34" cellheight="34" count="1">'
            '<rect value="10,28,34,34" /></cell>\n')
    out += '    <edit id="manufacture.edit.count"><rect value="60,256,50,20" /></edit>\n'
    out += '    <label id="manufacture.countlimit" caption=""><rect value="116,258,40,16" /></label>\n'
    out += '    <button id="manufacture.button.make" caption="制作"><rect value="60,284,60,22" /></button>\n'
    out += '    <button id="manufacture.button.cancel" caption="取消"><rect value="130,284,60,22" /></button>\n'
    return (DECL + '<window version="1" id="manufacture" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="120,-160,220,320" align="2,2,0,0" />\n' + out + "</window>\n").encode("cp936")


def recipe_layout():
    out = ('    <cell id="recipe.cell" cellwidth="34" cellheight="34" count="32" colspace="2" rowspace="2">'
           '<rect value="10,60,216,216" /></cell>\n')
    for i in range(5):
        out += ('    <checkbox id="recipe.weapon.checkbox.page%d" caption="%d"><rect value="%d,32,40,20" /></checkbox>\n'
                % (i, i + 1, 10 + 42 * i))
    for i in range(4):
        out += ('    <checkbox id="recipe.armor.checkbox.page%d" caption="%d"><rect value="%d,32,40,20" /></checkbox>\n'
                % (i, i + 1, 10 + 42 * i))
    out += '    <statictext id="recipe.statictext.title" caption=""><rect value="10,6,220,20" /></statictext>\n'
    out += '    <button id="recipe.button.pageup" caption="&lt;"><rect value="60,284,30,20" /></button>\n'
    out += '    <label id="recipe.label.page" caption=""><rect value="96,286,50,16" /></label>\n'
    out += '    <button id="recipe.button.pagedown" caption="&gt;"><rect value="150,284,30,20" /></button>\n'
    return (DECL + '<window version="1" id="recipe" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="-360,-160,240,320" align="2,2,0,0" />\n' + out + "</window>\n").encode("cp936")


PROFESSIONS_LUA = """-- Professions and crafting in the sample world.

-- A level for every 100 points of experience limit, for gathering and
-- making alike.
function formula_gather_expupplimit2lvl(limit) return math.floor(limit / 100) end
function formula_manufacture_expupplimit2lvl(limit) return math.floor(limit / 100) end

-- Every making costs 2 MP; the check never refuses.
function formula_ManufactureCheck_C(user, professionType, recipeId, mp)
    return { bSuccess = true, nProfessionMP = 2 }
end

-- The making types the client lays out itself are 201, 204 and 210; the
-- others come here. The table keeps what the client told it.
Lua_Profession = { told = {} }
local function tell(...) Lua_Profession.told[#Lua_Profession.told + 1] = table.concat({...}, " ") end
function Lua_Profession.recipeRefreshGUIType(professionType) tell("type", professionType) end
function Lua_Profession.recipeRefreshGUIPage(product) tell("page", product and product.nID or 0) end
function Lua_Profession.recipeRefreshType(professionType, tab, current) tell("tab", professionType, tab, current) end
function Lua_Profession.recipeRefreshIcon(professionType) tell("icon", professionType) end
function Lua_Profession.onManufacturePrompt(prompt, recipeId, professionType) tell("prompt", recipeId, professionType) end
"""


SCENARIO = """\
# Professions and crafting: two professions listed (herb gathering and
# armour making), a recipe of herb gathering learned with some experience,
# one drying made from the client's request to the server's result (no
# crafting NPC: the making id is zero), and armour making forgotten.
send game PROFESSION_LIST count=2 tail=%(list)s
mark listed
send game PROFESSION_RECIPE profession=104 recipe=1
send game PROFESSION_EXP profession=104 value=50
mark learned
expect game MAKE_ASK profession=104 recipe=1
send game MAKE_START_TIMED id_key=11 id_index=1 sound=3 time=0
mark started
expect game MAKE_END recipe=1 profession=104 count=1 tail="\\x00\\x01\\x00"
send game PROFESSION_STOP id_key=11 id_index=1 result=1
mark made
expect game PROFESSION_FORGET profession=204
send game PROFESSION_REMOVE profession=204
mark removed
"""


def profession_record(type_, exp, limit, recipes=()):
    words = [0] * 12
    for r in recipes:
        words[(r - 1) // 30] |= 1 << (31 - (r - 1) % 30)
    return struct.pack("<HIII12I", type_, 0, exp, limit, *words)


def write_sample(write):
    write("site/config/profession.xml", profession_table())
    write(GUI + "profession.xml", profession_layout())
    write(GUI + "manufacture.xml", manufacture_layout())
    write(GUI + "recipe.xml", recipe_layout())
    write("site/script/client/professions.lua", PROFESSIONS_LUA.encode())
    body = profession_record(104, 10, 300) + profession_record(204, 0, 200, [1])
    tail = '"' + "".join("\\x%02X" % b for b in body) + '"'
    write("scenarios/crafting.scn", (SCENARIO % {"list": tail}).encode("ascii"))
