/*
 * Turns quest tables held in the Lua state into C++ values and fixed-size need records for the
 * quest dialogs. A lookup calls a Lua function and wraps the returned table; the wrapper's getters
 * then index that table, check the field's Lua type and convert it. The composite queries near the
 * end chain these steps: clear the record, find the widget, check isValid(), then fill the time
 * data and the needs. The wrappers keep a reference to a Lua table rather than a copy of its
 * fields, so each getter reads the script's current value. Registration works the other way round
 * and gives the scripts constants and two C++ functions.
 */
#include "game/lua/TaskCommon.h"

#include <cstring>
#include <stdexcept>

#include "game/data/ScriptCalls.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::l3Kernel_GetLuaManager;
using vexel::kernel::logError;

namespace {

vexel::kernel::LuaManager* lua() { return l3Kernel_GetLuaManager(); }

// The log flag goes on to the manager's checkType. Callers that pass false either write a more
// specific line themselves or treat a mismatch as an ordinary case, such as a widget without a
// need list. Both explicit wrapper constructors come through here, so the Lua manager must exist
// before a wrapper is built from an object.
bool isType(const luabind::object& value, int type, bool log, const char* label) {
    return lua()->checkType(value, type, log, label);
}

// Reads the number as a double and drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes
// -2. Check for LUA_TNUMBER first, and keep the value within the int32_t range, since the cast is
// undefined outside it.
int32_t toInt(const luabind::object& value) { return static_cast<int32_t>(luabind::object_cast<double>(value)); }

// Measures the table by pushing it, asking for its raw length and popping it again, which leaves
// the stack as it was. With nil holes in the array Lua may report any border as the length, so
// script lists should be contiguous from index 1.
int32_t lengthOf(const luabind::object& table) {
    lua_State* L = table.interpreter();
    // An object that was never bound to a Lua state has no interpreter to push onto, so it counts
    // as empty.
    if (L == nullptr) return 0;
    table.push(L);
    const int32_t n = static_cast<int32_t>(lua_objlen(L, -1));
    lua_pop(L, 1);
    return n;
}

// These overloads let callForResult mix Lua objects and plain integers in one argument list. An
// overload for a further argument type belongs above that template, so that the template can find
// it.
void pushArg(lua_State* L, const luabind::object& value) { value.push(L); }
void pushArg(lua_State* L, int32_t value) { lua_pushnumber(L, value); }

// Calls a Lua function with any number of arguments and returns its one result as an object. It
// can throw, and each use in this code sits inside a callable handed to guardedLuaCall; keep new
// uses there too.
template <class... A>
luabind::object callForResult(lua_State* L, const luabind::object& function, const A&... args) {
    // Room for the function, its arguments and one spare slot: a call with two arguments asks for
    // 4. Pushing without this check could run past the end of the Lua stack.
    if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 2)) throw std::runtime_error("Lua stack full");
    // Lua's calling convention wants the function below its arguments. The comma fold after it
    // pushes the arguments from left to right, so they reach the script in the order given.
    function.push(L);
    (pushArg(L, args), ...);
    luaCallForResult(L, static_cast<int32_t>(sizeof...(A)));
    return luabind::object(luabind::from_stack(L, -1));
}

}  // namespace

// ---- LuaWidgetCommon ----

LuaWidgetCommon::LuaWidgetCommon(const luabind::object& widget)
    : widget_(widget), valid_(isType(widget, LUA_TTABLE, false, "LuaWidgetCommon::check")) {}

// A wrong type gives -1 rather than 0, because fillNeedRecord takes 0 to mean that the widget has
// no time rule.
int32_t LuaWidgetCommon::getTimeType() const {
    return guardedLuaCall("LuaWidgetCommon::getTimeType", -1, [&](lua_State*) {
        luabind::object value = widget_["_nTimeType"];
        if (!isType(value, LUA_TNUMBER, false, "LuaWidgetCommon::getTimeType")) {
            logError("[LuaWidgetCommon::getTimeType]: Task._nTimeType is not number!\r\n");
            return -1;
        }
        return toInt(value);
    });
}

// The failure value 0 is also what fillNeedRecord rejects for a timed widget, so a missing limit
// and a limit of 0 end the same way there.
int32_t LuaWidgetCommon::getTimeLimit() const {
    return guardedLuaCall("LuaWidgetCommon::getTimeLimit", 0, [&](lua_State*) {
        luabind::object value = widget_["_nTimeLimit"];
        if (!isType(value, LUA_TNUMBER, false, "LuaWidgetCommon::getTimeLimit")) {
            logError("[LuaWidgetCommon::getTimeLimit]: _nTimeLimit is not number!\r\n");
            return 0;
        }
        return toInt(value);
    });
}

// The text is assigned only after the type check, so the caller's string keeps its content when
// the field is not a string.
bool LuaWidgetCommon::getDesc(std::string& text) const {
    return guardedLuaCall("LuaWidgetCommon::getDesc", false, [&](lua_State*) {
        luabind::object value = widget_["_sDesc"];
        if (!isType(value, LUA_TSTRING, false, "LuaWidgetCommon::getDesc")) {
            logError("[LuaWidgetCommon::getDesc]: _sDesc is not string!\r\n");
            return false;
        }
        text = luabind::object_cast<std::string>(value);
        return true;
    });
}

// Copies up to four entries of the need list into the record. Slots without an entry are not
// touched, so the caller must have cleared the record. A false result can leave the earlier
// entries already filled in.
bool LuaWidgetCommon::getNeedInfo(TaskNeedInfo& info, bool readShow) const {
    return guardedLuaCall("LuaWidgetCommon::getNeedInfo", false, [&](lua_State*) {
        luabind::object list = widget_["_tDBList"];
        // A widget without a list simply asks for nothing: the query succeeds and no slot is
        // written.
        if (!isType(list, LUA_TTABLE, false, "LuaWidgetCommon::getNeedInfo")) return true;
        const int32_t n = lengthOf(list);
        // Lua indexes start at 1 and the slots at 0, hence needs[i - 1]. The bound of 4 matches
        // the size of the needs array: with six entries the first four are read and the other two
        // ignored, with two entries slots 2 and 3 stay as they were.
        for (int32_t i = 1; i <= n && i <= 4; ++i) {
            luabind::object entry = list[i];
            if (!isType(entry, LUA_TTABLE, true, "LuaWidgetCommon::getNeedInfo - objdb")) return false;
            luabind::object type = entry["_nType"], id = entry["_nID"], need = entry["_nNeed"];
            // All three fields are checked before the slot is written, so a bad number never
            // leaves a slot half filled.
            if (!isType(type, LUA_TNUMBER, true, "LuaWidgetCommon::getNeedInfo - _nType") ||
                !isType(id, LUA_TNUMBER, true, "LuaWidgetCommon::getNeedInfo - _nID") ||
                !isType(need, LUA_TNUMBER, true, "LuaWidgetCommon::getNeedInfo - _nNeed"))
                return false;
            TaskNeedInfo::Need& out = info.needs[i - 1];
            // Type and count are stored in one byte each, so script values have to lie in 0 .. 255
            // to arrive unchanged; the id keeps its full 32 bits.
            out.type = static_cast<uint8_t>(toInt(type));
            out.id = toInt(id);
            out.count = static_cast<uint8_t>(toInt(need));
            out.hidden = 0;
            // The _bShow field is required only when the caller asks for it. With readShow false
            // the need counts as visible and a missing field does no harm; with readShow true a
            // non-boolean fails the whole query.
            if (readShow) {
                luabind::object show = entry["_bShow"];
                if (!isType(show, LUA_TBOOLEAN, true, "LuaWidgetCommon::getNeedInfo - _bShow")) return false;
                if (!static_cast<bool>(show)) out.hidden = 1;
            }
        }
        return true;
    });
}

// Shared reader for the prize fields, whose _tArg is a flat list of id, count, id, count. For
// {101, 2, 205, 1} it gives ids 101 and 205 with counts 2 and 1. The number of pairs is not
// reported and unused slots are not written, so a caller that must tell them apart has to preset
// both arrays.
bool LuaWidgetCommon::getPairs(const char* field, const char* argLabel, const char* itemLabel, const char* overLine,
                               int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const {
    return guardedLuaCall(argLabel, false, [&](lua_State*) {
        luabind::object prize = widget_[field];
        // A widget without this field returns false with no log requested, whereas a field that is
        // present but lacks a proper _tArg asks for a log line.
        if (!isType(prize, LUA_TTABLE, false, argLabel)) return false;
        luabind::object args = prize["_tArg"];
        if (!isType(args, LUA_TTABLE, true, argLabel)) return false;
        const int32_t n = lengthOf(args);
        int32_t taken = 0;
        // The strict comparison keeps i + 1 within the list: with five values the loop runs for i
        // = 1 and 3, and the unpaired fifth value is ignored.
        for (int32_t i = 1; i < n; i += 2) {
            luabind::object first = args[i], second = args[i + 1];
            if (!isType(first, LUA_TNUMBER, true, itemLabel) || !isType(second, LUA_TNUMBER, true, itemLabel))
                return false;
            // Tested before the write, so a fifth pair cannot run past the arrays. The call then
            // returns false although the first four pairs are already stored.
            if (taken == kMaxPrizes) {
                logError(overLine, kMaxPrizes);
                return false;
            }
            ids[taken] = toInt(first);
            counts[taken] = toInt(second);
            ++taken;
        }
        return true;
    });
}

bool LuaWidgetCommon::getPrizeItem(int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const {
    return getPairs("_tGetPrizeItem", "LuaWidgetCommon::getPrizeItem -- _tArg",
                    "LuaWidgetCommon::getPrizeItem -- objarg[i]",
                    "[LuaWidgetCommon::getPrizeItem]: item count over range(%d)!\r\n", ids, counts);
}

bool LuaWidgetCommon::getPrizePet(int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const {
    return getPairs("_tGetPrizePet", "LuaWidgetCommon::getPrizePet -- _tArg",
                    "LuaWidgetCommon::getPrizePet -- objarg[i]",
                    "[LuaWidgetCommon::getPrizePet]: pet count over range(%d)!\r\n", ids, counts);
}

bool LuaWidgetCommon::getSelectItem(int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const {
    return getPairs("_tGetSelectItem", "LuaWidgetCommon::getSelectItem -- _tArg",
                    "LuaWidgetCommon::getSelectItem -- objarg[i]",
                    "[LuaWidgetCommon::getSelectItem]: item count over range(%d)!\r\n", ids, counts);
}

// Both fields are checked before either output is assigned, so a failure leaves type and id as the
// caller set them.
bool LuaWidgetCommon::getEntity(int32_t& type, int32_t& id) const {
    return guardedLuaCall("LuaWidgetCommon::getEntity", false, [&](lua_State*) {
        luabind::object entityType = widget_["_nEntityType"];
        if (!isType(entityType, LUA_TNUMBER, true, "LuaWidgetCommon::getEntity -- type")) return false;
        luabind::object entityId = widget_["_nEntityID"];
        if (!isType(entityId, LUA_TNUMBER, true, "LuaWidgetCommon::getEntity -- id")) return false;
        type = toInt(entityType);
        id = toInt(entityId);
        return true;
    });
}

// Expects a record that the caller has cleared: an untimed widget does not write timeLimit, and
// getNeedInfo skips unused slots.
bool LuaWidgetCommon::fillNeedRecord(TaskNeedInfo& info, bool readShow) const {
    const int32_t timeType = getTimeType();
    info.timeType = static_cast<uint8_t>(timeType);
    // A failed read of the time type gives -1, which is stored as 255 and takes the timed branch,
    // so the limit is then required as well.
    if (timeType != 0) {
        info.timeLimit = getTimeLimit();
        if (info.timeLimit == 0) return false;
    }
    return getNeedInfo(info, readShow);
}

// A missing script function and a result that is not a table both end as an invalid wrapper, so
// the single isValid() test below covers them. The output is assigned only on success;
// getBrowseDesc relies on this to see its own widget still invalid after a failed lookup.
bool LuaWidgetCommon::getWidget(int32_t taskId, int32_t widgetId, LuaWidgetCommon& widget) {
    const char* caller = "LuaWidgetCommon::getWidget";
    LuaWidgetCommon found = guardedLuaCall(caller, LuaWidgetCommon(), [&](lua_State* L) {
        luabind::object function = luaTaskFunction(caller, "findWidgetByID");
        if (luabind::type(function) != LUA_TFUNCTION) return LuaWidgetCommon();
        return LuaWidgetCommon(callForResult(L, function, taskId, widgetId));
    });
    if (!found.isValid()) {
        logError("[LuaWidgetCommon::getWidget]: widget(taskid:%d, widgetid:%d) not find!\r\n", taskId, widgetId);
        return false;
    }
    widget = found;
    return true;
}

// Reports failure through an invalid wrapper instead of a bool, so callers have to test isValid()
// before using the result.
LuaWidgetCommon LuaWidgetCommon::getParentWidget(int32_t taskId, int32_t widgetId) {
    const char* caller = "LuaWidgetCommon::getParentWidget";
    LuaWidgetCommon found = guardedLuaCall(caller, LuaWidgetCommon(), [&](lua_State* L) {
        luabind::object function = luaTaskFunction(caller, "getParentWidget");
        if (luabind::type(function) != LUA_TFUNCTION) return LuaWidgetCommon();
        return LuaWidgetCommon(callForResult(L, function, taskId, widgetId));
    });
    if (!found.isValid()) {
        logError("[LuaWidgetCommon::getParentWidget]: widget(taskid:%d, widgetid:%d) not find!\r\n", taskId, widgetId);
        return LuaWidgetCommon();
    }
    return found;
}

// Returns 0 for a missing function as well as for a result that is not a number; only the latter
// writes the line with the ids.
int32_t LuaWidgetCommon::getNoChildWidgetID(int32_t taskId, int32_t widgetId) {
    const char* caller = "LuaWidgetCommon::getNoChildWidgetID";
    return guardedLuaCall(caller, 0, [&](lua_State* L) {
        luabind::object function = luaTaskFunction(caller, "getNoChildWidgetID");
        if (luabind::type(function) != LUA_TFUNCTION) return 0;
        luabind::object result = callForResult(L, function, taskId, widgetId);
        if (luabind::type(result) != LUA_TNUMBER) {
            logError("[LuaWidgetCommon::getNoChildWidgetID]: widget(taskid:%d, widgetid:%d) not find!\r\n", taskId,
                     widgetId);
            return 0;
        }
        return toInt(result);
    });
}

// ---- LuaTaskCommon ----

LuaTaskCommon::LuaTaskCommon(const luabind::object& task)
    : task_(task), valid_(isType(task, LUA_TTABLE, true, "LuaTaskCommon::check")) {}

int32_t LuaTaskCommon::getID() const {
    return guardedLuaCall("LuaTaskCommon::getID", -1, [&](lua_State*) {
        luabind::object value = task_["_nID"];
        if (!isType(value, LUA_TNUMBER, false, "LuaTaskCommon::getID")) {
            logError("[LuaTaskCommon::getID]: Task._nID is not number!\r\n");
            return -1;
        }
        return toInt(value);
    });
}

// Unlike the description getter, a name that is not a string returns false without a log line
// here, and the text is left unchanged.
bool LuaTaskCommon::getName(std::string& text) const {
    return guardedLuaCall("LuaTaskCommon::getName", false, [&](lua_State*) {
        luabind::object value = task_["_sName"];
        if (luabind::type(value) != LUA_TSTRING) return false;
        text = luabind::object_cast<std::string>(value);
        return true;
    });
}

// A flag of the wrong type falls back to true, so a task that lacks the field has its prizes shown
// rather than hidden.
bool LuaTaskCommon::prizeShow(const char* field, const char* line) const {
    return guardedLuaCall("LuaTaskCommon::getPrizeShow", true, [&](lua_State*) {
        luabind::object value = task_[field];
        if (luabind::type(value) != LUA_TBOOLEAN) {
            logError(line);
            return true;
        }
        return static_cast<bool>(value);
    });
}

bool LuaTaskCommon::getPrizeShow_Accept() const {
    return prizeShow("_bPrizeShow_Accept",
                     "[LuaTaskCommon::getPrizeShow_Accept]: Task._bPrizeShow_Accept is not bool!\r\n");
}

bool LuaTaskCommon::getPrizeShow_Browse() const {
    return prizeShow("_bPrizeShow_Browse",
                     "[LuaTaskCommon::getPrizeShow_Browse]: Task._bPrizeShow_Browse is not bool!\r\n");
}

bool LuaTaskCommon::getPrizeShow_Complete() const {
    return prizeShow("_bPrizeShow_Complete",
                     "[LuaTaskCommon::getPrizeShow_Complete]: Task._bPrizeShow_Complete is not bool!\r\n");
}

// Calls a function stored in the task table and passes the table itself first, as Lua's colon
// syntax would do with task:findWidgetByID(7). A null widgetId means the function takes no further
// argument; a pointer is used so that an id of 0 can still be passed.
LuaWidgetCommon LuaTaskCommon::callWidget(const char* caller, const char* field, const int32_t* widgetId) const {
    return guardedLuaCall(caller, LuaWidgetCommon(), [&](lua_State* L) {
        luabind::object function = task_[field];
        if (!isType(function, LUA_TFUNCTION, true, caller)) return LuaWidgetCommon();
        if (widgetId != nullptr) return LuaWidgetCommon(callForResult(L, function, task_, *widgetId));
        return LuaWidgetCommon(callForResult(L, function, task_));
    });
}

LuaWidgetCommon LuaTaskCommon::getCompleteConWidget() const {
    return callWidget("LuaTaskCommon::getCompleteConWidget", "getCompleteConWidget", nullptr);
}

LuaWidgetCommon LuaTaskCommon::getCompleteExeWidget() const {
    return callWidget("LuaTaskCommon::getCompleteExeWidget", "getCompleteExeWidget", nullptr);
}

LuaWidgetCommon LuaTaskCommon::findWidgetByID(int32_t widgetId) const {
    return callWidget("LuaTaskCommon::findWidgetByID", "findWidgetByID", &widgetId);
}

// Works in two steps: read which task and widget hold the text, then find that widget and return
// its description. The ids are copied to plain integers so that the lookups run after the first
// guarded call has ended.
bool LuaTaskCommon::getBrowseDesc(std::string& text) const {
    int32_t widgetId = 0, taskId = 0;
    const bool ids = guardedLuaCall("LuaTaskCommon::getBrowseDesc", false, [&](lua_State*) {
        luabind::object widget = task_["_nAcceptID"];
        if (!isType(widget, LUA_TNUMBER, true, "LuaTaskCommon::getBrowseDesc - widgetid")) {
            logError("[LuaTaskCommon::getBrowseDesc]: Task._nAcceptID is not number!\r\n");
            return false;
        }
        luabind::object task = task_["_nAcceptTaskID"];
        if (!isType(task, LUA_TNUMBER, true, "LuaTaskCommon::getBrowseDesc - taskid")) {
            logError("[LuaTaskCommon::getBrowseDesc]: Task._nAcceptTaskID is not number!\r\n");
            return false;
        }
        widgetId = toInt(widget);
        taskId = toInt(task);
        return true;
    });
    if (!ids) return false;
    LuaWidgetCommon widget;
    // A widget of this same task is found through the task table already held; only another task's
    // widget needs the global lookup.
    if (taskId == getID()) {
        widget = findWidgetByID(widgetId);
    } else if (!LuaWidgetCommon::getWidget(taskId, widgetId, widget)) {
        logError("[LuaTaskCommon::getBrowseDesc]: widget(taskID: %d, widgetID: %d) not find!\r\n", taskId, widgetId);
    }
    // Serves both branches, since a failed getWidget leaves the default-constructed, invalid
    // widget in place.
    if (!widget.isValid()) {
        logError("[LuaTaskCommon::getBrowseDesc]: widget(%d) is not find!\r\n", widgetId);
        return false;
    }
    return widget.getDesc(text);
}

bool LuaTaskCommon::getCompleteNeedInfo(TaskNeedInfo& info, bool readShow) const {
    // Has to come before any field is set, because the later steps write only what the script
    // provides. The record is therefore cleared even when the query fails.
    std::memset(&info, 0, sizeof info);
    info.taskId = static_cast<uint16_t>(getID());
    const LuaWidgetCommon widget = getCompleteConWidget();
    return widget.isValid() && widget.fillNeedRecord(info, readShow);
}

// The wrapper's constructor decides validity, so a script that returns nil for an unknown id
// yields an invalid task.
LuaTaskCommon LuaTaskCommon::findTaskByID(int32_t taskId) {
    const char* caller = "LuaTaskCommon::findTaskByID";
    return guardedLuaCall(caller, LuaTaskCommon(), [&](lua_State* L) {
        luabind::object function = luaTaskFunction(caller, "findByID");
        if (luabind::type(function) != LUA_TFUNCTION) return LuaTaskCommon();
        return LuaTaskCommon(callForResult(L, function, taskId));
    });
}

// The outputs are written only once both the task and its widget are found. On the early returns
// they keep the caller's values, so set them to a default before the call.
void LuaTaskCommon::getTaskTimeLimit(int32_t taskId, int32_t& timeType, int32_t& timeLimit) {
    if (taskId <= 0) {
        logError("[LuaTaskCommon::getTaskTimeLimit]: nTaskID(%d) <= 0, error! \r\n", taskId);
        return;
    }
    const LuaTaskCommon task = findTaskByID(taskId);
    if (!task.isValid()) return;
    const LuaWidgetCommon widget = task.getCompleteConWidget();
    if (!widget.isValid()) return;
    // Here both fields are read whatever the time type is, and failed reads hand on -1 and 0;
    // fillNeedRecord, in contrast, skips the limit for type 0.
    timeType = widget.getTimeType();
    timeLimit = widget.getTimeLimit();
}

// Takes a task table the caller already has, so no lookup by id is made. An object that is not a
// table returns before the record is cleared, leaving it as it was.
bool LuaTaskCommon::getTaskInfo(const luabind::object& object, TaskNeedInfo& info, bool readShow) {
    const LuaTaskCommon task(object);
    if (!task.isValid()) return false;
    if (!task.getCompleteNeedInfo(info, readShow)) {
        logError("[LuaTaskCommon::getTaskInfo]: get task info error!\r\n");
        return false;
    }
    return true;
}

// ---- composite queries ----

bool luaGetTaskNeedInfo(int32_t taskId, int32_t widgetId, TaskNeedInfo& info, bool readShow) {
    // Clearing and setting the task id come before the lookup, so after a failure the record still
    // carries the id.
    std::memset(&info, 0, sizeof info);
    info.taskId = static_cast<uint16_t>(taskId);
    LuaWidgetCommon widget;
    return LuaWidgetCommon::getWidget(taskId, widgetId, widget) && widget.fillNeedRecord(info, readShow);
}

// The record keeps the task id that was passed in, while its time data and needs come from the
// parent of the given widget.
bool luaGetParentNeedInfo(int32_t taskId, int32_t widgetId, TaskNeedInfo& info, bool readShow) {
    std::memset(&info, 0, sizeof info);
    info.taskId = static_cast<uint16_t>(taskId);
    const LuaWidgetCommon widget = LuaWidgetCommon::getParentWidget(taskId, widgetId);
    return widget.isValid() && widget.fillNeedRecord(info, readShow);
}

bool luaGetWidgetEntity(int32_t taskId, int32_t widgetId, int32_t& type, int32_t& id) {
    LuaWidgetCommon widget;
    return LuaWidgetCommon::getWidget(taskId, widgetId, widget) && widget.getEntity(type, id);
}

// Goes through a local wrapper so that the caller's task is replaced only by a valid one.
bool luaFindTask(int32_t taskId, LuaTaskCommon& task) {
    LuaTaskCommon found = LuaTaskCommon::findTaskByID(taskId);
    if (!found.isValid()) return false;
    task = found;
    return true;
}

bool luaGetTaskName(int32_t taskId, std::string& name) {
    const LuaTaskCommon task = LuaTaskCommon::findTaskByID(taskId);
    return task.isValid() && task.getName(name);
}

bool ifQuestGut(int32_t taskId) { return (taskId >= 1 && taskId <= 699) || (taskId >= 2049 && taskId <= 2348); }

uint32_t transformHypertextID(int32_t taskId, int32_t widgetId) {
    // A rejected pair returns 0, the same value that task 0 with widget 0 produces.
    if (taskId < -32767 || taskId > 60000 || widgetId < -32767 || widgetId > 60000) {
        logError("[transformHypertextID]: par(task:%d, widget:%d) error!\r\n", taskId, widgetId);
        return 0;
    }
    // Task 5 with widget 3 gives 0x00030005. The mask matters for negative task ids: -1 becomes
    // 0xFFFF instead of setting the widget's half too. The widget id is cast before the shift so
    // that negative ids shift as unsigned values.
    return (static_cast<uint32_t>(taskId) & 0xFFFFu) | (static_cast<uint32_t>(widgetId) << 16);
}

void registerTaskLua(lua_State* L) {
    if (L == nullptr) return;
    // The loop below takes its length from this table, so a new constant needs only a new row.
    // Scripts see these names as globals, so renaming one affects each script that uses it.
    const struct {
        const char* name;
        int32_t value;
    } constants[] = {
        {"MAX_COMPLETE_TASK_NUM", 3872},
        {"ENTITYTYPE_NPC", 0},
        {"ENTITYTYPE_ITEM", 1},
        {"ENTITYTYPE_ERROR", 255},
        {"SWIDGET_ERROR", 0},
        {"SWIDGET_CONDITION", 1},
        {"SWIDGET_EXECUTE", 2},
        {"EXECUTE_TYPE_NULL", 0},
        {"EXECUTE_TYPE_NODONG", 1},
        {"EXECUTE_TYPE_CONVERSATION", 2},
        {"EXECUTE_TYPE_DOING", 3},
        {"EXECUTE_TYPE_EXCHANGE", 4},
        {"EXECUTE_TYPE_TASK_ACCEPT", 5},
        {"EXECUTE_TYPE_TASK_COMPLETE", 6},
        {"EXECUTE_TYPE_TASK_ACCEPT_RE", 7},
        {"EXECUTE_TYPE_TASK_COMPLETE_RE", 8},
        {"EXECUTE_TYPE_TASK_NO_COMPLETE", 9},
        {"EXECUTE_TYPE_TASK_LV_NO_ENOUGH", 10},
        {"TASK_TIME_TYPE_NULL", 0},
        {"TASK_TIME_TYPE_LIMIT", 1},
        {"TASK_TIME_TYPE_OVER", 2},
        {"TASK_TASKNEED_ITEM", 1},
        {"TASK_TASKNEED_PET", 2},
        {"TASK_TASKNEED_MONSTER", 3},
        {"TASK_SUCCEED_WAIT", 5},
    };
    // lua_setglobal pops the value just pushed, so the stack does not grow with the table. Running
    // the registration again overwrites the globals with the same values.
    for (const auto& c : constants) {
        lua_pushinteger(L, c.value);
        lua_setglobal(L, c.name);
    }
    luabind::module(L)[(luabind::def("ifQuestGut", &ifQuestGut),
                        luabind::def("taskTransformHypertextID", &transformHypertextID))];
}
