"""The teaching dialogs, the skill tree pages and the two books:

  site/gui/soce_teachrecipes.xml  the recipe teacher: greeting, the "all" and
                                  "can" boxes, the offer list, the recipe's
                                  icon, name and note, the study button
  site/gui/soce_teachskills.xml   the skill teacher, the same with a level
  site/gui/skilltree0.xml ..
  site/gui/skilltree5.xml         the tree page of each job: icon cells named
                                  "skilltree.<group>.<skill>.<top level>"
  site/gui/logBook.xml            the log book: eight places a page, the
                                  oracle, the description window, teleport
  site/gui/mobBook.xml            the monster book: fourteen names a page,
                                  nine attributes, the description and the
                                  3-D preview window
  site/script/client/logbook.lua  getCrystalCount(map, place map): the
                                  crystals a teleport of the log book costs
  scenarios/teaching.scn          teaching offers and the monster book

and their texts in the string table. More monsters with book numbers and
more log-book places join the tables of the items module, and the look
12101 the tables of the characters module (both write after this module).
The preview's look is the wolf model."""
from sample import characters, items, strings

GUI = "site/gui/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

# The colour keys hold the GUI's colour escape: a backslash, "c" and six
# hexadecimal digits.
TEACHING_STRINGS = [
    ("STRING_TEACH_NPC_PROFESSION_HELLO", "%s，想学些什么配方？", 0, None),
    ("STRING_TEACH_NPC_SKILL_HELLO", "%s，想学些什么技能？", 0, None),
    ("STRING_TEACH_NPC_COLOR_NORMAL", "\\cE8D8B0", 0, None),
    ("STRING_TEACH_NPC_COLOR_DISSATISFY", "\\cFF3030", 0, None),
    ("STRING_TEACH_NPC_NEED", "学习条件：\n", 0, None),
    ("STRING_TEACH_NPC_PROFESSION_TYPE", "职业：%s", 0, None),
    ("STRING_TEACH_NPC_PROFESSION_EXP", "熟练度：%d", 0, None),
    ("STRING_TEACH_NPC_PRICE", "价格：%d文\n", 0, None),
    ("STRING_TEACH_NPC_DESC", "说明：", 0, None),
    ("STRING_TEACH_NPC_NAME_NULL", "（未知）", 0, None),
    ("STRING_TEACH_NPC_LIST_LEVEL", "%s %d级", 0, None),
    ("STRING_TEACH_NPC_LEVEL", "等级：%d", 0, None),
    ("STRING_TEACH_NPC_NOT_SELECT", "请先选择要学习的项目。", 2, None),
    ("LUA_GOLD_NOT_ENOUGH", "金钱不足。", 2, None),
    ("STRING_SKILL_COMMON", "通用技能", 0, None),
    ("STRING_SKILL_PROFESSION", "职业技能", 0, None),
    ("STRING_SKILL_UNKNOW", "尚未学会", 0, None),
    ("STRING_SKILL_NEXT_LEVEL", "下一级：%d级", 0, None),
    ("STRING_SKILL_LEVEL_TOP_VALUE", "最高等级：%d", 0, None),
    ("STRING_SKILL_CAN_LEVELUP", "可以提升到%d级", 0, None),
    ("STRING_SKILL_LEVEL_TOP", "已达到最高等级", 0, None),
    ("STRING_DOTS", "……", 0, None),
    ("PAGE_NUM_EX", "%d/%d", 0, None),
    ("STRING_BOOK_NOMOB", "？？？", 0, None),
    ("STRING_BOOK_MOBSTAR", "★", 0, None),
    ("STRING_BOOK_MOBSTARHALF", "☆", 0, None),
    ("STRING_MOB_BOOK_LOG", "%s记入了怪物图鉴（第%d号）。", 2, None),
    ("STRING_BOOK_TELEPORT_NOT_IDLE", "现在不能传送。", 0, None),
    ("STRING_BOOK_TELEPORT_NOT_CAPTAIN", "只有队长可以传送。", 0, None),
    ("STRING_BOOK_TELEPORT_NOT_ITEM", "传送需要%d个水晶。", 0, None),
    ("STRING_BOOK_TELEPORT_HAVE_ITEM", "水晶不足：需要%d个。", 0, None),
]

# More monsters with book numbers (type 1), so that the book has two pages,
# and one of type 6 whose attributes the book does not tell.
BOOK_MOBS = [
    dict(id=1201 + k, lookat=2, name=name, type=1, race=1 + k % 3, bookid=9 + k, rare=1 + k % 4, icon=11 + k % 6,
         strrank=1 + k % 5, vitrank=2, agirank=k % 4, intrank=1, desc=desc)
    for k, (name, desc) in enumerate([
        ("毒蛇", "藏在草丛里。"), ("山猪", "横冲直撞。"), ("蝙蝠", "夜里出没。"), ("树精", "古树化成的精怪。"),
        ("石龟", "背着石头的乌龟。"), ("雪狐", "雪地里的狐狸。"), ("火蜥", "喜欢热的地方。"),
    ])
] + [
    dict(id=1301, lookat=2, name="幻影", type=6, race=3, bookid=16, rare=6, icon=17, desc="看不清它的样子。"),
]

# More log-book places: entry 0 shows its oracle at once (condition1 0);
# entry 3 is revealed by the road's first quest.
BOOK_PLACES = [
    '  <log id="0" questID1="1001" condition1="0" questID2="1004" nmapid="2" placename="起点"'
    ' godSaid="|c2|命运|c0|在此交汇。|s1|传送|" geography="草原" climate="四季分明" species="野兔"'
    ' boss="无" image="/data/skin/image/icon/icon.png" image_rect="0,0,64,64"/>\n',
    '  <log id="3" questID1="1001" condition1="3" questID2="1001" nmapid="2" placename="青石镇东"'
    ' godSaid="东边有光。" geography="丘陵" climate="多雨" species="灰狼" boss="灰狼王"/>\n',
    '  <log id="9" questID1="1002" condition1="1" nmapid="2" placename="北岭" godSaid="北方的山岭。"/>\n',
]

LOGBOOK_LUA = """-- The crystals a teleport of the log book costs: one within the same
-- map, two to another.
function getCrystalCount(map, placeMap)
    if map == placeMap then
        return 1
    end
    return 2
end
"""


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in TEACHING_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()
items.MOBS += BOOK_MOBS
_LOGBOOK_XML = items.logbook_xml


def _logbook_xml():
    text = _LOGBOOK_XML().decode("cp936")
    return items.gbk(text.replace("</root>\n", "".join(BOOK_PLACES) + "</root>\n"))


items.logbook_xml = _logbook_xml

# The look the monster book's preview starts with.
characters.CHARLOOK_XML = characters.CHARLOOK_XML.replace(
    '  <look id="35000"',
    '  <look id="12101" class="Ncharsimple" file="/data/char/wolf/wolf.xml" curshow="0" scale="0.8"/>\n'
    '  <look id="35000"', 1)


def teach_layout(prefix, cell, name, note, level):
    body = f"""<window version="1" id="{prefix}" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-170,-190,340,380" align="2,2,0,0" />
    <statictext id="{prefix}.statictext.hello" caption=""><rect value="10,8,320,20" /></statictext>
    <checkbox id="{prefix}.checkbox.all" caption="全部"><rect value="10,32,60,20" /></checkbox>
    <checkbox id="{prefix}.checkbox.can" caption="可学"><rect value="80,32,60,20" /></checkbox>
    <listbox id="{prefix}.listbox.name" itemwidth="150" itemheight="16"><rect value="10,58,160,180" /></listbox>
    <cell id="{cell}" cellwidth="38" cellheight="38" count="1"><rect value="180,58,38,38" /></cell>
    <statictext id="{name}" caption=""><rect value="224,58,106,20" /></statictext>
"""
    if level:
        body += f'    <statictext id="{level}" caption=""><rect value="224,80,106,20" /></statictext>\n'
    body += f"""    <editlog id="{note}" rowspace="2"><rect value="180,102,150,236" /></editlog>
    <button id="{prefix}.button.study" caption="学习"><rect value="130,346,80,24" /></button>
</window>
"""
    return (HEAD + body).encode("cp936")


# The tree of each job: (group, skill id, top level) in a grid of 3 x 3 cells;
# a common row (group -1) and a profession row. A "skilltree.-1.0.0" cell and
# a cell whose name is not a tree name stay empty.
TREES = [
    [(-1, 1, 3), (-1, 2, 1), (-1, 0, 0), (0, 3, 2), (0, 5, 1), (0, 7, 1)],
    [(-1, 1, 3), (-1, 2, 1), (0, 5, 1)],
    [(-1, 1, 3), (0, 3, 2)],
    [(-1, 2, 1), (0, 5, 1)],
    [(-1, 1, 3), (-1, 3, 2)],
    [(-1, 5, 1), (0, 2, 1)],
]


def tree_layout(job):
    cells = ""
    for k, (group, skill, top) in enumerate(TREES[job]):
        x = 20 + (k % 3) * 70
        y = 40 + (k // 3) * 70
        cells += (f'    <cell id="skilltree.{group}.{skill}.{top}" cellwidth="38" cellheight="38" count="1">'
                  f'<rect value="{x},{y},38,38" /></cell>\n')
    if job == 0:
        cells += ('    <cell id="skilltree.note" cellwidth="38" cellheight="38" count="1">'
                  '<rect value="20,180,38,38" /></cell>\n')
    body = f"""<window version="1" id="skilltree{job}" closebutton="1" helpbutton="0" windowz="3">
    <rect value="380,60,240,240" />
    <label id="skilltree{job}.label.title" caption="技能树"><rect value="10,6,200,20" /></label>
{cells}</window>
"""
    return (HEAD + body).encode("cp936")


def logbook_layout():
    entries = "".join(
        f'    <checkbox id="logbook.checkbox.logActive{i}" caption=""><rect value="12,{40 + 26 * i},16,16" /></checkbox>\n'
        f'    <label id="logbook.label.log{i}" caption=""><rect value="32,{38 + 26 * i},140,20" /></label>\n'
        for i in range(8))
    body = f"""<window version="1" id="logbook" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-220,-170,440,340" align="2,2,0,0" />
    <checkbox id="logbook.checkbox.log" caption="日志"><rect value="10,6,60,22" /></checkbox>
    <checkbox id="logbook.checkbox.mob" caption="图鉴"><rect value="76,6,60,22" /></checkbox>
{entries}    <button id="logbook.button.prev" caption="&lt;"><rect value="20,300,30,22" /></button>
    <label id="logbook.static.page" caption=""><rect value="60,300,60,22" /></label>
    <button id="logbook.button.next" caption="&gt;"><rect value="130,300,30,22" /></button>
    <label id="logbook.davinci" caption=""><rect value="180,6,250,20" /></label>
    <editlog id="logoracle.editlog.oracle" rowspace="2"><rect value="190,40,240,160" /></editlog>
    <label id="logbook.label.oracletext" caption=""><rect value="190,206,240,20" /></label>
    <window id="logbook.window.desc"><rect value="180,34,250,230" />
        <label id="logbook.label.placename" caption=""><rect value="10,4,230,20" /></label>
        <label id="logbook.label.pic" caption=""><rect value="10,26,64,64" /></label>
        <editlog id="logbook.edit.logDescGeography"><rect value="80,26,160,20" /></editlog>
        <editlog id="logbook.edit.logDescClimate"><rect value="80,50,160,20" /></editlog>
        <editlog id="logbook.edit.logDescSpecies"><rect value="10,96,230,40" /></editlog>
        <editlog id="logbook.edit.logDescBoss"><rect value="10,140,230,40" /></editlog>
    </window>
    <label id="logbook.label.gotext" caption=""><rect value="190,272,240,20" /></label>
    <button id="logbook.button.go" caption="传送"><rect value="340,300,80,24" /></button>
</window>
"""
    return (HEAD + body).encode("cp936")


MOB_ATTRIBUTES = ["mobID", "mobRace", "mobSkill", "mobcard", "mobstr", "mobvit", "mobagi", "mobint", "mobres"]


def mobbook_layout():
    labels = "".join(
        f'    <label id="mobbook.label.mob{j + 1}" caption=""><rect value="12,{36 + 20 * j},150,18" /></label>\n'
        for j in range(14))
    attributes = "".join(
        f'    <label id="mobbook.static.{name}" caption=""><rect value="{180 + (k % 3) * 90},{36 + (k // 3) * 22},84,20" />'
        f'</label>\n' for k, name in enumerate(MOB_ATTRIBUTES))
    body = f"""<window version="1" id="mobbook" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-230,-190,460,380" align="2,2,0,0" />
    <checkbox id="mobbook.checkbox.log" caption="日志"><rect value="10,6,60,22" /></checkbox>
    <checkbox id="mobbook.checkbox.mob" caption="图鉴"><rect value="76,6,60,22" /></checkbox>
{labels}    <button id="mobbook.button.prev" caption="&lt;"><rect value="12,330,30,22" /></button>
    <label id="mobbook.static.page" caption=""><rect value="48,330,60,22" /></label>
    <button id="mobbook.button.next" caption="&gt;"><rect value="112,330,30,22" /></button>
    <label id="mobbook.static.mobName" caption=""><rect value="180,8,200,22" /></label>
{attributes}    <editlog id="mobbook.editlog.mobdesc" rowspace="2"><rect value="180,108,270,50" /></editlog>
    <window id="mobbook.window.preview"><rect value="180,164,200,160" /></window>
    <button id="mobbook.button.rotateleft" caption="&lt;&lt;"><rect value="390,200,50,22" /></button>
    <button id="mobbook.button.rotateright" caption="&gt;&gt;"><rect value="390,230,50,22" /></button>
    <checkbox id="mobbook.checkbox.sort1" caption="全部"><rect value="180,334,60,20" /></checkbox>
    <label id="mobbook.static.allmobcount" caption=""><rect value="244,334,40,20" /></label>
    <checkbox id="mobbook.checkbox.sort2" caption="已记录"><rect value="290,334,70,20" /></checkbox>
    <label id="mobbook.static.knownmobcount" caption=""><rect value="364,334,40,20" /></label>
</window>
"""
    return (HEAD + body).encode("cp936")


SCENARIO = """\
# Teaching and the monster book. A skill teacher (NPC 501) offers skills 1,
# 2 and 5 at level 1 and the client asks for the second (teach index 1); a
# recipe teacher (NPC 502) offers the weapon recipes 1, 5 and 2 and the
# client asks for recipe 5 (teach index 1), which the server then teaches;
# the monster book's set holds numbers 1 and 2, and number 5 is recorded.
send game NPC_TEACH_SKILLS id_key=501 count=3 tail="%(skills)s"
mark skills
expect game TEACH_LEARN_SKILL index=1
send game NPC_TEACH_RECIPES id_key=502 count=3 tail="%(recipes)s"
mark recipes
expect game TEACH_LEARN_RECIPE index=1
send game PROFESSION_RECIPE profession=201 recipe=5
mark learned
send game MOB_BOOK_DATA bits="\\x06"
send game MOB_BOOK_ADD book=5
mark recorded
"""


def _hex(data):
    return "".join("\\x%02X" % b for b in data)


def write_sample(write):
    import struct
    write(GUI + "soce_teachrecipes.xml",
          teach_layout("soce_teachrecipes", "soce_teachrecipes.cell.recipe", "soce_teachrecipes.statictext.recipename",
                       "soce_teachrecipes.edit.recipenote", None))
    write(GUI + "soce_teachskills.xml",
          teach_layout("soce_teachskills", "soce_teachskills.cell.skill", "soce_teachskills.statictext.skillname",
                       "soce_teachskills.edit.skillnote", "soce_teachskills.statictext.skilllevel"))
    for job in range(6):
        write(GUI + "skilltree%d.xml" % job, tree_layout(job))
    write(GUI + "logBook.xml", logbook_layout())
    write(GUI + "mobBook.xml", mobbook_layout())
    write("site/script/client/logbook.lua", LOGBOOK_LUA.encode())
    skills = b"".join(struct.pack("<HBi", s, level, price) for s, level, price in [(1, 1, 10), (2, 1, 20), (5, 1, 30)])
    recipes = b"".join(struct.pack("<HHi", r, t, price) for r, t, price in [(1, 201, 10), (5, 201, 40), (2, 201, 90)])
    write("scenarios/teaching.scn", (SCENARIO % {"skills": _hex(skills), "recipes": _hex(recipes)}).encode("ascii"))
