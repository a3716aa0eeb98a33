// What a downloaded script can reach of the host: the os functions that
// start programs, end the process or touch host files are gone, and a shell
// command tried through every way a script runs leaves no trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kernel/luahost/LuaManager.h"
#include "kernel/luahost/LuaScramble.h"
#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaUtil.h"

using namespace vexel::kernel;
using ferro::test::TempDir;

namespace {

// Each test gets the kernel's Lua state with a temporary host folder mounted at "/scripts" and the
// LuaUtil functions registered. Checks go through eval, so they see what a script would see.
// TearDown finalizes the kernel again, which is why state() is fetched anew in SetUp.
class LuaSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        L = l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        ASSERT_TRUE(l3Kernel_CreateDirectory("/scripts"));
        ASSERT_TRUE(l3Kernel_Mount("/scripts", kMountHostFolder, scripts.path().string().c_str()));
        LuaUtil::registerLua(L);
    }
    void TearDown() override { l3Kernel_Finalize(); }

    // The chunk stores tostring(expression) in a global, so a missing function comes back as the
    // text "nil" and a number as its digits. If the chunk fails, the expectation reports the
    // expression and the global keeps its former value. The text is copied before the pop, since
    // Lua may free the string once it is off the stack.
    std::string eval(const std::string& expression) {
        const std::string chunk = "sandboxResult = tostring(" + expression + ")";
        EXPECT_TRUE(l3Kernel_GetLuaManager()->DoString(chunk.c_str())) << expression;
        lua_getglobal(L, "sandboxResult");
        std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return out;
    }

    TempDir scripts;
    TempDir victim;
    lua_State* L = nullptr;
};

TEST_F(LuaSandbox, DangerousFunctionsAreGoneAndTheHarmlessOnesWork) {
    const char* gone[] = {"os.execute", "os.exit",   "os.remove", "os.rename", "os.tmpname", "os.setlocale",
                          "io",         "package",   "require",   "module",    "dofile",     "loadfile",
                          "loadlib"};
    // A dotted name such as os.execute is an index into os, so os itself must still be a table or
    // the chunk would raise an error. Names without a dot are looked up as globals.
    for (const char* name : gone) EXPECT_EQ(eval(name), "nil") << name;

    struct Works {
        const char* expression;
        const char* expected;
    };
    // Results are compared as text. The two noons lie one day apart, 24 * 3600 = 86400 seconds.
    // The '!' makes os.date use UTC, so second 0 is 1970-01-01 in whatever time zone the test
    // runs.
    const Works works[] = {
        {"type(os.time()) == 'number' and os.time() > 1e9", "true"},
        {"os.time({year = 2020, month = 1, day = 2, hour = 12}) - os.time({year = 2020, month = 1, day = 1, hour = 12})",
         "86400"},
        {"type(os.clock())", "number"},
        {"os.date('!%Y-%m-%d', 0)", "1970-01-01"},
        {"os.difftime(10, 4)", "6"},
        {"os.getenv('FERRO_SANDBOX_UNSET_VARIABLE')", "nil"},
        {"type(os.getenv('PATH'))", "string"},
        {"loadstring('return 7')()", "7"},
    };
    for (const Works& w : works) EXPECT_EQ(eval(w.expression), w.expected) << w.expression;
}

TEST_F(LuaSandbox, AShellCommandThroughEveryEntryLeavesNoTrace) {
    const std::filesystem::path marker = victim.path() / "touched";
    // Every route a script could take to a shell or a host file; each one
    // either is missing or fails, and the chunk goes on.
    const std::string attempt =
        "local target = '" + marker.string() + "'\n"
        "local tries = {\n"
        "  function() return os.execute('touch ' .. target) end,\n"
        "  function() return io.popen('touch ' .. target) end,\n"
        "  function() return io.open(target, 'w'):write('x') end,\n"
        "  function() return require('io').open(target, 'w') end,\n"
        "  function() return package.loadlib('libc.so.6', 'system') end,\n"
        "  function() return dofile(target) end,\n"
        "  function() return os.rename('" + victim.path().string() + "', target) end,\n"
        "}\n"
        "attempts = 0\n"
        "for _, try in ipairs(tries) do if not pcall(try) then attempts = attempts + 1 end end\n";
    // Set as the last statement, so attemptsDone has a value only if the chunk ran to its end.
    const std::string tail = "\nattemptsDone = attempts";

    struct Entry {
        const char* name;
        // A plain function pointer: the lambdas cannot capture, so the folder to write to is
        // passed in.
        bool (*run)(const std::string& text, TempDir& scripts);
    };
    const Entry entries[] = {
        {"DoString", [](const std::string& text, TempDir&) { return l3Kernel_GetLuaManager()->DoString(text.c_str()); }},
        {"DoFile",
         [](const std::string& text, TempDir& scripts) {
             scripts.write("attempt.lua", text);
             return LuaUtil::DoFile("/scripts/attempt.lua");
         }},
        {"guarded call",
         [](const std::string& text, TempDir&) {
             // Defining the function runs none of the attempts; they start with the call below.
             if (!l3Kernel_GetLuaManager()->DoString(("function attemptAll() " + text + " end").c_str())) return false;
             return guardedLuaCall("LuaSandbox::attempt", false, [](lua_State* L) {
                 luabind::call_function<void>(L, "attemptAll");
                 return true;
             });
         }},
        {"scrambled .le",
         [](const std::string& text, TempDir& scripts) {
             std::string scrambled = text;
             scrambleScriptText(scrambled.data(), scrambled.size());
             // The length 8 is needed because the header contains zero bytes, at which a plain C
             // string would end.
             scripts.write("hidden.le", std::string("#LE#\0\0\0\0", 8) + scrambled);
             return LuaUtil::DoFile("/scripts/hidden.lua");
         }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // The entries share one Lua state, so a count left by the previous entry must not pass for
        // this one's.
        ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("attemptsDone = nil"));
        EXPECT_TRUE(entry.run(attempt + tail, scripts));
        // Seven functions are in the table and pcall counts those that raise an error. One that
        // merely returned nil would leave the count at 6.
        EXPECT_EQ(eval("attemptsDone"), "7");
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_TRUE(std::filesystem::is_directory(victim.path()));
    }
}

}  // namespace
