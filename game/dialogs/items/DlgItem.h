#pragma once
// CDlgItem: the player's inventory. It is at once the dialog that shows the
// carried items and the client's only store of them: 150 item records, shown
// thirty to a page, a lock flag per slot for items another dialog has
// borrowed, and the player's gold. Every server message that changes an
// inventory item ends here; other dialogs and the scripts read it through
// the accessors.
//
// The capacity is 30 slots plus the extra slots the buff list grants, never
// more than the 150 records. A slot index is valid below the capacity.
// Slot arguments are u8; "none" is 255 for u8 results, -1 for wider ones.
// Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "game/data/ItemDB.h"
#include "game/data/Item.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/Item.h"
#include "game/app/FuncPtrHolder.h"
#include "game/dialogs/items/AnswerWaits.h"

namespace vexel::netio {
struct NetInfo;
}
struct ActionBarInfo;
class CClientCharBase;

class CDlgItem : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgItem)

public:
    static constexpr int32_t kMaxSlots = 150;
    static constexpr int32_t kPageSlots = 30;
    static constexpr int32_t kPageCount = 5;
    static constexpr uint8_t kNoSlot = 255;
    // Requests.
    static constexpr uint16_t kMsgItemMove = 304;
    static constexpr uint16_t kMsgItemDrop = 306;
    // The split input's maximum: the count goes out in one byte.
    static constexpr int32_t kMaxSplit = 255;
    static constexpr uint8_t kEquipSlots = 24;

    CDlgItem();
    ~CDlgItem() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    // The base's prompt first; else for an item of the grid the scripts'
    // enchant part and the item's whole prompt.
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;
    // The prompt of an inventory slot for other dialogs (mail, scripts):
    // the item's text and, while repairing, its repair price; false for an
    // empty slot.
    bool createItemIndexInfo(int32_t slot, vexel::engine::GUIPrompt& prompt);

    // --- slots -----------------------------------------------------------------
    int32_t getCapacity() const;
    bool isValidSlot(int32_t slot) const;
    // The slot's record when the slot is valid (also when empty), else null.
    tarrow::Item* getItem(int32_t slot);
    const tarrow::Item* getItem(int32_t slot) const;
    bool isSlotLocked(int32_t slot) const;
    // Who borrowed a locked slot. A dialog takes its locks under its own
    // name and releases only those, so that closing one dialog never frees
    // an item another one still means to send by its slot.
    enum class LockOwner : uint8_t {
        None = 0,
        Script,  // the scripts and the server's own unlock message
        Trade,
        Stall,
        Bank,
        NpcSale,
        Mail,
        Composite,
        GemRemove,
        Home,
    };
    LockOwner slotLockOwner(int32_t slot) const;
    // Below the capacity: the flag takes the owner, and on the current page
    // the cell item is locked (overlay, no dragging). A dialog's lock is
    // never taken over by another owner: the lock is refused (false, one
    // log line) while another dialog holds the slot. A dialog may take a
    // slot the scripts locked; the scripts' lock then ends with that
    // dialog's release.
    bool lockSlot(int32_t slot, LockOwner owner);
    // Releases the slot only when `owner` holds it.
    void unlockSlot(int32_t slot, LockOwner owner);
    // Every lock `owner` holds.
    void unlockSlotsOf(LockOwner owner);
    // The scripts' form: locking takes the owner Script on a free slot
    // (a slot a dialog holds stays that dialog's and is freed with its
    // release); unlocking frees only the scripts' own lock.
    void setSlotLocked(int32_t slot, bool locked);
    // The server's unlock of a house item: frees the scripts' and the house
    // box's lock, and ends a house-box deposit from the slot with the box
    // slot it reserved; a lock another dialog holds ends with that dialog's
    // own answer, close or time limit.
    void serverUnlockSlot(int32_t slot);
    // The item of the slot is gone: whatever lock it had is released.
    void releaseSlot(int32_t slot);
    void unlockAllSlots();

    // A slot chosen now for a request that goes out later, with the item it
    // held then: a move or a drag in between must not make the request act
    // on whatever sits there by the time it is sent.
    struct SlotClaim {
        uint8_t slot = kNoSlot;
        uint32_t id = 0;
        uint16_t count = 0;
        uint32_t serial = 0;
    };
    // The claim of a valid, occupied slot; an empty claim otherwise.
    SlotClaim claimSlot(int32_t slot) const;
    // True when the claimed slot still holds that very item (id and serial,
    // and the count when it matters to the request). Otherwise shows the
    // hint that the item is no longer there and gives false.
    bool stillHolds(const SlotClaim& claim, bool countMatters = true) const;
    // The hint of a request whose item left its slot.
    static constexpr const char* kItemChangedHint = "STRING_STALL_ITEM_INFO_ERROR";
    // slot - page x 30 when the slot is on the current page, else 255.
    uint8_t slotToCell(int32_t slot) const;
    int32_t getSelectedSlot() const;
    int32_t countEmptySlots() const;
    bool hasEmptySlots(int32_t n) const;
    // page -1: the first empty slot; else the first empty slot of that page.
    uint8_t findEmptySlot(int32_t page) const;
    // A target for an item that comes in later: `preferred` when it is
    // empty and unlocked, else the first such slot; 255 when none. An empty
    // locked slot is already another request's target.
    uint8_t findFreeTarget(int32_t preferred) const;
    // The n-th empty slot counted from 1.
    uint8_t findNthEmptySlot(int32_t n) const;
    // Stackable kinds: 0 when a stack of the item has room for `count` more;
    // otherwise the first empty slot.
    uint8_t findRoomFor(const ItemInfoClient& info, int32_t count) const;
    // Stackable kinds: the first slot whose stack of the item has room for
    // `count` more; 255 when none, and for other kinds.
    uint8_t findStackFor(const ItemInfoClient& info, int32_t count) const;
    uint8_t findItem(uint32_t id, bool skipLocked) const;
    int32_t findSlotOfItem(uint32_t id) const;
    uint8_t findItemByFunc(uint16_t code, bool skipLocked) const;
    uint8_t findPetItem() const;
    int32_t countItem(uint32_t id) const;
    // countItem and the matching items worn in the 24 equipment slots reach n.
    bool hasItemCount(uint32_t id, int32_t n) const;
    // The count (content: the content count of containers) of a slot.
    int32_t getSlotCount(int32_t slot, bool content) const;
    int32_t findNextItemOfKind(int32_t after, uint32_t mask) const;
    int32_t findKeyItem(uint32_t mask, uint8_t zone, uint16_t home) const;
    int32_t findKeyItemExact(uint32_t mask, uint8_t zone, uint16_t home, uint32_t stamp) const;
    // The best tool of a function code (40 or 41) for a profession type:
    // the usable one of the highest required level (the first on equal
    // levels); 255 when none or when the user lacks the profession.
    uint8_t getBestTool(uint16_t code, uint16_t professionType) const;
    // The gathering tool of a profession type: the first unfrozen slot with
    // a non-zero count whose item's first function is 42 for that type and
    // whose required level the user's level in the profession reaches; 255
    // when none.
    uint8_t findToolItem(int32_t professionType) const;

    // --- display ---------------------------------------------------------------
    void setGold(uint32_t gold);
    uint32_t getGold() const;
    void setPage(int32_t page);
    int32_t getPage() const { return m_nPage; }
    void updatePageTabs();
    void refreshCell(int32_t cell);
    void refreshSlot(int32_t slot);
    void refreshPage();
    // Once a frame: an enchant past its time limit ends. Once a second (at
    // once when forced): expired items go, and a shown prompt of a timed
    // item is marked for rebuilding.
    void refreshExpiry(bool force);
    void updateStallCaption();
    // Leaving the world: every record, lock and cell cleared, page 0.
    void clearAll();

    // --- equipment ---------------------------------------------------------------
    static constexpr uint16_t kMsgRemoveFreeze = 742;
    // Takes the equipment of a part of the shown set (absolute: of a slot
    // 0..23) off into an inventory slot (255 or an occupied one: wherever
    // the item fits); false when nothing was sent.
    bool Unequip(int32_t from, int32_t to, bool absolute);
    // Asks the server to start the clock of a frozen item (place 0 the
    // equipment, 1 the inventory).
    static void sendRemoveFreeze(uint8_t place, uint8_t slot);

    // --- moves -----------------------------------------------------------------
    void moveItem(uint8_t source, uint8_t target);
    void onSplitInput();

    // --- server messages (record with its id, and its length) ------------------
    using NetInfo = vexel::netio::NetInfo;
    int32_t OnA2CInventory(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CItemGet(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CItemMove(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CItemCount(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CItemEndure(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CItemFix(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CItemGold(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CEnchantOK(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CUpgradeQuality(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CUpgradeQualityFailed(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CMakeHole(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CMakeHoleFailed(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CEmbedGem(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CRemoveGemFailed(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CRemoveGem(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CGemRemoveFailed(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CRecordTeleportPoint(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CRemoveFreezeReply(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CHomeUnlockItem(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t onA2CSetHomeTime(NetInfo* connection, const uint8_t* record, uint32_t length);

    // --- drops between dialogs ---------------------------------------------------
    // The item place (kind and slot, see ItemDrop.h) a widget and an item
    // index name; false when it is none.
    bool classifyItemCell(const vexel::engine::Widget* widget, int32_t index, int32_t& kind, int32_t& slot) const;
    // Runs the drop table for a GUIEVENT_MOUSEDRAG that reached a dialog:
    // 2 handled, 0 not a drop the table handles.
    int32_t dispatchItemDrop(vexel::engine::CDlgBase* receiver, const vexel::engine::GuiQueuedEvent& event);
    // A speed-bar entry for an occupied cell of the grid (type item, the
    // item id, -1 last); false for anything else.
    bool describeForSpeedBar(const vexel::engine::Widget* widget, int32_t index, ActionBarInfo& entry) const;
    // A container's content taken out into an empty slot (request 304).
    void takeContentOut(int32_t containerSlot, int32_t target);

    // --- item use ------------------------------------------------------------------
    static constexpr uint16_t kMsgUseItem = 307;
    static constexpr uint16_t kMsgEnchantStart = 392;
    // Uses and enchant starts wait this long for each other.
    static constexpr uint32_t kUseCoolDownMs = 500;
    // What a use is aimed at, resolved from the target kind: a character,
    // an item record, a learned skill or a pet of the pet dialog.
    struct UseTarget {
        CClientCharBase* character = nullptr;
        const tarrow::Item* item = nullptr;
        const ActionBarInfo* skill = nullptr;
        int32_t petIndex = -1;
    };
    // The millisecond tick of the cool-down (the platform's wrapping tick by
    // default; null restores it).
    using TickSource = uint32_t (*)();
    static void setTickSource(TickSource source);

    void tryUseItem(uint8_t slot);
    void onBindConfirm(uint8_t slot);
    void useItem(uint8_t slot);
    // userKind 1 the player, 2 the battle pet.
    void useItemInBattle(uint8_t slot, uint8_t userKind);
    bool checkFunc(uint16_t code, uint32_t x, uint32_t y);
    bool getUseTarget(CClientCharBase* given, UseTarget& target, uint8_t& kind, uint8_t index);
    // True when the use went out (as a request or to the scripts).
    bool sendUseItemPacket(uint8_t kind, CClientCharBase* given, uint8_t index);
    // A repair or other item use aimed at an equipment slot 0..23.
    void useItemOnEquip(uint8_t slot);
    void startEnchant(uint8_t kind, uint8_t index);
    void beginEnchantWait();
    void onEnchantWaitDone();
    // An enchant that ends without its use request: the wait dialog goes
    // and the user is idle again.
    void endEnchant();
    // The wait bar closed while it served an enchant (its answer, a
    // teleport or the world's leaving closed it): the enchant ends with it,
    // the user idle again unless the answer made it so already.
    void onEnchantBarClosed();
    // An enchant whose start or whose use the server leaves unanswered for
    // the time limit ends as one that did not go out.
    void endEnchantPastTimeLimit();
    void repairWithItem(uint8_t slot);
    void onUnfreezeConfirm(uint8_t slot);
    uint8_t getUseSlot() const { return m_cUseSlot; }
    uint8_t getEnchantKind() const { return m_cEnchantKind; }
    uint8_t getEnchantIndex() const { return m_cEnchantIndex; }

    // --- use conditions ------------------------------------------------------------
    // One use condition (kinds 1..31; 0 and above 31 pass) for the user
    // (userKind 1 the player, 2 the battle pet) in a phase (1 taking into
    // use, 2 sending the use, others every kind), on an optional target.
    bool testCondition(uint8_t kind, uint32_t value, bool show, uint8_t phase, uint8_t userKind, uint8_t targetKind,
                       const UseTarget* target, const ItemInfoClient* item);
    bool testCondition_Sex(uint32_t mask, bool show, uint8_t userKind);

    vexel::engine::GUI_cell* getCellWidget() const { return m_pCell.get(); }
    vexel::engine::GUI_checkbox* getPageTab(int32_t i) const { return m_pTabs[size_t(i)].get(); }
    vexel::engine::GUI_statictext* getMoneyText() const { return m_pMoney.get(); }
    vexel::engine::GUI_button* getStallButton() const { return m_pStall.get(); }
    vexel::engine::GUI_button* getGiveButton() const { return m_pGive.get(); }
    uint8_t getPendingSplitSource() const { return m_cSplitSource; }
    uint8_t getPendingSplitTarget() const { return m_cSplitTarget; }

private:
    // Drops and right clicks on the grid.
    int32_t onGridClick(int32_t cell);
    void offerItem(uint8_t slot);
    void onStallButton();
    void onDropConfirmed();
    // Sends the move request.
    static void sendMove(uint8_t source, uint8_t target, uint8_t count);
    // After a change of slots: the dialogs that show inventory items.
    static void notifyItemsChanged();
    int32_t applyMove(uint8_t source, uint8_t target, uint8_t count);
    void exchange(uint8_t source, uint8_t target);
    // The enchant's waits and claim dropped; the user and the wait bar left
    // as they are.
    void forgetEnchant();
    bool splitInto(uint8_t source, uint8_t target, uint8_t count, const ItemInfoClient& info);
    // A failed upgrade (479 and 483): shared steps.
    int32_t upgradeFailed(const uint8_t* record, uint32_t length, const char* failedKey, const char* lostKey,
                          const char* shouldLoseKey, const char* caller);

    uint8_t m_cSplitSource = kNoSlot;
    uint8_t m_cSplitTarget = kNoSlot;
    std::array<tarrow::Item, kMaxSlots> m_items{};
    std::array<uint8_t, kMaxSlots> m_locks{};
    uint32_t m_dwLastUseTick = 0;
    uint8_t m_cUseSlot = kNoSlot;
    uint8_t m_cEnchantKind = 0;
    uint8_t m_cEnchantIndex = kNoSlot;
    // From an enchant's start until it ends: its time limit or the close of
    // its wait bar, whichever comes first, ends it.
    bool m_bEnchanting = false;
    int32_t m_nPage = 0;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kPageCount> m_pTabs;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
    vexel::utils::AutoRef<vexel::engine::GUI_statictext> m_pMoney;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pGive;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pStall;
    // The gold shown, kept here while no player record is reachable.
    uint32_t m_dwGold = 0;
    // The slot a drop outside every dialog asked about, with its item.
    SlotClaim m_dropClaim;
    // The item taken into use and, during an enchant's wait, the item
    // enchanted (inventory targets only).
    SlotClaim m_useClaim;
    SlotClaim m_enchantClaim;
    // The enchant waiting for the server to start it, then for the end of
    // its use (key 0).
    AnswerWaits m_enchantWait;
    // The source of a pending split, checked when its count arrives.
    SlotClaim m_splitClaim;
    vexel::engine::IntervalTimer m_expiryTimer;
};
