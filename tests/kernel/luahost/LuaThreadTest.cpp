// A Lua thread made reusable after it failed, ended or was left suspended.
#include <gtest/gtest.h>

#include <string>

#include "kernel/luahost/LuaManager.h"
#include "kernel/luahost/LuaThread.h"

using namespace vexel::kernel;

namespace {

std::string resumeText(lua_State* thread, int nargs) {
    const int status = lua_resume(thread, nargs);
    std::string out = std::to_string(status);
    if (lua_gettop(thread) > 0 && lua_isstring(thread, -1)) out += std::string(" ") + lua_tostring(thread, -1);
    return out;
}

TEST(LuaThread, ResetThreadRunsANewScriptAndClosuresKeepTheirValues) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    const int top = lua_gettop(L);
    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(
        "function leaveClosure(how)\n"
        "  local kept = 'kept ' .. how\n"
        "  saved = function() return kept end\n"
        "  if how == 'fail' then error('thread failed') end\n"
        "  if how == 'yield' then coroutine.yield('paused') end\n"
        "end\n"
        "function answer(x) return x * 2 end"));

    lua_State* thread = lua_newthread(L);  // stays referenced on L's stack
    struct Case {
        const char* how;
        const char* firstRun;  // status and top value of the first resume
    };
    const Case cases[] = {{"fail", "2 [string \"?\"]:4: thread failed"},
                          {"yield", "1 paused"},
                          {"end", "0"}};
    // Once with the collector as it runs, once with a full collector step at
    // every allocation: the reset must not let one clear the slots of the
    // upvalues it has yet to close.
    for (const bool eagerCollector : {false, true}) {
        const int pause = eagerCollector ? lua_gc(L, LUA_GCSETPAUSE, 0) : 0;
        const int stepMul = eagerCollector ? lua_gc(L, LUA_GCSETSTEPMUL, 100000) : 0;
        if (eagerCollector) lua_gc(L, LUA_GCCOLLECT, 0);  // the next cycle's threshold is then 0
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.how) + (eagerCollector ? ", eager collector" : ""));
            lua_getglobal(thread, "leaveClosure");
            lua_pushstring(thread, c.how);
            EXPECT_EQ(resumeText(thread, 1), c.firstRun);

            resetLuaThread(L, thread);
            EXPECT_EQ(lua_status(thread), 0);
            EXPECT_EQ(lua_gettop(thread), 0);

            // The thread runs a new function; filling its stack would overwrite
            // any upvalue left open on it.
            lua_getglobal(thread, "answer");
            lua_pushinteger(thread, 21);
            EXPECT_EQ(resumeText(thread, 1), "0 42");
            lua_settop(thread, 0);
            ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("savedValue = saved()"));
            lua_getglobal(L, "savedValue");
            const char* saved = lua_tostring(L, -1);
            EXPECT_EQ(std::string(saved ? saved : "(not a text)"), std::string("kept ") + c.how);
            lua_pop(L, 1);
            resetLuaThread(L, thread);
        }
        if (eagerCollector) {
            lua_gc(L, LUA_GCSETPAUSE, pause);
            lua_gc(L, LUA_GCSETSTEPMUL, stepMul);
        }
    }
    lua_settop(L, top);
}

}  // namespace
