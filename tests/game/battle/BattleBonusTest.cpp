// The bonus pick through the protocol test server: the offer (720) dresses
// four figures and faces them by its mode, a hovered figure clicked goes
// back as the choice (721), and the offer ends unanswered when its time
// runs out; released keys stop at it; a monster table with nothing to show
// leaves the figures empty and the offer open.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/data/GameClock.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/battle/BattleGainsFixture.h"

namespace ferro::test {
namespace {

// The draws the pick makes, in order; 0 once they run out.
std::deque<uint32_t>& scriptedDraws() {
    static std::deque<uint32_t> draws;
    return draws;
}
uint32_t scriptedDraw(uint32_t n) {
    if (scriptedDraws().empty()) return 0;
    const uint32_t value = scriptedDraws().front();
    scriptedDraws().pop_front();
    return n == 0 ? value : value % n;
}

// A dialog behind the pick that counts the keys released over it.
class KeyCounter : public vexel::engine::CDlgBase {
public:
    int32_t ProcessKeyUp(int32_t) override {
        ++released;
        return vexel::engine::kDlgHandled;
    }
    int released = 0;
};

class BattleBonus : public BattleGainsFixture {
protected:
    void SetUp() override {
        BattleGainsFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::copy_file(std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/mob.xml",
                                   host_.path() / "config/mob.xml", std::filesystem::copy_options::overwrite_existing);
        // The game's table is kept aside whole (a copy would look its
        // monsters up in the table it was made from) and put back after.
        savedMobs_.swap(g_MobDB);
        g_MobDB.loadMobInfo();
        scriptedDraws().clear();
        CDlgBattleBonuds::setRandomSource(&scriptedDraw);
    }
    void TearDown() override {
        CDlgBattleBonuds::setRandomSource(nullptr);
        CDlgBattleBonuds::Destroy();
        g_MobDB.swap(savedMobs_);
        commandRepeat() = CommandRepeat();
        BattleGainsFixture::TearDown();
    }
    // The offer with its facing roll and the books of the four figures
    // (the sample's monsters 1101 to 1104 have books 5 to 8).
    void offer(uint32_t marked, uint32_t facingRoll) {
        scriptedDraws() = {facingRoll, 5, 6, 7, 5};
        send("send game BATTLE_BONUS marked=" + std::to_string(marked));
        ASSERT_TRUE(pollUntil([] { return CDlgBattleBonuds::isVisible(); }));
    }
    // The mouse over the middle of figure i's quarter of the window.
    static void pointAtFigure(int32_t i) {
        const vexel::engine::GuiRect rect = CDlgBattleBonuds::getInstance()->getRootWindow()->getScreenRect();
        // Only a move reaches the pick: the pointer comes from elsewhere.
        theView().OnMouseMove(1, 1, 0, 0, 0);
        theView().OnMouseMove(rect.x + rect.w * (2 * i + 1) / 8, rect.y + rect.h / 2, 0, 0, 0);
    }
    static void click() {
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = CDlgBattleBonuds::getInstance()->getRootWindow();
        EXPECT_EQ(CDlgBattleBonuds::getInstance()->ProcessMsg(event), vexel::engine::kDlgNotHandled);
    }
    ::testing::AssertionResult nothingSent() {
        uint16_t id = nextIdThroughMarker();
        while (id == 82) {  // keep-alives may come in between
            const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
            id = got.size() >= 2 ? static_cast<uint16_t>(got[0] | got[1] << 8) : 0;
        }
        if (id == kMarker) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the client sent " << id;
    }

    CMobDB savedMobs_;
};

TEST_P(BattleBonus, TheOfferDressesFourFiguresAndFacesTheMarkedOneByTheMode) {
    const struct {
        uint32_t roll;
        uint8_t mode;
        float marked, others;
    } cases[] = {{70, 0, 1.0f, -1.0f}, {10, 1, -1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roll);
        commandRepeat().flag = 1;
        offer(3, c.roll);
        CDlgBattleBonuds* pick = CDlgBattleBonuds::getInstance();
        EXPECT_TRUE(pick->waiting());
        EXPECT_EQ(pick->marked(), 2);
        EXPECT_EQ(pick->facingMode(), c.mode);
        EXPECT_EQ(pick->hovered(), -1);
        EXPECT_EQ(pick->timeLeft(), CDlgBattleBonuds::kTime);
        EXPECT_EQ(commandRepeat().flag, 0);  // the command bar repeats no more
        const int32_t looks[4] = {2, 4, 0, 2};
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            CClientCharBase* figure = pick->figure(i);
            ASSERT_NE(figure, nullptr);
            ASSERT_NE(figure->getModelNode(), nullptr);
            EXPECT_EQ(figure->getLookId(), looks[i]);
            EXPECT_FLOAT_EQ(figure->getPosition()[0], 2.5f * float(i) - 4.0f);
            EXPECT_FLOAT_EQ(figure->getPosition()[1], -2.0f);
            EXPECT_FLOAT_EQ(figure->getFaceDir()[0], 0.0f);
            EXPECT_FLOAT_EQ(figure->getFaceDir()[2], i == 2 ? c.marked : c.others);
        }
        pick->Show(false, false);
    }
}

TEST_P(BattleBonus, AHoveredFigureClickedIsTheChoiceAndNothingHoveredSendsNothing) {
    offer(1, 70);
    // Outside the window nothing is hovered: a click changes nothing.
    theView().OnMouseMove(2, 2, 0, 0, 0);
    EXPECT_EQ(CDlgBattleBonuds::getInstance()->hovered(), -1);
    click();
    EXPECT_TRUE(nothingSent());
    EXPECT_TRUE(CDlgBattleBonuds::isVisible());
    EXPECT_TRUE(CDlgBattleBonuds::getInstance()->waiting());

    pointAtFigure(2);
    EXPECT_EQ(CDlgBattleBonuds::getInstance()->hovered(), 2);
    pointAtFigure(0);
    EXPECT_EQ(CDlgBattleBonuds::getInstance()->hovered(), 0);
    pointAtFigure(2);
    click();
    EXPECT_EQ(expectNext("BONUS_CHOICE figure=3"), "");
    EXPECT_FALSE(CDlgBattleBonuds::isVisible());
    EXPECT_FALSE(CDlgBattleBonuds::getInstance()->waiting());
}

TEST_P(BattleBonus, ThirtySecondsRunOutWithoutAnAnswer) {
    offer(4, 70);
    pointAtFigure(1);
    world().Update(0, 10.0f);
    world().Update(0, 19.5f);
    EXPECT_TRUE(CDlgBattleBonuds::isVisible());
    EXPECT_EQ(CDlgBattleBonuds::getInstance()->timeLeft(), 500u);
    EXPECT_EQ(CDlgBattleBonuds::getInstance()->timeBar()->getPos(), 500);
    world().Update(0, 0.5f);
    EXPECT_FALSE(CDlgBattleBonuds::isVisible());
    EXPECT_TRUE(nothingSent());
}

TEST_P(BattleBonus, AReleasedKeyStopsAtTheOffer) {
    host_.write("gui/keys.xml", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<window version=\"1\" id=\"keys\">"
                                "<rect value=\"0,0,50,50\" /></window>\n");
    KeyCounter* behind = new KeyCounter;
    ASSERT_TRUE(behind->CDlgBase::Create("/data/gui/keys.xml", true, false, false));
    vexel::engine::CDlgMgr::getInstance()->ProcessKeyUp(65);
    EXPECT_EQ(behind->released, 1);
    offer(2, 70);
    vexel::engine::CDlgMgr::getInstance()->ProcessKeyUp(65);
    EXPECT_EQ(CDlgBattleBonuds::getInstance()->ProcessKeyUp(13), 1);
    EXPECT_EQ(behind->released, 1);
    EXPECT_TRUE(CDlgBattleBonuds::isVisible());
    vexel::engine::CDlgMgr::getInstance()->DestroyDlg(behind);
}

TEST_P(BattleBonus, NoMonsterToShowLeavesTheFiguresEmptyAndTheOfferOpen) {
    const struct {
        const char* what;
        const char* table;
    } cases[] = {
        {"an empty table", "<root/>"},
        // Monsters of the book, none in 1101 to 3907.
        {"no monster of the range",
         "<root><mobbase id=\"2\" lookat=\"2\" name=\"wolf\" type=\"1\" bookid=\"0\"/>"
         "<mobbase id=\"4000\" lookat=\"2\" name=\"big wolf\" type=\"1\" bookid=\"1\"/></root>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.write("config/mob.xml", std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n") + c.table);
        g_MobDB = CMobDB();
        g_MobDB.loadMobInfo();
        scriptedDraws().clear();
        send("send game BATTLE_BONUS marked=1");
        ASSERT_TRUE(pollUntil([] { return CDlgBattleBonuds::isVisible(); }));
        CDlgBattleBonuds* pick = CDlgBattleBonuds::getInstance();
        EXPECT_TRUE(pick->waiting());
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_NE(pick->figure(i), nullptr);
            const vexel::engine::Node* model = pick->figure(i)->getModelNode();
            EXPECT_TRUE(model == nullptr || !model->isShown()) << i;
        }
        // Still answerable.
        pointAtFigure(3);
        click();
        EXPECT_EQ(expectNext("BONUS_CHOICE figure=4"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleBonus, ::testing::Values(false));

// --- the view's camera and the hover over odd window sizes ---------------------------------

class BattleBonusView : public GameScreen {
protected:
    void TearDown() override {
        CDlgBattleBonuds::Destroy();
        GameScreen::TearDown();
    }
    // The pick made from a layout of the given window size.
    CDlgBattleBonuds* pickOfSize(int32_t w, int32_t h) {
        CDlgBattleBonuds::Destroy();
        host_.write("gui/battleBonuds.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<window version=\"1\" id=\"battleBonuds\" "
                    "closebutton=\"0\" helpbutton=\"0\"><rect value=\"100,100," +
                        std::to_string(w) + "," + std::to_string(h) +
                        "\" /><progressbar id=\"battleBonuds.battleBonuds\"><rect value=\"0,0,10,4\" />"
                        "</progressbar></window>\n");
        return CDlgBattleBonuds::getInstance();
    }
};

TEST_P(BattleBonusView, TheProjectionTakesTheWholeNumberRatioNeverBelowOne) {
    const struct {
        int32_t w, h;
        float halfWidth;
    } cases[] = {{400, 200, 5.0f}, {500, 200, 5.0f}, {300, 100, 7.5f}, {200, 400, 2.5f}, {200, 0, 2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        CDlgBattleBonuds* pick = pickOfSize(c.w, c.h);
        ASSERT_NE(pick->camera(), nullptr);
        const vexel::engine::Camera& camera = pick->camera()->getCamera();
        EXPECT_FALSE(camera.perspective);
        EXPECT_FLOAT_EQ(camera.left, -c.halfWidth);
        EXPECT_FLOAT_EQ(camera.right, c.halfWidth);
        EXPECT_FLOAT_EQ(camera.bottom, -2.5f);
        EXPECT_FLOAT_EQ(camera.top, 2.5f);
        EXPECT_FLOAT_EQ(camera.nearZ, 0.01f);
        EXPECT_FLOAT_EQ(camera.farZ, 2000.0f);
        EXPECT_EQ(pick->figureGroup()->getParent(), pick->camera()->getRoot());
    }
}

TEST_P(BattleBonusView, AWindowWithoutWidthHoversNothing) {
    CDlgBattleBonuds* pick = pickOfSize(0, 200);
    pick->onMouseMove(100, 150, -1);
    EXPECT_EQ(pick->hovered(), -1);
    pick = pickOfSize(400, 200);
    // The right edge itself counts as a fifth place, which is no figure.
    pick->onMouseMove(500, 150, -1);
    EXPECT_EQ(pick->hovered(), 4);
    pick->onMouseMove(499, 150, -1);
    EXPECT_EQ(pick->hovered(), 3);
    pick->onMouseMove(100, 150, -1);
    EXPECT_EQ(pick->hovered(), 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleBonusView, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// The sample scenario of a battle's end, played by the server on a thread
// of its own: the VIP effects on entering, the gains after the fight, the
// result after the battle, and the bonus pick answered with figure 2.
class BattleEndRoad : public BattleBonus {
protected:
    bool entersWorld() const override { return false; }
};

TEST_P(BattleEndRoad, TheSampleBattleEndFromTheGainsToTheBonusChoice) {
    scriptedDraws() = {70, 5, 6, 7, 8};
    // The effects' times count from a running game clock.
    GameClock::getInstance().set(100000);
    std::atomic<bool> played{false}, passed{false};
    std::thread runner;
    playSample("battleend.scn", runner, played, passed);
    ASSERT_FALSE(HasFatalFailure());
    const bool announced = waitForClient([&] { return world().m_nPendingAction == CGame::kBattleStart; });
    if (announced) world().Update(0, 1.01f);
    const bool ended = waitForClient([] {
        return DlgBattleResult::IsCreated() && DlgBattleResult::getInstance()->showDelay() > 0.0f;
    });
    if (ended) frames(6, 0.25f);
    const bool shown = ended && DlgBattleResult::IsShow();
    const bool offered = waitForClient([] { return CDlgBattleBonuds::isVisible(); });
    if (offered) {
        pointAtFigure(1);
        click();
    }
    if (!waitForClient([&] { return played.load(); })) server_->closeRole(testserver::Role::Game);
    runner.join();
    ASSERT_TRUE(announced && ended && offered);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(passed) << server_->failure();
    EXPECT_EQ(server_->marks().back(), "bonus-chosen");
    EXPECT_EQ(DlgBattleResult::getInstance()->goldTotal(), 1000);
    EXPECT_EQ(DlgBattleResult::getInstance()->expTotal(), 500);
    DlgBuffer* buffs = DlgBuffer::getInstance();
    EXPECT_EQ(buffs->getVIPData(14)->m_dwValue1, 3u);
    EXPECT_EQ(buffs->shownList().size(), 2u);  // the double experience and the charges
    GameClock::getInstance().reset();
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleEndRoad, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
