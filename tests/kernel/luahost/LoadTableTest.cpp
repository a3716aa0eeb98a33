// The global load table that engine loaders share with scripts.
#include <gtest/gtest.h>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LoadTable.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;

namespace {

// ASSERT_TRUE leaves only this helper when the script fails; the calling test goes on.
void run(const char* text) { ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(text)) << text; }

// Pops what it pushed, so the stack checks at the end of a test are not disturbed.
int globalType(const char* name) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, name);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

}  // namespace

TEST(LoadTable, CreatedWhenAbsentOrNotATableAndKeptOtherwise) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    const int top = lua_gettop(L);
    // The Lua state comes from the shared manager, so a table left by an earlier test has to go
    // first.
    run("vexel_load = nil");

    luabind::object first = vexel::engine::PrepareLoad();
    EXPECT_EQ(luabind::type(first), LUA_TTABLE);
    EXPECT_EQ(globalType("vexel_load"), LUA_TTABLE);

    // A loader stored by a script after the first call is seen by the next.
    run("vexel_load.loadThing = function(x) return x * 2 end");
    luabind::object second = vexel::engine::PrepareLoad();
    EXPECT_EQ(luabind::call_function<int>(second["loadThing"], 21), 42);
    // Tables compare by identity here, so this shows that the existing table was handed back and
    // not a copy.
    EXPECT_TRUE(first == second);

    // Values that are not tables are replaced by an empty table.
    for (const char* value : {"5", "'text'", "function() end", "true"}) {
        run((std::string("vexel_load = ") + value).c_str());
        luabind::object table = vexel::engine::PrepareLoad();
        EXPECT_EQ(luabind::type(table), LUA_TTABLE) << value;
        // A nil loader shows that the table is new, not the earlier one that held loadThing.
        EXPECT_EQ(luabind::type(table["loadThing"]), LUA_TNIL) << value;
        EXPECT_EQ(globalType("vexel_load"), LUA_TTABLE) << value;
    }
    EXPECT_EQ(lua_gettop(L), top);
}

TEST(LoadTable, LuaErrorIsLoggedAndGivesNil) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    const int top = lua_gettop(L);
    // Lua consults __index only for absent keys, so the global must be nil for the lookup to raise
    // the error.
    run("vexel_load = nil; setmetatable(_G, { __index = function(t, k) if k == 'vexel_load' then "
        "error('trapped') end end })");
    ScopedLogCapture log;
    luabind::object result = vexel::engine::PrepareLoad();
    EXPECT_EQ(luabind::type(result), LUA_TNIL);
    EXPECT_EQ(log.count("[LUA]error occurred when call vexel::engine::PrepareLoad(). bug: "), 1);
    EXPECT_EQ(log.count("trapped !\r\n"), 1);
    EXPECT_EQ(lua_gettop(L), top);
    // Without the trap the same call works again, so the failure left nothing broken; later tests
    // also need _G without this metatable.
    run("setmetatable(_G, nil)");
    EXPECT_EQ(luabind::type(vexel::engine::PrepareLoad()), LUA_TTABLE);
}
