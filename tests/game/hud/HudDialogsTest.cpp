// The world's toolbar, experience bar, help and player menu, the small
// dialogs of the login screen and the system menu, each from its sample
// layout on a headless screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"
#include "game/world/Game.h"
#include "game/app/MyView.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/SmallHud.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/world/ChatSend.h"
#include "game/support/GameScreen.h"
#include "CaseDialogs.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiQueuedEvent;
using vexel::engine::Widget;

// Puts the files the dialogs read in place before each case and takes shared state away
// afterwards, since the dialogs, the string table and the chat clocks are reached through globals
// and singletons. Cases then either hand clicks straight to a dialog's ProcessMsg or call its
// methods, and read the result back from its controls. Those that care about network traffic first
// call connectGame() and then ask sentIds() what reached the server.
class HudDialogs : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        // An ASSERT inside the base's SetUp returns from that function alone, so the failure has
        // to be asked for here before going on.
        if (HasFatalFailure()) return;
        // Paired with end() in TearDown, which runs before the base class takes its screen down.
        dialogs_.begin();
        for (const char* name : {"maintoolbar.xml", "expprogress.xml", "help.xml", "PlayerPopMenu.xml", "staff.xml",
                                 "keyboard.xml", "system.xml", "switch.xml", "fpsHint.xml", "world_speak_hint.xml",
                                 "systemChatConfig.xml", "systemGameConfig.xml", "systemInputConfig.xml",
                                 "background.xml", "ListboxNameWnd.xml"}) {
            std::string layout;
            // A missing sample ends the set-up here. GoogleTest then skips the case's body but
            // still runs TearDown.
            ASSERT_TRUE(platform::readWholeFile(
                (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui" / name).string(), &layout));
            // Written under gui/, which the dialogs see as /data/gui/, the path the typing case
            // below passes to Create.
            host_.write(std::string("gui/") + name, layout);
        }
        std::string exp;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/exp.xml").string(), &exp));
        host_.write("config/exp.xml", exp);
        // The captions compared below come from these strings: "FPS %d" gives "FPS 50", and the
        // system menu's two questions read "Leave?" and "Back?".
        host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root><string id="FPS_STRING" str="FPS %d" /><string id="EXIT_GAME" str="Leave?" />
<string id="BACK_TO_SELECT" str="Back?" /></root>)");
        // The table is global, so texts loaded by an earlier case are dropped before this one's
        // file is used.
        g_StringRes.clear();
        // The help1 to help3 window styles are needed by name: the help case reads the root
        // window's style back after each page turn.
        loadPlainStyles(R"(
    <gui guiname="window">
        <style name="null"><render mode="null" /></style>
        <style name="sysprompt"><render mode="null" /></style>
        <style name="help1"><render mode="null" /></style>
        <style name="help2"><render mode="null" /></style>
        <style name="help3"><render mode="null" /></style>
    </gui>
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="progressbar"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>)");
        // The own player's record, which the equipment dialog keeps, fresh.
        hudTestPlayer() = tarrow::PlayerData{};
    }
    // Runs after a failed SetUp too. The clocks and the last accepted line live outside the
    // fixture, so they are reset for all cases, not just for the one that sets them.
    void TearDown() override {
        dialogs_.end();
        game::chat_send::setFloodClock(nullptr);
        game::chat_send::setTickClock(nullptr);
        game::chat_send::lastAcceptedLine() = 0;
        g_StringRes.clear();
        GameScreen::TearDown();
    }

    // Hands out a reference to the dialog's own record, so a case can write a level or a switch
    // word and later see what a dialog changed in it.
    static tarrow::PlayerData& hudTestPlayer() { return *CDlgEquip::GetInstance()->getPlayerData(); }

    // The client on the protocol test server's game role, its handshake
    // read.
    void connectGame() {
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        // Reading the handshake here also keeps it out of the first list that sentIds() returns.
        ASSERT_FALSE(nextRecord(testserver::Role::Game).empty()) << "the game handshake";
    }
    // The ids of what the game server got since the last look, up to a
    // marker the client sends last.
    std::vector<uint16_t> sentIds() {
        const uint8_t marker[2] = {0x20, 0x01};
        CClientNetIO_M::GetInstance().Send(marker, sizeof marker);
        std::vector<uint16_t> ids;
        for (;;) {
            const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
            // A record too short to hold an id ends the loop. The 0 makes the comparison with the
            // expected list fail, where an empty list could pass for "nothing sent".
            if (got.size() < 2) {
                ids.push_back(0);  // the marker never came
                break;
            }
            // Ids travel low byte first: the marker's 0x20, 0x01 becomes 0x0120, and 582 arrives
            // as 0x46, 0x02.
            const uint16_t id = uint16_t(got[0] | got[1] << 8);
            if (id == 0x0120) break;
            ids.push_back(id);
        }
        return ids;
    }
    // Id of the record that carries the player's switch flags to the game server, called "582" in
    // the comments below.
    static constexpr uint16_t kSwitchFlags = 582;
    CaseDialogs dialogs_;

    // An activation of a control handed straight to its dialog.
    static GuiQueuedEvent clickEvent(Widget* sender) {
        // Just the type and the sender are filled in. The event goes directly to ProcessMsg, so no
        // mouse position or hit test is involved.
        GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = sender;
        return event;
    }
};

TEST_P(HudDialogs, ToolbarButtonsSoundsAndFlashing) {
    CDlgMainToolbar* toolbar = CDlgMainToolbar::GetInstance();
    // ASSERT rather than EXPECT, because the rest of the case dereferences these buttons.
    for (int32_t i = 0; i < CDlgMainToolbar::kButtonCount; ++i)
        ASSERT_NE(toolbar->button(i), nullptr) << CDlgMainToolbar::kButtonNames[i];
    EXPECT_TRUE(toolbar->_bAlwaysShow);
    EXPECT_FALSE(toolbar->button(CDlgMainToolbar::kGuild)->isShown()) << "the guild button is hidden at start";
    const struct {
        int32_t button;
        int32_t sound;
    } sounds[] = {{CDlgMainToolbar::kItem, 15},  {CDlgMainToolbar::kTrade, 21},  {CDlgMainToolbar::kQuest, 16},
                  {CDlgMainToolbar::kTeam, 17},  {CDlgMainToolbar::kFriend, 18}, {CDlgMainToolbar::kSystem, 19}};
    for (const auto& s : sounds) EXPECT_EQ(toolbar->button(s.button)->getClickSound(), s.sound) << s.button;

    // Flashing is visible from outside as the button's shader: a name while it flashes, an empty
    // string once it stops.
    toolbar->SetTeamFlash(true);
    EXPECT_EQ(toolbar->button(CDlgMainToolbar::kTeam)->getShader(), "gui_teambutton");
    toolbar->SetTeamFlash(false);
    EXPECT_EQ(toolbar->button(CDlgMainToolbar::kTeam)->getShader(), "");

    // Flashing is switched on first so that hiding the button has something to stop.
    toolbar->SetBookFlash(true);
    EXPECT_TRUE(toolbar->bookFlash());
    toolbar->ShowBookButton(false);
    EXPECT_EQ(toolbar->button(CDlgMainToolbar::kBook)->getShader(), "") << "hiding stops the flashing";
    EXPECT_FALSE(toolbar->button(CDlgMainToolbar::kBook)->isShown());

    toolbar->DisableBattleButtons();
    for (int32_t i = 0; i < CDlgMainToolbar::kButtonCount; ++i) {
        // The loop checks both halves: these four buttons must be disabled, and all the others
        // must have stayed enabled.
        const bool battle = i == CDlgMainToolbar::kItem || i == CDlgMainToolbar::kTrade ||
                            i == CDlgMainToolbar::kTeam || i == CDlgMainToolbar::kGuild;
        EXPECT_EQ(toolbar->button(i)->isEnabled(), !battle) << CDlgMainToolbar::kButtonNames[i];
    }
    toolbar->EnableBattleButtons();
    EXPECT_TRUE(toolbar->button(CDlgMainToolbar::kItem)->isEnabled());
}

// A book's quest in the quest log (or done) makes its book one the button
// opens.
TEST_P(HudDialogs, BookButtonTogglesTheOpenBookBySelector) {
    // The monster book opens on the sample's monsters.
    std::string mobs;
    ASSERT_TRUE(platform::readWholeFile(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/mob.xml").string(), &mobs));
    // SetUp does not write this file, so the case supplies it before the monster table is loaded.
    host_.write("config/mob.xml", mobs);
    g_MobDB.loadMobInfo();
    ASSERT_GT(g_MobDB.getBookCount(), 0u);
    CDlgMainToolbar* toolbar = CDlgMainToolbar::GetInstance();
    CQuestManage* quests = CQuestManage::GetInstance();
    // Puts a quest into the log or takes it out. The table below sets both book quests for each
    // row, so nothing carries over from the row before.
    auto holdQuest = [&](uint16_t id, bool held) {
        if (held)
            quests->tasks().addMember(TaskData{id, 0, 0, {}}, false);
        else
            quests->tasks().delMember(id);
    };
    // Both names are joined if both books are open, so a match with one name also proves that the
    // other book is closed.
    auto shownBook = [] {
        return std::string(CDlgMobBook::IsShow() ? "monster" : "") + (CDlgLogBook::IsShow() ? "log" : "");
    };

    // Selector 0 stands for the monster book and 1 for the log book. If the selected book's quest
    // is not held but the other one is, the other book opens and the selector moves to it: monster
    // only with selector 1 gives "monster" and 0. A selector of 5 opens nothing and stays 5, even
    // with both quests held.
    const struct {
        bool monster, log;
        int32_t selector;
        const char* expected;  // "" none
        int32_t selectorAfter;
    } cases[] = {{true, true, 0, "monster", 0}, {true, true, 1, "log", 1},   {true, true, 5, "", 5},
                 {true, false, 1, "monster", 0}, {false, true, 0, "log", 1}, {false, false, 0, "", 0}};
    for (const auto& c : cases) {
        // Both books must be closed first, because ToggleBook closes a book that is already open.
        CDlgMobBook::Hide();
        CDlgLogBook::Hide();
        holdQuest(CQuestManage::kMobBookTask, c.monster);
        holdQuest(CQuestManage::kLogBookTask, c.log);
        toolbar->setBookSelector(c.selector);
        toolbar->ToggleBook();
        EXPECT_EQ(shownBook(), c.expected) << c.monster << c.log << c.selector;
        EXPECT_EQ(toolbar->bookSelector(), c.selectorAfter);
    }
    // A book's quest completed earlier counts as well; pressed again, the
    // open book closes.
    holdQuest(CQuestManage::kMobBookTask, false);
    holdQuest(CQuestManage::kLogBookTask, false);
    // The log now holds neither quest and the selector is still 0 from the last row, so the log
    // book can open only through the completed list.
    quests->addCompleteTask(CQuestManage::kLogBookTask);
    toolbar->ToggleBook();
    EXPECT_EQ(shownBook(), "log");
    toolbar->ToggleBook();
    EXPECT_EQ(shownBook(), "");
    // Taken back because the quest manager is a singleton and the entry would otherwise stay in
    // its completed list.
    quests->delCompleteTask(CQuestManage::kLogBookTask);
}

TEST_P(HudDialogs, ExperienceBarShowsTheShareOfTheLevelsNeed) {
    g_ExpTable.load();  // the sample's table this case wrote
    hudTestPlayer().Level = 2;
    const int32_t needed = g_ExpTable.getExpInfo(2).exp;
    // Above 4, a quarter of the need is at least 1 and less than the whole, so the bar has to
    // stand strictly between empty and full.
    ASSERT_GT(needed, 4);
    hudTestPlayer().dwExp = needed / 4;
    CDlgExpProgress* bar = CDlgExpProgress::GetInstance();
    ASSERT_NE(bar->bar(), nullptr);
    ASSERT_NE(bar->label(), nullptr);
    bar->Refresh();
    EXPECT_EQ(bar->bar()->getMax(), CDlgExpProgress::kBarMax);
    // Mirrors the bar's arithmetic: the quarter is an integer division, the share is taken in
    // double, and the product is cut to a whole number. With a need of 10 the quarter is 2 and the
    // bar stands at a fifth of kBarMax.
    EXPECT_EQ(bar->bar()->getPos(), int32_t(double(needed / 4) / needed * CDlgExpProgress::kBarMax));
    EXPECT_EQ(bar->label()->getCaption(), std::to_string(needed / 4) + "/" + std::to_string(needed));
    EXPECT_FALSE(bar->bar()->isEnabled());

    // A negative experience shows 0 in the level's line.
    hudTestPlayer().dwExp = -5;
    // SetLevel renews the label by itself; Refresh is not called again.
    bar->SetLevel(2);
    EXPECT_EQ(bar->label()->getCaption(), "0/" + std::to_string(needed));
}

TEST_P(HudDialogs, HelpPagesTurnBackwardsOnPurpose) {
    CDlgHelp* help = CDlgHelp::GetInstance();
    help->Show(true);
    // "pre" goes forward: 0 -> 1 -> 2 -> 0; "next" backward: 0 -> 2.
    const struct {
        bool pre;
        const char* style;
        int32_t page;
    } presses[] = {{true, "help2", 1}, {true, "help3", 2}, {true, "help1", 0}, {false, "help3", 2},
                   {false, "help2", 1}};
    // Each press continues from the page the last one left, so the order of the rows matters. The
    // third press is back on page 0, from where "next" wraps to 2. The style's number is the page
    // plus one.
    for (const auto& p : presses) {
        // ProcessMsg answers 2 for a control the dialog handles; the public channel's box below
        // shows 0 for one it does not.
        EXPECT_EQ(help->ProcessMsg(clickEvent(p.pre ? help->pre() : help->next())), 2);
        EXPECT_EQ(help->page(), p.page);
        EXPECT_EQ(help->getRootWindow()->getStyleName(), p.style);
    }
    EXPECT_EQ(help->ProcessMsg(clickEvent(help->exit())), 2);
    EXPECT_FALSE(CDlgHelp::IsShow());
}

TEST_P(HudDialogs, PlayerMenuStaysInsideTheScreen) {
    DlgPlayerPopMenu* menu = DlgPlayerPopMenu::GetInstance();
    const vexel::engine::GuiRect size = menu->getRootWindow()->getRect();
    // The expected positions rely on this width: opened at kW - 10, the menu must end up at kW -
    // 110.
    ASSERT_EQ(size.w, 100);
    const vexel::kernel::rvMPID target(7, 9);
    // Near the right or bottom edge the menu flips to the other side of the point instead of being
    // pushed just far enough back in: x goes from kW - 10 to kW - 10 - 100, and y goes up by the
    // menu's height. Negative coordinates become 0, and a point with enough room is used as it is.
    const struct {
        int32_t x, y, wantX, wantY;
    } cases[] = {{kW - 10, 50, kW - 110, 50}, {-20, -4, 0, 0}, {100, kH - 20, 100, kH - 20 - size.h}, {10, 10, 10, 10}};
    for (const auto& c : cases) {
        menu->ShowAt(c.x, c.y, target);
        const vexel::engine::GuiRect r = menu->getRootWindow()->getRect();
        EXPECT_EQ(r.x, c.wantX) << c.x;
        EXPECT_EQ(r.y, c.wantY) << c.y;
        EXPECT_TRUE(DlgPlayerPopMenu::IsShow());
        EXPECT_EQ(menu->target(), target);
        EXPECT_EQ(vexel::engine::CDlgMgr::getInstance()->_pActivePopup, menu);
    }
    // No world, no target: the per-frame update hides the menu.
    menu->UpdateButtons();
    EXPECT_FALSE(DlgPlayerPopMenu::IsShow());
}

TEST_P(HudDialogs, SoftKeyboardTypesByCapsAndShift) {
    cSoftKeyBoard* keys = cSoftKeyBoard::GetInstance();
    ASSERT_NE(keys->charButton(46), nullptr);
    ASSERT_NE(keys->capsBox(), nullptr);
    ASSERT_NE(keys->shiftBox(), nullptr);
    EXPECT_FALSE(keys->caps());
    EXPECT_FALSE(keys->shift());
    struct Case {
        bool caps, shift;
        int32_t button, code;
    };
    // Button 21 is a letter, where caps and shift cancel each other: both on gives 'a' again.
    // Button 3 carries '3' and '#', where shift alone decides and caps changes nothing.
    const Case cases[] = {{false, false, 21, 'a'}, {true, false, 21, 'A'}, {true, true, 21, 'a'},
                          {false, true, 46, 'Z'},  {false, true, 3, '#'},  {true, true, 3, '#'},
                          {true, false, 3, '3'},   {false, false, 10, '`'}, {false, true, 20, '?'}};
    for (const Case& c : cases) {
        // A click flips a box, so it is sent only where the state left by the previous row differs
        // from the wanted one.
        if (keys->caps() != c.caps) keys->ProcessMsg(clickEvent(keys->capsBox()));
        if (keys->shift() != c.shift) keys->ProcessMsg(clickEvent(keys->shiftBox()));
        EXPECT_EQ(keys->characterOf(c.button), c.code) << c.caps << c.shift << " button " << c.button;
    }
}

TEST_P(HudDialogs, SoftKeyboardTypesIntoTheFocusedEditAndKeepsShift) {
    // A window with nothing but an edit, to receive what the keyboard types.
    host_.write("gui/typing.xml", R"(<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="typing" closebutton="0"><rect value="0,0,200,40" />
    <edit id="typing.edit"><rect value="0,0,200,24" /></edit></window>)");
    vexel::engine::CDlgBase* typing = new vexel::engine::CDlgBase;
    ASSERT_TRUE(typing->Create("/data/gui/typing.xml", true, false, false));
    Widget* edit = typing->GetDlgCtrl("typing.edit");
    ASSERT_NE(edit, nullptr);
    cSoftKeyBoard* keys = cSoftKeyBoard::GetInstance();
    keys->Show(true, false);
    // Focus is given after the keyboard is shown, so that the edit holds it when the keys are
    // pressed.
    gui->setFocus(edit);
    // Shift is pressed once for the whole line. Buttons 21 and 22 then give A and B, and button 3
    // gives #, which together with the space makes "AB #".
    keys->ProcessMsg(clickEvent(keys->shiftBox()));
    keys->ProcessMsg(clickEvent(keys->charButton(21)));
    keys->ProcessMsg(clickEvent(keys->charButton(22)));
    keys->ProcessMsg(clickEvent(keys->space()));
    keys->ProcessMsg(clickEvent(keys->charButton(3)));
    step();
    edit->prepareCaption();
    EXPECT_EQ(edit->getCaption(), "AB #");
    EXPECT_TRUE(keys->shift()) << "shift stays after typing";
}

TEST_P(HudDialogs, StaffListFallsAndRestartsAndItsKeys) {
    CDlgStaff* staff = CDlgStaff::GetInstance();
    ASSERT_NE(staff->list(), nullptr);
    ASSERT_NE(staff->cover(), nullptr);
    EXPECT_EQ(staff->ProcessKeyDown(4), 0) << "hidden: keys give 0";
    EXPECT_EQ(staff->ProcessKeyDown(7), 0);
    staff->Show(true, true);
    EXPECT_FLOAT_EQ(staff->scrollPosition(), 400.0f);
    // 700 units at 40 a second: at 17.5 s the list is at -300, the next
    // update takes it below and back to 400. Quarter seconds are exact.
    for (int i = 0; i < 70; ++i) staff->Scroll(0.25f);
    EXPECT_FLOAT_EQ(staff->scrollPosition(), -300.0f);
    // One more quarter second is 10 units, to -310. That is below -300, so the position starts
    // over at 400.
    staff->Scroll(0.25f);
    EXPECT_FLOAT_EQ(staff->scrollPosition(), 400.0f);
    // The position already reads 400 while the list is still at -300: Scroll places the list first
    // and moves the position afterwards.
    EXPECT_EQ(staff->list()->getRect().y, -300) << "the list stood where the position was";

    EXPECT_EQ(staff->ProcessKeyDown(7), 2);  // Space: twice as fast
    EXPECT_TRUE(staff->fast());
    // At double speed a quarter second is 20 units, so 35 updates cover the 700 units that took 70
    // before.
    for (int i = 0; i < 35; ++i) staff->Scroll(0.25f);
    EXPECT_FLOAT_EQ(staff->scrollPosition(), -300.0f);
    staff->Scroll(0.25f);
    EXPECT_FLOAT_EQ(staff->scrollPosition(), 400.0f);

    // Each of these keys closes the list, so it is shown again for the second one.
    for (int32_t key : {4, 6}) {
        staff->Show(true, true);
        EXPECT_EQ(staff->ProcessKeyDown(key), 2);
        EXPECT_FALSE(CDlgStaff::IsShow()) << key;
    }
    // Hidden, the list does not move.
    const float before = staff->scrollPosition();
    // A full second would move a visible list by at least 40 units, so an unchanged position
    // cannot be a rounding effect.
    staff->Scroll(1.0f);
    EXPECT_FLOAT_EQ(staff->scrollPosition(), before);
}

TEST_P(HudDialogs, WorldSpeakBoxMirrorsBit29AndSendsOnlyChanges) {
    connectGame();
    if (HasFatalFailure()) return;
    CWorldSpeakHint* box = CWorldSpeakHint::GetInstance();
    ASSERT_NE(box->neverShow(), nullptr);
    // Bits 0 and 2 are set and bit 29 is clear, so the box must open unticked. The two low bits
    // show later that the other flags survive: 0x5 with bit 29 added is 0x20000005.
    hudTestPlayer().switchWord1 = 0x5;
    // Ticked and "no": bit 29 set, one 582, the chat bar left alone.
    box->Show(true, true);
    EXPECT_FALSE(box->neverShow()->isChecked());
    box->neverShow()->setChecked(true);
    EXPECT_EQ(box->ProcessMsg(clickEvent(box->no())), 2);
    // Comparing the whole list also proves that "no" sent no chat line.
    EXPECT_EQ(sentIds(), std::vector<uint16_t>{kSwitchFlags});
    EXPECT_EQ(uint32_t(hudTestPlayer().switchWord1), 0x20000005u);
    EXPECT_FALSE(CWorldSpeakHint::IsShow());

    // Shown again the box mirrors the bit; "yes" unchanged sends no 582,
    // only the line waiting in the chat bar, confirmed, on its channel (the
    // chat's clocks far past any earlier line).
    game::chat_send::setFloodClock([] { return 100000000u; });
    game::chat_send::setTickClock([] { return 100000000u; });
    game::chat_send::lastAcceptedLine() = 0;
    theView().GetGame();
    CDlgChat* bar = CDlgChat::GetInstance();
    ASSERT_NE(bar->getInput(), nullptr);
    bar->Show(true, false);
    bar->setChatType(game::chat_send::kPublic);
    // This text waits in the chat bar until the box is answered with "yes".
    bar->getInput()->setText("hi");
    box->Show(true, true);
    EXPECT_TRUE(box->neverShow()->isChecked());
    EXPECT_EQ(box->ProcessMsg(clickEvent(box->yes())), 2);
    EXPECT_EQ(sentIds(), std::vector<uint16_t>{game::chat_send::kMsgChat});
    EXPECT_EQ(uint32_t(hudTestPlayer().switchWord1), 0x20000005u);
    // Any other control gives 0.
    EXPECT_EQ(box->ProcessMsg(clickEvent(box->neverShow())), 0);
}

TEST_P(HudDialogs, FpsHintAndSwitchBoxes) {
    CFpsHit* fps = CFpsHit::GetInstance();
    ASSERT_NE(fps->label(), nullptr);
    // Takes the length of a frame in seconds, not a rate: 1 / 0.02 is 50.
    fps->SetFps(0.02f);
    EXPECT_EQ(fps->label()->getCaption(), "FPS 50");
    // Shown, the world's frames show their rate; hidden, it is not updated.
    CGame* world = theView().GetGame();
    CFpsHit::toggle();
    EXPECT_TRUE(CFpsHit::IsShow());
    world->Update(0, 0.04f);
    EXPECT_EQ(fps->label()->getCaption(), "FPS 25");
    CFpsHit::toggle();
    EXPECT_FALSE(CFpsHit::IsShow());
    // A frame of 0.1 s would read "FPS 10" if the hidden label were still updated.
    world->Update(0, 0.1f);
    EXPECT_EQ(fps->label()->getCaption(), "FPS 25") << "hidden: not updated";

    CDlgSwitch* switches = CDlgSwitch::GetInstance();
    for (int32_t i = 0; i < CDlgSwitch::kBoxes; ++i) {
        ASSERT_NE(switches->box(i), nullptr) << CDlgSwitch::kBoxNames[i];
        // Ticked first, so that UncheckAll has a visible effect on each box.
        switches->box(i)->setChecked(true);
    }
    switches->UncheckAll();
    for (int32_t i = 0; i < CDlgSwitch::kBoxes; ++i) EXPECT_FALSE(switches->box(i)->isChecked());
}

// The friends' name list: its lines are picked by a click even from a
// layout that made them unselectable, a line of list width - 2 by 16, and
// the scroll bar stands to the right of the list.
TEST_P(HudDialogs, TheNameListsLinesArePickable) {
    // Replaces the layout SetUp wrote with one that has enableselect="0", so lines that can be
    // picked must owe it to the dialog's own code.
    host_.write("gui/ListboxNameWnd.xml", R"(<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="ListboxNameWnd" closebutton="0" helpbutton="0" windowz="6">
    <rect value="0,0,120,100" align="0,0,0,0" />
    <listbox id="equip.listboxNameWnd.title" itemwidth="100" itemheight="20" enableselect="0"><rect value="0,0,104,100" /></listbox>
</window>)");
    // An instance built earlier would keep the old layout; after this, GetInstance builds the list
    // from the file just written.
    CDlgListboxName::Destroy();
    vexel::engine::GUI_listbox* list = CDlgListboxName::GetInstance()->list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isSelectEnabled());
    ASSERT_NE(list->getScrollBar(), nullptr);
    // 104 is the list's width in the layout above, so the bar begins exactly where the list ends.
    EXPECT_EQ(list->getScrollBar()->getRect().x, list->getRect().x + 104);
    CDlgListboxName::Destroy();
}

TEST_P(HudDialogs, SystemMenuKeepsOneQuestionAndBattleClosesIt) {
    // Closing the window in the world opens the menu.
    screenState() = kScreenWorld;
    // What closing does depends on the current screen, so the state is set to the world just for
    // this call and put back to the login screen right after.
    theView().OnClose();
    screenState() = kScreenLogin;
    EXPECT_TRUE(CDlgSystem::IsShow());
    EXPECT_FALSE(theView().isQuitRequested());
    CDlgSystem* menu = CDlgSystem::GetInstance();
    for (int32_t i = 0; i < CDlgSystem::kButtonCount; ++i)
        ASSERT_NE(menu->button(i), nullptr) << CDlgSystem::kButtonNames[i];
    // Counted relative to the boxes already open, so the checks do not depend on a clean start.
    const int32_t before = vexel::engine::CMsgBox::openCount();
    EXPECT_EQ(menu->ProcessMsg(clickEvent(menu->button(CDlgSystem::kExit))), 2);
    EXPECT_EQ(menu->ProcessMsg(clickEvent(menu->button(CDlgSystem::kExit))), 2);
    EXPECT_EQ(vexel::engine::CMsgBox::openCount(), before + 1) << "the second press replaced the first box";
    ASSERT_NE(menu->pendingBox(), nullptr);
    EXPECT_EQ(menu->pendingBox()->getText(), u"Leave?");

    // The return-to-select-server button does nothing.
    EXPECT_EQ(menu->ProcessMsg(clickEvent(menu->button(CDlgSystem::kReturnToSelectSv))), 2);
    EXPECT_EQ(vexel::engine::CMsgBox::openCount(), before + 1);

    // A different question also replaces the pending one: the count stays the same and the text
    // changes.
    EXPECT_EQ(menu->ProcessMsg(clickEvent(menu->button(CDlgSystem::kReturnToSelectPlay))), 2);
    EXPECT_EQ(vexel::engine::CMsgBox::openCount(), before + 1);
    EXPECT_EQ(menu->pendingBox()->getText(), u"Back?");
    // Cancel forgets the box.
    menu->pendingBox()->answerSecond();
    EXPECT_EQ(menu->pendingBox(), nullptr);
    EXPECT_EQ(vexel::engine::CMsgBox::openCount(), before);

    // Asked again so that the lock has an open question to remove. Locking closes it and disables
    // the button; unlocking brings the button back, not the question.
    menu->ProcessMsg(clickEvent(menu->button(CDlgSystem::kReturnToSelectPlay)));
    ASSERT_NE(menu->pendingBox(), nullptr);
    CDlgSystem::lockReturnToSelect();
    EXPECT_EQ(menu->pendingBox(), nullptr);
    EXPECT_EQ(vexel::engine::CMsgBox::openCount(), before);
    EXPECT_FALSE(menu->button(CDlgSystem::kReturnToSelectPlay)->isEnabled());
    CDlgSystem::unlockReturnToSelect();
    EXPECT_TRUE(menu->button(CDlgSystem::kReturnToSelectPlay)->isEnabled());
}

TEST_P(HudDialogs, GamePageSavesOnlyChangedFlags) {
    connectGame();
    if (HasFatalFailure()) return;
    // 0x01000007 is bits 0, 1, 2 and 24. Flag numbers run on into the second word, so its lowest
    // bit is flag 32.
    hudTestPlayer().switchWord1 = 0x01000007u;  // duel, team, trade, equip7
    hudTestPlayer().switchWord2 = 0x1u;         // noguildprompt
    CDlgSystem_GameConfig* page = CDlgSystem_GameConfig::GetInstance();
    for (int32_t i = 0; i < CDlgSystem_GameConfig::kFlagBoxes; ++i)
        ASSERT_NE(page->flagBox(i), nullptr) << CDlgSystem_GameConfig::kFlagBoxTable[i].name;
    page->refresh();
    EXPECT_TRUE(page->flagBox(0)->isChecked());
    EXPECT_FALSE(page->flagBox(3)->isChecked());
    EXPECT_TRUE(page->flagBox(7)->isChecked()) << "friend invites: ticked while bit 7 is clear";
    EXPECT_TRUE(page->flagBox(15)->isChecked()) << "equip7 is bit 24";
    EXPECT_TRUE(page->flagBox(21)->isChecked()) << "noguildprompt is bit 32";

    page->Show(true);
    // Saving unchanged boxes still closes the page, though it sends nothing.
    page->save();
    EXPECT_EQ(sentIds(), std::vector<uint16_t>{}) << "nothing changed, no 582";
    EXPECT_FALSE(CDlgSystem_GameConfig::IsShow());

    page->flagBox(7)->setChecked(false);  // refuse friend invites: bit 7 set
    page->flagBox(1)->setChecked(false);  // team off
    // Both changes travel in a single record. From 0x01000007, clearing bit 1 gives 0x01000005 and
    // setting bit 7 gives 0x01000085; the second word keeps its value.
    page->save();
    EXPECT_EQ(sentIds(), std::vector<uint16_t>{kSwitchFlags});
    EXPECT_EQ(uint32_t(hudTestPlayer().switchWord1), 0x01000085u);
    EXPECT_EQ(uint32_t(hudTestPlayer().switchWord2), 0x1u);

    // The defaults tick a fixed set without saving.
    page->setDefaults();
    EXPECT_EQ(sentIds(), std::vector<uint16_t>{});
    EXPECT_TRUE(page->flagBox(4)->isChecked());   // blooddis
    EXPECT_FALSE(page->flagBox(5)->isChecked());  // otherplay
    EXPECT_TRUE(page->flagBox(15)->isChecked());   // equip7
    EXPECT_FALSE(page->flagBox(17)->isChecked());  // equip9
    EXPECT_TRUE(page->flagBox(19)->isChecked());   // equip11
}

// The cases are parameterized, so they need this line to run at all; with the single value false
// each runs once.
INSTANTIATE_TEST_SUITE_P(Headless, HudDialogs, ::testing::Values(false));

// The goods buffer of one mall category: records of 44 bytes and their
// three variable parts, never read past the end.
TEST(MallGoodsBuffer, RecordsAreFoundOnlyWhenWhole) {
    // Builds a record whose length follows from its own size fields: a at byte 8, b at bytes 29
    // and 30 with the low byte first, c at byte 39, counting 12 bytes each. The parts themselves
    // are 0xEE filler.
    auto record = [](uint8_t a, uint16_t b, uint8_t c) {
        std::vector<uint8_t> bytes(size_t(44 + a + b + 12 * c), 0xEE);
        bytes[8] = a;
        bytes[29] = uint8_t(b);
        bytes[30] = uint8_t(b >> 8);
        bytes[39] = c;
        return bytes;
    };
    auto make = [](const std::vector<uint8_t>& bytes, int32_t count) {
        auto buffer = std::make_unique<MallGoodsBuffer>();
        auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), data.get());
        // The buffer takes ownership of the bytes, so the checks below compare record pointers
        // with its data().
        buffer->Set(std::move(data), int32_t(bytes.size()), count);
        return buffer;
    };
    MallGoodsBuffer empty;
    EXPECT_EQ(empty.GetRecord(0), nullptr);
    empty.Set(nullptr, 0, 0);
    EXPECT_EQ(empty.GetRecord(0), nullptr);

    // 44 + 3 + 260 + 2 * 12 is 331 bytes. 260 does not fit in one byte, so the size is right only
    // if both bytes of b are read.
    const std::vector<uint8_t> one = record(3, 260, 2);
    auto single = make(one, 1);
    EXPECT_EQ(single->GetRecord(0), single->data());
    EXPECT_EQ(single->GetRecord(1), nullptr);
    EXPECT_EQ(single->GetRecord(-1), nullptr);

    std::vector<uint8_t> two = one;
    const std::vector<uint8_t> second = record(0, 0, 0);
    two.insert(two.end(), second.begin(), second.end());
    auto pair = make(two, 2);
    // The second record is found by walking over the first, so it starts at offset 331.
    EXPECT_EQ(pair->GetRecord(1), pair->data() + one.size());
    EXPECT_EQ(pair->GetRecord(2), nullptr);

    // A record starting 40 bytes before the end: its size fields are not
    // all there, so it is not read.
    std::vector<uint8_t> cut = one;
    cut.insert(cut.end(), 40, 0xFF);
    // A count of 2 is claimed, but the 40 bytes left after the first record are fewer than the 44
    // of a fixed part. The first record must still be found.
    auto tail = make(cut, 2);
    EXPECT_EQ(tail->GetRecord(0), tail->data());
    EXPECT_EQ(tail->GetRecord(1), nullptr);
    // A record whose sizes reach past the end.
    std::vector<uint8_t> over = record(200, 0, 0);
    // The record states 244 bytes and 243 remain; a single missing byte is enough to refuse it.
    over.resize(over.size() - 1);
    EXPECT_EQ(make(over, 1)->GetRecord(0), nullptr);
}

TEST(MallGoodsBuffer, CategoryMessageIsTakenOnlyWhenItsDataFits) {
    // Lays out a two-byte id, then three words with the low byte first at offsets 2, 6 and 10
    // (category, stated length, record count), and the goods from offset 14. The stated length and
    // the bytes really carried are set apart so that they can disagree.
    auto message = [](uint32_t stated, size_t carried) {
        std::vector<uint8_t> bytes(14 + carried, 0x22);
        const uint32_t words[3] = {3, stated, 1};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 4; ++i) bytes[size_t(2 + 4 * w + i)] = uint8_t(words[w] >> (8 * i));
        return bytes;
    };
    // Spare bytes after the goods are accepted and no goods at all is valid, but one byte too few
    // is refused. 0xFFFFFFF0 read as a signed number is -16, which a signed comparison with the 8
    // carried bytes would let through.
    const struct {
        uint32_t stated;
        size_t carried;
        bool taken;
    } cases[] = {{44, 44, true}, {44, 60, true}, {0, 0, true}, {45, 44, false}, {0xFFFFFFF0u, 8, false}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = message(c.stated, c.carried);
        MallGoodsBuffer buffer;
        int32_t category = -1;
        EXPECT_EQ(MallGoodsBuffer::takeMessage(bytes.data(), uint32_t(bytes.size()), buffer, category), c.taken)
            << c.stated << " in " << c.carried;
        if (!c.taken) {
            // A refused message must leave the buffer empty, not half filled.
            EXPECT_EQ(buffer.length(), 0);
            continue;
        }
        EXPECT_EQ(category, 3);
        EXPECT_EQ(buffer.length(), int32_t(c.stated));
        EXPECT_EQ(buffer.count(), 1);
    }
    MallGoodsBuffer buffer;
    int32_t category = 0;
    // One byte short of the 14 that come before the goods, so not even the three words are
    // complete.
    const std::vector<uint8_t> shortOne(13, 0);
    EXPECT_FALSE(MallGoodsBuffer::takeMessage(shortOne.data(), 13, buffer, category));
}

}  // namespace
}  // namespace ferro::test
