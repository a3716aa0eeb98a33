// The fatigue reminders on an injected game clock: the record's fatigue
// flag and start, the five settings (defaults: reduced from 10800 s, none
// from 18000 s, reminders every 3600, 1800 and 900 s), the hints of the
// sample string table and the Lua fatigue dialog's redraws.
#include "EquipPeripheryFixture.h"

#include "game/data/DataLua.h"

namespace ferro::test {
namespace fatigue_timeline {

using Fatigue = EquipPeriphery;

constexpr uint32_t kBase = 1000000;  // the clock's seconds when the timeline starts

std::string normalLog(int32_t elapsed) {
    return periphery936("你已在线") + StringRes::Time2String(elapsed) + periphery936("。");
}
std::string reducedStart(int32_t elapsed) {
    return periphery936("你已在线") + StringRes::Time2String(elapsed) + periphery936("，进入疲劳时间。");
}
const std::string& reducedLog() {
    static const std::string text = periphery936("你的收益减半。");
    return text;
}
const std::string& noneLog() {
    static const std::string text = periphery936("你的收益为零，请下线休息。");
    return text;
}

struct Moment {
    uint32_t elapsed;
    std::vector<std::string> shown;
    int32_t changes;  // the Lua dialog's redraws so far
};

TEST_P(Fatigue, RemindersFollowTheStatesOnOneTimeline) {
    clockAt(kBase);
    tarrow::PlayerData* data = equip_->getPlayerData();
    data->bFatigue = 1;
    data->fatigueStart = int64_t(kBase);
    equip_->checkFatigue(true);
    EXPECT_TRUE(hints().empty());
    EXPECT_EQ(fatigueChanges(), 1);
    const Moment timeline[] = {
        {3599, {}, 1},
        {3600, {normalLog(3600)}, 1},
        {3605, {}, 1},
        {7199, {}, 1},
        {7200, {normalLog(7200)}, 1},
        {10800, {reducedStart(10800), reducedLog()}, 2},
        {10805, {}, 2},
        {12599, {}, 2},
        {12600, {reducedLog()}, 2},
        {14400, {reducedLog()}, 2},
        {16200, {reducedLog()}, 2},
        {17999, {}, 2},
        {18000, {noneLog()}, 3},
        {18899, {}, 3},
        {18900, {noneLog()}, 3},
        {19800, {noneLog()}, 3},
        {19805, {}, 3},
    };
    for (const Moment& m : timeline) {
        advanceTo(m.elapsed);
        equip_->checkFatigue(false);
        EXPECT_EQ(hints(), m.shown) << m.elapsed;
        EXPECT_EQ(fatigueChanges(), m.changes) << m.elapsed;
    }
}

TEST_P(Fatigue, AfterMoreThan255RemindersTheIntervalStillHolds) {
    clockAt(kBase);
    tarrow::PlayerData* data = equip_->getPlayerData();
    data->bFatigue = 1;
    data->fatigueStart = int64_t(kBase);
    equip_->checkFatigue(true);
    advanceTo(18000);
    equip_->checkFatigue(false);
    EXPECT_EQ(hints(), (std::vector<std::string>{noneLog()}));
    // Every 900 s in the state without rewards, for days.
    const Moment timeline[] = {
        {18000 + 255 * 900, {noneLog()}, 2},
        {18000 + 256 * 900, {noneLog()}, 2},
        {18000 + 256 * 900 + 10, {}, 2},
        {18000 + 256 * 900 + 20, {}, 2},
        {18000 + 257 * 900 - 1, {}, 2},
        {18000 + 257 * 900, {noneLog()}, 2},
    };
    for (const Moment& m : timeline) {
        advanceTo(m.elapsed);
        equip_->checkFatigue(false);
        EXPECT_EQ(hints(), m.shown) << m.elapsed;
        EXPECT_EQ(fatigueChanges(), m.changes) << m.elapsed;
    }
}

TEST_P(Fatigue, WithoutTheFlagNothingIsShownButTheDialogIsToldOnce) {
    clockAt(kBase);
    equip_->getPlayerData()->bFatigue = 0;
    equip_->getPlayerData()->fatigueStart = int64_t(kBase) - 20000;
    equip_->checkFatigue(true);
    for (uint32_t t : {0u, 3600u, 10800u, 18000u, 30000u}) {
        advanceTo(t);
        equip_->checkFatigue(false);
    }
    EXPECT_TRUE(hints().empty());
    EXPECT_EQ(fatigueChanges(), 1);
}

TEST_P(Fatigue, TwoChecksWithinTenSecondsShowTheSecondOnlyLater) {
    // The reduced state begins 5 s after a reminder: the check then waits
    // out the 10 s.
    FatigueSettings::getInstance().timeToReduced = 7205;
    clockAt(kBase);
    equip_->getPlayerData()->bFatigue = 1;
    equip_->getPlayerData()->fatigueStart = int64_t(kBase);
    equip_->checkFatigue(true);
    advanceTo(7200);
    equip_->checkFatigue(false);
    EXPECT_EQ(hints(), (std::vector<std::string>{normalLog(7200)}));
    advanceTo(7205);
    equip_->checkFatigue(false);
    EXPECT_TRUE(hints().empty());
    EXPECT_EQ(fatigueChanges(), 1);
    advanceTo(7210);
    equip_->checkFatigue(false);
    EXPECT_EQ(hints(), (std::vector<std::string>{reducedStart(7210), reducedLog()}));
    EXPECT_EQ(fatigueChanges(), 2);
}

TEST_P(Fatigue, AlreadyPlayedTimeFromTheServerGoesStraightToNone) {
    clockAt(kBase);
    advanceTo(100);
    equip_->getPlayerData()->fatigueStart = int64_t(kBase) + 100;
    equip_->checkFatigue(true);
    sendProperty(61, 1);
    hints();
    const int32_t before = fatigueChanges();
    sendProperty(62, 20000);
    EXPECT_EQ(equip_->getPlayerData()->fatigueStart, int64_t(kBase) + 100 - 20000);
    EXPECT_EQ(hints(), (std::vector<std::string>{noneLog()}));
    // Told after the reset and after the change of state.
    EXPECT_EQ(fatigueChanges(), before + 2);
    // The world's frame runs the same check: the state began 2000 s into
    // "none", so the next check after the 10 s pause reminds of the second
    // interval, and the third follows at 20700.
    advanceTo(100 + 9);
    world().Update(0, 0.0f);
    EXPECT_TRUE(hints().empty());
    advanceTo(100 + 10);
    world().Update(0, 0.0f);
    EXPECT_EQ(hints(), (std::vector<std::string>{noneLog()}));
    advanceTo(100 + 699);
    world().Update(0, 0.0f);
    EXPECT_TRUE(hints().empty());
    advanceTo(100 + 700);
    world().Update(0, 0.0f);
    EXPECT_EQ(hints(), (std::vector<std::string>{noneLog()}));
}

TEST_P(Fatigue, TheSampleScriptChangesTheSettings) {
    const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
    std::string text;
    ASSERT_TRUE(platform::readWholeFile((site / "script/client/fatigue.lua").string(), &text));
    registerFatigueLua(L());
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "fatigue.lua"));
    const FatigueSettings& s = FatigueSettings::getInstance();
    EXPECT_EQ((std::vector<int32_t>{s.timeToReduced, s.timeToExhausted, s.callNormal, s.callReduced, s.callExhausted}),
              (std::vector<int32_t>{7200, 14400, 1800, 900, 600}));
}

INSTANTIATE_TEST_SUITE_P(Headless, Fatigue, ::testing::Values(false));

}  // namespace fatigue_timeline
}  // namespace ferro::test
