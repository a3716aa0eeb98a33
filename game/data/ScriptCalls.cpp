#include "game/data/ScriptCalls.h"

#include <initializer_list>
#include <stdexcept>

#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "vfs/LuaUtil.h"

#ifdef FERRO_SCRIPT_DEBUG_LIBRARY
#include <sstream>

#include "platform/DynamicLibrary.h"
#include "platform/Settings.h"
#endif

using vexel::kernel::guardedLuaCall;
using vexel::kernel::l3Kernel_GetLuaManager;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// A Lua error raised by the called function; its message is on top of the
// stack, where the guarded call's log line reads it.
struct LuaCallFailed : std::runtime_error {
    LuaCallFailed() : std::runtime_error("lua call failed") {}
};

void pushUser(lua_State* L) {
    CClientCharUser* user = worldUser();
    if (user == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Lua knows the user as "ClientUser" once the client classes are bound;
    // before that the push raises an error the guarded call logs.
    luabind::detail::push_value(L, user);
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
        throw LuaCallFailed();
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

bool dlgControlFlag(const char* caller, const char* field) {
    return guardedLuaCall(caller, false, [&](lua_State*) {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        luabind::object control = lua->getGlobal()["dlgcontrol"];
        if (!lua->checkType(control, LUA_TTABLE, false, caller)) return false;
        luabind::object flag = control[field];
        if (luabind::type(flag) != LUA_TBOOLEAN) return false;
        return static_cast<bool>(flag);
    });
}

}  // namespace

luabind::object luaTaskFunction(const char* caller, const char* field) {
    vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
    luabind::object task = lua->getGlobal()["Task"];
    if (!lua->checkType(task, LUA_TTABLE, true, caller)) return {};
    luabind::object function = task[field];
    if (!lua->checkType(function, LUA_TFUNCTION, true, caller)) return {};
    return function;
}

void luaCallForResult(lua_State* L, int32_t argCount) {
    if (lua_pcall(L, argCount, 1, 0) != 0) throw LuaCallFailed();
}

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

bool getDlgControl_Pet() { return dlgControlFlag("getDlgControl_Pet", "_bDlgPetShowFalseByLua"); }

bool getDlgControl_Item() { return dlgControlFlag("getDlgControl_Item", "_bDlgItemShowFalseByLua"); }

void luaGetSelectCharDirection(float& x, float& z) {
    guardedLuaCall("[luaGetSelectCharDirection]", [&](lua_State*) {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        luabind::object direction = lua->getGlobal()["gNewCharDirection"];
        if (!lua->checkType(direction, LUA_TTABLE, false, "luaGetSelectCharDirection")) return;
        luabind::object fx = direction["fX"];
        if (luabind::type(fx) == LUA_TNUMBER) x = luabind::object_cast<float>(fx);
        luabind::object fz = direction["fZ"];
        if (luabind::type(fz) == LUA_TNUMBER) z = luabind::object_cast<float>(fz);
    });
}

bool luaCCall(lua_State* L, int32_t argCount, int32_t resultCount) {
    const int status = lua_pcall(L, argCount, resultCount, 0);
    if (status == 0) return true;
    const char* text = lua_tostring(L, -1);
    logError("[luaCCall]: lua_pcall() return error(%d)! ErrorLog: %s \r\n", status, text != nullptr ? text : "");
    return false;
}

bool luaCheckArgCount(lua_State* L, int32_t expected, const char* caller) {
    const int count = lua_gettop(L);
    if (count == expected) return true;
    logError("[%s]: parameter number(%d) error! \r\n", caller != nullptr ? caller : "", count);
    return false;
}

namespace Script {

bool renewCLua(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    std::string path = name[0] == '/' ? std::string(name) : std::string("/data/") + name;
    // The name is typed by a user: it may name a script of the file tree,
    // never climb out of the folder it names.
    std::string normalized = path;
    for (char& c : normalized)
        if (c == '\\') c = '/';
    for (size_t start = 0; start <= normalized.size();) {
        const size_t end = normalized.find('/', start);
        const size_t stop = end == std::string::npos ? normalized.size() : end;
        if (normalized.compare(start, stop - start, "..") == 0) {
            logError("[Script::renewCLua]: lua(\"%s\") refused: \"..\" in the path! \r\n", name);
            return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!vexel::kernel::LuaUtil::DoFile(normalized.c_str())) {
        logError("[Script::renewCLua]: load lua(\"%s\") error! \r\n", normalized.c_str());
        return false;
    }
    logInfo("[Script::renewCLua]: Lua(\"%s\") load! \r\n", normalized.c_str());
    return true;
}

}  // namespace Script

#ifdef FERRO_SCRIPT_DEBUG_LIBRARY
namespace {

// The settings that name the debug library and the functions scripts may
// call in it (separated by commas or spaces); nothing is loaded without them.
constexpr const char* kDebugSettingsKey = "Software\\Ferrowyn\\ScriptDebug";

platform::Library* g_debugLibrary = nullptr;

bool functionAllowed(const std::string& name) {
    const std::optional<std::string> list = platform::readSettingsString(kDebugSettingsKey, "Functions");
    if (!list) return false;
    std::string names = *list;
    for (char& c : names)
        if (c == ',') c = ' ';
    std::istringstream words(names);
    for (std::string word; words >> word;)
        if (word == name) return true;
    return false;
}

}  // namespace

int luaDebugFunction(lua_State* L) {
    try {
        if (g_debugLibrary == nullptr) {
            const std::optional<std::string> path = platform::readSettingsString(kDebugSettingsKey, "Library");
            if (!path || path->empty()) {
                logError("[luaDebugFunction]: no debug library is set\r\n");
                return 0;
            }
            g_debugLibrary = platform::openLibrary(*path);
            return 0;
        }
        if (lua_type(L, 1) != LUA_TSTRING) {
            logError("[luaDebugFunction]: Function Name Error\r\n");
            return 0;
        }
        const std::string name = lua_tostring(L, 1);
        void* symbol = functionAllowed(name) ? platform::librarySymbol(g_debugLibrary, name.c_str()) : nullptr;
        if (symbol == nullptr) {
            logError("[luaDebugFunction]: Function [%s] no find\r\n", name.c_str());
            return 0;
        }
        reinterpret_cast<void (*)()>(symbol)();
    } catch (...) {
        if (luabind::detail::is_lua_exception()) throw;
    }
    return 0;
}
#else
int luaDebugFunction(lua_State*) {
    logInfo("[luaDebugFunction]: the debug library bridge is not built in; nothing called\r\n");
    return 0;
}
#endif

void registerScriptCallsLua(lua_State* L) {
    if (L == nullptr) return;
    lua_pushcfunction(L, &luaDebugFunction);
    lua_setglobal(L, "dllFunction");
}
