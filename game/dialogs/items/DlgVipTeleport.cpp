/*
 * Runs two small dialogs, a name prompt for a teleport and a two-entry pop-up menu for the item
 * mall. In the prompt, a click on OK carries the typed text through onOk, which checks it, to
 * sendTeleport, which looks for the teleport item and sends the request. The menu keeps no logic
 * of its own: a click on an entry calls the mall and closes the menu. Both bind their controls in
 * onInitDlg.
 */
#include "game/dialogs/items/DlgVipTeleport.h"

#include <algorithm>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/ItemMall.h"

using namespace vexel::engine;

// --- CDlgVipTeleport ---------------------------------------------------------------

CDlgVipTeleport::CDlgVipTeleport() = default;
CDlgVipTeleport::~CDlgVipTeleport() = default;

bool CDlgVipTeleport::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("vipTeleport.xml").c_str(), show, modal, false);
}

void CDlgVipTeleport::onInitDlg() {
    if (game::bindControl(*this, "vipTeleport.window.edit.name", m_pName)) m_pName->setMaxLength(int32_t(kMaxName));
    game::bindControl(*this, "vipTeleport.window.button.ok", m_pOk);
    game::bindControl(*this, "vipTeleport.window.label.name", m_pLabel);
}

void CDlgVipTeleport::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    if (m_pName) m_pName->setCaption("%s", "");
}

// The dialog stands to the left of the given edge, clamped to the screen's left side: with a width
// of 200, left 300 gives x 100, while left 150 gives 0 and the two windows overlap.
void CDlgVipTeleport::placeBeside(int32_t left, int32_t top, int32_t, int32_t) {
    const int32_t width = getRootWindow() != nullptr ? getRootWindow()->getRect().w : 0;
    setPosition(std::max(0, left - width), top);
}

// The dialog closes on either outcome, and Show then clears the edit, so a refused name has to be
// typed again. Twenty bytes pass and 21 are refused, which is ten double-byte characters at most.
bool CDlgVipTeleport::onOk(const std::string& text) {
    // The length is counted in bytes of the code page, not in characters;
    // the filter answers true when it finds something the name may not hold.
    const bool valid =
        !text.empty() && text.size() <= kMaxName && !g_StringRes.checkFilter(text, false, true, true, true);
    bool sent = false;
    if (valid)
        sent = sendTeleport(text);
    else
        game::ShowHint("INVALID_NAME");
    Show(false, true);
    return sent;
}

bool CDlgVipTeleport::sendTeleport(const std::string& name) {
    // Without a matching item nothing is sent; the user only sees the hint.
    if (CDlgItem::GetInstance()->findItemByFunc(kFuncTeleport, true) == CDlgItem::kNoSlot) {
        game::ShowHint("NO_FIND_VIPITEM_TELEPORT_ANY");
        return false;
    }
    // The record is 24 bytes: the type with its low byte first (784 becomes 0x10, 0x03), then the
    // name field. The initialiser zeroes the rest, so a short name is padded with zeros.
    uint8_t record[2 + kNameField] = {uint8_t(kMsgTeleport), uint8_t(kMsgTeleport >> 8)};
    // At most 21 bytes are copied, since this public method can be called without the length check
    // in onOk.
    std::memcpy(record + 2, name.data(), std::min(name.size(), kNameField - 1));
    record[sizeof record - 1] = 0;
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    return true;
}

int32_t CDlgVipTeleport::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgNotHandled;
    }
    // The sender is tested first, so an empty sender cannot match an OK button that was not bound.
    if (event.sender && event.sender.get() == m_pOk.get()) {
        std::string text;
        if (m_pName) {
            m_pName->prepareCaption();
            text = m_pName->getCaption();
        }
        onOk(text);
    }
    return kDlgNotHandled;
}

// --- cDlgBuyTestPopMenu -----------------------------------------------------------------

cDlgBuyTestPopMenu::cDlgBuyTestPopMenu() = default;
cDlgBuyTestPopMenu::~cDlgBuyTestPopMenu() = default;

bool cDlgBuyTestPopMenu::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("MallItemBuyTestPopMenu.xml").c_str(), show, modal, false);
}

void cDlgBuyTestPopMenu::onInitDlg() {
    game::bindControl(*this, "ItemListPopMenu.button.buy", m_pBuy);
    game::bindControl(*this, "ItemListPopMenu.button.test", m_pTry);
}

void cDlgBuyTestPopMenu::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    CDlgMgr::getInstance()->setActivePopup(show ? this : nullptr);
}

// The menu is moved before it is shown, so it does not appear at its previous place; Show also
// registers it as the active pop-up.
void cDlgBuyTestPopMenu::popup(int32_t x, int32_t y) {
    setPosition(x, y);
    BringToTop();
    Show(true, false);
}

// The id is only kept for getGood; the clicks below pass no id to the mall.
void cDlgBuyTestPopMenu::setGood(uint32_t itemId, bool tryOnEnabled) {
    m_itemId = itemId;
    if (m_pTry) m_pTry->setEnable(tryOnEnabled);
}

// The base class sees every event first, and its answer stands unless one of the two entries was
// clicked.
int32_t cDlgBuyTestPopMenu::ProcessMsg(const GuiQueuedEvent& event) {
    const int32_t base = CDlgBase::ProcessMsg(event);
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return base;
    // Both entries act on the good last right-clicked in the mall.
    if (event.sender.get() == m_pBuy.get()) {
        // If the mall does not exist, the click just closes the menu.
        if (CItemMall::IsCreated()) CItemMall::GetInstance()->askBuyCount();
    } else if (event.sender.get() == m_pTry.get()) {
        if (CItemMall::IsCreated()) CItemMall::GetInstance()->tryOn();
    } else {
        return base;
    }
    Show(false, true);
    return kDlgHandled;
}
