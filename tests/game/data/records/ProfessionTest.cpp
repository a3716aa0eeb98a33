// Professions: the kind tests at their boundaries, the level formulas run
// through the formula manager on the sample world's formulas, and what the
// working-time, energy and wear rules answer when their script fails.
#include "game/data/records/Profession.h"

#include <gtest/gtest.h>

#include <string>

#include "game/data/FormulaManager.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using tarrow::Profession;

// The tests replace global Lua formulas or set them to nil, so the kernel is finalized after each
// one and a test that needs the sample rules loads them itself.
class Professions : public ::testing::Test {
protected:
    void TearDown() override { vexel::kernel::l3Kernel_Finalize(); }
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded and the test goes on.
    static void run(const std::string& text) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text;
    }
    static void loadSampleFormulas() {
        std::string text;
        ASSERT_TRUE(
            platform::readWholeFile(std::string(FERRO_SAMPLE_FOLDER) + "/site/script/client/formula.lua", &text));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "formula.lua"));
    }
};

TEST_F(Professions, KindsAndCappedLevels) {
    // The rows sit on both sides of each edge: 101 and 107 gather while 100 and 108 do not, 201
    // and 212 make while 200 and 213 do not.
    struct Case {
        uint16_t type;
        bool gather, make;
    } cases[] = {{100, false, false}, {101, true, false},  {104, true, false}, {107, true, false},
                 {108, false, false}, {200, false, false}, {201, false, true}, {212, false, true},
                 {213, false, false}, {0, false, false},   {65535, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Profession p{};
        p.type = c.type;
        EXPECT_EQ(p.isGatherType(), c.gather);
        EXPECT_EQ(p.isMakeType(), c.make);
    }
    // Levels below zero and above 10 count as uncapped too; in this range 3, 6 and 10 alone are
    // capped.
    for (int32_t level = -1; level <= 12; ++level)
        EXPECT_EQ(Profession::isUncappedLevel(level), level != 3 && level != 6 && level != 10) << level;
}

TEST_F(Professions, LevelFormulasRunTheSampleRulesAndAnswerZeroWithoutThem) {
    loadSampleFormulas();
    // Gathering steps of 100, making of 150: level L needs step * L * L.
    EXPECT_EQ(Profession::level2ExpUppLimitGather(2), 900);
    // The limit of a level is what the next one needs: level 2 ends at 100 * 3 * 3 = 900, so 900
    // reads back as level 2.
    EXPECT_EQ(Profession::expUppLimit2LevelGather(900), 2);
    // 450 lies between 400 and 900, hence level 2 and its limit of 900. In the same way 700 lies
    // between 600 and 1350 for making.
    EXPECT_EQ(Profession::exp2expUppLimitGather(450), 900);
    EXPECT_EQ(Profession::level2ExpUppLimitManufacture(1), 600);
    EXPECT_EQ(Profession::expUppLimit2LevelManufacture(600), 1);
    EXPECT_EQ(Profession::exp2expUppLimitManufacture(700), 1350);

    run("formula_gather_lvl2expupplimit = nil");
    // The formula error is looked for on standard output. The capture ends before the checks, so
    // that their own failure messages are not swallowed by it.
    testing::internal::CaptureStdout();
    const int32_t missing = Profession::level2ExpUppLimitGather(2);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, 0);
    EXPECT_NE(printed.find("<formula error>"), std::string::npos) << printed;
    // A result past int32 is no level.
    run("function formula_manufacture_expupplimit2lvl(limit) return 1e12 end");
    EXPECT_EQ(Profession::expUppLimit2LevelManufacture(5), 0);
}

TEST_F(Professions, WorkingRulesAnswerTheirFailureValues) {
    loadSampleFormulas();
    EXPECT_EQ(Profession::calcTime(101, 5, 2, 1), 4000 - 600 - 100);
    EXPECT_EQ(Profession::getMP(201, 1, 3, 0), 7);
    EXPECT_EQ(Profession::getToolWearout(104, 1, 1, 1), 2);

    // Two ways to fail: the time and energy functions raise an error, while the wear function
    // returns a string that is no number.
    run(R"(
function formula_CalcProfessionTime(kind) error('no time for ' .. kind) end
function formula_CalcProfessionMP() error('no energy') end
function formula_CalcProfessionWearout() return 'worn' end)");
    struct Case {
        int32_t kind, time;
    } kinds[] = {{101, 4000}, {104, 4000}, {102, 10000}, {201, 10000}};
    for (const Case& c : kinds) {
        ScopedLogCapture log;
        EXPECT_EQ(Profession::calcTime(c.kind, 1, 1, 1), c.time) << c.kind;
        // The time rule falls back by kind, 4000 for 101 and 104 and 10000 for 102 and 201,
        // without logging. The energy and wear rules below log one line each.
        EXPECT_TRUE(log.lines.empty()) << c.kind;
    }
    {
        ScopedLogCapture log;
        EXPECT_EQ(Profession::getMP(201, 1, 1, 1), 2);
        EXPECT_EQ(log.count("[LUA]error occurred when call Profession::getMP"), 1);
    }
    {
        ScopedLogCapture log;
        EXPECT_EQ(Profession::getToolWearout(201, 1, 1, 1), 0);
        EXPECT_EQ(log.count("[LUA]error occurred when call Profession::getToolWearout"), 1);
    }
    // Missing functions fail the same way, and the stack is left as found.
    run("formula_CalcProfessionTime = nil formula_CalcProfessionMP = nil");
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    // Taken before the failing calls: an error message or nil left behind by either would stay on
    // the shared Lua stack and show as a higher top.
    const int top = lua_gettop(L);
    EXPECT_EQ(Profession::calcTime(104, 0, 0, 0), 4000);
    EXPECT_EQ(Profession::getMP(104, 0, 0, 0), 2);
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
}  // namespace ferro::test
