-- The sample world's quests. Runs after task.lua.
Task = Task or {}
Task.tasks = {}

local function widgetOf(task, widgetId)
    if task == nil or task.widgets == nil then return nil end
    return task.widgets[widgetId]
end

local function newTask(t)
    t.widgets = t.widgets or {}
    function t.getCompleteConWidget(self) return self.widgets[self._nCompleteCon] end
    function t.getCompleteExeWidget(self) return self.widgets[self._nCompleteExe] end
    function t.findWidgetByID(self, widgetId) return self.widgets[widgetId] end
    Task.tasks[t._nID] = t
    return t
end

newTask {
    _nID = 1, _sName = "The Ferry Road",
    _bPrizeShow_Accept = true, _bPrizeShow_Browse = false, _bPrizeShow_Complete = true,
    _nAcceptID = 1, _nAcceptTaskID = 1, _nCompleteCon = 2, _nCompleteExe = 3,
    widgets = {
        [1] = { _sDesc = "Ask the ferryman about the road south.",
                _nEntityType = ENTITYTYPE_NPC or 0, _nEntityID = 3001, _nTimeType = 0 },
        [2] = { _sDesc = "Bring three reeds and drive off five river rats within ten minutes.",
                _nTimeType = 1, _nTimeLimit = 600,
                _tDBList = {
                    { _nType = 1, _nID = 10, _nNeed = 3, _bShow = true },
                    { _nType = 3, _nID = 20, _nNeed = 5, _bShow = false },
                },
                _tGetPrizeItem = { _tArg = { 10, 1, 11, 2 } },
                _tGetPrizePet = { _tArg = { 10 } },
                _tGetSelectItem = { _tArg = { 10, 1, 11 } },
                _nEntityType = ENTITYTYPE_ITEM or 1, _nEntityID = 10 },
        [3] = { _sDesc = "Report back to the ferryman.", _nTimeType = 0,
                _nEntityType = ENTITYTYPE_NPC or 0, _nEntityID = 3001 },
    },
}

newTask {
    _nID = 2, _sName = "Six Errands",
    _nAcceptID = 1, _nAcceptTaskID = 1, _nCompleteCon = 1, _nCompleteExe = 1,
    widgets = {
        [1] = { _sDesc = "Run six errands in town.", _nTimeType = 2, _nTimeLimit = 3600,
                _tDBList = {
                    { _nType = 1, _nID = 101, _nNeed = 1, _bShow = true },
                    { _nType = 1, _nID = 102, _nNeed = 2, _bShow = true },
                    { _nType = 2, _nID = 103, _nNeed = 3, _bShow = false },
                    { _nType = 3, _nID = 104, _nNeed = 4, _bShow = true },
                    { _nType = 3, _nID = 105, _nNeed = 5, _bShow = true },
                    { _nType = 3, _nID = 106, _nNeed = 6, _bShow = true },
                },
                _tGetPrizeItem = { _tArg = { 1, 1, 2, 1, 3, 1, 4, 1, 5, 1 } } },
        [2] = { _sDesc = "Hurry, but nobody said how fast.", _nTimeType = 1, _nTimeLimit = 0 },
    },
}

newTask {
    _nID = 3, _sName = 33, _bPrizeShow_Accept = 1, _bPrizeShow_Browse = "yes",
    _nAcceptID = "first", _nAcceptTaskID = 3, _nCompleteCon = 1,
    widgets = {
        [1] = { _nTimeType = "soon", _nTimeLimit = "later", _sDesc = 5,
                _tDBList = { { _nType = "item", _nID = 1, _nNeed = 1 } },
                _tGetPrizeItem = { _tArg = { 1, "one" } },
                _tGetPrizePet = { _tArg = "none" },
                _nEntityType = 0 },
        [2] = { _nTimeType = 0, _tDBList = { { _nType = 1, _nID = 1, _nNeed = 1 } } },
        [3] = { _nTimeType = 0, _tDBList = { { _nType = 1, _nID = 1, _nNeed = 1, _bShow = true }, "errand" } },
        [4] = { _nTimeType = 0, _tDBList = { { _nType = "item", _nID = 1, _nNeed = 1 } } },
    },
}
Task.tasks[3]._nID = "three"

-- Step 2 of the ferry road follows step 1; step 3 has no further steps.
local parents = { [1] = { [2] = 1, [3] = 2 } }

function Task.findByID(taskId) return Task.tasks[taskId] end
function Task.findWidgetByID(taskId, widgetId) return widgetOf(Task.tasks[taskId], widgetId) end
function Task.getParentWidget(taskId, widgetId)
    local byTask = parents[taskId]
    return byTask and widgetOf(Task.tasks[taskId], byTask[widgetId]) or nil
end
function Task.getNoChildWidgetID(taskId, widgetId)
    if Task.tasks[taskId] == nil then return nil end
    return taskId == 1 and 3 or widgetId
end

-- The ferryman (3001) offers the ferry road; the others talk natively.
function Task.onNPCClick(user, npc)
    if npc == 3001 then return "The river is high this season." end
    return false
end
function Task.onNPCShowTag(user, npc)
    if npc == 3001 then return 1 end
    return false
end
function Task.isNPCLuaContact(user, npc) return npc == 3001 end

dlgcontrol = { _bDlgPetShowFalseByLua = false, _bDlgItemShowFalseByLua = false }
gNewCharDirection = { fX = 0.0, fZ = 1.0 }
