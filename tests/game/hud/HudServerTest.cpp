// The HUD's dialogs in the world against the protocol test server: the
// public channel's question and what the server gets from each answer, the
// system menu's way back to character select up to the select screen, the
// player menu's buttons for a team's leader and for a member, and a mall
// category's goods as the server sends them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/net/ClientNetIO.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/SmallHud.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/world/ChatSend.h"
#include "game/world/SocialFixture.h"
#include "kernel/LogCapture.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"
#include "platform/HostFiles.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using testserver::Role;

uint32_t g_hudFloodNow = 0;
uint32_t g_hudTicksNow = 0;

// The strings these dialogs show, added to the world's table.
constexpr const char* kHudStrings = R"xml(
  <string id="BACK_TO_SELECT" str="Back?" />
  <string id="BACK_TO_SELECT_WAIT" str="wait" />
  <string id="EXIT_GAME" str="Leave?" />
  <string id="DUEL_BATTLE" str="duel" />
  <string id="WATCH_BATTLE" str="watch" />
</root>)xml";

class HudServer : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        addStringsWithPlainBoxes(kHudStrings);
        g_hudFloodNow = 100000;
        g_hudTicksNow = 500000;
        game::chat_send::setFloodClock([] { return g_hudFloodNow; });
        game::chat_send::setTickClock([] { return g_hudTicksNow; });
        game::chat_send::lastAcceptedLine() = 0;
    }
    void TearDown() override {
        game::chat_send::setFloodClock(nullptr);
        game::chat_send::setTickClock(nullptr);
        game::chat_send::lastAcceptedLine() = 0;
        SocialFixture::TearDown();
    }
    // A click at the middle of a control, as the player's mouse gives it.
    void clickOn(const vexel::engine::Widget* control) {
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());
        const vexel::engine::GuiRect rect = control->getScreenRect();
        click(rect.x + rect.w / 2, rect.y + rect.h / 2);
        step();
    }
    // As expectNext, the text after the record's fixed part compared too.
    std::string expectNextWithText(const std::string& line) {
        testserver::Step step;
        std::string error;
        if (!testserver::parseLine("expect game " + line, step, error)) return "bad line: " + error;
        const std::vector<uint8_t> got = nextRecord(Role::Game);
        if (got.empty()) return "nothing received for " + line;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::compareRecord(*step.message, step.fields, ports, got.data(),
                                         static_cast<uint32_t>(got.size()), step.tail);
    }
    static uint64_t ownFlags() {
        const tarrow::PlayerData& data = playerData();
        return uint64_t(uint32_t(data.switchWord1)) | uint64_t(uint32_t(data.switchWord2)) << 32;
    }
    // The player types "hi" on the public channel of the chat bar and
    // presses Enter: the world opens the question instead of sending.
    void sayInPublic() {
        g_hudFloodNow += 1000;
        CDlgChat* bar = CDlgChat::GetInstance();
        bar->setChatType(game::chat_send::kPublic);
        ASSERT_NE(bar->getInput(), nullptr);
        bar->getInput()->setText("hi");
        vexel::engine::GUIManager::getInstance()->setFocus(bar->getInput());
        EXPECT_EQ(bar->onEnterKey(13, 13), 2);
        ASSERT_TRUE(CWorldSpeakHint::IsShow());
        // The player reads the question for a second before answering.
        g_hudFloodNow += 1000;
    }
};

TEST_P(HudServer, ThePublicQuestionSendsTheFlagsOnlyWhenTheBoxChangedAndTheLineOnlyOnYes) {
    playerData().switchWord1 = 0x5;
    // Ticked and "no": one 582 with bit 29 added, no line.
    sayInPublic();
    CWorldSpeakHint* box = CWorldSpeakHint::GetInstance();
    EXPECT_FALSE(box->neverShow()->isChecked());
    clickOn(box->neverShow());
    EXPECT_TRUE(box->neverShow()->isChecked());
    clickOn(box->no());
    EXPECT_FALSE(CWorldSpeakHint::IsShow());
    EXPECT_EQ(expectNext("SWITCH_FLAGS switches=0x20000005"), "");
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "nothing more: no line";

    // Bit 29 clear again; "yes" with the box left as it is: the line, no 582.
    playerData().switchWord1 = 0x5;
    sayInPublic();
    EXPECT_FALSE(box->neverShow()->isChecked());
    clickOn(box->yes());
    EXPECT_FALSE(CWorldSpeakHint::IsShow());
    EXPECT_EQ(expectNextWithText("CHAT_SEND channel=5 length=3 tail=\"hi\\x00\""), "");
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "no 582";
    EXPECT_EQ(ownFlags(), 0x5u);
}

TEST_P(HudServer, BackToSelectAsksTheServerOnceAndTheHandOverReachesTheSelectScreen) {
    CDlgSystem* menu = CDlgSystem::GetInstance();
    menu->Show(true);
    clickOn(menu->button(CDlgSystem::kReturnToSelectPlay));
    vexel::engine::CMsgBox* question = waitBoxes(1);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(question), "Back?");
    clickBox(question, true);

    // The wait box replaces the question; the menu hides; one request 36.
    vexel::engine::CMsgBox* wait = waitBoxes(1);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(textOf(wait), "wait");
    EXPECT_FALSE(CDlgSystem::IsShow());
    EXPECT_EQ(world().m_nPendingAction, CGame::kReturnToSelect);
    EXPECT_EQ(expectNext("ASK_SELECT value=2"), "");
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "nothing more";

    // The server hands the client to the select server, whose role list
    // shows the select screen.
    send("send game WORLD_TO_SELECT select_ip=0x7F000001 select_port=$port(select) sm_key=3 sm_index=4");
    auto connected = nextFrom(Role::Select);
    ASSERT_TRUE(connected && connected->event);
    testserver::Step handshake;
    std::string error;
    ASSERT_TRUE(testserver::parseLine("expect select SELECT_HANDSHAKE sm_key=3 sm_index=4", handshake, error)) << error;
    const std::vector<uint8_t> got = nextRecord(Role::Select);
    const uint16_t ports[testserver::kRoleCount] = {};
    EXPECT_EQ(testserver::compareRecord(*handshake.message, handshake.fields, ports, got.data(),
                                        static_cast<uint32_t>(got.size())),
              "");
    send("send select ROLE_LIST count=0");
    EXPECT_TRUE(pollUntil([] { return screenState() == kScreenSelect && theView().peekSelect() != nullptr; }));
}

TEST_P(HudServer, ThePlayerMenuLetsOnlyALeaderOrALonePlayerFightOutsideTheTeam) {
    // Bo takes duels, invitations and trades; Cy only trades.
    send("send game SET_SWITCH id_key=21 switches=7");
    send("send game SET_SWITCH id_key=22 switches=4");
    auto switches = [&](uint32_t key) { return static_cast<CClientCharPlayer*>(player(key))->getSwitches(); };
    ASSERT_TRUE(pollUntil([&] { return switches(21) == 7 && switches(22) == 4; }));
    DlgPlayerPopMenu* menu = DlgPlayerPopMenu::GetInstance();
    using B = DlgPlayerPopMenu;
    // The enabled state of duel, duel_verbal, pk, pk_verbal, team, trade
    // with the menu opened over the player.
    auto states = [&](uint32_t key) {
        menu->ShowAt(100, 100, player(key)->MPID());
        menu->UpdateButtons();
        std::string out;
        for (B::Button b : {B::kDuel, B::kDuelVerbal, B::kPk, B::kPkVerbal, B::kTeam, B::kTrade})
            out += menu->button(b)->isEnabled() ? '1' : '0';
        return out;
    };
    EXPECT_EQ(states(21), "111111") << "no team: everything Bo takes";
    EXPECT_EQ(states(22), "001101") << "Cy takes no duels or invitations";

    // Ann leads a team with Cy: Bo may be fought, not invited; Cy, a
    // team mate, not fought.
    send("send game TEAM_CREATE id_key=5 id_index=9 team_key=9");
    send("send game TEAM_INFO id_key=22 team_key=9 joined=1 slot=1");
    ASSERT_TRUE(pollUntil([&] { return player(22)->GetTeam() != nullptr; }));
    ASSERT_TRUE(world().GetUser()->isTeamLeader());
    EXPECT_EQ(states(21), "111101");
    EXPECT_EQ(states(22), "000001");

    // The team breaks up; Bo leads a new one that Ann joins as a member:
    // she may fight nobody, Cy outside the team included.
    send("send game TEAM_LEAVE team_key=9 id_key=22 slot=1");
    send("send game TEAM_LEAVE team_key=9 id_key=5 id_index=9 slot=0");
    ASSERT_TRUE(pollUntil([&] { return world().GetUser()->GetTeam() == nullptr; }));
    send("send game TEAM_CREATE id_key=21 team_key=12");
    send("send game TEAM_INFO id_key=5 id_index=9 team_key=12 joined=1 slot=1");
    ASSERT_TRUE(pollUntil([&] { return world().GetUser()->GetTeam() != nullptr; }));
    ASSERT_FALSE(world().GetUser()->isTeamLeader());
    EXPECT_EQ(states(22), "000001");
    EXPECT_EQ(states(21), "000001");
}

TEST_P(HudServer, AMallCategoryIsTakenIntoItsGoodsBufferOnlyWhenItsDataFits) {
    // The item mall takes each category message into that category's
    // goods; one whose stated sizes its bytes do not hold changes nothing.
    CItemMall::Destroy();
    ScopedLogCapture log;
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/mall.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "mall.scn", scenario, error)) << error;
    uint16_t ports[testserver::kRoleCount] = {};
    for (const testserver::Step& s : scenario.steps) {
        if (s.kind != testserver::Step::Kind::Send) continue;
        const auto record = testserver::buildStepRecord(s, ports);
        ASSERT_TRUE(server_->sendRecord(s.role, record.data(), uint32_t(record.size())));
    }
    const std::string refused = "[CItemMall::onA2CQueryMallItem] refused:";
    ASSERT_TRUE(pollUntil([&] { return CItemMall::IsCreated() && log.count(refused) == 2; })) << log.count(refused);
    const CItemMall& mall = *CItemMall::GetInstance();
    // Category 2: a 61-byte record, then a 44-byte one.
    ASSERT_TRUE(mall.isLoaded(2));
    EXPECT_EQ(mall.recordCount(2), 2);
    const auto first = mall.goodsAt(2, 0);
    const auto second = mall.goodsAt(2, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->head.mallId, 1);
    EXPECT_EQ(first->offset, 0u);
    EXPECT_EQ(second->head.mallId, 2);
    EXPECT_EQ(second->offset, 61u);
    EXPECT_FALSE(mall.goodsAt(2, 2));
    // Category 3 states more bytes than it carries; category 4 counts two
    // heads where its bytes hold less than two.
    EXPECT_EQ(log.count("[CItemMall::onA2CQueryMallItem] refused: type 3,"), 1);
    EXPECT_EQ(log.count("[CItemMall::onA2CQueryMallItem] refused: type 4,"), 1);
    EXPECT_FALSE(mall.isLoaded(3));
    EXPECT_FALSE(mall.isLoaded(4));
    CItemMall::Destroy();
}

INSTANTIATE_TEST_SUITE_P(Headless, HudServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
