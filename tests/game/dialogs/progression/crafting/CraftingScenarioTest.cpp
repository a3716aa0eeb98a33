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
        std::string text, error;
        ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/crafting.scn", &text));
        ASSERT_TRUE(testserver::parseScenario(text, "crafting.scn", scenario_, error)) << error;
    }
    // Plays the scenario up to its mark: the server's records go out, the
    // client's are checked as they are expected.
    void playTo(const std::string& mark) {
        const uint16_t ports[testserver::kRoleCount] = {};
        for (; step_ < scenario_.steps.size(); ++step_) {
            const testserver::Step& s = scenario_.steps[step_];
            if (s.label == mark) {
                ++step_;
                return;
            }
            if (s.kind == testserver::Step::Kind::Send) {
                const auto record = testserver::buildStepRecord(s, ports);
                ASSERT_TRUE(server_->sendRecord(s.role, record.data(), uint32_t(record.size())));
            } else if (s.kind == testserver::Step::Kind::Expect && s.message != nullptr && !s.message->event) {
                expectStep(s);
            }
        }
        FAIL() << "no mark " << mark;
    }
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
