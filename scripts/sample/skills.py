"""The skill page's sample data:

  site/config/skillbase.bin   the skill table in its binary form
  site/config/skillbase.xml   the same records as XML (the binary file wins
                              when both are present)
  site/config/buffinfo.xml    the buff table: a stun, a shield and a poison
  site/gui/skill.xml          the skill page: four tabs, two icon cells of six
                              items, a name, a level and two level buttons for
                              each of the twelve positions, the page buttons,
                              the page number and the skill tree button
  site/script/client/skills.lua  SkillManager.SkillExtraLuaInfo: the extra
                              use conditions of the sample skills
  scenarios/skills.scn        the game server sends the skill list and a
                              learned skill, then expects a forget request

and the page's texts in the string table. The skills' icons are the icon
sheet's squares 1 to 5. The heal (skill 5 at level 1) is the one skill
aimed at a target outside battle: another player or a pet (the road uses
it on Bo from the speed bar)."""
import struct

from sample import strings

GUI = "site/gui/"
CONFIG = "site/config/"

# (id, level, name, type, property, res, icon, mp, rage, use item, desc,
#  [(learn condition kind, parameter)] up to three, function 1 (code, x, y)).
# Property bits: 1 passive, 2 the level cannot be chosen.
SKILLS = [
    (1, 1, "斩击", 1, 0, 1, 1, 5, 0, 0, "挥刀砍向敌人。", [], (1, 10, 0)),
    (1, 2, "斩击", 1, 0, 1, 1, 8, 0, 0, "挥刀砍向敌人。", [(1, 2)], (1, 20, 0)),
    (1, 3, "斩击", 1, 0, 1, 1, 12, 2, 0, "挥刀砍向敌人。", [(1, 4)], (1, 30, 0)),
    (2, 1, "铁壁", 2, 1, 2, 2, 0, 0, 0, "被动：防御提高。", [], (2, 5, 0)),
    (3, 1, "疾风", 1, 2, 1, 3, 6, 0, 0, "连续攻击。", [], (1, 8, 2)),
    (3, 2, "疾风", 1, 2, 1, 3, 9, 0, 0, "连续攻击。", [], (1, 12, 3)),
    (4, 0, "附魔", 0, 1, 0, 4, 0, 0, 0, "附魔：威力提高%d%%", [], (0, 0, 0)),
    (5, 1, "治疗", 3, 0, 1, 5, 10, 0, 101, "恢复生命。", [(1, 3), (6, 1)], (3, 50, 0)),
    (60001, 1, "同心", 4, 0, 1, 2, 0, 0, 0, "夫妻技能。", [], (0, 0, 0)),
]
# The battle's basic commands play through the skill records of their ids
# at level 0 (an item used in battle through skill 8): attack, defend,
# send out and call back the pet, escape. Their presentations are those of
# skillres.xml (battle.py). Protect would be skill 4 at level 0, which the
# sample gives to the enchantment. Where the sample's own skills use the
# same id (1, 3, 5), the record keeps that skill's name: a skill is named
# by the first record of its id.
SKILLS += [
    (1, 0, "斩击", 1, 2, 1, 1, 0, 0, 0, "普通攻击。", [], (0, 0, 0)),
    (3, 0, "疾风", 1, 2, 2, 3, 0, 0, 0, "本回合防御。", [], (0, 0, 0)),
    (5, 0, "治疗", 1, 2, 5, 5, 0, 0, 0, "派出宠物。", [], (0, 0, 0)),
    (6, 0, "召回", 1, 2, 5, 5, 0, 0, 0, "召回宠物。", [], (0, 0, 0)),
    (7, 0, "逃跑", 1, 2, 3, 3, 0, 0, 0, "逃离战斗。", [], (0, 0, 0)),
    (8, 0, "使用物品", 1, 2, 2, 6, 0, 0, 0, "使用物品。", [], (0, 0, 0)),
]

# The targets a skill used outside battle may be aimed at (2 another
# player, 4 a pet, 8 a monster or NPC); a skill not listed takes none. The
# heal is for an ally: a player or a pet.
NEED_TARGET = {(5, 1): 2 | 4}

# (id, type, level, stack, func0, icon, name, desc, start effect, start
#  position, hold effect, hold position, sound).
BUFFS = [
    (1, 0, 1, 1, 13, 1, "眩晕", "无法行动。", "battle_hit", 1, "", 0, ""),
    (2, 1, 1, 1, 0, 2, "护盾", "受到的伤害降低。", "", 0, "battle_hit", 2, ""),
    (3, 2, 1, 3, 0, 3, "中毒", "每回合损失生命。", "", 0, "", 0, ""),
]

SKILL_STRINGS = [
    ("PAGE_NUM", "第%d页", 0, None),
    ("DEL_SKILL_CONFIRM", "确定要遗忘这个技能吗？", 1, None),
    ("SKILL_LEARN", "学会了技能%s。", 0, None),
    ("SKILL_LEVELUP", "技能%s提升到%d级。", 0, None),
    ("SKILL_NEED_LEARN_LOW", "需要先学会低一级的技能。", 0, None),
    ("SKILL_ROOM_FULL", "技能栏已满。", 0, None),
    ("SKILL_ALREADY_LEARN", "已经学会了这个技能。", 0, None),
    ("SKILL_INFO_ERROR", "找不到技能资料。", 0, None),
    ("STRING_SKILL_COUPLE", "夫妻技能", 0, None),
    ("STRING_SKILL_PASSIVE", "被动技能", 0, None),
    ("STRING_SKILL_ACTIVE", "主动技能", 0, None),
    ("STRING_SKILL_NAME", "%s %d级", 0, None),
    ("STRING_SKILL_USEMP", "消耗法力%d", 0, None),
    ("STRING_SKILL_USERAGE", "消耗怒气%d", 0, None),
    ("STRING_SKILL_USEITEM", "消耗%s", 0, None),
    ("STRING_BUFFER_ROUND", "剩余%d回合", 0, None),
    ("STRING_SKILL_NEED_HP", "生命需要不高于%d。", 0, None),
    ("STRING_SKILL_NEED_ROUND", "第%d回合后才能使用。", 0, None),
    ("STRING_SKILL_NEED_TARGETHP", "目标生命需要不高于%d。", 0, None),
    ("STRING_SKILL_NEED_TYPE", "不能对这个目标使用。", 0, None),
]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in SKILL_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()


def skill_record(skill):
    ident, level, name, kind, prop, res, icon, mp, rage, item, desc, limits, func = skill
    limits = list(limits) + [(0, 0)] * (3 - len(limits))
    packed = struct.pack(
        "<HB21sBHH3B3iiBHiiHHiBH3H3i3ii",
        ident, level, name.encode("cp936"), kind, prop, res,
        limits[0][0], limits[1][0], limits[2][0], limits[0][1], limits[1][1], limits[2][1],
        0,                      # learning cost (the XML form has none)
        3, NEED_TARGET.get((ident, level), 0), 0,  # usable in and out of battle, target kinds, weapon
        item, mp, rage, 100,    # use item, MP, rage, speed
        1, 0,                   # range, rate
        func[0], 0, 0, func[1], 0, 0, func[2], 0, 0,
        icon)
    assert len(packed) == 104
    text = desc.encode("cp936")
    return packed + struct.pack("<H", len(text)) + text


def attr(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


def skill_xml():
    lines = ["<skills>"]
    for ident, level, name, kind, prop, res, icon, mp, rage, item, desc, limits, func in SKILLS:
        extra = "".join(' learnlimit%d="%d" learnlimitpara%d="%d"' % (k + 1, c, k + 1, p)
                        for k, (c, p) in enumerate(limits))
        if func[0]:
            extra += ' func1="%d" valuex1="%d" valuey1="%d"' % func
        if (ident, level) in NEED_TARGET:
            extra += ' needtarget="%d"' % NEED_TARGET[(ident, level)]
        lines.append('    <skill id="%d" level="%d" name="%s" type="%d" property="%d" res="%d" icon="%d" '
                     'needsituation="3" useitem="%d" useMP="%d" userage="%d" speed="100" range="1"%s desc="%s" />' %
                     (ident, level, attr(name), kind, prop, res, icon, item, mp, rage, extra, attr(desc)))
    lines.append("</skills>")
    return strings.xml(lines)


def buff_xml():
    lines = ["<root>"]
    for ident, kind, level, stack, func0, icon, name, desc, fx_init, init_pos, fx_hold, hold_pos, sound in BUFFS:
        extra = ""
        if fx_init:
            extra += ' fx_init="%s" fx_init_pos="%d"' % (fx_init, init_pos)
        if fx_hold:
            extra += ' fx_hold="%s" fx_hold_pos="%d"' % (fx_hold, hold_pos)
        if sound:
            extra += ' sound="%s"' % sound
        lines.append('    <buff id="%d" type="%d" level="%d" stack="%d" func0="%d" icon="%d" name="%s" desc="%s"%s />' %
                     (ident, kind, level, stack, func0, icon, attr(name), attr(desc), extra))
    lines.append("</root>")
    return strings.xml(lines)


# The page: cells of 38-pixel items in one column, 6 rows 44 pixels apart;
# position k stands in the left (k even) or right (k odd) cell at row k / 2.
CELL = 38
ROW = 44
CELL_TOP = 40
CELL_X = (10, 190)

SKILL_XML = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="skill" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-180,-180,360,360" align="2,2,0,0" />
%(controls)s</window>
"""


def skill_layout():
    out = "".join('    <checkbox id="skill.checkbox.%d" caption="%d"><rect value="%d,4,50,22" /></checkbox>\n' %
                  (i, i + 1, 10 + 56 * i) for i in range(4))
    for side, name in enumerate(["left", "right"]):
        out += ('    <cell id="skill.cell.%s" cellwidth="%d" cellheight="%d" count="6" rowspace="%d">'
                '<rect value="%d,%d,%d,%d" /></cell>\n' %
                (name, CELL, CELL, ROW - CELL, CELL_X[side], CELL_TOP, CELL, 6 * ROW))
    for k in range(12):
        x = CELL_X[k % 2] + CELL + 4
        y = CELL_TOP + (k // 2) * ROW
        out += '    <editlog id="skill.label.%d.name"><rect value="%d,%d,120,18" /></editlog>\n' % (k, x, y)
        out += '    <button id="skill.button.%d.left" caption="-"><rect value="%d,%d,16,16" /></button>\n' % (k, x, y + 20)
        out += '    <label id="skill.label.%d.level" caption=""><rect value="%d,%d,60,16" /></label>\n' % (k, x + 20,
                                                                                                          y + 20)
        out += '    <button id="skill.button.%d.right" caption="+"><rect value="%d,%d,16,16" /></button>\n' % (k, x + 84,
                                                                                                             y + 20)
    out += '    <button id="skill.button.prevpage" caption="&lt;"><rect value="110,320,30,22" /></button>\n'
    out += '    <label id="skill.label.page" caption=""><rect value="150,320,60,22" /></label>\n'
    out += '    <button id="skill.button.nextpage" caption="&gt;"><rect value="220,320,30,22" /></button>\n'
    out += '    <button id="skill.button.skilltree" caption="tree"><rect value="270,320,80,22" /></button>\n'
    return (SKILL_XML % {"controls": out}).encode("cp936")


SKILLS_LUA = """-- The skill page's extra use conditions: per skill id up to three pairs of
-- a condition kind and its value (1 own HP at most, 3 battle round at
-- least, 4 target HP at most, 6 target type, 30 a quest script's check).
SkillManager = SkillManager or {}
SkillManager.SkillExtraLuaInfo = {
    [1] = { condition1 = 3, conditionvalue1 = 2 },
    [5] = { condition1 = 4, conditionvalue1 = 500, condition2 = 6, conditionvalue2 = 1 },
}
"""


def skill_list_tail():
    """The learned skills of the scenario: slot, id, level, enchant skill
    and rate (8 bytes each)."""
    learned = [(0, 1, 2, 4, 150), (1, 2, 1, 0, 0), (2, 3, 2, 0, 0), (12, 5, 1, 0, 0)]
    body = b"".join(struct.pack("<BHBHH", *entry) for entry in learned)
    return len(learned), body


SCENARIO = """\
# The skill page: the game server sends the learned skills and one more
# learned skill, then expects the request to forget skill 2.
send game SKILL_LIST count=%(count)d tail=%(tail)s
send game SKILL_LEARN slot=3 skill=60001 level=1
expect game SKILL_FORGET skill=2
"""


def write_sample(write):
    write(CONFIG + "skillbase.bin", b"".join(skill_record(s) for s in SKILLS))
    write(CONFIG + "skillbase.xml", skill_xml())
    write(CONFIG + "buffinfo.xml", buff_xml())
    write(GUI + "skill.xml", skill_layout())
    write("site/script/client/skills.lua", SKILLS_LUA.encode())
    count, body = skill_list_tail()
    tail = '"' + "".join("\\x%02X" % b for b in body) + '"'
    write("scenarios/skills.scn", (SCENARIO % {"count": count, "tail": tail}).encode("ascii"))
