// The user's script data and checks with a real Lua state, and its
// text-message settings: the whole record from the server (761) and each
// change sent as its request, through the protocol test server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/characters/UserFixture.h"
#include "game/data/GameClock.h"
#include "game/data/PlayerData.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// The tests set up the state that the user's checks read, namely Lua tables, the player's record,
// friends, teams and the clock, and then ask the check for its answer at and beside its limits.
// The text-message tests go the other way and compare the bytes of each request. Much of this
// state sits in singletons and in the shared Lua state, so it is put back in TearDown or by a
// guard within the test.
class UserScript : public UserFixture {
protected:
    void TearDown() override {
        // The table is a Lua global and the friends live in the friend dialog, so both are dropped
        // before the base tears down. Otherwise a later test would find them.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("ext = nil");
        CDlgSoce_Friend::Destroy();
        UserFixture::TearDown();
    }
    // The own player's record, which the equipment dialog keeps.
    static tarrow::PlayerData& playerRecord() { return *CDlgEquip::GetInstance()->getPlayerData(); }
    // A friend of a database id in the friend list, with the favor toward
    // that friend and the friend's toward the user.
    static void befriend(int32_t dbid, uint16_t towardOther, uint16_t towardSelf) {
        tarrow::FriendCard card{};
        card.nDBID = dbid;
        card.wFavorToOther = towardOther;
        card.wFavorToSelf = towardSelf;
        // The handler takes a whole message, a two-byte id and then the card. The vector starts as
        // zeros and the id stays so, because the handler is called directly and not chosen by id.
        std::vector<uint8_t> added(2 + sizeof card);
        std::memcpy(added.data() + 2, &card, sizeof card);
        ASSERT_EQ(CDlgSoce_Friend::GetInstance()->OnA2CFriendAdd(added.data(), uint32_t(added.size())), 0);
    }
    static luabind::object global(const char* name) {
        return vexel::kernel::l3Kernel_GetLuaManager()->getGlobal()[name];
    }
    // A team the world keeps of players in view (places as given, a zero
    // key leaving its place empty), the user at its own place.
    void team(const std::vector<uint32_t>& keys, int32_t userPlace) {
        // The same team id is used again and again, so the call may return the team of an earlier
        // one; reset() empties it before the new places are set.
        CClientTeam* made = world().getOrCreateTeam(rvMPID(901, 0));
        made->reset(rvMPID(901, 0));
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != 0) made->setMemberId(int32_t(i), rvMPID(keys[i], 0));
        // Set last, so the user replaces whoever was given its place: team({40}, 0) leaves the
        // user alone as leader. In team({40, 41, 0, 77}, 2) the user fills the gap between 41 and
        // 77.
        made->setMemberId(userPlace, user()->MPID());
        user()->setTeam(made);
    }
};

TEST_P(UserScript, ExtensionValuesReadNumbersAndBooleans) {
    enterWorld();
    ScopedLogCapture log;
    // Without a table the answer is 0, the same as for a missing key. The log line is what tells
    // the two apart.
    EXPECT_EQ(user()->getDataExtValue("_wStr"), 0);
    EXPECT_EQ(log.count("[CClientCharUser::getDataExtValue]: _objExt not exist or is not a table!"), 1);
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "ext = {yes = true, no = false, real = 7.9, minus = -2.5, text = '12'}"));
    user()->setExtObj(luabind::object(global("yes")));
    EXPECT_EQ(user()->getDataExtValue("yes"), 0) << "a boolean is no table and is ignored";
    EXPECT_EQ(log.count("_objExt not exist"), 2);
    user()->setExtObj(luabind::object(global("ext")));
    struct Case {
        const char* key;
        int32_t value;
    };
    // Numbers are cut toward zero, so 7.9 gives 7 and -2.5 gives -2, not -3. The string '12' is
    // not turned into a number and reads as 0, like a key that does not exist.
    for (const Case& c : {Case{"yes", 1}, Case{"no", 0}, Case{"real", 7}, Case{"minus", -2}, Case{"text", 0},
                          Case{"missing", 0}})
        EXPECT_EQ(user()->getDataExtValue(c.key), c.value) << c.key;
    // The GUI variant reads a table of its own. Setting the other one does not fill it, so it
    // still answers 0 and logs.
    EXPECT_EQ(user()->getDataExtValue4GUI("yes"), 0);
    EXPECT_EQ(log.count("[CClientCharUser::getDataExtValue4GUI]: _objExt4GUI not exist"), 1);
    // The table stays the scripts' own: a change there reads through.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("ext.real = 3"));
    EXPECT_EQ(user()->getDataExtValue("real"), 3);
}

TEST_P(UserScript, FameAndReputationRanges) {
    enterWorld();
    struct Case {
        int32_t fame, min, max;
        bool ok;
    };
    // Both limits are inclusive, and a maximum of 0 means no upper limit: 5000 passes with (100,
    // 0), while 201 fails with (100, 200).
    for (const Case& c : {Case{100, 100, 0, true}, Case{5000, 100, 0, true}, Case{99, 100, 0, false},
                          Case{200, 100, 200, true}, Case{201, 100, 200, false}}) {
        // One number is written to both places, the four bytes at offset 132 for the fame and
        // nReputation for the reputation, so a single table serves the two checks.
        std::memcpy(reinterpret_cast<uint8_t*>(&playerRecord()) + 132, &c.fame, 4);
        playerRecord().nReputation = c.fame;
        EXPECT_EQ(user()->checkFamous(c.min, c.max), c.ok) << c.fame;
        EXPECT_EQ(user()->checkReputation(c.min, c.max), c.ok) << c.fame;
    }
}

TEST_P(UserScript, TheFatigueStateOfTheTimePlayedAndTheClientMapOfAServerMap) {
    enterWorld();
    GameClock& clock = GameClock::getInstance();
    // The tick stands still at 5000, so the clock keeps the 100000 set next. The time played is
    // then exact, and a limit can be tested to the unit.
    clock.setTickSource([]() -> uint32_t { return 5000; });
    clock.set(100000);
    FatigueSettings& settings = FatigueSettings::getInstance();
    // The clock and the settings are shared by the whole process. The guard copies the settings
    // before they are overwritten below, and its destructor puts them and the clock back even when
    // an assertion leaves the test early.
    struct Restore {
        FatigueSettings& settings;
        FatigueSettings saved;
        ~Restore() {
            settings = saved;
            GameClock::getInstance().reset();
            GameClock::getInstance().setTickSource(nullptr);
        }
    } restore{settings, settings};
    // The thresholds below are the built-in ones; the sample client's
    // scripts (run by other cases in this process) set the server's own.
    settings = FatigueSettings{};
    struct Case {
        uint8_t flag;
        int64_t played;
        int32_t type;
    };
    // The rows sit on both sides of each limit: 10799 is still normal and 10800 is reduced, 17999
    // is reduced and 18000 is exhausted. With the flag at 0 even 20000 counts as normal. The last
    // value does not fit a signed 32-bit number, so the difference has to be taken in 64 bits.
    for (const Case& c : {Case{0, 20000, FATIGUE_TYPE_NORMAL}, Case{1, 10799, FATIGUE_TYPE_NORMAL},
                          Case{1, 10800, FATIGUE_TYPE_DE}, Case{1, 17999, FATIGUE_TYPE_DE},
                          Case{1, 18000, FATIGUE_TYPE_NO}, Case{1, 4000000000LL, FATIGUE_TYPE_NO}}) {
        playerRecord().bFatigue = c.flag;
        playerRecord().fatigueStart = 100000 - c.played;
        EXPECT_EQ(user()->GetFatigueType(), c.type) << int(c.flag) << " " << c.played;
    }
    // The scripts' thresholds hold.
    settings.timeToReduced = 60;
    settings.timeToExhausted = 120;
    // 90 lies between the new limits 60 and 120. Under the built-in ones it would still be normal,
    // so the answer shows that the changed settings are read.
    playerRecord().fatigueStart = 100000 - 90;
    EXPECT_EQ(user()->GetFatigueType(), FATIGUE_TYPE_DE);

    // The level table of the fixture has map 7 only.
    EXPECT_EQ(user()->GetClientMapFromServer(7), 7);
    EXPECT_EQ(user()->GetClientMapFromServer(8), -1);
}

TEST_P(UserScript, TeamChecks) {
    enterWorld();
    ASSERT_EQ(appear("id_key=40 dbid=517 level=20 grid_x=5 grid_y=4 dest_x=5 dest_y=4"), 0);
    ASSERT_EQ(appear("id_key=41 dbid=588 level=30 grid_x=6 grid_y=4 dest_x=6 dest_y=4"), 0);
    ASSERT_EQ(appear("id_key=42 dbid=612 level=25 grid_x=7 grid_y=4 dest_x=7 dest_y=4"), 0);
    // The class follows the database id here: 566 and 588 count as one class, 612 as another. The
    // levels 20, 22 and 30 give the range checks a lowest and a highest member.
    user()->setDBID(566);
    user()->setLevel(22);
    befriend(588, 10, 30);
    ScopedLogCapture log;

    // Without a team the checks answer false, even for a favor of 0 that any average would reach.
    EXPECT_FALSE(user()->isTeamFavorOk(0));
    EXPECT_FALSE(user()->isTeamMemberClassSame());
    EXPECT_EQ(log.count("[CClientCharUser::isTeamFavorOk]: User has not team!"), 1);
    EXPECT_FALSE(user()->checkTeamLV(1, 0));

    team({40}, 0);  // the user alone, in the leader's place
    EXPECT_FALSE(user()->checkTeamLV(1, 0)) << "a team of one";
    EXPECT_FALSE(user()->isTeamFavorOk(0)) << "no member besides the leader: no favor to average";

    // Leader 517, members 588 (class 5) and the user 566 (class 5).
    team({40, 41}, 2);
    EXPECT_TRUE(user()->isTeamMemberClassSame());
    EXPECT_TRUE(user()->checkTeamLV(20, 30));
    EXPECT_FALSE(user()->checkTeamLV(21, 0)) << "the leader is 20";
    EXPECT_FALSE(user()->checkTeamLV(1, 29)) << "588 is 30";
    EXPECT_TRUE(user()->isTeamMemberCountOk(3, 3));
    EXPECT_FALSE(user()->isTeamMemberCountOk(4, 0));
    // Favor toward oneself: 588 gives 30, the user has no record: (30 + 0) / 2.
    EXPECT_TRUE(user()->isTeamFavorOk(15));
    // The average is exactly 15, so 16 fails. It uses the 30 that 588 feels toward the user; the
    // 10 in the other direction would give 5 and fail above as well.
    EXPECT_FALSE(user()->isTeamFavorOk(16));

    // 612 is of class 6.
    team({40, 42}, 2);
    EXPECT_FALSE(user()->isTeamMemberClassSame());
    // A member out of view.
    team({40, 41, 0, 77}, 2);
    EXPECT_FALSE(user()->isTeamMemberJobSame());
    EXPECT_EQ(log.count("[CClientCharUser::isTeamMemberJobSame]: Find team member(3) failed!"), 1);
    EXPECT_FALSE(user()->checkTeamLV(1, 0));
    EXPECT_EQ(log.count("[CClientCharUser::checkTeamLV]: team'member not find!"), 1);
    user()->setTeam(nullptr);
}

TEST_P(UserScript, TheWholeSettingsRecordAndItsLength) {
    enterWorld();
    send("send game SMS_SETUP area=77 phone=\"555\" open_sms=1 blacklist0=31");
    // The record arrives whole, so the area turning 77 also tells that the phone number and the
    // blacklist are in place.
    ASSERT_TRUE(pollUntil([&] { return user()->getSmsSetup()._smsInfoToFriend._personalInfo.getArea() == 77; }));
    const tarrow::CSmsSetup& sms = user()->getSmsSetup();
    EXPECT_EQ(sms._smsInfoToFriend._personalInfo.getPhoneNumber(), "555");
    EXPECT_TRUE(sms._smsInfoToFriend._personalInfo.getOpenSMS());
    EXPECT_TRUE(sms.inBlacklist(31));

    ScopedLogCapture log;
    for (uint32_t size : {1265u, 1267u}) {
        const auto bytes = record("SMS_SETUP area=9 size=" + std::to_string(size));
        // The handler is called through its table slot, since its return value of -1 cannot be
        // seen from the server's side. The two sizes lie one byte below and one above 1266, so a
        // record too short and one too long are both refused.
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[761];
        uint32_t length = size;
        std::vector<uint8_t> exact = bytes;
        EXPECT_EQ(slot.operation(slot.getter(), nullptr, exact.data(), &length), -1) << size;
    }
    EXPECT_EQ(log.count("[CGame::onA2CSmsSetup]:length of GMA2C_Player_SMS_Setup is wrong"), 2);
    // The refused records carried area 9. That it is still 77 shows the length is checked before
    // anything is stored.
    EXPECT_EQ(user()->getSmsSetup()._smsInfoToFriend._personalInfo.getArea(), 77);
}

TEST_P(UserScript, EachSettingChangeIsSentOnlyWhenItChangedSomething) {
    enterWorld();
    CClientCharUser* u = user();
    // Templates are found by id. With 12 given to one of them, the row with 12 succeeds and the
    // row with 13 finds nothing to change.
    u->getSmsSetup().getSmsTemplate(2)->setID(12);
    struct Case {
        const char* name;
        bool (*change)(CClientCharUser*);
        bool result;
        std::vector<uint8_t> sent;  // empty: nothing
    };
    const std::string phone40(40, '8');
    // The rows hold plain function pointers, so their lambdas cannot capture a local. A static is
    // reachable without a capture.
    static std::string longPhone;
    longPhone = phone40;
    // The request starts with its id, low byte first, and then the length, here 30. The 40 digits
    // are cut to 29 and a closing zero.
    std::vector<uint8_t> phoneRequest = {0xFC, 0x02, 30, 0};
    phoneRequest.insert(phoneRequest.end(), 29, '8');
    phoneRequest.push_back(0);
    // The length 29 is made of 9 bytes for the template id, the flag and the name's size, and 20
    // for the name itself. The 30 letters are cut to 19 and a closing zero.
    std::vector<uint8_t> nameRequest = {0x07, 0x03, 9 + 20, 0, 12, 0, 0, 0, 1, 20, 0, 0, 0};
    nameRequest.insert(nameRequest.end(), 19, 'n');
    nameRequest.push_back(0);
    // The rows run in order on one user and build on each other: "the same area" is refused
    // because the row before set 5, and "unlisted" needs the entry of "blacklisted". Times go out
    // low byte first, so 480, which is 0x01E0, appears as E0 01.
    const Case cases[] = {
        {"area", [](CClientCharUser* x) { return x->smsSetArea(5); }, true, {0xFB, 0x02, 4, 0, 5, 0, 0, 0}},
        {"the same area", [](CClientCharUser* x) { return x->smsSetArea(5); }, false, {}},
        {"a 40-character phone number", [](CClientCharUser* x) { return x->smsSetPhoneNumber(longPhone.c_str()); },
         true, phoneRequest},
        {"an introduction", [](CClientCharUser* x) { return x->smsSetSelfIntroduce("hi"); }, true,
         {0xFD, 0x02, 3, 0, 'h', 'i', 0}},
        {"receiving", [](CClientCharUser* x) { return x->smsSetOpenSMS(true); }, true, {0xFE, 0x02, 1, 0, 1}},
        {"a window opened", [](CClientCharUser* x) { return x->smsSetOpen(3, true); }, true,
         {0x03, 0x03, 2, 0, 3, 1}},
        {"window 5", [](CClientCharUser* x) { return x->smsSetOpen(5, true); }, false, {}},
        {"a start", [](CClientCharUser* x) { return x->smsSetStartTime(3, 480); }, true,
         {0x04, 0x03, 5, 0, 3, 0xE0, 0x01, 0, 0}},
        {"an end", [](CClientCharUser* x) { return x->smsSetEndTime(3, 1020); }, true,
         {0x05, 0x03, 5, 0, 3, 0xFC, 0x03, 0, 0}},
        {"all times", [](CClientCharUser* x) { return x->smsSetAllowAllTime(); }, true, {0x02, 0x03, 0, 0}},
        {"all times again", [](CClientCharUser* x) { return x->smsSetAllowAllTime(); }, false, {}},
        {"blacklisted", [](CClientCharUser* x) { return x->smsAddToBlacklist(31); }, true,
         {0x00, 0x03, 4, 0, 31, 0, 0, 0}},
        {"unlisted", [](CClientCharUser* x) { return x->smsDelFromBlacklist(31); }, true,
         {0x01, 0x03, 4, 0, 31, 0, 0, 0}},
        {"unlisted again", [](CClientCharUser* x) { return x->smsDelFromBlacklist(31); }, false, {}},
        {"a long template name", [](CClientCharUser* x) { return x->smsSetTemplate(12, true, std::string(30, 'n').c_str()); },
         true, nameRequest},
        {"a template of no id", [](CClientCharUser* x) { return x->smsSetTemplate(13, false, "x"); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change(u), c.result);
        const auto got = receivedUpToSentinel();
        if (c.sent.empty()) {
            EXPECT_TRUE(got.empty());
        } else {
            // One change makes exactly one request; the count is asserted first, as got[0] does
            // not exist in an empty list.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], c.sent);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, UserScript, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
