"""The sample world's quests, on the download site:

  site/script/client/quests.lua  the tasks of the sample world and their
                                 steps ("widgets") in the scripts' Task
                                 table, the lookups the client calls on it,
                                 the dialog switches (dlgcontrol) and the
                                 direction a new character faces
                                 (gNewCharDirection). It runs after
                                 task.lua and replaces its empty lookups.

  scenarios/luamsg.scn           the game server's script messages
                                 (GMA2C_LUA_MSG): a nested body for the
                                 quest scripts, and one whose length field
                                 does not match its record

Task 1 is a story task with a timed step, needs of each kind and prizes;
task 2 is a side task with as many needs and prizes as a script may hold
(more than the client shows) and a timed step that forgot its limit;
task 3 is a task whose fields carry the wrong types."""

QUESTS_LUA = r"""-- The sample world's quests. Runs after task.lua.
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
"""


import struct


def _lua_value(value):
    if isinstance(value, bool):
        return bytes([1, 1 if value else 0])
    if isinstance(value, (int, float)):
        return bytes([3]) + struct.pack("<d", float(value))
    if isinstance(value, str):
        data = value.encode("cp936")
        return bytes([4]) + struct.pack("<H", len(data)) + data
    if isinstance(value, list):
        return bytes([5]) + _lua_array(value)
    return bytes([0])  # None: a hole


def _lua_array(values):
    return struct.pack("<H", len(values)) + b"".join(_lua_value(v) for v in values)


def lua_msg_record(msg_type, values, length_delta=0):
    """A GMA2C_LUA_MSG record: id 779, the payload length, the more-follows
    flag 0 and the payload (the body: its message type and the array)."""
    body = struct.pack("<H", msg_type) + _lua_array(values)
    return struct.pack("<HIB", 779, len(body) + length_delta, 0) + body


# Task 1's progress as the quest scripts receive it: the task, its step,
# the needs met so far (a hole where nothing counts yet) and a note.
LUA_MSG_VALUES = [1, 2, [[10, 2], None, [20, 5]], True, "river rats driven off"]


def _hex(data):
    return " ".join("%02x" % b for b in data)


LUAMSG_SCN = """\
# The game server's script messages for the quest scripts: a nested body,
# then one whose length field is one byte short of its record.
expect game CONNECTED
expect game GAME_HANDSHAKE
send-raw game %s
send-raw game %s
""" % (_hex(lua_msg_record(41, LUA_MSG_VALUES)), _hex(lua_msg_record(41, [1], length_delta=-1)))


def write_sample(write):
    write("site/script/client/quests.lua", QUESTS_LUA.encode())
    write("scenarios/luamsg.scn", LUAMSG_SCN.encode("ascii"))
