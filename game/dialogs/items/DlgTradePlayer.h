#pragma once
// CDlgTradePlayer: the window of a direct trade between the user and one
// other player ("tradeplayer.xml"). Each side offers up to 12 inventory
// items, 3 pets and an amount of gold; each side confirms its goods, then
// the trade; every change of the goods on either side withdraws all
// confirmations. The server decides every step: the dialog sends requests
// and shows what the server echoes for both sides. While it is open the
// inventory and the pet dialog stand beside it, and the offered items and
// pets are locked there.
//
// Every slot byte a message names is checked against the 12 item and 3 pet
// places before it is used, and every record length against the message.
// Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/data/Item.h"
#include "game/data/records/GameRecords.h"
#include "kernel/util/MPID.h"

namespace vexel::engine {
class CMsgBox;
}
namespace vexel::netio {
struct NetInfo;
}

class CDlgTradePlayer : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgTradePlayer)

public:
    static constexpr int32_t kItemSlots = 12;
    static constexpr int32_t kPetSlots = 3;
    static constexpr uint8_t kEmpty = 255;
    // Requests.
    static constexpr uint16_t kMsgAddItem = 176;
    static constexpr uint16_t kMsgRemoveItem = 178;
    static constexpr uint16_t kMsgGold = 180;
    static constexpr uint16_t kMsgRemovePet = 184;
    static constexpr uint16_t kMsgOk = 186;
    static constexpr uint16_t kMsgConfirmGoods = 188;
    static constexpr uint16_t kMsgCancel = 191;
    static constexpr uint32_t kPromptRefreshMs = 200;

    CDlgTradePlayer();
    ~CDlgTradePlayer() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyUp(int32_t key) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- the game core ---------------------------------------------------------
    void setRequestBox(vexel::engine::CMsgBox* box) { requestBox_ = box; }
    vexel::engine::CMsgBox* getRequestBox() const { return requestBox_; }
    void start(const char* ownName, const char* otherName, const vexel::kernel::rvMPID& other);
    // Every 200 ms while shown (at once when forced) the prompt of an item
    // cell it shows is built again.
    void update(bool force);

    // --- the inventory, its drop routine and the pet dialog ---------------------
    const vexel::kernel::rvMPID& getTargetMPID() const { return targetMPID_; }
    uint8_t findFreeSlot() const;
    bool isItemOffered(int32_t inventoryIndex) const;
    // The shown trade offers that inventory slot (it may then not move,
    // be worn, used or dropped).
    static bool shownOffers(int32_t inventoryIndex) { return IsShow() && GetInstance()->isItemOffered(inventoryIndex); }
    bool isPetOffered(int32_t petIndex) const;
    bool isGoodsUnconfirmed() const { return ownGoodsConfirmed_ == 0; }
    void addItem(int32_t inventoryIndex, int32_t tradeSlot);
    void removeItem(int32_t tradeSlot);
    // The inventory item of that slot is gone (it expired): it leaves the
    // own offer at once, the server is asked to take it out (request 178)
    // and every confirmation is withdrawn.
    void dropGoneItem(int32_t inventoryIndex);
    void removePet(int32_t tradeSlot);
    vexel::engine::GUI_cell* getOwnItemCell() const { return ownItemCell_.get(); }
    vexel::engine::GUI_cell* getTargetItemCell() const { return targetItemCell_.get(); }
    vexel::engine::GUI_cell* getOwnPetCell() const { return ownPetCell_.get(); }
    vexel::engine::GUI_cell* getTargetPetCell() const { return targetPetCell_.get(); }

    // --- the buttons and edits ----------------------------------------------------
    void onGoldEntered();
    void sendGoodsConfirm(bool on);
    void sendOk();
    void onCloseClicked();

    // --- the confirmation steps ---------------------------------------------------
    void setOwnGoodsConfirmed(uint8_t value);
    void setTargetGoodsConfirmed(uint8_t value);
    void setOwnConfirmed(uint8_t value);
    void setTargetConfirmed(uint8_t value);
    void withdrawConfirmations();
    void reset();

    // --- server messages (whole record, its length; 0 applied, -1 refused) -------
    using NetInfo = vexel::netio::NetInfo;
    int32_t OnA2CTradePlayerAddItem(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerRemoveItem(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerGold(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerAddPet(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerRemovePet(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerConfirm(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradePlayerConfirmGoods(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t OnA2CTradeEnd(NetInfo* connection, const uint8_t* message, uint32_t length);

    // --- what the scripts and the tests read ----------------------------------------
    uint8_t ownSlot(int32_t i) const { return i >= 0 && i < kItemSlots ? ownSlots_[size_t(i)] : kEmpty; }
    uint8_t ownPet(int32_t i) const { return i >= 0 && i < kPetSlots ? ownPets_[size_t(i)] : kEmpty; }
    // Null for an index outside the places.
    const tarrow::Item* targetItem(int32_t i) const;
    const tarrow::PetData* targetPet(int32_t i) const;
    uint32_t getOwnGold() const { return ownGold_; }
    uint32_t getTargetGold() const { return targetGold_; }
    uint8_t ownConfirmed() const { return ownConfirmed_; }
    uint8_t targetConfirmed() const { return targetConfirmed_; }
    uint8_t ownGoodsConfirmed() const { return ownGoodsConfirmed_; }
    uint8_t targetGoodsConfirmed() const { return targetGoodsConfirmed_; }
    vexel::engine::GUI_edit* getOwnGoldEdit() const { return ownGoldEdit_.get(); }
    vexel::engine::GUI_edit* getTargetGoldEdit() const { return targetGoldEdit_.get(); }
    vexel::engine::GUI_checkbox* getGoodsCheck() const { return goodsCheck_.get(); }
    vexel::engine::Widget* getTargetGoodsLabel() const { return targetGoodsLabel_.get(); }
    vexel::engine::Widget* getTargetOkLabel() const { return targetOkLabel_.get(); }
    vexel::engine::Widget* getOkButton() const { return okButton_.get(); }
    vexel::engine::Widget* getTitle() const { return title_.get(); }

private:
    void send(const uint8_t* bytes, uint32_t size);
    void redrawOwnItem(int32_t i);
    void redrawTargetItem(int32_t i);
    void redrawOwnPet(int32_t i);
    void redrawTargetPet(int32_t i);
    void setGoodsCheck(bool on, const char* captionKey);
    void setLabel(vexel::engine::Widget* label, const char* key, bool green);
    void updateOkButton();
    void unlockOffers();

    vexel::kernel::rvMPID targetMPID_;
    std::array<uint8_t, kItemSlots> ownSlots_{};
    std::array<uint8_t, kPetSlots> ownPets_{};
    std::array<tarrow::Item, kItemSlots> targetItems_{};
    std::array<tarrow::PetData, kPetSlots> targetPets_{};
    uint32_t ownGold_ = 0;
    uint32_t targetGold_ = 0;
    uint8_t ownConfirmed_ = 0;
    uint8_t targetConfirmed_ = 0;
    uint8_t ownGoodsConfirmed_ = 0;
    uint8_t targetGoodsConfirmed_ = 0;
    vexel::engine::CMsgBox* requestBox_ = nullptr;
    vexel::engine::IntervalTimer promptTimer_;

    vexel::utils::AutoRef<vexel::engine::GUI_edit> ownGoldEdit_, targetGoldEdit_;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> ownItemCell_, ownPetCell_, targetItemCell_, targetPetCell_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> goodsCheck_;
    vexel::utils::AutoRef<vexel::engine::Widget> targetGoodsLabel_, targetOkLabel_, okButton_, title_;
};
