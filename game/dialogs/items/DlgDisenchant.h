#pragma once
// CDlgDisenchant: breaking an equipment down by a making recipe. The dialog
// shows the recipe's up to four materials with what the player carries of
// each ("7/3"), the product, the two best tools the inventory holds and the
// place where disenchanting is done; the player puts one equipment in from
// the inventory. Whenever inventory slots change it redraws and, when a
// needed item is gone, ends a running making action (request 408). The
// server starts a disenchant with 403; the dialog then runs the wait bar.
//
// The recipe's four materials are the first four of the making recipe; its
// fifth and sixth material words hold the lowest required level of the
// equipment and the width of the level range. Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

struct ManufactureRecipeClient;

class CDlgDisenchant : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgDisenchant)

public:
    static constexpr uint8_t kNoSlot = 255;
    static constexpr int32_t kMaterials = 4;
    static constexpr uint16_t kMsgEndMake = 408;
    static constexpr uint16_t kToolCode = 40;
    static constexpr uint16_t kSecondToolCode = 41;

    CDlgDisenchant();
    ~CDlgDisenchant() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Loads the recipe and shows the dialog with the inventory.
    void show(uint16_t recipeId, uint16_t professionType);
    // Checks an equipment of the inventory and puts it into the dialog.
    void addEquip(int32_t slot);
    // Two inventory slots changed (255: none): everything redrawn; the
    // ready flag (1: every material carried in its count).
    int32_t updateMaterialAndTool(uint8_t first, uint8_t second);
    // The server started a disenchant: the wait bar runs.
    void startWait();
    // Ends the user's making action (only while gathering or making).
    static void sendEndMake();
    // The wait in milliseconds of a base time less a tool's value, never
    // below 0.
    static int32_t waitMilliseconds(int32_t baseSeconds, int32_t toolValue);

    uint8_t getEquipSlot() const { return m_cEquipSlot; }
    int32_t getReady() const { return m_nReady; }
    const ManufactureRecipeClient* getRecipe() const { return m_pRecipe; }
    uint8_t getToolSlot(int32_t i) const { return i >= 0 && i < 2 ? m_toolSlots[size_t(i)] : kNoSlot; }
    vexel::engine::GUI_cell* getEquipCell() const { return m_pEquip.get(); }
    vexel::engine::GUI_cell* getProductCell() const { return m_pProduct.get(); }
    vexel::engine::GUI_cell* getMaterialCell(int32_t i) const { return m_pMaterials[size_t(i)].get(); }
    vexel::engine::GUI_cell* getToolCell(int32_t i) const { return m_pTools[size_t(i)].get(); }
    vexel::engine::Widget* getMaterialName(int32_t i) const { return m_pNames[size_t(i)].get(); }
    vexel::engine::Widget* getMaterialCount(int32_t i) const { return m_pCounts[size_t(i)].get(); }
    vexel::engine::Widget* getPlaceText() const { return m_pPlace.get(); }

private:
    void showEquip();
    void onWaitDone() {}

    uint8_t m_cEquipSlot = kNoSlot;
    int32_t m_nReady = 0;
    const ManufactureRecipeClient* m_pRecipe = nullptr;
    std::array<uint8_t, 2> m_toolSlots{kNoSlot, kNoSlot};
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pEquip;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaterials> m_pNames;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kMaterials> m_pCounts;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, kMaterials> m_pMaterials;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pProduct;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, 2> m_pTools;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPlace;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
};
