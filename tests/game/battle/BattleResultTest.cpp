// The battle result through the protocol test server: a whole battle that
// ends with gains (a team leader's experience and extra, gold, a reward
// item, items lost to a full bag), the timing of the result after the
// battle's end, its right click, and a new battle before it shows.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "game/data/Item.h"
#include "game/battle/BattleGainsFixture.h"
#include "tests/kernel/LogCapture.h"

namespace ferro::test {
namespace {

class BattleResult : public BattleGainsFixture {
protected:
    // The gains of one battle, between the user's fight end and its end.
    void sendGains() {
        sendProperty(22, 500);  // experience: the gain of the battle
        ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->expTotal() == 500; }));
        EXPECT_EQ(caption(DlgBattleResult::kExpLabel), "500");
        EXPECT_EQ(expColour(), (std::array<int32_t, 3>{255, 255, 255}));
        sendProperty(22, 120);  // the leader's extra
        ASSERT_TRUE(pollUntil([] { return !DlgBattleResult::getInstance()->extraExpected(); }));
        EXPECT_EQ(caption(DlgBattleResult::kExpLabel), "500(+120 leader)");
        EXPECT_EQ(expColour(), (std::array<int32_t, 3>{10, 220, 10}));
        EXPECT_EQ(DlgBattleResult::getInstance()->expTotal(), 500);

        send("send game ITEM_GOLD gold=1000");
        ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->goldTotal() == 1000; }));
        EXPECT_EQ(caption(DlgBattleResult::kGoldLabel), "1,000");
        send("send game ITEM_GOLD gold=235567");
        ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->goldTotal() == 235567; }));
        EXPECT_EQ(caption(DlgBattleResult::kGoldLabel), "235,567");

        // A reward: 4 pills into slot 6.
        tarrow::Item pill;
        pill._nID = 501;
        pill._cSlot = 6;
        pill._wCountOrEndure = 4;
        std::vector<uint8_t> bytes(256);
        bytes.resize(tarrow::Item::pack(pill, bytes.data(), true));
        send("send game ITEM_GET reason=3 length=" + std::to_string(bytes.size()) + " tail=\"" +
             testserver::tailText(bytes) + "\"");
        ASSERT_TRUE(pollUntil([] { return !DlgBattleResult::getInstance()->obtained().empty(); }));
        EXPECT_EQ(DlgBattleResult::getInstance()->obtained()[0].id, 501);
        EXPECT_EQ(DlgBattleResult::getInstance()->obtained()[0].count, 4);
        ASSERT_NE(DlgBattleResult::getInstance()->itemGrid(), nullptr);
        EXPECT_NE(DlgBattleResult::getInstance()->itemGrid()->getItem(0), nullptr);

        // Lost to the full bag: 5 herbs (300), then one axe (120).
        send("send game WORLD_ERROR code=89 low=300 high=" + std::to_string((3u << 16) | 5u));
        send("send game WORLD_ERROR code=89 low=120 high=" + std::to_string((3u << 16) | 1u));
        ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->lost().size() == 2; }));
    }
    static std::array<int32_t, 3> expColour() {
        int32_t r = 0, g = 0, b = 0, a = 0;
        DlgBattleResult::getInstance()->label(DlgBattleResult::kExpLabel)->getTextColor(r, g, b, a, 0);
        return {r, g, b};
    }
    static bool shown() { return DlgBattleResult::IsCreated() && DlgBattleResult::IsShow(); }
};

TEST_P(BattleResult, AWholeBattleEndsWithItsGainsShownAfterOneAndAHalfSecondsForFive) {
    leadTeamOfThree();
    startBattle();
    fightEnded();
    sendGains();
    EXPECT_FALSE(shown());  // collected, not shown
    clearChatLines();
    leaveBattle();
    EXPECT_EQ(caption(DlgBattleResult::kResultLabel), "Won");
    EXPECT_FLOAT_EQ(DlgBattleResult::getInstance()->showDelay(), 1.5f);

    // Frames of a quarter second: hidden for five, shown with the sixth.
    frames(5, 0.25f);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(chatLines().empty());
    frames(1, 0.25f);
    ASSERT_TRUE(shown());
    EXPECT_EQ(CBattle::current(), nullptr);  // the battle itself is over by now
    // The lost items in ascending id, the separator and the times sign as
    // code page 936 bytes.
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"full: Axe\xA1\xA2Herb\xA1\xC1" "5"}));
    EXPECT_TRUE(DlgBattleResult::getInstance()->lost().empty());
    EXPECT_EQ(caption(DlgBattleResult::kGoldLabel), "235,567");

    // Five seconds shown: the last frame clears it.
    frames(19, 0.25f);
    EXPECT_TRUE(shown());
    frames(1, 0.25f);
    EXPECT_FALSE(shown());
    EXPECT_EQ(DlgBattleResult::getInstance()->goldTotal(), 0);
    EXPECT_EQ(caption(DlgBattleResult::kGoldLabel), "0");
    EXPECT_EQ(caption(DlgBattleResult::kExpLabel), "0");
    EXPECT_EQ(caption(DlgBattleResult::kResultLabel), "");
    EXPECT_TRUE(DlgBattleResult::getInstance()->obtained().empty());
    // Nothing more shows later.
    frames(12, 0.5f);
    EXPECT_FALSE(shown());
}

TEST_P(BattleResult, ARightClickOnTheShownResultClearsItAtOnce) {
    startBattle();
    fightEnded();
    send("send game ITEM_GOLD gold=70");
    ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->goldTotal() == 70; }));
    leaveBattle();
    frames(6, 0.25f);
    ASSERT_TRUE(shown());
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSERIGHTCLICK;
    click.sender = DlgBattleResult::getInstance()->label(DlgBattleResult::kGoldLabel);
    EXPECT_EQ(DlgBattleResult::getInstance()->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_FALSE(shown());
    EXPECT_EQ(DlgBattleResult::getInstance()->goldTotal(), 0);
    EXPECT_FLOAT_EQ(DlgBattleResult::getInstance()->closeDelay(), -1.0f);
    frames(4, 0.5f);
    EXPECT_FALSE(shown());
}

TEST_P(BattleResult, ANewBattleWithinTheShowDelayClearsWhatTheLastOneCollected) {
    startBattle();
    fightEnded();
    send("send game ITEM_GOLD gold=1000");
    ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->goldTotal() == 1000; }));
    send("send game WORLD_ERROR code=89 low=300 high=" + std::to_string((3u << 16) | 2u));
    ASSERT_TRUE(pollUntil([] { return !DlgBattleResult::getInstance()->lost().empty(); }));
    leaveBattle();
    // The next battle's record comes a quarter second later; the battle
    // starts with the frame after it, 1.01 s long: 1.26 s after the end.
    frames(1, 0.25f);
    ASSERT_FALSE(shown());
    clearChatLines();
    startBattle();
    EXPECT_EQ(DlgBattleResult::getInstance()->goldTotal(), 0);
    EXPECT_TRUE(DlgBattleResult::getInstance()->lost().empty());
    frames(12, 0.25f);
    EXPECT_FALSE(shown());
    EXPECT_EQ(chatLines(), std::vector<std::string>{}) << "nothing of the first battle is reported";
}

TEST_P(BattleResult, WithoutATeamTheSecondExperienceValueLeavesTheTotalWhite) {
    startBattle();
    fightEnded();
    ScopedLogCapture log;
    sendProperty(22, 500);
    ASSERT_TRUE(pollUntil([] { return DlgBattleResult::getInstance()->extraExpected(); }));
    sendProperty(22, 120);
    ASSERT_TRUE(pollUntil([] { return !DlgBattleResult::getInstance()->extraExpected(); }));
    EXPECT_EQ(caption(DlgBattleResult::kExpLabel), "500");
    EXPECT_EQ(expColour(), (std::array<int32_t, 3>{255, 255, 255}));
    EXPECT_EQ(log.count("[12191415]BattleResult SetExpExt. ExpExtra is 0"), 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleResult, ::testing::Values(false));

// --- the result dialog's own rules -------------------------------------------------------

TEST(BattleResultGold, ThousandsSeparators) {
    const struct {
        int32_t total;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1,000"},           {123456, "123,456"},
                 {235567, "235,567"}, {-1234, "-1,234"},    {-999, "-999"},            {-100000, "-100,000"},
                 {1234567, "1,234,567"}, {INT32_MIN, "-2,147,483,648"}};
    for (const auto& c : cases) EXPECT_EQ(DlgBattleResult::goldText(c.total), c.text) << c.total;
}

}  // namespace
}  // namespace ferro::test
