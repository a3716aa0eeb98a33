"""The quest log, the quest dialog and the NPC dialog of the sample world:

  site/gui/questmanage.xml   the quest log: the two list modes, the task
                             list, the description frame with its text, the
                             three reward groups (caption, title, cell), the
                             task count and the abandon button
  site/gui/quest.xml         the quest dialog: the task name, the
                             description frame with its text, the three
                             reward groups (title, cell) and the return, OK
                             and cancel buttons
  site/gui/npcdialog.xml     the NPC dialog: portrait, title, the hypertext
                             content and the guild-name box
  site/script/client/quest_calls.lua
                             the quest scripts' side of the client's calls
                             (runs after task.lua and quests.lua): the NPC
                             greetings, the gold of a step, Func.doExe and
                             NMSG_Accept, each recording its calls in
                             QuestCalls for the tests to read, and the
                             errand task 4 of the elder (NPC 3002) with a
                             kill, an item and a pet condition
  scenarios/quests.scn       the game server's side of a quest played
                             through the elder: the task list, the NPC
                             dialog, accepting (request 412), the
                             conditions met, completing, and abandoning
                             another task (request 105)

and the texts of these dialogs in the string table."""
from sample import strings

HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

# The quest log: the description frame's base height is 60, so it is 195
# pixels high without reward groups and 105 with two.
QUESTMANAGE_XML = HEAD + """<window version="1" id="questmanage" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-160,-210,320,420" align="2,2,0,0" />
    <checkbox id="questmanage.checkbox.currently" caption="current"><rect value="10,30,90,22" /></checkbox>
    <checkbox id="questmanage.checkbox.gut" caption="story"><rect value="110,30,90,22" /></checkbox>
    <listbox id="questmanage.listbox.quest" itemwidth="280" itemheight="16"><rect value="10,58,300,120" /></listbox>
    <window id="questmanage.window.doc"><rect value="10,186,300,60" /></window>
    <editlog id="questmanage.editlog.doc" rowspace="2"><rect value="14,190,292,52" /></editlog>
    <statictext id="questmanage.statictext.choose" caption="choose"><rect value="10,250,60,16" /></statictext>
    <editlog id="questmanage.editlog.choosetitle"><rect value="72,250,90,16" /></editlog>
    <cell id="questmanage.cell.choose" cellwidth="36" cellheight="36" count="4" colspace="2"><rect value="164,250,150,38" /></cell>
    <statictext id="questmanage.statictext.get" caption="get"><rect value="10,295,60,16" /></statictext>
    <editlog id="questmanage.editlog.gettitle"><rect value="72,295,90,16" /></editlog>
    <cell id="questmanage.cell.get" cellwidth="36" cellheight="36" count="4" colspace="2"><rect value="164,295,150,38" /></cell>
    <statictext id="questmanage.statictext.pet" caption="pet"><rect value="10,340,60,16" /></statictext>
    <editlog id="questmanage.editlog.pettitle"><rect value="72,340,90,16" /></editlog>
    <cell id="questmanage.cell.pet" cellwidth="36" cellheight="36" count="2" colspace="2"><rect value="164,340,74,38" /></cell>
    <statictext id="questmange.statictext.count" caption=""><rect value="10,392,100,18" /></statictext>
    <button id="questmange.btn.deletequest" caption="abandon"><rect value="230,390,80,22" /></button>
</window>
"""

# The quest dialog: base height 80 of the description frame, groups 44
# pixels apart below it.
QUEST_XML = HEAD + """<window version="1" id="quest" closebutton="1" helpbutton="0" windowz="4">
    <rect value="-150,-200,300,400" align="2,2,0,0" />
    <statictext id="quest.statictext.name" caption=""><rect value="10,8,280,20" /></statictext>
    <window id="quest.window.desc"><rect value="10,32,280,80" /></window>
    <editlog id="quest.editlog.desc" rowspace="2"><rect value="14,36,272,72" /></editlog>
    <editlog id="quest.editlog.selecttitle"><rect value="10,120,80,16" /></editlog>
    <cell id="quest.cell.select" cellwidth="36" cellheight="36" count="4" colspace="2"><rect value="100,120,150,38" /></cell>
    <editlog id="quest.editlog.gettitle"><rect value="10,164,80,16" /></editlog>
    <cell id="quest.cell.get" cellwidth="36" cellheight="36" count="4" colspace="2"><rect value="100,164,150,38" /></cell>
    <editlog id="quest.editlog.pettitle"><rect value="10,208,80,16" /></editlog>
    <cell id="quest.cell.pet" cellwidth="36" cellheight="36" count="2" colspace="2"><rect value="100,208,74,38" /></cell>
    <button id="quest.button.return" caption="back"><rect value="10,370,80,22" /></button>
    <button id="quest.button.ok" caption="ok"><rect value="110,370,80,22" /></button>
    <button id="quest.button.cancel" caption="cancel"><rect value="210,370,80,22" /></button>
</window>
"""

NPCDIALOG_XML = HEAD + """<window version="1" id="npcdialog" closebutton="1" helpbutton="0" windowz="3" movable="1">
    <rect value="-180,-130,360,260" align="2,2,0,0" />
    <label id="npcdialog.label.image" caption=""><rect value="10,10,64,64" /></label>
    <label id="npcdialog.label.title" caption=""><rect value="84,10,266,20" /></label>
    <editlog id="npcdialog.edit.content" rowspace="2"><rect value="84,36,266,180" /></editlog>
    <edit id="npcdialog.edit.guildNameInput"><rect value="84,224,160,24" /></edit>
</window>
"""

QUEST_CALLS_LUA = r"""-- The quest scripts' side of the client's calls. Runs after task.lua and
-- quests.lua (alone it makes the tables it fills). Every call is recorded in
-- QuestCalls as one text line.
Task = Task or {}
Task.tasks = Task.tasks or {}
QuestCalls = {}
local function record(line) QuestCalls[#QuestCalls + 1] = line end
local function show(value)
    if type(value) == "userdata" or type(value) == "table" then return "object" end
    return tostring(value)
end

-- Greetings: the ferryman (3001) greets, the elder (3002) has nothing to
-- say, NPC 3003 raises an error; other NPCs get no string at all.
function Task.getNPCHello(npc)
    record("hello " .. npc)
    if npc == 3001 then return "Welcome aboard." end
    if npc == 3002 then return "" end
    if npc == 3003 then error("no greeting") end
    return 7
end
function Task.getHelloByIndex(npc, index)
    record("helloS " .. npc .. " " .. index)
    if npc == 3001 then return "Line " .. index end
    if npc == 3002 then return "" end
    if npc == 3003 then error("no greeting") end
    return nil
end
function Task.calcWidgetCostGold(user, task, widget)
    record("gold " .. task .. " " .. widget)
    if task == 4 then return 120 + widget end
    return "free"
end

Func = {}
-- Func.doExe(code, values..., target kind, target[, extra]): the answer is
-- true unless the first value is 0.
function Func.doExe(code, ...)
    local args = { ... }
    local parts = { "doExe " .. code }
    for i = 1, select("#", ...) do parts[#parts + 1] = show(args[i]) end
    record(table.concat(parts, " "))
    return args[1] ~= 0
end

-- A Lua message: the message type and the number of values it carried.
function NMSG_Accept()
    local count = 0
    for _ in ipairs(AcceptMsg) do count = count + 1 end
    record("accept " .. tostring(AcceptMsg.wMsgType) .. " " .. count)
    return true
end

-- Task 4, the elder's errand: kill three wolves, bring two reeds and show a
-- wolf cub (pet 20). Step 1 offers it, step 2 is its condition, step 3
-- completes it and gives a choice of two items.
Task.tasks[4] = {
    _nID = 4, _sName = "The Elder's Errand",
    _bPrizeShow_Accept = true, _bPrizeShow_Browse = true, _bPrizeShow_Complete = true,
    _nAcceptID = 1, _nAcceptTaskID = 4, _nCompleteCon = 2, _nCompleteExe = 3,
    widgets = {
        [1] = { _sDesc = "The elder needs help.", _nTimeType = 0, _nEntityType = 0, _nEntityID = 3002 },
        [2] = { _sDesc = "Three wolves, two reeds and a cub.", _nTimeType = 0,
                _tDBList = {
                    { _nType = 3, _nID = 20, _nNeed = 3, _bShow = true },
                    { _nType = 1, _nID = 10, _nNeed = 2, _bShow = true },
                    { _nType = 2, _nID = 20, _nNeed = 1, _bShow = true },
                } },
        [3] = { _sDesc = "Report to the elder.", _nTimeType = 0,
                _tGetSelectItem = { _tArg = { 10, 1, 11, 1 } },
                _tGetPrizeItem = { _tArg = { 11, 2 } },
                _nEntityType = 0, _nEntityID = 3002 },
    },
}
local t4 = Task.tasks[4]
function t4.getCompleteConWidget(self) return self.widgets[self._nCompleteCon] end
function t4.getCompleteExeWidget(self) return self.widgets[self._nCompleteExe] end
function t4.findWidgetByID(self, widgetId) return self.widgets[widgetId] end

-- Step execution and the completion test, recorded.
Task.completeIds = {}
function Task.widgetDoExe(user, task, widget, kind, value)
    record("widget " .. task .. " " .. widget .. " " .. kind .. " " .. value)
    return true
end
function Task.checkComplete(user, task)
    record("complete? " .. task)
    return Task.completeIds[task] == true
end
function Task.checkBeforeSend(user, task, widget) return true end
function Task.addTimeBuffer(task, kind, time) record("timebuffer " .. task .. " " .. kind .. " " .. time) return true end
function Task.delTimeBuffer(task) record("deltimebuffer " .. task) return true end
function Task.checkShareBtn(user, task) return true end
"""

import struct


def task_record(task, time_type=0, time=0, conditions=()):
    """A 35-byte task record: id, time type, time and four conditions
    (kind, target, count, need)."""
    out = struct.pack("<HBi", task, time_type, time)
    conditions = list(conditions) + [(0, 0, 0, 0)] * (4 - len(conditions))
    for kind, target, count, need in conditions:
        out += struct.pack("<BIBB", kind, target, count, need)
    return out


def tail(data):
    return '"' + "".join("\\x%02X" % b for b in data) + '"'


# Task 4 as the server keeps it: three wolves to kill (none yet), then all
# three; task 2 is the errand the player abandons; the completed set holds
# task 1.
ERRAND = [(3, 20, 0, 3), (1, 10, 0, 2), (2, 20, 0, 1)]
ERRAND_MET = [(3, 20, 3, 3), (1, 10, 0, 2), (2, 20, 0, 1)]

# The server's side of the elder's errand. The elder (NPC 3002) stands next
# to the player.
SCENARIO = """\
# A quest through the elder (NPC 3002): the task list holds task 2, the
# client contacts the elder and opens his dialog, follows the link of task
# 4 step 1, accepts it (412), the conditions are met, it completes with the
# first reward chosen, two reeds and the cub, and task 2 is abandoned (105).
send game MISSION_LIST count=1 tail=%(list)s
send game MISSION_FINISH_LIST count=121 tail=%(finished)s
send game NPC_APPEAR id_key=32 dbid=3002 grid_x=4 grid_y=4 dest_x=4 dest_y=4
expect game NPC_CONTACT id_key=32 flag_a=0 flag_b=1
expect game EXECUTE_TASK kind=5 task=4 widget=1 chosen=255 pet=0 count=0
send game MISSION_INFO tail=%(accepted)s
send game EXECUTE_TASK_RESULT code=1 task=4 widget=1
send game MISSION_INFO tail=%(met)s
expect game EXECUTE_TASK kind=6 task=4 widget=3 chosen=0 pet=2 count=1 tail="\\x05"
send game EXECUTE_TASK_RESULT code=1 task=4 widget=3
send game MISSION_DELETE task=4 completed=1
send game MISSION_FINISH_ADD task=4
expect game MISSION_ABANDON task=2
send game MISSION_DELETE task=2 completed=0
"""


def scenario():
    finished = bytearray(121 * 4)
    finished[0] = 0x02  # task 1
    return SCENARIO % {
        "list": tail(task_record(2)),
        "finished": tail(bytes(finished)),
        "accepted": tail(task_record(4, conditions=ERRAND)),
        "met": tail(task_record(4, conditions=ERRAND_MET)),
    }


strings.STRINGS += [
    ("QUEST_NAME_NULL", "未知任务", 0, None),
    ("STRING_TYPE_ITEM", "物品：", 0, None),
    ("STRING_TYPE_PET", "宠物：", 0, None),
    ("STRING_TYPE_MONSTER", "击败：", 0, None),
    ("STRING_QUEST_COMPLETE", "任务[%s]已完成", 0, None),
    ("STRING_QUEST_GET", "接受任务：%s", 0, None),
    ("STRING_QUEST_COMPLETE_HINT", "完成任务：%s", 0, None),
    ("NOT_WEDDING_GUEST", "你不是婚礼的宾客。", 0, None),
    ("NPC_HELLO", "你好，旅行者。", 0, None),
    ("NPC_DIALOG_NAME", "%s", 0, None),
    ("STRING_QUEST_MANAGE_COMPLETE", "（完成）", 0, None),
    ("STRING_QUEST_MANAGE_DEFEATED", "（失败）", 0, None),
    ("STRING_BUFFERDESC_QUEST_TIME_FACT_OVER", "等待时间：%s", 0, None),
    ("STRING_BUFFERDESC_QUEST_TIME_ONLINE_OVER", "在线等待时间：%s", 0, None),
    ("STRING_QUEST_TIME_OUT", "任务时间已到", 0, None),
    ("STRING_QUEST_TIME_OVER", "等待时间已过", 0, None),
    ("STRING_QUEST_DEL", "确定放弃这个任务吗？", 0, None),
    ("TASK_DEL_ERROR", "不能放弃这个任务。", 0, None),
    ("STRING_QUEST_NEED_TIME_FACT", "限时：%s", 0, None),
    ("STRING_QUEST_NEED_TIME", "在线限时：%s", 0, None),
    ("STRING_QUEST_NEED_TIME_OVER_FACT", "需等待：%s", 0, None),
    ("STRING_QUEST_NEED_TIME_OVER", "需在线等待：%s", 0, None),
    ("STRING_QUEST_NEEDINFO_TITLE", "任务需求：\n", 0, None),
    ("STRING_QUEST_GET_CANCEL", "拒绝", 0, None),
    ("STRING_QUEST_GET_OK", "接受", 0, None),
    ("STRING_QUEST_COMPLETE_CANCEL", "取消", 0, None),
    ("STRING_QUEST_COMPLETE_OK", "完成", 0, None),
    ("STRING_QUEST_NEED_SELECT", "请选择一件奖励。", 0, None),
    ("GUILD_NPC_INTRO", "帮会是玩家的组织。", 0, None),
    ("GUILD_NPC_CREATE_GUILD", "请输入帮会名称：", 0, None),
    ("GUILD_NPC_NOT_JOINED", "你没有加入帮会。", 0, None),
    ("GUILD_NPC_NOT_MASTER", "只有帮主才能解散帮会。", 0, None),
    ("GUILD_NPC_WAIT_DISMISS", "帮会正在等待解散。", 0, None),
    ("GUILD_NPC_CAN_DISMISS", "你可以解散帮会。", 0, None),
    ("GUILD_NPC_CAN_REPAIR", "你可以修理帮会。", 0, None),
    ("GUILD_NPC_NOT_AVAILABLE", "创建帮会需要%d金币和%d级。", 0, None),
    ("GUILD_NPC_START_BEGIN", "帮会管理员：", 0, None),
    ("GUILD_NPC_START_INTRO", "|s311|帮会介绍|", 0, None),
    ("GUILD_NPC_START_CREATE", "|s312|创建帮会|", 0, None),
    ("GUILD_NPC_START_DISMISS", "|s313|解散帮会|", 0, None),
    ("GUILD_NPC_START_END", "|s12|离开|", 0, None),
]


def write_sample(write):
    write("site/gui/questmanage.xml", QUESTMANAGE_XML.encode("ascii"))
    write("site/gui/quest.xml", QUEST_XML.encode("ascii"))
    write("site/gui/npcdialog.xml", NPCDIALOG_XML.encode("ascii"))
    write("site/script/client/quest_calls.lua", QUEST_CALLS_LUA.encode())
    write("scenarios/quests.scn", scenario().encode("ascii"))
