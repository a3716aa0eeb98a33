// The wedding time table and the guest list: the slot table with its
// default times and local date texts, booking and raising within their
// limits, the five display orders, guest parts refused whole at the
// maximum, the re-enable deadlines on the case's clock, the guest requests
// of the four kinds, and gifts of the couple's guests only.
#include "engine/gui/popups/MsgBox.h"
#include "game/hud/InputBox.h"
#include "game/dialogs/social/guild/GuildFixture.h"
#include "platform/Clock.h"

namespace ferro::test {
namespace {

using tarrow::WeddingSlot;

constexpr int32_t kTen = 1797328800;  // 2026-12-15 10:00 UTC

class WeddingTest : public GuildTestBase {
protected:
    void TearDown() override {
        platform::setTimeZone(nullptr);
        GuildTestBase::TearDown();
    }
    static CDlgWeddingTimeTable* table() { return CDlgWeddingTimeTable::GetInstance(); }
    static CDlgWeddingGuest* guests() { return CDlgWeddingGuest::GetInstance(); }

    // One 65-byte slot record of message 505.
    static std::vector<uint8_t> slotRecord(uint8_t number, int32_t groom, int32_t bride, uint16_t guestMax,
                                           int32_t start, const std::string& groomName = "",
                                           const std::string& brideName = "") {
        std::vector<uint8_t> r(65, 0);
        r[0] = number;
        put32(r, 1, groom);
        put32(r, 5, bride);
        putText(r, 9, groomName);
        putText(r, 30, brideName);
        put16(r, 51, guestMax);
        put32(r, 53, start);
        put32(r, 57, start + 3600);
        put32(r, 61, start + 7200);
        return r;
    }
    static std::vector<uint8_t> slots(const std::vector<std::vector<uint8_t>>& records) {
        std::vector<uint8_t> body{uint8_t(records.size())};
        for (const auto& r : records) body.insert(body.end(), r.begin(), r.end());
        return withHead(505, body);
    }
    static std::vector<uint8_t> guestPart(bool show, const std::vector<std::tuple<int32_t, std::string, uint8_t>>& list) {
        std::vector<uint8_t> body{uint8_t(show ? 1 : 0), uint8_t(list.size()), uint8_t(list.size() >> 8)};
        for (const auto& [id, name, gift] : list) {
            std::vector<uint8_t> g(26, 0);
            put32(g, 0, id);
            putText(g, 4, name);
            g[25] = gift;
            body.insert(body.end(), g.begin(), g.end());
        }
        return withHead(513, body);
    }
    // Message 520: a guest's gift of a size 0..3, the giver's name after.
    static std::vector<uint8_t> gift(const std::string& giver, uint8_t size) {
        std::vector<uint8_t> body{size};
        body.insert(body.end(), giver.begin(), giver.end());
        body.push_back(0);
        return withHead(520, body);
    }
    // The user Ann (1) of slot 0's couple with Ben (2), booked for a number
    // of guests; slot 3 booked by others.
    void bookedTable(uint16_t guestMax = 300) {
        player("Ann", 11, 1, true);
        marry("Ben", 2);
        ASSERT_EQ(consume(slots({slotRecord(0, 1, 2, guestMax, kTen, "Ann", "Ben"),
                                 slotRecord(3, 41, 42, 300, kTen + 3 * 7200, "Dee", "Eve")})),
                  0);
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        vexel::engine::GUI_listbox* list = guests()->column(CDlgWeddingGuest::kColName);
        for (int32_t i = 0; i < list->getCount(); ++i) out.emplace_back(list->getText(i));
        return out;
    }
};

TEST_P(WeddingTest, TheTableTakesSlotRecordsAndGivesTheOthersDefaultTimes) {
    platform::setTimeZone("UTC");
    bookedTable();
    // Slots 1 and 2 follow slot 0, slot 3 is the record's, 4..11 follow it.
    for (int32_t s = 0; s < game::wedding::kSlots; ++s) {
        SCOPED_TRACE(s);
        const WeddingSlot& w = table()->slot(s);
        EXPECT_EQ(int32_t(w.start), kTen + 7200 * s);
        EXPECT_EQ(int32_t(w.middle), kTen + 7200 * s + 3600);
        EXPECT_EQ(int32_t(w.end), kTen + 7200 * s + 7200);
    }
    EXPECT_EQ(table()->slot(3).guestMax.get(), 300);
    EXPECT_STREQ(table()->slot(3).bridegroomName, "Dee");
    EXPECT_EQ(table()->slot(1).guestMax.get(), 0);
    EXPECT_TRUE(CDlgWeddingTimeTable::IsShow());
    // The rows: booked slots show the couple, "已预定" and the number; free
    // ones the dashes; the selected slot 0 is green, booked magenta, free
    // grey.
    vexel::engine::GUI_listbox* state = table()->column(CDlgWeddingTimeTable::kColState);
    ASSERT_EQ(state->getCount(), 12);
    EXPECT_STREQ(state->getText(3), "\xD2\xD1\xD4\xA4\xB6\xA8");
    EXPECT_STREQ(state->getText(1), "  \xA3\xAD\xA3\xAD");
    EXPECT_STREQ(table()->column(CDlgWeddingTimeTable::kColBridegroom)->getText(1), "   \xA3\xAD\xA3\xAD");
    EXPECT_STREQ(table()->column(CDlgWeddingTimeTable::kColGuestMax)->getText(3), "300");
    EXPECT_STREQ(table()->column(CDlgWeddingTimeTable::kColTime)->getText(0),
                 "2026\xC4\xEA" "12\xD4\xC2" "15\xC8\xD5 10\xB5\xE3\xA1\xAB" "12\xB5\xE3");
    using C = std::array<int32_t, 4>;
    EXPECT_EQ(colourOf(state, 0), (C{0, 255, 0, 255}));
    EXPECT_EQ(colourOf(state, 3), (C{255, 0, 255, 255}));
    EXPECT_EQ(colourOf(state, 1), (C{128, 128, 128, 255}));
    // A slot number above 11 is ignored; a record cut short is refused whole.
    ASSERT_EQ(consume(slots({slotRecord(12, 5, 6, 100, kTen)})), 0);
    EXPECT_EQ(table()->slot(0).guestMax.get(), 0);
    std::vector<uint8_t> cut = slots({slotRecord(0, 1, 2, 100, kTen)});
    cut.pop_back();
    EXPECT_EQ(consume(cut), -1);
    // One slot replaced, its maximum raised, its booking cancelled.
    std::vector<uint8_t> one = slotRecord(5, 7, 8, 150, kTen + 5 * 7200, "Gus", "Hal");
    one.insert(one.begin(), {uint8_t(507 & 0xFF), uint8_t(507 >> 8)});
    ASSERT_EQ(consume(one), 0);
    EXPECT_EQ(table()->selectedSlot(), 5);
    ASSERT_EQ(consume(withHead(509, {5, 0xF4, 0x01})), 0);
    EXPECT_EQ(table()->slot(5).guestMax.get(), 500);
    ASSERT_EQ(consume(withHead(511, {5})), 0);
    EXPECT_EQ(table()->slot(5).guestMax.get(), 0);
    EXPECT_EQ(int32_t(table()->slot(5).bridegroomId), 0);
    EXPECT_EQ(int32_t(table()->slot(5).start), kTen + 5 * 7200) << "the times stay";
    ASSERT_EQ(consume(withHead(511, {12})), 0);
}

TEST_P(WeddingTest, DateTextsAreLocalAndTheEndHourWraps) {
    const struct {
        const char* zone;
        int32_t start;
        const char* text;
    } cases[] = {
        // 14:00 UTC is 22:00 in Shanghai; 15:00 UTC is 23:00.
        {"Asia/Shanghai", 1797343200, "2026\xC4\xEA" "12\xD4\xC2" "15\xC8\xD5 22\xB5\xE3\xA1\xAB" "0\xB5\xE3"},
        {"Asia/Shanghai", 1797346800, "2026\xC4\xEA" "12\xD4\xC2" "15\xC8\xD5 23\xB5\xE3\xA1\xAB" "1\xB5\xE3"},
        {"UTC", 1797343200, "2026\xC4\xEA" "12\xD4\xC2" "15\xC8\xD5 14\xB5\xE3\xA1\xAB" "16\xB5\xE3"},
        {"UTC", 1797372000, "2026\xC4\xEA" "12\xD4\xC2" "15\xC8\xD5 22\xB5\xE3\xA1\xAB" "0\xB5\xE3"},
        // Before 1970: the negative count keeps its sign.
        {"UTC", -3600, "1969\xC4\xEA" "12\xD4\xC2" "31\xC8\xD5 23\xB5\xE3\xA1\xAB" "1\xB5\xE3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.start));
        platform::setTimeZone(c.zone);
        EXPECT_EQ(game::wedding::slotTimeText(c.start), c.text);
    }
}

TEST_P(WeddingTest, BookingAndRaisingStayWithinTheirLimits) {
    connectGame();
    if (HasFatalFailure()) return;
    player("Ann", 11, 1, true);
    ASSERT_EQ(consume(slots({slotRecord(0, 0, 0, 0, kTen), slotRecord(3, 1, 2, 300, kTen + 3 * 7200, "Ann", "Ben")})),
              0);
    // Without a partner: the hint, no input box.
    table()->onApplyClick();
    EXPECT_EQ(lastLine(), text("APPLY_WEDDING_NOT_ITEM"));
    EXPECT_FALSE(CInputBox::IsShow());
    marry("Ben", 2);
    // Another dialog's Cancel handler must not run from the booking box.
    static int cancelled = 0;
    cancelled = 0;
    struct Other {
        void cancel() { ++cancelled; }
    } other;
    CInputBox* box = CInputBox::GetInstance();
    box->m_funcOnCancel.make(&other, &Other::cancel);
    table()->onApplyClick();
    ASSERT_TRUE(CInputBox::IsShow());
    EXPECT_EQ(box->getMaximum(), 2000);
    box->OnCancel();
    EXPECT_EQ(cancelled, 0);
    const struct {
        const char* typed;
        bool sent;
    } numbers[] = {{"99", false}, {"100", true}, {"2000", true}, {"2001", false}, {"x", false}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.typed);
        const size_t lines = mainLines().size();
        EXPECT_EQ(table()->onInputApplyNumber(n.typed), n.sent);
        if (n.sent) {
            const uint16_t value = uint16_t(std::atoi(n.typed));
            EXPECT_EQ(sent(), (std::vector<uint8_t>{0xFA, 0x01, 0, uint8_t(value), uint8_t(value >> 8)}));
        } else {
            EXPECT_EQ(mainLines().size(), lines + 1);
            EXPECT_EQ(lastLine(), formatted("WEDDING_GUEST_NUM_CONFINE", 100, 2000));
        }
    }
    // Slot 3 is Ann's: raising 300 to 300 is refused, to 301 sent.
    table()->selectSlot(3);
    EXPECT_TRUE(enabled(table()->button(CDlgWeddingTimeTable::kBtnAddGuestNum)));
    EXPECT_TRUE(enabled(table()->button(CDlgWeddingTimeTable::kBtnDelApply)));
    EXPECT_FALSE(enabled(table()->button(CDlgWeddingTimeTable::kBtnApply)));
    EXPECT_FALSE(enabled(table()->button(CDlgWeddingTimeTable::kBtnChangeGuest))) << "slot 0 is not Ann's";
    EXPECT_FALSE(table()->onInputAddGuestMaxNumber("300"));
    EXPECT_EQ(lastLine(), formatted("WEDDING_GUEST_ADD_CONFINE", 300, 2000));
    EXPECT_TRUE(table()->onInputAddGuestMaxNumber("301"));
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xFC, 0x01, 3, 0x2D, 0x01}));
    // Cancelling the booking: a box whose OK sends 510 for slot 3.
    table()->onDeleteClick();
    answerOldestBox();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xFE, 0x01, 3, 0, 0}));
}

TEST_P(WeddingTest, TheGuestListShowsFiveOrdersAndRefusesPartsThatDoNotFit) {
    guests()->open(8);
    ASSERT_TRUE(guests()->loaded());
    ASSERT_EQ(consume(guestPart(false, {{51, "Cy", 2}, {52, "Al", 0}, {53, "Bo", 3}})), 0);
    ASSERT_EQ(consume(guestPart(true, {{54, "Al", 9}, {55, "Di", 2}})), 0);
    EXPECT_EQ(guests()->count(), 5);
    // Arrival; names up (equal names in arrival order); the name button
    // again: down; the gift button: gifts up (the unknown gift 9 counts as
    // none), then down.
    EXPECT_EQ(names(), (std::vector<std::string>{"Cy", "Al", "Bo", "Al", "Di"}));
    const struct {
        vexel::engine::Widget* button;
        std::vector<std::string> order;
        std::vector<int32_t> ids;
    } presses[] = {
        {guests()->button(CDlgWeddingGuest::kBtnName), {"Al", "Al", "Bo", "Cy", "Di"}, {52, 54, 53, 51, 55}},
        {guests()->button(CDlgWeddingGuest::kBtnName), {"Di", "Cy", "Bo", "Al", "Al"}, {55, 51, 53, 54, 52}},
        {guests()->button(CDlgWeddingGuest::kBtnGift), {"Al", "Al", "Cy", "Di", "Bo"}, {52, 54, 51, 55, 53}},
        {guests()->button(CDlgWeddingGuest::kBtnGift), {"Bo", "Di", "Cy", "Al", "Al"}, {53, 55, 51, 54, 52}},
    };
    for (const auto& p : presses) {
        guests()->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, p.button));
        EXPECT_EQ(names(), p.order);
        std::vector<int32_t> ids;
        for (int32_t i : guests()->displayOrder()) ids.push_back(guests()->guest(i).dbid);
        EXPECT_EQ(ids, p.ids);
    }
    EXPECT_EQ(guests()->guest(3).gift, 0) << "stored as none";
    using C = std::array<int32_t, 4>;
    EXPECT_EQ(colourOf(guests()->column(CDlgWeddingGuest::kColGift), 0), (C{255, 0, 255, 255}));
    EXPECT_STREQ(guests()->column(CDlgWeddingGuest::kColGift)->getText(0), g_StringRes.GetString("WEDDING_GIFT_BIG"));
    // Three places left: a part of five is refused whole, three fit.
    ASSERT_EQ(guests()->maximum(), 8);
    ASSERT_EQ(consume(guestPart(false, {{60, "Ea", 0}, {61, "Eb", 0}, {62, "Ec", 0}, {63, "Ed", 0}, {64, "Ee", 0}})),
              0);
    EXPECT_EQ(guests()->count(), 5);
    EXPECT_TRUE(guests()->addGuest(0, nullptr) == false);
    ASSERT_EQ(consume(guestPart(false, {{60, "Ea", 0}, {61, "Eb", 0}, {62, "Ec", 0}})), 0);
    EXPECT_EQ(guests()->count(), 8);
    // A count the message cannot hold is refused.
    std::vector<uint8_t> cut = guestPart(false, {{70, "Zz", 0}});
    cut.pop_back();
    EXPECT_EQ(consume(cut), -1);
}

TEST_P(WeddingTest, TheButtonsComeBackFifteenSecondsLaterOnTheClock) {
    connectGame();
    if (HasFatalFailure()) return;
    player("Ann", 11, 1, true);
    friends({{10, true}});
    guests()->open(300);
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x04, 0x02})) << "the list asked for";
    EXPECT_FALSE(enabled(guests()->button(CDlgWeddingGuest::kBtnRenew)));
    guests()->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, guests()->button(CDlgWeddingGuest::kBtnAddFriend)));
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x00, 0x02, 3, 1, 0, 10, 0, 0, 0}));
    EXPECT_FALSE(enabled(guests()->button(CDlgWeddingGuest::kBtnAddFriend)));
    EXPECT_FALSE(enabled(guests()->button(CDlgWeddingGuest::kBtnApplyGuild)));
    // The world's frame step runs the update while a re-enable waits.
    auto step = game::gameTables().worldDialogSteps[game::kStepDlgWeddingGuestIfShownAndPending];
    ASSERT_NE(step, nullptr);
    guildRecord().now += 14999;
    step(0.0f);
    EXPECT_FALSE(enabled(guests()->button(CDlgWeddingGuest::kBtnAddFriend)));
    EXPECT_FALSE(enabled(guests()->button(CDlgWeddingGuest::kBtnRenew)));
    // Renewing before the deadline only shows the list: nothing is sent.
    guests()->open(0);
    guildRecord().now += 1;
    step(0.0f);
    EXPECT_TRUE(enabled(guests()->button(CDlgWeddingGuest::kBtnAddFriend)));
    EXPECT_FALSE(enabled(guests()->button(CDlgWeddingGuest::kBtnApplyGuild))) << "no guild members";
    EXPECT_TRUE(enabled(guests()->button(CDlgWeddingGuest::kBtnRenew)));
    EXPECT_FALSE(guests()->addPending());
    // After the deadline the renew button asks again.
    guests()->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, guests()->button(CDlgWeddingGuest::kBtnRenew)));
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x04, 0x02}));
}

TEST_P(WeddingTest, GuestsAreInvitedByNameByIdByFriendsAndByGuildMembers) {
    connectGame();
    if (HasFatalFailure()) return;
    player("Ann", 11, 1, true);
    marry("Ben", 2);
    // The partner, two new ones, a guest and one offline.
    friends({{2, true}, {10, true}, {51, true}, {12, true}, {13, false}});
    guests()->open(4);
    ASSERT_EQ(sent(), (std::vector<uint8_t>{0x04, 0x02}));
    ASSERT_EQ(consume(guestPart(true, {{51, "Fay", 0}})), 0);
    // Friends: the partner and guests are left out.
    guests()->addFriends();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x00, 0x02, 3, 2, 0, 10, 0, 0, 0, 12, 0, 0, 0}));
    // Guild members: kind 4 with the online members.
    joinGuild(5, {member(21, "Bo", 0, 20), member(31, "Cy", 0, 12, false)});
    guests()->addGuildMembers();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x00, 0x02, 4, 2, 0, 1, 0, 0, 0, 21, 0, 0, 0}));
    // More than the room: the box, nothing sent.
    friends({{13, true}, {14, true}});  // now 10, 12, 13 and 14 are asked for
    guests()->addFriends();
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], text("ADD_GUEST_FULL"));
    closeAllBoxes();
    // The add box has no limit of its own; the name road takes 1 to 20
    // bytes and the id road any positive id.
    guests()->showAddBox();
    EXPECT_EQ(CInputBox::GetInstance()->getMaximum(), CInputBox::kNoMaximum);
    EXPECT_FALSE(guests()->onInputAddByNameText(std::string(21, 'g')));
    EXPECT_FALSE(guests()->onInputAddByNameText(""));
    EXPECT_FALSE(guests()->onInputAddByNameText("Ben"));
    EXPECT_FALSE(guests()->onInputAddByNameText("Ann"));
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts()[0], text("WEDDING_GUEST_NONESELF"));
    closeAllBoxes();
    EXPECT_TRUE(guests()->onInputAddByNameText(std::string(20, 'g')));
    std::vector<uint8_t> byName{0x00, 0x02, 1, 1, 0};
    byName.insert(byName.end(), 20, 'g');
    EXPECT_EQ(sent(), byName);
    for (const char* bad : {"0", "-5", "abc", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(guests()->onInputAddByIDText(bad));
        ASSERT_EQ(boxTexts().size(), 1u);
        EXPECT_EQ(boxTexts()[0], text("WEDDING_GUEST_DBID"));
        closeAllBoxes();
    }
    EXPECT_FALSE(guests()->onInputAddByIDText("2"));
    EXPECT_FALSE(guests()->onInputAddByIDText("1"));
    closeAllBoxes();
    EXPECT_TRUE(guests()->onInputAddByIDText("12345"));
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x00, 0x02, 2, 1, 0, 0x39, 0x30, 0, 0}));
}

TEST_P(WeddingTest, GiftsReachOnlyTheGuestsOfSlotZerosCouple) {
    // Not of slot 0's couple: nothing changes.
    player("Ann", 11, 1, true);
    ASSERT_EQ(consume(slots({slotRecord(0, 41, 42, 300, kTen, "Dee", "Eve")})), 0);
    guests()->open(300);
    ASSERT_EQ(consume(guestPart(true, {{51, "Fay", 0}, {52, "Fay", 0}})), 0);
    ASSERT_EQ(consume(gift("Fay", 3)), 0);
    EXPECT_EQ(guests()->guest(0).gift, 0);
    // Ann's own wedding: the first guest of that name gets the gift.
    ASSERT_EQ(consume(slots({slotRecord(0, 1, 2, 300, kTen, "Ann", "Ben")})), 0);
    ASSERT_EQ(consume(gift("Fay", 3)), 0);
    EXPECT_EQ(guests()->guest(0).gift, 3);
    EXPECT_EQ(guests()->guest(1).gift, 0);
    EXPECT_TRUE(CDlgWeddingGuest::IsShow());
    // The change-guests button opens the list of slot 0's couple.
    table()->selectSlot(0);
    EXPECT_TRUE(enabled(table()->button(CDlgWeddingTimeTable::kBtnChangeGuest)));
    table()->openGuests();
    EXPECT_FALSE(CDlgWeddingTimeTable::IsShow());
    EXPECT_TRUE(CDlgWeddingGuest::IsShow());
    EXPECT_EQ(table()->selectedSlot(), 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, WeddingTest, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
