-- The quest scripts' side of the client's calls. Runs after task.lua and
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
