#pragma once
// The skeleton every game dialog shares. A game dialog is a CDlgSingleton
// (one instance, made hidden on first use) whose Create loads its layout
// from the GUI folder, whose onInitDlg binds the named controls into
// counted references, and whose message handlers answer one of the handler
// results below. The pieces here are what those dialogs have in common:
// the layout path, control binding, page tabs, the item grid's set-up, the
// steps that show an item record in a grid cell, and protected calls into
// the item scripts' table "ItemManager".
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "game/data/ItemDB.h"
#include "game/data/Item.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/widgets/Manager.h"


namespace game {

// What a dialog's message handler answers; only kHandlerApplied counts as
// handled.
constexpr int32_t kHandlerApplied = 0;
constexpr int32_t kHandlerMalformed = -1;  // bad size, slot out of range, empty slot
constexpr int32_t kHandlerStopped = 1;     // ended early without applying the whole record

// The label colour of every item of an item grid.
constexpr vexel::engine::GuiColor kItemCountColour{255, 255, 0, 255};

// The GUI folder of the engine configuration followed by the layout's file
// name.
std::string dialogLayoutPath(const char* file);

// Looks a control up by name and stores it into the reference when it is a
// T; a missing name leaves the reference null (the lookup logs it), a
// control of another type too.
template <class T>
T* bindControl(vexel::engine::CDlgBase& dialog, const char* name, vexel::utils::AutoRef<T>& ref) {
    ref = dynamic_cast<T*>(dialog.GetDlgCtrl(name));
    return ref.get();
}

// Page tabs named by a pattern with one %d (0 .. count - 1): bound, the
// first checked and brought to the front, the others unchecked.
void bindPageTabs(vexel::engine::CDlgBase& dialog, const char* pattern,
                  vexel::utils::AutoRef<vexel::engine::GUI_checkbox>* tabs, int32_t count);
// Checks tab `page` (brought to the front) and unchecks the others.
void checkPageTab(vexel::utils::AutoRef<vexel::engine::GUI_checkbox>* tabs, int32_t count, int32_t page);
// An item grid turned to a page: emptied, the page's tab checked, every
// cell unlocked and the grid laid out again with `cells` cells (the grid
// may be null; the tabs are still checked).
void turnItemPage(vexel::engine::GUI_cell* grid, vexel::utils::AutoRef<vexel::engine::GUI_checkbox>* tabs,
                  int32_t tabCount, int32_t page, int32_t cells);
// The index of the tab that is the widget, -1 when none is.
int32_t pageTabOf(const vexel::utils::AutoRef<vexel::engine::GUI_checkbox>* tabs, int32_t count,
                  const vexel::engine::Widget* widget);

// An item grid: items may be dragged out and dropped onto it, may be
// selected, nothing selected, count labels yellow.
void setUpItemGrid(vexel::engine::GUI_cell* grid);

// True when the event is a click on the dialog's close button.
bool isCloseButtonClick(const vexel::engine::CDlgBase& dialog, const vexel::engine::GuiQueuedEvent& event);

// The widget a drag event names as its source (its first data word is the
// widget's handle, never a pointer); null when the widget is gone.
vexel::engine::Widget* dragSourceWidget(const vexel::engine::GuiQueuedEvent& event);

// What the count label of an item shows: the stack count of stackable
// kinds with a stack limit above 1, the uses counter of uses-counter kinds;
// nothing (false) for others.
bool itemCellCount(const tarrow::Item& item, const ItemInfoClient& info, int32_t& count);

// Shows an item record at a grid index: an empty record removes the item
// (and the selection when it was the selected index); otherwise the icon
// with its count, the star text of equipment, and the lock overlay when
// `locked` (the item then cannot be dragged).
void showItemInCell(vexel::engine::GUI_cell* grid, int32_t index, const tarrow::Item& item, bool locked);

// Calls ItemManager[function](args...) under the Lua call guard; an error
// is logged with the caller's name. The answer is the boolean the function
// returned; nothing when the table or the function is missing, the call
// failed or it returned no boolean.
std::optional<bool> callItemManager(const char* caller, const char* function, std::initializer_list<int32_t> args);

// The index of the widget among the grid's items, -1 when it is none of
// them.
int32_t hoveredItemIndex(const vexel::engine::GUI_cell* grid, const vexel::engine::Widget* widget);
// The prompt of an owned item into `prompt`; false when none was built.
bool buildItemPrompt(const tarrow::Item& item, vexel::engine::QePrompt& prompt);

// Shift (engine keys 115 and 116) held, as the GUI's view sees the keys.
bool isShiftHeld();

}  // namespace game
