"""The speed bar's sample data:

  site/gui/speedbarh.xml    the bar lying (eight cells in a row, page buttons
                            to the left, the other buttons to the right)
  site/gui/speedbarh0.xml   the same, collapsed (smaller cells)
  site/gui/speedbarv.xml    the bar standing (eight cells in a column)
  site/gui/speedbarv0.xml   the same, collapsed
  site/script/client/speedbar.lua  the scripts' "SpeedbarDlg": where the
                            bars stand, per character, kept for the run

and the texts the bar's hints show, added to the string table that
strings.py writes."""
from sample import strings

# Flag 0: every hint goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("SKILL_ADD_MAGIC_CANNOT_IN_BATTLING", "战斗中不能这样使用技能。", 0, None),
    ("SKILL_PASSIVE", "被动技能不能使用。", 0, None),
    ("INVALID_USABLEITEM", "这个物品不能使用。", 0, None),
    ("SITUATION_NO_BATTLE", "战斗中不能使用。", 0, None),
    ("SITUATION_NO_NORMAL", "只能在战斗中使用。", 0, None),
    ("INVALID_NOBATTLEPET", "没有出战的宠物。", 0, None),
    ("SKILL_USE_NOTUSECMD", "现在不是你的回合。", 0, None),
    ("SKILL_USE_NOTPETCMD", "现在不是宠物的回合。", 0, None),
    ("SKILL_NOT_ENOUGH_MP", "法力不足。", 0, None),
    ("SKILL_NOT_ENOUGH_RAGE", "怒气不足。", 0, None),
    ("SKILL_NEEDWEAPON", "需要装备合适的武器。", 0, None),
    ("SKILL_NO_ITEM", "缺少%s。", 0, None),
    ("INVALID_NOT_NOW_IN_BATTLE", "现在不能使用。", 0, None),
    ("INVALID_NOT_EQUIPED", "没有装备。", 0, None),
    ("STRING_ITEM_FULL", "背包已满。", 0, None),
    ("SPEEDBAR_UNEQUIP", "卸下装备", 0, None),
    ("SPEEDBAR_UNEQUIP_NONE", "没有装备", 0, None),
    ("SPEEDBAR_ACTION", "动作：", 0, None),
]

CELL = 38
SPACE = 2

# Style: (file, vertical, collapsed).
STYLES = [("speedbarh.xml", False, False), ("speedbarh0.xml", False, True),
          ("speedbarv.xml", True, False), ("speedbarv0.xml", True, True)]

LAYOUT = """<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="speedbar.window" closebutton="0" helpbutton="0" windowz="2">
    <rect value="%(window)s" align="%(align)s" />
    <button id="speedbar.button.up" caption="-"><rect value="%(up)s" /></button>
    <button id="speedbar.button.flex" caption="1"><rect value="%(flex)s" /></button>
    <button id="speedbar.button.down" caption="+"><rect value="%(down)s" /></button>
    <cell id="speedbar.cell" cellwidth="%(cell)d" cellheight="%(cell)d" count="8" rowspace="%(space)d" colspace="%(space)d"><rect value="%(grid)s" /></cell>
    <button id="speedbar.button.changevh" caption="o"><rect value="%(changevh)s" /></button>
    <button id="speedbar.button.flexspeedbar" caption="n"><rect value="%(more)s" /></button>
    <button id="speedbar.button.close" caption="x"><rect value="%(close)s" /></button>
</window>
"""


def rect(x, y, w, h):
    return "%d,%d,%d,%d" % (x, y, w, h)


def layout(vertical, collapsed):
    cell = 30 if collapsed else CELL
    space = 0 if collapsed else SPACE
    run = 8 * cell + 7 * space  # the cells' length along the bar
    thick = cell + 8            # the bar's thickness
    length = 4 + 16 + 2 + 16 + 2 + 16 + 4 + run + 4 + 16 + 2 + 16 + 2 + 16 + 4
    buttons = {}
    # Along the bar: up, flex, down, the cells, changevh, more, close.
    at = 4
    for name in ("up", "flex", "down"):
        buttons[name] = at
        at += 18
    grid_at = at + 2
    at = grid_at + run + 4
    for name in ("changevh", "more", "close"):
        buttons[name] = at
        at += 18
    across = (thick - 16) // 2
    if vertical:
        values = {name: rect(across, pos, 16, 16) for name, pos in buttons.items()}
        values["grid"] = rect(4, grid_at, cell, run)
        # At the right edge, centred on the height.
        values["window"] = rect(-thick - 10, -length // 2, thick, length)
        values["align"] = "1,2,0,0"
    else:
        values = {name: rect(pos, across, 16, 16) for name, pos in buttons.items()}
        values["grid"] = rect(grid_at, 4, run, cell)
        # Centred above the bottom edge, with room below for the second bar.
        values["window"] = rect(-length // 2, -thick - 60, length, thick)
        values["align"] = "2,1,0,0"
    values["cell"] = cell
    values["space"] = space
    return (LAYOUT % values).encode("cp936")


# Where the bars stand is kept per character for the run of the client
# (the saved layout of all five bars: 50 bytes).
SPEEDBAR_LUA = """-- The speed bars' layout per character: five records of five 16-bit
-- values (page or bar number, x, y, style, shown).
SpeedbarDlg = { saved = {} }

function SpeedbarDlg.construe(dbid)
    local saved = SpeedbarDlg.saved[dbid]
    if saved == nil then return false end
    return saved
end

function SpeedbarDlg.save(dbid, main, bar2, bar3, bar4, bar5)
    local all = luaBuffer(50)
    local bars = { main, bar2, bar3, bar4, bar5 }
    for i = 1, 5 do
        all:CopyFrom((i - 1) * 10, bars[i], 0, 10)
    end
    SpeedbarDlg.saved[dbid] = all
end
"""


def write_sample(write):
    for name, vertical, collapsed in STYLES:
        write("site/gui/" + name, layout(vertical, collapsed))
    write("site/script/client/speedbar.lua", SPEEDBAR_LUA.encode())
