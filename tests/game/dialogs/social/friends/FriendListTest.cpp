// The friend list: its records and two index spaces, the selection and its
// buttons, the add limits, the state messages with their hints, the
// requests it sends (to the real test server) and the answers of request
// boxes.
#include "game/dialogs/social/friends/SocialFixture.h"
#include "game/lua/CommonLua.h"
#include "game/lua/GameLua.h"
#include "library/luabind/luabind.h"

namespace ferro::test {
namespace {

// Drives the friend dialog from both ends: messages built byte by byte go in through consume, and
// the cases then check the dialog's records, list columns, buttons, chat lines and the records
// that reach the test server. Cases that read sent records with nextRecord call connectGame first.
// Most start from loadThree, which fixes who sits at which position and who is online, so the
// numbers in later checks depend on it. Within a case the steps build on each other, because
// records, selection and switches carry over from one message or click to the next.
class FriendListTest : public SocialTest {
protected:
    CDlgSoce_Friend* list() { return CDlgSoce_Friend::GetInstance(); }
    // The ids are sent as 30, 10, 20, so the id order seen later cannot come from arrival order.
    // Positions 0 and 1 are then Bo (10) and Al (20), both online, and position 2 is Cy (30),
    // offline. Bo alone has favour values, 5 and 6. A failed ASSERT here leaves only this helper,
    // and the calling case goes on.
    void loadThree() {
        ASSERT_EQ(consume(friendList({friendRecord(30, "Cy", false, 12), friendRecord(10, "Bo", true, 20, 5, 6),
                                      friendRecord(20, "Al", true, 7)})),
                  0);
    }
    static std::array<int32_t, 4> colourOf(vexel::engine::GUI_listbox* box, int32_t line) {
        std::array<int32_t, 4> c{};
        box->getItemColor(line, c[0], c[1], c[2], c[3]);
        return c;
    }
    bool enabled(int32_t button) { return list()->button(button)->isEnabled(); }
    void lua(const char* chunk) { ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(chunk)) << chunk; }
};

TEST_P(FriendListTest, RowsPutOnlineFriendsFirstWhileReadsByPositionFollowTheIds) {
    loadThree();
    CDlgSoce_Friend* f = list();
    EXPECT_EQ(f->getFriendCount(), 3);
    // Each entry is a position in id order, and its place in the vector is the display row. Both
    // orders agree here because the offline friend also has the highest id.
    EXPECT_EQ(f->rows(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(f->getDBIDByIndex(0), 10);
    EXPECT_EQ(f->getDBIDByIndex(1), 20);
    EXPECT_EQ(f->getDBIDByIndex(2), 30);
    // A row past the end gives id 0 instead of failing.
    EXPECT_EQ(f->getDBIDByIndex(3), 0);
    EXPECT_STREQ(f->getNameByIndex(2), "Cy");
    EXPECT_EQ(f->getFriendByPosition(2)->friendCard.nDBID, 30);
    vexel::engine::GUI_listbox* names = f->column(CDlgSoce_Friend::kColName);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->getCount(), 3);
    EXPECT_STREQ(names->getText(0), "Bo");
    EXPECT_STREQ(f->column(CDlgSoce_Friend::kColLevel)->getText(0), "20");
    // The column shows the favour to the other (5), not the favour to oneself (6).
    EXPECT_STREQ(f->column(CDlgSoce_Friend::kColFavor)->getText(0), "5");
    for (int32_t col = 0; col < CDlgSoce_Friend::kColumnCount; ++col) {
        EXPECT_EQ(colourOf(f->column(col), 0), (std::array<int32_t, 4>{255, 255, 255, 255}));
        EXPECT_EQ(colourOf(f->column(col), 1), (std::array<int32_t, 4>{255, 255, 255, 255}));
        // Row 2 is the offline Cy, drawn grey in each column, while the online rows are white.
        EXPECT_EQ(colourOf(f->column(col), 2), (std::array<int32_t, 4>{111, 111, 111, 255}));
    }
    // A friend going offline moves behind the online ones; the positions
    // stay in id order.
    std::vector<uint8_t> state = withHead(125, {20, 0, 0, 0, 0, 0});
    ASSERT_EQ(consume(state), 0);
    EXPECT_EQ(f->rows(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(f->getDBIDByIndex(1), 20);
    state = withHead(125, {10, 0, 0, 0, 0, 0});
    ASSERT_EQ(consume(state), 0);
    // With nobody online the rows fall back to plain id order.
    EXPECT_EQ(f->rows(), (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(consume(withHead(125, {30, 0, 0, 0, 0, 1})), 0);
    EXPECT_EQ(f->rows(), (std::vector<int32_t>{2, 0, 1})) << "30 online first, then 10 and 20";
    // This read goes through the rows: row 0 holds position 2, which is id 30. getFriendByPosition
    // skips that step, so the two must not be swapped once the orders differ.
    EXPECT_EQ(f->getDBIDByIndex(0), 30);
}

TEST_P(FriendListTest, TheScriptsListIsInIdOrder) {
    lua_State* state = vexel::kernel::l3Kernel_GetLuaManager()->state();
    luabind::open(state);
    // The record classes once per Lua state.
    lua_getglobal(state, "FriendInfo");
    // Registration is skipped when the class is already there, since the Lua state may have been
    // set up before this case. The pop below balances the value lua_getglobal pushed.
    const bool missing = lua_isnil(state, -1);
    lua_pop(state, 1);
    if (missing) game::lua::registerCommonOwnGroup(state);
    game::lua::gameLuaGroups().socialFunctions(state);
    loadThree();
    // A space follows each id, which is why the expected text ends with one.
    lua("friendIds = '' for _, info in ipairs(GetFriendList()) do friendIds = friendIds .. info.friendCard.nDBID .. ' ' end");
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(L)["friendIds"]), "10 20 30 ");
    // tostring is needed because joining a nil with .. raises an error in Lua. The index counts
    // from 0, so 2 is Cy (30), and -1 gives nil.
    lua("friendCheck = tostring(GetFriendDBIDByIndex(2)) .. ' ' .. tostring(GetFriendDBIDByIndex(-1)) .. ' ' .. "
        "tostring(GetFriendNameByDBID(20)) .. ' ' .. GetFriendCount() .. ' ' .. GetSmsTemplateCount()");
    EXPECT_EQ(luabind::object_cast<std::string>(luabind::globals(L)["friendCheck"]), "30 nil Al 3 5");
    // Clears the helper globals so they do not stay in the Lua state.
    lua("friendIds = nil friendCheck = nil");
}

TEST_P(FriendListTest, SelectionEnablesTheButtonsAsTheFriendAndTheScriptsAllow) {
    loadThree();
    CDlgSoce_Friend* f = list();
    using B = CDlgSoce_Friend;
    struct Case {
        const char* what;
        const char* script;
        // A display row. With loadThree's friends, 0 and 1 are online and 2 is offline.
        int32_t row;
        bool chat, summon, teleport;
    };
    // Chat follows the online state alone. Summon and teleport each ask their own function, and a
    // missing table or a function that raises an error counts as permission; only a returned false
    // disables the button.
    const Case cases[] = {
        {"offline: only delete", "CallBack = nil", 2, false, false, false},
        {"online, no CallBack table: both moves", "CallBack = nil", 0, true, true, true},
        {"online, both allowed", "CallBack = {canSummonFriend = function() return true end, "
                                 "canTeleportFriend = function() return true end}",
         1, true, true, true},
        {"online, summon refused", "CallBack = {canSummonFriend = function() return false end, "
                                   "canTeleportFriend = function() return true end}",
         0, true, false, true},
        {"online, a failing script allows", "CallBack = {canSummonFriend = function() error('x') end, "
                                            "canTeleportFriend = function() return false end}",
         1, true, true, false},
    };
    for (const Case& c : cases) {
        // The script must run before selectIndex, so that the selection meets this case's CallBack
        // table.
        lua(c.script);
        f->selectIndex(c.row);
        EXPECT_EQ(f->getSelected(), c.row) << c.what;
        EXPECT_TRUE(enabled(B::kBtnDelete)) << c.what;
        EXPECT_EQ(enabled(B::kBtnChat), c.chat) << c.what;
        EXPECT_EQ(enabled(B::kBtnSummon), c.summon) << c.what;
        EXPECT_EQ(enabled(B::kBtnTeleport), c.teleport) << c.what;
    }
    lua("CallBack = nil");
    // The selected row is recoloured; it survives a refresh as a number.
    EXPECT_EQ(colourOf(f->column(B::kColName), 1), (std::array<int32_t, 4>{255, 126, 0, 255}));
    f->selectIndex(2);
    // A selected offline friend gets a darker colour than the selected online one checked above.
    EXPECT_EQ(colourOf(f->column(B::kColJob), 2), (std::array<int32_t, 4>{144, 99, 55, 255}));
    // The message adds Ed to the three friends instead of replacing them. The rows become 5, 10,
    // 20, 30, so row 2 changes from Cy to Al while the selection stays at 2.
    ASSERT_EQ(consume(friendList({friendRecord(5, "Ed", true)})), 0);
    EXPECT_EQ(f->getSelected(), 2);
    EXPECT_EQ(f->getDBIDByIndex(2), 20) << "the same row now names another friend";
    // Only four rows exist, so 7 clears the selection, and the delete button goes off with it.
    f->selectIndex(7);
    EXPECT_EQ(f->getSelected(), -1);
    EXPECT_FALSE(enabled(B::kBtnDelete));
}

TEST_P(FriendListTest, TheAddButtonRefusesAtSixtyAndASecondClickHidesTheInputBox) {
    CDlgSoce_Friend* f = list();
    vexel::engine::GuiQueuedEvent click = event(vexel::engine::GUIEVENT_MOUSECLICK, f->button(CDlgSoce_Friend::kBtnAdd));
    EXPECT_EQ(f->ProcessMsg(click), vexel::engine::kDlgHandled);
    ASSERT_TRUE(CInputBox::IsCreated());
    EXPECT_TRUE(CInputBox::GetInstance()->IsShow());
    f->ProcessMsg(click);
    EXPECT_FALSE(CInputBox::GetInstance()->IsShow());

    std::vector<std::vector<uint8_t>> sixty;
    for (int32_t i = 1; i <= 60; ++i) sixty.push_back(friendRecord(i, "F" + std::to_string(i), true));
    ASSERT_EQ(consume(friendList(sixty)), 0);
    EXPECT_EQ(f->getFriendCount(), 60);
    // The box was hidden by the second click, so it would show again here if the limit did not
    // stop it.
    f->ProcessMsg(click);
    EXPECT_FALSE(CInputBox::GetInstance()->IsShow());
    const auto lines = mainLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(u"60"), std::u16string::npos) << "FRIENDLIST_FULL with the limit";
}

TEST_P(FriendListTest, AddRequestsGoOutOnlyForValidTargets) {
    connectGame();
    // A fatal failure inside connectGame ends only that helper, so the case has to stop itself.
    if (HasFatalFailure()) return;
    player("Me", 1, 77, true);
    CClientCharPlayer* refusing = player("No", 2, 88);
    refusing->setSwitches(game::social::kSwitchRefuseFriends);
    loadThree();
    CDlgSoce_Friend* f = list();
    EXPECT_FALSE(f->addFriendByDBID(77)) << "oneself";
    EXPECT_FALSE(f->addFriendByDBID(20)) << "already a friend";
    EXPECT_FALSE(f->addFriendByDBID(88)) << "refuses friends";
    EXPECT_FALSE(f->addFriendByName("Me"));
    EXPECT_FALSE(f->addFriendByName("Al"));
    EXPECT_FALSE(f->addFriendByName(""));
    // Counted just before the call, so boxes from the earlier refusals do not matter. The name of
    // 21 characters is one over the limit of 20.
    const int32_t boxes = vexel::engine::CMsgBox::openCount();
    EXPECT_FALSE(f->addFriendByName(std::string(21, 'x').c_str()));
    EXPECT_EQ(vexel::engine::CMsgBox::openCount(), boxes + 1) << "STRING_VALID";

    // Four different bytes make the byte order visible: 4, 3, 2, 1 from offset 3, low byte first.
    // The refused calls above sent nothing, or their record would be read here first.
    ASSERT_TRUE(f->addFriendByDBID(0x01020304));
    std::vector<uint8_t> expected(24, 0);
    expected[0] = 111;
    expected[3] = 4, expected[4] = 3, expected[5] = 2, expected[6] = 1;
    EXPECT_EQ(nextRecord(testserver::Role::Game), expected) << "mode 0, zero tail";

    // The longest allowed name fills bytes 3 to 22 and leaves byte 23 as its terminating zero.
    const std::string twenty(20, 'n');
    ASSERT_TRUE(f->addFriendByName(twenty.c_str()));
    expected.assign(24, 0);
    expected[0] = 111;
    expected[2] = 1;
    std::memcpy(expected.data() + 3, twenty.data(), 20);
    EXPECT_EQ(nextRecord(testserver::Role::Game), expected) << "mode 1, the name zero-terminated";
}

TEST_P(FriendListTest, StateMessagesChangeTheRecordAndShowTheirHints) {
    loadThree();
    CDlgSoce_Friend* f = list();
    struct Case {
        const char* what;
        std::vector<uint8_t> body;  // after the id: kind, value, notify
        // Only whether it is null matters: the loop expects one more chat line or none and does
        // not compare the text.
        const char* hintKey;        // null: no new line
    };
    auto favour = [](uint8_t kind, uint16_t value, uint8_t notify) {
        return std::vector<uint8_t>{kind, uint8_t(value), uint8_t(value >> 8), notify};
    };
    // The order matters, as each case starts from the value the one before left in Bo's record.
    // Favour to the other goes 5, 9, 9, 2, 7, and favour to oneself goes 6, 6, 1.
    const Case cases[] = {
        {"kind 1 sets the map", {1, 0x34, 0x12}, nullptr},
        {"kind 2 sets the level", {2, 44}, nullptr},
        {"kind 3 higher", favour(3, 9, 1), "FRIENDSHIP_TO_OTHER_ADD"},
        {"kind 3 equal shows nothing", favour(3, 9, 1), nullptr},
        {"kind 3 lower", favour(3, 2, 1), "FRIENDSHIP_TO_OTHER_SUB"},
        {"kind 3 without notify", favour(3, 7, 0), nullptr},
        {"kind 4 equal counts as higher", favour(4, 6, 1), "FRIENDSHIP_TO_SELF_ADD"},
        {"kind 4 lower", favour(4, 1, 1), "FRIENDSHIP_TO_SELF_SUB"},
        {"kind 0 offline", {0, 0}, "FRIEND_OFFLINE"},
        {"kind 0 online", {0, 1}, "FRIEND_ONLINE"},
        {"kind 9 does nothing", {9}, nullptr},
    };
    for (const Case& c : cases) {
        const size_t before = mainLines().size();
        std::vector<uint8_t> body{10, 0, 0, 0};
        body.insert(body.end(), c.body.begin(), c.body.end());
        ASSERT_EQ(consume(withHead(125, body)), 0) << c.what;
        EXPECT_EQ(mainLines().size(), before + (c.hintKey != nullptr ? 1 : 0)) << c.what;
    }
    const tarrow::FriendInfo* bo = f->getFriendInfo(10);
    // The bytes 0x34, 0x12 are read low byte first.
    EXPECT_EQ(bo->friendCard.wMapID, 0x1234);
    EXPECT_EQ(bo->friendCard.cLvl, 44);
    EXPECT_EQ(bo->friendCard.wFavorToOther, 7);
    EXPECT_EQ(bo->friendCard.wFavorToSelf, 1);
    EXPECT_EQ(bo->bOnline, 1);
    // What the user's team checks read of a friend's favour; a stranger
    // has none.
    uint16_t other = 0, self = 0;
    ASSERT_TRUE(CDlgSoce_Friend::favorOf(10, other, self));
    EXPECT_EQ(other, 7);
    EXPECT_EQ(self, 1);
    EXPECT_FALSE(CDlgSoce_Friend::favorOf(99, other, self));

    // Bit 31 hides the online hint; the colour still changes.
    setSwitches(kAllShown | game::social::kSwitchHideFriendHints);
    const size_t before = mainLines().size();
    ASSERT_EQ(consume(withHead(125, {30, 0, 0, 0, 0, 1})), 0);
    EXPECT_EQ(mainLines().size(), before);
    EXPECT_EQ(f->getFriendInfo(30)->bOnline, 1);

    EXPECT_EQ(consume(withHead(125, {10, 0, 0, 0, 3, 1})), -1) << "a favour value cut short";
    EXPECT_EQ(consume(withHead(125, {99, 0, 0, 0, 5})), 0) << "an unknown id is ignored";
    ASSERT_EQ(consume(withHead(125, {20, 0, 0, 0, 5})), 0);
    EXPECT_EQ(f->getFriendInfo(20), nullptr) << "kind 5 removes the friend";
}

TEST_P(FriendListTest, MalformedMessagesAreRefusedAndNamesBoundedByTheMessage) {
    loadThree();
    CDlgSoce_Friend* f = list();
    std::vector<uint8_t> shortList = friendList({friendRecord(40, "Dee", true)});
    shortList.pop_back();
    EXPECT_EQ(consume(shortList), -1) << "110 must hold n x 233 bytes";
    EXPECT_EQ(f->getFriendInfo(40), nullptr);
    // An empty list does not clear the friends already held.
    EXPECT_EQ(consume(friendList({})), 0);
    EXPECT_EQ(f->getFriendCount(), 3) << "a count of 0 only rebuilds the lists";

    // A new name without its terminator stops at the message's end.
    std::vector<uint8_t> rename = idAndText(814, 20, "Zed");
    rename.pop_back();
    ASSERT_EQ(consume(rename), 0);
    EXPECT_STREQ(f->getFriendName(20), "Zed");
    // The name of 30 characters is cut to 20.
    ASSERT_EQ(consume(idAndText(814, 20, std::string(30, 'q'))), 0);
    EXPECT_EQ(std::string(f->getFriendName(20)), std::string(20, 'q'));

    // The removal needs a four-byte id, and only two bytes follow the message number.
    EXPECT_EQ(consume(withHead(119, {1, 2})), -1);
    ASSERT_EQ(consume(withHead(119, {30, 0, 0, 0})), 0);
    EXPECT_EQ(f->getFriendInfo(30), nullptr);
}

TEST_P(FriendListTest, EachRequestBoxAnswersItsOwnRequester) {
    connectGame();
    if (HasFatalFailure()) return;
    ASSERT_EQ(consume(idAndText(715, 501, "Old")), 0);
    ASSERT_EQ(consume(idAndText(715, 502, "New")), 0);
    EXPECT_EQ(CDlgSoce_Friend::lastRequester(), 502);
    ASSERT_EQ(vexel::engine::CMsgBox::openBoxes().size(), 2u);
    // The older box accepted: its requester, not the newer one.
    vexel::engine::CMsgBox::openBoxes().front()->answerFirst();
    // 0x02CC is message 716 and 0x01F5 is requester 501; the last byte is 1 for accepted and 0 for
    // refused.
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{0xCC, 0x02, 0xF5, 0x01, 0, 0, 1}));
    // The answered box has left the list, so the front one now belongs to 502.
    vexel::engine::CMsgBox::openBoxes().front()->answerSecond();
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{0xCC, 0x02, 0xF6, 0x01, 0, 0, 0}));
}

TEST_P(FriendListTest, SummonAndTeleportTakeTheFreeRoadOrAskFirst) {
    connectGame();
    if (HasFatalFailure()) return;
    loadThree();
    CDlgSoce_Friend* f = list();
    // The point-cost road: the question opens with the check box off; OK
    // without touching it sends only the summon.
    f->summonFriVIP(0);
    CDecreasePointHint* hint = CDecreasePointHint::GetInstance();
    ASSERT_TRUE(hint->IsShow());
    EXPECT_EQ(CDecreasePointHint::targetId(), 10);
    ASSERT_NE(hint->checkBox(), nullptr);
    EXPECT_FALSE(hint->checkBox()->isChecked());
    hint->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, hint->okButton()));
    // Message 789 (0x0315) followed by the friend's id in four bytes.
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{0x15, 0x03, 10, 0, 0, 0}));
    EXPECT_FALSE(hint->IsShow());

    // Teleport by name; the box toggled and cancelled sends only 582.
    f->teleportToFriend(1);
    EXPECT_EQ(CDecreasePointHint::targetName(), "Al");
    hint->checkBox()->setChecked(true);
    hint->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, hint->cancelButton()));
    std::vector<uint8_t> flags = nextRecord(testserver::Role::Game);
    // Two bytes of message number and eight of switches.
    ASSERT_EQ(flags.size(), 10u);
    EXPECT_EQ(flags[0] | (flags[1] << 8), 582);
    // The switches start at byte 2, so byte 6 holds bits 32 to 39 and the mask 2 picks bit 33.
    EXPECT_EQ(flags[6] & 2, 2) << "bit 33";
    EXPECT_NE(switches() & game::social::kSwitchFreeSummon, 0u);

    // Bit 33 set: the direct road, teleport by name with its trailing 1.
    f->teleportToFriend(1);
    std::vector<uint8_t> teleport(24, 0);
    teleport[0] = 0x10, teleport[1] = 0x03, teleport[2] = 'A', teleport[3] = 'l', teleport[23] = 1;
    EXPECT_EQ(nextRecord(testserver::Role::Game), teleport);
    // Reopening shows the bit's current state.
    hint->Show(true);
    EXPECT_TRUE(hint->checkBox()->isChecked());
    hint->Show(false);
    // An offline friend is refused with a hint.
    f->summonFriVIP(2);
    f->sendVIPRequest(0, "");
    // A null name with an id takes the summon form. The record read next is this one, so neither
    // the offline friend nor the empty request sent anything.
    f->sendVIPRequest(20, nullptr);
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{0x15, 0x03, 20, 0, 0, 0}));
}

// The one parameter value makes each case run once.
INSTANTIATE_TEST_SUITE_P(Headless, FriendListTest, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
