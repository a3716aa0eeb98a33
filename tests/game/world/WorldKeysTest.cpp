// The world's keys through the view: what each press and release does with
// Alt, Ctrl or neither, the keys a battle takes on release, and the
// battle's own release handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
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
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgAudienceCmd.h"
#include "game/battle/DlgUserCmd.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

// Engine key codes.
constexpr int32_t kEscape = 6, kF1 = 97, kF8 = 104, kF10 = 106, kCtrl = 118, kAlt = 120;
constexpr int32_t kNumpad3 = 74, kNumpadMinus = 84, kNumpadPlus = 85;
constexpr int32_t letter(char c) { return 44 + (c - 'A'); }
constexpr int32_t digit(int n) { return 22 + n; }

class WorldKeys : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        CDlgSystem_ChatConfig::GetInstance()->setChatText(3, "hello there");
    }
    void TearDown() override {
        // Released keys: the view forgets its modifiers.
        theView().OnKeyUp(kAlt);
        theView().OnKeyUp(kCtrl);
        CClientCharBase::setRandomSource(nullptr);
        endBattle();
        CInputBox::Destroy();
        CDlgRepeatTimes::Destroy();
        commandRepeat() = CommandRepeat();
        for (void (*destroy)() : {&CDlgSystem_ChatConfig::Destroy, &CDlgSoce_Friend::Destroy, &CDlgItem::Destroy,
                                  &CQuestManage::Destroy, &CDlgSystem::Destroy, &CDlgMainToolbar::Destroy,
                                  &CDlgSkill::Destroy, &CDlgUserCmd::Destroy, &CDlgAudienceCmd::Destroy,
                                  &CBattleHint::Destroy})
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
    // The chat bar's input has the keyboard; nothing has it.
    static bool chatFocused() { return CDlgChat::inputHasFocus(); }
    static void blur() { vexel::engine::GUIManager::getInstance()->setFocus(nullptr); }
    static bool skillsShown() { return game::shortcutShown(game::kShortcutSkills); }
    // Nothing went out: the next record the server got is the marker.
    bool sentNothing() { return nextIdThroughMarker() == kMarker; }

    // A battle through the server: the user in slot userSlot with her pet
    // five slots after, and the other combatants' records; then its first
    // input round, the user's turn.
    void fight(uint8_t userSlot, const std::vector<std::string>& others) {
        std::vector<std::string> records = {userFighter(userSlot),
                                            combatantRecord(uint8_t(userSlot + 5), 9001, BATTLECHAR_PET, 0, userSlot)};
        records.insert(records.end(), others.begin(), others.end());
        startBattle(records);
        if (HasFatalFailure()) return;
        ASSERT_EQ(expectNext("SCENE_READY"), "");
        nextRound();
    }
    void nextRound() {
        const uint8_t number = uint8_t(theBattle().roundNumber() + 1);
        send("send game START_FIGHT turn=0 round=" + std::to_string(number));
        ASSERT_TRUE(pollUntil([&] { return theBattle().roundNumber() == number; }));
        ASSERT_EQ(theBattle().Stage(), BATTLESTAGE_INPUTCOMMAND);
        ASSERT_EQ(theBattle().inputTurnValue(), 0);
    }
    // A monster's record; a dead one has no hit points left.
    static std::string monster(uint8_t slot, uint32_t key, bool dead = false) {
        std::string r = combatantRecord(slot, key, BATTLECHAR_MOB);
        if (dead) std::fill(r.begin() + 12, r.begin() + 16, '\0');
        return r;
    }
};

TEST_P(WorldKeys, PressesByModifier) {
    struct Case {
        int32_t key;
        int32_t modifier;
        bool chat;    // the chat line takes the keyboard
        bool skills;  // the skill page opens
    };
    const Case cases[] = {
        {letter('S'), 0, true, false},  // a letter starts the chat line, never a shortcut
        {digit(1), 0, true, false},
        // The action bar's keys reach no chat line and no dialog.
        {kF1, 0, false, false},
        {kF8, 0, false, false},
        {kF1, kAlt, false, false},
        {digit(1), kAlt, false, false},
        {digit(5), kAlt, false, false},
        {kNumpad3, 0, false, false},      // the quick phrase goes out, below
        {kNumpad3 + 1, 0, false, false},  // an empty phrase says nothing
        {letter('S'), kAlt, false, true},  // without the scripts' function: logged, then the skills
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " with " + std::to_string(c.modifier));
        blur();
        press(c.key, c.modifier);
        EXPECT_EQ(chatFocused(), c.chat);
        EXPECT_EQ(skillsShown(), c.skills);
        // The numpad's quick phrase is a chat line through the world.
        if (c.key == kNumpad3) {
            EXPECT_EQ(expectNext("CHAT_SEND channel=0 length=12 tail=\"hello there\\x00\""), "");
        }
        game::showShortcut(game::kShortcutSkills, false);
    }
    EXPECT_TRUE(sentNothing()) << "only the phrase went out";
    // Alt with a toolbar letter opens that dialog.
    for (const auto& [key, shortcut] : {std::pair{letter('F'), game::kShortcutFriends},
                                        std::pair{letter('B'), game::kShortcutInventory},
                                        std::pair{letter('Q'), game::kShortcutQuests}}) {
        SCOPED_TRACE(key);
        blur();
        press(key, kAlt);
        EXPECT_FALSE(chatFocused());
        EXPECT_TRUE(game::shortcutShown(shortcut));
        game::showShortcut(shortcut, false);
    }
    // The scripts' answer 2 keeps the skills closed.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("P2PchatDoSend = function() return 2 end"));
    press(letter('S'), kAlt);
    EXPECT_FALSE(skillsShown());

    // With an edit box focused the numpad says nothing.
    CInputBox* box = CInputBox::GetInstance();
    box->Show(true);
    ASSERT_NE(box->getEdit(), nullptr);
    vexel::engine::GUIManager::getInstance()->setFocus(box->getEdit());
    world().OnKeyDown(kNumpad3);
    EXPECT_TRUE(sentNothing());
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
    EXPECT_TRUE(chatFocused());
    blur();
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
    fight(2, {monster(15, 400)});
    ASSERT_FALSE(HasFatalFailure());
    blur();
    theView().OnKeyDown(kAlt);
    theView().OnKeyDown(letter('S'));
    EXPECT_FALSE(skillsShown()) << "not on the press";
    theView().OnKeyUp(letter('S'));
    EXPECT_TRUE(skillsShown()) << "the user's skills";
    theView().OnKeyUp(kAlt);
    game::showShortcut(game::kShortcutSkills, false);

    // A letter's press still starts the chat line; its release is the
    // battle's, which in the user's turn needs Alt.
    press(letter('D'));
    EXPECT_TRUE(chatFocused());
    EXPECT_TRUE(sentNothing()) << "the user's turn needs Alt";
    blur();
    press(letter('U'), kAlt);
    EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=6 extra=1"), "") << "the pet called back";
    ASSERT_EQ(theBattle().inputTurnValue(), 1);
    // The pet's turn takes the letters alone: D defends, and then it is
    // nobody's turn.
    blur();
    press(letter('D'));
    EXPECT_TRUE(chatFocused());
    EXPECT_EQ(expectNext("PET_COMMAND target=255 kind=1 id=3 extra=1"), "");
    EXPECT_EQ(theBattle().inputTurnValue(), -1);
    blur();
    press(letter('D'), kAlt);
    blur();
    press(letter('C'));
    EXPECT_TRUE(sentNothing()) << "nobody's turn";

    // The next round: Alt+C escapes; then W in the pet's turn asks for the
    // repeat count.
    ASSERT_NO_FATAL_FAILURE(nextRound());
    blur();
    press(letter('C'), kAlt);
    EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=7 extra=1"), "");
    ASSERT_EQ(theBattle().inputTurnValue(), 1);
    ASSERT_FALSE(CDlgRepeatTimes::IsShow());
    blur();
    press(letter('W'));
    EXPECT_TRUE(CDlgRepeatTimes::IsShow());
}

// A attacks a living enemy: the random draw modulo the living count.
TEST_P(WorldKeys, TheBattlesAttackKeyPicksALivingEnemy) {
    struct Case {
        uint8_t userSlot;
        uint32_t draw;
        int32_t attacked;  // -1: no living enemy, nothing goes out
    };
    // The enemies of the attacking side's user: 15 and 17 and 20 living, 16
    // dead; of the defending side's: 2 living. An ally is never attacked.
    const Case cases[] = {{1, 4, 17}, {1, 0, 15}, {1, 2, 20}, {17, 7, 2}, {1, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.userSlot) + " draws " + std::to_string(c.draw));
        const bool attacking = c.userSlot < 15;
        std::vector<std::string> others;
        if (c.attacked < 0) {
            others = {monster(15, 400, true)};
        } else if (attacking) {
            others = {monster(15, 400), monster(16, 401, true), monster(17, 402), monster(20, 403),
                      playerFighter(0, 22)};
        } else {
            others = {monster(2, 400), playerFighter(15, 22)};
        }
        fight(c.userSlot, others);
        ASSERT_FALSE(HasFatalFailure());
        static uint32_t fixed = 0;
        fixed = c.draw;
        CClientCharBase::setRandomSource([](uint32_t n) { return fixed % (n + 100); });
        // The user defends; in the pet's turn A attacks.
        blur();
        press(letter('D'), kAlt);
        EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=3 extra=1"), "");
        ASSERT_EQ(theBattle().inputTurnValue(), 1);
        blur();
        press(letter('A'));
        EXPECT_TRUE(chatFocused());
        if (c.attacked < 0) {
            EXPECT_TRUE(sentNothing());
            EXPECT_EQ(theBattle().inputTurnValue(), 1) << "no command at all";
        } else {
            EXPECT_EQ(expectNext("PET_COMMAND target=" + std::to_string(c.attacked) + " kind=1 id=1 extra=0"), "");
        }
        CClientCharBase::setRandomSource(nullptr);
        endBattle();
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldKeys, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
