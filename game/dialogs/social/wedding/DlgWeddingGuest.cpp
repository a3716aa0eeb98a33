/*
 * Keeps the couple's guest list in memory, draws it and sends the invitations. open() empties the
 * list and asks the server for it; the parts come in through OnA2CWeddingAddGuest, which appends
 * them by addGuest and redraws after a flagged part. refreshList draws in the order displayOrder
 * gives, and that rests on two sorted index lists, so code that changes a gift, a name or m_count
 * must clear m_ordersCurrent. Two waits of 15 seconds, one for renewing and one shared by the
 * friend and guild buttons, end in update(). Sending an invitation leaves the local list as it is.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using namespace game::wedding;
using tarrow::WeddingGuest;

namespace {

// The stride of the records in a message: 26 bytes each, with no padding between them.
constexpr uint32_t kGuestBytes = sizeof(WeddingGuest);
constexpr uint32_t kStyleInfo = 0;
constexpr int32_t kNameLine = 110, kGiftLine = 60, kLineHeight = 20;

// Indexed by Column, so the order must match the enum; kButtonNames follows Button in the same
// way.
const char* const kColumnNames[CDlgWeddingGuest::kColumnCount] = {"weddingguest.listbox.name",
                                                                  "weddingguest.listbox.gift"};
const char* const kButtonNames[CDlgWeddingGuest::kButtonCount] = {
    "weddingguest.button.name",       "weddingguest.button.gift",  "weddingguest.button.addfriend",
    "weddingguest.button.applyguild", "weddingguest.button.apply", "weddingguest.button.renew"};
// Indexed by the gift value, like kGiftColours below; displayOrder makes sure that no value above
// 3 reaches either table.
const char* const kGiftKeys[4] = {"WEDDING_GIFT_NULL", "WEDDING_GIFT_SMALL", "WEDDING_GIFT_MIDDLING",
                                  "WEDDING_GIFT_BIG"};
constexpr GuiColor kGiftColours[4] = {{128, 128, 128, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 0, 255, 255}};
// The add box's name button, "名字" in code page 936.
constexpr char kNameCaption[] = "\xC3\xFB\xD7\xD6";

// strnlen stops at the 21 bytes of the field, so a name without a terminator does not run on into
// the gift byte.
std::string nameOf(const WeddingGuest& g) { return std::string(g.name, strnlen(g.name, sizeof g.name)); }

// Without a box or an edit field the text is empty, which both add roads refuse.
std::string inputText() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return {};
    edit->prepareCaption();
    return edit->getCaption();
}

void send(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

void messageBox(const char* key) {
    CMsgBox::MsgBox(g_StringRes.GetString(key), "", kStyleInfo, nullptr, 0, nullptr, 0, false, 0);
}

}  // namespace

namespace game::wedding {

// The name follows the 5-byte head without a terminator or a length of its own, so it runs to the
// end of the record. "Ann" gives 8 bytes: 00 02 for the id 512, 01 for the kind, 01 00 for one
// guest, then the three letters.
std::vector<uint8_t> guestByNameRequest(const std::string& name) {
    std::vector<uint8_t> out(name.size() + 5, 0);
    vexel::netio::putLE16(out.data(), kReqAddGuest);
    out[2] = kGuestByName;
    vexel::netio::putLE16(out.data() + 3, 1);
    std::memcpy(out.data() + 5, name.data(), name.size());
    return out;
}

std::vector<uint8_t> guestByIdRequest(int32_t dbid) {
    std::vector<uint8_t> out(9, 0);
    vexel::netio::putLE16(out.data(), kReqAddGuest);
    out[2] = kGuestById;
    vexel::netio::putLE16(out.data() + 3, 1);
    vexel::netio::putLE32(out.data() + 5, uint32_t(dbid));
    return out;
}

// The same head as the single requests, with the real count and 4 bytes for each id: three ids
// make 17 bytes. The count has 16 bits; addOnline keeps within that because it sends no more ids
// than m_maximum leaves room for.
std::vector<uint8_t> guestListRequest(GuestKind kind, const std::vector<int32_t>& ids) {
    std::vector<uint8_t> out(5 + 4 * ids.size(), 0);
    vexel::netio::putLE16(out.data(), kReqAddGuest);
    out[2] = kind;
    vexel::netio::putLE16(out.data() + 3, uint16_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) vexel::netio::putLE32(out.data() + 5 + 4 * i, uint32_t(ids[i]));
    return out;
}

}  // namespace game::wedding

CDlgWeddingGuest::~CDlgWeddingGuest() = default;

bool CDlgWeddingGuest::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("weddingGuest.xml").c_str(), show, modal, false);
}

void CDlgWeddingGuest::onInitDlg() {
    for (int32_t c = 0; c < kColumnCount; ++c) {
        // A control that the layout lacks leaves its reference null and the dialog goes on without
        // it, which is why the later code tests each column and button before use.
        GUI_listbox* list = game::bindControl(*this, kColumnNames[c], m_columns[c]);
        if (list == nullptr) continue;
        list->setItemSize(c == kColName ? kNameLine : kGiftLine, kLineHeight);
        // refreshList gives every row the colour of its gift.
        list->setAutoSelectColor(false);
        // Only the gift column shows its bar; syncScroll moves the names along with it so that the
        // two halves of a row stay level.
        list->showScrollBar(c == kColGift);
        list->select(0, false);
        if (c != kColGift) continue;
        if (GUI_scrollbar* bar = list->getScrollBar()) {
            using Listener = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
            auto* listener = new Listener::VoidFuncPtr<CDlgWeddingGuest>(this, &CDlgWeddingGuest::syncScroll);
            bar->setListener(listener);
            listener->release();
        }
    }
    for (int32_t b = 0; b < kButtonCount; ++b) game::bindControl(*this, kButtonNames[b], m_buttons[b]);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgWeddingGuest::syncScroll(Widget* bar) {
    auto* moved = dynamic_cast<GUI_scrollbar*>(bar);
    if (moved == nullptr || !m_columns[kColName]) return;
    if (GUI_scrollbar* names = m_columns[kColName]->getScrollBar()) names->setPosition(moved->getPosition(), true, false);
}

void CDlgWeddingGuest::Show(bool show, bool playSound) {
    // Read before the base call, which changes it. Hiding a dialog that is already hidden must not
    // end an NPC contact that another dialog may be using.
    const bool wasShown = IsShow();
    CDlgBase::Show(show, playSound);
    if (!show && wasShown && !dialogsHidden())
        if (CClientCharUser* user = worldUser()) user->closeNPCContact();
}

// --- the list --------------------------------------------------------------------------------------

void CDlgWeddingGuest::open(int32_t maximum) {
    // A positive maximum comes from the time table and is kept; the renew button passes 0, which
    // leaves the old maximum in place and also gets past the shortcut for a loaded list below.
    if (maximum > 0) m_maximum = uint16_t(std::min(maximum, 65535));
    if (m_loaded && maximum > 0) {
        Show(true, true);
        return;
    }
    const uint64_t now = nowMs();
    // While the wait runs, the list is shown as it stands and no second request goes out.
    if (m_renewPending && now < m_renewDeadline) {
        Show(true, true);
        return;
    }
    if (m_guests.empty()) m_guests.resize(kGuestCapacity);
    // The count must drop to zero before the answer arrives, because addGuest appends: otherwise a
    // renewed list would follow the old one and show its guests twice. The old records stay in the
    // storage beyond m_count, where nothing reads them.
    m_count = 0;
    m_ordersCurrent = false;
    // Set when the request goes out, not when the answer comes, so a further open() with a maximum
    // just shows what has arrived so far.
    m_loaded = true;
    send(std::vector<uint8_t>{uint8_t(kReqGuestList & 0xFF), uint8_t(kReqGuestList >> 8)});
    if (m_buttons[kBtnRenew]) m_buttons[kBtnRenew]->setEnable(false);
    m_renewDeadline = now + kReenableMs;
    m_renewPending = true;
    refreshList();
}

int32_t CDlgWeddingGuest::OnA2CWeddingAddGuest(const uint8_t* message, uint32_t length) {
    if (length < 5) {
        logError("[CDlgWeddingGuest::OnA2CWeddingAddGuest] a record of %u bytes is shorter than its 5 bytes.\r\n",
                 length);
        return -1;
    }
    // At most 65535, so the size sum below stays far inside 32 bits. Three guests need 5 + 3 * 26
    // = 83 bytes.
    const uint32_t n = vexel::netio::getLE16(message + 3);
    if (length < 5 + n * kGuestBytes) {
        logError("[CDlgWeddingGuest::OnA2CWeddingAddGuest] a record of %u bytes does not hold %u guests.\r\n", length,
                 n);
        return -1;
    }
    addGuest(n, message + 5);
    // Byte 2 asks for the redraw; a part with 0 there is stored silently. The redraw happens even
    // if addGuest refused the part.
    if (message[2] != 0) refreshList();
    return 0;
}

bool CDlgWeddingGuest::addGuest(uint32_t n, const uint8_t* records) {
    // A part is taken whole or not at all. With a maximum of 100 and 98 guests, a part of 3 would
    // make 101, so none of the three is stored and m_count stays 98. The second bound is the size
    // of the storage.
    const uint32_t room = std::min<uint32_t>(m_maximum, kGuestCapacity);
    const uint32_t total = uint32_t(m_count) + n;
    if (n == 0 || total > 65535 || total > room) {
        logError("[CDlgWeddingGuest::addGuest]: add guest's num error! now count: %d, Max: %d, add num: %d",
                 int32_t(m_count), int32_t(m_maximum), int32_t(n));
        return false;
    }
    // A part can arrive before open() has made the storage.
    if (m_guests.size() < kGuestCapacity) m_guests.resize(kGuestCapacity);
    for (uint32_t i = 0; i < n; ++i) {
        WeddingGuest& g = m_guests[size_t(m_count) + i];
        std::memcpy(&g, records + i * kGuestBytes, kGuestBytes);
        // The name comes from the wire, so its last byte is forced to be a terminator.
        g.name[sizeof g.name - 1] = '\0';
    }
    m_count = uint16_t(total);
    m_ordersCurrent = false;
    return true;
}

bool CDlgWeddingGuest::setGift(const char* name, uint8_t gift) {
    if (name == nullptr) return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (nameOf(m_guests[i]) != name) continue;
        m_guests[i].gift = gift;
        // The gift is a sort key, so the sorted lists are out of date now.
        m_ordersCurrent = false;
        return true;
    }
    return false;
}

void CDlgWeddingGuest::rebuildOrders() {
    // Binary insertion: a guest goes after every guest it does not precede,
    // so equal keys keep their arrival order.
    auto insert = [this](std::vector<int32_t>& order, int32_t index, auto less) {
        // upper_bound finds the place behind all equal keys. Guests A with gift 2, B with 0 and C
        // with 2 give the gift order step by step as [0], [1, 0], [1, 0, 2].
        const auto at = std::upper_bound(order.begin(), order.end(), index,
                                         [&](int32_t a, int32_t b) { return less(m_guests[size_t(a)], m_guests[size_t(b)]); });
        order.insert(at, index);
    };
    // Names compare byte by byte in code page 936, so plain ASCII names come before Chinese ones.
    auto byName = [](const WeddingGuest& a, const WeddingGuest& b) { return nameOf(a) < nameOf(b); };
    auto byGift = [](const WeddingGuest& a, const WeddingGuest& b) {
        if (a.gift != b.gift) return a.gift < b.gift;
        return nameOf(a) < nameOf(b);
    };
    m_byName.clear();
    m_byGift.clear();
    for (int32_t i = 0; i < m_count; ++i) {
        insert(m_byName, i, byName);
        insert(m_byGift, i, byGift);
    }
    m_ordersCurrent = true;
}

std::vector<int32_t> CDlgWeddingGuest::displayOrder() {
    // refreshList uses the gift as an index into tables of four, so a larger value becomes 0 here.
    // This has to come before the check of m_ordersCurrent, since it changes a sort key.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_guests[size_t(i)].gift > 3) {
            m_guests[size_t(i)].gift = 0;
            m_ordersCurrent = false;
        }
    if (!m_ordersCurrent) rebuildOrders();
    std::vector<int32_t> order;
    switch (m_mode) {
        case kNameUp: order = m_byName; break;
        // The falling orders are the rising ones read backwards, so guests with equal keys appear
        // in reverse order of arrival.
        case kNameDown: order.assign(m_byName.rbegin(), m_byName.rend()); break;
        case kGiftUp: order = m_byGift; break;
        case kGiftDown: order.assign(m_byGift.rbegin(), m_byGift.rend()); break;
        default:
            for (int32_t i = 0; i < m_count; ++i) order.push_back(i);
            break;
    }
    return order;
}

void CDlgWeddingGuest::refreshList() {
    for (auto& list : m_columns)
        if (list) list->clearItem();
    // Both columns are filled from the same index, so row n means the same guest in each.
    for (int32_t index : displayOrder()) {
        const WeddingGuest& g = m_guests[size_t(index)];
        const GuiColor& c = kGiftColours[g.gift];
        const std::string texts[kColumnCount] = {nameOf(g), g_StringRes.GetString(kGiftKeys[g.gift])};
        for (int32_t col = 0; col < kColumnCount; ++col) {
            GUI_listbox* list = m_columns[col].get();
            if (list == nullptr) continue;
            list->addItem(texts[col].c_str());
            list->setItemColor(list->getCount() - 1, c.r, c.g, c.b, c.a);
        }
    }
    update();
    // Every redraw also opens the dialog, even if the player had closed it.
    Show(true, true);
}

// The buttons come back only when this runs at or after their deadline. Each flag is cleared at
// that moment, so the state of a button is set once per wait.
void CDlgWeddingGuest::update() {
    const uint64_t now = nowMs();
    if (m_addPending && now >= m_addDeadline) {
        m_addPending = false;
        // With no friend to invite the button stays off after the wait; the guild button follows
        // the same rule.
        if (m_buttons[kBtnAddFriend]) m_buttons[kBtnAddFriend]->setEnable(friendCount() > 0);
        if (m_buttons[kBtnApplyGuild]) m_buttons[kBtnApplyGuild]->setEnable(guildMemberCount() > 0);
    }
    if (m_renewPending && now >= m_renewDeadline) {
        m_renewPending = false;
        if (m_buttons[kBtnRenew]) m_buttons[kBtnRenew]->setEnable(true);
    }
}

// --- GUI events and the requests --------------------------------------------------------------

int32_t CDlgWeddingGuest::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    Widget* sender = event.sender.get();
    // A button missing from the layout is null too, so an event without a sender would match it
    // below.
    if (sender == nullptr) return kDlgNotHandled;
    if (sender == m_buttons[kBtnName].get()) {
        // The first click sorts upwards and the next one downwards, then they alternate; no click
        // leads back to the order of arrival.
        m_mode = m_mode == kNameUp ? kNameDown : kNameUp;
        refreshList();
        return kDlgHandled;
    }
    if (sender == m_buttons[kBtnGift].get()) {
        m_mode = m_mode == kGiftUp ? kGiftDown : kGiftUp;
        refreshList();
        return kDlgHandled;
    }
    if (sender == m_buttons[kBtnAddFriend].get() || sender == m_buttons[kBtnApplyGuild].get()) {
        addAll(sender == m_buttons[kBtnApplyGuild].get());
        return kDlgHandled;
    }
    if (sender == m_buttons[kBtnApply].get()) return showAddBox(), kDlgHandled;
    if (sender == m_buttons[kBtnRenew].get()) return open(0), kDlgHandled;
    return kDlgNotHandled;
}

void CDlgWeddingGuest::addAll(bool guild) {
    // Both buttons go off together because they share one wait. It runs its 15 seconds even if
    // nobody is left to invite or the list is full.
    for (int32_t b : {kBtnAddFriend, kBtnApplyGuild})
        if (m_buttons[b]) m_buttons[b]->setEnable(false);
    m_addDeadline = nowMs() + kReenableMs;
    m_addPending = true;
    if (guild)
        addGuildMembers();
    else
        addFriends();
}

void CDlgWeddingGuest::addFriends() { addOnline(onlineFriends(), kGuestFriends); }

void CDlgWeddingGuest::addGuildMembers() { addOnline(onlineGuildMembers(), kGuestGuild); }

void CDlgWeddingGuest::addOnline(const std::vector<int32_t>& online, GuestKind kind) {
    std::vector<int32_t> ids;
    const int32_t partner = partnerId();
    for (int32_t id : online) {
        if (id == partner) continue;
        bool guest = false;
        for (uint32_t i = 0; i < m_count && !guest; ++i) guest = int32_t(m_guests[i].dbid) == id;
        if (!guest) ids.push_back(id);
    }
    // All or nothing: with a maximum of 200 and 190 guests, 15 new ids make 205, so the player
    // gets the message and nobody is invited.
    if (m_maximum < uint32_t(m_count) + ids.size()) {
        messageBox("ADD_GUEST_FULL");
        return;
    }
    // If everyone online is the partner or already a guest, nothing is sent and no message
    // appears.
    if (!ids.empty()) send(guestListRequest(kind, ids));
}

void CDlgWeddingGuest::showAddBox() {
    CInputBox* box = CInputBox::GetInstance();
    // Both buttons of the box send an invitation: OK takes the text as a name, Cancel takes it as
    // a database id.
    box->m_funcOnOk.make(this, &CDlgWeddingGuest::onInputAddByName);
    box->m_funcOnCancel.make(this, &CDlgWeddingGuest::onInputAddByID);
    const std::string caption = g_StringRes.GetString("ADD_PLAYER_TO_GUEST");
    // No limit on the box: the name road checks its 20 bytes itself, and
    // the id road takes any positive id.
    box->ShowInput(caption.c_str(), "", 0, CInputBox::kNoMaximum, kNameCaption, "ID");
    box->BringToTop();
}

void CDlgWeddingGuest::onInputAddByName() { onInputAddByNameText(inputText()); }
void CDlgWeddingGuest::onInputAddByID() { onInputAddByIDText(inputText()); }

bool CDlgWeddingGuest::onInputAddByNameText(const std::string& name) {
    if (name.empty() || name.size() > kGuestNameBytes) return false;
    int32_t dbid = 0;
    std::string own;
    const bool hasUser = ownUser(dbid, own);
    // The name is not empty here, so it cannot match the empty name of a missing partner.
    if (name == partnerName() || (hasUser && name == own)) {
        messageBox("WEDDING_GUEST_NONESELF");
        return false;
    }
    send(guestByNameRequest(name));
    return true;
}

bool CDlgWeddingGuest::onInputAddByIDText(const std::string& typed) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(typed.c_str(), &end, 10);
    // Anything too large for 32 bits, including what strtoll itself cannot hold, becomes
    // 2147483648 and fails the range test below. Text without digits reads as 0 and fails there as
    // well, so the cast at the end loses nothing.
    const int64_t id = errno == ERANGE || value > INT32_MAX ? int64_t(INT32_MAX) + 1 : value;
    if (id <= 0 || id > INT32_MAX) {
        messageBox("WEDDING_GUEST_DBID");
        return false;
    }
    int32_t own = 0;
    std::string name;
    const bool hasUser = ownUser(own, name);
    if (id == partnerId() || (hasUser && id == own)) {
        messageBox("WEDDING_GUEST_NONESELF");
        return false;
    }
    send(guestByIdRequest(int32_t(id)));
    return true;
}
