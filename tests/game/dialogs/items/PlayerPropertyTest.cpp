// The own player's property record against the protocol test server: the
// property messages as one table over ids 0 to 62 (the field written, the
// text shown, the script data set, the refused ids logged), the level-up
// hint and the experience around a battle, HP and MP on the page and the
// portrait, the time lock on an injected millisecond clock, string
// properties, the list messages, the switch words and the pet limits.
#include "PropertyFixture.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

// The log's refusal of a property id ("错误的属性", CP936).
const std::string kRefusedLine = "[CDlgEquip::setProperty] \xB4\xED\xCE\xF3\xB5\xC4\xCA\xF4\xD0\xD4";

// The hourly fatigue reminder after a time online.
std::string fatigueReminder(int32_t elapsed) {
    char line[256];
    std::snprintf(line, sizeof line, g_StringRes.GetString("FATIGUE_NORMAL_LOG"),
                  StringRes::Time2String(elapsed));
    return line;
}

std::vector<int32_t>& levelEvents() {
    static std::vector<int32_t> events;
    return events;
}

TEST_P(PropertyServer, EveryPropertyIdWritesItsFieldTextAndScriptDataOrIsRefused) {
    const tarrow::PlayerData& data = *equip_->getPlayerData();
    struct Row {
        int32_t id;
        int32_t value;
        const char* text;      // the page's text of the id, or null
        const char* shows;     // what it shows
        const char* key;       // the script data it sets, or null
        std::function<bool()> field;
    };
    auto none = [] { return true; };
    std::vector<Row> rows = {
        {0, 21, "equip.statictext.str", "21", nullptr, [&] { return data.wStr == 21; }},
        {1, 22, "equip.statictext.vit", "22", nullptr, [&] { return data.wVit == 22; }},
        {2, 23, "equip.statictext.agi", "23", nullptr, [&] { return data.wAgi == 23; }},
        {3, 70000, "equip.statictext.int", "70000", nullptr, [&] { return data.wInt == int16_t(70000); }},
        {4, 12, nullptr, nullptr, nullptr, [&] { return data.wSta == 12 && told() == std::vector<std::string>{"refreshUI"}; }},
        {5, 300, "equip.statictext.atk", "300", "_nAtk", none},
        {6, 31, "equip.statictext.def", "31", "_nDef", none},
        {7, 32, "equip.statictext.skillatk", "32", "_nMAtk", none},
        {8, 33, "equip.statictext.skilldef", "33", "_nMDef", none},
        {9, 34, "equip.statictext.vel", "34", "_wVel", none},
        {10, 35, "equip.statictext.hit", "35", "_wHit", none},
        {11, 36, "equip.statictext.dodge", "36", "_wDodge", none},
        {12, 255, nullptr, nullptr, "_cCStrike", none},
        {13, 51, nullptr, nullptr, "_cCrtAtk", none},
        {14, 7, nullptr, nullptr, "_cBlock", none},
        {15, 4, "equip.statictext.addpoint", "4", nullptr, [&] { return data.wAddPoint == 4; }},
        {16, 40, nullptr, nullptr, "_wStr", none},
        {17, 41, nullptr, nullptr, "_wVit", none},
        {18, 42, nullptr, nullptr, "_wAgi", none},
        {20, 43, nullptr, nullptr, "_wInt", none},
        {21, 12, "equip.label.lvl", "12", nullptr, [&] { return data.Level == 12 && user()->Level() == 12; }},
        {22, 5000, nullptr, nullptr, nullptr, [&] { return data.dwExp == 5000; }},
        {23, 80, "equip.statictext.hpvalue", "80/145", nullptr, [&] { return data.nHP == 80; }},
        {24, 20, "equip.statictext.mpvalue", "20/77", nullptr, [&] { return data.nMP == 20; }},
        {25, 900, "equip.statictext.hpvalue", "80/900", "_nHPMax", none},
        {26, 90, "equip.statictext.mpvalue", "20/90", "_nMPMax", none},
        {27, 2, nullptr, nullptr, "_cAtkType", none},
        {28, 3, nullptr, nullptr, "_cDefType", none},
        {30, 44, nullptr, nullptr, "_cLuck", none},
        {31, 45, nullptr, nullptr, "_wRage", none},
        {32, 5, nullptr, nullptr, "_cRaceID", none},
        {35, 46, nullptr, nullptr, "_wExDmgP", none},
        {36, 47, nullptr, nullptr, "_wExDmgM", none},
        {37, 48, nullptr, nullptr, "_wExCure", none},
        {38, 49, nullptr, nullptr, "_wSfDmgP", none},
        {39, 50, nullptr, nullptr, "_wSfDmgM", none},
        {40, 51, nullptr, nullptr, "_wSfCure", none},
        {41, 2, "equip.label.title", "\xC3\xB0\xCF\xD5\xD5\xDF", nullptr, none},
        {42, 3, nullptr, nullptr, nullptr, [&] { return data.cJob == 3; }},
        {43, 2, "equip.label.rebirth", "2", nullptr,
         [&] { return data.nRebirthTime == 2 && user()->getRebirthCount() == 2; }},
        {45, 9, nullptr, nullptr, nullptr, none},
        {46, 512, nullptr, nullptr, nullptr, [&] { return user()->getSpeed(1) == 2.0f; }},
        {50, 9, nullptr, nullptr, nullptr, none},
        {53, 6, nullptr, nullptr, nullptr, [&] { return data.playerByte == 6 && user()->getDisplayByte() == 6; }},
        {58, -7, "equip.label.RP", "-7", nullptr,
         [&] { return data.nReputation == -7 && user()->getReputation() == -7; }},
        {59, 3, nullptr, nullptr, nullptr, [&] { return data.look[0] == 3 && user()->getLook()[0] == 3; }},
        {60, 4, nullptr, nullptr, nullptr, [&] { return data.look[1] == 4 && user()->getLook()[1] == 4; }},
        // The flag checks the fatigue at once: 5000 s since the start (0)
        // passed the first hourly reminder.
        {61, 1, nullptr, nullptr, nullptr,
         [&] { return data.bFatigue == 1 && shownTexts() == std::vector<std::string>{fatigueReminder(5000)}; }},
        // A new start begins the reminders afresh: the fatigue dialog is
        // told, and no reminder follows within the checks' ten seconds.
        {62, 30, nullptr, nullptr, nullptr,
         [&] {
             return data.fatigueStart == 4970 && told() == std::vector<std::string>{"fatigue changeState"} &&
                    shownTexts().empty();
         }},
    };
    for (const int32_t refused : {19, 29, 33, 34, 44, 47, 48, 49, 51, 52, 55, 56, 63, 100, 127})
        rows.push_back({refused, 1, nullptr, nullptr, nullptr, none});
    // Every id from 0 to 62 is in the table (54 and 57 have cases of their
    // own: 54 is the marker every row waits for).
    std::vector<bool> seen(63, false);
    for (const Row& row : rows)
        if (row.id < 63) seen[size_t(row.id)] = true;
    seen[54] = seen[57] = true;
    for (int32_t id = 0; id < 63; ++id) EXPECT_TRUE(seen[size_t(id)]) << id;

    // The fatigue dialog of the scripts, which the reminders tell of a new
    // state.
    run("DlgFatigue = { changeState = function() told[#told + 1] = 'fatigue changeState' end }");
    const std::set<int32_t> refusedIds = {19, 29, 33, 34, 44, 47, 48, 49, 51, 52, 55, 56, 63, 100, 127};
    // The fatigue start is taken from the game clock at 5000 s.
    GameClock::getInstance().setTickSource([] { return 100u; });
    GameClock::getInstance().set(5000);
    for (const Row& row : rows) {
        SCOPED_TRACE("property " + std::to_string(row.id));
        clearShownTexts();
        told();
        tarrow::PlayerData before = data;
        ScopedLogCapture log;
        sendProperty(row.id, row.value);
        EXPECT_EQ(log.count(kRefusedLine), refusedIds.count(row.id) ? 1 : 0);
        if (refusedIds.count(row.id)) {
            before.property54 = data.property54;  // the marker
            EXPECT_EQ(std::memcmp(&before, &data, sizeof data), 0);
            continue;
        }
        if (row.text != nullptr) {
            EXPECT_EQ(textOf(row.text), row.shows);
        }
        if (row.key != nullptr) {
            EXPECT_EQ(user()->getDataExtValue(row.key), row.value);
        }
        EXPECT_TRUE(row.field());
    }
    // The rates (12 to 14) and the ids without a text wrote none: the
    // strength text still shows what the free points' new allocation (15)
    // read from the record.
    EXPECT_EQ(textOf("equip.statictext.str"), "21");

    // A negative id (its byte above 127) is ignored without a line.
    ScopedLogCapture log;
    tarrow::PlayerData before = data;
    send("send game PLAYER_PROPERTY property=200 value=5 id_key=11 id_index=1");
    settle();
    EXPECT_EQ(log.count("[CDlgEquip::setProperty]"), 0);
    before.property54 = data.property54;
    EXPECT_EQ(std::memcmp(&before, &data, sizeof data), 0);
    GameClock::getInstance().reset();
}

TEST_P(PropertyServer, HpAtZeroStillReachesThePortraitAndTheScriptIdsWriteTheOwnData) {
    sendProperty(25, 500);
    clearShownTexts();
    sendProperty(23, 0);
    EXPECT_EQ(textOf("equip.statictext.hpvalue"), "0/500");
    EXPECT_TRUE(shownTexts().empty()) << "no line for an HP of 0";
    auto* bar = dynamic_cast<vexel::engine::GUI_progressbar*>(control("char.progressbar.hp"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getMax(), 500);
    EXPECT_EQ(bar->getPos(), 0);
    CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
    auto* portraitBar = dynamic_cast<vexel::engine::GUI_progressbar*>(portrait->GetDlgCtrl("portraituser.hp"));
    ASSERT_NE(portraitBar, nullptr);
    EXPECT_EQ(portraitBar->getMax(), 500);
    EXPECT_EQ(portraitBar->getPos(), 0);
    // A negative HP is shown but not given to the portrait.
    portrait->SetHP(7, 9);
    sendProperty(23, -3);
    EXPECT_EQ(textOf("equip.statictext.hpvalue"), "-3/500");
    EXPECT_EQ(portraitBar->getMax(), 9);
    EXPECT_EQ(portraitBar->getPos(), 7);

    // Script data always goes to the own character, even when the message
    // names another player; a player not in view changes nothing.
    send("send game OTHER_APPEAR id_key=40 dbid=777 name=\"Bo\" grid_x=5 grid_y=4 dest_x=5 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(rvMPID(40, 0)) != nullptr; }));
    sendProperty(5, 77, "id_key=40");
    EXPECT_EQ(user()->getDataExtValue("_nAtk"), 77);
    sendProperty(5, 88, "id_key=41");
    EXPECT_EQ(user()->getDataExtValue("_nAtk"), 77);
    // Another player's level and rebirth count are its own.
    sendProperty(21, 30, "id_key=40");
    CClientCharBase* bo = world().FindPlayer(rvMPID(40, 0));
    EXPECT_EQ(bo->Level(), 30);
    EXPECT_EQ(equip_->getPlayerData()->Level, 9);
    // His card is shown; his new rebirth count makes it take his equipment
    // again (a sword he put on meanwhile).
    CDlgInfoCard::showCardOf(rvMPID(40, 0));
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    ASSERT_EQ(card->shownPlayer(), rvMPID(40, 0));
    tarrow::Item sword{};
    sword._nID = kSword;
    sword._cSlot = 7;
    sword._wCountOrEndure = 100;
    *bo->getEquipItem(7) = sword;
    EXPECT_EQ(card->cardItem(7)._nID, 0u);
    sendProperty(43, 3, "id_key=40");
    EXPECT_EQ(static_cast<CClientCharPlayer*>(bo)->getRebirthCount(), 3);
    EXPECT_EQ(equip_->getPlayerData()->nRebirthTime, 0);
    EXPECT_EQ(card->cardItem(7)._nID, kSword);
}

TEST_P(PropertyServer, OneLevelUpShowsTheHintAndPostsTheEventTwoDoNot) {
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();  // only this case's are counted
    levelEvents().clear();
    vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
        2, "levelup", [](const vexel::kernel::CustomEvent& e) { levelEvents().push_back(e.Data1()); });
    const std::string hint = "\xB9\xA7\xCF\xB2\xC4\xE3\xC9\xFD\xB5\xBD\xC1\xCB" "10\xBC\xB6\xA3\xA1";
    clearShownTexts();
    sendProperty(21, 10);
    sendProperty(21, 10);  // no rise: nothing more
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{hint}));
    EXPECT_EQ(levelEvents(), (std::vector<int32_t>{10}));
    EXPECT_EQ(textOf("equip.label.lvl"), "10");
    EXPECT_EQ(user()->Level(), 10);
    EXPECT_EQ(CDlgPortraitUser::GetInstance()->GetDlgCtrl("protraituser.label.level")->getCaption(), "10");
    // Outside a battle the battle result hears nothing of it.
    EXPECT_EQ(equip_->getLevelsGainedInBattle(), 0);
    EXPECT_FALSE(DlgBattleResult::IsCreated());

    // Two levels at once show nothing.
    clearShownTexts();
    sendProperty(21, 12);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(levelEvents(), (std::vector<int32_t>{10}));
    EXPECT_EQ(equip_->getPlayerData()->Level, 12);
    vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(2, "levelup", nullptr);
}

TEST_P(PropertyServer, ExperienceAcrossTwoLevelUpsInABattleCountsBothLevels) {
    sendProperty(22, 50);
    fightInAnnouncedBattle();
    sendProperty(21, 10);
    DlgBattleResult* result = DlgBattleResult::getInstance();
    EXPECT_EQ(result->levelsGained(), 1);
    sendProperty(21, 11);
    EXPECT_EQ(equip_->getLevelsGainedInBattle(), 2);
    EXPECT_EQ(result->levelsGained(), 2);
    EXPECT_EQ(result->expTotal(), 0);
    sendProperty(22, 30);
    const int32_t gain = 30 - 50 + g_ExpTable.getExpInfo(10).exp + g_ExpTable.getExpInfo(9).exp;
    ASSERT_GT(g_ExpTable.getExpInfo(9).exp, 0) << "the sample experience table";
    EXPECT_EQ(result->expTotal(), gain);
    EXPECT_EQ(result->label(DlgBattleResult::kExpLabel)->getCaption(), std::to_string(gain));
    EXPECT_EQ(equip_->getLevelsGainedInBattle(), 0);
    EXPECT_EQ(equip_->getPlayerData()->dwExp, 30);

    // The result now waits for a leader's extra: the next value goes to it
    // as that extra (none for a user without a team: the total stays) and
    // the record keeps its experience.
    ASSERT_TRUE(result->extraExpected());
    sendProperty(22, 120);
    EXPECT_FALSE(result->extraExpected()) << "the extra arrived";
    EXPECT_EQ(result->expTotal(), gain);
    EXPECT_EQ(equip_->getPlayerData()->dwExp, 30);
}

TEST_P(PropertyServer, TheTimeLockEndsOnTheMillisecondClockAcrossItsWrap) {
    tarrow::PlayerData& data = *equip_->getPlayerData();
    setClock(1000);
    sendProperty(57, 30);
    EXPECT_EQ(uint32_t(data.timeLockEnd), 31000u);
    EXPECT_EQ(uint32_t(data.timeLockHold), 0u);
    setClock(30999);
    EXPECT_FALSE(equip_->isTimeLockOver());
    setClock(31000);
    EXPECT_TRUE(equip_->isTimeLockOver());
    data.timeLockHold = 1u;
    EXPECT_FALSE(equip_->isTimeLockOver());
    sendProperty(57, -5);
    EXPECT_EQ(uint32_t(data.timeLockEnd), 0u);
    EXPECT_EQ(uint32_t(data.timeLockHold), 0u);

    // Near the top of the 32-bit clock the end wraps past 0, and so does
    // the clock; the high bits of the 64-bit clock play no part.
    setClock(0x1FFFFF000ull);
    sendProperty(57, 10);
    EXPECT_EQ(uint32_t(data.timeLockEnd), 0xFFFFF000u + 10000u);
    for (const auto& [now, over] : std::vector<std::pair<uint64_t, bool>>{
             {0x1FFFFF000ull, false}, {0x1FFFFFFFFull, false}, {0x200000000ull + 5903, false},
             {0x200000000ull + 5904, true}, {0x200000000ull + 900000, true}}) {
        setClock(now);
        EXPECT_EQ(equip_->isTimeLockOver(), over) << std::hex << now;
    }
}

TEST_P(PropertyServer, StringPropertiesAndTheListMessages) {
    const tarrow::PlayerData& data = *equip_->getPlayerData();
    {
        ScopedLogCapture log;
        equip_->setStringProperty('7', "abcdefghijklmnopqrstu", rvMPID());  // 21 bytes
        EXPECT_EQ(log.count("[CDlgEquip::setProperty] \xD7\xD6\xB7\xFB\xB4\xAE\xB3\xA4\xB6\xC8\xB4\xED\xCE\xF3\xA3\xA1"), 1);
        EXPECT_STREQ(data.text55, "");
        equip_->setStringProperty('9', "x", rvMPID());
        EXPECT_EQ(log.count("[CDlgEquip::setProperty] \xB4\xED\xCE\xF3\xB5\xC4\xCA\xF4\xD0\xD4\xC0\xE0\xD0\xCD"), 1);
    }
    equip_->setStringProperty('8', "abcdefghijklmnopqrst", rvMPID());
    EXPECT_STREQ(data.text56, "abcdefghijklmnopqrst");
    EXPECT_STREQ(user()->getProperty56(), "abcdefghijklmnopqrst");

    // 370 with its second entry cut: the first is taken, the walk stops at
    // the second with a line.
    {
        ScopedLogCapture log;
        send("send game PROPERTY_STRING id_key=11 id_index=1 count=3 tail=\"\\x37\\x04west\\x38\\x09west\"");
        ASSERT_TRUE(pollUntil([&] { return std::string(data.text55) == "west"; }));
        settle();
        EXPECT_EQ(log.count("[CDlgEquip::setStringProperties] entry 1 of 3 runs past the record"), 1);
        EXPECT_STREQ(data.text56, "abcdefghijklmnopqrst");
    }
    // 369: pairs for the own player.
    send("send game PROPERTY_INTEGER id_key=11 id_index=1 tail=\"\\x02\\x00\\x21\\x00\\x00\\x00\\x01\\x22\\x00\\x00\\x00\"");
    ASSERT_TRUE(pollUntil([&] { return data.wVit == 0x22; }));
    EXPECT_EQ(data.wStr, 0x21);

    // 371 with refresh 0 leaves the point display as the allocation has it;
    // with refresh 1 and cancel 1 it starts a new allocation.
    sendProperty(15, 3);
    equip_->addPoint(0);
    ASSERT_EQ(textOf("equip.statictext.addpoint"), "2");
    send("send game PLAYER_PROPERTYS id_key=11 id_index=1 refresh=0 count=1 cancel=1 "
         "tail=\"\\x05\\x2C\\x01\\x00\\x00\"");
    settle();
    EXPECT_EQ(user()->getDataExtValue("_nAtk"), 300);
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "2");
    EXPECT_EQ(equip_->getPendingPoints(0), 1);
    told();
    send("send game PLAYER_PROPERTYS id_key=11 id_index=1 refresh=1 count=1 cancel=1 "
         "tail=\"\\x18\\x0A\\x00\\x00\\x00\"");
    ASSERT_TRUE(pollUntil([&] { return equip_->getPlayerData()->nMP == 10; }));
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "3");
    EXPECT_EQ(equip_->getPendingPoints(0), 0);
    const std::vector<std::string> lua = told();
    EXPECT_NE(std::find(lua.begin(), lua.end(), "CancelAddPoint"), lua.end());
    // A list that runs past its record: the pairs before are applied.
    {
        ScopedLogCapture log;
        send("send game PLAYER_PROPERTYS id_key=11 id_index=1 refresh=1 count=2 cancel=0 "
             "tail=\"\\x06\\x09\\x00\\x00\\x00\\x07\"");
        settle();
        EXPECT_EQ(user()->getDataExtValue("_nDef"), 9);
        EXPECT_EQ(log.count("[CDlgEquip::onA2CPlayerPropertys] entry 1 of 2 runs past"), 1);
    }
    // 585 hands the record to the script data again.
    equip_->getPlayerData()->wStr = 55;
    send("send game UPDATE_DATA_EXT");
    ASSERT_TRUE(pollUntil([&] { return user()->getDataExtValue("_wStr") == 55; }));
}

TEST_P(PropertyServer, SwitchWordsPetLimitsBuffBonusesAndThePlayerIdText) {
    // The switch message: the words go to the record and the pet limits
    // follow the tiers of the second word.
    send("send game SET_SWITCH id_key=11 id_index=1 switches=0x0000000800000001");
    ASSERT_TRUE(pollUntil([&] { return uint32_t(equip_->getPlayerData()->switchWord2) == 8u; }));
    EXPECT_EQ(uint32_t(equip_->getPlayerData()->switchWord1), 1u);
    EXPECT_EQ(textOf("equip.label.drivepet"), "\xBF\xC9\xB4\xF8\xB3\xE8\xCE\xEF" "5\xD6\xBB");
    EXPECT_EQ(textOf("equip.label.explore"),
              "\xBF\xC9\xC5\xC9\xB3\xF6\xCC\xBD\xCF\xD5\xB3\xE8\xCE\xEF" "1\xD6\xBB");
    // Without the scripts' numbers the tier itself shows; the first bit in
    // order counts.
    run("REBIRTH_DRIVE_PET_LIMIT_1 = nil DEFAULT_EXPLORE_PET_LIMIT = nil REBIRTH_EXPLORE_PET_LIMIT_3 = nil");
    equip_->updatePetLimits(0, 0x04 | 0x10 | 0x80);
    EXPECT_EQ(textOf("equip.label.drivepet"), "1");
    EXPECT_EQ(textOf("equip.label.explore"), "3");
    equip_->updatePetLimits(0, 0);
    EXPECT_EQ(textOf("equip.label.explore"), "0");

    // Request 582: the two words as they are.
    equip_->setSwitchFlags(0x11223344u, 0x0000AA55u);
    equip_->sendSwitchFlags();
    expectFromClient("expect game SWITCH_FLAGS switches=0x0000AA5511223344");

    // Buff bonuses 26 to 35 go into both policies; other ids are ignored.
    equip_->setBuffBonus(26, 40);
    equip_->setBuffBonus(35, -2);
    equip_->setBuffBonus(36, 9);
    equip_->setBuffBonus(25, 9);
    for (bool preview : {false, true}) {
        const tarrow::PlayerDataPolicy* policy = equip_->getPolicy(preview);
        EXPECT_EQ(policy->getBonus(26), 40);
        EXPECT_EQ(policy->getBonus(35), -2);
        EXPECT_EQ(policy->getBonus(36), 0);
        EXPECT_EQ(policy->getBonus(25), 0);
        EXPECT_EQ(policy->getDialog(), equip_);
        EXPECT_EQ(policy->getFlag(), 0);
    }

    // The display form of a database id: the job of its leading digit and
    // the student number of the rest.
    struct Case {
        int32_t id;
        const char* text;
    } ids[] = {
        {123456789, "2345\xBD\xEC\xD3\xCE\xCF\xC0 67\xB0\xE0" "89\xBA\xC5"},
        {7, "0\xBD\xEC\xD5\xBD\xCA\xBF 0\xB0\xE0" "7\xBA\xC5"},
        {800000000, "0\xBD\xEC" "0\xB0\xE0" "0\xBA\xC5"},
    };
    for (const Case& c : ids) {
        std::string out;
        CDlgEquip::formatPlayerId(c.id, out);
        EXPECT_EQ(out, c.text) << c.id;
    }
    equip_->refreshInfo();
    EXPECT_EQ(textOf("equip.label.ID"), "123456789");
    EXPECT_EQ(textOf("equip.label.id_detail"), ids[0].text);
    EXPECT_EQ(textOf("equip.label.name"), "Ann");
}

// The portrait's bars right after a full entry, before any property
// message: the maxima follow the entered record (the sample script's
// 100 + 5 per level HP, 50 + 3 per level MP), not what the script data held
// before the entry (zeros, as in a fresh client, here).
TEST_P(PropertyServer, TheEntryHudShowsTheEnteredRecordsBars) {
    run("local d = ClientPlayer_PlayerExtData.data d._nHPMax = 0 d._nMPMax = 0");
    CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
    auto* hp = dynamic_cast<vexel::engine::GUI_progressbar*>(portrait->GetDlgCtrl("portraituser.hp"));
    auto* mp = dynamic_cast<vexel::engine::GUI_progressbar*>(portrait->GetDlgCtrl("portraituser.mp"));
    ASSERT_TRUE(hp != nullptr && mp != nullptr);
    portrait->SetHP(1, 1);
    portrait->SetMP(1, 1);
    send("send game WORLD_LOGIN id_key=11 id_index=1 kind=0 dbid=123456789 name=\"Ann\" level=20 map=7 "
         "grid_x=3 grid_y=4 hp=60 mp=20");
    ASSERT_TRUE(pollUntil([&] { return equip_->getPlayerData()->Level == 20; }));
    EXPECT_EQ(hp->getMax(), 200);
    EXPECT_EQ(hp->getPos(), 60);
    EXPECT_EQ(hp->getCaption(), "60/200");
    EXPECT_EQ(mp->getMax(), 110);
    EXPECT_EQ(mp->getPos(), 20);
    EXPECT_EQ(mp->getCaption(), "20/110");
}

INSTANTIATE_TEST_SUITE_P(Headless, PropertyServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
