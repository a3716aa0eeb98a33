#pragma once
// CDlgStall: the user's own stall ("stall.xml"): a stall name, an
// advertisement, up to 20 inventory items and 5 pets, each with a price.
// Starting sends the whole set to the server, which turns the user into a
// vendor; while the stall runs the goods are frozen, only the advertisement
// can be renewed and the stall cancelled, and sold goods disappear.
//
// Goods come by dragging inventory items or pets onto the cells (the
// inventory's drop table and the pet list route them here) and are priced
// in the input box. Every index a sale report names is checked against the
// 20 item and 5 pet entries before use. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/dialogs/items/DlgItem.h"
#include "engine/gui/textboxes/EditBox.h"
#include "kernel/util/MPID.h"

class CDlgStall : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgStall)

public:
    static constexpr int32_t kItemGoods = 20;
    static constexpr int32_t kPetGoods = 5;
    static constexpr uint8_t kKindItem = 1;
    static constexpr uint8_t kKindPet = 10;
    static constexpr uint8_t kNone = 255;
    static constexpr int32_t kMaxPrice = 100000000;
    static constexpr int32_t kNameChars = 15;
    static constexpr int32_t kAdChars = 55;
    // Requests.
    static constexpr uint16_t kMsgStart = 487;
    static constexpr uint16_t kMsgCancel = 490;
    static constexpr uint16_t kMsgRenewAd = 498;
    // Sale kinds of the server's report.
    static constexpr uint8_t kSaleItem = 11;
    static constexpr uint8_t kSalePet = 12;

    // One good: its price (0: empty), its stall slot and its inventory (or
    // pet) index, the six bytes request 487 carries per good; for an item,
    // the item it was priced for, checked again when the stall starts.
    struct Good {
        int32_t price = 0;
        uint8_t slot = 0;
        uint8_t index = 0;
        CDlgItem::SlotClaim claim;
        bool empty() const { return price == 0; }
    };
    struct Pending {
        uint8_t kind = 0;
        uint8_t source = kNone;
        uint8_t target = kNone;
    };

    CDlgStall();
    ~CDlgStall() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- goods -------------------------------------------------------------------
    // Kind 1 items, 10 pets: the target slot when it is empty and anySlot
    // is false, else the first empty slot; false when there is none or the
    // kind is another.
    bool reserveSlot(uint8_t kind, uint8_t sourceIndex, uint8_t targetSlot, bool anySlot);
    // The input box's answer for the pending good.
    void onPriceEntered();
    // The price typed for the pending good (the input box's text).
    void applyPrice(const std::string& text);
    void removeItem(int32_t slot);
    void removePet(int32_t slot);
    bool removeItemByInventoryIndex(int32_t inventoryIndex);
    bool removePetByIndex(int32_t petIndex);
    void moveItem(int32_t from, int32_t to);
    void movePet(int32_t from, int32_t to);
    // An inventory slot dropped on (or right-clicked towards) the stall:
    // the checks of a good, the slot reserved and the price asked.
    void offerInventoryItem(int32_t inventoryIndex, int32_t targetSlot, bool anySlot);

    // --- the stall ---------------------------------------------------------------
    // The goods go out as request 487, unless an item good's slot no longer
    // holds the item it was priced for: that good leaves the stall, the
    // hint says why, and nothing is sent.
    void requestStall();
    void renewAd();
    void cancelStall();
    bool isRunning() const { return running_; }
    void onStallStarted();
    void onStallCancelled();
    void onSaleOut(uint8_t kind, uint8_t index, const vexel::kernel::rvMPID& buyer, uint32_t id);
    void clear();
    void update(bool force);

    // --- what the buy dialog, the scripts and the tests read ------------------------
    const std::string& getStallName() const { return stallName_; }
    const std::string& getStallAd() const { return stallAd_; }
    const Good& itemGood(int32_t i) const { return itemGoods_[size_t(i)]; }
    const Good& petGood(int32_t i) const { return petGoods_[size_t(i)]; }
    const Good& removedItem(int32_t i) const { return removedItems_[size_t(i)]; }
    const Good& removedPet(int32_t i) const { return removedPets_[size_t(i)]; }
    const Pending& pending() const { return pending_; }
    vexel::engine::GUI_cell* getItemCell() const { return itemCell_.get(); }
    vexel::engine::GUI_cell* getPetCell() const { return petCell_.get(); }
    vexel::engine::Widget* getStartButton() const { return start_.get(); }
    vexel::engine::Widget* getCancelButton() const { return cancel_.get(); }
    vexel::engine::Widget* getRenewButton() const { return renew_.get(); }
    vexel::engine::GUI_edit* getNameEdit() const { return nameEdit_.get(); }
    vexel::engine::GUI_edit* getAdEdit() const { return adEdit_.get(); }

    // The request 487 of the goods and the two texts as they stand.
    std::vector<uint8_t> buildStartRequest(const std::string& name, const std::string& ad) const;

private:
    void redrawItem(int32_t i);
    void redrawPet(int32_t i);
    void applyRunning(bool running);
    std::string editText(vexel::engine::GUI_edit* edit) const;
    static void send(const uint8_t* bytes, uint32_t size);

    std::array<Good, kItemGoods> itemGoods_{};
    std::array<Good, kPetGoods> petGoods_{};
    std::array<Good, kItemGoods> removedItems_{};
    std::array<Good, kPetGoods> removedPets_{};
    Pending pending_;
    // The item a pending item good was offered with, checked again when
    // its price arrives.
    CDlgItem::SlotClaim pendingClaim_;
    std::string stallName_;
    std::string stallAd_;
    bool running_ = false;
    vexel::engine::IntervalTimer secondTimer_;
    vexel::engine::IntervalTimer promptTimer_;

    vexel::utils::AutoRef<vexel::engine::GUI_cell> itemCell_, petCell_;
    vexel::utils::AutoRef<vexel::engine::Widget> start_, cancel_, renew_;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> nameEdit_, adEdit_;
};
