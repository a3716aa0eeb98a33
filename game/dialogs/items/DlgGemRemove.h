#pragma once
// Two small service dialogs.
//
// CDlgGemRemove takes one gem out of a piece of equipment: the player drops
// the equipment in (its inventory slot stays locked meanwhile), picks one
// of its up to four gems, sees the gold price and confirms (request 485).
// The smith's menu opens it with the inventory.
//
// CDlgGive hands an inventory item with a count, and gold, to an NPC or to
// another player (request 340), or a pet (343). The world opens it when the
// player, in the give mouse mode, picks the target. Values above what the
// player holds are corrected in the edit boxes instead of being sent.
// Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/util/MPID.h"

namespace vexel::engine {
class GUI_edit;
}

class CDlgGemRemove : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgGemRemove)

public:
    static constexpr uint16_t kMsgRemoveGem = 485;
    static constexpr uint8_t kNone = 255;
    static constexpr int32_t kGemCells = 4;

    CDlgGemRemove();
    ~CDlgGemRemove() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Hiding outside a battle ends the NPC contact; the dialog is emptied
    // either way.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void putEquip(int32_t slot);
    // A click on gem cell `cell`: OK and the price when it holds a gem.
    void selectGem(int32_t cell);
    // True when request 485 went out: only while the equipment's slot still
    // holds the item dropped in (else the hint says so and the dialog is
    // emptied).
    bool sendRemove();
    void onCancel();
    void reset();

    uint8_t getEquipSlot() const { return m_cEquipSlot; }
    uint8_t getGem(int32_t position) const { return position >= 0 && position < kGemCells ? m_gems[position] : kNone; }
    int32_t getSelected() const { return m_nSelected; }
    vexel::engine::GUI_cell* getEquipCell() const { return m_pEquip.get(); }
    vexel::engine::GUI_cell* getGemCells() const { return m_pGems.get(); }
    vexel::engine::GUI_button* getOkButton() const { return m_pOk.get(); }
    vexel::engine::GUI_statictext* getPriceText() const { return m_pPrice.get(); }

private:
    uint8_t m_cEquipSlot = kNone;
    // The equipment dropped in, checked again when the request goes out.
    CDlgItem::SlotClaim m_equipClaim;
    uint8_t m_gems[kGemCells] = {kNone, kNone, kNone, kNone};
    int32_t m_nSelected = -1;
    vexel::utils::AutoRef<vexel::engine::GUI_statictext> m_pPrice;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pEquip;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGems;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pCancel;
};

class CDlgGive : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgGive)

public:
    static constexpr uint16_t kMsgGiveItem = 340;
    static constexpr uint16_t kMsgGivePet = 343;
    static constexpr uint8_t kNoSlot = 255;
    enum GiveMode : int32_t { kModePet = 0, kModeItem = 1 };

    CDlgGive();
    ~CDlgGive() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // The item of an inventory slot (255: gold only) for a target; false
    // when the target is no longer known.
    bool openGiveItem(const vexel::kernel::rvMPID& target, int32_t slot, bool toNpc);
    bool openGivePet(const vexel::kernel::rvMPID& target, int32_t petSlot, bool toNpc);
    // OK: true when a request went out.
    bool onOK();
    void close();

    int32_t getMode() const { return m_nMode; }
    int32_t getSlot() const { return m_nSlot; }
    int32_t getMost() const { return m_nMost; }
    const std::string& getTargetName() const { return m_sTarget; }
    vexel::engine::GUI_edit* getCountEdit() const { return m_pCount.get(); }
    vexel::engine::GUI_edit* getGoldEdit() const { return m_pGold.get(); }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }

private:
    bool findTarget(const vexel::kernel::rvMPID& target, bool toNpc);

    int32_t m_nMode = kModeItem;
    uint8_t m_cTargetKind = 0;
    vexel::kernel::rvMPID m_target;
    std::string m_sTarget;
    int32_t m_nSlot = kNoSlot;
    // The item offered, checked again when OK sends it.
    CDlgItem::SlotClaim m_itemClaim;
    int32_t m_nCount = 0;
    int32_t m_nMost = 0;
    int32_t m_nPetSlot = -1;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pCancel;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pTitle;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pItemLabel;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pCountLabel;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pCount;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pGold;
};
