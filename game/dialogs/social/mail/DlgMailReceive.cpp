/*
 * Shows one letter and turns the player's actions on it into requests. The title and attachment
 * slots stay with the inbox dialog; the text, the amounts and the m_present marks are held here,
 * and the inbox fills them after clear. Taking an attachment checks payment and free room and
 * sends a request, but the cell is emptied only when onGetItemResult reports success. The back
 * button deletes or returns the letter depending on m_bReturn, while forwarding and replying fill
 * in the writing dialog.
 */
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"

#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/data/ItemDB.h"
#include "game/app/Hints.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/app/MyView.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/mail/MailUi.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using namespace game::mail;

namespace {

constexpr int32_t kMouseRepair = 12;
// Indexed by the button constants, so the order must follow theirs.
const char* const kButtonNames[CDlgMailReceive::kButtonCount] = {
    "mail.receive.button.trans", "mail.receive.button.revert", "mail.receive.button.back",
    "mail.receive.button.close"};

CDlgMailInbox* inbox() { return CDlgMailInbox::GetInstance(); }

// The open letter's title record; an empty record when the list is empty.
CDlgMailInbox::CMailTitleData openTitle() {
    CDlgMailInbox::CMailTitleData title;
    if (!inbox()->currentTitle(title)) title = CDlgMailInbox::CMailTitleData{};
    return title;
}

bool inventoryFull() { return CDlgItem::GetInstance()->countEmptySlots() == 0; }

bool petListFull() {
    return CDlgPet::GetInstance()->countEmptySlots() <= 0;
}

// An unknown id or a missing item table gives an empty name. Otherwise the pointer belongs to the
// item's info record and is not the caller's to free.
const char* itemName(uint32_t id) {
    const ItemInfoClient* info = g_ItemDB ? g_ItemDB->getItemInfo(id) : nullptr;
    return info != nullptr ? info->sName.c_str() : "";
}

std::string mobName(uint32_t id) {
    const char* name = g_MobDB.getMobInfo(id).base.Name;
    // The length is bounded by the array, so a name that fills it without a closing zero is still
    // read correctly.
    return std::string(name, strnlen(name, sizeof g_MobDB.getMobInfo(id).base.Name));
}

// Copies the bytes out, since the slot stores the pet as a raw buffer.
tarrow::PetData petOf(const CDlgMailInbox::MailAttachment& slot) {
    tarrow::PetData pet;
    std::memcpy(&pet, slot.pet, sizeof pet);
    return pet;
}

}  // namespace

CDlgMailReceive::~CDlgMailReceive() = default;

bool CDlgMailReceive::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("mail_receive.xml").c_str(), show, modal, false);
}

void CDlgMailReceive::onInitDlg() {
    game::bindControl(*this, "mail.receive.label.name", m_pName);
    game::bindControl(*this, "mail.receive.label.title", m_pTitle);
    game::bindControl(*this, "mail.receive.editlog.content", m_pContent);
    for (int32_t b = 0; b < kButtonCount; ++b) game::bindControl(*this, kButtonNames[b], m_buttons[b]);
    game::bindControl(*this, "mail.receive.cell.item", m_pItems);
    game::bindControl(*this, "mail.receive.cell.money", m_pMoney);
    if (m_pItems) game::setUpItemGrid(m_pItems.get());
    // Checked once, when the dialog is set up.
    if (m_buttons[kForward] && !mailItemsAllowed()) m_buttons[kForward]->setEnable(false);
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- contents --------------------------------------------------------------------

void CDlgMailReceive::clear() {
    m_nCodMoney = 0;
    m_nMoney = 0;
    m_bMoney = false;
    enableReturn(true);
    setText("");
    // presentCount reads these marks; leftovers of the former letter would keep the count from
    // reaching 0.
    std::memset(m_present, 0, sizeof m_present);
    if (m_pItems)
        for (int32_t i = 0; i < kSlots; ++i) m_pItems->removeItem(i);
    if (m_pMoney) m_pMoney->removeItem(0);
}

void CDlgMailReceive::setText(const char* text) {
    // The text is kept beside the control because onForward hands it to the writing dialog.
    m_text = text != nullptr ? text : "";
    if (m_pContent) {
        m_pContent->clear();
        if (!m_text.empty()) m_pContent->addLineA(m_text.c_str(), true, nullptr, 255, 255, 255);
    }
}

void CDlgMailReceive::setReturnMode(bool returnToSender) {
    // Flag and caption change together: onBack acts on the flag, so the caption tells the player
    // which of the two will happen.
    m_bReturn = returnToSender;
    if (m_buttons[kBack])
        m_buttons[kBack]->setText(g_StringRes.GetString(returnToSender ? "MAIL_RECEIVE_BACK" : "MAIL_RECEIVE_DELETE"));
}

void CDlgMailReceive::setPresent(int32_t slot, bool present) {
    if (slot >= 0 && slot < kSlots) m_present[slot] = present ? 1 : 0;
}

int32_t CDlgMailReceive::presentCount() const {
    int32_t n = 0;
    for (uint8_t p : m_present) n += p != 0 ? 1 : 0;
    return n;
}

void CDlgMailReceive::showHeader() {
    const CDlgMailInbox::CMailTitleData title = openTitle();
    // These copies decide later whether taking asks for payment and whether forwarding is allowed,
    // so they must be set anew for each letter.
    m_nCodMoney = int32_t(title.codMoney);
    m_nMoney = int32_t(title.money);
    if (m_pName) m_pName->setText(title.sender);
    if (m_pTitle) m_pTitle->setText(title.title);
    // The money cell follows m_bMoney, not the amount, so the flag has to be set before this call.
    if (m_bMoney)
        showIcon(m_pMoney.get(), 0, kIconMoney, 0, false);
    else if (m_pMoney)
        m_pMoney->removeItem(0);
}

void CDlgMailReceive::setRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (GUI_window* root = getRootWindow()) root->setRect(x, y, width, height);
}

void CDlgMailReceive::enableReturn(bool on) {
    if (m_buttons[kBack]) m_buttons[kBack]->setEnable(on);
}

// --- taking ------------------------------------------------------------------------

void CDlgMailReceive::takeAttachment(int32_t slot) {
    if (!isPresent(slot)) return;
    // The price is for the letter, not for one slot: the question names the number of attachments
    // and the whole price. After the first successful take onGetItemResult sets it to 0, and the
    // others go straight to takeNow.
    if (m_nCodMoney > 0) {
        // The callback is static and its argument is not used, so the chosen slot waits in this
        // member.
        m_nPendingSlot = slot;
        // Gold equal to the price is enough.
        if (playerGold() < int64_t(m_nCodMoney)) {
            messageBox(g_StringRes.GetString("MAIL_INBOX_NOTENOUGH_MONEY"));
            return;
        }
        questionBox(keyText("MAIL_INBOX_PAYMONEY_WARRRING", {presentCount(), m_nCodMoney}), &onPayConfirmed, 0);
        return;
    }
    takeNow(slot);
}

void CDlgMailReceive::onPayConfirmed(intptr_t) {
    // The player may answer much later, so the dialog and the slot are both checked again.
    if (!CDlgMailReceive::IsCreated()) return;
    CDlgMailReceive* self = CDlgMailReceive::GetInstance();
    if (self->isPresent(self->m_nPendingSlot)) self->takeNow(self->m_nPendingSlot);
}

// The checks for free room cover only the matching kind: a full bag doesn't stop a pet, nor a full
// pet list an item.
void CDlgMailReceive::takeNow(int32_t slot) {
    const CDlgMailInbox::MailAttachment& attachment = inbox()->slot(slot);
    if (attachment.kind == CDlgMailInbox::MailAttachment::kItem && inventoryFull()) {
        game::ShowHint("MAIL_INBOX_GETITEM_FROM_MALL_BAG_FULL");
        return;
    }
    if (attachment.kind == CDlgMailInbox::MailAttachment::kPet && petListFull()) {
        game::ShowHint("MAIL_INBOX_GETPET_FROM_MALL_BAG_FULL");
        return;
    }
    // The server knows the attachment by its position, not by the slot index. Position 0 stands
    // for the money, as takeMoney shows.
    sendToServer(takeRequest(inbox()->getOpenMail(), uint8_t(attachment.position)));
}

void CDlgMailReceive::takeMoney() {
    if (!m_bMoney) return;
    // The amount is widened as unsigned, so a stored -1 counts as 4294967295, and the 64-bit sum
    // doesn't wrap. The total must stay below kGoldLimit.
    if (playerGold() + int64_t(uint32_t(m_nMoney)) < kGoldLimit)
        sendToServer(takeRequest(inbox()->getOpenMail(), 0));
    else
        game::ShowHint("MAIL_MAX_MENORY");
}

int32_t CDlgMailReceive::onGetItemResult(const uint8_t* message, uint32_t length) {
    // 17 bytes are needed because the position is the byte at offset 16.
    if (message == nullptr || length < 17) {
        vexel::kernel::logError("[CDlgMailReceive::onGetItemResult] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint8_t result = message[2];
    // Read as signed: 0xFF becomes -1. Above 0 is an attachment, 0 is the money, and a negative
    // position only redraws the list.
    const int32_t position = int8_t(message[16]);
    CDlgMailInbox* box = inbox();
    if (result == 0 && position > 0) {
        const int32_t slot = box->slotByPosition(position);
        if (slot < 0) return 0;
        if (m_pItems) m_pItems->removeItem(slot);
        box->clearCodMoney();
        m_nCodMoney = 0;
        // Cleared before the count below, so a count of 0 means this was the last attachment.
        m_present[slot] = 0;
        if (presentCount() == 0) {
            box->clearItemsFlag();
            // The button turns to deleting only when the money is gone too; the money branch makes
            // the same test from its side.
            if (!m_bMoney) setReturnMode(false);
        }
        // The inbox's slot still holds its data, because only the mark was cleared, so the name
        // can still be looked up for the hint.
        const CDlgMailInbox::MailAttachment& a = box->slot(slot);
        if (a.kind == CDlgMailInbox::MailAttachment::kPet) {
            const uint32_t mob = a.asRecord != 0 ? uint32_t(int32_t(petOf(a)._nMobID)) : uint32_t(a.petMobId);
            game::ShowHintM("MAIL_INBOX_GET_PET_SUCCESS", mobName(mob));
        } else {
            const uint32_t id = a.asRecord != 0 ? uint32_t(a.item._nID) : uint32_t(a.itemId);
            game::ShowHintM("MAIL_INBOX_GET_ITEM_SUCCESS", itemName(id));
        }
        // Comes after the flags were cleared, so the row is drawn with its new icon and price.
        box->refresh();
    } else if (result == 0 && position == 0) {
        if (m_pMoney) m_pMoney->removeItem(0);
        box->clearMoney();
        m_bMoney = false;
        if (presentCount() == 0) setReturnMode(false);
        // m_nMoney still has the amount; only the flag was dropped.
        game::ShowHintM("MAIL_INBOX_GET_MONEY_SUCCESS", m_nMoney);
        box->refresh();
    } else if (result == 0) {
        box->refresh();
    } else if (result == 2) {
        game::ShowHint("MAIL_INBOX_GETITEM_FROM_MALL_NOT_EXIST");
    } else if (result == 5) {
        game::ShowHint("MAIL_INBOX_GETITEM_FROM_MALL_NO_MONEY");
    }
    return 0;
}

// --- prompts ---------------------------------------------------------------------------

bool CDlgMailReceive::attachmentPrompt(int32_t slot, QePrompt& prompt) const {
    if (!isPresent(slot)) return false;
    const CDlgMailInbox::MailAttachment& a = inbox()->slot(slot);
    if (a.kind == CDlgMailInbox::MailAttachment::kItem) {
        if (g_ItemDB == nullptr) return false;
        if (a.asRecord != 0) {
            ItemPrompts(*g_ItemDB).createPromptForItem(a.item, prompt);
            // While the mouse is in repair mode the price to fix is added. Only a full record has
            // the item this needs.
            CGame* world = theView().peekGame();
            if (world != nullptr && world->getMouseOperation() == kMouseRepair) {
                prompt.addLine(
                    keyText("PRICE_TO_FIX", {CDlgTradeNPCFix::GetInstance()->getFixPrice(a.item)}).c_str());
            }
            // The comparison appears only if the equipment dialog already exists; hovering doesn't
            // create it.
            if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->showCompare(a.item._nID);
        } else {
            const ItemInfoClient* info = g_ItemDB->getItemInfo(uint32_t(a.itemId));
            if (info != nullptr) ItemPrompts(*g_ItemDB).createItemPromptByInfo(*info, prompt);
            if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->showCompare(uint32_t(a.itemId));
        }
        return true;
    }
    if (a.kind == CDlgMailInbox::MailAttachment::kPet) {
        std::string name;
        uint32_t mob;
        int32_t level;
        if (a.asRecord != 0) {
            const tarrow::PetData pet = petOf(a);
            mob = uint32_t(int32_t(pet._nMobID));
            name = std::string(pet.name, strnlen(pet.name, sizeof pet.name));
            level = pet._cLevel;
        } else {
            mob = uint32_t(a.petMobId);
            level = a.petLevel;
        }
        // A bare pair has no name of its own, and a record's may be empty; both fall back on the
        // creature's name.
        if (name.empty()) name = mobName(mob);
        prompt.addLine(name.c_str());
        prompt.addLine(keyText("PET_SHOW_LEVEL", {level}).c_str());
        prompt.addLine(keyText("PET_SHOW_RACE", {StringRes::getRaceString(g_MobDB.getMobInfo(mob).base.Race)}).c_str());
        return true;
    }
    return false;
}

bool CDlgMailReceive::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    const int32_t index = game::hoveredItemIndex(m_pItems.get(), widget);
    if (index >= 0) {
        prompt.clear();
        return attachmentPrompt(index, prompt);
    }
    // The money cell gives a prompt only while there is money left to take.
    if (game::hoveredItemIndex(m_pMoney.get(), widget) >= 0 && m_bMoney) {
        prompt.clear();
        prompt.addLine(keyText("MAIL_INBOX_PROMPT_MONEY", {m_nMoney}).c_str());
        return true;
    }
    return false;
}

// --- buttons ---------------------------------------------------------------------------

void CDlgMailReceive::onForward() {
    const CDlgMailInbox::CMailTitleData title = openTitle();
    // A letter with an unpaid price can't be forwarded; once the first attachment is taken the
    // price is 0 and this passes.
    if (m_nCodMoney > 0) {
        game::ShowHint("MAIL_RECEIVE_NOT_TRANS_NEED_MONEY");
        return;
    }
    if (isGmSender(title.sender)) {
        game::ShowHint("MAIL_RECEIVE_NOT_TRANS_GM_MAIL");
        return;
    }
    if (isSystemSender(title.sender)) {
        game::ShowHint("MAIL_RECEIVE_NOT_TRANS_SYSTEM_MAIL");
        return;
    }
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    writer->Show(true, true);
    if (GUI_window* root = getRootWindow()) {
        const GuiRect& r = root->getRect();
        // The reader stands to the right of the inbox, so one width to the left is the inbox's
        // place: 500 - 400 = 100.
        writer->setRect(r.x - r.w, r.y, r.w, r.h);
    }
    writer->setForwardMode(true);
    writer->showForwardIcons();
    writer->setMoney(m_nMoney);
    writer->setTitle((std::string(g_StringRes.GetString("MAIL_RECEIVE_TRANS")) + title.title).c_str());
    // This is the text as shown, so one the filter dropped is forwarded empty.
    writer->setContent(m_text.c_str());
}

// Unlike forwarding, a reply doesn't depend on an unpaid price, and it starts with empty content.
void CDlgMailReceive::onReply() {
    const CDlgMailInbox::CMailTitleData title = openTitle();
    if (isGmSender(title.sender)) {
        game::ShowHint("MAIL_RECEIVE_NOT_REVERT_GM_MAIL");
        return;
    }
    if (isSystemSender(title.sender)) {
        game::ShowHint("MAIL_RECEIVE_NOT_REVERT_SYSTEM_MAIL");
        return;
    }
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    writer->Show(true, true);
    if (GUI_window* root = getRootWindow()) {
        const GuiRect& r = root->getRect();
        writer->setRect(r.x - r.w, r.y, r.w, r.h);
    }
    writer->setRecipient(title.sender);
    writer->setTitle((std::string(g_StringRes.GetString("MAIL_RECEIVE_REVERT")) + title.title).c_str());
    writer->setContent("");
}

void CDlgMailReceive::onBack() {
    if (!m_bReturn) {
        inbox()->deleteCurrent();
        // Stays disabled until a result arrives or another letter is opened, so repeated clicks
        // don't repeat the request.
        enableReturn(false);
        return;
    }
    const CDlgMailInbox::CMailTitleData title = openTitle();
    if (isGmSender(title.sender)) {
        game::ShowHint("MAIL_RECEIVE_NOT_BACK_GM_MAIL");
        return;
    }
    if (isSystemSender(title.sender)) {
        game::ShowHint("MAIL_RECEIVE_NOT_BACK_SYSTEM_MAIL");
        return;
    }
    // The comparison ignores ASCII case, so a name differing only in that still counts as the
    // player's own.
    if (equalsAsciiFold(title.sender, playerName().c_str())) {
        game::ShowHint("MAIL_RECEIVE_BACK_TO_SELF");
        return;
    }
    questionBox(keyText("MAIL_INBOX_TO_BAKC_WARRRING", {title.sender}), &onReturnConfirmed, 0);
}

void CDlgMailReceive::onReturnConfirmed(intptr_t) {
    // The id is read when the player confirms, not when the question was asked.
    sendToServer(returnRequest(inbox()->getOpenMail()));
}

int32_t CDlgMailReceive::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    switch (event.Type) {
    case GUIEVENT_MOUSECLICK:
        if (game::isCloseButtonClick(*this, event) || (sender != nullptr && sender == m_buttons[kClose].get())) {
            Show(false, true);
            return kDlgHandled;
        }
        if (sender == nullptr) return kDlgNotHandled;
        if (sender == m_buttons[kForward].get()) {
            onForward();
            return kDlgHandled;
        }
        if (sender == m_buttons[kReply].get()) {
            onReply();
            return kDlgHandled;
        }
        if (sender == m_buttons[kBack].get()) {
            onBack();
            return kDlgHandled;
        }
        return kDlgNotHandled;
    case GUIEVENT_MOUSERIGHTCLICK:
        if (sender != nullptr && sender == m_pItems.get()) {
            // The index is passed on unchecked, as takeAttachment ignores a slot with nothing
            // present.
            takeAttachment(event.Data1);
            return kDlgHandled;
        }
        if (sender != nullptr && sender == m_pMoney.get()) {
            takeMoney();
            return kDlgHandled;
        }
        return kDlgNotHandled;
    case GUIEVENT_DESTROYDATA:
        // This event has the cell index in Data2, where the right click uses Data1; a negative one
        // is not handled.
        if (sender != nullptr && sender == m_pItems.get() && event.Data2 >= 0) {
            takeAttachment(event.Data2);
            return kDlgHandled;
        }
        if (sender != nullptr && sender == m_pMoney.get() && event.Data2 >= 0) {
            takeMoney();
            return kDlgHandled;
        }
        return kDlgNotHandled;
    default: return kDlgNotHandled;
    }
}
