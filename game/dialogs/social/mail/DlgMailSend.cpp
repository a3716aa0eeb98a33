/*
 * Builds and sends a letter: recipient, title, text, gold or a cash-on-delivery price, and
 * attached items and pets. Attaching records a source index and its kind per place, marks the
 * source as in the mail and adds its fee to the running postage; releasing undoes this. Sending
 * runs in two steps: the fields are validated and the player is asked, then the confirmation reads
 * the fields again, checks the item claims and sends the request. A forwarded letter goes out
 * without the question and names the inbox's open mail instead of local attachments. Server
 * results re-enable the send button, and a success resets the form.
 */
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/social/mail/DlgMailSend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/app/Hints.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/SmallHud.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"
#include "game/dialogs/social/mail/MailUi.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using namespace game::mail;

namespace {

constexpr int32_t kEditMoneyMode = 3;
constexpr uint32_t kStackable = tarrow::ItemKind::kStackable;
// Any of the low twelve type bits marks an item that gets a star string on its icon.
constexpr uint32_t kStarFlags = 0xfff;

// These name tables are indexed by the dialog's enums, so the order of entries must follow the
// enum order.
const char* const kCheckNames[CDlgMailSend::kControlCount] = {
    "mail.send.checkbox.0", "mail.send.checkbox.1", "mail.send.checkbox.sendmoney", "mail.send.checkbox.paymoney"};
const char* const kButtonNames[CDlgMailSend::kButtonCount] = {"mail.send.button.send", "mail.send.button.cancel",
                                                               "mail.send.button.down"};
const char* const kEditNames[CDlgMailSend::kEditCount] = {"mail.send.edit.name", "mail.send.edit.title",
                                                           "mail.send.edit.money", "mail.send.editlog.content"};
// Parallel to kEditNames: name 20, title 30, money 9 and content 500. A nine-digit amount is at
// most 999999999, which still fits the int32_t casts used for the question texts.
const int32_t kEditLimits[CDlgMailSend::kEditCount] = {20, 30, 9, 500};
const char* const kLabelNames[CDlgMailSend::kLabelCount] = {"mail.send.label.need.money",
                                                             "mail.send.label.have.money", "mail.send.label.text1"};

// A record whose id is 0 counts as an empty slot, so callers get null for a negative index, a
// missing record and an empty slot alike.
const tarrow::Item* inventoryItem(int32_t slot) {
    if (slot < 0) return nullptr;
    const tarrow::Item* item = CDlgItem::GetInstance()->getItem(slot);
    return item != nullptr && item->_nID != 0u ? item : nullptr;
}

// Null when the item table is not there, as well as when the lookup finds nothing; the callers
// treat both as an item that cannot be priced or attached.
const ItemInfoClient* infoOf(const tarrow::Item& item) {
    return g_ItemDB != nullptr ? g_ItemDB->getItemInfo(item._nID) : nullptr;
}

const tarrow::PetData* petRecord(int32_t index) {
    return CDlgPet::GetInstance()->getPetDataPtr(index);
}

void markPet(int32_t index, bool inMail) {
    CDlgPet::GetInstance()->setPetInMail(index, inMail);
}

// Locks and unlocks under the Mail owner, so both calls must name the same owner. The slot is
// refreshed afterwards so that the inventory display follows the new state.
void lockSlot(int32_t slot, bool locked) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    if (locked)
        inventory->lockSlot(slot, CDlgItem::LockOwner::Mail);
    else
        inventory->unlockSlot(slot, CDlgItem::LockOwner::Mail);
    inventory->refreshSlot(slot);
}

// Without a player character there is nobody to ask, and the item is let through.
bool itemMayLeave(int32_t slot) {
    if (CClientCharUser* user = worldUser()) return user->canItemTrade(slot);
    return true;
}

// Used on the title and text, which may contain neither an apostrophe nor a percent sign.
bool hasQuoteOrPercent(const std::string& text) { return text.find_first_of("'%") != std::string::npos; }

}  // namespace

CDlgMailSend::~CDlgMailSend() = default;

bool CDlgMailSend::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("mail_send.xml").c_str(), show, modal, false);
}

void CDlgMailSend::onInitDlg() {
    for (int32_t c = 0; c < kControlCount; ++c) {
        game::bindControl(*this, kCheckNames[c], m_checks[c]);
        // Clicks must not flip the boxes by themselves: ProcessMsg and moneyChoice set their
        // state, which keeps each pair exclusive.
        if (m_checks[c]) m_checks[c]->setAutoCheck(false);
    }
    for (int32_t b = 0; b < kButtonCount; ++b) game::bindControl(*this, kButtonNames[b], m_buttons[b]);
    for (int32_t e = 0; e < kEditCount; ++e) {
        if (game::bindControl(*this, kEditNames[e], m_edits[e]) != nullptr) m_edits[e]->setMaxLength(kEditLimits[e]);
    }
    if (m_edits[kMoneyEdit]) m_edits[kMoneyEdit]->setEditMode(kEditMoneyMode);
    for (int32_t l = 0; l < kLabelCount; ++l) game::bindControl(*this, kLabelNames[l], m_labels[l]);
    game::bindControl(*this, "mail.send.cell.item", m_pCell);
    if (m_pCell) game::setUpItemGrid(m_pCell.get());
    // The tab of the open dialog is checked and disabled, while the inbox tab stays clickable as
    // the way across.
    if (m_checks[kTabWrite]) {
        m_checks[kTabWrite]->setChecked(true);
        m_checks[kTabWrite]->setEnable(false);
    }
    if (m_checks[kTabInbox]) {
        m_checks[kTabInbox]->setChecked(false);
        m_checks[kTabInbox]->setEnable(true);
    }
    m_nPostage = kBasePostage;
    showPostage();
    CDlgMgr::getInstance()->registerDlg(this);
    // Comes last because it writes into the controls bound above.
    reset();
}

// --- showing --------------------------------------------------------------------------

void CDlgMailSend::Show(bool show, bool playSound) {
    // Read before the base call, which changes the visibility.
    const bool wasShown = IsShow();
    CDlgBase::Show(show, playSound);
    if (show) {
        if (CDlgMailInbox::IsShow()) CDlgMailInbox::GetInstance()->hideForSwitch(true);
        if (m_checks[kTabInbox]) m_checks[kTabInbox]->setChecked(false);
        if (m_checks[kTabWrite]) m_checks[kTabWrite]->setChecked(true);
        showGold();
        reset();
        return;
    }
    if (!wasShown) return;
    if (CDlgListboxName::IsShow()) CDlgListboxName::Hide();
    // A switch between mail dialogs keeps the NPC contact open; a real close ends it. The flag is
    // used up here, so the next close is an ordinary one.
    if (m_bSwitch) {
        m_bSwitch = false;
    } else if (CClientCharUser* user = worldUser()) {
        user->closeNPCContact();
    }
    releaseAll();
}

void CDlgMailSend::hideForSwitch(bool flag) {
    // Set before Show, which reads the flag to decide about the NPC contact. Passing false merely
    // clears it and hides nothing.
    m_bSwitch = flag;
    if (flag) Show(false, true);
}

void CDlgMailSend::setRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (GUI_window* root = getRootWindow()) root->setRect(x, y, width, height);
    if (m_edits[kName])
        if (GUIManager* manager = GUIManager::peekInstance()) manager->setFocus(m_edits[kName].get());
}

void CDlgMailSend::showGold() {
    if (m_labels[kGold]) m_labels[kGold]->setText(StringRes::formatThousands(int32_t(playerGold())));
}

void CDlgMailSend::showPostage() {
    // The label stops at kPostageShown although m_nPostage may be higher; the running sum stays
    // uncapped here so that later subtractions work on the full value.
    if (m_labels[kPostage])
        m_labels[kPostage]->setText(std::to_string(std::min(m_nPostage, kPostageShown)).c_str());
}

// Makes the two money boxes exclusive. The chosen one is checked and disabled, so a click cannot
// clear it, and the other is enabled so that the player can change over. The label then says which
// meaning the single amount field has.
void CDlgMailSend::moneyChoice(bool sendMoney) {
    if (m_checks[kSendMoney]) {
        m_checks[kSendMoney]->setChecked(sendMoney);
        m_checks[kSendMoney]->setEnable(!sendMoney);
    }
    if (m_checks[kPayMoney]) {
        m_checks[kPayMoney]->setChecked(!sendMoney);
        m_checks[kPayMoney]->setEnable(sendMoney);
    }
    if (m_labels[kMoneyMeaning])
        m_labels[kMoneyMeaning]->setText(
            g_StringRes.GetString(sendMoney ? "MAIL_INBOX_SEND_MONEY_TITLE" : "MAIL_INBOX_PAY_MONEY_TITLE"));
}

// Returns the form to a new, empty letter and leaves forward mode. Also runs after a successful
// send, where it drops the locks on the attachments.
void CDlgMailSend::reset() {
    if (m_edits[kName])
        if (GUIManager* manager = GUIManager::peekInstance()) manager->setFocus(m_edits[kName].get());
    m_bForward = false;
    for (int32_t e : {kTitle, kContent})
        if (m_edits[e]) m_edits[e]->setEnable(true);
    if (m_buttons[kSend]) m_buttons[kSend]->setEnable(true);
    setRecipient("");
    setTitle(g_StringRes.GetString("MAIL_INBOX_INIT_TITLE"));
    if (m_edits[kMoneyEdit]) {
        m_edits[kMoneyEdit]->setText("0");
        m_edits[kMoneyEdit]->setEnable(true);
    }
    setContent("");
    moneyChoice(true);
    releaseAll();
    // releaseAll does not subtract fees, so the postage is put back to its base here.
    m_nPostage = kBasePostage;
    showPostage();
    // Overrides the states set above: where mail attachments are not allowed, neither the amount
    // nor either money box can be used.
    if (!mailItemsAllowed()) {
        if (m_edits[kMoneyEdit]) m_edits[kMoneyEdit]->setEnable(false);
        for (int32_t c : {kSendMoney, kPayMoney}) {
            if (!m_checks[c]) continue;
            m_checks[c]->setChecked(false);
            m_checks[c]->setEnable(false);
        }
    }
}

// --- fields ---------------------------------------------------------------------------

void CDlgMailSend::setForwardMode(bool on) {
    if (!mailItemsAllowed()) return;
    m_bForward = on;
    if (m_edits[kMoneyEdit]) m_edits[kMoneyEdit]->setEnable(!on);
}

void CDlgMailSend::setRecipient(const char* text) {
    if (m_edits[kName]) m_edits[kName]->setText(text != nullptr ? text : "");
}
void CDlgMailSend::setTitle(const char* text) {
    if (m_edits[kTitle]) m_edits[kTitle]->setText(text != nullptr ? text : "");
}
void CDlgMailSend::setContent(const char* text) {
    if (m_edits[kContent]) m_edits[kContent]->setText(text != nullptr ? text : "");
}
void CDlgMailSend::setMoney(int32_t amount) {
    if (m_edits[kMoneyEdit]) m_edits[kMoneyEdit]->setText(std::to_string(amount).c_str());
}

// A control missing from the layout reads as an empty string, which send then treats like an empty
// field.
std::string CDlgMailSend::editText(int32_t which) const {
    GUI_edit* e = m_edits[which].get();
    if (e == nullptr) return {};
    e->prepareCaption();
    return e->getCaption();
}

// --- attachments ------------------------------------------------------------------------

int64_t CDlgMailSend::itemAttachFee(int32_t slot) const {
    const tarrow::Item* item = inventoryItem(slot);
    const ItemInfoClient* info = item != nullptr ? infoOf(*item) : nullptr;
    if (info == nullptr) return 0;
    const bool stacks = (info->nType & kStackable) != 0 && info->wCountOrEndureMax > 1;
    return itemFee(int64_t(info->price), m_nItemRate, stacks ? int64_t(item->_wCountOrEndure) : 1);
}

int64_t CDlgMailSend::itemDetachFee(int32_t slot) const {
    const tarrow::Item* item = inventoryItem(slot);
    const ItemInfoClient* info = item != nullptr ? infoOf(*item) : nullptr;
    if (info == nullptr) return 0;
    const bool stars = (info->nType & kStarFlags) != 0;
    return itemFee(int64_t(info->price), m_nItemRate, stars ? 1 : int64_t(item->_wCountOrEndure));
}

// Scales with the pet's level and the pet rate; a missing record costs 0.
int64_t CDlgMailSend::petFee(int32_t index) const {
    const tarrow::PetData* pet = petRecord(index);
    return pet != nullptr ? game::mail::petFee(pet->_cLevel, m_nPetRate) : 0;
}

// Empties one place: takes its fee off the postage if asked, unlocks or unmarks the source, then
// clears the record. An empty place is left alone. The icon is not touched, so callers remove or
// overdraw it themselves.
void CDlgMailSend::release(int32_t place, bool subtractFee) {
    const int32_t source = m_sources[place];
    if (source < 0) return;
    if (m_isItem[place] != 0) {
        // Computed from the source again, not stored, so it has to run before the place is
        // cleared.
        if (subtractFee) m_nPostage -= itemDetachFee(source);
        lockSlot(source, false);
    } else {
        if (subtractFee) m_nPostage -= petFee(source);
        markPet(source, false);
    }
    m_sources[place] = -1;
    m_isItem[place] = 0;
}

// Empties the places without adjusting m_nPostage. Items are unlocked one by one, while pet marks
// are cleared together at the end.
void CDlgMailSend::releaseAll() {
    for (int32_t place = 0; place < kPlaces; ++place) {
        if (m_sources[place] >= 0 && m_isItem[place] != 0) lockSlot(m_sources[place], false);
        m_sources[place] = -1;
        m_isItem[place] = 0;
        if (m_pCell) m_pCell->removeItem(place);
    }
    if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->clearPetMailFlags();
}

void CDlgMailSend::offerInventorySlot(uint8_t slot) {
    if (!game::mail::mailItemsAllowed())
        game::ShowHint("MAIL_DISABLE_SEND_ITEM");
    else
        attachItem(slot, -1, true);
}

// Puts an inventory slot or a pet into a place. An out-of-range place such as -1 means the first
// free one; if all are taken, the last is replaced. Refused in forward mode, whose attachments
// belong to the received letter.
void CDlgMailSend::attachItem(int32_t source, int32_t place, bool isItem) {
    if (!mailItemsAllowed()) {
        if (m_checks[kPayMoney]) m_checks[kPayMoney]->setEnable(false);
        return;
    }
    if (m_bForward) return;
    if (place < 0 || place >= kPlaces) {
        place = kPlaces - 1;
        for (int32_t p = 0; p < kPlaces; ++p) {
            if (m_sources[p] < 0) {
                place = p;
                break;
            }
        }
    }
    // A source already in the letter stays where it is.
    for (int32_t p = 0; p < kPlaces; ++p)
        if (m_sources[p] == source && (m_isItem[p] != 0) == isItem) return;
    if (isItem) {
        const tarrow::Item* item = inventoryItem(source);
        const ItemInfoClient* info = item != nullptr ? infoOf(*item) : nullptr;
        if (info == nullptr) return;
        // The refusals come before release, so a rejected item leaves whatever was in the place
        // untouched.
        if (!info->isTrade() || !itemMayLeave(source)) {
            game::ShowHint("GIVE_ITEM_NOTMAILSEND");
            return;
        }
        release(place, true);
        // A count is drawn only for stackable items that can hold more than one.
        const bool showCount = (info->nType & kStackable) != 0 && info->wCountOrEndureMax > 1;
        showIcon(m_pCell.get(), place, info->wIcon, item->_wCountOrEndure, showCount);
        if (m_pCell)
            m_pCell->setItemText(place, (info->nType & kStarFlags) != 0 ? StringRes::getStarString(info->_cRare) : "");
        m_nPostage += itemAttachFee(source);
        lockSlot(source, true);
        // The claim is kept per place and checked in doSendMail, since the inventory can change
        // between attaching and confirming.
        m_claims[place] = CDlgItem::GetInstance()->claimSlot(source);
    } else {
        const tarrow::PetData* pet = petRecord(source);
        if (pet == nullptr) return;
        // The old occupant's fee goes before the new one is added. With a postage of 50, swapping
        // a pet that costs 20 for one that costs 35 gives 30, then 65.
        release(place, true);
        showIcon(m_pCell.get(), place, g_MobDB.getMobInfo(uint32_t(int32_t(pet->_nMobID))).icon, 0, false);
        markPet(source, true);
        m_nPostage += petFee(source);
    }
    // Recorded only after every check has passed, so a place never points to a refused source.
    m_sources[place] = source;
    m_isItem[place] = isItem ? 1 : 0;
    showPostage();
    // Cash on delivery becomes available again once something is attached; removeAttachment
    // disables it when the last one goes.
    if (m_checks[kPayMoney]) m_checks[kPayMoney]->setEnable(true);
}

// Ignores empty and out-of-range places, so the event handlers can pass on their raw index.
void CDlgMailSend::removeAttachment(int32_t place) {
    if (m_bForward || place < 0 || place >= kPlaces || m_sources[place] < 0) return;
    if (m_pCell) m_pCell->removeItem(place);
    release(place, true);
    showPostage();
    // With nothing attached there is nothing to ask payment for, so the choice falls back to
    // sending gold. Unlike moneyChoice(true), this disables both boxes.
    if (std::all_of(std::begin(m_sources), std::end(m_sources), [](int32_t s) { return s < 0; })) {
        if (m_labels[kMoneyMeaning]) m_labels[kMoneyMeaning]->setText(g_StringRes.GetString("MAIL_INBOX_SEND_MONEY_TITLE"));
        if (m_checks[kSendMoney]) {
            m_checks[kSendMoney]->setChecked(true);
            m_checks[kSendMoney]->setEnable(false);
        }
        if (m_checks[kPayMoney]) {
            m_checks[kPayMoney]->setChecked(false);
            m_checks[kPayMoney]->setEnable(false);
        }
    }
}

// Draws the received letter's attachments as icons only. m_sources stays empty, so nothing is
// locked and no fee is added. A place is skipped if it is already taken, has no record or has no
// icon in the open letter.
void CDlgMailSend::showForwardIcons() {
    if (!CDlgMailReceive::IsCreated() || !m_pCell) return;
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    GUI_cell* from = CDlgMailReceive::GetInstance()->getItemCell();
    for (int32_t i = 0; i < kPlaces; ++i) {
        m_pCell->removeItem(i);
        if (!CDlgMailReceive::GetInstance()->isPresent(i) || inbox->slot(i).asRecord == 0 || from == nullptr) continue;
        GUI_cell_data* shown = from->getItem(i);
        if (shown == nullptr) continue;
        const CDlgMailInbox::MailAttachment& a = inbox->slot(i);
        if (a.kind == CDlgMailInbox::MailAttachment::kItem) {
            const ItemInfoClient* info = infoOf(a.item);
            if (info != nullptr) showIcon(m_pCell.get(), i, info->wIcon, a.item._wCountOrEndure,
                                          (info->nType & kStackable) != 0 && info->wCountOrEndureMax > 1);
        } else {
            tarrow::PetData pet;
            // Copied out of the raw bytes into a real record, so that its fields are read from a
            // properly aligned object.
            std::memcpy(&pet, a.pet, sizeof pet);
            showIcon(m_pCell.get(), i, g_MobDB.getMobInfo(uint32_t(int32_t(pet._nMobID))).icon, 0, false);
        }
    }
}

// --- sending --------------------------------------------------------------------------------

void CDlgMailSend::send() {
    const std::string name = editText(kName);
    const std::string title = editText(kTitle);
    const std::string text = editText(kContent);
    const std::string moneyText = editText(kMoneyEdit);
    // Sizes are counted in bytes, so a name in multi-byte characters reaches the limit with fewer
    // characters.
    if (name.empty() || name.size() > kMaxNameBytes) {
        messageBox(keyText("NAME_LEN_VALID", {g_StringRes.GetString("MAIL_RECEIVE_NAME"), 20}));
        return;
    }
    if (g_StringRes.checkFilter(name, false, false, false, true)) {
        messageBox(keyText("NEW_NAME_FIND_KEYWORD", {g_StringRes.GetString("NAME"), 20}));
        return;
    }
    if (title.empty() || title.size() > kMaxTitleBytes) {
        messageBox(keyText("NAME_LEN_VALID", {g_StringRes.GetString("MAIL_TITLE"), 30}));
        return;
    }
    if (text.size() > kMaxTextBytes) {
        messageBox(keyText("NORMAL_MAIL_CONTEXT_MAX_LEN", {500}));
        return;
    }
    // An empty field parses as 0, which means a letter without money.
    const int64_t money = std::strtoll(moneyText.c_str(), nullptr, 10);
    if (money < 0) {
        game::ShowHint("MAIL_SEND_NEGATIVE_MONEY");
        return;
    }
    if (money > kMaxMoney) {
        game::ShowHint("MAIL_SEND_OVERFLOW_MONEY");
        return;
    }
    // The comparison ignores ASCII case, so a different spelling of the player's own name is
    // caught too.
    if (equalsAsciiFold(name.c_str(), playerName().c_str())) {
        game::ShowHint("MAIL_SEND_TO_SELF");
        return;
    }
    if (hasQuoteOrPercent(title)) {
        game::ShowHint("STRING_TITLE_VALID");
        return;
    }
    if (hasQuoteOrPercent(text)) {
        game::ShowHint("STRING_CONTENT_VALID");
        return;
    }
    if (g_StringRes.checkFilter(title, true, false, true, false)) return;
    if (g_StringRes.checkFilter(text, true, false, true, false)) return;
    // A forward names the open mail and passes just the recipient and title. The button stays
    // disabled until onForwardResult, which prevents a second request meanwhile.
    if (m_bForward) {
        sendToServer(forwardRequest(CDlgMailInbox::GetInstance()->getOpenMail(), name.c_str(), title.c_str()));
        if (m_buttons[kSend]) m_buttons[kSend]->setEnable(false);
        return;
    }
    // Capped before the gold check, so the check uses the same figure as the label and the
    // request.
    m_nPostage = std::min(m_nPostage, kPostageShown);
    const bool sendMoney = m_checks[kSendMoney] && m_checks[kSendMoney]->isChecked();
    const bool payMoney = m_checks[kPayMoney] && m_checks[kPayMoney]->isChecked();
    if (money > 0 && sendMoney) {
        // The gold must cover both parts: with 1000 gold, a postage of 30 and 980 to send, 1010 is
        // needed and the letter is refused.
        if (playerGold() < m_nPostage + money) {
            game::ShowHint("MAIL_SEND_NOTENOUGH_MONEY");
            return;
        }
        questionBox(keyText("MAIL_SEND_MONEY_WARRRING", {int32_t(money), name}), &onSendConfirmed, 0);
    } else if (money > 0 && payMoney) {
        questionBox(keyText("MAIL_SEND_PAYMONEY_WARRING", {name, int32_t(money)}), &onSendConfirmed, 0);
    } else {
        questionBox(keyText("MAIL_SEND_NEEDNOTPAYMONEY_WARRING", {}), &onSendConfirmed, 0);
    }
}

// The answer arrives later, when the dialog may no longer exist, so it is looked up again instead
// of being passed along.
void CDlgMailSend::onSendConfirmed(intptr_t) {
    if (CDlgMailSend::IsCreated()) CDlgMailSend::GetInstance()->doSendMail();
}

// Reads the fields again, because they may have been edited while the question was open. The money
// and postage are therefore clamped here as well.
void CDlgMailSend::doSendMail() {
    const std::string name = editText(kName);
    if (name.size() > kMaxNameBytes)
        vexel::kernel::logError("[CDlgMailSend::doSendMail] iEditNameLength = %d.\r\n", int32_t(name.size()));
    const int64_t amount = std::clamp<int64_t>(std::strtoll(editText(kMoneyEdit).c_str(), nullptr, 10), 0, kMaxMoney);
    const bool sendMoney = m_checks[kSendMoney] && m_checks[kSendMoney]->isChecked();
    const bool payMoney = m_checks[kPayMoney] && m_checks[kPayMoney]->isChecked();
    std::vector<uint8_t> places;
    // The letter names its attachments by slot: each must still hold the
    // item attached.
    for (int32_t p = 0; p < kPlaces; ++p) {
        // One item that has moved or changed stops the whole letter; pets have no claim and are
        // not checked here.
        if (m_sources[p] >= 0 && m_isItem[p] != 0 && !CDlgItem::GetInstance()->stillHolds(m_claims[p])) return;
    }
    for (int32_t p = 0; p < kPlaces; ++p) {
        if (m_sources[p] < 0) continue;
        const uint8_t low = uint8_t(m_sources[p]);
        // Items and pets share one byte list, with pets shifted by 100: item slot 5 is sent as 5
        // and pet 2 as 102. Empty places are skipped, so the position in the list is not the place
        // in the grid.
        places.push_back(m_isItem[p] != 0 ? low : uint8_t(low + 100));
    }
    // Clamped at 0 before the cast, because a negative value would become a huge unsigned one.
    const uint32_t postage = uint32_t(std::clamp<int64_t>(m_nPostage, 0, kPostageShown));
    // The one amount goes out either as gold sent or as the price to collect; the other value is
    // 0.
    sendToServer(sendRequest(name.c_str(), editText(kTitle).c_str(), editText(kContent).c_str(),
                             sendMoney ? uint32_t(amount) : 0, payMoney ? uint32_t(amount) : 0, postage, places));
    if (m_buttons[kSend]) m_buttons[kSend]->setEnable(false);
}

int32_t CDlgMailSend::onSendResult(const uint8_t* message, uint32_t length) {
    // Three bytes are the least that holds the result code at index 2.
    if (message == nullptr || length < 3) {
        vexel::kernel::logError("[CDlgMailSend::onSendResult] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // Done for every result code, so the player can correct the letter and try again after a
    // failure.
    if (m_buttons[kSend]) m_buttons[kSend]->setEnable(true);
    switch (message[2]) {
    case 0: {
        const char* text = reinterpret_cast<const char*>(message + 3);
        // The name runs from byte 3 to a terminator or the end of the record, whichever comes
        // first, so an unterminated name is not read past the record. A record of exactly 3 bytes
        // gives an empty name.
        const std::string recipient(text, strnlen(text, length - 3));
        game::ShowHintM("MAIL_SEND_OK", recipient);
        reset();
        break;
    }
    case 1: game::ShowHint("MAIL_SEND_UNKNOW_ERROR"); break;
    case 2: game::ShowHint("MAIL_SEND_NAME_NOT_EXIST"); break;
    case 3: game::ShowHint("MAIL_SEND_NO_MONEY"); break;
    case 4: game::ShowHint("MAIL_SEND_NO_ITEM"); break;
    case 5: game::ShowHint("MAIL_SEND_RECVBOX_FULLL"); break;
    default: break;
    }
    return 0;
}

int32_t CDlgMailSend::onForwardResult(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 3) {
        vexel::kernel::logError("[CDlgMailSend::onForwardResult] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    if (m_buttons[kSend]) m_buttons[kSend]->setEnable(true);
    switch (message[2]) {
    case 0: {
        // The mail id fills bytes 8 to 15, so a success needs 16 bytes; the failure codes need
        // just 3.
        if (length < 16) {
            vexel::kernel::logError("[CDlgMailSend::onForwardResult] a record of %u bytes is refused.\r\n", length);
            return -1;
        }
        // Two little-endian halves, low one first: a low half of 5 and a high half of 1 give
        // 4294967301.
        const uint64_t id = uint64_t(vexel::netio::getLE32(message + 8)) |
                            (uint64_t(vexel::netio::getLE32(message + 12)) << 32);
        CDlgMailInbox::GetInstance()->removeMail(id);
        // The recipient is read from the field, so the hint has to come before reset clears it.
        game::ShowHintM("MAIL_SEND_OK", editText(kName));
        reset();
        break;
    }
    case 1: game::ShowHint("MAIL_SEND_NO_MONEY"); break;
    case 2: game::ShowHint("MAIL_SEND_NAME_NOT_EXIST"); break;
    case 3: game::ShowHint("MAIL_SEND_RECVBOX_FULLL"); break;
    case 4: game::ShowHint("MAIL_SEND_UNKNOW_ERROR"); break;
    default: break;
    }
    return 0;
}

// --- events ---------------------------------------------------------------------------------

int32_t CDlgMailSend::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    switch (event.Type) {
    case GUIEVENT_MOUSECLICK:
        if (game::isCloseButtonClick(*this, event) || (sender != nullptr && sender == m_buttons[kCancel].get())) {
            Show(false, true);
            return kDlgHandled;
        }
        // Needed before the comparisons below: a control that was not bound is null and would
        // match a null sender.
        if (sender == nullptr) return kDlgNotHandled;
        if (sender == m_buttons[kSend].get()) {
            send();
            return kDlgHandled;
        }
        if (sender == m_checks[kTabInbox].get()) {
            CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
            // The inbox takes over this window's rectangle, so the two look like tabs of one
            // window.
            inbox->Show(true, true);
            inbox->BringToTop();
            if (GUI_window* root = getRootWindow()) {
                const GuiRect& r = root->getRect();
                inbox->setRect(r.x, r.y, r.w, r.h);
            }
            return kDlgHandled;
        }
        if (sender == m_checks[kSendMoney].get() || sender == m_checks[kPayMoney].get()) {
            const bool sendMoney = sender == m_checks[kSendMoney].get();
            if (mailItemsAllowed()) {
                moneyChoice(sendMoney);
            } else if (!sendMoney) {
                if (m_checks[kPayMoney]) m_checks[kPayMoney]->setChecked(true);
                if (m_checks[kSendMoney]) m_checks[kSendMoney]->setChecked(false);
                if (m_labels[kMoneyMeaning])
                    m_labels[kMoneyMeaning]->setText(g_StringRes.GetString("MAIL_INBOX_PAY_MONEY_TITLE"));
            }
            return kDlgHandled;
        }
        if (sender == m_buttons[kDown].get()) {
            CDlgListboxName* names = CDlgListboxName::GetInstance();
            if (names == nullptr || names->list() == nullptr || names->list()->getCount() == 0) {
                game::ShowHint("FRIEND_LIST_EMPTY");
            } else if (m_edits[kName]) {
                const GuiRect r = m_edits[kName]->getScreenRect();
                // Opens right below the name field, two pixels to its left: a field at 100, 50
                // with height 20 puts the list at 98, 70.
                names->ShowAt(r.x - 2, r.y + r.h);
                names->BringToTop();
            }
            return kDlgHandled;
        }
        return kDlgNotHandled;
    case GUIEVENT_MOUSERIGHTCLICK:
        if (sender != nullptr && sender == m_pCell.get() && mailItemsAllowed()) {
            removeAttachment(event.Data1);
            return kDlgHandled;
        }
        return kDlgNotHandled;
    // Here the place comes in Data2, whereas the right click carries it in Data1.
    case GUIEVENT_DESTROYDATA:
        if (sender != nullptr && sender == m_pCell.get() && event.Data2 >= 0 && mailItemsAllowed()) {
            removeAttachment(event.Data2);
            return kDlgHandled;
        }
        return kDlgNotHandled;
    case GUIEVENT_MOUSEDRAG: {
        if (!mailItemsAllowed()) {
            game::ShowHint("MAIL_DISABLE_SEND_ITEM");
            return kDlgHandled;
        }
        // The inventory is offered the drop first; what it does not handle goes to the pet dialog.
        if (CDlgItem::IsCreated() && CDlgItem::GetInstance()->dispatchItemDrop(this, event) == kDlgHandled)
            return kDlgHandled;
        return CDlgPet::GetInstance()->onDropPet(event);
    }
    default: return kDlgNotHandled;
    }
}

// The base class's prompt wins. Otherwise the hovered place decides: in forward mode the received
// letter describes its own attachment, and else the inventory or pet dialog describes the recorded
// source. The prompt is cleared before it is filled.
bool CDlgMailSend::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t place = game::hoveredItemIndex(m_pCell.get(), widget);
    if (place < 0 || place >= kPlaces) return false;
    if (m_bForward) {
        if (!CDlgMailReceive::IsCreated()) return false;
        prompt.clear();
        return CDlgMailReceive::GetInstance()->attachmentPrompt(place, prompt);
    }
    if (m_sources[place] < 0) return false;
    prompt.clear();
    if (m_isItem[place] != 0) return CDlgItem::GetInstance()->createItemIndexInfo(m_sources[place], prompt);
    const tarrow::PetData* pet = petRecord(m_sources[place]);
    if (pet == nullptr) return false;
    return CDlgPet::GetInstance()->createPetPrompt(pet, prompt, 0, 0);
}
