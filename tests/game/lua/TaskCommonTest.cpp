// The task and widget readers on the sample world's quest scripts: every
// reader's good read, wrong type and default, the need record, prize pairs,
// the lookups through Task and the functions registered for scripts.
#include "game/lua/TaskCommon.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaUtil.h"

namespace ferro::test {
namespace {

// Runs the task and widget readers against real Lua tables and compares both their results and the
// log lines they leave. Set-up mounts the sample site at /data, registers the script functions and
// runs task.lua and quests.lua on the kernel's Lua state, which the cases then share through L.
// Cases reach the data through LuaTaskCommon, LuaWidgetCommon and the luaGet functions, or through
// eval for what scripts see. Task 1 holds well-formed fields, while task 3 holds wrong types that
// drive the failure paths. Tear-down clears the script globals while the state is still up, then
// unmounts and finalizes.
class TaskCommonTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        // A fatal failure in SetUp makes gtest skip the case body, so no case runs on a null
        // state; TearDown still runs.
        ASSERT_NE(L, nullptr);
        // The folder may remain from an earlier case of this process; the
        // mount is what must succeed.
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  (std::string(FERRO_SAMPLE_FOLDER) + "/site").c_str()));
        registerTaskLua(L);
        ASSERT_TRUE(vexel::kernel::LuaUtil::DoFile("/data/script/client/task.lua"));
        ASSERT_TRUE(vexel::kernel::LuaUtil::DoFile("/data/script/client/quests.lua"));
    }
    void TearDown() override {
        // The globals the sample scripts made go with the case.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil dlgcontrol = nil gNewCharDirection = nil");
        // The mount goes before the kernel is finalized, so that the next case's SetUp can mount
        // /data afresh.
        vexel::kernel::l3Kernel_Unmount("/data");
        vexel::kernel::l3Kernel_Finalize();
    }

    // Evaluates a Lua expression by storing its tostring() in the global "result" and reading that
    // back, so booleans come out as "true" or "false" and numbers as decimal text. A chunk that
    // fails marks the case failed but does not stop it.
    std::string eval(const std::string& expression) {
        const std::string text = "result = tostring(" + expression + ")";
        EXPECT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text;
        lua_getglobal(L, "result");
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack.
        std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return out;
    }
    // A failed lookup is recorded without ending the case, and the caller then gets the object as
    // getWidget left it.
    LuaWidgetCommon widget(int32_t task, int32_t id) {
        LuaWidgetCommon out;
        EXPECT_TRUE(LuaWidgetCommon::getWidget(task, id, out)) << task << "/" << id;
        return out;
    }

    lua_State* L = nullptr;
};

TEST_F(TaskCommonTest, ScriptFunctionsAndConstants) {
    // The ids sit on both sides of the edges of two ranges: 1 and 699 are in, 0 and 700 are out;
    // 2049 and 2348 are in, 2048 and 2349 are out.
    const struct {
        int id;
        bool story;
    } gut[] = {{0, false}, {1, true}, {699, true}, {700, false}, {2048, false}, {2049, true}, {2348, true}, {2349, false}};
    for (const auto& c : gut)
        EXPECT_EQ(eval("ifQuestGut(" + std::to_string(c.id) + ")"), c.story ? "true" : "false") << c.id;

    ScopedLogCapture log;
    // The widget id takes the high 16 bits and the task id the low 16: 7 * 65536 + 5 = 458757.
    EXPECT_EQ(eval("taskTransformHypertextID(5, 7)"), std::to_string(7 * 65536 + 5));
    // Task -1 is cut to its low 16 bits, 65535, and widget 1 adds 65536, which gives 131071 and
    // not 65535.
    EXPECT_EQ(eval("taskTransformHypertextID(-1, 1)"), "131071");
    EXPECT_EQ(eval("taskTransformHypertextID(60001, 1)"), "0");
    EXPECT_EQ(log.count("[transformHypertextID]: par(task:60001, widget:1) error!"), 1);
    EXPECT_EQ(eval("taskTransformHypertextID(1, -32768)"), "0");
    // Adding the constants up checks four globals in one go: arithmetic on a nil global raises a
    // Lua error, so a missing one fails the chunk.
    EXPECT_EQ(eval("MAX_COMPLETE_TASK_NUM + ENTITYTYPE_ERROR + EXECUTE_TYPE_TASK_LV_NO_ENOUGH + TASK_SUCCEED_WAIT"),
              std::to_string(3872 + 255 + 10 + 5));
}

TEST_F(TaskCommonTest, TaskFieldsWithTheirDefaults) {
    // The capture starts before the first read, so the empty check after the good reads proves
    // that they log nothing.
    ScopedLogCapture log;
    const LuaTaskCommon ferry = LuaTaskCommon::findTaskByID(1);
    ASSERT_TRUE(ferry.isValid());
    std::string name;
    EXPECT_EQ(ferry.getID(), 1);
    EXPECT_TRUE(ferry.getName(name));
    EXPECT_EQ(name, "The Ferry Road");
    EXPECT_TRUE(ferry.getPrizeShow_Accept());
    EXPECT_FALSE(ferry.getPrizeShow_Browse());
    EXPECT_TRUE(ferry.getPrizeShow_Complete());
    EXPECT_TRUE(log.lines.empty());

    // Task 2 has no prize flags: each read logs and counts as true.
    const LuaTaskCommon errands = LuaTaskCommon::findTaskByID(2);
    EXPECT_TRUE(errands.getPrizeShow_Browse());
    EXPECT_EQ(log.count("[LuaTaskCommon::getPrizeShow_Browse]: Task._bPrizeShow_Browse is not bool!\r\n"), 1);

    // Task 3 carries the wrong types everywhere.
    const LuaTaskCommon broken = LuaTaskCommon::findTaskByID(3);
    ASSERT_TRUE(broken.isValid());
    // A task id of the wrong type reads as -1, whereas the prize flags fall back to true.
    EXPECT_EQ(broken.getID(), -1);
    EXPECT_EQ(log.count("[LuaTaskCommon::getID]: Task._nID is not number!\r\n"), 1);
    name = "kept";
    // The log already holds lines from the reads above, so silence is shown by an unchanged line
    // count.
    const size_t before = log.lines.size();
    EXPECT_FALSE(broken.getName(name));
    EXPECT_EQ(log.lines.size(), before);  // a name of the wrong type is not logged
    // A failed getName leaves the caller's string as it was.
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(broken.getPrizeShow_Accept());
    EXPECT_EQ(log.count("[LuaTaskCommon::getPrizeShow_Accept]: Task._bPrizeShow_Accept is not bool!\r\n"), 1);

    // Unknown ids: a nil task is not valid (and the check says so).
    EXPECT_FALSE(LuaTaskCommon::findTaskByID(99).isValid());
    EXPECT_EQ(log.count("[LuaTaskCommon::check]"), 1);
    EXPECT_FALSE(LuaTaskCommon().isValid());
    // The string still holds "kept" here, so the lookup has to overwrite it.
    EXPECT_TRUE(luaGetTaskName(1, name));
    EXPECT_EQ(name, "The Ferry Road");
    LuaTaskCommon found;
    EXPECT_TRUE(luaFindTask(2, found));
    EXPECT_EQ(found.getID(), 2);
    EXPECT_FALSE(luaFindTask(99, found));
}

TEST_F(TaskCommonTest, WidgetFieldsWithTheirDefaults) {
    ScopedLogCapture log;
    const LuaWidgetCommon timed = widget(1, 2);
    EXPECT_EQ(timed.getTimeType(), 1);
    EXPECT_EQ(timed.getTimeLimit(), 600);
    std::string text;
    EXPECT_TRUE(timed.getDesc(text));
    EXPECT_EQ(text, "Bring three reeds and drive off five river rats within ten minutes.");
    // The expected type is 0, so the start value of -5 tells a written zero from an output that
    // was never touched.
    int32_t type = -5, id = -5;
    EXPECT_TRUE(luaGetWidgetEntity(1, 1, type, id));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(id, 3001);
    EXPECT_TRUE(log.lines.empty());

    // The two time readers fall back to different values, -1 for the type and 0 for the limit,
    // while the description and entity readers report failure by returning false.
    const LuaWidgetCommon bad = widget(3, 1);
    EXPECT_EQ(bad.getTimeType(), -1);
    EXPECT_EQ(bad.getTimeLimit(), 0);
    EXPECT_FALSE(bad.getDesc(text));
    EXPECT_FALSE(bad.getEntity(type, id));
    EXPECT_EQ(log.count("[LuaWidgetCommon::getTimeType]: Task._nTimeType is not number!\r\n"), 1);
    EXPECT_EQ(log.count("[LuaWidgetCommon::getTimeLimit]: _nTimeLimit is not number!\r\n"), 1);
    EXPECT_EQ(log.count("[LuaWidgetCommon::getDesc]: _sDesc is not string!\r\n"), 1);
    EXPECT_EQ(log.count("[LuaWidgetCommon::getEntity -- id]"), 1);

    // Lookups that find nothing.
    LuaWidgetCommon none;
    EXPECT_FALSE(LuaWidgetCommon::getWidget(1, 9, none));
    EXPECT_EQ(log.count("[LuaWidgetCommon::getWidget]: widget(taskid:1, widgetid:9) not find!\r\n"), 1);
    EXPECT_FALSE(LuaWidgetCommon::getParentWidget(1, 1).isValid());
    EXPECT_EQ(log.count("[LuaWidgetCommon::getParentWidget]: widget(taskid:1, widgetid:1) not find!"), 1);
    // The text is the one read from widget 2 above, so widget 2 is the parent of widget 3.
    EXPECT_TRUE(LuaWidgetCommon::getParentWidget(1, 3).getDesc(text));
    EXPECT_EQ(text, "Bring three reeds and drive off five river rats within ten minutes.");
    // The answer is 3 and not 2, since widget 2 has widget 3 below it. An unknown task gives 0.
    EXPECT_EQ(LuaWidgetCommon::getNoChildWidgetID(1, 1), 3);
    EXPECT_EQ(LuaWidgetCommon::getNoChildWidgetID(99, 1), 0);
    EXPECT_EQ(log.count("[LuaWidgetCommon::getNoChildWidgetID]: widget(taskid:99, widgetid:1) not find!"), 1);
}

TEST_F(TaskCommonTest, NeedRecords) {
    TaskNeedInfo info;
    ASSERT_TRUE(luaGetTaskNeedInfo(1, 2, info, true));
    // Unary plus makes an int copy of a small field, so gtest binds no reference to the record's
    // member and prints a number rather than a character.
    EXPECT_EQ(+info.taskId, 1);
    EXPECT_EQ(+info.timeType, 1);
    EXPECT_EQ(+info.timeLimit, 600);
    EXPECT_EQ(+info.needs[0].type, 1);
    EXPECT_EQ(+info.needs[0].id, 10);
    EXPECT_EQ(+info.needs[0].count, 3);
    EXPECT_EQ(+info.needs[0].hidden, 0);
    EXPECT_EQ(+info.needs[1].type, 3);
    EXPECT_EQ(+info.needs[1].id, 20);
    EXPECT_EQ(+info.needs[1].count, 5);
    EXPECT_EQ(+info.needs[1].hidden, 1);
    EXPECT_EQ(+info.needs[2].id, 0);
    // Without reading the show flags nothing is hidden.
    ASSERT_TRUE(luaGetTaskNeedInfo(1, 2, info, false));
    // The record still held 1 from the call before, so a 0 shows that the call rewrote the flag.
    EXPECT_EQ(+info.needs[1].hidden, 0);

    // Six needs fill the four entries of the record.
    ASSERT_TRUE(luaGetTaskNeedInfo(2, 1, info, true));
    EXPECT_EQ(+info.timeType, 2);
    // The fourth need lands in the last entry and the two beyond it are dropped, yet the call
    // succeeds. Prize pairs differ: too many of them make the read fail.
    EXPECT_EQ(+info.needs[3].id, 104);
    EXPECT_EQ(+info.needs[3].count, 4);
    EXPECT_EQ(+info.needs[2].hidden, 1);

    // A step without time or needs, the parent step, the task's completing
    // step and a record through a task object.
    ASSERT_TRUE(luaGetTaskNeedInfo(1, 1, info, true));
    // The previous record had time type 2, so this also shows that a reused record does not keep
    // old times.
    EXPECT_EQ(+info.timeType, 0);
    EXPECT_EQ(+info.timeLimit, 0);
    EXPECT_EQ(+info.needs[0].type, 0);
    ASSERT_TRUE(luaGetParentNeedInfo(1, 3, info, true));
    EXPECT_EQ(+info.timeLimit, 600);
    // The value -9 marks outputs as unwritten: the good call turns them into 1 and 600, and the
    // refused call for task 0 further down must leave them alone.
    int32_t timeType = -9, timeLimit = -9;
    LuaTaskCommon::getTaskTimeLimit(1, timeType, timeLimit);
    EXPECT_EQ(timeType, 1);
    EXPECT_EQ(timeLimit, 600);
    // This path indexes the script table directly and hands over the Lua object, without a lookup
    // by id.
    ASSERT_TRUE(LuaTaskCommon::getTaskInfo(luabind::globals(L)["Task"]["tasks"][1], info, true));
    EXPECT_EQ(+info.taskId, 1);
    EXPECT_EQ(+info.needs[1].id, 20);

    // A null line means that the read must fail with an empty log; otherwise the text must turn up
    // exactly once.
    struct Failure {
        int32_t task, widget;
        bool readShow;
        const char* line;
    } failures[] = {
        {2, 2, true, nullptr},  // timed without a limit: fails without a line
        {3, 1, true, "[LuaWidgetCommon::getTimeType]"},  // 255 is timed, and its limit is no number
        {3, 2, true, "[LuaWidgetCommon::getNeedInfo - _bShow]"},
        {3, 3, false, "[LuaWidgetCommon::getNeedInfo - objdb]"},
        {3, 4, false, "[LuaWidgetCommon::getNeedInfo - _nType]"},
        {1, 9, true, "[LuaWidgetCommon::getWidget]"},
    };
    for (const Failure& f : failures) {
        // A new capture for each row keeps the lines of earlier rows out of the count and out of
        // the empty check.
        ScopedLogCapture log;
        EXPECT_FALSE(luaGetTaskNeedInfo(f.task, f.widget, info, f.readShow)) << f.task << "/" << f.widget;
        if (f.line != nullptr) {
            EXPECT_EQ(log.count(f.line), 1) << f.line;
        }
        else EXPECT_TRUE(log.lines.empty());
    }
    // The same widget failed in the table above on its _bShow; with the show flags left unread,
    // that bad field does no harm.
    EXPECT_TRUE(luaGetTaskNeedInfo(3, 2, info, false));

    ScopedLogCapture log;
    timeType = timeLimit = -9;
    LuaTaskCommon::getTaskTimeLimit(0, timeType, timeLimit);
    EXPECT_EQ(log.count("[LuaTaskCommon::getTaskTimeLimit]: nTaskID(0) <= 0, error! \r\n"), 1);
    EXPECT_EQ(timeType, -9);
    EXPECT_FALSE(LuaTaskCommon::getTaskInfo(luabind::globals(L)["Task"]["tasks"][3], info, true));
    EXPECT_EQ(log.count("[LuaTaskCommon::getTaskInfo]: get task info error!\r\n"), 1);
}

TEST_F(TaskCommonTest, PrizePairs) {
    int32_t ids[4] = {}, counts[4] = {};
    const LuaWidgetCommon ferry = widget(1, 2);
    // Prizes are a flat list of id and count in turn, so four values fill two entries: 10 with
    // count 1, then 11 with count 2.
    ASSERT_TRUE(ferry.getPrizeItem(ids, counts));  // {10, 1, 11, 2}
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(ids[1], 11);
    EXPECT_EQ(counts[1], 2);
    // A lone 10 has no count to go with it, so the read succeeds with no pair and the -1 stays.
    int32_t petIds[4] = {-1, -1, -1, -1}, petCounts[4] = {};
    ASSERT_TRUE(ferry.getPrizePet(petIds, petCounts));  // {10}: none
    EXPECT_EQ(petIds[0], -1);
    int32_t selIds[4] = {-1, -1, -1, -1}, selCounts[4] = {};
    // Three values make one whole pair; 11 has no count, so the second id keeps its -1.
    ASSERT_TRUE(ferry.getSelectItem(selIds, selCounts));  // {10, 1, 11}: the odd tail is ignored
    EXPECT_EQ(selIds[0], 10);
    EXPECT_EQ(selIds[1], -1);

    ScopedLogCapture log;
    EXPECT_FALSE(widget(2, 1).getPrizeItem(ids, counts));  // five pairs
    EXPECT_EQ(log.count("[LuaWidgetCommon::getPrizeItem]: item count over range(4)!\r\n"), 1);
    // False covers both an absent prize and a malformed one; the log line is what tells them
    // apart.
    EXPECT_FALSE(widget(2, 1).getPrizePet(ids, counts));  // no pet prize: not logged
    EXPECT_EQ(log.count("getPrizePet"), 0);
    const LuaWidgetCommon broken = widget(3, 1);
    EXPECT_FALSE(broken.getPrizeItem(ids, counts));
    EXPECT_EQ(log.count("[LuaWidgetCommon::getPrizeItem -- objarg[i]]"), 1);
    EXPECT_FALSE(broken.getPrizePet(ids, counts));
    EXPECT_EQ(log.count("[LuaWidgetCommon::getPrizePet -- _tArg]"), 1);
}

TEST_F(TaskCommonTest, BrowseDescriptionFromTheTaskOrAnother) {
    std::string text;
    ASSERT_TRUE(LuaTaskCommon::findTaskByID(1).getBrowseDesc(text));
    EXPECT_EQ(text, "Ask the ferryman about the road south.");
    // Both tasks give the same text, so without the clear the second read could pass on the first
    // one's result.
    text.clear();
    ASSERT_TRUE(LuaTaskCommon::findTaskByID(2).getBrowseDesc(text));  // task 1's widget 1
    EXPECT_EQ(text, "Ask the ferryman about the road south.");

    ScopedLogCapture log;
    EXPECT_FALSE(LuaTaskCommon::findTaskByID(3).getBrowseDesc(text));
    EXPECT_EQ(log.count("[LuaTaskCommon::getBrowseDesc]: Task._nAcceptID is not number!\r\n"), 1);
    // Editing the live table points task 2 at a widget that task 1 lacks, and two lines follow,
    // one naming task and widget and one naming the widget alone. The edit lasts until tear-down
    // drops Task.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task.tasks[2]._nAcceptID = 8"));
    EXPECT_FALSE(LuaTaskCommon::findTaskByID(2).getBrowseDesc(text));
    EXPECT_EQ(log.count("[LuaTaskCommon::getBrowseDesc]: widget(taskID: 1, widgetID: 8) not find!\r\n"), 1);
    EXPECT_EQ(log.count("[LuaTaskCommon::getBrowseDesc]: widget(8) is not find!\r\n"), 1);
}

TEST_F(TaskCommonTest, WithoutTaskEveryLookupLogsAndFails) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil"));
    // The stack height is compared at the end, so a failed lookup that left a value behind would
    // show up.
    const int top = lua_gettop(L);
    ScopedLogCapture log;
    LuaWidgetCommon none;
    EXPECT_FALSE(LuaTaskCommon::findTaskByID(1).isValid());
    EXPECT_FALSE(LuaWidgetCommon::getWidget(1, 1, none));
    EXPECT_FALSE(LuaWidgetCommon::getParentWidget(1, 3).isValid());
    EXPECT_EQ(LuaWidgetCommon::getNoChildWidgetID(1, 1), 0);
    // Type 0 is LUA_TNIL, the type of the removed Task global.
    EXPECT_EQ(log.count("[LuaTaskCommon::findTaskByID]: nObjType(0) is not table!"), 1);
    EXPECT_EQ(log.count("[LuaWidgetCommon::getWidget]: nObjType(0) is not table!"), 1);
    EXPECT_EQ(log.count("[LuaWidgetCommon::getNoChildWidgetID]: nObjType(0) is not table!"), 1);
    EXPECT_EQ(lua_gettop(L), top);

    // A script error inside findByID must not escape the lookup: it ends as a log line and a task
    // that is not valid.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = {findByID = function() error('lost') end}"));
    EXPECT_FALSE(LuaTaskCommon::findTaskByID(1).isValid());
    EXPECT_EQ(log.count("[LUA]error occurred when call LuaTaskCommon::findTaskByID. bug: "), 1);
}

}  // namespace
}  // namespace ferro::test
