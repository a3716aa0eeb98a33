#include "kernel/luahost/LuaManager.h"

#include <cstring>
#include <string>

#include "kernel/luahost/LuaErrors.h"
#include "kernel/runtime/Log.h"
#include "platform/CRuntime.h"

namespace vexel::kernel {

FpuPrecisionGuard::FpuPrecisionGuard() : saved_(platform::x87ControlWord()) {
    if (saved_ != kLuaControlWord) platform::setX87ControlWord(static_cast<uint16_t>(kLuaControlWord));
}

FpuPrecisionGuard::~FpuPrecisionGuard() {
    if (saved_ != kLuaControlWord) platform::setX87ControlWord(static_cast<uint16_t>(saved_));
}

namespace {

void openLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Scripts reach the client from the download sites over plain HTTP: nothing
// they call may start programs, end the process, touch host files outside
// the file tree or change the process locale (which would change how every
// number in the client is read and written). Time, date, clock and the
// environment stay.
void closeDangerousFunctions(lua_State* L) {
    static const char* const osNames[] = {"execute", "exit", "remove", "rename", "tmpname", "setlocale"};
    lua_getglobal(L, LUA_OSLIBNAME);
    for (const char* name : osNames) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    // The base library's host-file loaders bypass the file tree.
    for (const char* name : {"dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
}

// The text of the value on top of the stack for a log line; a value that is
// no string (a failed conversion pushes none) gives its type name.
const char* topText(lua_State* L) {
    if (lua_gettop(L) == 0) return "(empty stack)";
    if (const char* text = lua_tostring(L, -1)) return text;
    return luaL_typename(L, -1);
}

// Loads and runs a chunk; a run-time error reaches the reporter through the
// message handler, a load error is handed to it here (no Lua function is on
// the stack then). The error text stays on top on failure.
LuaChunkListener g_chunkListener = nullptr;

bool runChunk(lua_State* L, const char* data, size_t length, const char* name) {
    const int loaded = luaL_loadbuffer(L, data, length, name);
    if (loaded != 0) {
        reportLuaError(L, loaded);
        return false;
    }
    return protectedLuaCall(L, 0, 0) == 0;
}

}  // namespace

LuaManager::LuaManager() {
    L_ = luaL_newstate();
    if (L_ == nullptr) {
        logError("[LuaManager::LuaManager]: no memory for the Lua state.\r\n");
        return;
    }
    const int top = lua_gettop(L_);
    // io and package stay closed: scripts reach files through the file tree
    // functions only.
    openLibrary(L_, luaopen_base, "");  // also "coroutine"
    openLibrary(L_, luaopen_math, LUA_MATHLIBNAME);
    openLibrary(L_, luaopen_os, LUA_OSLIBNAME);
    openLibrary(L_, luaopen_table, LUA_TABLIBNAME);
    openLibrary(L_, luaopen_string, LUA_STRLIBNAME);
    openLibrary(L_, luaopen_debug, LUA_DBLIBNAME);
    closeDangerousFunctions(L_);
    luabind::open(L_);
    installLuaErrorHandling(L_);
    lua_pushnil(L_);
    nil_ = luabind::object(luabind::from_stack(L_, -1));
    lua_settop(L_, top);
    logInfo("LuaManager created.\r\n");
}

LuaManager::~LuaManager() {
    if (L_ == nullptr) return;
    lua_gc(L_, LUA_GCCOLLECT, 0);
    logInfo("LuaManager Destroyed.\r\n");
    // The state is left open on purpose: objects elsewhere may still hold
    // references into it while the process ends.
}

luabind::object LuaManager::getGlobal() {
    if (L_ == nullptr) return nil_;
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    luabind::object globals(luabind::from_stack(L_, -1));
    lua_pop(L_, 1);
    return globals;
}

bool LuaManager::checkType(const luabind::object& object, int luaType, bool log, const char* label) {
    const int actual = luabind::type(object);
    if (actual == luaType) return true;
    if (log) {
        logError("[%s]: nObjType(%d) is not %s! \r\n", label != nullptr ? label : "", actual,
                 lua_typename(L_, luaType));
    }
    return false;
}

bool LuaManager::DoBuffer(const char* data, size_t length, const char* name) {
    if (L_ == nullptr) return false;
    std::string label = "[LuaManager::DoBuffer]:";
    if (name != nullptr) label += name;
    LuaStackGuard stack(L_);
    FpuPrecisionGuard fpu;
    try {
        if (runChunk(L_, data != nullptr ? data : "", data != nullptr ? length : 0, name)) {
            if (name != nullptr && g_chunkListener != nullptr) g_chunkListener(name);
            return true;
        }
        logError("[LuaManager::DoBuffer]: buffer name(%s). error: %s.\r\n", name != nullptr ? name : "(null)",
                 topText(L_));
        return false;
    } catch (...) {
        if (luabind::detail::is_lua_exception()) throw;
        logLuaCallError(L_, label.c_str());
        return false;
    }
}

void setLuaChunkListener(LuaChunkListener listener) { g_chunkListener = listener; }

bool LuaManager::DoString(const char* text) {
    if (L_ == nullptr || text == nullptr) return false;
    LuaStackGuard stack(L_);
    FpuPrecisionGuard fpu;
    if (runChunk(L_, text, std::strlen(text), nullptr)) return true;
    logError("[LuaManager::DoString]: string(%s). error:%s.\r\n", text, topText(L_));
    return false;
}

int32_t LuaManager::getTableCount(const luabind::object& table) {
    if (L_ == nullptr) return 0;
    LuaStackGuard stack(L_);
    FpuPrecisionGuard fpu;
    int32_t count = 0;
    try {
        table.push(L_);
        if (!lua_istable(L_, -1)) {
            // The library's size function raises an unprotected error here,
            // which would end the process.
            lua_pushfstring(L_, "table expected, got %s", luaL_typename(L_, -1));
            logLuaCallError(L_, "[LuaManager::getTableCount]");
            return 0;
        }
        lua_pushliteral(L_, "n");
        lua_rawget(L_, -2);
        if (lua_type(L_, -1) == LUA_TNUMBER && lua_tonumber(L_, -1) >= 0) {
            count = static_cast<int32_t>(lua_tointeger(L_, -1));
        } else {
            count = static_cast<int32_t>(lua_objlen(L_, -2));
        }
    } catch (...) {
        if (luabind::detail::is_lua_exception()) throw;
        logLuaCallError(L_, "[LuaManager::getTableCount]");
        return 0;
    }
    return count;
}

void LuaManager::newTable(const luabind::object& table, const char* name) {
    if (L_ == nullptr || name == nullptr) return;
    LuaStackGuard stack(L_);
    FpuPrecisionGuard fpu;
    try {
        table[name] = luabind::newtable(L_);
    } catch (...) {
        if (luabind::detail::is_lua_exception()) throw;
        logLuaCallError(L_, "[LuaManager::newTable]");
    }
}

LuaManager* l3Kernel_GetLuaManager() {
    static LuaManager manager;
    return &manager;
}

void logLuaCallError(lua_State* L, const char* caller) {
    logError("[LUA]error occurred when call %s. bug: %s !\r\n", caller != nullptr ? caller : "",
             L != nullptr ? topText(L) : "(no state)");
}

}  // namespace vexel::kernel
