#pragma once
// CDlgItemContainer: the small window of a container item (a bag holding a
// count of one other item, its content). One cell shows the content and its
// count; a right click takes out up to one stack of it into an empty
// inventory slot, and an inventory item dropped onto the cell goes in while
// the container has room. Both ask the server with the inventory's move
// request (304), whose answer redraws the window. The container is named by
// its inventory slot; its record lives in the inventory. Main thread only.
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgSingleton.h"

namespace tarrow {
struct Item;
}

class CDlgItemContainer : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgItemContainer)

public:
    static constexpr uint8_t kNoSlot = 255;

    CDlgItemContainer();
    ~CDlgItemContainer() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Right edge onto the rectangle's left edge (x never below 0), at the
    // rectangle's top; the size stays.
    void placeBeside(int32_t left, int32_t top, int32_t width, int32_t height);
    // The container of an inventory slot (255: none), shown.
    void setItem(uint8_t slot);
    // After an inventory move from `source` to `target`.
    void onInventoryMoved(uint8_t source, uint8_t target, bool exchanged);
    // The shown container's record, null for none.
    const tarrow::Item* getShownItem() const;
    uint8_t getSlot() const { return m_cSlot; }
    vexel::engine::GUI_cell* getCellWidget() const { return m_pCell.get(); }

    // True when a request went out.
    bool takeOut();
    bool putIn(uint8_t inventorySlot);

private:
    uint8_t m_cSlot = kNoSlot;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
};
