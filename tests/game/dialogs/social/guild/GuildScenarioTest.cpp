// The sample scenario guild.scn against the client: the guild is founded
// through the guild NPC's menu, its members arrive, a player is invited, a
// member promoted, a rank renamed and the announcement set; then the day's
// wedding slots arrive, the user books slot 0 and invites guests by
// friends, by name and by id.
#include "game/dialogs/social/guild/GuildFixture.h"
#include "game/hud/InputBox.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

class GuildScenario : public GuildTestBase {
protected:
    void SetUp() override {
        GuildTestBase::SetUp();
        if (HasFatalFailure()) return;
        loadScenario("guild.scn", scenario_);
        if (HasFatalFailure()) return;
        connectGame();
    }
    // Plays the scenario up to its mark.
    void playTo(const std::string& mark) { playScenarioTo(scenario_, step_, mark); }
    void click(vexel::engine::CDlgBase* dialog, vexel::engine::Widget* widget) {
        ASSERT_NE(widget, nullptr);
        dialog->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, widget));
    }
    // Types into the input box and presses its first or second button.
    static void typeAndPress(const std::string& text, bool ok) {
        CInputBox* box = CInputBox::GetInstance();
        ASSERT_TRUE(CInputBox::IsShow());
        box->getEdit()->setText(text.c_str());
        if (ok)
            box->OnOk();
        else
            box->OnCancel();
    }
    testserver::Scenario scenario_;
    size_t step_ = 0;
};

TEST_P(GuildScenario, AGuildIsFoundedAndRunAndAWeddingBookedWithItsGuests) {
    if (HasFatalFailure()) return;
    player("Ann", 11, 1, true);
    CDlgGuild* g = guild();
    // The guild NPC's menu founds the guild with the typed name; what the
    // menu reads of the user's guild follows.
    EXPECT_FALSE(CDlgGuild::userHasGuild());
    EXPECT_EQ(CDlgGuild::userRank(), int32_t(game::guild::kNoRank));
    g->onCreateGuild("Owls");
    playTo("guild-asked");
    playTo("guild-founded");
    ASSERT_TRUE(pollUntil([&] { return g->members().size() == 2; }));
    EXPECT_TRUE(CDlgGuild::userHasGuild());
    EXPECT_EQ(CDlgGuild::userRank(), 5);
    EXPECT_FALSE(CDlgGuild::dismissalWaits());
    EXPECT_TRUE(CDlgGuild::IsShow()) << "a founded guild shows its dialog";
    EXPECT_EQ(chatRecord().user->getGuildName(), "Owls");

    click(g, g->button(CDlgGuild::kBtnAdd));
    typeAndPress("Cy", true);
    playTo("invited");
    ASSERT_TRUE(pollUntil([&] { return g->members().size() == 3; }));

    g->onSelectMember(rowOf(21));
    click(g, g->button(CDlgGuild::kBtnAdvance));
    playTo("promoted");
    ASSERT_TRUE(pollUntil([&] { return g->findMemberByDBID(21)->cRank == 1; }));

    click(g, g->button(CDlgGuild::kBtnManage));
    CDlgGuildManage* manage = CDlgGuildManage::GetInstance();
    ASSERT_TRUE(CDlgGuildManage::IsShow());
    manage->rankEdit(3)->setText(cp936("护法").c_str());
    click(manage, manage->rankButton(3));
    playTo("rank-renamed");
    ASSERT_TRUE(pollUntil([&] { return g->rankName(3) == cp936("护法"); }));
    manage->announceEdit()->setText("MeetAt8");
    click(manage, manage->okButton());
    playTo("announced");
    ASSERT_TRUE(pollUntil([&] { return std::string(g->getGuildData().sAnnouce) == "MeetAt8"; }));

    // The wedding: Ann has a partner and books the free slot 0.
    marry("Ben", 2);
    friends({{10, true}});
    playTo("slots-listed");
    CDlgWeddingTimeTable* table = CDlgWeddingTimeTable::GetInstance();
    ASSERT_TRUE(pollUntil([&] { return CDlgWeddingTimeTable::IsShow(); }));
    EXPECT_EQ(table->slot(3).guestMax.get(), 300);
    table->selectSlot(0);
    click(table, table->button(CDlgWeddingTimeTable::kBtnApply));
    typeAndPress("300", true);
    playTo("booked");
    ASSERT_TRUE(pollUntil([&] { return table->slot(0).guestMax.get() == 300; }));
    click(table, table->button(CDlgWeddingTimeTable::kBtnChangeGuest));
    playTo("guests-listed");
    CDlgWeddingGuest* guests = CDlgWeddingGuest::GetInstance();
    ASSERT_TRUE(pollUntil([&] { return guests->count() == 1; }));
    click(guests, guests->button(CDlgWeddingGuest::kBtnAddFriend));
    click(guests, guests->button(CDlgWeddingGuest::kBtnApply));
    typeAndPress("Gus", true);
    click(guests, guests->button(CDlgWeddingGuest::kBtnApply));
    typeAndPress("12345", false);
    playTo("guests-invited");
}

INSTANTIATE_TEST_SUITE_P(Headless, GuildScenario, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
