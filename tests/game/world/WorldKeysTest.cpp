// The world's keys through the view: what each press and release does with
// Alt, Ctrl or neither, the keys a battle takes on release, and the
// battle's own release handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/DlgMgr.h"
#include "engine/gui/GUIManager.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/world/SocialFixture.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "kernel/LogCapture.h"
#include "kernel/LuaManager.h"

namespace ferro::test {
namespace {

std::vector<std::string>& keyCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Engine key codes.
constexpr int32_t kEscape = 6, kF1 = 97, kF8 = 104, kF10 = 106, kCtrl = 118, kAlt = 120;
constexpr int32_t kNumpad3 = 74, kNumpadMinus = 84, kNumpadPlus = 85;
constexpr int32_t letter(char c) { return 44 + (c - 'A'); }
constexpr int32_t digit(int n) { return 22 + n; }

// A battle whose input turn, side and places a case sets; it records the
// commands it is given.
class KeyBattle : public SlotBattle {
public:
    int32_t inputTurn() const override { return turn; }
    int32_t userSide() const override { return side; }
    CClientCharBase* getCharBySlot(int32_t slot) const override {
        return slot >= 0 && slot < 30 ? places[slot] : nullptr;
    }
    bool checkCommand(int32_t kind, int32_t id, int32_t extra, int32_t flags) override {
        keyCalls().push_back("check " + std::to_string(kind) + "," + std::to_string(id) + "," +
                             std::to_string(extra) + "," + std::to_string(flags));
        return true;
    }
    void sendCommand(int32_t slot) override { keyCalls().push_back("attack " + std::to_string(slot)); }
    int32_t turn = 0;
    int32_t side = 0;
    CClientCharBase* places[30] = {};
};

class WorldKeys : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        keyCalls().clear();
        game::GameSeams& seams = game::gameSeams();
        seams.focusInput = [] { keyCalls().push_back("chat focus"); };
        CDlgSystem_ChatConfig::GetInstance()->setChatText(3, "hello there");
        seams.battleCommand = [](int32_t command) { keyCalls().push_back("command " + std::to_string(command)); };
        seams.battleSkillDialog = [] { keyCalls().push_back("battle skills"); };
        seams.isInputFocused = [] { return false; };
        seams.openRolePage = [](int32_t page, bool) { keyCalls().push_back("role page " + std::to_string(page)); };
    }
    void TearDown() override {
        // Released keys: the view forgets its modifiers.
        theView().OnKeyUp(kAlt);
        theView().OnKeyUp(kCtrl);
        CClientCharBase::setRandomSource(nullptr);
        CInputBox::Destroy();
        CDlgRepeatTimes::Destroy();
        for (void (*destroy)() : {&CDlgSystem_ChatConfig::Destroy, &CDlgSoce_Friend::Destroy, &CDlgItem::Destroy,
                                  &CQuestManage::Destroy, &CDlgSystem::Destroy, &CDlgMainToolbar::Destroy})
            destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("P2PchatDoSend = nil P2PchatShowNewMsg = nil");
        SocialFixture::TearDown();
    }

    // A key pressed and released through the view, with Alt or Ctrl held
    // around it.
    void press(int32_t key, int32_t modifier = 0) {
        if (modifier != 0) theView().OnKeyDown(modifier);
        theView().OnKeyDown(key);
        theView().OnKeyUp(key);
        if (modifier != 0) theView().OnKeyUp(modifier);
    }
};

TEST_P(WorldKeys, PressesByModifier) {
    struct Case {
        int32_t key;
        int32_t modifier;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {letter('S'), 0, {"chat focus"}},  // a letter starts the chat line, never a shortcut
        {digit(1), 0, {"chat focus"}},
        // The action bar's keys reach no chat line and no dialog.
        {kF1, 0, {}},
        {kF8, 0, {}},
        {kF1, kAlt, {}},
        {digit(1), kAlt, {}},
        {digit(5), kAlt, {}},
        {kNumpad3, 0, {}},  // the quick phrase goes out, below
        {kNumpad3 + 1, 0, {}},  // an empty phrase says nothing
        {letter('S'), kAlt, {"role page 1"}},   // without the scripts' function: logged, then the skills
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " with " + std::to_string(c.modifier));
        keyCalls().clear();
        press(c.key, c.modifier);
        EXPECT_EQ(keyCalls(), c.calls);
        // The numpad's quick phrase is a chat line through the world.
        if (c.key == kNumpad3) EXPECT_EQ(expectNext("CHAT_SEND channel=0 length=12 tail=\"hello there\\x00\""), "");
    }
    // Alt with a toolbar letter opens that dialog.
    for (const auto& [key, shortcut] : {std::pair{letter('F'), game::kShortcutFriends},
                                        std::pair{letter('B'), game::kShortcutInventory},
                                        std::pair{letter('Q'), game::kShortcutQuests}}) {
        SCOPED_TRACE(key);
        keyCalls().clear();
        press(key, kAlt);
        EXPECT_TRUE(keyCalls().empty());
        EXPECT_TRUE(game::shortcutShown(shortcut));
        game::showShortcut(shortcut, false);
    }
    // The scripts' answer 2 keeps the skills closed.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("P2PchatDoSend = function() return 2 end"));
    keyCalls().clear();
    press(letter('S'), kAlt);
    EXPECT_TRUE(keyCalls().empty());

    // With an edit box focused the numpad says nothing.
    CInputBox* box = CInputBox::GetInstance();
    box->Show(true);
    ASSERT_NE(box->getEdit(), nullptr);
    vexel::engine::GUIManager::getInstance()->setFocus(box->getEdit());
    keyCalls().clear();
    world().OnKeyDown(kNumpad3);
    EXPECT_TRUE(keyCalls().empty());
}

TEST_P(WorldKeys, EscapeCtrlAndTheOperations) {
    CGame& w = world();
    // Escape with an operation only ends it; the second closes a dialog.
    CDlgRepeatTimes::GetInstance()->Show(true);
    w.SetMouseOperation(8, true);
    press(kEscape);
    EXPECT_EQ(w.getMouseOperation(), 0);
    EXPECT_TRUE(CDlgRepeatTimes::IsShow());
    press(kEscape);
    EXPECT_FALSE(CDlgRepeatTimes::IsShow());

    // Ctrl held is PK on every press; its release ends any operation.
    theView().OnKeyDown(kCtrl);
    EXPECT_EQ(w.getMouseOperation(), 5);
    w.SetMouseOperation(2, true);
    theView().OnKeyDown(kCtrl);
    EXPECT_EQ(w.getMouseOperation(), 5);
    press(letter('J'), kAlt);
    EXPECT_EQ(w.getMouseOperation(), 16);
    theView().OnKeyUp(kCtrl);
    EXPECT_EQ(w.getMouseOperation(), 0);

    press(letter('K'), kAlt);
    EXPECT_EQ(w.getMouseOperation(), 5);
    press(letter('L'), kAlt);
    EXPECT_EQ(w.getMouseOperation(), 18) << "on the release";
}

TEST_P(WorldKeys, TheToolbarsButtonsRunFromTheKeysAndTheWorld) {
    CDlgMainToolbar* bar = CDlgMainToolbar::GetInstance();
    // The world's toolbar action is the button's click; no button, nothing.
    world().toolbarAction(CDlgMainToolbar::kSystem);
    EXPECT_TRUE(CDlgSystem::IsShow());
    world().toolbarAction(CDlgMainToolbar::kSystem);
    EXPECT_FALSE(CDlgSystem::IsShow());
    world().toolbarAction(CDlgMainToolbar::kButtonCount);
    EXPECT_FALSE(CDlgSystem::IsShow());
    // Alt+O: the system button's menu.
    press(letter('O'), kAlt);
    EXPECT_TRUE(CDlgSystem::IsShow());
    CDlgSystem::Hide();
    // Alt+L clicks the button after the system button, the book, only while
    // it is shown: the click ends its flashing.
    bar->ShowBookButton(false);
    bar->SetBookFlash(true);
    press(letter('L'), kAlt);
    EXPECT_TRUE(bar->bookFlash());
    bar->ShowBookButton(true);
    bar->SetBookFlash(true);
    press(letter('L'), kAlt);
    EXPECT_FALSE(bar->bookFlash());
    world().SetMouseOperation(0, true);
}

TEST_P(WorldKeys, DisplaySwitchesAndTheSmallMap) {
    CGame& w = world();
    press(letter('X'), kAlt);
    EXPECT_FALSE(w.m_bShowOtherPlayers);
    press(letter('X'));
    EXPECT_FALSE(w.m_bShowOtherPlayers) << "X alone is typing";
    press(kF10);
    EXPECT_FALSE(w.m_bShowOtherPets) << "F10 needs no Alt";
    press(kF10, kAlt);
    EXPECT_TRUE(w.m_bShowOtherPets);

    vexel::engine::GUIManager* gui = vexel::engine::GUIManager::getInstance();
    ASSERT_TRUE(gui->isShown());
    press(letter('Z'), kAlt);
    EXPECT_FALSE(gui->isShown());
    press(letter('Z'), kAlt);
    EXPECT_TRUE(gui->isShown());

    CDlgSamllMap* map = CDlgSamllMap::GetInstance();
    const float scale = map->getScale();
    press(kNumpadPlus);
    EXPECT_FLOAT_EQ(map->getScale(), scale * CDlgSamllMap::kZoomInStep);
    press(kNumpadMinus);
    EXPECT_FLOAT_EQ(map->getScale(), scale * CDlgSamllMap::kZoomInStep * CDlgSamllMap::kZoomOutStep);
}

// In a battle the press does nothing; the battle acts on the release, in
// the pet's turn or in the user's with Alt.
TEST_P(WorldKeys, BattleKeysOnRelease) {
    KeyBattle battle;
    CBattle::setCurrent(&battle);
    theView().OnKeyDown(kAlt);
    theView().OnKeyDown(letter('S'));
    EXPECT_TRUE(keyCalls().empty()) << "not on the press";
    theView().OnKeyUp(letter('S'));
    EXPECT_EQ(keyCalls(), (std::vector<std::string>{"battle skills"}));
    theView().OnKeyUp(kAlt);

    // A letter's press still starts the chat line; its release is the
    // battle's.
    keyCalls().clear();
    press(letter('D'));
    EXPECT_EQ(keyCalls(), (std::vector<std::string>{"chat focus"})) << "the user's turn needs Alt";
    battle.turn = 1;
    keyCalls().clear();
    press(letter('D'));
    press(letter('C'));
    press(letter('U'));
    EXPECT_EQ(keyCalls(), (std::vector<std::string>{"chat focus", "command 3", "chat focus", "command 7",
                                                    "chat focus", "command 6"}));
    battle.turn = -1;
    keyCalls().clear();
    press(letter('D'), kAlt);
    EXPECT_TRUE(keyCalls().empty()) << "nobody's turn";

    battle.turn = 1;
    ASSERT_FALSE(CDlgRepeatTimes::IsShow());
    press(letter('W'));
    EXPECT_TRUE(CDlgRepeatTimes::IsShow());
    CBattle::setCurrent(nullptr);
}

// A attacks a living enemy: the random draw modulo the living count.
TEST_P(WorldKeys, TheBattlesAttackKeyPicksALivingEnemy) {
    KeyBattle battle;
    battle.turn = 1;
    CClientCharBase* bo = player(21);
    CClientCharBase* cy = player(22);
    CClientCharBase* ann = world().GetUser();
    for (CClientCharBase* c : {bo, cy, ann}) c->setHP(10);
    struct Case {
        int32_t side;
        uint32_t draw;
        const char* attacked;
    };
    const Case cases[] = {{0, 4, "attack 17"}, {0, 0, "attack 15"}, {0, 2, "attack 20"}, {1, 7, "attack 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attacked);
        std::fill(std::begin(battle.places), std::end(battle.places), nullptr);
        battle.side = c.side;
        const int32_t enemies = c.side == 0 ? 15 : 0;
        battle.places[enemies + 0] = bo;
        battle.places[enemies + 1] = ann;  // dead below
        battle.places[enemies + 2] = cy;
        battle.places[enemies + 5] = bo;
        battle.places[c.side == 0 ? 0 : 15] = cy;  // an ally is never attacked
        ann->setHP(0);
        static uint32_t fixed = 0;
        fixed = c.draw;
        CClientCharBase::setRandomSource([](uint32_t n) { return fixed % (n + 100); });
        CBattle::setCurrent(&battle);
        keyCalls().clear();
        press(letter('A'));
        CBattle::setCurrent(nullptr);
        EXPECT_EQ(keyCalls(), (std::vector<std::string>{"chat focus", "check 1,1,0,46", c.attacked}));
    }
    // No living enemy: no command at all.
    std::fill(std::begin(battle.places), std::end(battle.places), nullptr);
    CBattle::setCurrent(&battle);
    keyCalls().clear();
    press(letter('A'));
    CBattle::setCurrent(nullptr);
    EXPECT_EQ(keyCalls(), (std::vector<std::string>{"chat focus"}));
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldKeys, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
