"""What closes a battle, and the buff list:

  site/gui/battleresult.xml      the battle result: the labels
                                 "battleresult.label.result", ".gold", ".exp",
                                 ".petexp" and the item grid
                                 "battleresult.cell.item" (8 cells)
  site/gui/battleBonuds.xml      the bonus pick: a 400 x 200 window (its 3D
                                 view shows the four figures), the title
                                 label and the time bar
  site/gui/buffer.xml            the buff list: 37 one-item cells
                                 "buffer.cell.0" .. "buffer.cell.36" in a row
  site/config/vipbuffinfo.xml    the icon of every VIP type (icons 1 to 5 of
                                 the sample sheet)
  scenarios/battleend.scn        a battle's end with its gains, the VIP
                                 effects and the bonus pick answered

Monsters 1101 to 1104 (mob.xml, items.py) wear the sample's loadable looks,
so the bonus pick has figures to show. The texts of the result, the bonus
answers and the buff prompts are rows of the string table."""

import struct

from sample import items, strings

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

BATTLERESULT_XML = HEAD + """<window version="1" id="battleresult" closebutton="0" helpbutton="0" windowz="3">
    <rect value="250,150,300,200" />
    <label id="battleresult.label.result" caption=""><rect value="10,8,280,20" /></label>
    <label id="battleresult.label.exp" caption="0"><rect value="10,34,280,20" /></label>
    <label id="battleresult.label.gold" caption="0"><rect value="10,60,280,20" /></label>
    <label id="battleresult.label.petexp" caption="0"><rect value="10,86,280,20" /></label>
    <cell id="battleresult.cell.item" cellwidth="38" cellheight="38" count="8" colspace="2"><rect value="10,114,320,38" /></cell>
</window>
"""

BONUS_XML = HEAD + """<window version="1" id="battleBonuds" closebutton="0" helpbutton="0" windowz="3">
    <rect value="200,150,400,200" />
    <label id="battleBonuds.label.title" caption="选择一个奖励"><rect value="10,4,380,20" /></label>
    <progressbar id="battleBonuds.battleBonuds" caption=""><rect value="10,186,380,8" /></progressbar>
</window>
"""

CELLS = 37
CELL_SIZE = 20


def buffer_xml():
    lines = [HEAD.rstrip("\n"),
             # The bar itself draws nothing: only the buffs' icons show.
             '<window version="1" id="buffer" closebutton="0" helpbutton="0" windowz="2" alwayshow="1" style="null">',
             '    <rect value="30,160,%d,%d" />' % (CELLS * CELL_SIZE, CELL_SIZE)]
    for i in range(CELLS):
        lines.append('    <cell id="buffer.cell.%d" cellwidth="%d" cellheight="%d" count="1"><rect value="%d,0,%d,%d" />'
                     '</cell>' % (i, CELL_SIZE, CELL_SIZE, i * CELL_SIZE, CELL_SIZE, CELL_SIZE))
    lines += ["</window>", ""]
    return "\n".join(lines)


# The icon of VIP type i.
def vip_icon(vip_type):
    return vip_type % 5 + 1


def vipbuffinfo_xml():
    lines = ["<root>"] + ['    <buff id="%d" icon="%d" />' % (i, vip_icon(i)) for i in range(CELLS)] + ["</root>"]
    return strings.xml(lines)


# Figures of the bonus pick: the wolf (look 2), the horse (4), the guard (0)
# and the hero (1) of charlook.xml, outside the monster book's first pages.
items.MOBS += [
    dict(id=1101, lookat=2, name="银狼", type=1, race=1, bookid=5, rare=3, icon=12),
    dict(id=1102, lookat=4, name="野马", type=1, race=1, bookid=6, rare=3, icon=14),
    dict(id=1103, lookat=0, name="石像守卫", type=1, race=2, bookid=7, rare=4, icon=13),
    dict(id=1104, lookat=1, name="流浪剑客", type=1, race=2, bookid=8, rare=4, icon=15),
]

strings.STRINGS += [
    ("BATTLERESULT_WIN", "战斗胜利", 0, None),
    ("BATTLERESULT_LOSE", "战斗失败", 0, None),
    ("CAPTAIN_EXTRA_BONUS", "队长奖励", 0, None),
    ("STRING_ERROR_ITEM_FULL", "背包已满，失去了%s。", 0, None),
    ("BATTLE_AUTOREVIVE", "自动复活生效。", 0, None),
    ("LUA_TASK_TIME_OUT", "任务已超时", 0, None),
    ("STRING_BUFFERDESC_QUEST_TIME_NAME", "任务：%s", 0, None),
    ("STRING_BUFFERDESC_QUEST_TIME_ONLINE", "在线剩余时间：%s", 0, None),
    ("STRING_BUFFERDESC_QUEST_TIME_FACT", "剩余时间：%s", 0, None),
    ("STRING_BUFFERDESC_HP", "生命储备：%d", 0, None),
    ("STRING_BUFFERDESC_MP", "法力储备：%d", 0, None),
    ("STRING_BUFFERDESC_DOUBLEEXPA", "经验加成%d倍，剩余%s", 0, None),
    ("STRING_BUFFERDESC_DOUBLEEXPB", "经验加成（二）%d倍，剩余%s", 0, None),
    ("STRING_BUFFERDESC_DOUBLEEXPC", "经验加成（三）%d倍，剩余%s", 0, None),
    ("STRING_BUFFERDESC_DOUBLEITEMA", "掉落加成%d倍，剩余%s", 0, None),
    ("STRING_BUFFERDESC_DOUBLEITEMB", "掉落加成（二）%d倍，剩余%s", 0, None),
    ("STRING_BUFFERDESC_DOUBLEITEMC", "掉落加成（三）%d倍，剩余%s", 0, None),
    ("STRING_BUFFERDESC_PK_ATTACKER", "主动攻击惩罚剩余%s", 0, None),
    ("STRING_BUFFERDESC_PK_DEFENDER", "被攻击保护剩余%s", 0, None),
    ("BUFFER_DESC_BATTLE_PET_HP_MP_BUFFER", "宠物储备：生命%d，法力%d", 0, None),
    ("BUFFER_DESC_NOT_TO_DIE", "自动复活%d次", 0, None),
    ("BUFFER_DESC_EXTRA_PET_EXP_A", "宠物经验加成%d倍，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_PET_EXP_B", "宠物经验加成（二）%d倍，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_PET_EXP_C", "宠物经验加成（三）%d倍，剩余%s", 0, None),
    ("BUFFER_DESC_MEET_ENEMY_RATE", "遇敌率%d，剩余%s", 0, None),
    ("BUFFER_DESC_FISHING_EFFICIENCY", "钓鱼效率%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_HERBALISM_EFFICIENCY", "采药效率%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_MINING_EFFICIENCY", "采矿效率%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_COOKING_EFFICIENCY", "烹饪效率%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_BLACKSMITHING_EFFICIENCY", "锻造效率%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_TAILORING_EFFICIENCY", "裁缝效率%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_EQUIP_EFFECT", "装备效果加成%d%%，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_POINT", "属性点+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_STRENGTH", "力量+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_VITALITY", "体质+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_AGILITY", "敏捷+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_INTELLECT", "智力+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_HP_LIMIT", "生命上限+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_MP_LIMIT", "法力上限+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_CRITICAL_HIT_RATE", "暴击率+%d，剩余%s", 0, None),
    ("BUFFER_DESC_EXTRA_VELOCITY", "速度+%d，剩余%s", 0, None),
    ("STRING_BUFFERDESC_MP_GATHER", "采集精力储备：%d", 0, None),
]


# The protocol's value bytes of a VIP type in the VIP message.
def vip_value_bytes(vip_type):
    return 4 if vip_type <= 1 or vip_type == 36 or 9 <= vip_type <= 12 else 8


def vip_stream(entries):
    out = b""
    for vip_type, first, second in entries:
        out += bytes([vip_type]) + struct.pack("<I", first)
        if vip_value_bytes(vip_type) == 8:
            out += struct.pack("<I", second)
    return out


def tail(data):
    return "".join("\\x%02x" % b for b in data)


def combatant(slot, key, kind, index=0):
    return struct.pack("<BIIBHiiii", slot, key, index, kind, 10, 50, 20, 100, 50)


# The user (5, 9) enters the world with an hour of double experience and
# three auto-revive charges, fights a monster, and after her fight's end the
# server sends the gains: 500 experience (property 22), 1000 gold, a full
# bag's loss of 5 herbs (300); the battle ends won. Then the server offers
# the bonus pick with figure 3 marked; the client picks figure 2 and the
# server says it succeeded.
def battle_end_scenario():
    vip = vip_stream([(2, 3600, 2), (14, 3, 0)])
    return "\n".join([
        'send game WORLD_LOGIN id_key=5 id_index=9 kind=0 name="Ann" map=7 grid_x=3 grid_y=4 key=0x5A5A0001',
        "expect game MAP_LOADED",
        "mark world-entered",
        'send game VIP_DATA length=%d tail="%s"' % (len(vip), tail(vip)),
        'send game BATTLE_INFO count=2 battle_map=3 grid_x=3 grid_y=4 tail="%s"'
        % tail(combatant(2, 5, 1, index=9) + combatant(15, 400, 0)),
        "expect game SCENE_READY",
        "mark battle-started",
        "send game FIGHT_STATE id_key=5 id_index=9 fighting=0",
        'send game PROPERTY_INTEGER id_key=5 id_index=9 tail="%s"' % tail(bytes([1, 22]) + struct.pack("<I", 500)),
        "send game ITEM_GOLD gold=1000",
        "send game WORLD_ERROR code=89 low=300 high=%d" % ((3 << 16) | 5),
        "send game LEAVE_BATTLE winner=1 type=0 penalty=0",
        "mark battle-over",
        "send game BATTLE_BONUS marked=3",
        "expect game BONUS_CHOICE figure=2",
        "mark bonus-chosen",
        "send game WORLD_ERROR code=154",
        "",
    ])


def write_sample(write):
    write("scenarios/battleend.scn", battle_end_scenario().encode("ascii"))
    write(GUI + "battleresult.xml", BATTLERESULT_XML.encode("cp936"))
    write(GUI + "battleBonuds.xml", BONUS_XML.encode("cp936"))
    write(GUI + "buffer.xml", buffer_xml().encode("ascii"))
    write(CONFIG + "vipbuffinfo.xml", vipbuffinfo_xml())
