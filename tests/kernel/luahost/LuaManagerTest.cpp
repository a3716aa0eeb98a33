// The Lua host: chunks from memory, the guarded call protocol, table counts
// and the floating-point guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/CRuntime.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;

namespace {

// Drives the Lua manager with small chunks and reads the outcome back from Lua globals, the stack
// height and captured log lines. Chunks run through DoString or DoBuffer define functions and
// values, and guardedLuaCall then enters Lua from a C++ lambda, mostly through luabind. The tests
// share the state behind l3Kernel_GetLuaManager(), so a global set by one chunk stays for later
// ones. Several tests note the stack top first and expect it back after success and failure alike.
lua_State* luaState() { return l3Kernel_GetLuaManager()->state(); }

// Runs a chunk that must succeed.
void runLua(const std::string& text) { ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(text.c_str())) << text; }

// Pushes one value and pops it again, so the stack height is unchanged. lua_tonumber yields 0 for
// nil and booleans, so a missing global reads as 0 and the tests use 1 for success.
double globalNumber(const char* name) {
    lua_getglobal(luaState(), name);
    const double value = lua_tonumber(luaState(), -1);
    lua_pop(luaState(), 1);
    return value;
}

}  // namespace

TEST(LuaManager, StateHasTheChosenLibrariesOnly) {
    ASSERT_NE(luaState(), nullptr);
    runLua("has = {}; for _, n in ipairs({'coroutine','math','os','table','string','debug','io','package'}) do "
        "has[n] = _G[n] ~= nil end");
    // The chain ends in a number because globalNumber would read a Lua true as 0.
    runLua("ok = has.coroutine and has.math and has.os and has.table and has.string and has.debug and 1 or 0");
    runLua("closed = (not has.io and not has.package) and 1 or 0");
    EXPECT_EQ(globalNumber("ok"), 1);
    EXPECT_EQ(globalNumber("closed"), 1);
}

TEST(LuaManager, DoBufferRunsAndReportsErrorsWithTheChunkName) {
    LuaManager& lua = *l3Kernel_GetLuaManager();
    const int top = lua_gettop(luaState());
    const char ok[] = "bufferValue = 6 * 7";
    EXPECT_TRUE(lua.DoBuffer(ok, std::strlen(ok), "ok.lua"));
    EXPECT_EQ(globalNumber("bufferValue"), 42);

    struct Case {
        const char* text;
        const char* reported;  // the error reporter's line, first
        const char* expected;  // the whole message after the prefix
    };
    // A parse failure reports LUA_ERRSYNTAX (3), a raised error LUA_ERRRUN (2). error({}) carries
    // a table with no text, so its type name stands in for the message.
    const Case cases[] = {
        {"x = = 1", "LUA errcode = 3, errormsg = [string \"bad.lua\"]:1: unexpected symbol near '='.\r\n",
         "[LuaManager::DoBuffer]: buffer name(bad.lua). error: [string \"bad.lua\"]:1: unexpected "
         "symbol near '='.\r\n"},
        {"error('boom')", "LUA errcode = 2, errormsg = [string \"bad.lua\"]:1: boom.\r\n",
         "[LuaManager::DoBuffer]: buffer name(bad.lua). error: [string \"bad.lua\"]:1: boom.\r\n"},
        {"error({})", "LUA errcode = 2, errormsg = table.\r\n",
         "[LuaManager::DoBuffer]: buffer name(bad.lua). error: table.\r\n"},
    };
    for (const Case& c : cases) {
        // Errors only: the collector may run inside the call and finalize
        // garbage earlier chunks left, which logs its releases as info.
        ScopedLogCapture log(vexel::kernel::LOG_ERROR);
        EXPECT_FALSE(lua.DoBuffer(c.text, std::strlen(c.text), "bad.lua")) << c.text;
        ASSERT_EQ(log.lines.size(), 2u) << c.text;
        EXPECT_NE(log.lines[0].find(std::string("<Error> ")), std::string::npos);
        // Compares only the tail, as the log puts its own prefix, the level included, before the
        // message.
        EXPECT_EQ(log.lines[0].substr(log.lines[0].size() - std::strlen(c.reported)), c.reported);
        EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - std::strlen(c.expected)), c.expected);
        EXPECT_EQ(lua_gettop(luaState()), top);
    }
}

TEST(LuaManager, DoStringReportsTheTextItself) {
    ScopedLogCapture log;
    const int top = lua_gettop(luaState());
    EXPECT_FALSE(l3Kernel_GetLuaManager()->DoString("error('no')"));
    EXPECT_EQ(log.count("[LuaManager::DoString]: string(error('no')). error:[string \"?\"]:1: no.\r\n"), 1);
    EXPECT_EQ(lua_gettop(luaState()), top);
    EXPECT_TRUE(l3Kernel_GetLuaManager()->DoString("stringValue = 'yes'"));
}

TEST(LuaManager, GuardedCallByGlobalNameWithArgumentsAndResults) {
    runLua("function addThree(a, b, c) return a + b + c end "
        "function failing(x) error('bad ' .. x) end "
        "function wrongResult() return 'text' end");
    const int top = lua_gettop(luaState());
    // The second argument is the fallback returned when the call fails; -1 cannot be confused with
    // 1 + 2 + 39 = 42.
    const int sum = guardedLuaCall("Test::add", -1, [](lua_State* L) {
        return luabind::call_function<int>(L, "addThree", 1, 2, 39);
    });
    EXPECT_EQ(sum, 42);

    ScopedLogCapture log;
    const int failed = guardedLuaCall("Test::failing", -1, [](lua_State* L) {
        return luabind::call_function<int>(L, "failing", "arg");
    });
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(log.count("[LUA]error occurred when call Test::failing. bug: [string \"?\"]:1: bad arg !\r\n"), 1);

    // The Lua function itself succeeds, but 'text' does not convert to int, so luabind fails
    // afterwards and the guard must treat that like a Lua error. The check leaves the wording
    // after "bug: " open.
    const int converted = guardedLuaCall("Test::wrongResult", -1, [](lua_State* L) {
        return luabind::call_function<int>(L, "wrongResult");
    });
    EXPECT_EQ(converted, -1);
    EXPECT_EQ(log.count("[LUA]error occurred when call Test::wrongResult. bug: "), 1);

    // This form takes no fallback because the lambda returns nothing. The name resolves to nil,
    // and calling nil raises the error.
    guardedLuaCall("Test::missing", [](lua_State* L) { luabind::call_function<void>(L, "noSuchFunction"); });
    EXPECT_EQ(log.count("[LUA]error occurred when call Test::missing. bug: "), 1);
    EXPECT_EQ(lua_gettop(luaState()), top);
}

TEST(LuaManager, CheckTypeSkipsCallsThroughMissingTables) {
    LuaManager& lua = *l3Kernel_GetLuaManager();
    runLua("ClientTeam = { getCount = function() return 3 end, notFunction = 5 }");
    ScopedLogCapture log;
    // Checks the table before indexing it and the field before calling it, so a missing link ends
    // in a plain return instead of a Lua error. That 0 equals the guard's fallback, so the log
    // counts below prove that checkType stopped the call.
    auto callPath = [&](const char* table, const char* function) {
        return guardedLuaCall("Test::callPath", 0, [&](lua_State*) {
            luabind::object t = lua.getGlobal()[table];
            if (!lua.checkType(t, LUA_TTABLE, true, table)) return 0;
            luabind::object f = t[function];
            const std::string label = std::string(table) + "." + function;
            if (!lua.checkType(f, LUA_TFUNCTION, true, label.c_str())) return 0;
            return luabind::call_function<int>(f);
        });
    };
    EXPECT_EQ(callPath("ClientTeam", "getCount"), 3);
    EXPECT_EQ(callPath("NoTeam", "getCount"), 0);
    EXPECT_EQ(log.count("[NoTeam]: nObjType(0) is not table! \r\n"), 1);
    // The field exists but holds the number 5, whose type code is LUA_TNUMBER (3), so the second
    // check stops the call.
    EXPECT_EQ(callPath("ClientTeam", "notFunction"), 0);
    EXPECT_EQ(log.count("[ClientTeam.notFunction]: nObjType(3) is not function! \r\n"), 1);
    // With false as the third argument the mismatch is still returned but not logged.
    EXPECT_FALSE(lua.checkType(lua.getGlobal()["x"], LUA_TTABLE, false, "quiet"));
    EXPECT_EQ(log.count("quiet"), 0);
}

TEST(LuaManager, TableCountFollowsTheFieldNThenTheBorder) {
    LuaManager& lua = *l3Kernel_GetLuaManager();
    runLua("countPlain = {1, 2, 3, 4} countN = {1, 2, n = 7} countNegative = {1, 2, n = -1} "
        "countText = {1, n = 'x'} countEmpty = {} countNotTable = 5");
    struct Case {
        const char* name;
        int32_t count;
    };
    // A numeric n overrides the elements, so {1, 2, n = 7} counts 7; a negative or non-numeric n
    // is ignored and the border gives 2 and 1. A value that is no table counts 0.
    const Case cases[] = {{"countPlain", 4}, {"countN", 7},     {"countNegative", 2},
                          {"countText", 1},  {"countEmpty", 0}, {"countNotTable", 0}};
    const int top = lua_gettop(luaState());
    for (const Case& c : cases) {
        EXPECT_EQ(lua.getTableCount(lua.getGlobal()[c.name]), c.count) << c.name;
        EXPECT_EQ(lua_gettop(luaState()), top);
    }
}

TEST(LuaManager, NewTableStoresAnEmptyTable) {
    LuaManager& lua = *l3Kernel_GetLuaManager();
    lua.newTable(lua.getGlobal(), "FreshTable");
    runLua("freshIsTable = (type(FreshTable) == 'table' and next(FreshTable) == nil) and 1 or 0");
    EXPECT_EQ(globalNumber("freshIsTable"), 1);
}

namespace {

int readControlWord(lua_State* L) {
    lua_pushnumber(L, platform::x87ControlWord());
    return 1;
}

}  // namespace

TEST(LuaManager, CallsRunInDoublePrecisionAndRestoreTheCallersMode) {
    lua_register(luaState(), "controlWord", &readControlWord);
    runLua("function readWord() return controlWord() end");
    const uint16_t before = platform::x87ControlWord();
    constexpr uint16_t kSinglePrecision = 0x007F;  // 24-bit precision, all exceptions masked
    platform::setX87ControlWord(kSinglePrecision);
    const int inside = guardedLuaCall("Test::readWord", 0, [](lua_State* L) {
        return luabind::call_function<int>(L, "readWord");
    });
    const uint16_t after = platform::x87ControlWord();
    // Restored before the expectations, so neither they nor later tests run in single precision.
    platform::setX87ControlWord(before);
    // 0x27F keeps the exceptions masked and sets the precision bits (0x300) to 0x200, the 53-bit
    // double mode.
    EXPECT_EQ(inside, 0x27F);
    EXPECT_EQ(after, kSinglePrecision);
}
