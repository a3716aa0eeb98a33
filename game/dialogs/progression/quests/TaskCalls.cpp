#include "game/dialogs/progression/quests/TaskCalls.h"

#include <initializer_list>
#include <stdexcept>

#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ScriptCalls.h"
#include "game/world/Game.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::logError;

namespace {

// A result of the wrong type; the message pushed on top of the stack is
// what the guarded call's log line reads.
struct TaskResultRefused : std::runtime_error {
    TaskResultRefused() : std::runtime_error("task result refused") {}
};

void pushUser(lua_State* L) {
    CClientCharUser* user = worldUser();
    if (user == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Lua knows the user as "ClientUser" once the client classes are bound;
    // before that the push raises an error the guarded call logs. Every NPC
    // that comes into view asks: the user's one script object is pushed.
    game::pushScriptCharacter(L, user);
}

// Pushes Task.<field>, the user when asked, and the numbers, and calls it
// for one result, which is left on top. False when the table or function is
// missing.
bool callTask(lua_State* L, const char* caller, const char* field, bool passUser, std::initializer_list<double> args) {
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 3)) throw std::runtime_error("Lua stack full");
    // The usual case stays on the stack (the world asks for every NPC that
    // comes into view); a missing table or function is looked up again
    // through the checks that log it.
    bool found = false;
    lua_getglobal(L, "Task");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, field);
        found = lua_isfunction(L, -1);
        if (found)
            lua_remove(L, -2);
        else
            lua_pop(L, 2);
    } else {
        lua_pop(L, 1);
    }
    if (!found) {
        luaTaskFunction(caller, field);
        return false;
    }
    int count = 0;
    if (passUser) {
        pushUser(L);
        ++count;
    }
    for (double value : args) {
        lua_pushnumber(L, value);
        ++count;
    }
    luaCallForResult(L, count);
    return true;
}

// The result on top as a boolean; any other type fails like a Lua error.
bool booleanResult(lua_State* L) {
    if (lua_type(L, -1) != LUA_TBOOLEAN) {
        lua_pushfstring(L, "the result (%s) is not a boolean", luaL_typename(L, -1));
        throw TaskResultRefused();
    }
    return lua_toboolean(L, -1) != 0;
}

bool booleanTaskCall(const char* caller, const char* field, std::initializer_list<double> args) {
    return guardedLuaCall(caller, false, [&](lua_State* L) {
        return callTask(L, caller, field, true, args) && booleanResult(L);
    });
}

void taskNotice(const char* caller, const char* field, std::initializer_list<double> args) {
    guardedLuaCall(caller, [&](lua_State* L) { callTask(L, caller, field, false, args); });
}

}  // namespace

bool luaTaskonNPCClick(int32_t npcId, std::string& text) {
    return guardedLuaCall("luaTaskonNPCClick", false, [&](lua_State* L) {
        if (!callTask(L, "luaTaskonNPCClick", "onNPCClick", true, {static_cast<double>(npcId)})) return false;
        switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* result = lua_tolstring(L, -1, &length);
            text.assign(result, length);
            return true;
        }
        case LUA_TBOOLEAN:
            return false;
        default:
            logError("[luaTaskonNPCClick]: Task.onNPCClick() return(type:%s) error!\r\n", luaL_typename(L, -1));
            return false;
        }
    });
}

int32_t luaTaskonNPCShowTag(int32_t npcId) {
    return guardedLuaCall("luaTaskonNPCShowTag", -1, [&](lua_State* L) {
        if (!callTask(L, "luaTaskonNPCShowTag", "onNPCShowTag", true, {static_cast<double>(npcId)})) return -1;
        switch (lua_type(L, -1)) {
        case LUA_TNUMBER:
            return static_cast<int32_t>(lua_tointeger(L, -1));
        case LUA_TBOOLEAN:
            return -1;
        default:
            logError("[luaTaskonNPCShowTag]: Task.onNPCShowTag() return(type:%s) error!\r\n", luaL_typename(L, -1));
            return -1;
        }
    });
}

bool luaIsNPCLuaContact(int32_t npcId) {
    return booleanTaskCall("luaIsNPCLuaContact", "isNPCLuaContact", {static_cast<double>(npcId)});
}

bool luaTaskWidgetDoExe_c(int32_t taskId, int32_t widgetId, int32_t kind, int32_t value) {
    return booleanTaskCall("luaTaskWidgetDoExe_c", "widgetDoExe",
                           {static_cast<double>(taskId), static_cast<double>(widgetId), static_cast<double>(kind),
                            static_cast<double>(value)});
}

bool luaTaskCheckBeforeSend(int32_t taskId, int32_t widgetId) {
    return booleanTaskCall("luaTaskCheckBeforeSend", "checkBeforeSend",
                           {static_cast<double>(taskId), static_cast<double>(widgetId)});
}

bool luaTaskCheckComplete_c(int32_t taskId) {
    return booleanTaskCall("luaTaskCheckComplete_c", "checkComplete", {static_cast<double>(taskId)});
}

bool luaTaskItemUse(int32_t itemId) {
    return booleanTaskCall("luaTaskItemUse", "onItemUse", {static_cast<double>(itemId)});
}

void luaTaskAddTimeBuffer(int32_t taskId, int32_t timeType, int32_t time) {
    taskNotice("luaTaskAddTimeBuffer", "addTimeBuffer",
               {static_cast<double>(taskId), static_cast<double>(timeType), static_cast<double>(time)});
}

void luaTaskDelTimeBuffer(int32_t taskId) {
    taskNotice("luaTaskDelTimeBuffer", "delTimeBuffer", {static_cast<double>(taskId)});
}

void luaCheckTaskShareBtn(int32_t taskId) {
    taskNotice("luaCheckTaskShareBtn", "checkShareBtn", {static_cast<double>(taskId)});
}
