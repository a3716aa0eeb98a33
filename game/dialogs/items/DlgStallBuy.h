#pragma once
// CDlgStallBuy: the goods of one player's stall ("stall_buy.xml"): title,
// advertisement, up to 20 items and 5 pets with their prices. Another
// player's stall arrives with message 493; the user's own running stall is
// shown from the stall dialog (then nothing can be bought). A selected
// good shows its price, red above the user's money, and is bought with
// request 495 after a confirmation.
//
// The goods' indexes from the server are checked against the 20 item and
// 5 pet places, the goods' lengths against the message. Main thread only.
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
class GUI_editlog;
}  // namespace vexel::engine
namespace vexel::netio {
struct NetInfo;
}

class CDlgStallBuy : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgStallBuy)

public:
    static constexpr int32_t kItemGoods = 20;
    static constexpr int32_t kPetGoods = 5;
    static constexpr uint8_t kKindItem = 11;
    static constexpr uint8_t kKindPet = 12;
    // Requests.
    static constexpr uint16_t kMsgHide = 494;
    static constexpr uint16_t kMsgBuy = 495;

    CDlgStallBuy();
    ~CDlgStallBuy() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- server messages (whole record, its length; 0 applied) -----------------
    using NetInfo = vexel::netio::NetInfo;
    int32_t onA2CStallInfo(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CAlreadySale(NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2COtherView(NetInfo* connection, const uint8_t* message, uint32_t length);

    // --- the stall dialog and the game core -------------------------------------
    void lookSelfStallGoods();
    void refreshAd();
    void removeGood(const vexel::kernel::rvMPID& vendor, uint8_t kind, uint8_t index, bool announce);
    void update(bool force);
    const vexel::kernel::rvMPID& getVendorMPID() const { return vendorMPID_; }
    // Hides the shown window when it shows that vendor's stall (the stall
    // closed or its keeper left the view).
    static void hideForVendor(const vexel::kernel::rvMPID& vendor);
    bool showsOwnStall() const { return ownStall_; }

    // --- selection and buying ----------------------------------------------------
    void selectGood(uint8_t kind, uint8_t index);
    void buy();
    void sendBuy();
    void clear();

    // --- what the scripts and the tests read ---------------------------------------
    const tarrow::ItemStallInfo& stallItem(int32_t i) const { return stallItems_[size_t(i)]; }
    const tarrow::PetStallInfo& stallPet(int32_t i) const { return stallPets_[size_t(i)]; }
    uint8_t getToken() const { return stallToken_; }
    bool hasSelection() const { return selected_ != 0; }
    uint32_t getSelectedPrice() const { return selectedPrice_; }
    uint32_t getSelectedCount() const { return selectedCount_; }
    vexel::engine::CMsgBox* getConfirmBox() const { return confirmBox_; }
    vexel::engine::GUI_cell* getItemCell() const { return itemCell_.get(); }
    vexel::engine::GUI_cell* getPetCell() const { return petCell_.get(); }
    vexel::engine::GUI_edit* getMoneyEdit() const { return money_.get(); }
    vexel::engine::Widget* getBuyButton() const { return buy_.get(); }
    vexel::engine::Widget* getTitle() const { return title_.get(); }
    vexel::engine::Widget* getAdLog() const { return ad_.get(); }

private:
    void redrawItem(int32_t i);
    void redrawPet(int32_t i);
    void setTitle(const std::string& vendorName);
    void setAdText(const std::string& text);
    void clearSelection();

    vexel::kernel::rvMPID vendorMPID_;
    uint8_t stallToken_ = 0;
    bool ownStall_ = false;
    uint8_t selected_ = 0;
    uint8_t selectedKind_ = 0;
    uint8_t selectedIndex_ = 0;
    uint32_t selectedPrice_ = 0;
    std::string selectedName_;
    uint32_t selectedCount_ = 0;
    vexel::engine::CMsgBox* confirmBox_ = nullptr;
    std::array<tarrow::ItemStallInfo, kItemGoods> stallItems_{};
    std::array<tarrow::PetStallInfo, kPetGoods> stallPets_{};
    vexel::engine::IntervalTimer promptTimer_;

    vexel::utils::AutoRef<vexel::engine::GUI_cell> itemCell_, petCell_;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> money_;
    vexel::utils::AutoRef<vexel::engine::Widget> buy_, title_, ad_;
};
