#pragma once
// CDlgRecipe: the recipe book of a making profession ("recipe.xml"). It
// sorts recipe ids 1..300 of one profession type into up to five tabs of
// at most ten pages of 30 cells, shows which recipes the player has
// learned, colours a learned recipe's prompt by how hard it is for the
// player's level and opens the manufacture dialog on a learned recipe the
// player can make. Weapon making (201), armour making (204) and type 210
// are laid out here; every other making type is handed to the scripts'
// table "Lua_Profession". Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/popups/Prompt.h"

struct ActionBarInfo;
struct ManufactureRecipeClient;
namespace tarrow {
struct ItemInfoClient;
}
using tarrow::ItemInfoClient;

class CDlgRecipe : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgRecipe)

public:
    static constexpr int32_t kTabs = 5;
    static constexpr int32_t kPages = 10;
    static constexpr int32_t kCells = 30;
    static constexpr int32_t kRecipes = kPages * kCells;  // ids 1..300
    static constexpr int32_t kWeaponBoxes = 5;
    static constexpr int32_t kArmorBoxes = 4;
    // Difficulty colours (RGBA) by the player's level minus the recipe's.
    static constexpr uint32_t kOrange = 0xFF8800FFu;
    static constexpr uint32_t kYellow = 0xFFFF00FFu;
    static constexpr uint32_t kGreen = 0x00FF00FFu;
    static constexpr uint32_t kGrey = 0x888888FFu;
    static constexpr uint32_t kRed = 0xFF0000FFu;
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;
    static const char* const kTooHardLine;

    CDlgRecipe();
    ~CDlgRecipe() override = default;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Switches what the book shows (see the type, tab and page rules).
    void refresh(int32_t type, int32_t tab, int32_t page, bool force);
    // The stored place of recipe index 0..299 (recipe id - 1); false when
    // the index is outside or the recipe was not placed.
    bool getRecipePos(int32_t index, int32_t* tab, int32_t* page, int32_t* cell) const;
    // A speed-bar entry (kind 6) for a learned recipe of cell 0..29 of the
    // shown page; false otherwise.
    bool getCellActionInfo(int32_t cell, ActionBarInfo* entry) const;
    // A drop from the book onto the speed bar: 0 when the dragged widget is
    // the book's cell (-1 otherwise or without the book), and the entry of
    // cell `argument` as above.
    static int32_t speedBarCell(const vexel::engine::Widget* widget);
    static bool speedBarEntry(int32_t argument, ActionBarInfo& entry);

    // The difficulty d = the player's level in the type minus the recipe's
    // level, and its colour (red below 0).
    static int32_t difficulty(uint16_t type, const ManufactureRecipeClient& recipe);
    static uint32_t difficultyColour(int32_t d);
    // The hover prompt of a learned recipe: colour, the warning line when
    // d < 0, the name, white, the description.
    static void fillRecipePrompt(uint16_t type, const ManufactureRecipeClient& recipe, vexel::engine::QePrompt& prompt);
    // The tabs recipe i of a type goes to (bit k: tab k), by its product.
    static uint32_t tabsOf(int32_t type, const ItemInfoClient& product);

    int32_t getProfessionType() const { return type_; }
    int32_t getCurrentTab() const { return tab_; }
    int32_t getCurrentPage() const { return page_; }
    int32_t getPageCount() const { return pages_; }
    int32_t getTabCount() const { return tabCount_; }
    int32_t getTabRecipeCount(int32_t tab) const { return tabCounts_[size_t(tab)]; }
    // The recipe index of a grid place, -1 for none.
    int32_t gridAt(int32_t tab, int32_t page, int32_t cell) const { return grid_[size_t(tab)][size_t(page)][size_t(cell)]; }
    // The recipe id of a cell of the shown page, 0 for none.
    uint16_t recipeIdOfCell(int32_t cell) const;
    vexel::engine::GUI_cell* getCellGrid() const { return cells_.get(); }
    vexel::engine::Widget* getPageUp() const { return pageUp_.get(); }
    vexel::engine::Widget* getPageDown() const { return pageDown_.get(); }
    vexel::engine::Widget* getPageLabel() const { return pageLabel_.get(); }
    vexel::engine::Widget* getTitle() const { return title_.get(); }
    vexel::engine::GUI_checkbox* getWeaponBox(int32_t i) const { return weapon_[size_t(i)].get(); }
    vexel::engine::GUI_checkbox* getArmorBox(int32_t i) const { return armor_[size_t(i)].get(); }

private:
    void refreshRecipeGUI();
    void place(int32_t index, int32_t tab);
    void drawCells();
    void drawTitle();
    // A cell's learned and found recipe, or null.
    const ManufactureRecipeClient* learnedRecipeOfCell(int32_t cell) const;
    int32_t boxIndex(const vexel::engine::Widget* sender) const;

    vexel::utils::AutoRef<vexel::engine::GUI_cell> cells_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kWeaponBoxes> weapon_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kArmorBoxes> armor_;
    vexel::utils::AutoRef<vexel::engine::Widget> title_;
    vexel::utils::AutoRef<vexel::engine::Widget> pageUp_;
    vexel::utils::AutoRef<vexel::engine::Widget> pageDown_;
    vexel::utils::AutoRef<vexel::engine::Widget> pageLabel_;
    int32_t type_ = 0;
    int32_t tab_ = 0;
    int32_t page_ = 0;
    int32_t pages_ = 0;
    int32_t tabCount_ = 1;
    std::array<int32_t, kTabs> tabCounts_{};
    struct Place {
        int32_t tab = -1, page = -1, cell = -1;
    };
    std::array<Place, kRecipes> places_{};
    std::array<std::array<std::array<int32_t, kCells>, kPages>, kTabs> grid_{};
};
