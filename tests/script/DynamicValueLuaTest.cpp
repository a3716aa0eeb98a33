// The Lua class "DynamicValue" driven from scripts with the curves' worked
// values, and the registration point later layers bind through.
#include "script/DynamicValueLua.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/luahost/LuaManager.h"

using namespace vexel::kernel;

namespace {

int g_binderRuns = 0;
void countingBinder(lua_State* L) {
    ++g_binderRuns;
    // A later layer's class may take curves: the class is bound by now.
    lua_getglobal(L, "DynamicValue");
    EXPECT_FALSE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

std::string eval(const std::string& expression) {
    const std::string chunk = "curveResult = tostring(" + expression + ")";
    EXPECT_TRUE(l3Kernel_GetLuaManager()->DoString(chunk.c_str())) << expression;
    lua_State* L = l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "curveResult");
    std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return out;
}

TEST(DynamicValueLua, CurvesFromScriptsGiveTheWorkedValues) {
    // The binding is once per process and binders stay added: a binder runs
    // once, at the first registration or, added after it, at once.
    const int before = g_binderRuns;
    addDynamicValueLuaBinder(&countingBinder);
    registerDynamicValueLua();
    registerDynamicValueLua();
    EXPECT_EQ(g_binderRuns, before + 1);
    // Added afterwards, a binder runs at once.
    addDynamicValueLuaBinder(&countingBinder);
    EXPECT_EQ(g_binderRuns, before + 2);

    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(
        "function line(interp, repeatMode)\n"
        "  local c = DynamicValue()\n"
        "  c._nInterpType = interp; c._nRepeatMode = repeatMode\n"
        "  c:InsertKey(0, 0.0):InsertKey(1000, 10.0)\n"
        "  return c\n"
        "end"));
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        // A new curve: no keys, LINEAR and CLAMPED, value 0.
        {"DynamicValue()._nInterpType .. DynamicValue()._nRepeatMode .. DynamicValue():GetKeyCount()", "110"},
        {"DynamicValue():GetValue(123)", "0"},
        {"line(1, 1):GetValue(500)", "5"},
        {"line(1, 1):GetValue(2000)", "10"},
        {"line(1, 1):GetValue(-500)", "0"},
        {"line(1, 0):GetValue(1500)", "5"},
        {"line(1, 0):GetValue(1000)", "0"},
        {"line(1, 2):GetValue(2000)", "20"},
        {"line(0, 1):GetValue(999)", "0"},
        {"line(0, 1):GetValue(1000)", "0"},
        {"line(1, 1):GetKeyCount()", "2"},
        // The spline through (0, 0), (1000, 10), (2000, 0).
        {"line(2, 1):InsertKey(2000, 0.0):GetValue(500)", "6.875"},
        {"line(2, 1):InsertKey(2000, 0.0):GetValue(1000)", "10"},
        // Keys of one time: the newest first.
        {"(function() local c = DynamicValue() c._nInterpType = 0 c._nRepeatMode = 2 "
         "c:InsertKey(500, 1.0) c:InsertKey(500, 2.0) c:InsertKey(900, 3.0) return c:GetValue(600) end)()",
         "1"},
        {"(function() local c = line(1, 1) c:ClearKey() return c:GetKeyCount() .. ' ' .. c:GetValue(10) end)()", "0 0"},
        {"(function() local c = DynamicValue() c:InsertKey(40, 2.5) c._nInterpType = 2 c._nRepeatMode = 0 "
         "return c:GetValue(-7) end)()",
         "2.5"},
        // InsertKey returns the curve itself.
        {"(function() local c = DynamicValue() c:InsertKey(1, 1.0):InsertKey(2, 2.0) return c:GetKeyCount() end)()", "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.expected) << c.expression;

    EXPECT_EQ(eval("pcall(function() return DynamicValue():GetValue('soon') end)"), "false");
}

}  // namespace
