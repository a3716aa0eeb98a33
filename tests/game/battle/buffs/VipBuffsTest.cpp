// The buff list and the VIP effects: the server's VIP streams through the
// protocol test server (activity, prompts, auto-revive charges in and out
// of a battle, refused and cut entries, the message's own length), the
// list's rules (one entry per effect, at most 37, the once-a-second check
// against an injected clock), the icon file, quest and timed effects, and
// the stored stream's time conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data/GameClock.h"
#include "game/battle/BattleGainsFixture.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/lua/TaskData.h"
#include "platform/Text.h"
#include "tests/kernel/LogCapture.h"

namespace ferro::test {
namespace {

// The hints read back from the chat log as their bare texts.
const std::string kBuffStrings = std::string(R"(<?xml version="1.0" encoding="gb2312"?>
<root>
)") + kSystemLineString + R"(
  <string id="STRING_BUFFERDESC_DOUBLEEXPA" str="exp x%d for %s" />
  <string id="BUFFER_DESC_NOT_TO_DIE" str="%d revivals" />
  <string id="BUFFER_DESC_MEET_ENEMY_RATE" str="enemies %d for %s" />
  <string id="BUFFER_DESC_FISHING_EFFICIENCY" str="fishing %d%% for %s" />
  <string id="BUFFER_DESC_BATTLE_PET_HP_MP_BUFFER" str="pet %d/%d" />
  <string id="STRING_BUFFERDESC_PK_ATTACKER" str="attacker %s" />
  <string id="STRING_BUFFERDESC_PK_DEFENDER" str="defender %s" />
  <string id="BUFFER_DESC_EXTRA_STRENGTH" str="strength +%d for %s" />
  <string id="STRING_BUFFERDESC_HP" str="hp %s" />
  <string id="STRING_BUFFERDESC_QUEST_TIME_NAME" str="quest %s" />
  <string id="LUA_TASK_TIME_OUT" str="time is up" />
  <string id="BATTLE_AUTOREVIVE" str="revived" />
  <string id="TEAM_CREATE" str="team made" />
</root>)";

// The game clock's tick, in milliseconds, as the case sets it.
uint32_t& clockTick() {
    static uint32_t tick = 0;
    return tick;
}
uint32_t readClockTick() { return clockTick(); }

std::vector<std::string> lines(const vexel::engine::QePrompt& prompt) {
    std::vector<std::string> out;
    for (const auto& line : prompt.getLines())
        out.push_back(platform::fromUtf16(line.text, platform::CodePage::Cp936).value_or("?"));
    return out;
}
std::vector<std::string> promptOf(BuffData& effect) {
    vexel::engine::QePrompt prompt;
    effect.fillPrompt(prompt);
    return lines(prompt);
}

// Starts the game clock at 100000 s with the tick at 0, and the list's
// once-a-second check on the same tick.
void startClock() {
    clockTick() = 0;
    GameClock::getInstance().setTickSource(&readClockTick);
    GameClock::getInstance().set(100000);
    DlgBuffer::setTickSource(&readClockTick);
}
void stopClock() {
    GameClock::getInstance().setTickSource(nullptr);
    GameClock::getInstance().reset();
    DlgBuffer::setTickSource(nullptr);
}

// --- VIP streams through the server ------------------------------------------------------

class VipStreams : public BattleGainsFixture {
protected:
    void SetUp() override {
        BattleGainsFixture::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/stringres.xml", kBuffStrings);
        g_StringRes.clear();
        startClock();
    }
    void TearDown() override {
        stopClock();
        CDlgSkill::Destroy();
        BattleGainsFixture::TearDown();
    }
    // The message with a stream of the entries; the stream's declared
    // length may differ from what follows.
    void sendStream(const std::vector<testserver::VipEntry>& entries, int declared = -1) {
        sendBytesStream(testserver::writeVipStream(entries), declared);
    }
    void sendBytesStream(const std::vector<uint8_t>& stream, int declared = -1) {
        const size_t length = declared < 0 ? stream.size() : size_t(declared);
        send("send game VIP_DATA length=" + std::to_string(length) + " tail=\"" + testserver::tailText(stream) + "\"");
        handledSoFar();
    }
    // The client handles the server's records in the order they come: once
    // a skill list sent after them (its one skill's id counting up) is on
    // the skill page, every record before it has been handled.
    void handledSoFar() {
        const uint16_t mark = ++marks_;
        send("send game SKILL_LIST count=1 tail=\"" +
             testserver::tailText({0, uint8_t(mark), uint8_t(mark >> 8), 1, 0, 0, 0, 0}) + "\"");
        ASSERT_TRUE(pollUntil([&] {
            const ActionBarInfo* first = CDlgSkill::GetInstance()->getSkill(0);
            return first != nullptr && first->_wSkillId == mark;
        }));
    }
    uint16_t marks_ = 0;
    static DlgBuffer& buffs() { return *DlgBuffer::getInstance(); }
    static bool listed(uint32_t type) {
        for (BuffData* effect : buffs().shownList())
            if (effect == buffs().getVIPData(type)) return true;
        return false;
    }
};

TEST_P(VipStreams, ADoubleExperienceHourIsActiveUntilTheClockPassesIt) {
    sendStream({{2, 3600, 2}});
    VIPDataClient* entry = buffs().getVIPData(2);
    EXPECT_EQ(entry->m_dwValue1, 103600u);
    EXPECT_EQ(entry->m_dwValue2, 2u);
    EXPECT_TRUE(listed(2));
    EXPECT_EQ(promptOf(*entry), (std::vector<std::string>{"exp x2 for 01:00:00"}));
    ASSERT_NE(buffs().cell(0), nullptr);
    EXPECT_TRUE(buffs().cell(0)->isShown());
    EXPECT_FALSE(buffs().cell(1)->isShown());

    // The end time itself still counts; one second past it the next whole
    // second's check drops the entry and its rate.
    buffs().checkBuffs(false);  // starts the check's interval
    clockTick() = 3600 * 1000;
    buffs().checkBuffs(false);
    EXPECT_TRUE(listed(2));
    clockTick() = 3601 * 1000;
    buffs().checkBuffs(false);
    EXPECT_FALSE(listed(2));
    EXPECT_EQ(entry->m_dwValue2, 0u);
    EXPECT_FALSE(buffs().cell(0)->isShown());
}

TEST_P(VipStreams, AutoReviveChargesOutsideAndDuringABattle) {
    sendStream({{14, 3, 0}});
    EXPECT_EQ(buffs().getVIPData(14)->m_dwValue1, 3u);
    EXPECT_TRUE(listed(14));
    EXPECT_EQ(promptOf(*buffs().getVIPData(14)), (std::vector<std::string>{"3 revivals"}));

    // During a battle the new count waits for the result dialog.
    startBattle();
    fightEnded();
    sendStream({{14, 5, 0}});
    EXPECT_EQ(buffs().getVIPData(14)->m_dwValue1, 3u);
    EXPECT_TRUE(DlgBattleResult::getInstance()->pendingAutoRevive());
    // An automatic revival played meanwhile takes one charge.
    clearChatLines();
    buffs().onAutoRevive();
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"revived"}));
    EXPECT_EQ(buffs().getVIPData(14)->m_dwValue1, 2u);
    // The result applies the held count when it shows.
    leaveBattle();
    frames(4, 0.5f);
    EXPECT_FALSE(DlgBattleResult::getInstance()->pendingAutoRevive());
    EXPECT_EQ(buffs().getVIPData(14)->m_dwValue1, 5u);
}

TEST_P(VipStreams, ARevivalWithoutChargesOnlyShowsTheHint) {
    clearChatLines();
    buffs().onAutoRevive();
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"revived"}));
    EXPECT_EQ(buffs().getVIPData(14)->m_dwValue1, 0u);
    EXPECT_TRUE(buffs().shownList().empty());
}

TEST_P(VipStreams, EncounterRateShowsUnlessItIsOneAndTypeTwentySevenNever) {
    const struct {
        uint8_t type;
        uint32_t second;
        bool shown;
    } cases[] = {{18, 1, false}, {18, 2, true}, {27, 5, false}, {27, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.second));
        sendStream({});  // all cleared first
        buffs().checkBuffs(true);
        clockTick() += 1000;
        buffs().checkBuffs(true);
        ASSERT_TRUE(buffs().shownList().empty());
        sendStream({{c.type, 600, c.second}});
        EXPECT_EQ(listed(c.type), c.shown);
    }
}

TEST_P(VipStreams, ARefusedTypeOrACutEntryEndsTheStreamAfterTheGoodEntries) {
    ScopedLogCapture log;
    std::vector<uint8_t> stream = testserver::writeVipStream({{0, 50, 0}, {2, 60, 3}});
    stream.push_back(40);
    const std::vector<uint8_t> after = testserver::writeVipStream({{1, 70, 0}});
    stream.insert(stream.end(), after.begin(), after.end());
    sendBytesStream(stream);
    EXPECT_EQ(buffs().getVIPData(0)->m_dwValue1, 50u);
    EXPECT_EQ(buffs().getVIPData(2)->m_dwValue1, 100060u);
    EXPECT_EQ(buffs().getVIPData(1)->m_dwValue1, 0u);
    EXPECT_EQ(log.count("[VIPData::getBuffBehavior]nBuffType=40 "), 1);
    EXPECT_TRUE(listed(0));
    EXPECT_TRUE(listed(2));

    // The last entry cut short: the entries before it count, it does not.
    std::vector<uint8_t> cut = testserver::writeVipStream({{1, 80, 0}, {13, 9, 9}});
    cut.resize(cut.size() - 3);
    sendBytesStream(cut);
    EXPECT_EQ(buffs().getVIPData(1)->m_dwValue1, 80u);
    EXPECT_EQ(buffs().getVIPData(13)->m_dwValue1, 0u);
}

TEST_P(VipStreams, TheStreamIsReadOnlyAsFarAsTheMessageReaches) {
    // The message claims 60 bytes of stream and carries 5: the one entry
    // is read, nothing past the message. Its 12 extra inventory slots open
    // the inventory's second page.
    CDlgItem* inventory = CDlgItem::GetInstance();
    ASSERT_NE(inventory->getPageTab(1), nullptr);
    EXPECT_FALSE(inventory->getPageTab(1)->isShown());
    sendStream({{9, 12, 0}}, 60);
    EXPECT_EQ(buffs().getVIPData(9)->m_dwValue1, 12u);
    EXPECT_EQ(inventory->getCapacity(), CDlgItem::kPageSlots + 12);
    EXPECT_TRUE(inventory->getPageTab(1)->isShown());
    EXPECT_FALSE(inventory->getPageTab(2)->isShown());
    // A message too short for its own length word is refused.
    EXPECT_EQ(buffs().onVipData(std::vector<uint8_t>{0x48, 0x02, 5}.data(), 3), -1);
}

TEST_P(VipStreams, AnEmptyStreamClearsEveryEntryAndTheListLeavesAtTheNextCheck) {
    sendStream({{0, 50, 0}, {14, 2, 0}, {9, 30, 0}});
    ASSERT_TRUE(listed(0));
    sendStream({});
    for (uint32_t type = 0; type < 37; ++type) {
        EXPECT_EQ(buffs().getVIPData(type)->m_dwValue1, 0u) << type;
        EXPECT_EQ(buffs().getVIPData(type)->m_dwValue2, 0u) << type;
        EXPECT_EQ(buffs().getVIPData(type)->m_nBase, -1) << type;
    }
    // The icons stay until the check.
    EXPECT_TRUE(listed(0));
    EXPECT_TRUE(buffs().cell(0)->isShown());
    buffs().checkBuffs(false);
    clockTick() += 1000;
    buffs().checkBuffs(false);
    EXPECT_TRUE(buffs().shownList().empty());
    EXPECT_FALSE(buffs().cell(0)->isShown());
}

INSTANTIATE_TEST_SUITE_P(Headless, VipStreams, ::testing::Values(false));

// --- the list's own rules ------------------------------------------------------------------

// An effect the case switches off.
class Switch : public BuffData {
public:
    bool isValid(uint8_t&) override { return on; }
    bool fillPrompt(vexel::engine::QePrompt&) override { return false; }
    uint16_t getIcon() const override { return 2; }
    bool on = true;
};

class BuffList : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/stringres.xml", kBuffStrings);
        g_StringRes.clear();
        startClock();
        refreshes() = {};
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "buffCounts = {} function LuaBufferRefresh(n) buffCounts[#buffCounts + 1] = n end"));
    }
    void TearDown() override {
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("buffCounts = nil LuaBufferRefresh = nil");
        DlgBuffer::Destroy();
        stopClock();
        GameScreen::TearDown();
    }
    static std::vector<int>& refreshes() {
        static std::vector<int> counts;
        return counts;
    }
    static int lastCount() {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        lua_getglobal(L, "buffCounts");
        const int n = int(lua_objlen(L, -1));
        int last = -1;
        if (n > 0) {
            lua_rawgeti(L, -1, n);
            last = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return last;
    }
};

TEST_P(BuffList, OneEntryPerEffectAtMostThirtySevenAndTheVipEntriesByType) {
    DlgBuffer& list = *DlgBuffer::getInstance();
    Switch effects[38];
    EXPECT_TRUE(list.addBuff(&effects[0], true));
    EXPECT_FALSE(list.addBuff(&effects[0], true));
    EXPECT_FALSE(list.addBuff(nullptr, true));
    EXPECT_EQ(list.shownList().size(), 1u);
    EXPECT_EQ(lastCount(), 1);
    for (int i = 1; i < 37; ++i) EXPECT_TRUE(list.addBuff(&effects[i], false)) << i;
    EXPECT_FALSE(list.addBuff(&effects[37], true));
    list.updateBuff();
    EXPECT_EQ(lastCount(), 37);
    EXPECT_TRUE(list.cell(36)->isShown());
    ASSERT_NE(list.getVIPData(36), nullptr);
    EXPECT_EQ(list.getVIPData(36)->m_nType, 36);
    EXPECT_EQ(list.getVIPData(37), nullptr);
    // Removing takes every occurrence and redraws.
    list.removeBuff(&effects[0]);
    EXPECT_EQ(lastCount(), 36);
    EXPECT_FALSE(list.cell(36)->isShown());
    list.reset();
    EXPECT_TRUE(list.shownList().empty());
    EXPECT_TRUE(list.cell(35)->isShown());  // no redraw until the next one
}

TEST_P(BuffList, TheCheckRunsOnceAWholeSecondAndDropsWhatEnded) {
    DlgBuffer& list = *DlgBuffer::getInstance();
    Switch lasting, ending;
    list.addBuff(&lasting, false);
    list.addBuff(&ending, true);
    list.checkBuffs(false);  // starts the interval
    ending.on = false;
    clockTick() = 999;
    list.checkBuffs(false);
    EXPECT_EQ(list.shownList().size(), 2u);
    clockTick() = 1000;
    list.checkBuffs(false);
    EXPECT_EQ(list.shownList(), (std::list<BuffData*>{&lasting}));
    // Within the next second nothing is checked, even everything.
    clockTick() = 1500;
    list.checkBuffs(true);
    EXPECT_EQ(list.shownList().size(), 1u);
    clockTick() = 2000;
    list.checkBuffs(true);
    EXPECT_TRUE(list.shownList().empty());
}

TEST_P(BuffList, AnEndedVipBonusIsTakenFromTheEquipment) {
    const tarrow::PlayerDataPolicy* policy = CDlgEquip::GetInstance()->getPolicy(false);
    ASSERT_NE(policy, nullptr);
    DlgBuffer& list = *DlgBuffer::getInstance();
    std::vector<uint8_t> message = {0x48, 0x02, 9, 0, 28, 0, 0, 0, 0, 5, 0, 0, 0};
    vexel::netio::putLE32(message.data() + 5, 10);
    ASSERT_EQ(list.onVipData(message.data(), uint32_t(message.size())), 0);
    EXPECT_EQ(policy->getBonus(28), 5) << "the equipment's strength bonus";
    EXPECT_EQ(promptOf(*list.getVIPData(28)), (std::vector<std::string>{"strength +5 for 00:10"}));
    list.checkBuffs(false);
    clockTick() = 11000;
    list.checkBuffs(false);
    EXPECT_EQ(policy->getBonus(28), 0) << "taken back when the entry ends";
    EXPECT_TRUE(list.shownList().empty());
}

TEST_P(BuffList, PromptsOfTheKindsOfValues) {
    DlgBuffer& list = *DlgBuffer::getInstance();
    const uint32_t now = GameClock::now();
    const struct {
        uint32_t type, first, second;
        std::vector<std::string> lines;
        bool filled;
    } cases[] = {
        {19, now + 61, 3, {"fishing 300% for 01:01"}, true},
        {13, 40, 7, {"pet 40/7"}, true},
        {8, now + 5, now + 3700, {"attacker 00:05", "defender 01:01:40"}, true},
        {8, now, now, {}, true},
        {10, 5, 0, {}, false},
        // A text whose conversions do not fit its values adds nothing.
        {0, 5, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        VIPDataClient* entry = list.getVIPData(c.type);
        entry->m_dwValue1 = c.first;
        entry->m_dwValue2 = c.second;
        vexel::engine::QePrompt prompt;
        EXPECT_EQ(entry->fillPrompt(prompt), c.filled);
        EXPECT_EQ(lines(prompt), c.lines);
    }
}

TEST_P(BuffList, QuestAndTimedEffects) {
    // Task 44 of the quest log ("Wolves" in the scripts) must be done by
    // now, 100000 s on the game clock: its time is up.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "Task = { findByID = function(id) if id == 44 then return { _nID = 44, _sName = 'Wolves' } end end }"));
    TaskData task{};
    task.id = 44;
    task.timeType = 1;
    task.time = 100000;
    CQuestManage* quests = CQuestManage::GetInstance();
    ASSERT_GE(quests->tasks().addMember(task, false), 0);
    QuestBuffData quest(44, DlgBuffer::kQuestIcon);
    uint8_t vipType = 0;
    EXPECT_FALSE(quest.isValid(vipType));
    EXPECT_EQ(promptOf(quest), (std::vector<std::string>{"quest Wolves", "time is up"}));
    EXPECT_TRUE(quest.isQuestBuff());
    // Not active: not taken into the list.
    DlgBuffer::getInstance()->addQuestBuff(44);
    EXPECT_TRUE(DlgBuffer::getInstance()->questBuffs().empty());
    // Ninety seconds more: the effect is listed.
    quests->tasks().getMemberPtr(quests->findTask(44))->time = 100090;
    DlgBuffer::getInstance()->addQuestBuff(44);
    EXPECT_EQ(DlgBuffer::getInstance()->shownList().size(), 1u);
    EXPECT_EQ(DlgBuffer::getInstance()->questBuffs().count(44), 1u);

    // A timed effect's text is shown as it is, never read as a format.
    TimeBuffData timed("50%s off %n now", 120);
    EXPECT_EQ(timed.endTime(), 100120u);
    EXPECT_TRUE(timed.isValid(vipType));
    EXPECT_EQ(timed.getIcon(), 1);
    EXPECT_EQ(promptOf(timed), (std::vector<std::string>{"50%s off %n now", "02:00"}));
    clockTick() = 120000;
    EXPECT_FALSE(timed.isValid(vipType));
    CQuestManage::Destroy();
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil");
}

TEST_P(BuffList, TheIconFile) {
    const struct {
        const char* what;
        const char* body;
        uint16_t icon0, icon1, icon5;
        const char* logged;
    } cases[] = {
        {"icons by id", "<root><buff id=\"0\" icon=\"3\"/><buff id=\"5\" icon=\"9\"/><buff id=\"1\"/></root>", 3, 0, 9,
         nullptr},
        {"id 37 stops the file", "<root><buff id=\"0\" icon=\"3\"/><buff id=\"37\" icon=\"4\"/><buff id=\"5\" icon=\"9\"/></root>",
         3, 0, 0, "[DlgBuffer::loadBuffInfo]: invalid id=37 in /data/config/vipbuffinfo.xml"},
        {"no root", "<buffs><buff id=\"0\" icon=\"3\"/></buffs>", 0, 0, 0,
         "[DlgBuffer::loadBuffInfo]: lpRoot == NULL </data/config/vipbuffinfo.xml>."},
        {"not XML", "<<<", 0, 0, 0, "[DlgBuffer::loadBuffInfo]: lpRoot == NULL </data/config/vipbuffinfo.xml>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DlgBuffer::Destroy();
        host_.write("config/vipbuffinfo.xml", std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n") + c.body);
        ScopedLogCapture log;
        DlgBuffer* list = DlgBuffer::getInstance();
        EXPECT_EQ(list->getVIPData(0)->getIcon(), c.icon0);
        EXPECT_EQ(list->getVIPData(1)->getIcon(), c.icon1);
        EXPECT_EQ(list->getVIPData(5)->getIcon(), c.icon5);
        if (c.logged != nullptr) {
            EXPECT_EQ(log.count(c.logged), 1);
        }
    }
    DlgBuffer::Destroy();
    std::filesystem::remove(host_.path() / "config/vipbuffinfo.xml");
    ScopedLogCapture log;
    EXPECT_EQ(DlgBuffer::getInstance()->getVIPData(0)->getIcon(), 0);
    EXPECT_EQ(log.count("[DlgBuffer::loadBuffInfo]open /data/config/vipbuffinfo.xml failed"), 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, BuffList, ::testing::Values(false));

// --- the stored stream's times ---------------------------------------------------------

TEST(VipStoredStream, OnlyTheDoubleTimeTypeIsConvertedAndACutEntryIsLogged) {
    startClock();
    ScopedLogCapture log;
    std::vector<uint8_t> stream = testserver::writeVipStream({{8, 100, 200}, {2, 300, 4}, {9, 5, 0}, {8, 7, 8}});
    const std::vector<uint8_t> original = stream;
    tarrow::VIPData::toDB(stream.data(), uint32_t(stream.size()));
    auto value = [&](size_t at) { return vexel::netio::getLE32(stream.data() + at); };
    EXPECT_EQ(value(1), 100100u);
    EXPECT_EQ(value(5), 100200u);
    EXPECT_EQ(value(10), 300u);  // type 2 is only stepped over
    EXPECT_EQ(value(14), 4u);
    EXPECT_EQ(value(24), 100007u);
    EXPECT_EQ(log.lines.size(), 0u);
    tarrow::VIPData::fromDB(stream.data(), uint32_t(stream.size()));
    EXPECT_EQ(stream, original);

    // The last entry claims more than remains: the complete ones are
    // converted, the cut one is left and logged.
    std::vector<uint8_t> cut = testserver::writeVipStream({{8, 1, 2}, {8, 3, 4}});
    cut.resize(cut.size() - 2);
    tarrow::VIPData::toDB(cut.data(), uint32_t(cut.size()));
    EXPECT_EQ(vexel::netio::getLE32(cut.data() + 1), 100001u);
    EXPECT_EQ(vexel::netio::getLE32(cut.data() + 10), 3u);
    EXPECT_EQ(log.count("[VIPData::toDB]VIP"), 1);
    tarrow::VIPData::fromDB(cut.data(), uint32_t(cut.size()));
    EXPECT_EQ(log.count("[VIPData::fromDB]VIP"), 1);
    stopClock();
}

TEST(VipBehaviour, TheTableOfTypes) {
    const struct {
        int32_t first, last, mask, size;
    } rows[] = {{0, 1, 8, 4}, {2, 7, 10, 8}, {8, 8, 24, 8}, {9, 12, 0, 4}, {13, 14, 8, 8}, {15, 35, 10, 8}, {36, 36, 8, 4}};
    for (const auto& row : rows) {
        for (int32_t type = row.first; type <= row.last; ++type) {
            int32_t mask = 0, size = 0;
            EXPECT_TRUE(tarrow::VIPData::getBuffBehavior(type, mask, size)) << type;
            EXPECT_EQ(mask, row.mask) << type;
            EXPECT_EQ(size, row.size) << type;
            EXPECT_EQ(uint32_t(size), testserver::vipValueBytes(uint8_t(type))) << type;
        }
    }
    for (int32_t type : {-1, 37, 255}) {
        int32_t mask = 0, size = 0;
        EXPECT_FALSE(tarrow::VIPData::getBuffBehavior(type, mask, size));
        EXPECT_EQ(mask, -1);
        EXPECT_EQ(size, -1);
    }
}

}  // namespace
}  // namespace ferro::test
