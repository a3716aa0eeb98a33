#pragma once
// CDlgRoleBase: the character panel's page. The panel is one window that
// shows one of four pages (0 equipment, 1 skills, 2 professions, 3 pets),
// each its own singleton dialog with its own layout and the same row of
// four tab check boxes. The base owns that row, switches pages so that the
// new page opens exactly where the old one stood, and hides the whole panel
// when its window's close button is pressed.
//
// The base reaches the four pages directly (page()), each made on its
// first use.
// Main thread only.
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

class CDlgRoleBase : public vexel::engine::CDlgSingleton {
public:
    enum PageKind : int32_t { kPageEquip, kPageSkill, kPageProfession, kPagePet, kPageCount };

    // The page of a kind (the equipment, skill, profession or pet dialog),
    // made when needed; null for another kind. Whether it is made and
    // shown; for pages 2 and 3 the number of professions or pets the
    // player has (their tab is shown only when that is above 0).
    static CDlgRoleBase* page(int32_t kind);
    static bool pageShown(int32_t kind);
    static int32_t pageItemCount(int32_t kind);

    CDlgRoleBase() = default;
    ~CDlgRoleBase() override;

    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    // Binds "role.checkbox.0" .. "role.checkbox.3" and makes tab 0 current.
    void onInitDlg() override;

    // Unchecks the four tabs; then checks, disables and raises tab index.
    void setCurrentTab(int32_t index);
    void uncheckAllTabs();
    vexel::engine::GUI_checkbox* getTab(int32_t index) const;
    void setCloseControl(vexel::engine::Widget* widget) { closeControl_ = widget; }

    // --- the whole panel ------------------------------------------------------
    static void hideAllPages();
    // Every page laid out again at its layout's position.
    static void resetAllPagePositions();
    static void enableTabOnAllPages(int32_t index, bool enabled);
    // index 0..3: that tab shown or hidden on every page; -1: tabs 2 and 3
    // shown as the player has professions and pets.
    static void showTabOnAllPages(int32_t index, bool shown);
    // Every page hidden, then the page of kind opened with its root
    // window's top-left corner at (x, y).
    static void showPageAt(int32_t kind, int32_t x, int32_t y);
    // Opens the panel on a page: where the shown page stands, else at the
    // page's layout position.
    static void ShowRolePage(int32_t kind);

protected:
    // Binds the four tabs of a layout's naming pattern and makes kind's
    // tab current.
    void bindTabs(const char* pattern, int32_t kind);

private:
    vexel::utils::AutoRef<vexel::engine::Widget> closeControl_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> tabs_[kPageCount];
};
