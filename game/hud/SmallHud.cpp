/*
 * Holds several small dialogs and a buffer of mall records. Each dialog loads a layout and finds
 * its controls in onInitDlg, where a missing control stays null and is tested before use. Clicks
 * are matched by comparing the event's sender with those pointers. Some dialogs act on others: a
 * picked friend becomes the mail recipient, the speak hint changes the player's flags and has the
 * chat resend, and the staff list takes the keys from the login screen. The buffer stands apart:
 * takeMessage checks and copies a message, and GetRecord walks the copy.
 */
#include "game/hud/SmallHud.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/data/ItemTexts.h"
#include "game/data/PlayerData.h"
#include "game/screens/Login.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/mail/DlgMailSend.h"

using namespace vexel::engine;

namespace {

constexpr int32_t kKeyEnter = 4, kKeyEscape = 6, kKeySpace = 7;
constexpr int32_t kTabKey = 2, kBackspaceKey = 1;
constexpr int32_t kLineHeight = 16;

// The null test matters: without it, an event with no sender would match a control missing from
// the layout.
bool on(const GuiQueuedEvent& event, const Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

std::string layout(const char* name) { return Config::getInstance().guiFolder + name; }

}  // namespace

// --- CFpsHit ------------------------------------------------------------------------

bool CFpsHit::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create(layout("fpsHint.xml").c_str(), show, modal, false);
}

void CFpsHit::onInitDlg() { m_pText = GetDlgCtrl("fpshint.label.text"); }

void CFpsHit::toggle() {
    CFpsHit* hint = GetInstance();
    hint->Show(!IsShow(), true);
}

// A delta of 0.03 gives 33.3 and shows 33. A negative delta shows 0, like a zero one.
void CFpsHit::SetFps(float frameDelta) {
    if (m_pText == nullptr) return;
    // The rate this frame would run at, rounded; a zero delta shows 0.
    const int32_t fps = frameDelta > 0.0f ? int32_t(std::lround(1.0f / frameDelta)) : 0;
    const std::string text = itemtexts::formatKey("[CFpsHit::SetFps]", 64, "FPS_STRING", {fps});
    m_pText->setText(text.c_str());
}

// --- CDlgListboxName -------------------------------------------------------------------

bool CDlgListboxName::Create(bool show, bool modal) {
    return CDlgBase::Create(layout("ListboxNameWnd.xml").c_str(), show, modal, false);
}

void CDlgListboxName::onInitDlg() {
    m_pList = dynamic_cast<GUI_listbox*>(GetDlgCtrl("equip.listboxNameWnd.title"));
    if (m_pList == nullptr) return;
    const GuiRect list = m_pList->getRect();
    m_pList->setItemSize(list.w - 2, kLineHeight);
    // A click picks a friend's line whatever the layout says.
    m_pList->setSelectEnabled(true);
    m_pList->showScrollBar(true);
    if (GUI_scrollbar* bar = m_pList->getScrollBar()) {
        const GuiRect r = bar->getRect();
        bar->setRect(list.x + list.w, r.y, r.w, r.h);
    }
}

// The manager's active popup is set and cleared here, so showing or hiding must go through this
// override to keep the two in step.
void CDlgListboxName::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    CDlgMgr::getInstance()->setActivePopup(show ? this : nullptr);
}

void CDlgListboxName::ShowAt(int32_t x, int32_t y) {
    setPosition(x, y);
    Show(true, false);
}

// Data1 is used as the index of the clicked line and handed on to the friend dialog, so the list
// must hold the names in that dialog's order. A click on the list outside its lines only closes
// the popup, and a null name leaves the recipient as it was.
int32_t CDlgListboxName::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK || !on(event, m_pList)) return kDlgNotHandled;
    Show(false, false);
    if (event.Data1 >= 0 && event.Data1 < m_pList->getCount()) {
        if (const char* name = CDlgSoce_Friend::GetInstance()->pickName(event.Data1))
            CDlgMailSend::GetInstance()->setRecipient(name);
    }
    return kDlgHandled;
}

// --- CWorldSpeakHint --------------------------------------------------------------------

namespace {

// May be null, so callers test the result before reading flags.
tarrow::PlayerData* ownData() {
    return CDlgEquip::ownPlayerData();
}

// switchWord1 holds the low 32 bits and switchWord2 the high ones. The casts through uint32_t keep
// a negative word from spreading its sign: -1 in the first word sets bits 0 to 31 and leaves the
// upper half alone.
uint64_t flagsOf(const tarrow::PlayerData& data) {
    return uint64_t(uint32_t(data.switchWord1)) | (uint64_t(uint32_t(data.switchWord2)) << 32);
}

}  // namespace

bool CWorldSpeakHint::Create(bool show, bool modal) {
    return CDlgBase::Create(layout("world_speak_hint.xml").c_str(), show, modal, false);
}

void CWorldSpeakHint::onInitDlg() {
    m_pYes = dynamic_cast<GUI_button*>(GetDlgCtrl("world_speak_hint.button.yes"));
    m_pNo = dynamic_cast<GUI_button*>(GetDlgCtrl("world_speak_hint.button.no"));
    m_pNever = dynamic_cast<GUI_checkbox*>(GetDlgCtrl("world_speak_hint.checkbox.never_show_me"));
}

// The tick is reloaded from the player's flags on every call, hiding included, so a tick not yet
// stored by applyBox is lost here. Without player data the box is unticked.
void CWorldSpeakHint::Show(bool show, bool playSound) {
    if (m_pNever != nullptr) {
        const tarrow::PlayerData* data = ownData();
        m_pNever->setChecked(data != nullptr && (flagsOf(*data) & kNeverAskBit) != 0);
    }
    CDlgBase::Show(show, playSound);
}

// Stores the tick in the player's flags. Nothing is written or sent when the flag already agrees
// with the box.
void CWorldSpeakHint::applyBox() {
    tarrow::PlayerData* data = ownData();
    if (data == nullptr || m_pNever == nullptr) return;
    const uint64_t flags = flagsOf(*data);
    const bool ticked = m_pNever->isChecked();
    if (((flags & kNeverAskBit) != 0) == ticked) return;
    // Only the one bit changes; the other switches in the two words keep their values.
    const uint64_t changed = ticked ? (flags | kNeverAskBit) : (flags & ~kNeverAskBit);
    // Splits the value the same way flagsOf joins it; the two must change together.
    data->switchWord1 = uint32_t(changed);
    data->switchWord2 = uint32_t(changed >> 32);
    // Sending goes through the equip dialog, so without that dialog the change stays in the local
    // data.
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->sendSwitchFlags();
}

int32_t CWorldSpeakHint::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    const bool yes = on(event, m_pYes);
    if (!yes && !on(event, m_pNo)) return kDlgNotHandled;
    // Must run before Show, which would reset the box from the old flags. Both buttons store the
    // tick, so "never ask" also holds after a No.
    applyBox();
    if (yes) {
        CDlgChat::GetInstance()->resendConfirmed();
    }
    Show(false, true);
    return kDlgHandled;
}

// --- CDlgStaff -----------------------------------------------------------------------------

bool CDlgStaff::Create(bool show, bool) {
    // Always loaded with the dialog flag set, whatever the caller asks.
    return CDlgBase::Create(layout("staff.xml").c_str(), show, true, false);
}

void CDlgStaff::onInitDlg() {
    m_pCover = GetDlgCtrl("staff.cover");
    m_pList = dynamic_cast<GUI_editlog*>(GetDlgCtrl("staff.list"));
    if (m_pList != nullptr) {
        m_pList->showScrollBar(false);
        m_pList->setEnable(false);
    }
}

// Passes the keyboard between this dialog and the login screen: showing takes focus and keys from
// the account field, hiding gives them back. The login may not exist, hence the null tests. Each
// showing starts the text again at kTop.
void CDlgStaff::Show(bool show, bool playSound) {
    CLogin* login = CLogin::peekInstance();
    if (show) {
        if (login) login->FocusAccount(false);
        CDlgPrompt::HidePrompt();
        m_fScroll = kTop;
    } else if (login) {
        login->FocusAccount(true);
    }
    if (login) login->_bAcceptKeys = !show;
    CDlgBase::Show(show, playSound);
}

// Moves the list up by an amount scaled with the frame's delta, so the speed does not depend on
// the frame rate. The position is set before it advances, so the first frame after Show is drawn
// at kTop. Keeping it as a float saves the fractions that the whole-number position drops, and
// past kBottom it starts over.
void CDlgStaff::Scroll(float frameDelta) {
    if (!IsShow() || m_pList == nullptr) return;
    m_pList->setPosition(m_pList->getRect().x, int32_t(m_fScroll));
    m_fScroll -= frameDelta * kSpeed * (m_bFast ? 4.0f : 2.0f);
    if (m_fScroll < kBottom) m_fScroll = kTop;
}

// While shown, every message is reported as handled, whether or not it closes the dialog.
int32_t CDlgStaff::ProcessMsg(const GuiQueuedEvent& event) {
    if (!IsShow()) return kDlgNotHandled;
    if ((event.Type == GUIEVENT_MOUSECLICK || event.Type == GUIEVENT_MOUSELEFTDOWN) &&
        (on(event, m_pCover) || on(event, m_pList)))
        Show(false, true);
    return kDlgHandled;
}

// Space switches between the two speeds, the fast one being twice the slow. Show does not reset
// the choice. Other keys do nothing but still count as handled.
int32_t CDlgStaff::ProcessKeyDown(int32_t key) {
    if (!IsShow()) return kDlgNotHandled;
    if (key == kKeyEnter || key == kKeyEscape)
        Show(false, true);
    else if (key == kKeySpace)
        m_bFast = m_bFast ? 0 : 1;
    return kDlgHandled;
}

// --- CDlgSwitch --------------------------------------------------------------------------

const char* const CDlgSwitch::kBoxNames[kBoxes] = {"switch.checkbox.pk",     "switch.checkbox.team",
                                                   "switch.checkbox.trade",  "switch.checkbox.master",
                                                   "switch.checkbox.guild",  "switch.checkbox.given",
                                                   "switch.checkbox.friend"};

bool CDlgSwitch::Create(bool show, bool modal) {
    return CDlgBase::Create(layout("switch.xml").c_str(), show, modal, false);
}

void CDlgSwitch::onInitDlg() {
    // A box's place in m_boxes is its place in kBoxNames, so reordering the names changes which
    // box an index means.
    for (int32_t i = 0; i < kBoxes; ++i) m_boxes[size_t(i)] = dynamic_cast<GUI_checkbox*>(GetDlgCtrl(kBoxNames[i]));
}

void CDlgSwitch::UncheckAll() {
    for (GUI_checkbox* box : m_boxes)
        if (box) box->setChecked(false);
}

// --- cSoftKeyBoard ----------------------------------------------------------------------------

const uint8_t cSoftKeyBoard::kSymbols[21][2] = {
    {48, 41}, {49, 33}, {50, 64}, {51, 35}, {52, 36},  {53, 37},  {54, 94},  {55, 38},  {56, 42},  {57, 40}, {96, 126},
    {45, 95}, {61, 43}, {91, 123}, {93, 125}, {92, 124}, {59, 58}, {39, 34}, {44, 60}, {46, 62}, {47, 63}};

bool cSoftKeyBoard::Create(bool show, bool modal) {
    return CDlgBase::Create(layout("keyboard.xml").c_str(), show, modal, false);
}

void cSoftKeyBoard::onInitDlg() {
    for (int32_t i = 0; i < kCharButtons; ++i) {
        char name[32];
        // The number in the control's name is the button index that characterOf works with, so
        // layout names and character codes must stay matched.
        std::snprintf(name, sizeof name, "keyboard.button.%d", i);
        m_chars[size_t(i)] = dynamic_cast<GUI_button*>(GetDlgCtrl(name));
    }
    m_pTab = dynamic_cast<GUI_button*>(GetDlgCtrl("keyboard.button.tab"));
    m_pBackspace = dynamic_cast<GUI_button*>(GetDlgCtrl("keyboard.button.backspace"));
    m_pEnter = dynamic_cast<GUI_button*>(GetDlgCtrl("keyboard.button.enter"));
    m_pSpace = dynamic_cast<GUI_button*>(GetDlgCtrl("keyboard.button.space"));
    m_pCaps = dynamic_cast<GUI_checkbox*>(GetDlgCtrl("keyboard.button.capslock"));
    m_pShift = dynamic_cast<GUI_checkbox*>(GetDlgCtrl("keyboard.button.shift"));
    m_bCaps = 0;
    m_bShift = 0;
    m_bLower = 1;
}

// Buttons up to 20 take their column from shift alone; caps does not affect them. Letters follow
// by offset: button 21 gives 21 + 76 = 97, "a", or 21 + 44 = 65, "A", and the next buttons
// continue the alphabet. A button out of range gives 0.
int32_t cSoftKeyBoard::characterOf(int32_t button) const {
    if (button >= 0 && button <= 20) return kSymbols[button][m_bShift ? 1 : 0];
    // Lower case when caps and shift agree.
    const bool lower = m_bCaps == m_bShift;
    if (button >= 21 && button < kCharButtons) return lower ? button + 76 : button + 44;
    return 0;
}

int32_t cSoftKeyBoard::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    GUIManager* gui = GUIManager::getInstance();
    if (on(event, m_pTab)) {
        gui->injectKeyDown(kTabKey);
        return kDlgHandled;
    }
    if (on(event, m_pCaps)) {
        // Caps and shift are kept as own flags flipped by each click. Shift is not cleared after a
        // character, so it lasts until it is clicked again.
        m_bCaps = m_bCaps ? 0 : 1;
        return kDlgHandled;
    }
    if (on(event, m_pShift)) {
        m_bShift = m_bShift ? 0 : 1;
        return kDlgHandled;
    }
    if (on(event, m_pBackspace)) {
        gui->injectKeyDown(kBackspaceKey);
        return kDlgHandled;
    }
    if (on(event, m_pEnter)) {
        // Enter goes to the dialogs as a key release, the event on which a prompt such as
        // CInputBox acts, while the other keys are injected into the GUI.
        CDlgMgr::getInstance()->ProcessKeyUp(kKeyEnter);
        return kDlgHandled;
    }
    if (on(event, m_pSpace)) {
        gui->injectChar(32, u' ');
        return kDlgHandled;
    }
    // Uses the same rule as characterOf, which works from the two flags and does not read
    // m_bLower.
    m_bLower = m_bCaps == m_bShift ? 1 : 0;
    for (int32_t i = 0; i < kCharButtons; ++i) {
        if (!on(event, m_chars[size_t(i)])) continue;
        const int32_t code = characterOf(i);
        gui->injectChar(uint32_t(code), char16_t(code));
        return kDlgHandled;
    }
    return CDlgBase::ProcessMsg(event);
}

// --- MallGoodsBuffer ---------------------------------------------------------------------------

void MallGoodsBuffer::Set(std::unique_ptr<uint8_t[]> data, int32_t length, int32_t count) {
    // Takes over the block and frees the previous one, so pointers from an earlier GetRecord are
    // no longer valid. Null data forces the length to 0, but the count is kept as given.
    m_data = std::move(data);
    m_length = m_data ? length : 0;
    m_count = count;
}

int32_t MallGoodsBuffer::recordLength(const uint8_t* p, int32_t remaining) {
    // The three size fields lie inside the fixed part: it must be there
    // before they are read, and the whole record after.
    if (remaining < kFixedBytes) return 0;
    // A record is the fixed part plus three variable parts: a one-byte length, a two-byte length
    // with the low byte first, and 12 bytes per entry. With p[8] = 5, p[29] = 44, p[30] = 1 and
    // p[39] = 2 that adds 5 + 300 + 24 = 329 bytes. A record running past the remaining bytes
    // gives 0.
    const int32_t length = kFixedBytes + p[8] + (p[29] | (p[30] << 8)) + 12 * p[39];
    return length <= remaining ? length : 0;
}

// Records vary in length and have no index, so record n is found by stepping over the n before it.
// The walk is bounded by the bytes left, not by m_count, and a broken record on the way ends it
// with null.
const uint8_t* MallGoodsBuffer::GetRecord(int32_t n) const {
    if (m_length <= 0 || m_data == nullptr || n < 0) return nullptr;
    const uint8_t* p = m_data.get();
    int32_t remaining = m_length;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t length = recordLength(p, remaining);
        if (length == 0) return nullptr;
        p += length;
        remaining -= length;
        if (remaining <= 0) return nullptr;
    }
    // The record itself is checked as well, so a non-null result has its whole length inside the
    // buffer.
    return recordLength(p, remaining) > 0 ? p : nullptr;
}

bool MallGoodsBuffer::takeMessage(const uint8_t* message, uint32_t length, MallGoodsBuffer& into,
                                  int32_t& category) {
    // On any failure both into and category keep their old values, as they are written only after
    // the last check.
    if (message == nullptr || length < kMessageHeader) return false;
    // Builds the number byte by byte, low byte first, so it works at unaligned offsets and on any
    // byte order: 16, 1, 0, 0 gives 272.
    auto le32 = [message](uint32_t at) {
        return uint32_t(message[at]) | (uint32_t(message[at + 1]) << 8) | (uint32_t(message[at + 2]) << 16) |
               (uint32_t(message[at + 3]) << 24);
    };
    // The stated length is compared with length minus the header, which cannot wrap after the
    // first test; adding the header to it could. It must also fit the int32_t that Set takes.
    const uint32_t bytes = le32(6);
    // The length the server states must lie inside the message it came in.
    if (bytes > length - kMessageHeader || bytes > uint32_t(INT32_MAX)) return false;
    std::unique_ptr<uint8_t[]> copy;
    if (bytes != 0) {
        copy = std::make_unique<uint8_t[]>(bytes);
        std::memcpy(copy.get(), message + kMessageHeader, bytes);
    }
    category = int32_t(le32(2));
    // With zero bytes the copy is null, so the buffer becomes empty but still gets the message's
    // count. The data is a copy, so the message may be freed afterwards.
    into.Set(std::move(copy), int32_t(bytes), int32_t(le32(10)));
    return true;
}
