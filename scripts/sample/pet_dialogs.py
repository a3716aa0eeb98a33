"""The sample data of the pet dialogs around the pet list:

  site/gui/petskill.xml            the pet skill dialog: two cells of five
                                   skills each (even places left, odd ones
                                   right), and per place a name, a level
                                   and the two level buttons
  site/gui/home_treasure_box.xml   the house pet box: the box cell (ten
                                   slots), the five feeding places, the
                                   chosen pet's experience bar, name, level
                                   and faith, and the box energy bar
  scenarios/petbox.scn             the game server's side of depositing a
                                   pet into the house's pet box, feeding two
                                   pets and withdrawing one

and the pet tool tips', property hints' and operation results' texts in the
string table. The pets' experience per level is the level table's
(exp.xml, items.py): levels 1 to 60, nothing above."""
from sample import strings

GUI = "site/gui/"

PET_DIALOG_STRINGS = [
    ("PET_SHOW_NAME", "%s（%s）", 0, None),
    ("PET_SHOW_LEVEL", "等级 %d", 0, None),
    ("PET_SHOW_RACE", "种族 %s", 0, None),
    ("PET_SHOW_HP", "生命 %d/%d", 0, None),
    ("PET_SHOW_MP", "法力 %d/%d", 0, None),
    ("PET_SHOW_STARLEVEL", "星级 %d", 0, None),
    ("PET_SHOW_POINT", "可分配点数 %d", 0, None),
    ("PET_SHOW_REBIRTH", "转生 %d", 0, None),
    ("PET_SHOW_EVOLUTION", "进化 %d", 0, None),
    ("PET_SHOW_FUSE", "融合 %d", 0, None),
    ("PET_SHOW_SKILL", "技能 %s %d级", 0, None),
    ("PET_SHOW_SKILL_SPACE_NUM", "技能栏 %d", 0, None),
    ("PET_SHOW_FAITH", "忠诚 %d", 0, None),
    ("PET_SHOW_ATK", "攻击 %d", 0, None),
    ("PET_SHOW_DEF", "防御 %d", 0, None),
    ("PET_SHOW_SKILLATK", "法攻 %d", 0, None),
    ("PET_SHOW_SKILLDEF", "法防 %d", 0, None),
    ("PET_SHOW_VEL", "速度 %d", 0, None),
    ("PET_SHOW_HIT", "命中 %d", 0, None),
    ("PET_SHOW_DODGE", "闪避 %d", 0, None),
    ("STRING_SALEPET_PRICE", "价格 %s", 0, None),
    ("NOT_ENOUGH_FAITH_TO_ORDER", "忠诚度低于%d，宠物可能不听指挥。", 2, None),
    ("NOT_ENOUGH_FAITH_TO_SHOW", "忠诚度低于%d，宠物不能再展示。", 2, None),
    ("PET_FAITH_LESSTHAN", "忠诚度低于%d，宠物可能逃跑。", 2, None),
    ("PET_GET_EXTRA_POINT", "宠物额外获得%d点属性点。", 0, None),
    ("PET_LEVEL_UP", "宠物升到了%d级。", 0, None),
    ("SUCCESS_PET_EXTRACT", "宠物提炼成功。", 0, None),
    ("SUCCESS_PET_COMPOUND", "宠物合成成功。", 0, None),
    ("SUCCESS_PET_DOMESTICATE", "宠物驯化成功。", 0, None),
    ("SUCCESS_PET_SKILL_MAXNUM", "宠物技能栏增加了。", 0, None),
    ("SUCCESS_PET_SKILL_FORGET", "宠物忘记了技能。", 0, None),
    ("FAILED_PET_EXTRACT", "宠物提炼失败。", 0, None),
    ("FAILED_PET_COMPOUND", "宠物合成失败。", 0, None),
    ("FAILED_PET_DOMESTICATE", "宠物驯化失败。", 0, None),
    ("FAILED_PET_SKILL", "宠物学习技能失败。", 0, None),
    ("FAILED_PET_SKILL_MAXNUM", "增加技能栏失败。", 0, None),
    ("FAILED_PET_SKILL_FORGET", "忘记技能失败。", 0, None),
]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in PET_DIALOG_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()

ROW = 36


def petskill_layout():
    out = ('<?xml version="1.0" encoding="gb2312" ?>\n'
           '<window version="1" id="petskill" closebutton="1" helpbutton="0" windowz="3">\n'
           '    <rect value="-160,-110,320,220" align="2,2,0,0" />\n')
    for side, x in (("left", 10), ("right", 166)):
        out += ('    <cell id="petskill.cell.%s" cellwidth="32" cellheight="32" count="5" rowspace="4">'
                '<rect value="%d,24,32,176" /></cell>\n' % (side, x))
    for n in range(10):
        x = 46 if n % 2 == 0 else 202
        y = 24 + (n // 2) * ROW
        out += ('    <statictext id="petskill.label.%d.name" caption=""><rect value="%d,%d,100,16" />'
                '</statictext>\n' % (n, x, y))
        out += ('    <button id="petskill.button.%d.left" caption="&lt;"><rect value="%d,%d,16,16" /></button>\n'
                % (n, x, y + 16))
        out += ('    <statictext id="petskill.label.%d.level" caption=""><rect value="%d,%d,40,16" />'
                '</statictext>\n' % (n, x + 20, y + 16))
        out += ('    <button id="petskill.button.%d.right" caption="&gt;"><rect value="%d,%d,16,16" /></button>\n'
                % (n, x + 64, y + 16))
    out += "</window>\n"
    return out.encode("cp936")


def home_box_layout():
    out = ('<?xml version="1.0" encoding="gb2312" ?>\n'
           '<window version="1" id="home_treasure_box" closebutton="1" helpbutton="0" windowz="3">\n'
           '    <rect value="-170,-130,340,260" align="2,2,0,0" />\n')
    out += ('    <cell id="home_treasure_box.cell.petlist" cellwidth="34" cellheight="34" count="10" colspace="2" '
            'rowspace="2"><rect value="10,24,178,70" /></cell>\n')
    out += ('    <cell id="home_treasure_box.cell.boxlist" cellwidth="34" cellheight="34" count="5" colspace="2">'
            '<rect value="10,110,178,34" /></cell>\n')
    out += '    <statictext id="home_treasure_box.petname" caption=""><rect value="200,24,130,16" /></statictext>\n'
    out += '    <statictext id="home_treasure_box.petlvl" caption=""><rect value="200,44,60,16" /></statictext>\n'
    out += '    <statictext id="home_treasure_box.petfaith" caption=""><rect value="270,44,60,16" /></statictext>\n'
    out += ('    <statictext id="home_treasure_box.petexplabel" caption="经验"><rect value="200,64,40,16" />'
            '</statictext>\n')
    out += ('    <progressbar id="home_treasure_box.progressbar.petexp" caption=""><rect value="200,84,130,12" />'
            '</progressbar>\n')
    out += ('    <statictext id="home_treasure_box.boxenergy" caption="能量"><rect value="10,160,40,16" />'
            '</statictext>\n')
    out += ('    <progressbar id="home_treasure_box.progressbar.boxenergy" caption=""><rect value="54,160,276,12" />'
            '</progressbar>\n')
    out += "</window>\n"
    return out.encode("cp936")


SCENARIO = """\
# The house pet box: a house of type 1 with four box slots, the wolf (level
# 10) in box slot 0, 2 units of energy; the game server adds the rabbit
# (level 5) to the pet list. The client deposits the rabbit into box slot
# 1, feeds it and the wolf, lets a feeding pass run on the game clock (each
# pet gets one unit: the rabbit 50 experience, the wolf 80) and withdraws
# the rabbit into the first free pet-list slot. The key to the house lies
# in inventory slot 10.
send game PET_ADD id=7001 slot=0 monster=1 level=5 exp=40 faith=820
send game HOME_QUERY_PETS id=7 zone=3 address=9 house_type=1 pet_max=4 pet0_id=55 pet0_slot=0 pet0_monster=2 pet0_level=10 pet0_exp=0 energy=2 energy_max=200 last_feed=999870
mark deposit
expect game HOME_DEPOSITPET_ASK pet=0 box=1 key=10
send game HOME_DEPOSITPET zone=3 address=9 slot=0 box=1
mark feed
expect game HOME_SETFEEDPET_ASK key=10 box=1 place=0 flag=1
send game HOME_SETFEEDPET zone=3 address=9 box=1 place=0 flag=1
expect game HOME_SETFEEDPET_ASK key=10 box=0 place=1 flag=1
send game HOME_SETFEEDPET zone=3 address=9 box=0 place=1 flag=1
mark pass
mark withdraw
expect game HOME_SETFEEDPET_ASK key=10 box=1 place=0 flag=0
send game HOME_SETFEEDPET zone=3 address=9 box=1 place=0 flag=0
mark back
expect game HOME_WITHDRAWPET_ASK box=1 slot=0 key=10
send game HOME_WITHDRAWPET zone=3 address=9 box=1 slot=0 pet_id=7001 pet_monster=1 pet_level=5
mark done
"""


def write_sample(write):
    write(GUI + "petskill.xml", petskill_layout())
    write(GUI + "home_treasure_box.xml", home_box_layout())
    write("scenarios/petbox.scn", SCENARIO.encode("ascii"))
