// The sample scenario friends.scn against the client: the listed friends
// arrive, the player adds a friend by name and by id, two friend requests
// come and the first is accepted, a friend is summoned through the
// point-cost question, and the captain of a team of three sample players
// (who follow it) renames the team.
#include "game/world/ChatSend.h"
#include "game/dialogs/social/friends/SocialFixture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

class FriendsScenario : public SocialTest {
protected:
    void SetUp() override {
        SocialTest::SetUp();
        if (HasFatalFailure()) return;
        loadScenario("friends.scn", scenario_);
        if (HasFatalFailure()) return;
        connectGame();
    }
    void TearDown() override {
        team_.reset(rvMPID());
        for (auto& c : chatRecord().characters) c->setTeam(nullptr);
        SocialTest::TearDown();
    }
    // Plays the scenario up to its mark.
    void playTo(const std::string& mark) { playScenarioTo(scenario_, step_, mark); }
    testserver::Scenario scenario_;
    size_t step_ = 0;
    CClientTeam team_;
};

TEST_P(FriendsScenario, FriendsAreAddedAskedAnsweredAndSummonedAndTheTeamIsRenamed) {
    if (HasFatalFailure()) return;
    CClientCharPlayer* user = player("Ann", 11, 1, true);
    CDlgSoce_Friend* friends = CDlgSoce_Friend::GetInstance();
    playTo("friends-listed");
    ASSERT_TRUE(pollUntil([&] { return friends->getFriendCount() == 2; }));
    EXPECT_EQ(friends->getDBIDByIndex(0), 10);

    ASSERT_TRUE(friends->addFriendByName("Dee"));
    playTo("added-by-name");
    ASSERT_TRUE(friends->addFriendByDBID(77));
    playTo("added-by-id");

    playTo("two-requests");
    ASSERT_TRUE(pollUntil([&] {
        return friends->getFriendCount() == 3 && vexel::engine::CMsgBox::openBoxes().size() == 2;
    }));
    EXPECT_STREQ(friends->getFriendName(77), "Dee");
    vexel::engine::CMsgBox::openBoxes().front()->answerFirst();
    playTo("first-answered");

    friends->selectIndex(0);
    friends->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, friends->button(CDlgSoce_Friend::kBtnSummon)));
    CDecreasePointHint* hint = CDecreasePointHint::GetInstance();
    ASSERT_TRUE(hint->IsShow());
    hint->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, hint->okButton()));
    playTo("summoned");

    // A team of three sample players led by the user: when the captain
    // moves on, the second walks to the captain's old place and the third
    // to the second's.
    CClientCharPlayer* bo = player("Bo", 21, 10);
    CClientCharPlayer* cy = player("Cy", 22, 30);
    using vec3 = CClientCharBase::vec3;
    user->setWorldPos(vec3(0.0f, 0.0f, 0.0f));
    bo->setWorldPos(vec3(-2.0f, 0.0f, 0.0f));
    cy->setWorldPos(vec3(-4.0f, 0.0f, 0.0f));
    team_.reset(rvMPID(900, 0));
    for (CClientCharPlayer* member : {static_cast<CClientCharPlayer*>(user), bo, cy}) team_.addMember(member->MPID());
    for (int32_t i = 0; i < 3; ++i) team_.setMember(i, team_.getMember(i));
    user->setWorldPos(vec3(1.5f, 0.0f, 0.0f));
    team_.update(0.0f);
    EXPECT_EQ(bo->getTargetPosition()[0], 0.0f);
    bo->setWorldPos(vec3(0.0f, 0.0f, 0.0f));
    team_.update(0.0f);
    EXPECT_EQ(cy->getTargetPosition()[0], -2.0f);

    game::chat_send::portrait3D() = false;
    CDlgTeam* dialog = CDlgTeam::GetInstance();
    dialog->Show(true, false);
    game::chat_send::portrait3D() = true;
    ASSERT_NE(dialog->nameEdit(), nullptr);
    dialog->nameEdit()->setText("Wolves");
    dialog->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, dialog->nameButton()));
    playTo("team-renamed");
}

INSTANTIATE_TEST_SUITE_P(Headless, FriendsScenario, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
