#pragma once
// The Lua debugger's test fixture: a host folder mounted as "/scripts" with
// two script files, the debugger installed and its workspace in the folder,
// and a second thread that plays the user while the main thread runs Lua.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/luahost/LuaErrors.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "platform/Clock.h"
#include "platform/Dialog.h"
#include "platform/Thread.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/KernelLua.h"
#include "vfs/LuaDebugger.h"
#include "vfs/LuaUtil.h"

namespace ferro::test::luadebug {

using namespace vexel::kernel;

inline constexpr int kTimeoutMs = 10000;

// Polls an observable condition with a bounded time-out.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kTimeoutMs) {
    for (int waited = 0; waited < timeoutMs; ++waited) {
        if (condition()) return true;
        platform::sleepMs(1);
    }
    return condition();
}

inline const char* const kSteps =
    "-- stepping\n"                  // 1
    "local function inner(x)\n"      // 2
    "  local y = x * 2\n"            // 3
    "  return y\n"                   // 4
    "end\n"                          // 5
    "local function outer()\n"       // 6
    "  local a = inner(1)\n"         // 7
    "  local b = inner(2)\n"         // 8
    "  return a + b\n"               // 9
    "end\n"                          // 10
    "result = outer()\n";            // 11

inline const char* const kWatches =
    "g_table = { x = 1, inner = { y = 2 } }\n"  // 1
    "g_table.self = g_table\n"                  // 2
    "local up = 'upv'\n"                        // 3
    "local function f(a)\n"                     // 4
    "  local ab = 5\n"                          // 5
    "  local t = g_table\n"                     // 6
    "  return a .. up .. ab\n"                  // 7
    "end\n"                                     // 8
    "result = f('A')\n";                        // 9

// One stop as the user saw it.
struct Stop {
    std::string file;
    int32_t line = 0;
    int32_t level = 0;
    std::vector<std::string> stack;
};

class LuaDebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The debugger's dialogs stay in memory, even when the run has a display.
        platform::dialog::selectDialogBackend(platform::dialog::DialogBackend::InMemory);
        ASSERT_TRUE(l3Kernel_CreateDirectory("/scripts"));
        ASSERT_TRUE(l3Kernel_Mount("/scripts", kMountHostFolder, host.path().string().c_str()));
        L = l3Kernel_GetLuaManager()->state();
        LuaUtil::registerLua(L);
        installLuaDebugger();
        host.write("steps.lua", kSteps);
        host.write("watches.lua", kWatches);
        dbg().setWorkspacePath((host.path() / "test.workspace").string());
        dbg().loadWorkspace();
        // The one Lua state lives as long as the process: names the scripts
        // keep local must not resolve to globals another case left behind
        // (a watch on them would read the global).
        ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString("result = nil inner = nil outer = nil"));
        breakBase = dbg().breakpoints.breakCount();
    }
    void TearDown() override {
        dbg().close();
        setLuaErrorReporter(nullptr);
        l3Kernel_Finalize();
    }

    static DlgMain& dbg() { return luaDebugger(); }

    // Waits for break number n, then records where it stopped.
    // (counted from this test's start: the debugger lives as long as the process).
    bool waitBreak(uint32_t n, Stop* stop) {
        DlgBP& bp = dbg().breakpoints;
        if (!waitFor([&] { return bp.breakCount() >= breakBase + n && bp.paused(); })) return false;
        stop->file = bp.currentFile();
        stop->line = bp.currentLine();
        stop->level = bp.currentLevel();
        stop->stack = dbg().callStack.lines();
        // Captured before the break was counted.
        return !stop->stack.empty();
    }

    // Runs the user's part on a thread of its own while the main thread runs
    // the script; a user that gives up closes the debugger, which lets the
    // script finish, so the test never hangs.
    bool runWithUser(const char* script, const std::function<bool()>& user) {
        bool userOk = false;
        platform::Handle thread = platform::startThread([&] {
            userOk = user();
            if (!userOk) dbg().close();
            return 0u;
        });
        const bool ran = LuaUtil::DoFile(script);
        platform::joinThread(thread);
        platform::closeHandle(thread);
        return ran && userOk;
    }

    std::string global(const char* name) {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : "nil";
        lua_pop(L, 1);
        return out;
    }

    TempDir host;
    lua_State* L = nullptr;
    uint32_t breakBase = 0;
};


}  // namespace ferro::test::luadebug
