/*
 * Holds the day's slots, draws them as five list boxes side by side and turns clicks into
 * requests. Server messages rewrite m_slots, whole or one slot at a time; refreshTable then
 * rebuilds the rows, and selectSlot marks the slot concerned. Clicks arrive in ProcessMsg and lead
 * to an input box or a question, whose answer is checked again before a request is sent; m_slots
 * changes when the server's message comes, not when the request goes. m_nSelected links the parts:
 * it decides the row colours, the usable buttons and the slot that a request names.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"
#include "platform/Clock.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using namespace game::wedding;

namespace {

constexpr int32_t kLineHeight = 25;
constexpr uint32_t kStyleOkCancel = 3;
// One byte for the slot number and the 64 bytes of a WeddingSlot.
constexpr uint32_t kSlotRecord = 65;
constexpr GuiColor kSelectedRow{0, 255, 0, 255};
constexpr GuiColor kBookedRow{255, 0, 255, 255};
constexpr GuiColor kFreeRow{128, 128, 128, 255};

const char* const kColumnNames[CDlgWeddingTimeTable::kColumnCount] = {
    "weddingtimetable.listbox.time", "weddingtimetable.listbox.bridegroom", "weddingtimetable.listbox.bride",
    "weddingtimetable.listbox.state", "weddingtimetable.listbox.guestmax"};
// Indexed by Column, like the names above.
const int32_t kColumnWidths[CDlgWeddingTimeTable::kColumnCount] = {154, 80, 80, 60, 47};
const char* const kButtonNames[CDlgWeddingTimeTable::kButtonCount] = {
    "weddingtimetable.button.apply", "weddingtimetable.button.changeguest", "weddingtimetable.button.addguestnum",
    "weddingtimetable.button.delapply"};

// Texts shown to the player, in code page 936: "%d年%d月%d日 %d点～%d点",
// "已预定" and the dashes of a free slot.
constexpr char kTimeFormat[] = "%d\xC4\xEA%d\xD4\xC2%d\xC8\xD5 %d\xB5\xE3\xA1\xAB%d\xB5\xE3";
constexpr char kBooked[] = "\xD2\xD1\xD4\xA4\xB6\xA8";
constexpr char kFreeName[] = "   \xA3\xAD\xA3\xAD";
constexpr char kFreeState[] = "  \xA3\xAD\xA3\xAD";
constexpr char kFreeGuests[] = " \xA3\xAD\xA3\xAD";

// True means that the record is too short and has been logged; the handlers then return -1 before
// they read or change anything.
bool refused(const char* method, uint32_t length, uint32_t needed) {
    if (length >= needed) return false;
    logError("[CDlgWeddingTimeTable::%s] a record of %u bytes is shorter than its %u bytes.\r\n", method, length,
             needed);
    return true;
}

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A typed decimal number; false for anything else (out of range too).
bool parseNumber(const std::string& typed, int64_t& out) {
    if (typed.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover value would
    // look like an error.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(typed.c_str(), &end, 10);
    // The whole text must be the number: "120" passes, "120x" does not. On failure out keeps its
    // old value.
    if (errno != 0 || end == typed.c_str() || *end != '\0') return false;
    out = value;
    return true;
}

std::string inputText() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return {};
    edit->prepareCaption();
    return edit->getCaption();
}

// The record must be complete, with its id in the first two bytes; nothing is added here.
void send(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

void colour(GUI_listbox* list, int32_t line, const GuiColor& c) {
    if (list != nullptr) list->setItemColor(line, c.r, c.g, c.b, c.a);
}

}  // namespace

namespace game::wedding {

std::string slotTimeText(int32_t start) {
    // A 32-bit count of seconds, widened with its sign before the calendar
    // conversion.
    const platform::CalendarTime local = platform::localTime(static_cast<int64_t>(start));
    // The end is two hours after the start on a 24-hour clock: 22 gives 24 and so 0, 23 gives 25
    // and so 1. The date in the text stays that of the start.
    int32_t endHour = local.hour + 2;
    if (endHour > 23) endHour -= 24;
    // Five numbers of at most 11 characters, 13 fixed bytes and the terminator need 69 bytes, so
    // the text is not cut.
    char text[96];
    std::snprintf(text, sizeof text, kTimeFormat, local.year, local.month, local.day, local.hour, endHour);
    return text;
}

// Shared by the three slot requests: id, slot and value, with the numbers low byte first. Applying
// for slot 3 with 200 guests gives FA 01 03 C8 00.
std::vector<uint8_t> slotRequest(uint16_t id, uint8_t slot, uint16_t value) {
    std::vector<uint8_t> out(5, 0);
    vexel::netio::putLE16(out.data(), id);
    out[2] = slot;
    vexel::netio::putLE16(out.data() + 3, value);
    return out;
}

}  // namespace game::wedding

// --- the time table -------------------------------------------------------------------------------

CDlgWeddingTimeTable::~CDlgWeddingTimeTable() = default;

bool CDlgWeddingTimeTable::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("weddingTimeTable.xml").c_str(), show, modal, false);
}

void CDlgWeddingTimeTable::onInitDlg() {
    for (int32_t c = 0; c < kColumnCount; ++c) {
        GUI_listbox* list = game::bindControl(*this, kColumnNames[c], m_columns[c]);
        if (list == nullptr) continue;
        list->setItemSize(kColumnWidths[c], kLineHeight);
        list->setAutoSelectColor(false);
        // One visible bar, on the last column, serves all five; syncScroll passes its position on.
        list->showScrollBar(c == kColGuestMax);
        if (c != kColGuestMax) continue;
        if (GUI_scrollbar* bar = list->getScrollBar()) {
            using Listener = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
            auto* listener = new Listener::VoidFuncPtr<CDlgWeddingTimeTable>(this, &CDlgWeddingTimeTable::syncScroll);
            bar->setListener(listener);
            listener->release();
        }
    }
    for (int32_t b = 0; b < kButtonCount; ++b) game::bindControl(*this, kButtonNames[b], m_buttons[b]);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgWeddingTimeTable::syncScroll(Widget* bar) {
    auto* moved = dynamic_cast<GUI_scrollbar*>(bar);
    if (moved == nullptr) return;
    for (auto& list : m_columns) {
        if (!list) continue;
        GUI_scrollbar* other = list->getScrollBar();
        // The bar that moved already has the position and is left out.
        if (other != nullptr && other != moved) other->setPosition(moved->getPosition(), true, false);
    }
}

void CDlgWeddingTimeTable::Show(bool show, bool playSound) {
    const bool wasShown = IsShow();
    CDlgBase::Show(show, playSound);
    if (show) return;
    // Each hide puts the selection back to slot 0, while showing keeps it. Code that hides the
    // dialog must read the selected slot first.
    m_nSelected = 0;
    // The NPC contact ends only if this call really closed the dialog, and not while the world has
    // every dialog hidden.
    if (wasShown && !dialogsHidden())
        if (CClientCharUser* user = worldUser()) user->closeNPCContact();
}

bool CDlgWeddingTimeTable::isUserOfCouple(int32_t s) const {
    if (s < 0 || s >= kSlots) return false;
    int32_t dbid = 0;
    std::string name;
    // Without a user in the world nobody counts as one of the couple, so the buttons of a booking
    // stay off.
    if (!ownUser(dbid, name)) return false;
    const tarrow::WeddingSlot& w = m_slots[size_t(s)];
    return dbid == int32_t(w.bridegroomId) || dbid == int32_t(w.brideId);
}

// Gives the positions from m_nFill up to upTo their times, each starting where the one before
// ends, and leaves m_nFill at upTo. If a slot ends at 100000, the next gets 100000, 103600 and
// 107200. Only times are written: the slots remain free because OnA2CApplyWedding has zeroed them.
void CDlgWeddingTimeTable::fillTimes(int32_t upTo) {
    upTo = std::min(upTo, kSlots);
    for (; m_nFill < upTo; ++m_nFill) {
        if (m_nFill == 0) continue;  // slot 0 has no earlier slot to follow
        tarrow::WeddingSlot& w = m_slots[size_t(m_nFill)];
        const int32_t start = m_slots[size_t(m_nFill - 1)].end;
        w.start = start;
        // Added in 64 bits, since overflow of a signed 32-bit sum is undefined.
        w.middle = int32_t(int64_t(start) + 3600);
        w.end = int32_t(int64_t(start) + 7200);
    }
}

int32_t CDlgWeddingTimeTable::OnA2CApplyWedding(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CApplyWedding", length, 3)) return -1;
    const uint32_t n = message[2];
    // The count is one byte, so the sum cannot wrap. Two records need 3 + 2 * 65 = 133 bytes.
    if (refused("OnA2CApplyWedding", length, 3 + n * kSlotRecord)) return -1;
    // The message replaces the whole day, so a slot it does not name must not keep an old booking.
    std::memset(m_slots, 0, sizeof m_slots);
    m_nFill = 0;
    for (uint32_t i = 0; i < n && m_nFill < kSlots; ++i) {
        const uint8_t* record = message + 3 + i * kSlotRecord;
        const int32_t number = record[0];
        if (number >= kSlots) continue;
        // Gaps between the records are filled with free slots. With records for 0 and 3, slot 0 is
        // copied, fillTimes(3) makes 1 and 2, the second record lands in 3, and the call after the
        // loop makes 4 to 11. A record is stored at m_nFill, so the numbers must rise for number
        // and place to agree.
        if (number > m_nFill) fillTimes(number);
        std::memcpy(&m_slots[size_t(m_nFill)], record + 1, sizeof(tarrow::WeddingSlot));
        ++m_nFill;
    }
    fillTimes(kSlots);
    // The names are raw bytes from the wire, so their last byte is forced to be a terminator.
    for (tarrow::WeddingSlot& w : m_slots) {
        w.bridegroomName[sizeof w.bridegroomName - 1] = '\0';
        w.brideName[sizeof w.brideName - 1] = '\0';
    }
    refreshTable();
    CDlgQuest::hideIfShown();
    return 0;
}

int32_t CDlgWeddingTimeTable::OnA2CApplyWeddingTime(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CApplyWeddingTime", length, 3 + sizeof(tarrow::WeddingSlot))) return -1;
    const int32_t s = message[2];
    // A slot number outside the table is ignored without an error; the two handlers below do the
    // same.
    if (s >= kSlots) return 0;
    tarrow::WeddingSlot& w = m_slots[size_t(s)];
    std::memcpy(&w, message + 3, sizeof w);
    w.bridegroomName[sizeof w.bridegroomName - 1] = '\0';
    w.brideName[sizeof w.brideName - 1] = '\0';
    refreshTable();
    // Must follow refreshTable, which empties the lists: a row can be selected only once it exists
    // again.
    selectSlot(s);
    return 0;
}

int32_t CDlgWeddingTimeTable::OnA2CAddWeddingGuestMax(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CAddWeddingGuestMax", length, 5)) return -1;
    const int32_t s = message[2];
    if (s >= kSlots) return 0;
    // The value is the new total, not the number of guests added.
    m_slots[size_t(s)].guestMax = vexel::netio::getLE16(message + 3);
    refreshTable();
    selectSlot(s);
    return 0;
}

int32_t CDlgWeddingTimeTable::OnA2CDelWeddingApply(const uint8_t* message, uint32_t length) {
    if (refused("OnA2CDelWeddingApply", length, 3)) return -1;
    const int32_t s = message[2];
    if (s >= kSlots) return 0;
    tarrow::WeddingSlot& w = m_slots[size_t(s)];
    // A guest maximum of 0 is what marks a slot as free. The three times stay, so the row keeps
    // its date and hours.
    w.guestMax = 0;
    w.bridegroomId = 0;
    w.brideId = 0;
    std::memset(w.bridegroomName, 0, sizeof w.bridegroomName);
    std::memset(w.brideName, 0, sizeof w.brideName);
    refreshTable();
    selectSlot(s);
    return 0;
}

void CDlgWeddingTimeTable::refreshTable() {
    for (auto& list : m_columns)
        if (list) list->clearItem();
    // Each column gets one row per slot in slot order, so a row number is a slot number;
    // ProcessMsg and colourRows depend on that.
    for (int32_t s = 0; s < kSlots; ++s) {
        const tarrow::WeddingSlot& w = m_slots[size_t(s)];
        // The guest maximum alone decides; ids and names play no part in it.
        const bool booked = w.guestMax.get() != 0;
        const std::string texts[kColumnCount] = {
            slotTimeText(w.start),
            booked ? fieldText(w.bridegroomName, sizeof w.bridegroomName) : kFreeName,
            booked ? fieldText(w.brideName, sizeof w.brideName) : kFreeName,
            booked ? kBooked : kFreeState,
            booked ? std::to_string(w.guestMax.get()) : kFreeGuests};
        for (int32_t c = 0; c < kColumnCount; ++c)
            if (m_columns[c]) m_columns[c]->addItem(texts[c].c_str());
    }
    colourRows();
    updateButtons();
    Show(true, true);
}

void CDlgWeddingTimeTable::colourRows() {
    for (int32_t s = 0; s < kSlots; ++s) {
        // The selection wins over the state: a booked slot that is selected shows green, and its
        // booked colour returns when another slot is selected.
        const GuiColor c = s == m_nSelected ? kSelectedRow : m_slots[size_t(s)].guestMax.get() != 0 ? kBookedRow : kFreeRow;
        // A list may hold fewer rows than there are slots, for example before the first refresh.
        for (auto& list : m_columns)
            if (list && s < list->getCount()) colour(list.get(), s, c);
    }
}

void CDlgWeddingTimeTable::selectSlot(int32_t s) {
    if (s < 0 || s >= kSlots) return;
    // The columns are separate list boxes, so a click in one has to move the selection in all of
    // them.
    for (auto& list : m_columns)
        if (list) list->select(s, false);
    m_nSelected = s;
    colourRows();
    updateButtons();
}

void CDlgWeddingTimeTable::updateButtons() {
    auto enable = [&](int32_t b, bool on) {
        if (m_buttons[b]) m_buttons[b]->setEnable(on);
    };
    if (m_nSelected < 0 || m_nSelected >= kSlots) return;
    // A free slot can be applied for by anyone as far as this button goes; onApplyClick asks for
    // the partner.
    enable(kBtnApply, m_slots[size_t(m_nSelected)].guestMax.get() == 0);
    enable(kBtnChangeGuest, false);
    enable(kBtnAddGuestNum, false);
    enable(kBtnDelApply, false);
    if (isUserOfCouple(m_nSelected)) {
        enable(kBtnAddGuestNum, true);
        enable(kBtnDelApply, true);
        // The guest list belongs to slot 0, so the user must be one of the couple there as well.
        // Someone who has booked only slot 4 can raise or cancel it, but this button stays off.
        enable(kBtnChangeGuest, m_nSelected == 0 || isUserOfCouple(0));
    }
}

int32_t CDlgWeddingTimeTable::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    Widget* sender = event.sender.get();
    // A column or button missing from the layout is null too and would match an event without a
    // sender.
    if (sender == nullptr) return kDlgNotHandled;
    for (auto& list : m_columns) {
        if (sender != list.get()) continue;
        // Data1 is the clicked row. A click outside the twelve rows counts as handled but leaves
        // the selection alone.
        if (event.Data1 >= 0 && event.Data1 < kSlots) selectSlot(event.Data1);
        return kDlgHandled;
    }
    if (sender == m_buttons[kBtnApply].get()) return onApplyClick(), kDlgHandled;
    if (sender == m_buttons[kBtnChangeGuest].get()) return openGuests(), kDlgHandled;
    if (sender == m_buttons[kBtnAddGuestNum].get()) return onAddGuestNumClick(), kDlgHandled;
    if (sender == m_buttons[kBtnDelApply].get()) return onDeleteClick(), kDlgHandled;
    return kDlgNotHandled;
}

void CDlgWeddingTimeTable::onApplyClick() {
    // Checked again on the click, because the slot may have been booked since the buttons were
    // last set.
    if (m_nSelected < 0 || m_nSelected >= kSlots || m_slots[size_t(m_nSelected)].guestMax.get() != 0) return;
    int32_t dbid = 0;
    std::string name;
    if (!ownUser(dbid, name)) return;
    if (partnerName().empty()) {
        game::ShowHint("APPLY_WEDDING_NOT_ITEM");
        return;
    }
    CInputBox* box = CInputBox::GetInstance();
    box->m_funcOnOk.make(this, &CDlgWeddingTimeTable::onInputApply);
    // Only OK answers here: an earlier dialog's Cancel must not run.
    box->m_funcOnCancel.release();
    const std::string caption = g_StringRes.GetString("APPLY_WEDDING_INPUT_GUEST_MAX");
    box->ShowInput(caption.c_str(), std::to_string(kGuestMin).c_str(), 3, kGuestCapacity, nullptr, nullptr);
    box->BringToTop();
}

void CDlgWeddingTimeTable::onAddGuestNumClick() {
    if (m_nSelected < 0 || m_nSelected >= kSlots || !isUserOfCouple(m_nSelected)) return;
    CInputBox* box = CInputBox::GetInstance();
    box->m_funcOnOk.make(this, &CDlgWeddingTimeTable::onInputAddGuestMax);
    // Drops the Cancel handler that an earlier user of the shared box may have left, as in
    // onApplyClick.
    box->m_funcOnCancel.release();
    const std::string caption = g_StringRes.GetString("APPLY_WEDDING_INPUT_GUEST_MAX");
    // The box starts with the present maximum, because the answer is a new total.
    const std::string current = std::to_string(m_slots[size_t(m_nSelected)].guestMax.get());
    box->ShowInput(caption.c_str(), current.c_str(), 3, kGuestCapacity, nullptr, nullptr);
    box->BringToTop();
}

void CDlgWeddingTimeTable::onDeleteClick() {
    if (m_nSelected < 0 || m_nSelected >= kSlots) return;
    // The slot number travels with the question, so the slot deleted is the one selected when it
    // was asked, even if the selection moves before the answer.
    CMsgBox::MsgBox(g_StringRes.GetString("CHECK_DEL_WEDDING_APPLY"), nullptr, kStyleOkCancel,
                    &CDlgWeddingTimeTable::sendDelete, intptr_t(m_nSelected), nullptr, 0, false, 0);
}

void CDlgWeddingTimeTable::sendDelete(intptr_t slot) { send(slotRequest(kReqDelApply, uint8_t(slot), 0)); }

void CDlgWeddingTimeTable::onInputApply() { onInputApplyNumber(inputText()); }
void CDlgWeddingTimeTable::onInputAddGuestMax() { onInputAddGuestMaxNumber(inputText()); }

bool CDlgWeddingTimeTable::onInputApplyNumber(const std::string& typed) {
    // The selection may have changed while the box was open. A hidden dialog has its selection
    // back at slot 0, so an answer then would book a slot the player did not choose.
    if (!IsShow() || m_nSelected < 0 || m_nSelected >= kSlots || m_slots[size_t(m_nSelected)].guestMax.get() != 0)
        return false;
    if (partnerName().empty()) return false;
    int64_t number = 0;
    // Both limits are allowed: 100 and 2000 pass, 99 and 2001 bring the hint.
    if (!parseNumber(typed, number) || number < kGuestMin || number > kGuestCapacity) {
        game::ShowHintM("WEDDING_GUEST_NUM_CONFINE", kGuestMin, kGuestCapacity);
        return false;
    }
    send(slotRequest(kReqApply, uint8_t(m_nSelected), uint16_t(number)));
    return true;
}

bool CDlgWeddingTimeTable::onInputAddGuestMaxNumber(const std::string& typed) {
    if (m_nSelected < 0 || m_nSelected >= kSlots) return false;
    const int32_t current = m_slots[size_t(m_nSelected)].guestMax.get();
    int64_t number = 0;
    // The number can only go up: with 150 guests, 150 is refused and 151 to 2000 pass. The upper
    // limit also makes the cast to 16 bits below lossless.
    if (!parseNumber(typed, number) || number <= current || number > kGuestCapacity) {
        game::ShowHintM("WEDDING_GUEST_ADD_CONFINE", current, kGuestCapacity);
        return false;
    }
    send(slotRequest(kReqAddGuestMax, uint8_t(m_nSelected), uint16_t(number)));
    return true;
}

void CDlgWeddingTimeTable::openGuests() {
    if (!isUserOfCouple(0)) return;
    Show(false, true);
    // The maximum comes from slot 0 whichever row was selected, and hiding the table has already
    // reset the selection.
    CDlgWeddingGuest::GetInstance()->open(m_slots[0].guestMax.get());
}

void CDlgWeddingTimeTable::onGift(const char* name, uint8_t gift) {
    if (!isUserOfCouple(0) || name == nullptr) return;
    CDlgWeddingGuest* guests = CDlgWeddingGuest::GetInstance();
    // A name that is not on the list changes nothing, but the refresh still runs and brings up the
    // guest dialog.
    guests->setGift(name, gift);
    guests->refreshList();
}
