// The scripts' dialog switches and select-screen direction, script reload
// by name, the debug bridge of the default build, and the protected call
// and argument count check.
#include "game/app/GameTables.h"
#include "game/data/ScriptCalls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "platform/CRuntime.h"
#include "game/support/ScriptHostCase.h"
#include "platform/DynamicLibrary.h"
#include "platform/HostFiles.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using vexel::kernel::l3Kernel_GetLuaManager;

// The flag is set in the constructor because gtest builds the fixture before it calls SetUp, so
// the base class finds it already set there.
class ScriptCallsTest : public ScriptHostCase {
protected:
    ScriptCallsTest() { finalizeKernel = true; }
};


TEST_F(ScriptCallsTest, ScriptsSteerDialogsAndTheNewCharacterDirection) {
    // One script and what must be read back after it. The Lua state carries over from row to row,
    // so each script sets both globals again. For the dialog switches only a Lua true counts: the
    // number 1 in the second row reads as false.
    struct Case {
        const char* script;
        bool pet;
        bool item;
        float x;
        float z;
    } cases[] = {
        {"dlgcontrol = nil; gNewCharDirection = nil", false, false, -1.0f, 1.0f},
        {"dlgcontrol = {_bDlgPetShowFalseByLua = true, _bDlgItemShowFalseByLua = 1}; gNewCharDirection = {fX = 0.5}",
         true, false, 0.5f, 1.0f},
        {"dlgcontrol = {_bDlgItemShowFalseByLua = true}; gNewCharDirection = {fX = 'a', fZ = -2}", false, true, -1.0f,
         -2.0f},
        {"dlgcontrol = 5; gNewCharDirection = 5", false, false, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        run(c.script);
        EXPECT_EQ(getDlgControl_Pet(), c.pet) << c.script;
        EXPECT_EQ(getDlgControl_Item(), c.item) << c.script;
        // These starting values must survive when a field is absent, is not a number, or when the
        // global is no table at all. {fX = 0.5} gives 0.5 and 1, while {fX = 'a', fZ = -2} gives
        // -1 and -2.
        float x = -1.0f, z = 1.0f;
        luaGetSelectCharDirection(x, z);
        EXPECT_EQ(x, c.x) << c.script;
        EXPECT_EQ(z, c.z) << c.script;
    }
}

TEST_F(ScriptCallsTest, RenewRunsFileTreeScriptsAndRefusesClimbingNames) {
    TempDir data, scripts;
    // The same file name with different contents in both folders: the value of "renewed" then
    // tells which of the two was run.
    data.write("a.lua", "renewed = 'data'");
    scripts.write("a.lua", "renewed = 'script'");
    vexel::kernel::l3Kernel_CreateDirectory("/data");  // may remain from an earlier case
    ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, data.path().string().c_str()));
    vexel::kernel::l3Kernel_CreateDirectory("/script");
    ASSERT_TRUE(
        vexel::kernel::l3Kernel_Mount("/script", vexel::kernel::kMountHostFolder, scripts.path().string().c_str()));

    ScopedLogCapture log;
    // A bare name is looked up under "/data/", as the logged path shows; the call further down
    // passes a full path, which is used as given.
    EXPECT_TRUE(Script::renewCLua("a.lua"));
    EXPECT_EQ(global("renewed"), "data");
    EXPECT_EQ(log.count("[Script::renewCLua]: Lua(\"/data/a.lua\") load! \r\n"), 1);
    EXPECT_TRUE(Script::renewCLua("/script/a.lua"));
    EXPECT_EQ(global("renewed"), "script");

    // Cleared so that a script run in spite of a refusal would show: the check after the loop must
    // still read "nil".
    run("renewed = nil");
    // A relative climb, a climb out of an absolute path, one written with backslashes, and the
    // bare parent name. "sub\\..\\..\\a.lua" goes down one folder and up two, so it ends above its
    // start although it does not begin with a climb.
    for (const char* name : {"../x.lua", "/data/../../etc/passwd", "sub\\..\\..\\a.lua", ".."}) {
        // A new capture for each name, so the counts of one line do not add up over the loop.
        ScopedLogCapture refused;
        EXPECT_FALSE(Script::renewCLua(name)) << name;
        EXPECT_EQ(refused.count("refused"), 1) << name;
        EXPECT_EQ(refused.lines.size(), 1u) << name;  // nothing was opened or run
    }
    EXPECT_EQ(global("renewed"), "nil");

    // A harmless name with no file behind it also returns false, but with the load error and the
    // full path in place of the refusal.
    ScopedLogCapture missing;
    EXPECT_FALSE(Script::renewCLua("none.lua"));
    EXPECT_EQ(missing.count("[Script::renewCLua]: load lua(\"/data/none.lua\") error! \r\n"), 1);
}

TEST_F(ScriptCallsTest, DebugBridgeOfTheDefaultBuildOnlyLogs) {
    // The settings name a library that exists and lets one function be called:
    // a bridge that honoured them would load it on the first call.
    TempDir settings;
    platform::setSettingsRoot(settings.path().string());
    // Puts the settings root back on every way out, including the early return of a failed ASSERT.
    // Being declared after the temporary folder it is destroyed first, so the root no longer
    // points to the folder when that goes away.
    struct RootBack {
        ~RootBack() { platform::setSettingsRoot(""); }
    } rootBack;
    const char* key = "Software\\Ferrowyn\\ScriptDebug";
    ASSERT_TRUE(platform::writeSettingsString(key, "Library", platform::executablePath()));
    ASSERT_TRUE(platform::writeSettingsString(key, "Functions", "f"));

    // The client's own registration of the scripts' functions holds it.
    run("dllFunction = nil");
    // The global was set to nil just before, so the function called below can only be the one this
    // registration puts there.
    game::registerGameLua();
    // Taken after the registration, so that only libraries opened by the script's calls would
    // change the count.
    const uint64_t opens = platform::libraryOpenCount();
    ScopedLogCapture log;
    // Two calls with the same name and one without an argument: each has to log its line, which
    // makes three, and the total of three shows that nothing else is logged.
    run("dllFunction('f'); dllFunction('f'); dllFunction()");
    EXPECT_EQ(platform::libraryOpenCount(), opens);
    EXPECT_EQ(log.count("[luaDebugFunction]: the debug library bridge is not built in"), 3);
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST_F(ScriptCallsTest, ProtectedCallAndArgumentCount) {
    ScopedLogCapture log;
    run("function ok(a) return a * 2 end");
    // The function is pushed before its argument, the order a Lua call expects; the two numbers
    // passed to luaCCall are the argument count and the result count.
    lua_getglobal(L, "ok");
    lua_pushnumber(L, 4);
    ASSERT_TRUE(luaCCall(L, 1, 1));
    EXPECT_EQ(lua_tonumber(L, -1), 8);
    lua_settop(L, 0);
    // Lua's own error function is called straight from C, so no script position is put in front of
    // the message and it stays exactly "boom". The 2 in the log line is Lua's code for a runtime
    // error.
    lua_getglobal(L, "error");
    lua_pushstring(L, "boom");
    EXPECT_FALSE(luaCCall(L, 1, 0));
    EXPECT_STREQ(lua_tostring(L, -1), "boom");
    EXPECT_EQ(log.count("[luaCCall]: lua_pcall() return error(2)! ErrorLog: boom \r\n"), 1);
    // The failed call left its message as the only value on the stack, so the argument count seen
    // here is 1: asking for 2 fails and logs the count found, asking for 1 passes.
    EXPECT_FALSE(luaCheckArgCount(L, 2, "CCaller::f"));
    EXPECT_EQ(log.count("[CCaller::f]: parameter number(1) error! \r\n"), 1);
    EXPECT_TRUE(luaCheckArgCount(L, 1, "CCaller::f"));
    lua_settop(L, 0);
}

}  // namespace
}  // namespace ferro::test
