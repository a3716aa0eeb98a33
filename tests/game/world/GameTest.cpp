// The world state: the order of the world step as the real dialogs it
// steps, the running battle and the follow camera show it, the delayed
// actions, the timed message boxes and mouse timers, entering and leaving
// the world on a real view, Shift's name plates in a battle, the chat
// intervals, and the keep-alive through the protocol test server.
#include "game/world/Game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/gui/PopupScreenSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleHint.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgTimer.h"
#include "game/hud/SmallHud.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/server/KernelApi.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/NetioClasses.h"
#include "platform/HostFiles.h"
#include "tools/testserver/TestServer.h"

namespace ferro::test {
namespace {

// Keeps the screen, the keep-alive's time and the running battle of the
// process as a case found them.
class WorldScope {
public:
    WorldScope() : savedScreen_(screenState()) { CGame::keepAliveAccumulator() = 0.0f; }
    ~WorldScope() {
        // What a case left in the process's battle (its stage, count-down
        // and combatants) goes, as the world's tear-down empties it.
        if (CBattle::current() != nullptr) theBattle().Clear();
        CBattle::setCurrent(nullptr);
        screenState() = savedScreen_;
        CGame::keepAliveAccumulator() = 0.0f;
    }

private:
    int32_t savedScreen_ = 0;
};

// --- the world step on a headless GUI (message boxes need one) --------------

class WorldStep : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        if (HasFatalFailure()) return;
        // The timers and the frame-rate display from their sample layouts,
        // the frame rate's text from the string table.
        for (const char* name : {"timer.xml", "fpsHint.xml"}) {
            std::string layout;
            ASSERT_TRUE(platform::readWholeFile(
                (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui" / name).string(), &layout));
            host_.write(std::string("gui/") + name, layout);
        }
        host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root><string id="FPS_STRING" str="FPS %d" /></root>)");
        g_StringRes.clear();
        scope.emplace();
        world = std::make_unique<CGame>(view);
        const vexel::math::vec3 at(10.0f, 0.0f, 20.0f);
        user.setPosition(at, at);
        world->m_pUser = &user;
    }
    void TearDown() override {
        if (world) world->m_pUser = nullptr;
        world.reset();
        // The view's own world, when a case showed it, goes with the case.
        view.endWorld();
        scope.reset();
        // The user's state changes reached the pet dialog, whose reset by
        // the world's end made the equipment page; the battle's end
        // refreshed the skill and profession pages; a running battle's
        // count-down made its hint.
        for (void (*destroy)() : {&CDlgEquip::Destroy, &CDlgPet::Destroy, &DlgBuffer::Destroy, &CDlgSkill::Destroy,
                                  &CDlgProfession::Destroy, &DlgTimer::Destroy, &CFpsHit::Destroy,
                                  &CBattleHint::Destroy})
            destroy();
        g_StringRes.clear();
        PopupScreen::TearDown();
    }

    // What one world step of dt seconds left, a second and a half of clock
    // time after the one before: the count-down of timer slot 0 (the first
    // dialog step), the frame rate shown (a late dialog step), the running
    // battle's vote count-down, and whether the follow camera, the step's
    // last part, ran (it takes the camera height the case set back to 0 as
    // the camera follows the user).
    struct Frame {
        int32_t timerLeft;
        std::string fps;
        float voteLeft;
        bool camera;
        bool operator==(const Frame& o) const {
            return timerLeft == o.timerLeft && fps == o.fps && std::fabs(voteLeft - o.voteLeft) < 1e-4f &&
                   camera == o.camera;
        }
        friend std::ostream& operator<<(std::ostream& out, const Frame& f) {
            return out << "{timer " << f.timerLeft << ", \"" << f.fps << "\", vote " << f.voteLeft << ", "
                       << (f.camera ? "camera" : "no camera") << "}";
        }
    };
    Frame step(float dt) {
        now_ += 1500;
        world->m_fCameraHeight = 0.5f;
        world->Update(0, dt);
        const vexel::engine::Widget* fps = CFpsHit::GetInstance()->label();
        return {DlgTimer::GetInstance()->slot(0).remaining, fps != nullptr ? std::string(fps->getCaption()) : "",
                theBattle().countdown(), world->m_fCameraHeight == 0.0f};
    }

    MyView view;
    std::optional<WorldScope> scope;
    CClientCharUser user{0};
    std::unique_ptr<CGame> world;
};

// The dialog steps run first and always; a waiting delayed action stops
// the step after them, before the battle and the camera; the running
// battle's update ends the step before the camera.
TEST_P(WorldStep, StepsRunInOrderAndADelayedActionStopsOnlyTheLastOnes) {
    DlgTimer::GetInstance()->addTimer(0, 60000);
    ASSERT_NE(DlgTimer::GetInstance()->timeLabel(0), nullptr);
    CFpsHit::toggle();
    ASSERT_NE(CFpsHit::GetInstance()->label(), nullptr);
    // The process's battle in a vote of ten seconds, not running yet.
    theBattle().Round_Vote_Input(10000);
    ASSERT_FLOAT_EQ(theBattle().countdown(), 10.0f);

    EXPECT_EQ(step(0.1f), (Frame{58500, "FPS 10", 10.0f, true}));
    EXPECT_EQ(DlgTimer::GetInstance()->timeLabel(0)->getCaption(), "0:0:58");

    // Kind 3 waits one second: the dialog steps only, neither the running
    // battle nor the camera.
    CBattle::setCurrent(&theBattle());
    world->SetPendingAction(CGame::kReturnToSelect, 1.0f);
    EXPECT_EQ(step(0.5f), (Frame{57000, "FPS 2", 10.0f, false}));
    // Its delay runs out: no effect of its own, and the step goes on to the
    // battle, which ends it.
    EXPECT_EQ(step(0.8f), (Frame{55500, "FPS 1", 9.2f, false}));
    EXPECT_EQ(world->m_nPendingAction, CGame::kNoAction);
    EXPECT_EQ(user.getState(), CGame::kStateIdle);

    // A teleport sets the user idle when it runs; the camera follows from
    // that frame on.
    CBattle::setCurrent(nullptr);
    user.setState(5);
    world->SetPendingAction(CGame::kTeleport, 0.2f);
    EXPECT_EQ(step(0.1f), (Frame{54000, "FPS 10", 9.2f, false}));
    EXPECT_EQ(user.getState(), 5);
    EXPECT_EQ(step(0.25f), (Frame{52500, "FPS 4", 9.2f, true}));
    EXPECT_EQ(user.getState(), CGame::kStateIdle);

    // Without a user nothing waits: the step goes on to the battle, and the
    // action's delay does not run.
    world->m_pUser = nullptr;
    theBattle().Round_Vote_Input(10000);
    CBattle::setCurrent(&theBattle());
    world->SetPendingAction(CGame::kBattleStart, 5.0f);
    EXPECT_EQ(step(0.5f), (Frame{51000, "FPS 2", 9.5f, false}));
    EXPECT_EQ(world->m_nPendingAction, CGame::kBattleStart);
    EXPECT_FLOAT_EQ(world->m_fPendingDelay, 5.0f);
    world->ClearPendingAction();
}

TEST_P(WorldStep, TheCameraFollowsTheUserUnlessFree) {
    world->m_fCameraHeight = 0.5f;
    world->Update(0, 0.1f);
    vexel::math::vec3 eye, target, up;
    view.getCamera().getEyeCentreUp(&eye, &target, &up);
    // The eye sits at the far preset from the look-at point, 1.3 above the
    // feet; with nothing in the way the camera height goes back to 0.
    EXPECT_NEAR(eye[0], 10.0f + 5.4f, 1e-3f);
    EXPECT_NEAR(eye[1], 1.3f + 2.7f, 1e-3f);
    EXPECT_NEAR(eye[2], 20.0f + 5.4f, 1e-3f);
    EXPECT_EQ(world->m_fCameraHeight, 0.0f);

    world->m_bCameraFree = 1;
    world->m_vCameraOffset[0] = -1.0f;
    world->Update(0, 0.1f);
    vexel::math::vec3 still;
    view.getCamera().getEyeCentreUp(&still, &target, &up);
    EXPECT_NEAR(still[0], eye[0], 1e-5f);
}

TEST_P(WorldStep, OneTimedMessageBoxIsAnsweredPerFrame) {
    static std::vector<intptr_t> answers;
    answers.clear();
    for (intptr_t value : {1, 2})
        CMsgBox::MsgBox("box", "", 0, [](intptr_t v) { answers.push_back(v); }, value, nullptr, 0, false, 1);
    ASSERT_EQ(CMsgBox::openCount(), 2);
    world->Update(0, 1.5f);  // both expire in this frame
    EXPECT_EQ(answers, (std::vector<intptr_t>{1}));
    EXPECT_EQ(CMsgBox::openCount(), 1);
    // The walk stopped at the first: the second's count-down runs from here.
    world->Update(0, 0.5f);
    EXPECT_EQ(answers, (std::vector<intptr_t>{1}));
    world->Update(0, 0.6f);
    EXPECT_EQ(answers, (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(CMsgBox::openCount(), 0);
}

TEST_P(WorldStep, HeldButtonsTurnIntoHoldsAndADrag) {
    world->m_dwInputFlags = CGame::kLeftButtonHeld;
    const struct {
        float dt;
        bool hold, longHold;
    } left[] = {{0.25f, false, false}, {0.01f, true, false}, {2.74f, true, false}, {0.01f, true, true}};
    for (const auto& c : left) {
        world->Update(0, c.dt);
        EXPECT_EQ(world->m_bLButtonHold != 0, c.hold) << world->m_fLButtonTime;
        EXPECT_EQ(world->m_bLButtonLongHold != 0, c.longHold) << world->m_fLButtonTime;
    }

    // The right button: by time, or by more than 10 pixels of movement.
    struct RightCase {
        float dt;
        int32_t dx, dy;
        bool drag;
    } right[] = {{0.25f, 0, 0, false}, {0.26f, 0, 0, true}, {0.0f, 6, 4, false}, {0.0f, 6, -5, true}};
    for (const RightCase& c : right) {
        world->m_dwInputFlags = CGame::kRightButtonHeld;
        world->m_bRButtonDrag = 0;
        world->m_fRButtonTime = 0.0f;
        world->m_nRButtonX = 100;
        world->m_nRButtonY = 100;
        world->m_nMouseX = 100 + c.dx;
        world->m_nMouseY = 100 + c.dy;
        world->Update(0, c.dt);
        EXPECT_EQ(world->m_bRButtonDrag != 0, c.drag) << c.dt << " " << c.dx << "," << c.dy;
    }
}

// --- the view's input in the world ------------------------------------------

TEST_P(WorldStep, TheViewHandsClicksTheGuiLeavesToTheShownWorld) {
    CGame* shown = view.GetGame();
    // Outside the world a left click is not the world's.
    screenState() = kScreenSelect;
    view.OnButtonDown(1, 300, 300);
    EXPECT_EQ(shown->m_dwInputFlags, 0u);

    screenState() = kScreenWorld;
    shown->m_fLButtonTime = 9.0f;
    shown->m_bLButtonHold = 1;
    view.OnButtonDown(1, 300, 300);
    EXPECT_EQ(shown->m_dwInputFlags, CGame::kLeftButtonHeld);
    EXPECT_EQ(shown->m_fLButtonTime, 0.0f);
    EXPECT_EQ(shown->m_bLButtonHold, 0);
    view.OnButtonUp(1, 300, 300);
    EXPECT_EQ(shown->m_dwInputFlags, 0u);

    // The right button: the press position counts for the drag distance,
    // the cursor's position comes with the frame's mouse movement.
    view.OnButtonDown(4, 300, 300);
    EXPECT_EQ(shown->m_dwInputFlags, CGame::kRightButtonHeld);
    EXPECT_EQ(shown->m_nRButtonX, 300);
    shown->OnMouseMove(308, 304, 8, 4, 4, false);
    shown->Update(0, 0.01f);
    EXPECT_TRUE(shown->isMouseDragging());
    view.OnButtonUp(4, 308, 304);
    EXPECT_EQ(shown->m_dwInputFlags, 0u);
    EXPECT_FALSE(shown->isMouseDragging());

    // A right click while an operation waits for its target only cancels it.
    shown->SetMouseOperation(11, true);
    EXPECT_EQ(shown->m_bMouseOpUIReset, 1);
    view.OnButtonDown(4, 310, 310);
    EXPECT_EQ(shown->getMouseOperation(), 0);
    EXPECT_EQ(shown->m_bMouseOpUIReset, 0);
    EXPECT_EQ(shown->m_dwInputFlags, 0u);
    EXPECT_EQ(shown->m_nRButtonX, 300);
}

// While a battle runs, Shift shows and hides its combatants' name plates,
// only on the world screen. The application's view holds the key state
// the plates read.
TEST_P(WorldStep, ShiftSwitchesTheBattlesNamePlatesOnlyInTheWorld) {
    MyView& app = theView();
    const bool hadWorld = app.peekGame() != nullptr;
    app.GetGame();
    // A monster in slot 20 of the process's battle, as a battle-start
    // record seats it: slot, id, kind, level, HP, MP and their maxima.
    uint8_t record[CBattle::kRecordBytes] = {20, 0x84, 0x03, 0, 0, 0, 0, 0, 0, BATTLECHAR_MOB, 1, 0, 10, 0, 0, 0,
                                             0,  0,    0,    0, 10, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t* cursor = record;
    ASSERT_EQ(theBattle().addCombatant(cursor, record + sizeof record, false), 20);
    theBattle().placeCombatant(20);
    CClientCharBase* monster = theBattle().getChar(20);
    ASSERT_NE(monster, nullptr);
    CBattle::setCurrent(&theBattle());
    monster->updateHeadText();
    ASSERT_FALSE(monster->isNameVisible());

    constexpr int32_t kShift = 116, kRightShift = 115;
    struct Press {
        int32_t screen;
        bool down;
        int32_t key;
        bool shown;  // the monster's name plate afterwards
    } presses[] = {
        {kScreenSelect, true, kShift, false},  // outside the world nothing is refreshed
        {kScreenSelect, false, kShift, false},
        {kScreenWorld, true, kShift, true},
        {kScreenWorld, false, kShift, false},
        {kScreenWorld, true, kRightShift, true},
        {kScreenWorld, true, 40, true},  // another key switches nothing
        {kScreenWorld, false, kRightShift, false},
    };
    for (const Press& p : presses) {
        screenState() = p.screen;
        if (p.down)
            app.OnKeyDown(p.key);
        else
            app.OnKeyUp(p.key);
        EXPECT_EQ(monster->isNameVisible(), p.shown) << p.screen << (p.down ? " down " : " up ") << p.key;
    }
    app.OnKeyUp(40);
    theBattle().Clear();
    CBattle::setCurrent(nullptr);
    if (!hadWorld) app.endWorld();
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldStep, ::testing::Values(false));

// --- entering and leaving on a set-up view -----------------------------------

class WorldScreen : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::engine::registerEngineClasses();
        vexel::netio::registerNetioClasses();
        ASSERT_TRUE(view.initScene());
    }
    // The set-up gave the process-wide network client a transport; the
    // entry made the HUD.
    void TearDown() override {
        for (void (*destroy)() : {&CDlgSamllMap::Destroy, &CDlgExpProgress::Destroy, &CDlgPortraitUser::Destroy,
                                  &CDlgChat::Destroy, &CDlgChatLog::Destroy, &CDlgMainToolbar::Destroy,
                                  &CDlgBackground::Destroy, &DlgBuffer::Destroy, &CDlgEquip::Destroy, &CDlgPet::Destroy})
            destroy();
        // The speed bars belong to the dialog manager.
        for (int32_t i = 1; i <= CDlgSpeedBar::kExtraBars; ++i)
            if (CDlgSpeedBar* bar = CDlgSpeedBar::PeekExtraBar(i)) vexel::engine::CDlgMgr::getInstance()->DestroyDlg(bar);
        if (CDlgSpeedBar::IsCreated()) vexel::engine::CDlgMgr::getInstance()->DestroyDlg(CDlgSpeedBar::GetInstance());
        CClientNetIO_M::GetInstance().Release();
    }

    MyView view;
    WorldScope scope;
};

TEST_F(WorldScreen, EnteringAttachesTheGroupsAndShowsTheDialogsOnce) {
    static int leftWorld = 0;
    auto& events = vexel::kernel::ScriptEventMgr::getInstance();
    // Only this case's leaving is counted: events an earlier case queued go
    // out before the handler is hung.
    events.dispatchCustomEvents();
    leftWorld = 0;
    events.regCustomEventHandler(CGame::kScriptEventLeftWorld, "world test",
                                 [](const vexel::kernel::CustomEvent&) { ++leftWorld; });
    screenState() = kScreenSelect;
    CGame* world = view.GetGame();
    ASSERT_EQ(view.GetGame(), world);
    world->Show(true);
    EXPECT_EQ(screenState(), kScreenWorld);
    // The HUD is made and shown.
    EXPECT_TRUE(CDlgSamllMap::IsCreated());
    EXPECT_TRUE(CDlgSpeedBar::IsCreated());
    Group* layer = view.getLayer2();
    ASSERT_EQ(layer->getChildCount(), 3u);
    EXPECT_EQ(layer->getChild(0), world->m_pNPCRoot.get());
    EXPECT_EQ(layer->getChild(1), world->m_pPlayerRoot.get());
    EXPECT_EQ(layer->getChild(2), world->m_pPetRoot.get());
    EXPECT_EQ(world->m_pOverlayRoot->getParent(), view.getLayer4());

    CDlgSamllMap::Hide();
    world->Show(true);  // already in the world
    EXPECT_FALSE(CDlgSamllMap::IsShow());

    world->Show(false);
    EXPECT_EQ(layer->getChildCount(), 0u);
    EXPECT_EQ(world->m_pOverlayRoot->getParent(), nullptr);
    EXPECT_EQ(screenState(), kScreenWorld);  // the next screen sets it
    events.dispatchCustomEvents();
    EXPECT_EQ(leftWorld, 1);

    // Going back to character select from the world leaves it first.
    world->Show(true);
    view.GotoSelect();
    EXPECT_EQ(layer->getChildCount(), 0u);
    EXPECT_EQ(screenState(), kScreenSelect);
    view.GotoGame();  // the select screen goes again
    events.regCustomEventHandler(CGame::kScriptEventLeftWorld, "world test", vexel::kernel::CustomEventCallback{});
}

// Ground-hugging nodes (markers, shadows) sit on the ground the player
// walks on: the height the view gives the engine is the world's level grid,
// or the battle's while one runs, and 0 off the grid.
TEST_F(WorldScreen, TheEngineGroundHeightIsTheLevelGridOfTheWorldOrTheBattle) {
    const auto height = vexel::engine::Nunderpolygon::getHeightCallback();
    ASSERT_NE(height, nullptr);
    CGame* world = view.GetGame();
    CLevel& grid = world->getLevel();
    ASSERT_TRUE(grid.setBounds(0.0f, 0.0f, 8.0f, 8.0f));
    // A slope along x: corner column c stands at 0.5c.
    for (int32_t column = 0; column <= grid.getGridWidth(); ++column)
        for (int32_t row = 0; row <= grid.getGridHeight(); ++row) grid.setCornerHeight(column, row, 0.5f * column);
    for (float x : {1.0f, 2.25f, 6.5f}) {
        float expected = 0.0f;
        ASSERT_TRUE(grid.getHeight(x, 3.0f, expected));
        EXPECT_GT(expected, 0.0f);
        EXPECT_FLOAT_EQ(height(x, 3.0f), expected) << x;
    }
    EXPECT_FLOAT_EQ(height(-5.0f, 3.0f), 0.0f);  // off the grid

    // A battle's flat ground replaces the world's while it runs.
    theBattle().getLevel().makeDefault();
    CBattle::setCurrent(&theBattle());
    EXPECT_FLOAT_EQ(height(6.5f, 3.0f), 0.0f);
    theBattle().getLevel().setCornerHeight(62, 56, 2.0f);  // the corner at (6, 3)
    EXPECT_FLOAT_EQ(height(6.0f, 3.0f), 2.0f);
    CBattle::setCurrent(nullptr);
    theBattle().getLevel().makeDefault();
    EXPECT_GT(height(6.5f, 3.0f), 0.0f);
}

TEST_F(WorldScreen, ChatIntervalsComeFromTheCoreConfiguration) {
    auto& config = vexel::kernel::l3Kernel_GetCoreConfig();
    int32_t present = 0;
    if (!config.queryIntegerVar("PUBLIC_CHANNEL_INTERVAL", present)) {
        CGame missing(view);
        EXPECT_EQ(missing.m_dwPublicChannelInterval, 5000u);
        EXPECT_EQ(missing.m_dwCurMapChannelInterval, 5000u);
    }
    config.setIntegerVar("PUBLIC_CHANNEL_INTERVAL", 0);
    config.setIntegerVar("CUR_MAP_CHANNEL_INTERVAL", 1234);
    CGame world(view);
    EXPECT_EQ(world.m_dwPublicChannelInterval, 0u);
    EXPECT_EQ(world.m_dwCurMapChannelInterval, 1234u);
    EXPECT_FLOAT_EQ(world.m_vCameraOffset[0], -5.4f);
    world.SetCameraPreset(1);
    EXPECT_FLOAT_EQ(world.m_vCameraOffset[1], -4.2f);
    world.SetCameraPreset(2);
    EXPECT_FLOAT_EQ(world.m_vCameraOffset[1], -2.7f);
    // -1 asks the user's display setting of the equipment's player data.
    tarrow::PlayerData& player = *CDlgEquip::GetInstance()->getPlayerData();
    for (const auto& [value, y] : {std::pair{1, -4.2f}, std::pair{2, -2.7f}, std::pair{0, -4.2f}}) {
        player.displayMode = uint8_t(value);
        world.SetCameraPreset(-1);
        EXPECT_FLOAT_EQ(world.m_vCameraOffset[1], y) << value;
    }
}

// --- the keep-alive on the key connection, through the test server ---------

class KeepAlive : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::netio::registerNetioClasses();
        // The connection events reach the client through the application's
        // view, as in the running client.
        testserver::ServerOptions options;
        for (bool& on : options.scramble) on = false;
        server = std::make_unique<testserver::TestServer>(options);
        ASSERT_TRUE(server->start());
        CClientNetIO_M& client = CClientNetIO_M::GetInstance();
        ASSERT_TRUE(client.Init("127.0.0.1"));
        for (uint32_t kind = 1; kind <= 3; ++kind) client.setScrambling(kind, false);
        client.gameHost = "127.0.0.1";
        client.gamePort = server->port(testserver::Role::Game);
        ASSERT_TRUE(client.ConnectToServer(kConnectGame, 0));
        auto connected = next();
        ASSERT_TRUE(connected && connected->event && connected->eventType == 1);
        auto handshake = next();
        ASSERT_TRUE(handshake && !handshake->event);
        savedKey_ = client.serverKey;
        savedKeyConnection_ = client.keyConnection;
        client.serverKey = 0xA1B2C3D4;
        client.keyConnection = client.currentConnection();
    }
    void TearDown() override {
        CClientNetIO_M& client = CClientNetIO_M::GetInstance();
        client.serverKey = savedKey_;
        client.keyConnection = savedKeyConnection_;
        // The transport goes with the case, before a later case's kernel
        // tear-down frees the factory's objects under the client.
        client.Release();
        server.reset();
    }
    std::optional<testserver::Received> next() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            CClientNetIO_M::GetInstance().Poll();
            if (auto got = server->next(testserver::Role::Game, 5)) return got;
        }
        return std::nullopt;
    }
    // The id of the next record the game server reads, after a marker the
    // test sends itself: a keep-alive sent before it comes first.
    uint16_t nextIdThroughMarker() {
        const uint8_t marker[2] = {0x20, 0x01};
        EXPECT_TRUE(CClientNetIO_M::GetInstance().Send(marker, sizeof marker));
        auto got = next();
        if (!got || got->event || got->record.size() < 2) return 0;
        lastRecord = got->record;
        return static_cast<uint16_t>(got->record[0] | got->record[1] << 8);
    }

    std::unique_ptr<testserver::TestServer> server;
    WorldScope scope;
    MyView view;
    std::vector<uint8_t> lastRecord;
    uint32_t savedKey_ = 0;
    rvMPID savedKeyConnection_;
};

TEST_F(KeepAlive, SentOnlyPastTheThresholdOnTheKeyConnection) {
    CGame world(view);
    world.Update(0, 30.0f);
    EXPECT_EQ(nextIdThroughMarker(), 0x0120);
    EXPECT_FLOAT_EQ(CGame::keepAliveAccumulator(), 30.0f);
    // Exactly at the threshold (30.000002 as a float) is not past it.
    world.Update(0, CGame::kKeepAliveSeconds - 30.0f);
    EXPECT_EQ(CGame::keepAliveAccumulator(), CGame::kKeepAliveSeconds);
    EXPECT_EQ(nextIdThroughMarker(), 0x0120);
    // The next float up is.
    world.Update(0, CGame::kKeepAliveSeconds - 30.0f);
    EXPECT_EQ(CGame::keepAliveAccumulator(), 0.0f);
    ASSERT_EQ(nextIdThroughMarker(), CGame::kMsgKeepAlive);
    const testserver::MessageLayout* layout = testserver::findMessage("KEEP_ALIVE");
    ASSERT_NE(layout, nullptr);
    std::vector<testserver::FieldValue> fields;
    testserver::Value key;
    key.number = 0xA1B2C3D4;
    fields.push_back({layout->field("key"), key});
    const uint16_t ports[testserver::kRoleCount] = {};
    EXPECT_EQ(testserver::compareRecord(*layout, fields, ports, lastRecord.data(),
                                        static_cast<uint32_t>(lastRecord.size())),
              "");
    EXPECT_EQ(CClientNetIO_M::GetInstance().GetConnection()->_nSendKey, 0xA1B2C3D4u);
    // Only once: the marker comes next.
    EXPECT_EQ(nextIdThroughMarker(), 0x0120);

    // While the current connection is not the key connection (a
    // reconnection), nothing is sent, but the time still starts again.
    CClientNetIO_M::GetInstance().keyConnection = rvMPID(77, 7);
    world.Update(0, 31.0f);
    EXPECT_EQ(CGame::keepAliveAccumulator(), 0.0f);
    EXPECT_EQ(nextIdThroughMarker(), 0x0120);
}

}  // namespace
}  // namespace ferro::test
