// The team window's rows and buttons for the captain and for a member, the
// member portraits (their bars, lookups and the team of one), and the
// requests the window sends.
#include "game/world/ChatSend.h"
#include "game/lua/GameLua.h"
#include "kernel/server/KernelApi.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "game/dialogs/social/friends/SocialFixture.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

// The cases form a team of plain players in teams_[0], one of them the user, then show or refresh
// the team window or the portraits and read the widgets, or the bytes that reach the test server.
// The team has to be formed before the dialog is shown or refreshed, since rows and portraits are
// filled from it. Characters and dialogs outlive single steps of a case, so the fixture detaches
// the characters from its team before the base class tears down.
class TeamDialogTest : public SocialTest {
protected:
    void SetUp() override {
        SocialTest::SetUp();
        if (HasFatalFailure()) return;
        // The function returns a reference to a shared switch, so the setting would carry over
        // into later tests; TearDown sets it to true again.
        game::chat_send::portrait3D() = false;
    }
    void TearDown() override {
        // The characters point into teams_, which dies with the fixture, so the record is emptied
        // and the pointers are cleared while both still exist.
        for (auto& t : teams_) t.reset(rvMPID());
        for (auto& c : chatRecord().characters) c->setTeam(nullptr);
        game::chat_send::portrait3D() = true;
        SocialTest::TearDown();
    }
    // A team of the named players (keys 1, 2, ...), the user at userSlot.
    CClientTeam& formTeam(int32_t members, int32_t userSlot) {
        CClientTeam& team = teams_[0];
        team.reset(rvMPID(900, 0));
        const char* names[] = {"Al", "Bo", "Cy", "Di", "Ed"};
        // Player i gets key i + 1, level 10 + i and half its health: i = 2 is "Cy" with key 3 and
        // level 12. There are five names, so members must not exceed 5.
        for (int32_t i = 0; i < members; ++i) {
            CClientCharPlayer* p = player(names[i], uint32_t(i + 1), 100 + i, i == userSlot);
            p->setLevel(10 + i);
            p->setHP(50);
            p->setHPMax(100);
            team.setMember(i, p->MPID());
            p->setTeam(&team);
        }
        return team;
    }
    // A missing widget reads as an empty caption, so the comparison fails instead of the test
    // crashing.
    static std::string captionOf(vexel::engine::Widget* w) { return w != nullptr ? w->getCaption() : ""; }
    static std::string key(const char* k) { return g_StringRes.GetString(k); }
    CClientTeam teams_[1];
};

TEST_P(TeamDialogTest, TheCaptainKicksOthersAndQuitsItsOwnRowAMemberOnlyQuits) {
    // The user sits in slot 0 and is therefore the captain. Rows 0 to 2 are filled, and row 3 is
    // the first free one.
    formTeam(3, 0);
    CDlgTeam* dialog = CDlgTeam::GetInstance();
    dialog->Show(true, false);
    ASSERT_NE(dialog->rowButton(0), nullptr);
    EXPECT_EQ(captionOf(dialog->rowButton(0)), key("TEAM_BUTTON_QUIT"));
    EXPECT_EQ(captionOf(dialog->rowButton(1)), key("TEAM_BUTTON_KICK"));
    EXPECT_TRUE(dialog->captainButton(1)->isShown());
    EXPECT_FALSE(dialog->rowButton(3)->isShown()) << "a free slot";
    EXPECT_FALSE(dialog->label(3, CDlgTeam::kName)->isShown());
    EXPECT_TRUE(dialog->nameEdit()->isEnabled());
    EXPECT_EQ(captionOf(dialog->label(2, CDlgTeam::kLvl)), "12");

    // The same record is formed again with the user in slot 1. The old characters lose their team
    // pointer before they are dropped, and the open window only needs a refresh.
    for (auto& c : chatRecord().characters) c->setTeam(nullptr);
    dropCharacters();
    formTeam(3, 1);
    dialog->refresh();
    EXPECT_FALSE(dialog->rowButton(0)->isShown());
    EXPECT_TRUE(dialog->rowButton(1)->isShown());
    EXPECT_EQ(captionOf(dialog->rowButton(1)), key("TEAM_BUTTON_QUIT"));
    EXPECT_FALSE(dialog->rowButton(2)->isShown());
    EXPECT_FALSE(dialog->captainButton(2)->isShown());
    EXPECT_FALSE(dialog->nameEdit()->isEnabled());
}

TEST_P(TeamDialogTest, TheWindowSendsItsFourRequests) {
    connectGame();
    if (HasFatalFailure()) return;
    formTeam(3, 0);
    CDlgTeam* dialog = CDlgTeam::GetInstance();
    dialog->Show(true, false);
    auto press = [&](vexel::engine::Widget* w) {
        dialog->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, w));
    };
    press(dialog->rowButton(2));
    // A record starts with its number in two bytes, low byte first, followed by the member's
    // eight-byte id. Row 2 holds key 3, so the id's first byte is 3.
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{93, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    chatRecord().user->setState(1);
    press(dialog->captainButton(1));
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{86, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    dialog->nameEdit()->setText("Wolves");
    press(dialog->nameButton());
    // 31 bytes are the number (2), eight zero bytes and 21 bytes for the name, which starts at
    // offset 10.
    std::vector<uint8_t> rename(31, 0);
    rename[0] = 99;
    std::memcpy(rename.data() + 10, "Wolves", 6);
    EXPECT_EQ(nextRecord(testserver::Role::Game), rename) << "8 zero bytes, the name, zero after it";
    // A member's own row leaves the team.
    teams_[0].setMember(0, rvMPID(2, 0));
    // The two calls leave key 2 as captain in slot 0 and the user, key 1, in slot 1. Row 1 is now
    // the user's own, and leaving sends the bare number without an id.
    teams_[0].setMember(1, rvMPID(1, 0));
    press(dialog->rowButton(1));
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{92, 0}));
}

TEST_P(TeamDialogTest, PortraitsShowTheOtherMembersAndTheirBars) {
    formTeam(3, 1);
    CDlgTeamPortrait* portraits = CDlgTeamPortrait::GetInstance();
    portraits->refresh();
    EXPECT_TRUE(portraits->IsShow());
    // The user in slot 1 is skipped, so slots 0 and 2 fill portraits 0 and 1 and portrait 2 stays
    // hidden.
    EXPECT_EQ(portraits->shownId(0), rvMPID(1, 0)) << "the captain first";
    EXPECT_EQ(portraits->shownId(1), rvMPID(3, 0));
    EXPECT_EQ(portraits->findMember(rvMPID(2, 0)), CDlgTeamPortrait::kNone) << "the own character has none";
    EXPECT_FALSE(portraits->nameText(2)->isShown());
    EXPECT_EQ(portraits->bar(0, 0)->getPos(), 50);

    struct Case {
        const char* what;
        int32_t kind, current, maximum, hp, mp;
    };
    // The rows build on each other, because each call changes at most one bar and the other keeps
    // its value. Health stays at 100 from the first row on; mana goes from 50 to 0 in the second,
    // keeps 0 in the third and ends at 25.
    const Case cases[] = {
        {"over the maximum shows 100", 0, 150, 100, 100, 50},
        {"maximum 0 shows 0", 1, 30, 0, 100, 0},
        {"kind 2 changes nothing", 2, 10, 100, 100, 0},
        {"a quarter of the mana", 1, 25, 100, 100, 25},
    };
    // Gives the mana bar the 50 that the first row expects to find untouched.
    portraits->setBar(0, 1, 50, 100);
    for (const Case& c : cases) {
        portraits->setBar(0, c.kind, c.current, c.maximum);
        EXPECT_EQ(portraits->bar(0, 0)->getPos(), c.hp) << c.what;
        EXPECT_EQ(portraits->bar(0, 1)->getPos(), c.mp) << c.what;
    }

    // 759, as the world receives it: the member's character and its
    // portrait bar.
    std::vector<uint8_t> attr(19, 0);
    // 0x02F7 is 759, low byte first. Then come the kind at 2 (0, health), the current value at 3,
    // the maximum at 7 and the member's id at 11: 2 + 1 + 4 + 4 + 8 = 19 bytes.
    attr[0] = 0xF7, attr[1] = 0x02, attr[2] = 0, attr[3] = 30, attr[7] = 60, attr[11] = 3;
    ASSERT_EQ(consume(attr), 0);
    EXPECT_EQ(findById(rvMPID(3, 0))->getHP(), 30);
    EXPECT_EQ(portraits->bar(1, 0)->getPos(), 50);
    attr.pop_back();
    EXPECT_EQ(portraits->onAttrChanged(attr.data(), uint32_t(attr.size())), -1) << "759 must hold 19 bytes";
}

// The scripts set a member's bar through its portrait; a character without
// a portrait (the own one) changes nothing. The pop-up menu's player is a
// function of the same group.
TEST_P(TeamDialogTest, TheScriptsSetAMembersBarThroughItsPortrait) {
    formTeam(3, 1);
    CDlgTeamPortrait* portraits = CDlgTeamPortrait::GetInstance();
    portraits->refresh();
    ASSERT_EQ(portraits->findMember(rvMPID(3, 0)), 1);
    // Kept to show that the call for the user's own id, which has no portrait, does not fall
    // through to portrait 0.
    const int32_t captainMana = portraits->bar(0, 1)->getPos();
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    // luabind has to be opened on the state before the group's functions are registered and called
    // through it.
    luabind::open(L);
    game::lua::gameLuaGroups().socialFunctions(L);
    luabind::call_function<void>(L, "luaUpdateTeamInfor", rvMPID(3, 0), 1, 25, 100);
    EXPECT_EQ(portraits->bar(1, 1)->getPos(), 25);
    // The bar holds a percentage, not the raw value: 30 of 120 gives 25.
    luabind::call_function<void>(L, "luaUpdateTeamInfor", rvMPID(3, 0), 0, 30, 120);
    EXPECT_EQ(portraits->bar(1, 0)->getPos(), 25);
    luabind::call_function<void>(L, "luaUpdateTeamInfor", rvMPID(2, 0), 1, 75, 100);
    EXPECT_EQ(portraits->bar(1, 1)->getPos(), 25);
    EXPECT_EQ(portraits->bar(0, 1)->getPos(), captainMana);
    lua_getglobal(L, "GetPopMenuTargetPlayer");
    EXPECT_TRUE(lua_isfunction(L, -1));
    // lua_getglobal left the function on the shared state's stack; popping it restores the
    // balance.
    lua_pop(L, 1);
}

TEST_P(TeamDialogTest, ATeamOfOneShowsNoPortraits) {
    formTeam(3, 0);
    CDlgTeamPortrait* portraits = CDlgTeamPortrait::GetInstance();
    portraits->refresh();
    ASSERT_TRUE(portraits->IsShow());
    // Removal without a gap shifts later members down, so going from the last slot to the first
    // keeps each index matched to its id.
    teams_[0].removeMember(2, rvMPID(3, 0), false);
    teams_[0].removeMember(1, rvMPID(2, 0), false);
    portraits->refresh();
    EXPECT_FALSE(portraits->IsShow());
    // Hiding the window is not enough: each portrait must also forget its id, or a later lookup
    // could still find a member who has left.
    for (int32_t p = 0; p < CDlgTeamPortrait::kPortraits; ++p) {
        EXPECT_EQ(portraits->shownId(p), rvMPID());
        EXPECT_FALSE(portraits->bar(p, 0)->isShown());
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, TeamDialogTest, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
