/*
 * Four dialogs share one pattern: Create loads a layout file, onInitDlg looks the controls up by
 * name and keeps the pointers, and ProcessMsg compares an event's sender with those pointers. A
 * control that is not found stays null, so the code tests the pointers before using them. Toolbar
 * clicks go through runButton, which switches other dialogs or calls the game world. The
 * experience bar is filled from the own player's record and the level table. The player menu keeps
 * its target as an id, which UpdateButtons and ProcessMsg each look up again before they act on
 * the player.
 */
#include "game/hud/DlgMainToolbar.h"

#include <cstdio>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSystem.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;

namespace {

// The null test matters: without it a control the layout lacks would match an event that has no
// sender.
bool clickOn(const GuiQueuedEvent& event, const Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

tarrow::PlayerData* ownData() {
    return CDlgEquip::ownPlayerData();
}

// A quest counts from the moment it enters the log and goes on counting once completed, so a book
// it opens stays available afterwards.
bool questOpen(uint32_t quest) {
    const CQuestManage* quests = CQuestManage::GetInstance();
    return quests->isQuestInLog(quest) || quests->isQuestCompleted(quest);
}

}  // namespace

// --- CDlgMainToolbar -------------------------------------------------------------

const char* const CDlgMainToolbar::kButtonNames[kButtonCount] = {
    "maintoolbar.button.item",   "maintoolbar.button.trade", "maintoolbar.button.quest",
    "maintoolbar.button.team",   "maintoolbar.button.friend", "maintoolbar.button.guild",
    "maintoolbar.button.system", "maintoolbar.button.book"};
// Indexed by Button, so the order must follow the enum. Guild and book hold 0: onInitDlg then sets
// no sound on the button, and playButtonSound falls back to the manager's.
const int32_t CDlgMainToolbar::kButtonSounds[kButtonCount] = {15, 21, 16, 17, 18, 0, 19, 0};

bool CDlgMainToolbar::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "maintoolbar.xml").c_str(), show, modal, false);
}

void CDlgMainToolbar::onInitDlg() {
    for (int32_t i = 0; i < kButtonCount; ++i) {
        // The cast gives null both for a missing control and for one that is not a button; the
        // slot then stays null and the other methods skip it.
        m_buttons[size_t(i)] = dynamic_cast<GUI_button*>(GetDlgCtrl(kButtonNames[i]));
        if (m_buttons[size_t(i)] && kButtonSounds[i] != 0) m_buttons[size_t(i)]->setClickSound(kButtonSounds[i]);
    }
    if (GUI_button* guild = m_buttons[kGuild]) guild->setShow(false);
    if (GUI_button* book = m_buttons[kBook]) book->setCanBringToTop(false);
    if (GUI_button* system = m_buttons[kSystem]) system->bringToTop();
}

void CDlgMainToolbar::setFlash(int32_t index, bool on) {
    if (GUI_button* button = m_buttons[size_t(index)]) button->setShader(on ? kFlashShader : "");
}

// Quest, friend, system and book are left as they are. The list must stay the same as in
// EnableBattleButtons, or a button would remain locked after the battle.
void CDlgMainToolbar::DisableBattleButtons() {
    for (int32_t index : {kItem, kTrade, kTeam, kGuild})
        if (GUI_button* button = m_buttons[size_t(index)]) button->setEnable(false);
}

void CDlgMainToolbar::EnableBattleButtons() {
    for (int32_t index : {kItem, kTrade, kTeam, kGuild})
        if (GUI_button* button = m_buttons[size_t(index)]) button->setEnable(true);
}

void CDlgMainToolbar::SetTeamFlash(bool on) { setFlash(kTeam, on); }

// Unlike the team's flash, the book's is also remembered in a flag, which runButton reads to end
// the flash on the next book click.
void CDlgMainToolbar::SetBookFlash(bool on) {
    setFlash(kBook, on);
    m_bBookFlash = on ? 1 : 0;
}

void CDlgMainToolbar::ShowBookButton(bool show) {
    if (GUI_button* book = m_buttons[kBook]) book->setShow(show);
    if (!show) setFlash(kBook, false);
}

// With both quests open the selector decides: 0 the monster book, 1 the log book, any other value
// nothing. With one open, its book is chosen and written to the selector. So if only the log quest
// is open the selector becomes 1, and when the monster quest opens later the button still toggles
// the log book until setBookSelector changes it.
void CDlgMainToolbar::ToggleBook() {
    const bool monster = questOpen(kMonsterBookQuest);
    const bool log = questOpen(kLogBookQuest);
    int32_t which = -1;
    if (monster && log) {
        which = m_nBookSelector == 0 || m_nBookSelector == 1 ? m_nBookSelector : -1;
    } else if (monster) {
        which = m_nBookSelector = 0;
    } else if (log) {
        which = m_nBookSelector = 1;
    }
    if (which < 0) return;
    if (which == 0)
        CDlgMobBook::toggle();
    else
        CDlgLogBook::toggle();
}

int32_t CDlgMainToolbar::ProcessMsg(const GuiQueuedEvent& event) {
    // Hover events of the system button are taken here, before the filter below turns away
    // whatever is not a click.
    if ((event.Type == GUIEVENT_MOUSEON || event.Type == GUIEVENT_MOUSELEAVE) && clickOn(event, m_buttons[kSystem]))
        return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    int32_t which = -1;
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (clickOn(event, m_buttons[size_t(i)])) which = i;
    // No button matched, so the click is reported as not handled and runButton is not called with
    // -1.
    if (which < 0) return kDlgNotHandled;
    runButton(which);
    return kDlgHandled;
}

void CDlgMainToolbar::runButton(int32_t button) {
    // May be null; the trade, team and guild cases test it, while the others do not need the
    // world.
    CGame* world = theView().peekGame();
    switch (button) {
        case kItem:
            CDlgPrompt::HidePrompt();
            // Passing the negated shown state makes the click a toggle; the quest and friend
            // buttons work the same way.
            game::showShortcut(game::kShortcutInventory, !game::shortcutShown(game::kShortcutInventory));
            break;
        case kTrade:
            if (world != nullptr) world->onTradeButton();
            break;
        case kQuest:
            game::showShortcut(game::kShortcutQuests, !game::shortcutShown(game::kShortcutQuests));
            break;
        case kTeam:
            if (world != nullptr) world->OnTeamButton();
            break;
        case kFriend:
            game::showShortcut(game::kShortcutFriends, !game::shortcutShown(game::kShortcutFriends));
            break;
        case kGuild:
            if (world != nullptr) world->OnDlgMainToolbarBtnGuild();
            break;
        case kSystem:
            CDlgSystem::showOnTop(!CDlgSystem::IsShow());
            break;
        case kBook:
            ToggleBook();
            // The first book click ends the flash, even when ToggleBook found no book to open.
            if (m_bBookFlash) {
                setFlash(kBook, false);
                m_bBookFlash = 0;
            }
            break;
        default:
            break;
    }
}

void CDlgMainToolbar::playButtonSound(int32_t button) {
    // The range test must come before the table is read, since the index comes from the caller.
    if (button < 0 || button >= kButtonCount) return;
    const int32_t own = kButtonSounds[button];
    SoundDB::playUISound(own != 0 ? own : CDlgMgr::getInstance()->_nSoundButtonClick);
}

bool CDlgMainToolbar::systemPressed() const {
    const GUI_button* system = m_buttons[kSystem];
    return system != nullptr && system->getState() == kStatePressed;
}

bool CDlgMainToolbar::afterSystemShown() const {
    const GUI_button* book = m_buttons[kBook];
    return book != nullptr && book->isShown();
}

void CDlgMainToolbar::refreshForBattle() {
    // A battle announced or running: the toolbar's battle buttons and the
    // return to character select stay locked until the world resumes.
    bool locked = false;
    // An announced battle start locks at once, before a battle is asked for its state. Only
    // without one does the current battle decide, and with neither the buttons are unlocked.
    if (CGame* world = theView().peekGame(); world != nullptr && world->m_nPendingAction == CGame::kBattleStart)
        locked = true;
    else if (CBattle* battle = CBattle::current())
        locked = battle->isInBattle();
    if (IsCreated()) {
        CDlgMainToolbar* toolbar = GetInstance();
        if (locked)
            toolbar->DisableBattleButtons();
        else
            toolbar->EnableBattleButtons();
    }
    // The system menu is handled apart from the toolbar because either dialog can exist without
    // the other.
    if (CDlgSystem::IsCreated()) {
        if (locked)
            CDlgSystem::lockReturnToSelect();
        else
            CDlgSystem::unlockReturnToSelect();
    }
}

// --- CDlgExpProgress -----------------------------------------------------------------

bool CDlgExpProgress::Create(bool show, bool) { return CreateBar(show); }

// The modal argument is fixed to false here, so the bar does not block input to the rest of the
// interface, whatever Create was given.
bool CDlgExpProgress::CreateBar(bool show) {
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "expprogress.xml").c_str(), show, false, false);
}

void CDlgExpProgress::onInitDlg() {
    m_pBar = dynamic_cast<GUI_progressbar*>(GetDlgCtrl("expbar.progressbar"));
    m_pLabel = GetDlgCtrl("expbar.lable.info");
    if (m_pBar) {
        // The bar only displays: it is disabled, and bar, label and window are kept from being
        // raised over other dialogs.
        m_pBar->setEnable(false);
        m_pBar->setCanBringToTop(false);
        // The position runs from 0 to kBarMax whatever the level needs; SetExp scales the
        // experience to this range.
        m_pBar->setMax(kBarMax);
    }
    if (m_pLabel) m_pLabel->setCanBringToTop(false);
    if (GUI_window* root = getRootWindow()) root->setCanBringToTop(false);
}

// Writes the label for the given level but leaves the bar's position alone, which only SetExp
// moves. The experience comes from the own player's record, 0 without one, and a negative number
// is written as 0.
void CDlgExpProgress::SetLevel(int32_t level) {
    const int32_t needed = g_ExpTable.getExpInfo(level).exp;
    if (m_pBar) m_pBar->setMax(kBarMax);
    tarrow::PlayerData* data = ownData();
    const int32_t exp = data ? int32_t(data->dwExp) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d", exp < 0 ? 0 : exp, needed);
    if (m_pLabel) m_pLabel->setText(text);
}

void CDlgExpProgress::SetExp(int32_t exp) {
    tarrow::PlayerData* data = ownData();
    int32_t level = data ? int32_t(data->Level) : 1;
    // The level table is asked for level 1 at the least, also when there is no player record.
    if (level < 1) level = 1;
    const int32_t needed = g_ExpTable.getExpInfo(level).exp;
    // A table without the level's need shows an empty bar.
    const double fraction = needed > 0 ? double(exp) / double(needed) : 0.0;
    // With 250 of 1000 points the fraction is 0.25 and the position 2500. The cast cuts decimals
    // off, so 1 of 3 gives 3333.
    if (m_pBar) m_pBar->setPos(int32_t(fraction * kBarMax));
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d", exp, needed);
    if (m_pLabel) m_pLabel->setText(text);
}

void CDlgExpProgress::Refresh() {
    tarrow::PlayerData* data = ownData();
    if (data == nullptr) return;
    // SetExp comes last because both methods write the label and only SetExp sets the position.
    // Without a record the bar keeps what it showed.
    SetLevel(int32_t(data->Level));
    SetExp(int32_t(data->dwExp));
}

int32_t CDlgExpProgress::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type == GUIEVENT_MOUSEON && clickOn(event, m_pBar)) return kDlgHandled;
    return kDlgNotHandled;
}

// --- CDlgHelp ----------------------------------------------------------------------------

bool CDlgHelp::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "help.xml").c_str(), show, modal, false);
}

void CDlgHelp::onInitDlg() {
    m_pPre = dynamic_cast<GUI_button*>(GetDlgCtrl("help.button.pre"));
    m_pNext = dynamic_cast<GUI_button*>(GetDlgCtrl("help.button.next"));
    m_pExit = dynamic_cast<GUI_button*>(GetDlgCtrl("help.button.exit"));
}

void CDlgHelp::showPage() {
    static const char* const styles[kPages] = {"help1", "help2", "help3"};
    // m_nPage indexes the table directly and so must stay within 0..kPages - 1; the modulo steps
    // in ProcessMsg see to that.
    if (GUI_window* root = getRootWindow()) root->applyStyle(styles[m_nPage]);
}

void CDlgHelp::toggle() {
    if (IsShow()) {
        Hide();
        // Returning here keeps the dialog from being shown again right after it was hidden.
        return;
    }
    CDlgHelp* help = GetInstance();
    help->Show(true);
    help->BringToTop();
}

int32_t CDlgHelp::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    GUI_window* root = getRootWindow();
    // The exit button and the window's own close button do the same. The root is tested first
    // because the close button is read from it.
    if (clickOn(event, m_pExit) || (root != nullptr && event.sender.get() == root->getCloseButton())) {
        Show(false, true);
    } else if (clickOn(event, m_pPre)) {
        // "pre" turns forward and "next" backward, as the pages were drawn.
        m_nPage = (m_nPage + 1) % kPages;
        showPage();
    } else if (clickOn(event, m_pNext)) {
        // kPages is added before the subtraction because % keeps a negative sign in C++: from page
        // 0 this gives (0 + 3 - 1) % 3 = 2, where -1 % 3 would give -1 and index outside the
        // styles.
        m_nPage = (m_nPage + kPages - 1) % kPages;
        showPage();
    }
    // A click counts as handled even when it hit none of the three buttons.
    return kDlgHandled;
}

// --- DlgPlayerPopMenu ---------------------------------------------------------------------

const char* const DlgPlayerPopMenu::kButtonNames[kButtonCount] = {
    "PlayerPopMenu.button.talk",       "PlayerPopMenu.button.trade", "PlayerPopMenu.button.friend",
    "PlayerPopMenu.button.team",       "PlayerPopMenu.button.card",  "PlayerPopMenu.button.duel",
    "PlayerPopMenu.button.duel_verbal", "PlayerPopMenu.button.pk",   "PlayerPopMenu.button.pk_verbal",
    "PlayerPopMenu.button.close"};

bool DlgPlayerPopMenu::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "PlayerPopMenu.xml").c_str(), show, modal, false);
}

void DlgPlayerPopMenu::onInitDlg() {
    for (int32_t i = 0; i < kButtonCount; ++i)
        m_buttons[size_t(i)] = dynamic_cast<GUI_button*>(GetDlgCtrl(kButtonNames[i]));
}

void DlgPlayerPopMenu::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    // The manager is told of each change made through this method, so hiding the menu also takes
    // it off as the active popup.
    CDlgMgr::getInstance()->setActivePopup(show ? this : nullptr);
}

void DlgPlayerPopMenu::ShowAt(int32_t x, int32_t y, const vexel::kernel::rvMPID& target) {
    GUI_window* root = getRootWindow();
    if (root == nullptr) return;
    const GuiRect desktop = GUIManager::getInstance()->getRect();
    const GuiRect menu = root->getRect();
    // A point left of or above the desktop moves to 0. A menu that would cross the right or lower
    // edge is shifted by its full size, so that it ends at the point: on a desktop 1024 wide, a
    // menu 150 wide asked for at x 950 would reach 1100 and is put at 800.
    if (x < 0)
        x = 0;
    else if (x + menu.w > desktop.w)
        x -= menu.w;
    if (y < 0)
        y = 0;
    else if (y + menu.h > desktop.h)
        y -= menu.h;
    setPosition(x, y);
    Show(true, false);
    // The id is kept and not the character's pointer, so a player who has left the world is simply
    // not found at the next lookup.
    m_target = target;
}

void DlgPlayerPopMenu::hideIfShown() {
    if (IsShow()) GetInstance()->Show(false, false);
}

void DlgPlayerPopMenu::UpdateButtons() {
    if (!IsShow()) return;
    CGame* world = theView().peekGame();
    CClientCharBase* other = world ? world->FindPlayer(m_target) : nullptr;
    // The target is gone, or there is no world: the menu closes itself. Past this point world is
    // not null, because other was found through it.
    if (other == nullptr) {
        Show(false, true);
        return;
    }
    CClientCharBase* user = world->GetUser();
    CClientTeam* ownTeam = user ? user->GetTeam() : nullptr;
    // The null test is needed: two players without a team would both give null and otherwise count
    // as team mates.
    const bool sameTeam = other->GetTeam() != nullptr && other->GetTeam() == ownTeam;
    // Duel and PK are open to a user without a team or at team index 0; other members cannot start
    // them.
    const bool mayAct = ownTeam == nullptr || (user != nullptr && user->getTeamIndex() == 0);
    const uint64_t switches = static_cast<CClientCharPlayer*>(other)->getSwitches();
    // Each switch is one bit of the target's number. The value 5 (binary 101) allows duels and
    // trades but not team invitations. Bit 7 works the other way round: when set it forbids friend
    // requests.
    const bool duels = switches & 1, invites = (switches >> 1) & 1, trades = (switches >> 2) & 1;
    const bool refusesFriends = (switches >> 7) & 1;
    auto enable = [this](int32_t index, bool on) {
        if (GUI_button* button = m_buttons[size_t(index)]) button->setEnable(on);
    };
    enable(kTrade, trades);
    enable(kTeam, invites && ownTeam == nullptr);
    enable(kPk, !sameTeam && mayAct);
    enable(kPkVerbal, !sameTeam && mayAct);
    // For a target in battle the duel button becomes the watch button, enabled regardless of the
    // target's duel switch and of teams. The text is set in both branches so that it changes back
    // when the fight ends.
    if (other->getState() == kStateBattle) {
        if (m_buttons[kDuel]) m_buttons[kDuel]->setText(g_StringRes.GetString("WATCH_BATTLE"));
        enable(kDuel, true);
        enable(kDuelVerbal, false);
    } else {
        if (m_buttons[kDuel]) m_buttons[kDuel]->setText(g_StringRes.GetString("DUEL_BATTLE"));
        enable(kDuel, duels && !sameTeam && mayAct);
        enable(kDuelVerbal, duels && !sameTeam && mayAct);
    }
    const int32_t friends = CDlgSoce_Friend::knownFriendCount();
    // With 59 known friends the button is still enabled, with 60 it is not.
    enable(kFriend, friends < kMaxFriends && !refusesFriends);
}

int32_t DlgPlayerPopMenu::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return CDlgBase::ProcessMsg(event);
    int32_t which = -1;
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (clickOn(event, m_buttons[size_t(i)])) which = i;
    if (which < 0) return CDlgBase::ProcessMsg(event);
    CGame* world = theView().peekGame();
    CClientCharBase* other = world ? world->FindPlayer(m_target) : nullptr;
    // The talk, trade and team cases below use other, and partly world, without a test of their
    // own, so they must not be reached without a target. The menu stays open in this case.
    if (other == nullptr && (which == kTalk || which == kTrade || which == kTeam)) {
        vexel::kernel::logInfo("[DlgPlayerPopMenu::ProcessMsg]\xd5\xd2\xb2\xbb\xb5\xbd\xb8\xc3Player\r\n");
        return kDlgHandled;
    }
    switch (which) {
        case kTalk:
            CDlgChat::GetInstance()->setChatType(1);
            CDlgChat::GetInstance()->setTarget(other->getName().c_str());
            CDlgChat::GetInstance()->focusInput();
            break;
        case kTrade:
            world->requestTrade(other);
            break;
        case kFriend:
            if (other != nullptr) {
                CDlgSoce_Friend::GetInstance()->addFriendByDBID(static_cast<CClientCharPlayer*>(other)->DBID());
            }
            break;
        case kTeam:
            world->TeamRequest(other);
            break;
        case kCard:
            if (other != nullptr) {
                CDlgInfoCard::showCardOf(m_target);
            }
            break;
        case kDuel:
            if (other != nullptr) {
                // The state is read again at the click, so a target who entered a fight since the
                // last UpdateButtons is joined and not challenged. The second argument of
                // PKRequest tells the four requests apart: 4 and 8 for the duel buttons, 2 and 9
                // for the PK ones.
                if (other->getState() == kStateBattle)
                    world->joinFight(other);
                else
                    world->PKRequest(other, 4);
            }
            break;
        case kDuelVerbal:
            if (other != nullptr) {
                // Returns before the Show below, so the menu stays open when the target is already
                // fighting.
                if (other->getState() == kStateBattle) return kDlgHandled;
                world->PKRequest(other, 8);
            }
            break;
        case kPk:
            if (other != nullptr) world->PKRequest(other, 2);
            break;
        case kPkVerbal:
            if (other != nullptr) world->PKRequest(other, 9);
            break;
        // The close button has no case of its own: it lands here and the Show after the switch
        // hides the menu.
        default:
            break;
    }
    Show(false, true);
    return kDlgHandled;
}
