/*
 * Connects the client with its Lua scripts: it reads globals the scripts set, fetches functions of
 * their Task table, runs prepared calls, loads a script file by name and registers one function
 * for scripts to call. Reads of globals run inside guardedLuaCall, which takes a fallback where a
 * result is wanted. A failed call is reported in two ways: luaCallForResult throws and leaves the
 * message for the guard around it, while luaCCall logs it and returns false.
 */
#include "game/data/ScriptCalls.h"

#include <stdexcept>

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

bool dlgControlFlag(const char* caller, const char* field) {
    return guardedLuaCall(caller, false, [&](lua_State*) {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        luabind::object control = lua->getGlobal()["dlgcontrol"];
        if (!lua->checkType(control, LUA_TTABLE, false, caller)) return false;
        luabind::object flag = control[field];
        // Lua's own truth rule is not used: a missing field, or a number such as 1, gives false.
        if (luabind::type(flag) != LUA_TBOOLEAN) return false;
        return static_cast<bool>(flag);
    });
}

}  // namespace

// Returns an empty object when Task is not a table or the field is not a function, so callers must
// test the result before calling it. There is no guard here; exceptions reach the caller.
luabind::object luaTaskFunction(const char* caller, const char* field) {
    vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
    luabind::object task = lua->getGlobal()["Task"];
    if (!lua->checkType(task, LUA_TTABLE, true, caller)) return {};
    luabind::object function = task[field];
    if (!lua->checkType(function, LUA_TFUNCTION, true, caller)) return {};
    return function;
}

// The function and then its arguments must already be on the stack. Success replaces them with
// exactly one result; failure leaves the message there and throws, so call this inside a guarded
// call.
void luaCallForResult(lua_State* L, int32_t argCount) {
    if (lua_pcall(L, argCount, 1, 0) != 0) throw LuaCallFailed();
}

bool getDlgControl_Pet() { return dlgControlFlag("getDlgControl_Pet", "_bDlgPetShowFalseByLua"); }

bool getDlgControl_Item() { return dlgControlFlag("getDlgControl_Item", "_bDlgItemShowFalseByLua"); }

void luaGetSelectCharDirection(float& x, float& z) {
    guardedLuaCall("[luaGetSelectCharDirection]", [&](lua_State*) {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        luabind::object direction = lua->getGlobal()["gNewCharDirection"];
        if (!lua->checkType(direction, LUA_TTABLE, false, "luaGetSelectCharDirection")) return;
        luabind::object fx = direction["fX"];
        // Each coordinate is written only when its field is a number, so the caller sets the
        // defaults beforehand.
        if (luabind::type(fx) == LUA_TNUMBER) x = luabind::object_cast<float>(fx);
        luabind::object fz = direction["fZ"];
        if (luabind::type(fz) == LUA_TNUMBER) z = luabind::object_cast<float>(fz);
    });
}

bool luaCCall(lua_State* L, int32_t argCount, int32_t resultCount) {
    const int status = lua_pcall(L, argCount, resultCount, 0);
    if (status == 0) return true;
    // Null when the error value is neither a string nor a number, such as a table. The value stays
    // on the stack after a failure, for the caller to remove.
    const char* text = lua_tostring(L, -1);
    logError("[luaCCall]: lua_pcall() return error(%d)! ErrorLog: %s \r\n", status, text != nullptr ? text : "");
    return false;
}

bool luaCheckArgCount(lua_State* L, int32_t expected, const char* caller) {
    // The stack height equals the argument count only at the start of a Lua C function, before it
    // pushes anything.
    const int count = lua_gettop(L);
    if (count == expected) return true;
    logError("[%s]: parameter number(%d) error! \r\n", caller != nullptr ? caller : "", count);
    return false;
}

namespace Script {

bool renewCLua(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    // A relative name goes below /data/: "ui/a.lua" becomes "/data/ui/a.lua". A name with a
    // leading slash is kept as it is.
    std::string path = name[0] == '/' ? std::string(name) : std::string("/data/") + name;
    // The name is typed by a user: it may name a script of the file tree,
    // never climb out of the folder it names.
    std::string normalized = path;
    // Must come before the split below, or "a\..\b" would pass as one segment.
    for (char& c : normalized)
        if (c == '\\') c = '/';
    for (size_t start = 0; start <= normalized.size();) {
        const size_t end = normalized.find('/', start);
        const size_t stop = end == std::string::npos ? normalized.size() : end;
        // Compares whole segments: "/data/../a.lua" splits into "", "data", ".." and "a.lua" and
        // is refused, while a file called "a..b" is accepted.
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
    // Commas become spaces so that the stream splits at both: "A, B,C" gives three words. Names
    // must match in full, and the setting is read again for each check.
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
        // While no library is open, a call only tries to open it and ignores its arguments;
        // functions run from a later call on.
        if (g_debugLibrary == nullptr) {
            const std::optional<std::string> path = platform::readSettingsString(kDebugSettingsKey, "Library");
            if (!path || path->empty()) {
                logError("[luaDebugFunction]: no debug library is set\r\n");
                return 0;
            }
            g_debugLibrary = platform::openLibrary(*path);
            return 0;
        }
        // Tests the exact type, since lua_isstring would accept numbers too; it also ensures that
        // lua_tostring below does not return null.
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
        // The function is called without arguments and its result is not read, so a listed
        // function must fit that signature.
        reinterpret_cast<void (*)()>(symbol)();
    } catch (...) {
        // A Lua error travelling as a C++ exception must go on to the Lua runtime; any other
        // exception ends here and the script gets no results.
        if (luabind::detail::is_lua_exception()) throw;
    }
    return 0;
}
#else
// Keeps the name defined without the debug library, so the registration below works in both
// builds.
int luaDebugFunction(lua_State*) {
    logInfo("[luaDebugFunction]: the debug library bridge is not built in; nothing called\r\n");
    return 0;
}
#endif

void registerScriptCallsLua(lua_State* L) {
    if (L == nullptr) return;
    lua_pushcfunction(L, &luaDebugFunction);
    // Also pops the function, leaving the stack as it was.
    lua_setglobal(L, "dllFunction");
}
