// Native calls into the scripts' Task table with real scripts returning each
// Lua type, the scripts' dialog switches and select-screen direction, script
// reload by name and the debug bridge of the default build.
#include "game/app/GameTables.h"
#include "game/data/ScriptCalls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "platform/CRuntime.h"
#include "platform/DynamicLibrary.h"
#include "platform/HostFiles.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using vexel::kernel::l3Kernel_GetLuaManager;

class ScriptCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        // The host's state outlives the case: the scripts' globals a case
        // set go.
        l3Kernel_GetLuaManager()->DoString(
            "Task = nil calls = nil got = nil renewed = nil ok = nil dlgcontrol = nil gNewCharDirection = nil");
        vexel::kernel::l3Kernel_Finalize();
    }

    void run(const std::string& text) { ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(text.c_str())) << text; }
    std::string global(const char* name) {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : luaL_typename(L, -1);
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};


TEST_F(ScriptCallsTest, TaskWrappersConvertEveryResultTypeAndKeepTheStackAndControlWord) {
    const std::string lineLua = "[LUA]error occurred when call ";
    struct Case {
        const char* value;  // Lua expression each Task function returns; null: no Task
        bool click;
        const char* clickText;
        bool clickTypeLine;
        int32_t tag;
        bool tagTypeLine;
        std::optional<bool> boolean;  // empty: a conversion failure
    } cases[] = {
        {nullptr, false, "before", false, -1, false, false},
        {"'hello'", true, "hello", false, -1, true, std::nullopt},
        {"true", false, "before", false, -1, false, true},
        {"5", false, "before", true, 5, false, std::nullopt},
        {"3", false, "before", true, 3, false, std::nullopt},
        {"false", false, "before", false, -1, false, false},
        {"'x'", true, "x", false, -1, true, std::nullopt},
        {"nil", false, "before", true, -1, true, std::nullopt},
        {"0", false, "before", true, 0, false, std::nullopt},
    };
    const uint16_t word = platform::x87ControlWord();
    for (const Case& c : cases) {
        const std::string label = c.value != nullptr ? c.value : "no Task";
        if (c.value == nullptr) {
            run("Task = nil");
        } else {
            run(std::string("Task = {}; for _, f in ipairs({'onNPCClick', 'onNPCShowTag', 'isNPCLuaContact', "
                            "'widgetDoExe', 'checkBeforeSend', 'checkComplete', 'onItemUse', 'addTimeBuffer', "
                            "'delTimeBuffer', 'checkShareBtn'}) do Task[f] = function(...) calls = (calls or 0) + 1; "
                            "return ") +
                c.value + " end end");
        }
        run("calls = 0");
        const int top = lua_gettop(L);
        ScopedLogCapture log;
        std::string text = "before";
        EXPECT_EQ(luaTaskonNPCClick(7, text), c.click) << label;
        EXPECT_EQ(text, c.clickText) << label;
        EXPECT_EQ(log.count("[luaTaskonNPCClick]: Task.onNPCClick() return(type:"), c.clickTypeLine ? 1 : 0) << label;
        EXPECT_EQ(luaTaskonNPCShowTag(7), c.tag) << label;
        EXPECT_EQ(log.count("[luaTaskonNPCShowTag]: Task.onNPCShowTag() return(type:"), c.tagTypeLine ? 1 : 0) << label;

        const bool expected = c.boolean.value_or(false);
        EXPECT_EQ(luaIsNPCLuaContact(7), expected) << label;
        EXPECT_EQ(luaTaskWidgetDoExe_c(1, 2, 0, 0), expected) << label;
        EXPECT_EQ(luaTaskCheckBeforeSend(1, 2), expected) << label;
        EXPECT_EQ(luaTaskCheckComplete_c(1), expected) << label;
        EXPECT_EQ(luaTaskItemUse(9), expected) << label;
        luaTaskAddTimeBuffer(1, 1, 30);
        luaTaskDelTimeBuffer(1);
        luaCheckTaskShareBtn(-1);
        const int failures = c.boolean ? 0 : 5;
        EXPECT_EQ(log.count(lineLua), c.value == nullptr ? 0 : failures) << label;
        if (c.value == nullptr) {
            // One type-check line per wrapper, under the wrapper's name.
            EXPECT_EQ(log.count("is not table"), 10) << label;
            EXPECT_EQ(log.count("[luaTaskItemUse]"), 1) << label;
        }
        EXPECT_EQ(global("calls"), c.value == nullptr ? "0" : "10") << label;
        EXPECT_EQ(lua_gettop(L), top) << label;
        EXPECT_EQ(platform::x87ControlWord(), word) << label;
    }
}

TEST_F(ScriptCallsTest, TaskWrappersPassTheirArgumentsInOrder) {
    run("Task = {}\n"
        "function Task.widgetDoExe(u, t, w, k, v) got = table.concat({tostring(u), t, w, k, v}, ' ') return true end\n"
        "function Task.addTimeBuffer(t, ty, tm) got = table.concat({t, ty, tm}, ' ') end\n"
        "function Task.checkComplete() error('broken task') end\n"
        "function Task.onItemUse() return {} end");
    EXPECT_TRUE(luaTaskWidgetDoExe_c(12, 3, 1, 4));
    EXPECT_EQ(global("got"), "nil 12 3 1 4");  // no world: the user is nil
    luaTaskAddTimeBuffer(12, 2, 600);
    EXPECT_EQ(global("got"), "12 2 600");

    ScopedLogCapture log;
    EXPECT_FALSE(luaTaskCheckComplete_c(12));
    EXPECT_EQ(log.count("[LUA]error occurred when call luaTaskCheckComplete_c. bug: "), 1);
    EXPECT_EQ(log.count("broken task"), 1);
    EXPECT_FALSE(luaTaskItemUse(5));
    EXPECT_EQ(log.count("[LUA]error occurred when call luaTaskItemUse. bug: the result (table) is not a boolean !"), 1);
    // A Task without the function: the type check names the wrapper.
    EXPECT_EQ(luaTaskonNPCShowTag(1), -1);
    EXPECT_EQ(log.count("[luaTaskonNPCShowTag]: nObjType(0) is not function!"), 1);
}

TEST_F(ScriptCallsTest, ScriptsSteerDialogsAndTheNewCharacterDirection) {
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
        float x = -1.0f, z = 1.0f;
        luaGetSelectCharDirection(x, z);
        EXPECT_EQ(x, c.x) << c.script;
        EXPECT_EQ(z, c.z) << c.script;
    }
}

TEST_F(ScriptCallsTest, RenewRunsFileTreeScriptsAndRefusesClimbingNames) {
    TempDir data, scripts;
    data.write("a.lua", "renewed = 'data'");
    scripts.write("a.lua", "renewed = 'script'");
    vexel::kernel::l3Kernel_CreateDirectory("/data");  // may remain from an earlier case
    ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, data.path().string().c_str()));
    vexel::kernel::l3Kernel_CreateDirectory("/script");
    ASSERT_TRUE(
        vexel::kernel::l3Kernel_Mount("/script", vexel::kernel::kMountHostFolder, scripts.path().string().c_str()));

    ScopedLogCapture log;
    EXPECT_TRUE(Script::renewCLua("a.lua"));
    EXPECT_EQ(global("renewed"), "data");
    EXPECT_EQ(log.count("[Script::renewCLua]: Lua(\"/data/a.lua\") load! \r\n"), 1);
    EXPECT_TRUE(Script::renewCLua("/script/a.lua"));
    EXPECT_EQ(global("renewed"), "script");

    run("renewed = nil");
    for (const char* name : {"../x.lua", "/data/../../etc/passwd", "sub\\..\\..\\a.lua", ".."}) {
        ScopedLogCapture refused;
        EXPECT_FALSE(Script::renewCLua(name)) << name;
        EXPECT_EQ(refused.count("refused"), 1) << name;
        EXPECT_EQ(refused.lines.size(), 1u) << name;  // nothing was opened or run
    }
    EXPECT_EQ(global("renewed"), "nil");

    ScopedLogCapture missing;
    EXPECT_FALSE(Script::renewCLua("none.lua"));
    EXPECT_EQ(missing.count("[Script::renewCLua]: load lua(\"/data/none.lua\") error! \r\n"), 1);
}

TEST_F(ScriptCallsTest, DebugBridgeOfTheDefaultBuildOnlyLogs) {
    // The settings name a library that exists and lets one function be called:
    // a bridge that honoured them would load it on the first call.
    TempDir settings;
    platform::setSettingsRoot(settings.path().string());
    struct RootBack {
        ~RootBack() { platform::setSettingsRoot(""); }
    } rootBack;
    const char* key = "Software\\Ferrowyn\\ScriptDebug";
    ASSERT_TRUE(platform::writeSettingsString(key, "Library", platform::executablePath()));
    ASSERT_TRUE(platform::writeSettingsString(key, "Functions", "f"));

    // The client's own registration of the scripts' functions holds it.
    run("dllFunction = nil");
    game::registerGameLua();
    const uint64_t opens = platform::libraryOpenCount();
    ScopedLogCapture log;
    run("dllFunction('f'); dllFunction('f'); dllFunction()");
    EXPECT_EQ(platform::libraryOpenCount(), opens);
    EXPECT_EQ(log.count("[luaDebugFunction]: the debug library bridge is not built in"), 3);
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST_F(ScriptCallsTest, ProtectedCallAndArgumentCount) {
    ScopedLogCapture log;
    run("function ok(a) return a * 2 end");
    lua_getglobal(L, "ok");
    lua_pushnumber(L, 4);
    ASSERT_TRUE(luaCCall(L, 1, 1));
    EXPECT_EQ(lua_tonumber(L, -1), 8);
    lua_settop(L, 0);
    lua_getglobal(L, "error");
    lua_pushstring(L, "boom");
    EXPECT_FALSE(luaCCall(L, 1, 0));
    EXPECT_STREQ(lua_tostring(L, -1), "boom");
    EXPECT_EQ(log.count("[luaCCall]: lua_pcall() return error(2)! ErrorLog: boom \r\n"), 1);
    EXPECT_FALSE(luaCheckArgCount(L, 2, "CCaller::f"));
    EXPECT_EQ(log.count("[CCaller::f]: parameter number(1) error! \r\n"), 1);
    EXPECT_TRUE(luaCheckArgCount(L, 1, "CCaller::f"));
    lua_settop(L, 0);
}

}  // namespace
}  // namespace ferro::test
