// The sample scenario crafting.scn against the client: two professions
// listed, a herb recipe learned, one making from the request to the
// server's result, and a profession forgotten through its box.
#include "CraftingFixture.h"

#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

class CraftingScenario : public CraftingServer {
protected:
    void SetUp() override {
        CraftingServer::SetUp();
        if (HasFatalFailure()) return;
        loadScenario("crafting.scn", scenario_);
        if (HasFatalFailure()) return;
    }
    // Plays the scenario up to its mark.
    void playTo(const std::string& mark) { playScenarioTo(scenario_, step_, mark); }
    testserver::Scenario scenario_;
    size_t step_ = 0;
};

TEST_P(CraftingScenario, AHerbIsDriedFromRequestToResultAndArmourMakingIsForgotten) {
    playTo("listed");
    ASSERT_TRUE(pollUntil([&] { return store_->getCount() == 2; }));
    playTo("learned");
    ASSERT_TRUE(pollUntil([&] { return store_->getExp(104) == 50; }));
    EXPECT_TRUE(store_->isRecipeLearned(104, 1));
    put(record(0, 701, 4));
    CDlgManufacture* maker = CDlgManufacture::GetInstance();
    maker->show(1, 104);
    ASSERT_EQ(maker->getMakeable(), 4);
    maker->getCountBox()->setText("1");
    clickOn(*maker, maker->getMakeButton());
    playTo("started");
    ASSERT_TRUE(pollUntil([&] { return DlgWait::GetInstance()->isRunning(); }));
    DlgWait::GetInstance()->Tick();
    playTo("made");
    ASSERT_TRUE(pollUntil([&] { return DlgWait::IsCreated() && !DlgWait::GetInstance()->isRunning() &&
                                       user()->getState() == 1; }));
    EXPECT_EQ(maker->getCountBox()->getCaption(), "4");
    store_->Show(true);
    clickOn(*store_, store_->getForgetButton(1));
    answerOldestBox();
    playTo("removed");
    ASSERT_TRUE(pollUntil([&] { return !store_->hasProfession(204); }));
    EXPECT_TRUE(store_->hasProfession(104));
}

INSTANTIATE_TEST_SUITE_P(Headless, CraftingScenario, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
