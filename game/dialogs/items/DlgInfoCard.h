#pragma once
// CDlgInfoCard: the card of a player (another player, or the own one):
// name, level, rebirth count, pet limits, the display form of the player's
// id and the twelve parts of one of the player's two equipment sets, with
// item prompts and the comparison with what the user wears. It follows the
// shown player's equipment changes while it is shown; the server can also
// send the parts of a set (547).
// Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/Item.h"
#include "kernel/util/MPID.h"

namespace vexel::netio {
struct NetInfo;
}
class CClientCharBase;

class CDlgInfoCard : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgInfoCard)

public:
    static constexpr int32_t kParts = 12;
    static constexpr uint16_t kMsgEquipInfo = 547;
    static const char* const kCellNames[kParts];

    CDlgInfoCard();
    ~CDlgInfoCard() override;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    static bool IsShown() { return IsShow(); }
    // Fills the card for a player (0: the own player); a player not found
    // leaves the card as it is. The caller shows the card first.
    void showPlayer(const vexel::kernel::rvMPID& id);
    // Shows set 0 or 1 of the shown player.
    void UpdateChangeEquipSet(uint8_t set);
    // The set the card shows again after an equipment change; nothing while
    // the card is hidden.
    void UpdateChangeEquip();
    // 547: u16 id, u16 n, n bytes of items in network form.
    int32_t onA2CEquipInfo(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    const tarrow::Item* findCardItem(uint32_t itemId) const;
    void update(float seconds) { (void)seconds; }
    void showPetLimits(uint32_t word1, uint32_t word2);

    const vexel::kernel::rvMPID& shownPlayer() const { return shownPlayer_; }
    uint8_t shownSet() const { return shownSet_; }
    const tarrow::Item& cardItem(int32_t part) const { return cardItems_[size_t(part % kParts)]; }
    vexel::engine::GUI_cell* cell(int32_t part) const {
        return part >= 0 && part < kParts ? cells_[size_t(part)].get() : nullptr;
    }
    vexel::engine::GUI_checkbox* setBox(int32_t set) const { return set == 0 || set == 1 ? setBoxes_[size_t(set)].get() : nullptr; }

    // A player's set or equipment changed: the card, when made and shown,
    // follows the equipment of the set it shows (which player changed does
    // not matter: the card reads its shown player again).
    static void followEquipmentChange();
    // Shows the card for a player (0: the own player).
    static void showCardOf(const vexel::kernel::rvMPID& id);

private:
    // The own character for id 0, else the world's player of the id.
    CClientCharBase* shownCharacter() const;
    void fillSet(CClientCharBase* character, uint8_t set, const char* caller);
    void showCardItem(int32_t part);
    void setText(vexel::engine::Widget* widget, const char* text);

    vexel::utils::AutoRef<vexel::engine::Widget> name_;
    vexel::utils::AutoRef<vexel::engine::Widget> level_;
    vexel::utils::AutoRef<vexel::engine::Widget> rebirth_;
    vexel::utils::AutoRef<vexel::engine::Widget> explore_;
    vexel::utils::AutoRef<vexel::engine::Widget> drivePet_;
    vexel::utils::AutoRef<vexel::engine::Widget> idDetail_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, kParts> cells_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, 2> setBoxes_;
    vexel::kernel::rvMPID shownPlayer_{};
    // The set of the checked box.
    uint8_t shownSet_ = 0;
    std::array<tarrow::Item, kParts> cardItems_{};
};
