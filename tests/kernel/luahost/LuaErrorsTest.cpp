// Every Lua error raised inside a protected call reaches the error reporter
// while the failing function is still on the stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaErrors.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::kernel;

namespace {

// What the reporter saw of one error: its code, its message, and of the
// innermost Lua function its line and the value of its local "depth".
struct Report {
    int code = 0;
    std::string message;
    int line = -1;
    std::string depth = "none";
};

// The reporter is a plain function pointer and can carry no state of its own, so it leaves its
// findings here.
std::vector<Report> g_reports;

// Expects the error value on top of the stack and walks outwards from level 0 to the first Lua
// function. Returns true when it found one, so false for a syntax error.
bool recordingReporter(lua_State* L, int code) {
    Report report;
    report.code = code;
    // An error value can be a table or nil, which has no string form here; its type name is
    // recorded instead.
    report.message = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        lua_getinfo(L, "Sl", &ar);
        // Skips C functions such as error, and also main chunks, whose "what" is "main". For the
        // chunk "failing()" the first match is therefore failing itself.
        if (std::strcmp(ar.what, "Lua") != 0) continue;
        report.line = ar.currentline;
        const char* name = nullptr;
        for (int i = 1; (name = lua_getlocal(L, &ar, i)) != nullptr; ++i) {
            // lua_tostring turns a number into a string in place, but only in the copy that
            // lua_getlocal pushed, so the script's local keeps its type. That copy is popped on
            // every round.
            if (std::strcmp(name, "depth") == 0 && lua_isnumber(L, -1)) report.depth = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        break;
    }
    g_reports.push_back(report);
    return report.line >= 0;
}

class LuaErrors : public ::testing::Test {
protected:
    void SetUp() override {
        L = l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        g_reports.clear();
        // Installed anew for each test because TearDown puts the default reporter back.
        setLuaErrorReporter(&recordingReporter);
        // Line 3 raises, inside a function whose local "depth" is 42.
        ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("function failing()\n"
                                                       "  local depth = 42\n"
                                                       "  error('deep failure')\n"
                                                       "end"));
        // Taken after the setup, as the depth that the tests expect to find again after each
        // error.
        top = lua_gettop(L);
    }
    void TearDown() override { setLuaErrorReporter(nullptr); }

    lua_State* L = nullptr;
    int top = 0;
};

TEST_F(LuaErrors, EveryProtectedCallReportsWithTheLiveStack) {
    // run is a plain function pointer, so the lambdas below cannot capture; the Lua state is
    // passed in.
    struct Entry {
        const char* name;
        void (*run)(lua_State* L);
    };
    const Entry entries[] = {
        {"DoBuffer",
         [](lua_State*) {
             const char chunk[] = "failing()";
             EXPECT_FALSE(l3Kernel_GetLuaManager()->DoBuffer(chunk, std::strlen(chunk), "chunk.lua"));
         }},
        {"DoString", [](lua_State*) { EXPECT_FALSE(l3Kernel_GetLuaManager()->DoString("failing()")); }},
        {"guarded call",
         [](lua_State*) {
             // The call to failing does not come back normally, so "return true" is not reached
             // and the result is false.
             EXPECT_FALSE(guardedLuaCall("LuaErrors::guarded", false, [](lua_State* L) {
                 luabind::call_function<void>(L, "failing");
                 return true;
             }));
         }},
        {"script pcall",
         [](lua_State*) {
             EXPECT_TRUE(l3Kernel_GetLuaManager()->DoString(
                 "local ok, message = pcall(failing) assert(not ok and message:find('deep failure'))"));
         }},
        {"script xpcall",
         [](lua_State* L) {
             // The script's own handler still runs after the report and
             // still sees the live stack.
             EXPECT_TRUE(l3Kernel_GetLuaManager()->DoString(
                 "local ok, handled = xpcall(failing, function(m) "
                 "  for level = 2, 10 do local info = debug.getinfo(level, 'Sl') "
                 "    if info.what == 'Lua' then return 'handled at ' .. info.currentline .. ': ' .. m end end "
                 "end) "
                 "xpcallResult = tostring(ok) .. ' ' .. handled"));
             // "false" is xpcall's status, "handled at 3" comes from the handler finding failing
             // on the stack, and the rest is the message with the position that error() put in
             // front.
             lua_getglobal(L, "xpcallResult");
             EXPECT_STREQ(lua_tostring(L, -1), "false handled at 3: [string \"?\"]:3: deep failure");
             lua_pop(L, 1);
         }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // SetUp runs once for the whole loop, so reports of the previous entry must be cleared
        // here.
        g_reports.clear();
        ferro::test::ScopedLogCapture log;
        entry.run(L);
        // Exactly one report per error, even where a script's pcall runs inside the protected call
        // of DoString.
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].code, LUA_ERRRUN);
        EXPECT_NE(g_reports[0].message.find("deep failure"), std::string::npos) << g_reports[0].message;
        EXPECT_EQ(g_reports[0].line, 3);
        EXPECT_EQ(g_reports[0].depth, "42");
        EXPECT_EQ(lua_gettop(L), top);
    }
}

TEST_F(LuaErrors, SyntaxErrorsAreReportedWithTheirCodeAndNoStack) {
    EXPECT_FALSE(l3Kernel_GetLuaManager()->DoString("x = = 1"));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, LUA_ERRSYNTAX);
    // The chunk never started, so the stack holds no Lua function and line keeps its initial -1.
    EXPECT_EQ(g_reports[0].line, -1);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaErrors, ScriptPcallKeepsLuasResultsAndArguments) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // The first call yields true, 2, 3 and 5: four values, the fourth being 5. The error cases
    // check that a table arrives unchanged and that level 0 adds no position. In the last one the
    // handler, print, must not run, as nothing fails.
    const Case cases[] = {
        {"select('#', pcall(function(a, b) return a, b, a + b end, 2, 3))", "4"},
        {"select(4, pcall(function(a, b) return a, b, a + b end, 2, 3))", "5"},
        {"pcall(error)", "false"},
        {"select(2, pcall(error, {code = 7})).code", "7"},
        {"select(2, pcall(error, 'plain', 0))", "plain"},
        {"select(2, pcall(pcall))", "bad argument #1 to '?' (value expected)"},
        {"select(2, xpcall(function() error('x', 0) end, function(m) return m .. '!' end))", "x!"},
        {"select(2, xpcall(function() return 1, 2 end, print))", "1"},
    };
    for (const Case& c : cases) {
        // tostring looks at its first argument only, so a call with several results is judged by
        // the first: pcall(error) gives false and nil, and "false" is compared.
        const std::string chunk = std::string("pcallCase = tostring(") + c.expression + ")";
        ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(chunk.c_str())) << c.expression;
        lua_getglobal(L, "pcallCase");
        EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.expression;
        lua_pop(L, 1);
    }
}

TEST_F(LuaErrors, TheDefaultReporterLogsTheCodeAndMessage) {
    // Null selects the default reporter instead of turning reporting off.
    setLuaErrorReporter(nullptr);
    EXPECT_EQ(getLuaErrorReporter(), &logLuaError);
    ferro::test::ScopedLogCapture log;
    // The script catches the error, so DoString succeeds, and yet the error is logged once. The 2
    // in the expected text is LUA_ERRRUN.
    EXPECT_TRUE(l3Kernel_GetLuaManager()->DoString("pcall(failing)"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("<Error> "), std::string::npos);
    EXPECT_NE(log.lines[0].find("LUA errcode = 2, errormsg = [string \"?\"]:3: deep failure.\r\n"),
              std::string::npos)
        << log.lines[0];
}

}  // namespace
