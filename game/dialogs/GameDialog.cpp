/*
 * Holds the helper steps that item dialogs build on: binding and turning page tabs, preparing a
 * grid, drawing an item record into a cell, and asking the item scripts. A dialog binds its tabs
 * and sets up its grid once, then calls turnItemPage for each page and showItemInCell for each
 * cell of it. The functions keep no state of their own; they work on the controls passed in and on
 * the shared item, icon and GUI objects.
 */
#include "game/dialogs/GameDialog.h"

#include <cstdio>

#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/display/GUIManager.h"
#include "game/app/GameTables.h"
#include "engine/scene/config/Config.h"
#include "game/data/EffectRes.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::engine;

namespace game {

namespace {
constexpr int32_t kKeyLeftShift = 115;
constexpr int32_t kKeyRightShift = 116;
}  // namespace

std::string dialogLayoutPath(const char* file) { return Config::getInstance().guiFolder + (file ? file : ""); }

void bindPageTabs(CDlgBase& dialog, const char* pattern, vexel::utils::AutoRef<GUI_checkbox>* tabs, int32_t count) {
    char name[96];
    for (int32_t i = 0; i < count; ++i) {
        // The pattern serves as the format string, so it must hold exactly one integer
        // placeholder; "bank.checkbox.%d" gives "bank.checkbox.0" for the first tab.
        std::snprintf(name, sizeof name, pattern, i);
        bindControl(dialog, name, tabs[i]);
    }
    checkPageTab(tabs, count, 0);
}

void checkPageTab(vexel::utils::AutoRef<GUI_checkbox>* tabs, int32_t count, int32_t page) {
    for (int32_t i = 0; i < count; ++i) {
        GUI_checkbox* tab = tabs[i].get();
        // A tab the layout lacks stays null and is passed over, while the others keep their index
        // as page number.
        if (tab == nullptr) continue;
        tab->setChecked(i == page);
        if (i == page) tab->bringToTop();
    }
}

void turnItemPage(GUI_cell* grid, vexel::utils::AutoRef<GUI_checkbox>* tabs, int32_t tabCount, int32_t page,
                  int32_t cells) {
    if (grid) grid->clearItem();
    checkPageTab(tabs, tabCount, page);
    if (!grid) return;
    // Locks belong to the items of the page being left. The caller fills the cells afterwards and
    // sets the locks of the new page through showItemInCell.
    grid->unlockAll();
    grid->setCount(cells);
    grid->computeGrid();
    grid->updateItems();
}

int32_t pageTabOf(const vexel::utils::AutoRef<GUI_checkbox>* tabs, int32_t count, const Widget* widget) {
    // Needed because an unbound tab is null too, and a null widget would otherwise match it.
    if (widget == nullptr) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (tabs[i].get() == widget) return i;
    }
    return -1;
}

void setUpItemGrid(GUI_cell* grid) {
    if (grid == nullptr) return;
    // Cells begin locked and are opened by turnItemPage when a page is laid out.
    grid->lockAll(true);
    grid->setAcceptDrag(true);
    grid->setManualSelect(true);
    grid->select(-1);
    grid->setItemCountColor(kItemCountColour, -1);
}

bool isCloseButtonClick(const CDlgBase& dialog, const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return false;
    const GUI_window* root = dialog.getRootWindow();
    return root != nullptr && root->getCloseButton() != nullptr && event.sender.get() == root->getCloseButton();
}

Widget* dragSourceWidget(const GuiQueuedEvent& event) { return Widget::fromHandle(static_cast<uint32_t>(event.Data1)); }

bool itemCellCount(const tarrow::Item& item, const ItemInfoClient& info, int32_t& count) {
    const uint32_t kind = info.nType;
    // A stackable kind with a limit of 0 or 1 falls through to the uses counter test. When neither
    // applies, count is left untouched.
    if ((kind & tarrow::ItemKind::kStackable) != 0 && info.wCountOrEndureMax > 1) {
        count = item._wCountOrEndure;
        return true;
    }
    if ((kind & tarrow::ItemKind::kHasUseCount) != 0) {
        count = static_cast<int32_t>(static_cast<uint32_t>(item.extraB));
        return true;
    }
    return false;
}

void showItemInCell(GUI_cell* grid, int32_t index, const tarrow::Item& item, bool locked) {
    if (grid == nullptr || index < 0) return;
    if (item._nID == 0u) {
        grid->removeItem(index);
        // Without this the selection would remain on a cell that no longer holds an item.
        if (grid->getSelect() == index) {
            grid->select(-1);
            grid->showSelect(false);
        }
        return;
    }
    const ItemInfoClient* info = g_ItemDB ? g_ItemDB->getItemInfo(item._nID) : nullptr;
    // An id the item table does not know leaves the cell as it was.
    if (info == nullptr) return;
    IconInfo& icon = g_IconRes.getIconInfo(info->wIcon);
    int32_t count = 0;
    const bool showCount = itemCellCount(item, *info, count);
    grid->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, count, showCount, index);
    const bool equipment = (info->nType & tarrow::ItemKind::kEquipment) != 0;
    // Other kinds get an empty text rather than no call, so a reused cell does not keep the stars
    // of earlier equipment.
    grid->setItemText(index, equipment ? StringRes::getStarString(info->_cRare) : "");
    if (locked)
        grid->lock(index, false);
    else
        grid->unlock(index);
}

std::optional<bool> callItemManager(const char* caller, const char* function, std::initializer_list<int32_t> args) {
    return vexel::kernel::guardedLuaCall(caller, std::optional<bool>{}, [&](lua_State* L) -> std::optional<bool> {
        lua_getglobal(L, "ItemManager");
        if (!lua_istable(L, -1)) return std::nullopt;
        lua_getfield(L, -1, function);
        if (!lua_isfunction(L, -1)) return std::nullopt;
        for (int32_t value : args) lua_pushinteger(L, value);
        // One result is requested, so a function that returns nothing yields nil.
        if (lua_pcall(L, static_cast<int>(args.size()), 1, 0) != 0) {
            vexel::kernel::logLuaCallError(L, caller);
            return std::nullopt;
        }
        // Nil or a number counts as no answer instead of being converted, which lets callers tell
        // a returned false from a missing one.
        if (!lua_isboolean(L, -1)) return std::nullopt;
        return lua_toboolean(L, -1) != 0;
    });
}

int32_t hoveredItemIndex(const GUI_cell* grid, const Widget* widget) {
    const auto* item = dynamic_cast<const GUI_cell_data*>(widget);
    // Slot numbers repeat from grid to grid, so a cell of another grid must not pass for one of
    // this grid.
    if (grid == nullptr || item == nullptr || item->getGrid() != grid) return -1;
    return item->getSlot();
}

bool buildItemPrompt(const tarrow::Item& item, QePrompt& prompt) {
    // The item table is dereferenced here, so g_ItemDB has to be set before any prompt is asked
    // for.
    return ItemPrompts(*g_ItemDB).createPromptForItem(item, prompt);
}

bool isShiftHeld() {
    // Peeks at the manager instead of creating it; without one, Shift counts as not held.
    GUIManager* gui = GUIManager::peekInstance();
    return gui != nullptr && (gui->isKeyDown(kKeyRightShift) || gui->isKeyDown(kKeyLeftShift));
}

}  // namespace game
