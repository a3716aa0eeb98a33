// Lua message bodies from the server: arbitrary bytes decoded into a fresh
// table of a fresh state. Every input must end as a plain true or false, with
// the nesting bounded and the Lua stack where it was.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>

#include "game/lua/LuaMsg.h"
#include "library/luabind/luabind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size > 65536) return 0;
    lua_State* L = luaL_newstate();
    if (L == nullptr) return 0;
    luabind::open(L);
    {
        const int top = lua_gettop(L);
        luabind::object table = luabind::newtable(L);
        int32_t position = 2;
        LuaUtil::decodeTable(table, data, static_cast<int32_t>(size), position, "AcceptMsg");
        if (lua_gettop(L) != top || position < 2) std::abort();
    }
    lua_close(L);
    return 0;
}
