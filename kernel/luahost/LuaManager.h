#pragma once
// The client's one Lua 5.1 state and the protocol of every call from native
// code into Lua.
//
// A guarded Lua call (guardedLuaCall below) is how native code calls Lua: no
// state means nothing is called and the caller's default comes back; the
// Lua stack top is restored and the x87 control word is held at 0x27F for
// the length of the call; any exception (a Lua error raised by the call, a
// failed conversion) is caught at the boundary and logged as one line
// "[LUA]error occurred when call <Class::method>. bug: <message> !".
//
// Everything here belongs to the main thread.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "library/luabind/luabind.h"

namespace vexel::kernel {

// Puts the Lua stack top back where it was when the guard started, on every
// way out (exceptions included).
class LuaStackGuard {
public:
    explicit LuaStackGuard(lua_State* L) : L_(L), top_(L != nullptr ? lua_gettop(L) : 0) {}
    ~LuaStackGuard() {
        if (L_ != nullptr) lua_settop(L_, top_);
    }
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

private:
    lua_State* L_;
    int32_t top_;
};

// Holds the x87 control word at 0x27F (all exceptions masked, 53-bit double
// precision, round to nearest) and gives the caller's word back at the end.
// The word is written only when it differs, so the common case costs one
// store of the control word.
class FpuPrecisionGuard {
public:
    static constexpr uint32_t kLuaControlWord = 0x27F;
    FpuPrecisionGuard();
    ~FpuPrecisionGuard();
    FpuPrecisionGuard(const FpuPrecisionGuard&) = delete;
    FpuPrecisionGuard& operator=(const FpuPrecisionGuard&) = delete;

private:
    uint32_t saved_;
};

class LuaManager {
public:
    LuaManager();
    ~LuaManager();
    LuaManager(const LuaManager&) = delete;
    LuaManager& operator=(const LuaManager&) = delete;

    // Null only when the state could not be created; callers test it before
    // calling into Lua.
    lua_State* state() const { return L_; }

    // The table of globals, or the nil object without a state.
    luabind::object getGlobal();

    // True when the object's Lua type is `luaType` (LUA_T* codes). Otherwise
    // logs "[label]: nObjType(n) is not <type name>!" when `log` is set.
    bool checkType(const luabind::object& object, int luaType, bool log, const char* label);

    // Loads and runs a chunk from memory. False (logged) when it does not
    // compile or raises an error; the stack is back at its former top.
    bool DoBuffer(const char* data, size_t length, const char* name);
    // The same for a zero-terminated text without a chunk name. Exceptions
    // other than Lua errors pass to the caller.
    bool DoString(const char* text);

    // The table's element count: its field "n" when that holds a
    // non-negative number, else its border. 0 (logged) for a value that is
    // not a table.
    int32_t getTableCount(const luabind::object& table);

    // Stores a new empty table in `table` under `name`.
    void newTable(const luabind::object& table, const char* name);

private:
    lua_State* L_ = nullptr;
    luabind::object nil_;
};

// Told the name of every named chunk that ran without error (the debugger's
// file list); null for none. Main thread, like the chunks.
using LuaChunkListener = void (*)(const char* name);
void setLuaChunkListener(LuaChunkListener listener);

// The process's manager, created on first use and destroyed at exit.
LuaManager* l3Kernel_GetLuaManager();

// Logs the boundary's one Error line with the text of the value on top of
// the stack (the Lua error message after a failed protected call).
void logLuaCallError(lua_State* L, const char* caller);

// The guarded Lua call. `body(L)` runs with both guards inside one
// catch-all block; `caller` names the native caller ("CBattle::getPos").
// Returns body's result, or `fallback` when there is no state or the call
// failed.
template <class R, class Body>
R guardedLuaCall(const char* caller, R fallback, Body&& body) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return fallback;
    LuaStackGuard stack(L);
    FpuPrecisionGuard fpu;
    try {
        return std::forward<Body>(body)(L);
    } catch (...) {
        // Lua's own unwinding (an unprotected error while Lua called us) is
        // not ours to stop.
        if (luabind::detail::is_lua_exception()) throw;
        logLuaCallError(L, caller);
        return fallback;
    }
}

// The same for calls without a result.
template <class Body>
void guardedLuaCall(const char* caller, Body&& body) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return;
    LuaStackGuard stack(L);
    FpuPrecisionGuard fpu;
    try {
        std::forward<Body>(body)(L);
    } catch (...) {
        if (luabind::detail::is_lua_exception()) throw;
        logLuaCallError(L, caller);
    }
}

}  // namespace vexel::kernel
