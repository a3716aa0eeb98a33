#pragma once
// CDlgCompositeBox: the smith's and the pet trainer's workbench. The player
// puts an item or a pet into the box's three source cells, sees the price
// and the success chance, and sends one composite request (477). It serves
// eleven modes: quality upgrade, hole punching, gem inlay, the gem mode
// without a title, repair, and six pet modes (extract, compound,
// domesticate, skill card, skill maximum, skill forgetting).
//
// Cell 0 holds the main source (an inventory item, or a pet in the pet
// modes), cell 1 the material (or the second pet when compounding), cell 2
// a support item (or the evolution item when compounding). An inventory
// item in the box keeps its inventory slot locked. The server's answers
// reach the box through the inventory and the pet list: they reset it and
// show the result. Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/items/DlgItem.h"

namespace tarrow {
struct PetData;
}

class CDlgCompositeBox : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgCompositeBox)

public:
    static constexpr uint16_t kMsgComposite = 477;
    static constexpr uint8_t kEmpty = 255;
    enum Mode : int32_t {
        kModeQuality = 0,
        kModeHole = 1,
        kModeGem = 2,
        kModeGemOnly = 3,
        kModeRepair = 4,
        kModePetExtract = 5,
        kModePetCompound = 6,
        kModePetDomesticate = 7,
        kModePetSkillCard = 8,
        kModePetSkillMax = 9,
        kModePetSkillForget = 10,
        kModeNone = 11
    };
    enum SourceKind : uint8_t { kSourceItem = 0, kSourcePet = 1 };
    enum Role : int32_t { kRoleMain = 0, kRoleMaterial = 1, kRoleThird = 2 };
    // The two evolution items of compounding.
    static constexpr uint32_t kEvolutionItem2 = 16286;
    static constexpr uint32_t kEvolutionItem3 = 16287;
    // The level the player needs to compound pets.
    static constexpr int32_t kCompoundLevel = 20;

    CDlgCompositeBox();
    ~CDlgCompositeBox() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Hiding ends the NPC contact; the box is emptied either way.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void setMode(int32_t mode);
    int32_t getMode() const { return m_nMode; }

    // An inventory slot into a cell (0..2, 255: the box chooses); true when
    // placed.
    bool putItem(int32_t slot, int32_t cell);
    // A pet slot into cell 0 or 1 (255: the box chooses).
    bool putPet(int32_t petSlot, int32_t cell);
    void removeSource(int32_t cell);
    // Whether an item (kind 0) or pet (1) may take a role in the mode.
    bool canUse(int32_t sourceKind, int32_t slot, int32_t role, bool hint);
    // The material's match with the main item (quality and hole modes).
    bool checkEquipMatch();

    void onOK();
    void onCancel();
    // True when request 477 went out.
    bool sendComposite();

    // The answers.
    void showResultItem(int32_t slot);
    void showResultPet(int32_t petSlot);
    void showResultFailed();
    void resetBox();

    // For the scripts.
    int32_t calcCompositeGold(int32_t slot, int32_t kind);
    bool modeCheck(int32_t sourceKind, int32_t slot, int32_t role, int32_t mode);
    bool checkEquipMatchOf(int32_t mode, int32_t mainSlot, int32_t materialSlot);
    static bool isHaveFunc(const ItemInfoClient& info, uint16_t code);

    // What the box holds.
    uint8_t getCellSlot(int32_t cell) const { return cell >= 0 && cell < 3 ? m_cells[cell] : kEmpty; }
    uint8_t getCellKind(int32_t cell) const { return cell >= 0 && cell < 2 ? m_kinds[cell] : uint8_t(kSourceItem); }
    uint8_t getResultSlot() const { return m_cResult; }
    uint8_t getResultKind() const { return m_cResultKind; }

    vexel::engine::GUI_cell* getSourceCells() const { return m_pCells.get(); }
    vexel::engine::GUI_cell* getResultCell() const { return m_pResult.get(); }
    vexel::engine::GUI_button* getOkButton() const { return m_pOk.get(); }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }

    // The compound key of two monster ids: the smaller in the high half.
    static uint64_t compoundKey(uint32_t first, uint32_t second);
    // The rate shown: clamped to 1 % .. 100 %, two decimals.
    static std::string rateText(double rate);

private:
    void computePriceAndRate();
    void setCaptionOf(const char* name, const char* text);
    void showControl(const char* name, bool show);
    void setKeyCaption(const char* name, const char* key);
    void showItemCell(int32_t cell);
    void showPetCell(int32_t cell, int32_t petSlot);
    void updateOk();
    void unlockItemSource(int32_t cell);
    // An inventory slot put into a cell: locked for the box, its item kept
    // to be checked again when the request goes out.
    void lockItemSource(int32_t cell, int32_t slot);
    // Every item source still holds the item it was put in with.
    bool sourcesUnchanged() const;
    tarrow::PetData* pet(int32_t cell) const;

    int32_t m_nMode = kModeNone;
    uint8_t m_cells[3] = {kEmpty, kEmpty, kEmpty};
    uint8_t m_kinds[2] = {kSourceItem, kSourceItem};
    CDlgItem::SlotClaim m_claims[3];
    uint8_t m_cResult = kEmpty;
    uint8_t m_cResultKind = kSourceItem;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCells;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pResult;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pCancel;
};
