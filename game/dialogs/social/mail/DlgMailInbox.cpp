/*
 * Keeps the mailbox's list of letters and drives its inbox page. A title list from the server is
 * sorted into m_titles and shown six rows at a time by fillPage. Picking a row stores the letter's
 * id in m_openMail and asks for its content; the answer fills m_slots and the reading dialog.
 * Letters are looked up by id when an answer arrives, since rows and indexes can shift in between.
 * A minute timer counts down the remaining time of the letters, and hiding the window ends the NPC
 * contact unless m_bSwitch is set.
 */
#include "game/dialogs/social/mail/DlgMailInbox.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/mail/MailUi.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using namespace game::mail;

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kContactMail = 2;
constexpr uint32_t kStackable = tarrow::ItemKind::kStackable;
constexpr uint32_t kStarFlags = 0xfff;

// Indexed by the Label enum, so the order has to stay name, title, time, money. Row 2 with kTitle
// gives mail.inbox.label.title2.
const char* const kLabelPatterns[CDlgMailInbox::kLabelCount] = {
    "mail.inbox.label.name%d", "mail.inbox.label.title%d", "mail.inbox.label.time%d",
    "mail.inbox.label.moneyneed%d"};

// Joins two little-endian words, the low one first. It reads 8 bytes without a length check, so
// callers check before: an id at offset 8 needs the 16 bytes both result handlers ask for.
uint64_t idAt(const uint8_t* message, uint32_t low) {
    return uint64_t(vexel::netio::getLE32(message + low)) | (uint64_t(vexel::netio::getLE32(message + low + 4)) << 32);
}

// True means the record is too short and the caller must stop; the refusal is logged here.
bool refused(const char* method, uint32_t length, uint32_t needed) {
    if (length >= needed) return false;
    vexel::kernel::logError("[CDlgMailInbox::%s] a record of %u bytes is refused.\r\n", method, length);
    return true;
}

// The reading dialog when it exists.
CDlgMailReceive* receiveIfCreated() { return CDlgMailReceive::IsCreated() ? CDlgMailReceive::GetInstance() : nullptr; }

}  // namespace

CDlgMailInbox::~CDlgMailInbox() = default;

bool CDlgMailInbox::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("mail_inbox.xml").c_str(), show, modal, false);
}

void CDlgMailInbox::onInitDlg() {
    game::bindControl(*this, "mail.inbox.button.leftpage", m_pLeft);
    game::bindControl(*this, "mail.inbox.button.rightpage", m_pRight);
    game::bindControl(*this, "mail.inbox.label.page", m_pPage);
    char name[64];
    for (int32_t row = 0; row < kRows; ++row) {
        for (int32_t which = 0; which < kLabelCount; ++which) {
            std::snprintf(name, sizeof name, kLabelPatterns[which], row);
            game::bindControl(*this, name, m_labels[row][which]);
        }
    }
    game::bindControl(*this, "mail.inbox.checkbox.0", m_pTabs[0]);
    game::bindControl(*this, "mail.inbox.checkbox.1", m_pTabs[1]);
    game::bindControl(*this, "mail.inbox.cell.left", m_pCell);
    // The tabs don't check themselves on a click; Show and ProcessMsg set the marks.
    for (auto& tab : m_pTabs)
        if (tab) tab->setAutoCheck(false);
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- showing ---------------------------------------------------------------------

void CDlgMailInbox::Show(bool show, bool playSound) {
    // Read before the base call changes it. Hiding a window that is already hidden must neither
    // use up m_bSwitch nor end the contact.
    const bool wasShown = IsShow();
    CDlgBase::Show(show, playSound);
    if (show) {
        // Each opening starts with no letter selected.
        m_openMail = kNoMail;
        if (CDlgMailSend::IsShow()) CDlgMailSend::GetInstance()->hideForSwitch(true);
        if (m_pTabs[0]) m_pTabs[0]->setChecked(true);
        if (m_pTabs[1]) m_pTabs[1]->setChecked(false);
        return;
    }
    if (!wasShown) return;
    if (CDlgMailReceive::IsShow()) CDlgMailReceive::Hide();
    // The flag serves one hide only. It is cleared here, so the next real close reaches
    // closeNPCContact.
    if (m_bSwitch) {
        m_bSwitch = false;
        return;
    }
    if (CClientCharUser* user = worldUser()) user->closeNPCContact();
}

// The flag has to be set before Show, which reads it to decide whether the contact ends. Passing
// false only clears the flag and hides nothing.
void CDlgMailInbox::hideForSwitch(bool flag) {
    m_bSwitch = flag;
    if (flag) Show(false, true);
}

void CDlgMailInbox::setRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (GUI_window* root = getRootWindow()) {
        root->setRect(x, y, width, height);
        root->setDirty(true);
    }
}

// Leaves the switch flag set, so the next hide keeps the contact. m_rowFlags stay as they were,
// but selectRow also checks the index against m_titles, so an old flag selects nothing.
void CDlgMailInbox::reset() {
    m_bSwitch = true;
    m_titles.clear();
    for (int32_t row = 0; row < kRows; ++row) clearRow(row);
}

// --- the title list ----------------------------------------------------------------

void CDlgMailInbox::requestTitleList() { sendToServer(titleListRequest()); }

void CDlgMailInbox::commandRequest() {
    m_nPage = 0;
    m_nPageCount = 0;
    requestTitleList();
}

void CDlgMailInbox::readNewMail() {
    CDlgChat::GetInstance()->readNewMail();
}

int32_t CDlgMailInbox::onTitleList(const uint8_t* message, uint32_t length) {
    // The contact is set only while the user's contact NPC equals rvMPID(); a contact with another
    // NPC is kept.
    if (CClientCharUser* user = worldUser(); user != nullptr && user->getContactNPC() == vexel::kernel::rvMPID())
        user->setContact(vexel::kernel::rvMPID(), kContactMail);
    TitleList list;
    uint32_t used = 0;
    const ReadEnd end = readTitleList(message, length, list, used);
    // Both arms give -1; refused is called for its log line, written when fewer than 5 bytes came.
    if (end == ReadEnd::Short) return refused("onTitleList", length, 5) ? -1 : -1;
    // A count past the limit leaves nothing to show; a letter cut short or
    // past a length limit keeps the letters before it.
    if (end == ReadEnd::Refused && list.letters.empty()) return -1;
    // A result other than 0 leaves the present list untouched, and only 1 and 2 show a hint.
    if (list.result == 1 || list.result == 2) {
        game::ShowHint(list.result == 1 ? "MAIL_INBOX_GET_MAIL_LIST_ERROR"
                                              : "MAIL_INBOX_GET_MAIL_LIST_UNKNOW_ERROR");
        return 0;
    }
    if (list.result != 0) return 0;
    m_titles = std::move(list.letters);
    // Unread letters come first, then the larger time; equal ones keep the server's order. Unread
    // 10, read 50 and unread 30 become unread 30, unread 10, read 50.
    std::stable_sort(m_titles.begin(), m_titles.end(), [](const CMailTitleData& a, const CMailTitleData& b) {
        if ((a.unread != 0) != (b.unread != 0)) return a.unread != 0;
        return a.time > b.time;
    });
    // A forced tick takes a minute off the fresh letters at once: one that arrives with 60 seconds
    // drops to 0 and has its deletion requested here. It redraws the old page number, so
    // fillPage(0) has to follow to show the first page.
    tick(true);
    Show(true, true);
    fillPage(0);
    // A list that was cut short is still shown, yet reported as refused.
    return end == ReadEnd::Whole ? 0 : -1;
}

// --- pages -------------------------------------------------------------------------

void CDlgMailInbox::clearRow(int32_t row) {
    if (m_pCell) {
        m_pCell->removeItem(row);
        // showRow locks the cell of a read letter, so the lock must go with the item or the
        // emptied row would keep it.
        m_pCell->unlock(row);
    }
    for (auto& label : m_labels[row])
        if (label) label->setText("");
}

void CDlgMailInbox::showRow(int32_t row, const CMailTitleData& letter) {
    // This mark is what rowHasLetter tests, so only rows drawn here can be selected.
    m_rowFlags[row] = 1;
    // Attachments win over money: a letter with both shows the items icon.
    const int32_t icon = letter.hasItems != 0 ? kIconItems : letter.money != 0 ? kIconMoney : kIconPlain;
    if (m_pCell) {
        showIcon(m_pCell.get(), row, icon, 0, false);
        // In this grid a locked cell marks a letter that was already read.
        if (letter.unread != 0)
            m_pCell->unlock(row);
        else
            m_pCell->lock(row, false);
    }
    auto set = [&](int32_t which, const std::string& text) {
        if (m_labels[row][which]) m_labels[row][which]->setText(text.c_str());
    };
    set(kName, letter.sender);
    set(kTitle, letter.title);
    const int32_t s = letter.seconds;
    std::string time;
    // Under a day the text has hours and minutes: 7500 seconds give 2 and 5. From a day on, a
    // letter with a price to pay has days and hours, others only days: 90000 seconds give 1 and 1,
    // or just 1.
    if (s < kSecondsPerDay)
        time = keyText("MAIL_INBOX_REDAY_MINUTE", {s / 3600, s % 3600 / 60});
    else if (letter.codMoney != 0)
        time = keyText("MAIL_INBOX_REDAY_HOUR", {s / kSecondsPerDay, s % kSecondsPerDay / 3600});
    else
        time = keyText("MAIL_INBOX_REDAY", {s / kSecondsPerDay});
    set(kTime, time);
    set(kMoney, letter.codMoney != 0 ? keyText("MAIL_INBOX_MONEY_NEED", {letter.codMoney}) : std::string());
}

void CDlgMailInbox::fillPage(uint8_t page) {
    // Turning to another page forgets the open letter. refresh asks for the present page and so
    // keeps it.
    if (int32_t(page) != m_nPage) m_openMail = kNoMail;
    std::fill(std::begin(m_rowFlags), std::end(m_rowFlags), uint8_t(0));
    const int32_t n = int32_t(m_titles.size());
    if (n == 0) {
        for (int32_t row = 0; row < kRows; ++row) clearRow(row);
        if (m_pPage) m_pPage->setText("1 / 1");
        m_nPage = 0;
        m_nPageCount = 0;
        return;
    }
    // Rounds up: 13 letters make (13 + 5) / 6 = 3 pages. A page past the end falls back to the
    // first.
    m_nPageCount = (n + kRows - 1) / kRows;
    m_nPage = int32_t(page) < m_nPageCount ? int32_t(page) : 0;
    // A single page disables both arrows. With more pages both stay enabled even at the ends, and
    // ProcessMsg does the range check.
    if (n <= kRows) {
        if (m_pPage) m_pPage->setText("1 / 1");
        if (m_pLeft) m_pLeft->setEnable(false);
        if (m_pRight) m_pRight->setEnable(false);
    } else {
        const std::string text = std::to_string(m_nPage + 1) + " / " + std::to_string(m_nPageCount);
        if (m_pPage) m_pPage->setText(text.c_str());
        if (m_pLeft) m_pLeft->setEnable(true);
        if (m_pRight) m_pRight->setEnable(true);
    }
    for (int32_t row = 0; row < kRows; ++row) {
        // With 13 letters, page 2 puts index 12 in row 0 and clears rows 1 to 5. A title whose id
        // is kNoMail is cleared too, and as its row flag stays 0 it can't be picked.
        const int32_t index = m_nPage * kRows + row;
        if (index >= n || m_titles[size_t(index)].id == kNoMail)
            clearRow(row);
        else
            showRow(row, m_titles[size_t(index)]);
    }
}

// The cast loses nothing, because m_nPage is only ever 0 or a value that came in as fillPage's
// uint8_t.
void CDlgMailInbox::refresh() { fillPage(uint8_t(m_nPage)); }

void CDlgMailInbox::tick(bool forced) {
    // The first call starts the interval, forced or not; without this the timer would be asked
    // before it was set.
    if (!m_bTimerSet) {
        m_timer.set(kTickMs);
        m_bTimerSet = true;
    }
    if (!m_timer.isElapsed() && !forced) return;
    for (CMailTitleData& letter : m_titles) {
        // The server's count may sit near the lowest value: no wrap.
        letter.seconds = int32_t(std::max<int64_t>(int64_t(letter.seconds) - 60, INT32_MIN));
        // The letter stays in the list until onDelMailResult confirms and calls removeMail, so
        // while no answer comes each tick asks again. Not erasing here also keeps the loop over
        // m_titles valid.
        if (letter.seconds <= 0) sendToServer(deleteRequest(letter.id));
    }
    refresh();
}

// --- the open letter -----------------------------------------------------------------

CDlgMailInbox::CMailTitleData* CDlgMailInbox::openLetter() {
    // The pointer goes into m_titles and is good only until the list changes. Callers must expect
    // null, as after a page change.
    for (CMailTitleData& letter : m_titles)
        if (letter.id == m_openMail) return &letter;
    return nullptr;
}

// 0 means either the first letter or, after the hint, that the open one was not found.
int32_t CDlgMailInbox::currentIndex() {
    for (size_t i = 0; i < m_titles.size(); ++i)
        if (m_titles[i].id == m_openMail) return int32_t(i);
    game::ShowHint("MAIL_ID_ERROR");
    return 0;
}

bool CDlgMailInbox::currentTitle(CMailTitleData& out) {
    // Needed because currentIndex gives 0 even for an empty list. With letters present but none
    // open, the caller gets the first one.
    if (m_titles.empty()) return false;
    out = m_titles[size_t(currentIndex())];
    return true;
}

// Changes the record only; the row's icon follows at the next refresh, which onGetItemResult calls
// after these three clearing operations.
void CDlgMailInbox::clearItemsFlag() {
    if (CMailTitleData* letter = openLetter()) letter->hasItems = 0;
}
void CDlgMailInbox::clearMoney() {
    if (CMailTitleData* letter = openLetter()) letter->money = 0;
}
void CDlgMailInbox::clearCodMoney() {
    if (CMailTitleData* letter = openLetter()) letter->codMoney = 0;
}

// The list is left alone until the server's result arrives.
void CDlgMailInbox::deleteCurrent() { sendToServer(deleteRequest(m_openMail)); }

// Position is the server's number for an attachment, while the slot index is its order in the
// content record. -1 means no slot has that position.
int32_t CDlgMailInbox::slotByPosition(int32_t position) const {
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_slots[i].position == position) return i;
    return -1;
}

void CDlgMailInbox::selectRow(int32_t row) {
    if (!rowHasLetter(row)) return;
    const int32_t index = m_nPage * kRows + row;
    if (index < 0 || index >= int32_t(m_titles.size())) return;
    const uint64_t id = m_titles[size_t(index)].id;
    // A second click on the letter being read does nothing. Once the reader is closed, the same
    // row asks for the content again.
    if (CDlgMailReceive::IsShow() && id == m_openMail) return;
    // Set before the request goes out, since onMailContext finds its letter through this id. The
    // reader is emptied so the former letter's contents don't stand under the new selection.
    m_openMail = id;
    CDlgMailReceive::GetInstance()->clear();
    sendToServer(contextRequest(id));
}

int32_t CDlgMailInbox::onMailContext(const uint8_t* message, uint32_t length) {
    MailContent content;
    uint32_t used = 0;
    const ReadEnd end = readMailContent(message, length, content, used);
    if (end == ReadEnd::Short) return refused("onMailContext", length, 13) ? -1 : -1;
    if (end == ReadEnd::Refused) return -1;
    if (content.result == 1 || content.result == 2) {
        game::ShowHint(content.result == 1 ? "MAIL_INBOX_GETMALLCONTEXT_ERROR"
                                                 : "MAIL_INBOX_GETMALLCONTEXT_NOT_EXIST");
        return 0;
    }
    if (content.result != 0) return 0;
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    // Text the filter objects to is dropped, but the letter still opens with its attachments.
    if (g_StringRes.checkFilter(content.text, false, false, true, false)) content.text.clear();
    reader->setText(content.text.c_str());

    // Slots are reset first, or a letter with fewer attachments would keep the former one's.
    // Attachments past kSlots are ignored.
    for (MailAttachment& s : m_slots) s = MailAttachment{};
    GUI_cell* cells = reader->getItemCell();
    for (size_t i = 0; i < content.attachments.size() && i < size_t(kSlots); ++i) {
        const AttachmentRecord& a = content.attachments[i];
        MailAttachment& s = m_slots[i];
        // An attachment comes either as a full packed record or as a bare pair of values; this
        // mark tells later readers which fields of the slot hold.
        s.asRecord = a.recordLength > 0 ? 1 : 0;
        s.kind = a.kind;
        s.position = a.position;
        reader->setPresent(int32_t(i), true);
        if (a.kind == MailAttachment::kItem) {
            int32_t count = 0;
            bool showCount = false;
            uint32_t itemId = a.value;
            if (s.asRecord != 0) {
                // A return of 0 is taken as a failed unpack, and the slot gets a blank item
                // instead of a half-filled one.
                if (tarrow::Item::unpack(s.item, a.record.data(), a.record.size(), true) == 0) s.item = tarrow::Item{};
                itemId = s.item._nID;
                // The slot keeps the value sent beside the record, while the icon lookup uses the
                // id inside the record.
                s.itemId = int32_t(a.value);
            } else {
                s.itemId = int32_t(a.value);
                s.count = int32_t(a.value2);
            }
            const ItemInfoClient* info = g_ItemDB ? g_ItemDB->getItemInfo(itemId) : nullptr;
            if (info != nullptr) {
                const bool stacks = (info->nType & kStackable) != 0;
                if (s.asRecord != 0) {
                    // A full record shows its count whenever the item can stack beyond 1, even for
                    // a single piece. A bare pair shows it only from 2 up.
                    showCount = stacks && info->wCountOrEndureMax > 1;
                    count = s.item._wCountOrEndure;
                } else {
                    showCount = stacks && a.value2 > 1;
                    count = int32_t(a.value2);
                }
                showIcon(cells, int32_t(i), info->wIcon, count, showCount);
                if (cells != nullptr)
                    cells->setItemText(int32_t(i),
                                       (info->nType & kStarFlags) != 0 ? StringRes::getStarString(info->_cRare) : "");
            }
        } else if (a.kind == MailAttachment::kPet) {
            uint32_t mob = a.value;
            if (s.asRecord != 0) {
                // Never copies more than the slot holds; a shorter record leaves the remaining
                // bytes as the reset above left them.
                std::memcpy(s.pet, a.record.data(), std::min(a.record.size(), sizeof s.pet));
                tarrow::PetData pet;
                // Copying into a PetData avoids reading the byte buffer through a pointer of
                // another type. It needs s.pet to be at least as large as PetData.
                std::memcpy(&pet, s.pet, sizeof pet);
                mob = uint32_t(int32_t(pet._nMobID));
                s.petMobId = int32_t(a.value);
            } else {
                s.petMobId = int32_t(a.value);
                s.petLevel = int32_t(a.value2);
            }
            showIcon(cells, int32_t(i), g_MobDB.getMobInfo(mob).icon, 0, false);
        }
    }

    // Null when the page was turned or the letter removed before the answer came. The content is
    // then shown without money, and nothing is marked as read.
    CMailTitleData* letter = openLetter();
    const bool money = letter != nullptr && letter->money != 0;
    // Must come before showHeader, which reads this flag to draw or clear the money cell.
    reader->setMoneyFlag(money);
    // A letter that still holds something is returned to its sender; only an empty one is deleted
    // by the same button.
    reader->setReturnMode(money || !content.attachments.empty());
    reader->showHeader();
    reader->Show(true, true);
    reader->BringToTop();
    if (GUI_window* root = getRootWindow()) {
        const GuiRect& r = root->getRect();
        // Puts the reader against the inbox's right edge: x = 100 and w = 400 place it at 500.
        reader->setRect(r.x + r.w, r.y, r.w, r.h);
    }
    if (letter != nullptr && letter->unread != 0) {
        // The list is not sorted again, so the rows stay where the player sees them.
        letter->unread = 0;
        const int32_t index = int32_t(letter - m_titles.data());
        // Index 14 on page 2 is row 14 - 12 = 2. A letter on another page falls outside 0 to 5 and
        // has no cell to lock.
        const int32_t row = index - m_nPage * kRows;
        if (m_pCell && row >= 0 && row < kRows) m_pCell->lock(row, false);
        readNewMail();
    }
    return end == ReadEnd::Whole ? 0 : -1;
}

// --- results -------------------------------------------------------------------------

void CDlgMailInbox::removeMail(uint64_t id) {
    auto it = std::find_if(m_titles.begin(), m_titles.end(), [&](const CMailTitleData& l) { return l.id == id; });
    // An unknown id changes nothing, so a repeated result has no effect.
    if (it == m_titles.end()) return;
    if (it->unread != 0) readNewMail();
    // Worked out before erase, which makes the iterator invalid.
    const bool wasLast = it + 1 == m_titles.end();
    m_titles.erase(it);
    if (id == m_openMail) {
        if (CDlgMailReceive::IsShow()) CDlgMailReceive::Hide();
        m_openMail = kNoMail;
    }
    const size_t left = m_titles.size();
    // Steps back when the last page has just run empty: with 13 letters and page 2 shown, removing
    // the last leaves 12, and page 1 is drawn.
    if (wasLast && left != 0 && left % kRows == 0 && m_nPage > 0)
        fillPage(uint8_t(m_nPage - 1));
    else
        fillPage(uint8_t(m_nPage));
}

int32_t CDlgMailInbox::onDelMailResult(const uint8_t* message, uint32_t length) {
    if (refused("onDelMailResult", length, 3)) return -1;
    // Any answer gives back the button that onBack disabled. The reader is not created just for
    // this.
    if (CDlgMailReceive* reader = receiveIfCreated()) reader->enableReturn(true);
    switch (message[2]) {
    case 0:
        // Success carries the letter's id in bytes 8 to 15, so it needs more than the 3 bytes the
        // other results do.
        if (refused("onDelMailResult", length, 16)) return -1;
        removeMail(idAt(message, 8));
        break;
    case 1: readNewMail(); break;
    case 2: game::ShowHint("MAIL_INBOX_DEL_MAIL_UNKNOW_ERROR"); break;
    case 3: game::ShowHint("MAIL_INBOX_DEL_MAIL_NOT_EXIST"); break;
    case 4: game::ShowHint("MAIL_INBOX_DEL_MAIL_CANNOT_DELETE"); break;
    default: break;
    }
    return 0;
}

int32_t CDlgMailInbox::onBackToMailResult(const uint8_t* message, uint32_t length) {
    if (refused("onBackToMailResult", length, 3)) return -1;
    if (CDlgMailReceive* reader = receiveIfCreated()) reader->enableReturn(true);
    // The name in the hints is the open letter's, empty if none is open. It is copied because the
    // record goes away in removeMail.
    CMailTitleData* letter = openLetter();
    const std::string sender = letter != nullptr ? letter->sender : "";
    switch (message[2]) {
    case 0:
        if (refused("onBackToMailResult", length, 16)) return -1;
        game::ShowHintM("MAIL_INBOX_BACKTOMAIL_OK", sender);
        removeMail(idAt(message, 8));
        break;
    case 1: game::ShowHintM("MAIL_INBOX_BACKTOMAIL_MAIL_FULL", sender); break;
    case 2: game::ShowHint("MAIL_INBOX_BACKTOMAIL_UNKNOW_ERROR"); break;
    default: break;
    }
    return 0;
}

// --- events --------------------------------------------------------------------------

int32_t CDlgMailInbox::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (event.Type == GUIEVENT_MOUSECLICK) {
        if (game::isCloseButtonClick(*this, event)) {
            Show(false, true);
            return kDlgHandled;
        }
        if (sender == nullptr) return kDlgNotHandled;
        if (sender == m_pTabs[1].get()) {
            CDlgMailSend* writer = CDlgMailSend::GetInstance();
            writer->Show(true, true);
            writer->BringToTop();
            // The writing window takes the inbox's exact rectangle, so changing tabs looks like
            // one window.
            if (GUI_window* root = getRootWindow()) {
                const GuiRect& r = root->getRect();
                writer->setRect(r.x, r.y, r.w, r.h);
            }
            return kDlgHandled;
        }
        if (sender == m_pTabs[0].get()) {
            m_pTabs[0]->setChecked(true);
            return kDlgHandled;
        }
        if (sender == m_pCell.get()) {
            // A click in the grid that hits no cell counts as handled but selects nothing.
            if (event.Data1 >= 0) selectRow(event.Data1);
            return kDlgHandled;
        }
        if (sender == m_pLeft.get()) {
            if (m_nPage > 0) fillPage(uint8_t(m_nPage - 1));
            return kDlgHandled;
        }
        if (sender == m_pRight.get()) {
            // The arrows stay enabled on the last page, so this test is what keeps the page in
            // range.
            if (m_nPage + 1 < m_nPageCount) fillPage(uint8_t(m_nPage + 1));
            return kDlgHandled;
        }
        return kDlgNotHandled;
    }
    if (event.Type == GUIEVENT_MOUSERIGHTCLICK && sender != nullptr && sender == m_pCell.get()) {
        if (event.Data1 >= 0) selectRow(event.Data1);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// Shows a title's full text when the mouse is over its label; an empty label gives no prompt.
bool CDlgMailInbox::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    for (int32_t row = 0; row < kRows; ++row) {
        if (widget != m_labels[row][kTitle].get()) continue;
        const std::string& text = widget->getCaption();
        if (text.empty()) return false;
        prompt.clear();
        prompt.addLine(text.c_str());
        return true;
    }
    return false;
}
