"""The sample data of the equipment page's neighbours:

  site/gui/ListboxTitleWnd.xml    the drop-down list of owned titles
  site/gui/endure.xml             the durability figure: nine part labels
  site/gui/card.xml               the information card of a player
  site/gui/shellchange.xml        the hair style dialog with its preview
  site/skin/image/gui/endure.png  the figure's looks: warn yellow, broken red
  site/script/client/fatigue.lua  the sample server's fatigue settings
  scenarios/titles.scn            the game server's side of titles and the
                                  hair style change

and, added to the title table, the item table, the looks and the string
table: titles with icons and use conditions (title 12 needs level 99), the
no-title entry 255, a hair-change item, a look with four hair styles and
three hair colours, and the texts of the fatigue reminders, the title list,
the comparison prompt and the hair style dialog."""
from sample import items, strings

GUI = "site/gui/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

# --- titles -------------------------------------------------------------------------------
NO_TITLE = 255
FAILING_TITLE = 12  # its condition (level 99) fails for the sample player
strings.TITLES += [(5, "探险家"), (7, "守护者"), (10, "英雄"), (FAILING_TITLE, "传说"), (NO_TITLE, "无称号")]
strings.TITLE_DETAILS.update({
    3: ' icon="2"',
    5: ' icon="3"',
    7: ' icon="4"',
    10: ' icon="5" condition1="1" conditionvalue1="1"',
    FAILING_TITLE: ' icon="1" condition1="1" conditionvalue1="99"',
})

# --- the hair-change item and its look ------------------------------------------------------
HAIR_ITEM = 920
HAIR_KIND = 0x800000
# Expendable (0x1000), used outside battle (occasion 2).
items.ITEMS += [items.item(HAIR_ITEM, "换发券", HAIR_KIND | 0x1000, "可以改变发型和发色。", count=1, occasion=2, icon=2)]
# The look with four hair styles and three colours is look 13 of
# characters.py (the sample player's model as the protagonist).
HAIR_LOOK = 13

# --- texts ------------------------------------------------------------------------------------
# Flag 0: every text goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("FATIGUE_NORMAL_LOG", "你已在线%s。", 0, None),
    ("FATIGUE_DE_LOG1", "你已在线%s，进入疲劳时间。", 0, None),
    ("FATIGUE_DE_LOG", "你的收益减半。", 0, None),
    ("FATIGUE_NO_LOG", "你的收益为零，请下线休息。", 0, None),
    ("TITLE_CANCEL", "不显示称号", 0, None),
    ("EQUIP_CURRENT", "当前装备", 0, None),
    ("EQUIP_NONE", "该部位没有装备", 0, None),
    ("PRICE_TO_FIX", "修理价格：%d", 0, None),
    ("STRING_PRO_STR_CONTENT", "力量提高攻击。", 0, None),
    ("STRING_PRO_VIT_CONTENT", "体质提高生命。", 0, None),
    ("STRING_PRO_AGI_CONTENT", "敏捷提高速度。", 0, None),
    ("STRING_PRO_INT_CONTENT", "智力提高魔法。", 0, None),
    ("SHELLCHANG_NOT_ITEM", "换发券已不在原处。", 0, None),
]

# --- the durability figure ------------------------------------------------------------------------
WARN_COLOUR = (230, 200, 20, 255)
BREAK_COLOUR = (220, 30, 30, 255)
FIGURE_PARTS = ["heml", "face", "body", "hand", "leg", "back", "foot", "weapon", "offhand"]
STYLE_NAMES = ["head", "face", "body", "hand", "leg", "back", "foot", "weapon", "offhand"]
# The figure's labels: (x, y, w, h) inside the 80 x 120 figure.
FIGURE_RECTS = [(30, 4, 20, 16), (30, 22, 20, 10), (26, 34, 28, 30), (8, 34, 16, 24), (28, 66, 24, 30),
                (56, 34, 16, 24), (28, 98, 24, 16), (60, 60, 16, 30), (4, 60, 16, 30)]
FIGURE_RECT = (-90, 130, 80, 120)  # from the top-right corner


def _look(name, square):
    x = square * 16
    return (f"""        <style name="{name}">
            <render mode="normal" />
            <image file="/data/skin/image/gui/endure.png" />
""" + "".join(f'            <{state} rect="{x}, 0, 16, 16" />\n' for state in ("enable", "disable", "mouseon", "mousedown"))
            + "        </style>\n")


GUI_STYLES = {
    "label": '        <style name="null"><render mode="null" /></style>\n' + "".join(
        _look(name + "_warn", 0) + _look(name + "_break", 1) for name in STYLE_NAMES),
}


def endure_layout():
    labels = "".join('    <label id="endure.label.%s" caption=""><rect value="%d,%d,%d,%d" /></label>\n' % ((part,) + rect)
                     for part, rect in zip(FIGURE_PARTS, FIGURE_RECTS))
    return (HEAD + '<window version="1" id="endure" alwayshow="1" closebutton="0" helpbutton="0" windowz="2">\n'
            '    <rect value="%d,%d,%d,%d" align="1,0,0,0" />\n' % FIGURE_RECT + labels + "</window>\n")


# --- the title list ------------------------------------------------------------------------------
LISTBOX_TITLE_XML = (HEAD + '<window version="1" id="ListboxTitleWnd" closebutton="0" helpbutton="0" windowz="6">\n'
                     '    <rect value="0,0,124,100" align="0,0,0,0" />\n'
                     '    <listbox id="equip.listboxTitleWnd.title" itemwidth="104" itemheight="16">'
                     '<rect value="0,0,106,100" /></listbox>\n</window>\n')

# --- the information card ---------------------------------------------------------------------------
CARD_PARTS = ["helm", "mask", "body", "hand", "leg", "back", "foot", "weapon", "offhand", "necklace", "ring", "ride"]
CARD_CELL = 38


def card_cell_rect(part):
    column, row = divmod(part, 6)
    return (10 + column * 190, 60 + row * (CARD_CELL + 6), CARD_CELL, CARD_CELL)


def card_layout():
    texts = [("static", "name", 60, 60), ("static", "level", 60, 80), ("static", "rebirth", 60, 100),
             ("static", "explore", 60, 120), ("static", "drivepet", 60, 140), ("label", "id_detail", 60, 160)]
    body = "".join('    <%s id="card.%s.%s" caption=""><rect value="%d,%d,120,18" /></%s>\n' %
                   ("label" if kind == "label" else "statictext", kind, name, x, y,
                    "label" if kind == "label" else "statictext") for kind, name, x, y in texts)
    body += "".join('    <cell id="card.cell.%s" cellwidth="%d" cellheight="%d" count="1"><rect value="%d,%d,%d,%d" />'
                    '</cell>\n' % ((name, CARD_CELL, CARD_CELL) + card_cell_rect(part))
                    for part, name in enumerate(CARD_PARTS))
    body += ('    <checkbox id="card.checkbox.equip0" caption="1"><rect value="60,30,40,22" /></checkbox>\n'
             '    <checkbox id="card.checkbox.equip1" caption="2"><rect value="110,30,40,22" /></checkbox>\n')
    return (HEAD + '<window version="1" id="card" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="-120,-180,240,360" align="2,2,0,0" />\n' + body + "</window>\n").encode("cp936")


# --- the hair style dialog --------------------------------------------------------------------------
def _button(name, caption, x, y, w=30, h=22):
    return f'    <button id="shellchange.button.{name}" caption="{caption}"><rect value="{x},{y},{w},{h}" /></button>\n'


SHELL3D_RECT = (20, 30, 200, 200)


def shellchange_layout():
    body = ('    <window id="shellchange.window.Shell3D"><rect value="%d,%d,%d,%d" /></window>\n' % SHELL3D_RECT +
            _button("turnleft", "<", 20, 236) + _button("turnright", ">", 190, 236) +
            _button("hairstyleprev", "<", 20, 266) + _button("hairstylenext", ">", 190, 266) +
            '    <statictext id="shellchange.statictext.hairstyledesc" caption=""><rect value="60,266,120,22" />'
            '</statictext>\n' +
            _button("haircolorprev", "<", 20, 296) + _button("haircolornext", ">", 190, 296) +
            '    <statictext id="shellchange.statictext.haircolordesc" caption=""><rect value="60,296,120,22" />'
            '</statictext>\n' +
            _button("ok", "OK", 40, 330, 70) + _button("cancel", "Cancel", 130, 330, 70))
    return (HEAD + '<window version="1" id="shellchange" closebutton="1" helpbutton="0" windowz="3">\n'
            '    <rect value="-120,-185,240,370" align="2,2,0,0" />\n' + body + "</window>\n")


FATIGUE_LUA = """-- The sample server's online-time rule: reduced rewards from two hours,
-- none from four, reminders every half hour, quarter hour and ten minutes.
-- (Only where the client has registered its fatigue setters.)
if SetFatigueTime_DE then
    SetFatigueTime_DE(7200)
    SetFatigueTime_NO(14400)
    SetFatigueCallNormal(1800)
    SetFatigueCallDE(900)
    SetFatigueCallNO(600)
end
"""


SCENARIO = """\
# The game server's side of titles and the hair style change: the sample
# player (11, 1) gains titles 3 and 10 and wears 10; taking the title off
# is confirmed; a hair style chosen with the item in inventory slot 4 is
# taken.
send game TITLE_ADD title=3
send game TITLE_ADD title=10
send game TITLE_SELECT id_key=11 id_index=1 title=10
expect game TITLE_SELECT_ASK title=255
send game TITLE_SELECT id_key=11 id_index=1 title=255
expect game SHELL_CHANGE slot=4
send game TITLE_DEL title=3
"""


def write_sample(write):
    from sample.portrait import png
    write(GUI + "ListboxTitleWnd.xml", LISTBOX_TITLE_XML.encode("ascii"))
    write(GUI + "endure.xml", endure_layout().encode("ascii"))
    write(GUI + "card.xml", card_layout())
    write(GUI + "shellchange.xml", shellchange_layout().encode("ascii"))
    write("site/skin/image/gui/endure.png", png(32, 16, lambda x, y: WARN_COLOUR if x < 16 else BREAK_COLOUR))
    write("site/script/client/fatigue.lua", FATIGUE_LUA.encode())
    write("scenarios/titles.scn", SCENARIO.encode("ascii"))
