// Native calls into the scripts' Task table with real scripts returning each
// Lua type, and the order of the arguments they pass.
#include "game/dialogs/progression/quests/TaskCalls.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "platform/CRuntime.h"
#include "game/support/ScriptHostCase.h"

namespace ferro::test {
namespace {

using vexel::kernel::l3Kernel_GetLuaManager;

class TaskCallsTest : public ScriptHostCase {};

// Each row installs one Task whose ten functions all return the same value, calls the ten native
// wrappers once each, then checks results, log lines and leftover state together.
TEST_F(TaskCallsTest, TaskWrappersConvertEveryResultTypeAndKeepTheStackAndControlWord) {
    const std::string lineLua = "[LUA]error occurred when call ";
    // Row 5, for example: the click wrapper rejects the number, logs its type and leaves the text
    // alone; the tag wrapper returns 5; the five boolean wrappers fail to convert it. A script's
    // true or false gives no tag (-1) but also no type line, unlike a string or nil.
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
    // Taken before the first script call, so a change left behind by any row shows up in the
    // comparison at the end of that row.
    const uint16_t word = platform::x87ControlWord();
    for (const Case& c : cases) {
        const std::string label = c.value != nullptr ? c.value : "no Task";
        if (c.value == nullptr) {
            run("Task = nil");
        } else {
            // The functions are variadic, so one body serves wrappers with different argument
            // lists, and the shared counter records how many calls reached the script. The two
            // closing ends finish the function and the loop.
            run(std::string("Task = {}; for _, f in ipairs({'onNPCClick', 'onNPCShowTag', 'isNPCLuaContact', "
                            "'widgetDoExe', 'checkBeforeSend', 'checkComplete', 'onItemUse', 'addTimeBuffer', "
                            "'delTimeBuffer', 'checkShareBtn'}) do Task[f] = function(...) calls = (calls or 0) + 1; "
                            "return ") +
                c.value + " end end");
        }
        // Counting restarts for each row; without a Task the counter must still read 0 at the end.
        run("calls = 0");
        const int top = lua_gettop(L);
        ScopedLogCapture log;
        // The wrapper writes this only when the script returns a string; the preset value shows
        // whether it was touched.
        std::string text = "before";
        EXPECT_EQ(luaTaskonNPCClick(7, text), c.click) << label;
        EXPECT_EQ(text, c.clickText) << label;
        EXPECT_EQ(log.count("[luaTaskonNPCClick]: Task.onNPCClick() return(type:"), c.clickTypeLine ? 1 : 0) << label;
        EXPECT_EQ(luaTaskonNPCShowTag(7), c.tag) << label;
        EXPECT_EQ(log.count("[luaTaskonNPCShowTag]: Task.onNPCShowTag() return(type:"), c.tagTypeLine ? 1 : 0) << label;

        // A failed conversion reads as false to the caller, so only the log count below tells it
        // from a script's own false.
        const bool expected = c.boolean.value_or(false);
        EXPECT_EQ(luaIsNPCLuaContact(7), expected) << label;
        EXPECT_EQ(luaTaskWidgetDoExe_c(1, 2, 0, 0), expected) << label;
        EXPECT_EQ(luaTaskCheckBeforeSend(1, 2), expected) << label;
        EXPECT_EQ(luaTaskCheckComplete_c(1), expected) << label;
        EXPECT_EQ(luaTaskItemUse(9), expected) << label;
        // These three have no result to check here; they count towards the ten calls and must add
        // no conversion error, whatever the script returns.
        luaTaskAddTimeBuffer(1, 1, 30);
        luaTaskDelTimeBuffer(1);
        luaCheckTaskShareBtn(-1);
        // One failure for each of the five boolean wrappers above. Numbers fail too: 0 is not
        // taken as false.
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

TEST_F(TaskCallsTest, TaskWrappersPassTheirArgumentsInOrder) {
    // The user goes through tostring because table.concat raises an error on nil. The argument
    // values differ from each other, so a swapped pair would change the joined text.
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
    // A raised script error ends as false plus one line carrying the script's own message.
    EXPECT_FALSE(luaTaskCheckComplete_c(12));
    EXPECT_EQ(log.count("[LUA]error occurred when call luaTaskCheckComplete_c. bug: "), 1);
    EXPECT_EQ(log.count("broken task"), 1);
    EXPECT_FALSE(luaTaskItemUse(5));
    EXPECT_EQ(log.count("[LUA]error occurred when call luaTaskItemUse. bug: the result (table) is not a boolean !"), 1);
    // A Task without the function: the type check names the wrapper.
    EXPECT_EQ(luaTaskonNPCShowTag(1), -1);
    // Type 0 is Lua's nil: the Task table exists here, so the check fails at the function rather
    // than at the table.
    EXPECT_EQ(log.count("[luaTaskonNPCShowTag]: nObjType(0) is not function!"), 1);
}

}  // namespace
}  // namespace ferro::test
