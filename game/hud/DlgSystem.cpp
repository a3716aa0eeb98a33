/*
 * Runs the system menu and its chat, game and input settings pages, plus the backdrop window
 * behind the interface. A click on the menu toggles a page or opens a yes/no question whose OK
 * handler asks the world to leave or quit. The pages work on their widgets first: Default and
 * typing change only the controls, and Save on the chat and game pages copies them into the stored
 * phrases or the player's flag words. Those flags live in the player data owned by the equipment
 * dialog, which also sends them. World and player data may be absent, so the code tests for null
 * before using them.
 */
#include "game/hud/DlgSystem.h"

#include <cstdio>
#include <cstring>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgSystemPages.h"
#include "game/hud/SystemPageControls.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"

using namespace vexel::engine;

namespace {

constexpr uint32_t kQuestionStyle = 3;

using system_page::control;
using system_page::from;

// Compares the sender with the root window's own close button, which has no member in the dialogs
// here. A dialog without a root window never matches.
bool closeButtonOf(const CDlgBase& dialog, const GuiQueuedEvent& event) {
    GUI_window* window = dialog.getRootWindow();
    return window != nullptr && event.sender.get() == window->getCloseButton();
}

// Toggles a page: hidden when shown, else refreshed (when it has a
// refresh), shown and brought to the front.
template <class Page>
void togglePage(void (*refresh)(Page*)) {
    // The prompt is hidden on both paths, so none stays up over a page that opens or closes.
    CDlgPrompt::HidePrompt();
    if (Page::IsShow()) {
        Page::Hide();
        return;
    }
    Page* page = Page::GetInstance();
    // The refresh runs before Show, so the page appears with current values. A page that fills
    // itself in its own Show, as the chat page does, passes null.
    if (refresh) refresh(page);
    page->Show(true);
    page->BringToTop();
}

// Joins two 32-bit words into one set of 64 flags: bits 0 to 31 come from switchWord1 and bits 32
// to 63 from switchWord2. Bit 32, for example, is the lowest bit of switchWord2. The cast to
// uint32_t before widening keeps a set top bit of the first word from spreading into the upper
// half. Without player data every flag reads as 0.
uint64_t settingFlags() {
    tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    if (data == nullptr) return 0;
    return uint64_t(uint32_t(data->switchWord1)) | (uint64_t(uint32_t(data->switchWord2)) << 32);
}

// The reverse split of settingFlags: the first cast drops the upper half, the shift brings it down
// for the second word. Without player data the flags are dropped silently.
void storeSettingFlags(uint64_t flags) {
    tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    if (data == nullptr) return;
    data->switchWord1 = uint32_t(flags);
    data->switchWord2 = uint32_t(flags >> 32);
}

// Takes no flags as argument, so storeSettingFlags has to come first. It does not create the
// equipment dialog just to send.
void sendSettingFlags() {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->sendSwitchFlags();
}

// Looks at the world without asking for one to be made; the result can be null and callers test
// it.
CGame* existingGame() { return theView().peekGame(); }

}  // namespace

// One shared object, built on the first call and handed out by reference, so a change by one
// caller is seen by all others.
SoundSettings& soundSettings() {
    static SoundSettings settings;
    return settings;
}

DisplaySettings& displaySettings() {
    static DisplaySettings settings;
    return settings;
}

// --- CDlgSystem -------------------------------------------------------------------

const char* const CDlgSystem::kButtonNames[kButtonCount] = {
    "system.button.gameconfig",         "system.button.charconfig", "system.button.displayconfig",
    "system.button.soundconfig",        "system.button.returntoselectplay",
    "system.button.returntoselectsv",   "system.button.exit",       "system.button.help"};

// An open question does not outlive the menu that asked it.
CDlgSystem::~CDlgSystem() { destroyPending(); }

bool CDlgSystem::Create(bool show, bool modal) {
    // The joined path is a temporary string that lives until the end of this full expression, so
    // the pointer from c_str() is good for the call but must not be kept.
    return CDlgBase::Create((Config::getInstance().guiFolder + "system.xml").c_str(), show, modal, false);
}

void CDlgSystem::onInitDlg() {
    // The index into kButtonNames is also the button constant that ProcessMsg switches on, so the
    // order of the names and of the constants must stay the same.
    for (int32_t i = 0; i < kButtonCount; ++i) m_buttons[size_t(i)] = control<GUI_button>(*this, kButtonNames[i]);
}

void CDlgSystem::Show(bool show, bool playSound) { CDlgBase::Show(show, playSound); }

// Finds out whether the remembered box still exists by comparing addresses with the list of open
// boxes. The stored pointer is never dereferenced here, since it may already be dangling.
CMsgBox* CDlgSystem::pendingBox() const {
    if (m_pPending == nullptr) return nullptr;
    // A box the dialog manager destroyed on its own is forgotten.
    for (CMsgBox* box : CMsgBox::openBoxes())
        if (box == m_pPending) return m_pPending;
    return nullptr;
}

void CDlgSystem::destroyPending() {
    // The box must be looked up before the member is cleared, because pendingBox reads that
    // member. Clearing it before DestroyDlg means nothing that runs during the destruction can
    // find the dying box through the menu.
    CMsgBox* box = pendingBox();
    m_pPending = nullptr;
    if (box != nullptr) CDlgMgr::getInstance()->DestroyDlg(box);
}

// Only drops the pointer and leaves the box itself alone. It serves as the box's second handler
// and is also called by the OK handlers. The IsCreated test keeps a late call from creating the
// menu again.
void CDlgSystem::forget(intptr_t) {
    if (IsCreated()) GetInstance()->m_pPending = nullptr;
}

// Keeps at most one question open: asking to exit while the return question is still up replaces
// it. The key names a string resource, not the text itself.
void CDlgSystem::ask(const char* key, void (*ok)(intptr_t)) {
    destroyPending();
    m_pPending = CMsgBox::MsgBox(g_StringRes.GetString(key), "", kQuestionStyle, ok, 0, &CDlgSystem::forget, 0,
                                 false, 0);
}

// The world's own requests: the return waits in its box for the server's
// hand-over to character select, which message 36 asks for.
void CDlgSystem::backToSelectOk(intptr_t) {
    forget(0);
    if (CGame* world = existingGame()) world->requestBackToSelect();
}

void CDlgSystem::exitOk(intptr_t) {
    // The bars are hidden first because hiding them saves their layout, which has to happen before
    // the quit begins.
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::GetInstance()->hide();
    forget(0);
    if (CGame* world = existingGame()) {
        world->requestQuit();
    } else {
        // With no world to carry out the quit, the menu closes itself and the application is told
        // directly.
        Hide();
        theView().Quit();
    }
}

int32_t CDlgSystem::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (closeButtonOf(*this, event)) {
        Show(false);
        return kDlgHandled;
    }
    // Stays -1 when the sender is none of the menu's buttons, which leads to the default case and
    // reports the click as not handled.
    int32_t which = -1;
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (from(event, m_buttons[size_t(i)])) which = i;
    switch (which) {
        case kGameConfig:
            // The lambda captures nothing, so it converts to the plain function pointer togglePage
            // expects; naming the page type explicitly is what allows that conversion.
            togglePage<CDlgSystem_GameConfig>([](CDlgSystem_GameConfig* page) { page->refresh(); });
            break;
        case kChatConfig:
            togglePage<CDlgSystem_ChatConfig>(nullptr);
            break;
        case kDisplayConfig:
        case kSoundConfig: {
            // These two pages have their own toggle instead of togglePage, so the prompt is hidden
            // here for them.
            CDlgPrompt::HidePrompt();
            if (which == kDisplayConfig)
                CDlgSystem_DisplayConfig::toggle();
            else
                CDlgSystem_SoundConfig::toggle();
            break;
        }
        case kReturnToSelectPlay:
            ask("BACK_TO_SELECT", &CDlgSystem::backToSelectOk);
            break;
        case kReturnToSelectSv:
            break;
        case kExit:
            ask("EXIT_GAME", &CDlgSystem::exitOk);
            break;
        case kHelp:
            CDlgHelp::GetInstance()->Show(true);
            break;
        default:
            return kDlgNotHandled;
    }
    return kDlgHandled;
}

// Besides disabling the button it closes whichever question is open, the exit question included,
// because both share one pointer. A return question already on screen could otherwise still be
// confirmed.
void CDlgSystem::lockReturnToSelect() {
    CDlgSystem* menu = GetInstance();
    if (GUI_button* button = menu->m_buttons[kReturnToSelectPlay]) button->setEnable(false);
    menu->destroyPending();
}

// Only enables the button; a question closed by the lock does not come back.
void CDlgSystem::unlockReturnToSelect() {
    if (GUI_button* button = GetInstance()->m_buttons[kReturnToSelectPlay]) button->setEnable(true);
}

void CDlgSystem::showOnTop(bool show) {
    if (!show) {
        Hide();
        return;
    }
    CDlgSystem* menu = GetInstance();
    menu->Show(true);
    menu->BringToTop();
}

// --- the chat page -------------------------------------------------------------------

bool CDlgSystem_ChatConfig::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "systemChatConfig.xml").c_str(), show, modal, false);
}

void CDlgSystem_ChatConfig::onInitDlg() {
    for (int32_t i = 0; i < kTexts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "chatconfig.edit.key%d", i);
        m_edits[size_t(i)] = control<GUI_edit>(*this, name);
    }
    m_pDefault = control<GUI_button>(*this, "chatconfig.button.default");
    m_pBack = control<GUI_button>(*this, "chatconfig.button.back");
    m_pSave = control<GUI_button>(*this, "chatconfig.button.save");
}

// The pointer leads into the stored string and holds only until that phrase is changed, so callers
// should copy the text if they keep it. It returns the saved phrase, not what is being typed in
// the edit.
const char* CDlgSystem_ChatConfig::getChatText(int32_t index) {
    if (index < 0 || index >= kTexts) return "";
    return GetInstance()->m_texts[size_t(index)].c_str();
}

// Differs from getChatText only out of range, where it gives null instead of an empty string. A
// caller can thus tell a wrong index from a phrase that is empty.
const char* CDlgSystem_ChatConfig::quickPhrase(int32_t index) {
    if (index < 0 || index >= kTexts) return nullptr;
    return getChatText(index);
}

void CDlgSystem_ChatConfig::toggle() {
    if (IsShow()) {
        Hide();
        return;
    }
    CDlgSystem_ChatConfig* page = GetInstance();
    page->Show(true);
    page->BringToTop();
}

// An index out of range is ignored. Edits already on screen keep their old text until the page is
// next shown.
void CDlgSystem_ChatConfig::setChatText(int32_t index, const std::string& text) {
    if (index >= 0 && index < kTexts) m_texts[size_t(index)] = text;
}

void CDlgSystem_ChatConfig::fillEdits() {
    for (int32_t i = 0; i < kTexts; ++i)
        if (GUI_edit* edit = m_edits[size_t(i)]) edit->setText(m_texts[size_t(i)].c_str());
}

void CDlgSystem_ChatConfig::Show(bool show, bool playSound) {
    // Refilling on every opening throws away text typed but not saved, which is what makes Back
    // and the close button act as cancel.
    if (show) fillEdits();
    CDlgBase::Show(show, playSound);
}

int32_t CDlgSystem_ChatConfig::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (from(event, m_pDefault)) {
        // Puts the default phrases into the edits only; the stored ones change when Save is
        // clicked.
        for (int32_t i = 0; i < kTexts; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "DEFAULT_CHAT_%d", i);
            if (GUI_edit* edit = m_edits[size_t(i)]) edit->setText(g_StringRes.GetString(key));
        }
        return kDlgHandled;
    }
    if (from(event, m_pSave)) {
        // The phrases are copied before writeConfigXML, which gets no arguments and so relies on
        // state already stored. A missing edit leaves its phrase as it was.
        for (int32_t i = 0; i < kTexts; ++i)
            if (GUI_edit* edit = m_edits[size_t(i)]) m_texts[size_t(i)] = edit->getCaption();
        CDlgSystem::writeConfigXML();
        Show(false);
        return kDlgHandled;
    }
    if (from(event, m_pBack) || closeButtonOf(*this, event)) {
        Show(false);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// --- the game page -------------------------------------------------------------------

const CDlgSystem_GameConfig::FlagBox CDlgSystem_GameConfig::kFlagBoxTable[kFlagBoxes] = {
    {"gameconfig.checkbox.duel", 0, false},
    {"gameconfig.checkbox.team", 1, false},
    {"gameconfig.checkbox.trade", 2, false},
    {"gameconfig.checkbox.self", 3, false},
    {"gameconfig.checkbox.blooddis", 4, false},
    {"gameconfig.checkbox.otherplay", 5, false},
    {"gameconfig.checkbox.npc", 6, false},
    {"gameconfig.checkbox.friendinvite", 7, true},
    {"gameconfig.checkbox.equip0", 17, false},
    {"gameconfig.checkbox.equip1", 18, false},
    {"gameconfig.checkbox.equip2", 19, false},
    {"gameconfig.checkbox.equip3", 20, false},
    {"gameconfig.checkbox.equip4", 21, false},
    {"gameconfig.checkbox.equip5", 22, false},
    {"gameconfig.checkbox.equip6", 23, false},
    {"gameconfig.checkbox.equip7", 24, false},
    {"gameconfig.checkbox.equip8", 25, false},
    {"gameconfig.checkbox.equip9", 26, false},
    {"gameconfig.checkbox.equip10", 27, false},
    {"gameconfig.checkbox.equip11", 28, false},
    {"gameconfig.checkbox.nofriendprompt", 31, false},
    {"gameconfig.checkbox.noguildprompt", 32, false},
};

bool CDlgSystem_GameConfig::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "systemGameConfig.xml").c_str(), show, modal, false);
}

void CDlgSystem_GameConfig::onInitDlg() {
    for (int32_t i = 0; i < kFlagBoxes; ++i)
        m_flags[size_t(i)] = control<GUI_checkbox>(*this, kFlagBoxTable[i].name);
    m_pOtherPlayerModel = control<GUI_checkbox>(*this, "gameconfig.checkbox.otherplaymodel");
    m_pOtherPetModel = control<GUI_checkbox>(*this, "gameconfig.checkbox.otherpetmodel");
    m_pSave = control<GUI_button>(*this, "gameconfig.button.save");
    m_pDefault = control<GUI_button>(*this, "gameconfig.button.default");
    m_pBack = control<GUI_button>(*this, "gameconfig.button.back");
}

void CDlgSystem_GameConfig::refresh() {
    const uint64_t flags = settingFlags();
    for (int32_t i = 0; i < kFlagBoxes; ++i) {
        // An inverted entry shows the opposite of its bit. Friendinvite uses bit 7: flags of 0x80
        // give bit = true and an unticked box, flags of 0 a ticked one.
        const bool bit = (flags >> kFlagBoxTable[i].bit) & 1;
        if (GUI_checkbox* box = m_flags[size_t(i)]) box->setChecked(kFlagBoxTable[i].inverted ? !bit : bit);
    }
    // The two model boxes mirror fields of the world, not flag bits. Without a world they keep
    // whatever state they had.
    if (CGame* world = existingGame()) {
        if (m_pOtherPlayerModel) m_pOtherPlayerModel->setChecked(world->m_bShowOtherPlayers != 0);
        if (m_pOtherPetModel) m_pOtherPetModel->setChecked(world->m_bShowOtherPets != 0);
    }
}

// Ticks the boxes named in the list and unticks the other flag boxes; the two model boxes are not
// touched. Nothing takes effect until save runs.
void CDlgSystem_GameConfig::setDefaults() {
    static const char* const ticked[] = {"duel", "team", "trade", "self", "blooddis", "npc", "friendinvite",
                                         "equip7", "equip8", "equip11"};
    for (int32_t i = 0; i < kFlagBoxes; ++i) {
        GUI_checkbox* box = m_flags[size_t(i)];
        if (box == nullptr) continue;
        bool on = false;
        for (const char* name : ticked)
            if (std::strcmp(kFlagBoxTable[i].name + std::strlen("gameconfig.checkbox."), name) == 0) on = true;
        box->setChecked(on);
    }
}

void CDlgSystem_GameConfig::save() {
    // Starts from the current flags so that bits without a box in the table survive the save.
    uint64_t flags = settingFlags();
    bool changed = false;
    CGame* world = existingGame();
    const bool inBattle = theBattle().isInBattle();
    for (int32_t i = 0; i < kFlagBoxes; ++i) {
        GUI_checkbox* box = m_flags[size_t(i)];
        if (box == nullptr) continue;
        const FlagBox& entry = kFlagBoxTable[i];
        const bool ticked = box->isChecked();
        const bool bitWanted = entry.inverted ? !ticked : ticked;
        // The 1 must be 64 bits wide before the shift, since the table goes up to bit 32.
        const uint64_t mask = uint64_t(1) << entry.bit;
        // Only a bit that really changes gets past here, so the side effects below are not
        // repeated for untouched boxes. With flags 0x81 and friendinvite ticked, the wanted bit is
        // false, mask 0x80 is set, and the flags become 0x01.
        if (((flags & mask) != 0) == bitWanted) continue;
        flags = bitWanted ? (flags | mask) : (flags & ~mask);
        changed = true;
        switch (entry.bit) {
            case 3:
            case 5:
            case 6:
                // Name display changes at once, without waiting for the flags to be sent; during a
                // battle the call goes to the battle instead of the world.
                if (inBattle) {
                    if (CBattle* battle = CBattle::current()) battle->refreshNames(ticked);
                } else if (world != nullptr) {
                    if (entry.bit == 3) world->setUserNamePlate(ticked);
                    if (entry.bit == 5) world->setPlayerNamePlates(ticked);
                    if (entry.bit == 6) world->setNPCNamePlates(ticked);
                }
                break;
            case 4:
                // The bars show their numbers from their next values on.
                CDlgPortraitUser::GetInstance()->m_bShowValues = ticked ? 1 : 0;
                break;
            default:
                break;
        }
    }
    // All changes go out in one send after the loop, and the store comes first. An unchanged page
    // sends nothing.
    if (changed) {
        storeSettingFlags(flags);
        sendSettingFlags();
    }
    // These switches are outside the flag words, so changing them alone causes no send. Each
    // setter is called only when the box differs from the world's present value.
    if (world != nullptr) {
        if (m_pOtherPlayerModel && m_pOtherPlayerModel->isChecked() != (world->m_bShowOtherPlayers != 0))
            world->setShowOtherPlayers(m_pOtherPlayerModel->isChecked());
        if (m_pOtherPetModel && m_pOtherPetModel->isChecked() != (world->m_bShowOtherPets != 0))
            world->setShowOtherPets(m_pOtherPetModel->isChecked());
    }
    Show(false);
}

int32_t CDlgSystem_GameConfig::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (from(event, m_pSave)) {
        save();
        return kDlgHandled;
    }
    // Leaves the page open, so the defaults can be looked over and then saved or dropped with
    // Back.
    if (from(event, m_pDefault)) {
        setDefaults();
        return kDlgHandled;
    }
    if (from(event, m_pBack) || closeButtonOf(*this, event)) {
        Show(false);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// --- the input page ---------------------------------------------------------------------

bool CDlgSystem_InputConfig::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "systemInputConfig.xml").c_str(), show, modal, false);
}

void CDlgSystem_InputConfig::onInitDlg() {
    m_pTitle = GetDlgCtrl("inputconfig.statictext.title");
    static const char* const kinds[] = {"input", "display", "row"};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t n = 0; n < 3; ++n) {
            char name[48];
            std::snprintf(name, sizeof name, "inputconfig.checkbox.%s%d", kinds[k], n + 1);
            // Three groups of three boxes in one flat array: "display2" has k = 1 and n = 1 and
            // lands at index 4.
            m_boxes[size_t(k * 3 + n)] = control<GUI_checkbox>(*this, name);
        }
    m_pDefault = control<GUI_button>(*this, "inputconfig.button.default");
    m_pBack = control<GUI_button>(*this, "inputconfig.button.back");
    m_pSave = control<GUI_button>(*this, "inputconfig.button.save");
}

int32_t CDlgSystem_InputConfig::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (from(event, m_pBack) || closeButtonOf(*this, event)) {
        Show(false);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// --- the backdrop -----------------------------------------------------------------------

bool CDlgBackground::Create(bool show, bool modal) {
    // Set before the base class builds the dialog, so the flag already holds while Create runs.
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "background.xml").c_str(), show, modal, false);
}

void CDlgBackground::onInitDlg() {
    _bAcceptKeys = false;
    if (Widget* window = GetDlgCtrl("background.window")) window->setEnable(false);
}
