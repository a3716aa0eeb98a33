#pragma once
// The wedding dialogs. CDlgWeddingTimeTable ("weddingTimeTable.xml") shows
// the day's twelve wedding slots as the server sends them and lets a player
// with a partner book a free slot for a number of guests, raise that number
// or cancel the booking. CDlgWeddingGuest ("weddingGuest.xml") is the guest
// list of the couple's wedding: the guests arrive in parts, are shown with
// their gifts in five orders, and are invited by name, by database id, as
// all online friends or all online guild members.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/PackedField.h"

namespace tarrow {

// A wedding slot as the server sends it (64 bytes, packed).
struct WeddingSlot {
    PackedField<int32_t> bridegroomId;
    PackedField<int32_t> brideId;
    char bridegroomName[21];
    char brideName[21];
    PackedField<uint16_t> guestMax;  // 0: free
    PackedField<int32_t> start;      // seconds since 1970
    PackedField<int32_t> middle;     // start + 3600
    PackedField<int32_t> end;        // start + 7200, the next slot's start
};
static_assert(sizeof(WeddingSlot) == 64);
static_assert(offsetof(WeddingSlot, brideId) == 4 && offsetof(WeddingSlot, bridegroomName) == 8 &&
              offsetof(WeddingSlot, brideName) == 29 && offsetof(WeddingSlot, guestMax) == 50 &&
              offsetof(WeddingSlot, start) == 52 && offsetof(WeddingSlot, middle) == 56 &&
              offsetof(WeddingSlot, end) == 60);

// A guest (26 bytes, packed).
struct WeddingGuest {
    PackedField<int32_t> dbid;
    char name[21];
    uint8_t gift;  // 0 none, 1 small, 2 middling, 3 big
};
static_assert(sizeof(WeddingGuest) == 26);
static_assert(offsetof(WeddingGuest, name) == 4 && offsetof(WeddingGuest, gift) == 25);

}  // namespace tarrow

namespace game::wedding {

constexpr uint16_t kMsgApplyWedding = 505;
constexpr uint16_t kMsgApplyWeddingTime = 507;
constexpr uint16_t kMsgAddGuestMax = 509;
constexpr uint16_t kMsgDelApply = 511;
constexpr uint16_t kMsgAddGuest = 513;
constexpr uint16_t kReqApply = 506;
constexpr uint16_t kReqAddGuestMax = 508;
constexpr uint16_t kReqDelApply = 510;
constexpr uint16_t kReqAddGuest = 512;
constexpr uint16_t kReqGuestList = 516;

constexpr int32_t kSlots = 12;
constexpr int32_t kGuestMin = 100;
constexpr int32_t kGuestCapacity = 2000;
constexpr uint32_t kReenableMs = 15000;
constexpr size_t kGuestNameBytes = 20;

// Guest request kinds.
enum GuestKind : uint8_t { kGuestByName = 1, kGuestById = 2, kGuestFriends = 3, kGuestGuild = 4 };

// Request builders (exact bytes, unused bytes zero).
std::vector<uint8_t> slotRequest(uint16_t id, uint8_t slot, uint16_t value);
std::vector<uint8_t> guestByNameRequest(const std::string& name);
std::vector<uint8_t> guestByIdRequest(int32_t dbid);
std::vector<uint8_t> guestListRequest(GuestKind kind, const std::vector<int32_t>& ids);

// The date text of a slot: the local date of the start and the start and
// end hours, in code page 936.
std::string slotTimeText(int32_t start);

// What the wedding dialogs read of the world: the user's database id and
// name from the player record (false without a user in the world), the
// user character's partner, the online friends' and guild members'
// database ids and counts from the friend list and the guild dialog, and
// whether the world has hidden every dialog.
bool ownUser(int32_t& dbid, std::string& name);
std::string partnerName();
int32_t partnerId();
std::vector<int32_t> onlineFriends();
std::vector<int32_t> onlineGuildMembers();
int32_t friendCount();
int32_t guildMemberCount();
bool dialogsHidden();

// The guest list's millisecond clock: the platform's, or the one a test
// sets (null sets the platform's back).
using MsClock = uint64_t (*)();
uint64_t nowMs();
void setClock(MsClock clock);

}  // namespace game::wedding

class CDlgWeddingTimeTable : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgWeddingTimeTable)

public:
    enum Column : int32_t { kColTime, kColBridegroom, kColBride, kColState, kColGuestMax, kColumnCount };
    enum Button : int32_t { kBtnApply, kBtnChangeGuest, kBtnAddGuestNum, kBtnDelApply, kButtonCount };

    CDlgWeddingTimeTable() = default;
    ~CDlgWeddingTimeTable() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    int32_t OnA2CApplyWedding(const uint8_t* message, uint32_t length);
    int32_t OnA2CApplyWeddingTime(const uint8_t* message, uint32_t length);
    int32_t OnA2CAddWeddingGuestMax(const uint8_t* message, uint32_t length);
    int32_t OnA2CDelWeddingApply(const uint8_t* message, uint32_t length);

    void fillTimes(int32_t upTo);
    void refreshTable();
    void selectSlot(int32_t slot);
    void updateButtons();
    void onGift(const char* name, uint8_t gift);
    void openGuests();
    void onApplyClick();
    void onAddGuestNumClick();
    void onDeleteClick();
    // The typed numbers of the input box (true when sent).
    bool onInputApplyNumber(const std::string& typed);
    bool onInputAddGuestMaxNumber(const std::string& typed);

    const tarrow::WeddingSlot& slot(int32_t s) const { return m_slots[size_t(s)]; }
    int32_t selectedSlot() const { return m_nSelected; }
    bool isUserOfCouple(int32_t s) const;
    vexel::engine::GUI_listbox* column(int32_t which) const { return m_columns[which].get(); }
    vexel::engine::Widget* button(int32_t which) const { return m_buttons[which].get(); }

private:
    void onInputApply();
    void onInputAddGuestMax();
    void colourRows();
    void syncScroll(vexel::engine::Widget* bar);
    static void sendDelete(intptr_t slot);

    tarrow::WeddingSlot m_slots[game::wedding::kSlots]{};
    int32_t m_nFill = 0;  // the next position a slot record fills
    int32_t m_nSelected = 0;
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> m_columns[kColumnCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_buttons[kButtonCount];
};

class CDlgWeddingGuest : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgWeddingGuest)

public:
    enum Column : int32_t { kColName, kColGift, kColumnCount };
    enum Button : int32_t { kBtnName, kBtnGift, kBtnAddFriend, kBtnApplyGuild, kBtnApply, kBtnRenew, kButtonCount };
    enum Mode : int32_t { kArrival = 0, kNameUp = 1, kNameDown = 2, kGiftUp = 3, kGiftDown = 4 };

    CDlgWeddingGuest() = default;
    ~CDlgWeddingGuest() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    int32_t OnA2CWeddingAddGuest(const uint8_t* message, uint32_t length);

    void open(int32_t maximum);
    // False (logged) when the part was refused whole.
    bool addGuest(uint32_t count, const uint8_t* records);
    void refreshList();
    void update();
    void addFriends();
    void addGuildMembers();
    void showAddBox();
    // The two roads of the add box (true when sent).
    bool onInputAddByNameText(const std::string& name);
    bool onInputAddByIDText(const std::string& typed);
    // The gift of the first guest with the name (false: none).
    bool setGift(const char* name, uint8_t gift);

    uint16_t count() const { return m_count; }
    uint16_t maximum() const { return m_maximum; }
    int32_t mode() const { return m_mode; }
    void setMode(int32_t mode) { m_mode = mode; }
    bool loaded() const { return m_loaded; }
    bool addPending() const { return m_addPending; }
    bool renewPending() const { return m_renewPending; }
    const tarrow::WeddingGuest& guest(int32_t i) const { return m_guests[size_t(i)]; }
    // The guest indexes in the current display order.
    std::vector<int32_t> displayOrder();
    vexel::engine::GUI_listbox* column(int32_t which) const { return m_columns[which].get(); }
    vexel::engine::Widget* button(int32_t which) const { return m_buttons[which].get(); }

private:
    // Invites every online player of the list who is not the partner and
    // not yet a guest, when they all fit.
    void addOnline(const std::vector<int32_t>& online, game::wedding::GuestKind kind);
    void onInputAddByName();
    void onInputAddByID();
    void rebuildOrders();
    void addAll(bool guild);
    void syncScroll(vexel::engine::Widget* bar);

    std::vector<tarrow::WeddingGuest> m_guests;  // the storage, made on the first load
    uint16_t m_count = 0;
    uint16_t m_maximum = 0;
    std::vector<int32_t> m_byName;
    std::vector<int32_t> m_byGift;
    bool m_ordersCurrent = false;
    int32_t m_mode = kArrival;
    bool m_loaded = false;
    bool m_addPending = false;
    uint64_t m_addDeadline = 0;
    bool m_renewPending = false;
    uint64_t m_renewDeadline = 0;
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> m_columns[kColumnCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_buttons[kButtonCount];
};
