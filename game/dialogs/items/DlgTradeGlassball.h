#pragma once
// The glass-ball shop and the rename dialog.
//
// DlgTradeGlassball is the shop of the NPCs that sell for glass balls
// (item 60000) instead of gold: the game core fills it from the NPC's
// goods list (the same entries as the gold shop's) and shows it with the
// inventory. A right click buys a stackable good as a full stack; with
// Shift held the count is typed (request 470).
//
// CDlgVipRename asks for a new character name when a rename item is used;
// the item's use places it beside the inventory and tells it the item's
// slot; OK sends the name (request 804). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_edit;
}

class DlgTradeGlassball : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgTradeGlassball)

public:
    static constexpr uint16_t kMsgBuy = 470;
    static constexpr uint32_t kGlassBall = 60000;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr uint32_t kGoodsEntryBytes = 12;

    DlgTradeGlassball();
    ~DlgTradeGlassball() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Shown and hidden with the inventory; a real hide ends the NPC
    // contact.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // `count` entries of kGoodsEntryBytes each (the item id first).
    void setGoods(const uint8_t* entries, int32_t count);
    // The NPC's goods list arrived: the goods taken and the shop shown on
    // top. A count the bytes cannot hold gives an empty shop.
    static void openWithGoods(const uint8_t* entries, int32_t count, uint32_t bytes);
    const std::vector<uint32_t>& getGoods() const { return m_goods; }
    // count -1: a full stack of a stackable good, else 1. True when
    // request 470 went out.
    bool buy(int32_t goodsIndex, int32_t inventorySlot, int32_t count);

    vexel::engine::GUI_cell* getGoodsCell() const { return m_pGoods.get(); }
    uint8_t getShiftBuyIndex() const { return m_cShiftBuyIndex; }

private:
    void onShiftBuyInput();

    std::vector<uint32_t> m_goods;
    uint8_t m_cShiftBuyIndex = 0;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGoods;
};

class CDlgVipRename : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgVipRename)

public:
    static constexpr uint16_t kMsgRename = 804;
    static constexpr size_t kNameField = 21;
    static constexpr size_t kNameMax = 20;

    CDlgVipRename();
    ~CDlgVipRename() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Every show or hide empties the name.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void setItemSlot(uint8_t slot) { m_cItemSlot = slot; }
    uint8_t getItemSlot() const { return m_cItemSlot; }
    // Right edge on the rectangle's left edge (x at least 0), tops level.
    void placeBeside(const vexel::engine::GuiRect& rect);
    // True when request 804 went out; else the hint "INVALID_NAME".
    bool sendRename(const std::string& name);

    vexel::engine::GUI_edit* getNameEdit() const { return m_pName.get(); }
    vexel::engine::GUI_button* getOkButton() const { return m_pOk.get(); }

private:
    uint8_t m_cItemSlot = 0;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pName;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pLabel;
};
