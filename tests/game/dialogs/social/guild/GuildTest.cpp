// The guild dialog: rights by own rank, the stable sort and the three index
// spaces, the leave, promote and demote rules, the guild record with its
// default rank names, rank names and the announcement from the server,
// invitations answered out of order, the management page's limits, and the
// bounds of the messages.
#include <array>

#include "engine/gui/popups/MsgBox.h"
#include "game/lua/CommonLua.h"
#include "game/lua/GameLua.h"
#include "game/lua/GameRecordsLua.h"
#include "game/dialogs/social/guild/GuildFixture.h"
#include "library/luabind/luabind.h"

namespace ferro::test {
namespace {

using game::guild::kNoRank;

class GuildTest : public GuildTestBase {};

TEST_P(GuildTest, ButtonsFollowTheRightsOfTheOwnRank) {
    // Bo (rank 2) is selected; the table gives manage, add, kick, promote,
    // demote for each own rank.
    const struct {
        uint8_t own;
        bool manage, add, kick, promote, demote;
    } cases[] = {
        {0, false, false, false, false, false}, {1, false, false, false, false, false},
        {2, false, false, false, false, false}, {3, false, true, false, false, false},
        {4, false, true, false, true, true},    {5, true, true, true, true, true},
        {kNoRank, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.own));
        guild()->resetGuild();
        joinGuild(c.own, {member(21, "Bo", 2, 20)});
        guild()->onSelectMember(rowOf(21));
        ASSERT_EQ(guild()->checkIndex() >= 0 ? int32_t(guild()->members()[size_t(guild()->checkIndex())].nDBID) : 0,
                  21);
        EXPECT_EQ(enabled(guild()->button(CDlgGuild::kBtnManage)), c.manage);
        EXPECT_EQ(enabled(guild()->button(CDlgGuild::kBtnAdd)), c.add);
        EXPECT_EQ(enabled(guild()->button(CDlgGuild::kBtnDel)), c.kick);
        EXPECT_EQ(enabled(guild()->button(CDlgGuild::kBtnAdvance)), c.promote);
        EXPECT_EQ(enabled(guild()->button(CDlgGuild::kBtnReduce)), c.demote);
        EXPECT_EQ(guild()->button(CDlgGuild::kBtnDel)->getCaption(), g_StringRes.GetString("GUILD_KICK"));
    }
    // The user's own row: leave, never promote or demote oneself.
    guild()->resetGuild();
    joinGuild(5, {member(21, "Bo", 4, 20)});
    guild()->onSelectMember(rowOf(1));
    EXPECT_EQ(guild()->button(CDlgGuild::kBtnDel)->getCaption(), g_StringRes.GetString("GUILD_QUIT"));
    EXPECT_TRUE(enabled(guild()->button(CDlgGuild::kBtnDel)));
    EXPECT_FALSE(enabled(guild()->button(CDlgGuild::kBtnAdvance)));
    EXPECT_FALSE(enabled(guild()->button(CDlgGuild::kBtnReduce)));
    // The chairman may kick the vice chairman; the vice chairman may not
    // kick at all.
    guild()->onSelectMember(rowOf(21));
    EXPECT_TRUE(enabled(guild()->button(CDlgGuild::kBtnDel)));
    guild()->resetGuild();
    joinGuild(4, {member(21, "Bo", 1, 20)});
    guild()->onSelectMember(rowOf(21));
    EXPECT_FALSE(enabled(guild()->button(CDlgGuild::kBtnDel)));
}

TEST_P(GuildTest, TheSortIsStableWithNameTiesAndRowsMemberIndexesAndPartsStaySeparate) {
    // Levels 20, 10, 20, 10; ranks 0, 3, 0, 1; jobs 4, 2, 2, 1; "\xB0\xA1"
    // (code page 936) sorts after every ASCII name.
    joinGuild(kNoRank, {member(40, "\xB0\xA1", 0, 20, true, 4), member(30, "Cy", 3, 10, false, 2),
                        member(20, "Al", 0, 20, true, 2), member(10, "Bo", 1, 10, true, 1)});
    ASSERT_NE(guild()->showOffline(), nullptr);
    guild()->showOffline()->setChecked(true);
    const struct {
        int32_t key;
        std::vector<std::string> names;  // all shown: online ones first
    } cases[] = {
        {CDlgGuild::kSortName, {"Al", "Bo", "\xB0\xA1", "Cy"}},
        {CDlgGuild::kSortLevel, {"Bo", "Al", "\xB0\xA1", "Cy"}},
        {CDlgGuild::kSortRank, {"Al", "\xB0\xA1", "Bo", "Cy"}},
        {CDlgGuild::kSortJob, {"Bo", "Al", "\xB0\xA1", "Cy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        guild()->setSortKey(c.key);
        guild()->refreshMembers(-1);
        EXPECT_EQ(shownNames(), c.names);
    }
    // By level: the members are sorted (10 Bo, 10 Cy, 20 Al, 20 the other);
    // Cy (offline, member index 1) is the last row.
    guild()->setSortKey(CDlgGuild::kSortLevel);
    guild()->refreshMembers(-1);
    EXPECT_EQ(guild()->onlineIndexes(), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(guild()->offlineIndexes(), (std::vector<int32_t>{1}));
    EXPECT_EQ(guild()->rows(), (std::vector<int32_t>{0, 2, 3, 1}));
    guild()->onSelectMember(3);
    EXPECT_EQ(guild()->checkIndex(), 1) << "the check index is a member index";
    EXPECT_EQ(colourOf(guild()->column(CDlgGuild::kColName), 3), (std::array<int32_t, 4>{144, 99, 55, 255}));
    // Show-offline off: Cy goes, the online rows keep their order.
    guild()->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, guild()->showOffline()));
    guild()->showOffline()->setChecked(false);
    guild()->refreshMembers(-1);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Bo", "Al", "\xB0\xA1"}));
    EXPECT_EQ(guild()->rows(), (std::vector<int32_t>{0, 2, 3}));
    // A click on the rank header sorts by rank and marks the header yellow.
    guild()->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, guild()->header(CDlgGuild::kColRank)));
    EXPECT_EQ(guild()->sortKey(), CDlgGuild::kSortRank);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Al", "\xB0\xA1", "Bo"}));
}

TEST_P(GuildTest, RankColumnColoursMarkTheChairmanAndTheViceChairman) {
    joinGuild(5, {member(21, "Bo", 4, 20), member(31, "Cy", 0, 12), member(41, "Dee", 4, 9, false)});
    guild()->showOffline()->setChecked(true);
    guild()->refreshMembers(-1);
    vexel::engine::GUI_listbox* ranks = guild()->column(CDlgGuild::kColRank);
    vexel::engine::GUI_listbox* names = guild()->column(CDlgGuild::kColName);
    using C = std::array<int32_t, 4>;
    EXPECT_EQ(colourOf(ranks, rowOf(1)), (C{184, 28, 179, 255}));
    EXPECT_EQ(colourOf(ranks, rowOf(21)), (C{24, 135, 156, 255}));
    EXPECT_EQ(colourOf(ranks, rowOf(31)), (C{255, 255, 255, 255}));
    EXPECT_EQ(colourOf(ranks, rowOf(41)), (C{66, 101, 102, 255}));
    EXPECT_EQ(colourOf(names, rowOf(41)), (C{111, 111, 111, 255}));
    guild()->onSelectMember(rowOf(1));
    EXPECT_EQ(colourOf(ranks, rowOf(1)), (C{246, 59, 240, 255}));
    EXPECT_EQ(colourOf(names, rowOf(1)), (C{255, 126, 0, 255}));
    guild()->onSelectMember(rowOf(41));
    EXPECT_EQ(colourOf(ranks, rowOf(1)), (C{184, 28, 179, 255})) << "the earlier row is plain again";
    EXPECT_EQ(colourOf(ranks, rowOf(41)), (C{96, 134, 136, 255}));
    guild()->onSelectMember(rowOf(21));
    EXPECT_EQ(colourOf(ranks, rowOf(21)), (C{31, 211, 218, 255}));
}

TEST_P(GuildTest, LeavingPromotingAndDemotingFollowTheRules) {
    connectGame();
    if (HasFatalFailure()) return;
    // The chairman cannot leave without a vice chairman: a hint, nothing sent.
    joinGuild(5, {member(21, "Bo", 3, 20), member(31, "Cy", 0, 12)});
    guild()->onSelectMember(-1);
    guild()->onClickLeave();
    EXPECT_EQ(lastLine(), text("GUILD_NEED_VICECHAIRMAN"));
    EXPECT_TRUE(vexel::engine::CMsgBox::openBoxes().empty());
    // Demoting a member of rank 0 sends nothing and disables the button.
    guild()->onSelectMember(rowOf(31));
    guild()->onClickDemoteMem();
    EXPECT_FALSE(enabled(guild()->button(CDlgGuild::kBtnReduce)));
    // Promoting Bo (3) while nobody holds 4 sends 445 with rank 4.
    guild()->onSelectMember(rowOf(21));
    guild()->onClickPromoteMem();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xBD, 0x01, 21, 0, 0, 0, 4}));
    ASSERT_EQ(consume(withHead(448, {21, 0, 0, 0, 4})), 0);
    // With Bo at 4, Cy promoted to 3 and then refused the vice chair.
    ASSERT_EQ(consume(withHead(448, {31, 0, 0, 0, 3})), 0);
    guild()->onSelectMember(rowOf(31));
    guild()->onClickPromoteMem();
    EXPECT_EQ(lastLine(), text("GUILD_VICECHAIRMAN_EXIST"));
    // Demoting Cy sends rank 2; the next record is that one, so the refused
    // promotion sent nothing.
    guild()->onClickDemoteMem();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xBD, 0x01, 31, 0, 0, 0, 2}));
    // Now the chairman may leave: a box whose OK sends 441 mode 1.
    guild()->onSelectMember(rowOf(1));
    guild()->onClickLeave();
    ASSERT_EQ(vexel::engine::CMsgBox::openBoxes().size(), 1u);
    answerOldestBox();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xB9, 0x01, 1}));
    // Kicking Cy: the box names Cy and sends 437 with Cy's id.
    guild()->onSelectMember(rowOf(31));
    guild()->onClickLeave();
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], formatted("GUILD_KICKMEMBER_DLG_CONFIRM", "Cy"));
    answerOldestBox();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xB5, 0x01, 31, 0, 0, 0}));
}

TEST_P(GuildTest, TheFirstViceChairmanSucceedsALeavingChairman) {
    // Members are kept in name order: of the vice chairmen Bo and Cy, Bo
    // comes first and becomes chairman; Ann (rank 0) keeps her rank.
    joinGuild(kNoRank, {member(9, "Zed", 5, 40), member(31, "Cy", 4, 20), member(21, "Bo", 4, 20),
                        member(1, "Ann", 0, 30)});
    ASSERT_EQ(guild()->ownRank(), 0);
    ASSERT_EQ(consume(withHead(444, {9, 0, 0, 0})), 0);
    EXPECT_EQ(guild()->findMemberByDBID(9), nullptr);
    EXPECT_EQ(guild()->findMemberByDBID(21)->cRank, 5);
    EXPECT_EQ(guild()->findMemberByDBID(31)->cRank, 4);
    EXPECT_EQ(guild()->ownRank(), 0);
    EXPECT_EQ(lastLine(), formatted("GUILD_LEAVE_OTHER", "Zed", "Zed"));
    // When the user is the first vice chairman, the user is told and rules.
    guild()->resetGuild();
    joinGuild(kNoRank, {member(9, "Zed", 5, 40), member(1, "Ann", 4, 30), member(21, "Bo", 4, 20)});
    ASSERT_EQ(consume(withHead(444, {9, 0, 0, 0})), 0);
    EXPECT_EQ(guild()->ownRank(), 5);
    EXPECT_EQ(guild()->findMemberByDBID(21)->cRank, 4);
    const auto lines = mainLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(unmarked(lines[lines.size() - 2]), text("GUILD_BECOME_CHAIRMAN"));
    // The user leaving empties the guild.
    ASSERT_EQ(consume(withHead(444, {1, 0, 0, 0})), 0);
    EXPECT_FALSE(guild()->isJoinedGuild());
    EXPECT_EQ(guild()->ownRank(), kNoRank);
    EXPECT_TRUE(guild()->members().empty());
    EXPECT_EQ(chatRecord().user->getGuildName(), "");
}

TEST_P(GuildTest, GuildDataFillsEmptyRankNamesWithTheDefaultsCutTo14Bytes) {
    player("Ann", 11, 1, true);
    // One byte short of the whole message: refused, nothing changes.
    std::vector<uint8_t> data = guildData(900, "Owls", 0, 0, "Hello", {"", "", "Boss"});
    EXPECT_EQ(consume(std::vector<uint8_t>(data.begin(), data.end() - 1)), -1);
    EXPECT_FALSE(guild()->isJoinedGuild());
    ASSERT_EQ(consume(data), 0);
    EXPECT_TRUE(guild()->isJoinedGuild());
    EXPECT_EQ(guild()->getGuildName(), "Owls");
    EXPECT_EQ(chatRecord().user->getGuildName(), "Owls");
    // "新入帮的普通帮众" is 16 bytes: 7 characters fit; "1级高级帮众成员" is
    // 15: the 14th byte would split a character, so 13 are kept.
    EXPECT_EQ(guild()->rankName(0), cp936("新入帮的普通帮"));
    EXPECT_EQ(guild()->rankName(1), cp936("1级高级帮众成"));
    EXPECT_EQ(guild()->rankName(2), "Boss");
    EXPECT_EQ(guild()->rankName(5), g_StringRes.GetString("GUILD_RANK_MASTER"));
    EXPECT_EQ(guild()->rankName(6), "") << "ranks 6 and 7 stay as sent";
    EXPECT_EQ(guild()->announceBox()->getCaption(), "Hello");
    EXPECT_TRUE(guild()->members().empty()) << "the record leaves the members alone";
    EXPECT_EQ(CDlgGuild::userGuildId(), 900u);
}

TEST_P(GuildTest, RankNamesAreBoundedAndOutOfRangeRanksRefused) {
    joinGuild(5, {});
    const std::string before = guild()->rankName(0);
    EXPECT_EQ(consume(withHead(475, {6, 2, 0, 'A', 'B'})), -1);
    EXPECT_EQ(guild()->rankName(0), before);
    // Rank 0 is the sixth rank from the top.
    ASSERT_EQ(consume(withHead(475, {0, 2, 0, 'A', 'B'})), 0);
    EXPECT_EQ(guild()->rankName(0), "AB");
    EXPECT_EQ(lastLine(), formatted("GUILD_RANKNAME_CHANGE", 6, "AB"));
    // A stated length past the message reads only what the message holds.
    ASSERT_EQ(consume(withHead(475, {1, 100, 0, 'X', 'Y', 'Z'})), 0);
    EXPECT_EQ(guild()->rankName(1), "XYZ");
    // Sixteen bytes of two-byte characters keep 14.
    std::vector<uint8_t> body{5, 16, 0};
    const std::string chief = cp936("大大大大大大大大");
    body.insert(body.end(), chief.begin(), chief.end());
    ASSERT_EQ(consume(withHead(475, body)), 0);
    EXPECT_EQ(guild()->rankName(5), cp936("大大大大大大大"));
    EXPECT_EQ(lastLine(), formatted("GUILD_RANKNAME_CHANGE_CHAIRMAN", cp936("大大大大大大大").c_str()));
}

TEST_P(GuildTest, TheAnnouncementShowsThroughTheDismissalTextWhileADismissalWaits) {
    player("Ann", 11, 1, true);
    ASSERT_EQ(consume(guildData(900, "Owls", 0, 5, "Hello")), 0);
    const std::string dismissed = [] {
        char text[256];
        std::snprintf(text, sizeof text, g_StringRes.GetString("GUILD_ANNOUNCEINDISMISS"), "Hello");
        return std::string(text);
    }();
    EXPECT_EQ(guild()->announceBox()->getCaption(), dismissed);
    // Cancelled: the plain text again.
    ASSERT_EQ(consume(withHead(449, {0, 0, 0, 0, 0})), 0);
    EXPECT_EQ(guild()->announceBox()->getCaption(), "Hello");
    EXPECT_EQ(guild()->dismissState(), 0);
    // A new announcement, then a dismissal accepted: through the format.
    ASSERT_EQ(consume(withHead(453, {0, 0, 'B', 'y', 'e', 0})), 0);
    EXPECT_EQ(guild()->announceBox()->getCaption(), "Bye");
    ASSERT_EQ(consume(withHead(449, {0, 0, 0, 0, 1})), 0);
    EXPECT_EQ(guild()->dismissState(), 1);
    char text[256];
    std::snprintf(text, sizeof text, g_StringRes.GetString("GUILD_ANNOUNCEINDISMISS"), "Bye");
    EXPECT_EQ(guild()->announceBox()->getCaption(), text);
    // An announcement of 600 bytes is kept as 512; one without its zero is
    // read to the message end.
    std::vector<uint8_t> longText{0, 0};
    longText.insert(longText.end(), 600, 'a');
    longText.push_back(0);
    ASSERT_EQ(consume(withHead(453, longText)), 0);
    EXPECT_EQ(std::string(guild()->getGuildData().sAnnouce).size(), 512u);
    std::vector<uint8_t> open = withHead(453, {0, 0, 'o', 'k'});
    ASSERT_EQ(consume(open), 0);
    EXPECT_STREQ(guild()->getGuildData().sAnnouce, "ok");
    // Dismissed: the guild is gone.
    ASSERT_EQ(consume(withHead(449, {0xFF, 0xFF, 0xFF, 0xFF, 1})), 0);
    EXPECT_FALSE(guild()->isJoinedGuild());
}

TEST_P(GuildTest, EachInvitationBoxAnswersItsOwnInviter) {
    connectGame();
    if (HasFatalFailure()) return;
    auto invite = [](uint32_t key, int32_t guildId, const std::string& guildName, const std::string& inviter) {
        std::vector<uint8_t> r = record(431, 35);
        std::memcpy(r.data() + 2, &key, 4);
        put32(r, 10, guildId);
        putText(r, 14, guildName);
        r.insert(r.end(), inviter.begin(), inviter.end());
        r.push_back(0);
        return r;
    };
    ASSERT_EQ(consume(invite(501, 71, "Owls", "Old")), 0);
    ASSERT_EQ(consume(invite(502, 72, "Hawks", "New")), 0);
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts()[0], formatted("GUILD_INVITEJOIN", "Old", "Owls"));
    // The newer box refused first, then the older one accepted.
    vexel::engine::CMsgBox::openBoxes()[1]->answerSecond();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xB0, 0x01, 0xF6, 0x01, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0, 0}));
    vexel::engine::CMsgBox::openBoxes()[0]->answerFirst();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xB0, 0x01, 0xF5, 0x01, 0, 0, 0, 0, 0, 0, 71, 0, 0, 0, 1}));
    // An invitation without an inviter is not answered.
    ASSERT_EQ(consume(invite(0, 73, "Rats", "Nil")), 0);
    answerOldestBox();
    ASSERT_EQ(consume(invite(503, 74, "Owls", "")), 0);
    answerOldestBox();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xB0, 0x01, 0xF7, 0x01, 0, 0, 0, 0, 0, 0, 74, 0, 0, 0, 1}));
}

TEST_P(GuildTest, FoundingAndInvitingCheckTheNameBeforeSending) {
    connectGame();
    if (HasFatalFailure()) return;
    player("Ann", 11, 1, true);
    const struct {
        std::string name;
        const char* box;  // null: sent
    } cases[] = {{std::string(21, 'a'), "GUILD_ERROR_NAMETOOLONG"}, {"", "GUILD_ERROR_NAMEEMPTY"}, {std::string(20, 'b'), nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeAllBoxes();
        guild()->onCreateGuild(c.name.c_str());
        if (c.box != nullptr) {
            ASSERT_EQ(boxTexts().size(), 1u);
            EXPECT_EQ(boxTexts()[0], text(c.box));
            continue;
        }
        EXPECT_TRUE(boxTexts().empty());
        std::vector<uint8_t> expected(23, 0);
        expected[0] = 0xA8;
        expected[1] = 0x01;
        std::memset(expected.data() + 2, 'b', 20);
        EXPECT_EQ(sent(), expected);
    }
    // In a guild already: refused.
    joinGuild(5, {member(21, "Bo", 0, 20)});
    closeAllBoxes();
    guild()->onCreateGuild("Hawks");
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], text("GUILD_ERROR_ALREADYJOIN"));
    // Inviting a member: a hint; anyone else: 428 with the name and its zero.
    guild()->inviteByName("Bo");
    EXPECT_EQ(lastLine(), formatted("GUILDINVITE_ALREADY_JOINED", "Bo "));
    guild()->inviteByName("Cy");
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xAC, 0x01, 3, 'C', 'y', 0}));
}

TEST_P(GuildTest, TheManagementPageSendsRankNamesAndTheAnnouncementWithinTheirLimits) {
    connectGame();
    if (HasFatalFailure()) return;
    joinGuild(5, {});
    guild()->Show(true, false);
    guild()->toggleManage();
    CDlgGuildManage* manage = CDlgGuildManage::GetInstance();
    ASSERT_TRUE(CDlgGuildManage::IsShow());
    ASSERT_NE(manage->rankEdit(5), nullptr);
    manage->rankEdit(5)->prepareCaption();
    EXPECT_EQ(manage->rankEdit(5)->getCaption(), guild()->rankName(5));
    EXPECT_EQ(manage->guildNameText()->getCaption(), "Owls");
    // 15 bytes: the hint with 14; 14 bytes: 19 bytes sent.
    manage->rankEdit(3)->setText(std::string(15, 'r').c_str());
    manage->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, manage->rankButton(3)));
    EXPECT_EQ(lastLine(), formatted("GUILD_ERROR_RANKNAMETOOLONG", 14));
    manage->rankEdit(3)->setText(std::string(14, 'r').c_str());
    manage->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, manage->rankButton(3)));
    std::vector<uint8_t> rankName{0xD8, 0x01, 3, 14, 0};
    rankName.insert(rankName.end(), 14, 'r');
    EXPECT_EQ(sent(), rankName);
    // 513 bytes: the hint with 512; 512 bytes: 516 sent.
    EXPECT_FALSE(manage->submitAnnounce(std::string(513, 'n')));
    EXPECT_EQ(lastLine(), formatted("GUILD_ANNOUNCE_TOOLONG", 512));
    manage->announceEdit()->setText(std::string(512, 'n').c_str());
    manage->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, manage->okButton()));
    const std::vector<uint8_t> announce = sent();
    ASSERT_EQ(announce.size(), 516u);
    EXPECT_EQ(announce[0], 0xC2);
    EXPECT_EQ(announce[2] | (announce[3] << 8), 512);
    EXPECT_EQ(std::string(announce.begin() + 4, announce.end()), std::string(512, 'n'));
    // Cancel only empties the edit; the page stays.
    manage->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, manage->cancelButton()));
    manage->announceEdit()->prepareCaption();
    EXPECT_EQ(manage->announceEdit()->getCaption(), "");
    EXPECT_TRUE(CDlgGuildManage::IsShow());
    // An empty announcement is sent as length 0.
    manage->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, manage->okButton()));
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xC2, 0x01, 0, 0}));
    // Hiding the guild dialog hides the page.
    guild()->Show(false, false);
    EXPECT_FALSE(CDlgGuildManage::IsShow());
}

TEST_P(GuildTest, MemberStatesAndBackResultsReachTheirMembersOnly) {
    joinGuild(5, {member(21, "Bo", 0, 20, false)});
    guild()->showOffline()->setChecked(true);
    // Online with a hint; level and map; unknown member and kind refused or
    // logged.
    std::vector<uint8_t> state = record(457, 11);
    put32(state, 2, 1);
    put32(state, 6, 21);
    state[10] = 1;
    ASSERT_EQ(consume(state), 0);
    EXPECT_EQ(guild()->findMemberByDBID(21)->cOnline, 1);
    EXPECT_EQ(lastLine(), formatted("GUILDMEMBER_ONLINE", "Bo", "Bo"));
    // Bit 32 of the switch field hides the hint.
    setSwitches(switches() | game::guild::kSwitchHideGuildHints);
    const size_t lines = mainLines().size();
    state[10] = 0;
    ASSERT_EQ(consume(state), 0);
    EXPECT_EQ(mainLines().size(), lines);
    std::vector<uint8_t> level = record(457, 12);
    put32(level, 2, 2);
    put32(level, 6, 21);
    put16(level, 10, 44);
    ASSERT_EQ(consume(level), 0);
    EXPECT_EQ(guild()->findMemberByDBID(21)->wLvl.get(), 44);
    EXPECT_EQ(consume(std::vector<uint8_t>(level.begin(), level.end() - 1)), -1) << "a u16 needs two bytes";
    put32(level, 6, 99);
    EXPECT_EQ(consume(level), -1);
    // Back result 13 for a member by name: "already joined"; by id 0: the
    // player error text.
    std::vector<uint8_t> back = record(670, 8);
    back[6] = 13;
    back[7] = 1;
    back.insert(back.end(), {'B', 'o', 0});
    ASSERT_EQ(consume(back), 0);
    EXPECT_EQ(lastLine(), formatted("GUILDINVITE_ALREADY_JOINED", "Bo "));
    std::vector<uint8_t> byId = record(670, 12);
    byId[6] = 14;
    ASSERT_EQ(consume(byId), 0);
    EXPECT_EQ(lastLine(), formatted("GUILDINVITE_PLAYER_NOT_FIND", g_StringRes.GetString("ALREADY_JOIN_PLAYERERROR")));
    EXPECT_EQ(consume(std::vector<uint8_t>(byId.begin(), byId.end() - 1)), -1);
}

TEST_P(GuildTest, TheScriptsReadTheMembersInMemberOrderAndSetTheCreationRules) {
    lua_State* state = vexel::kernel::l3Kernel_GetLuaManager()->state();
    luabind::open(state);
    lua_getglobal(state, "GuildMemberData");
    const bool missing = lua_isnil(state, -1);
    lua_pop(state, 1);
    if (missing) game::lua::registerGuildRecordsLua(state);
    game::lua::gameLuaGroups().guildFunctions(state);
    joinGuild(5, {member(21, "Bo", 0, 20)});
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "guildIds = '' for _, m in ipairs(GetGuildPlayerList()) do guildIds = guildIds .. m.nDBID .. ' ' end "
        "setGuildCreatMoney(5000) setGuildCreatLv(12)"));
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(state)["guildIds"]), "1 21 ");
    EXPECT_EQ(guild()->creatMoney(), 5000);
    EXPECT_EQ(guild()->creatLevel(), 12);
}

INSTANTIATE_TEST_SUITE_P(Headless, GuildTest, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
