// The "GUIWidget" members of the grid, list and log controls. Each acts only
// on its own class and answers a neutral value for any other widget.
#include "engine/gui/scripting/GUIWidgetMore.h"

#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::engine::guiwidget {

using math::ivec4;

namespace {

// A vector's default is not all zeros: neutral answers are built here.
ivec4 zeroVector() {
    ivec4 v;
    for (auto& x : v.m) x = 0;
    return v;
}

// Every component is assigned, so the vector's nonzero default cannot show through. The order red,
// green, blue, alpha is the one the color setters below read, so a color can be read from one list
// and assigned to another unchanged.
ivec4 toVector(const GuiColor& c) {
    ivec4 v;
    v.m[0] = c.r;
    v.m[1] = c.g;
    v.m[2] = c.b;
    v.m[3] = c.a;
    return v;
}

// --- list box -----------------------------------------------------------------------

int32_t listSelect(const GUIWidget& h) {
    // The 0 for a widget of another class looks the same as a list box whose getSelect answers 0,
    // so a script cannot use this number to tell the two apart.
    auto* l = as<GUI_listbox>(h);
    return l ? l->getSelect() : 0;
}
void setListSelect(GUIWidget& h, int32_t index) {
    if (auto* l = as<GUI_listbox>(h)) l->select(index, false);
}
int32_t listCount(GUIWidget& h) {
    auto* l = as<GUI_listbox>(h);
    return l ? l->getCount() : 0;
}
void listAdd(GUIWidget& h, const std::string& text) {
    if (auto* l = as<GUI_listbox>(h)) l->addItem(text.c_str());
}
// Indices go to the control exactly as the script gives them. Nothing here shifts from Lua's habit
// of counting from 1: a script's 0 arrives as 0.
void listDel(GUIWidget& h, int32_t index) {
    if (auto* l = as<GUI_listbox>(h)) l->delItem(index);
}
void listChange(GUIWidget& h, int32_t index, const std::string& text) {
    if (auto* l = as<GUI_listbox>(h)) l->setItemText(index, text.c_str());
}
void listInsert(GUIWidget& h, int32_t index, const std::string& text) {
    if (auto* l = as<GUI_listbox>(h)) l->insertItem(index, text.c_str());
}
void listClear(GUIWidget& h) {
    if (auto* l = as<GUI_listbox>(h)) l->clearItem();
}
// Two cases share the empty answer: the widget is no list box, or getText answers null for this
// index. The null test is needed because a std::string cannot be built from null.
std::string listText(GUIWidget& h, int32_t index) {
    auto* l = as<GUI_listbox>(h);
    const char* text = l ? l->getText(index) : nullptr;
    return text ? text : "";
}
// Goes through listText so that a selection without text gives an empty string instead of a null
// pointer. The selected index is not checked here.
std::string listSelectCap(GUIWidget& h) {
    auto* l = as<GUI_listbox>(h);
    return l ? listText(h, l->getSelect()) : "";
}
void listShowScrollBar(GUIWidget& h, bool on) {
    if (auto* l = as<GUI_listbox>(h)) l->showScrollBar(on);
}
// A null scroll bar turns into a handle with number 0, for which "IsValid" answers false and other
// members raise an error. The handle getters of the log box and the grid below do the same.
GUIWidget listScrollBar(GUIWidget& h) {
    auto* l = as<GUI_listbox>(h);
    return GUIWidget(l ? l->getScrollBar() : nullptr);
}
void listScrollPos(GUIWidget& h, int32_t position) {
    if (auto* l = as<GUI_listbox>(h)) l->setScrollPosition(position, false);
}
bool listAutoSelColor(const GUIWidget& h) {
    auto* l = as<GUI_listbox>(h);
    return l && l->isAutoSelectColor();
}
void setListAutoSelColor(GUIWidget& h, bool on) {
    if (auto* l = as<GUI_listbox>(h)) l->setAutoSelectColor(on);
}
// The vector is a copy. A script that changes one component of it changes nothing in the list box;
// it has to assign the whole vector back to the property.
ivec4 listSelColor(const GUIWidget& h) {
    auto* l = as<GUI_listbox>(h);
    return l ? toVector(l->getSelColor()) : zeroVector();
}
void setListSelColor(GUIWidget& h, const ivec4& c) {
    if (auto* l = as<GUI_listbox>(h)) l->setSelColor(c.m[0], c.m[1], c.m[2], c.m[3]);
}
ivec4 listUnselColor(const GUIWidget& h) {
    auto* l = as<GUI_listbox>(h);
    return l ? toVector(l->getUnselColor()) : zeroVector();
}
void setListUnselColor(GUIWidget& h, const ivec4& c) {
    if (auto* l = as<GUI_listbox>(h)) l->setUnselColor(c.m[0], c.m[1], c.m[2], c.m[3]);
}
// Colors a single item by index, whereas the two properties above set colors for the list box as a
// whole.
void listSetItemColor(GUIWidget& h, int32_t index, const ivec4& c) {
    if (auto* l = as<GUI_listbox>(h)) l->setItemColor(index, c.m[0], c.m[1], c.m[2], c.m[3]);
}
// Starting from zeros gives the neutral answer for other widgets, and also keeps the vector's
// nonzero default out of any component that getItemColor leaves unwritten.
ivec4 listGetItemColor(GUIWidget& h, int32_t index) {
    ivec4 v = zeroVector();
    if (auto* l = as<GUI_listbox>(h)) l->getItemColor(index, v.m[0], v.m[1], v.m[2], v.m[3]);
    return v;
}

// --- log box ------------------------------------------------------------------------

bool logAutoScroll(const GUIWidget& h) {
    auto* l = as<GUI_editlog>(h);
    return l && l->isAutoScroll();
}
void setLogAutoScroll(GUIWidget& h, bool on) {
    if (auto* l = as<GUI_editlog>(h)) l->setAutoScroll(on);
}
void logShowScrollBar(GUIWidget& h, bool on) {
    if (auto* l = as<GUI_editlog>(h)) l->showScrollBar(on);
}
GUIWidget logScrollBar(GUIWidget& h) {
    auto* l = as<GUI_editlog>(h);
    return GUIWidget(l ? l->peekScrollBar() : nullptr);
}
// Scripts choose only the text; the remaining arguments are the same for every line added this
// way.
void logAddLine(GUIWidget& h, const std::string& text) {
    if (auto* l = as<GUI_editlog>(h)) l->addLineA(text.c_str(), true, nullptr, -1, -1, -1);
}
int32_t logMaxLine(const GUIWidget& h) {
    auto* l = as<GUI_editlog>(h);
    return l ? l->maxLines : 0;
}
// Stores the number straight in the control's field. There is no range check here, and no call
// that would trim lines the log already holds.
void setLogMaxLine(GUIWidget& h, int32_t n) {
    if (auto* l = as<GUI_editlog>(h)) l->maxLines = n;
}

// --- cell grid ----------------------------------------------------------------------

bool cellCanDrag(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c && c->getDragPermission();
}
// Uses the grid's lockAll, which is a different method from the lockAllItems behind
// "Cell_LockAll". Keep the two apart when changing either.
void setCellCanDrag(GUIWidget& h, bool on) {
    if (auto* c = as<GUI_cell>(h)) c->lockAll(on);
}
// Anything that is not a grid counts as locked: nothing can be taken from it.
bool cellIsLocked(GUIWidget& h, int32_t index) {
    auto* c = as<GUI_cell>(h);
    return c ? c->isLocked(index) : true;
}
// The drag flag counts only when locking. With lock false it is ignored, so a script may pass
// either value there.
void cellLock(GUIWidget& h, int32_t index, bool lock, bool mayDrag) {
    auto* c = as<GUI_cell>(h);
    if (!c) return;
    if (lock)
        c->lock(index, mayDrag);
    else
        c->unlock(index);
}
// Same rule as cellLock, applied to the whole grid: the drag flag is read only on the locking
// branch.
void cellLockAll(GUIWidget& h, bool lock, bool mayDrag) {
    auto* c = as<GUI_cell>(h);
    if (!c) return;
    if (lock)
        c->lockAllItems(mayDrag);
    else
        c->unlockAll();
}
int32_t cellItemCount(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getCount() : 0;
}
void setCellItemCount(GUIWidget& h, int32_t n) {
    if (auto* c = as<GUI_cell>(h)) c->setCount(n);
}
// Rows and columns are bound with a getter alone, so scripts can read "Cell_Row" and "Cell_Col"
// but not assign them.
int32_t cellRow(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getRows() : 0;
}
int32_t cellCol(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getColumns() : 0;
}
int32_t cellItemWidth(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getItemWidth() : 0;
}
// The grid takes width and height together, so the height is read back and passed along. Setting
// width 40 on a grid of 32 by 32 items calls setItemSize(40, 32).
void setCellItemWidth(GUIWidget& h, int32_t w) {
    if (auto* c = as<GUI_cell>(h)) c->setItemSize(w, c->getItemHeight());
}
int32_t cellItemHeight(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getItemHeight() : 0;
}
// Mirrors the width setter. A script that sets both makes two calls and passes through a mixed
// size: 32 by 32 becomes 40 by 32 and then 40 by 48.
void setCellItemHeight(GUIWidget& h, int32_t v) {
    if (auto* c = as<GUI_cell>(h)) c->setItemSize(c->getItemWidth(), v);
}
int32_t cellRowSpacing(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getRowSpace() : 0;
}
void setCellRowSpacing(GUIWidget& h, int32_t v) {
    if (auto* c = as<GUI_cell>(h)) c->setRowSpace(v);
}
int32_t cellColSpacing(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getColSpace() : 0;
}
void setCellColSpacing(GUIWidget& h, int32_t v) {
    if (auto* c = as<GUI_cell>(h)) c->setColSpace(v);
}
int32_t cellFrameWidth(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getFrameWidth() : 0;
}
// Like the item size, the frame size is set as a pair, so the other dimension has to come from the
// grid or it would be lost.
void setCellFrameWidth(GUIWidget& h, int32_t v) {
    if (auto* c = as<GUI_cell>(h)) c->setFrameSize(v, c->getFrameHeight());
}
int32_t cellFrameHeight(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getFrameHeight() : 0;
}
void setCellFrameHeight(GUIWidget& h, int32_t v) {
    if (auto* c = as<GUI_cell>(h)) c->setFrameSize(c->getFrameWidth(), v);
}
void cellShowScrollBar(GUIWidget& h, bool on) {
    if (auto* c = as<GUI_cell>(h)) c->showScrollBar(on);
}
GUIWidget cellScrollBar(GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return GUIWidget(c ? c->getScrollBar() : nullptr);
}
bool cellShowSelect(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c && c->isShowSelect();
}
void setCellShowSelect(GUIWidget& h, bool on) {
    if (auto* c = as<GUI_cell>(h)) c->showSelect(on);
}
int32_t cellSelect(const GUIWidget& h) {
    auto* c = as<GUI_cell>(h);
    return c ? c->getSelect() : 0;
}
void setCellSelect(GUIWidget& h, int32_t index) {
    if (auto* c = as<GUI_cell>(h)) c->select(index);
}
// Turns an icon number into an image through the function installed in the dialog manager and puts
// it in the cell. Scripts get no result, so a failure at any step goes unreported.
void cellSetItem(GUIWidget& h, int32_t index, int32_t iconId) {
    auto* c = as<GUI_cell>(h);
    // The function pointer may be unset, which is why it is tested before the call along with the
    // grid.
    CDlgMgr::GetIconFn getIcon = CDlgMgr::getInstance()->_pfnGetIcon;
    if (!c || !getIcon) return;
    // The icon function receives this array next to the number, and its entries become the image's
    // rectangle as x, y, width, height. The zeros keep the rectangle defined even if the function
    // writes nothing.
    int32_t r[4] = {0, 0, 0, 0};
    basic::l3Image* image = getIcon(iconId, r);
    // An unknown icon, answered as null, does not empty the cell: setItemImage is skipped and the
    // cell keeps what it had. Use cellRemoveItem to empty it.
    if (image) c->setItemImage(image, GuiRect{r[0], r[1], r[2], r[3]}, 0, false, index, GuiRect{-1, -1, -1, -1}, 0);
}
void cellRemoveItem(GUIWidget& h, int32_t index) {
    if (auto* c = as<GUI_cell>(h)) c->removeItem(index);
}
void cellClearItem(GUIWidget& h) {
    if (auto* c = as<GUI_cell>(h)) c->clearItem();
}
// The three text members reach three different grid methods: LT sets the label, RT the text and RB
// the count text. Swapping the calls would still compile, since their parameters look alike.
void cellTextLT(GUIWidget& h, int32_t index, const std::string& text) {
    if (auto* c = as<GUI_cell>(h)) c->setItemLabel(index, text.c_str());
}
void cellTextRT(GUIWidget& h, int32_t index, const std::string& text) {
    if (auto* c = as<GUI_cell>(h)) c->setItemText(index, text.c_str());
}
void cellTextRB(GUIWidget& h, int32_t index, const std::string& text) {
    if (auto* c = as<GUI_cell>(h)) c->setItemCountText(index, text.c_str());
}
// The item is itself a widget, so the result works with the common "GUIWidget" members too. A
// missing item gives an empty handle.
GUIWidget cellGetItem(GUIWidget& h, int32_t index) {
    auto* c = as<GUI_cell>(h);
    return GUIWidget(c ? c->getItem(index) : nullptr);
}
// Walks from grid to item to icon and answers null as soon as one of them is missing, so the two
// callers below need a single test. cellGetIcon turns null into an empty handle; cellSetShine does
// nothing.
Widget* cellIcon(GUIWidget& h, int32_t index) {
    auto* c = as<GUI_cell>(h);
    GUI_cell_data* item = c ? c->getItem(index) : nullptr;
    return item ? item->getIcon() : nullptr;
}
GUIWidget cellGetIcon(GUIWidget& h, int32_t index) { return GUIWidget(cellIcon(h, index)); }
// Switching off passes a null shader name. The shader the icon had before is not remembered, so on
// followed by off does not bring it back.
void cellSetShine(GUIWidget& h, int32_t index, bool on) {
    if (Widget* icon = cellIcon(h, index)) icon->setShader(on ? "gui_teambutton" : nullptr);
}

}  // namespace

// Extends the caller's class object in place, since property and def return the same object; the
// result of the chain can therefore be dropped. The caller must bind the class only after this
// returns. A property given just one function is read-only in Lua, and a new member needs a
// function that takes the handle as its first parameter.
void bindMoreMembers(luabind::class_<GUIWidget>& widget) {
    widget.property("ListBox_Select", &listSelect, &setListSelect)
        .def("ListBox_GetItemCount", &listCount)
        .def("ListBox_AddItem", &listAdd)
        .def("ListBox_DelItem", &listDel)
        .def("ListBox_ChangeItem", &listChange)
        .def("ListBox_InsertItem", &listInsert)
        .def("ListBox_ClearItem", &listClear)
        .def("ListBox_SelectCap", &listSelectCap)
        .def("ListBox_GetText", &listText)
        .def("ListBox_SetScrollBarOn", &listShowScrollBar)
        .def("ListBox_GetScrollBar", &listScrollBar)
        .def("ListBox_SetScrollPos", &listScrollPos)
        .property("ListBox_AutoChangeSelColor", &listAutoSelColor, &setListAutoSelColor)
        .property("ListBox_SelColor", &listSelColor, &setListSelColor)
        .property("ListBox_UnselColor", &listUnselColor, &setListUnselColor)
        .def("ListBox_SetItemColor", &listSetItemColor)
        .def("ListBox_GetItemColor", &listGetItemColor)
        .property("EditLog_AutoScroll", &logAutoScroll, &setLogAutoScroll)
        .def("EditLog_ShowScrollBar", &logShowScrollBar)
        .def("EditLog_GetScrollBar", &logScrollBar)
        .def("EditLog_AddLine", &logAddLine)
        .property("EditLog_MaxLine", &logMaxLine, &setLogMaxLine)
        .property("Cell_CanDrag", &cellCanDrag, &setCellCanDrag)
        .def("Cell_IsLocked", &cellIsLocked)
        .def("Cell_Lock", &cellLock)
        .def("Cell_LockAll", &cellLockAll)
        .property("Cell_ItemCount", &cellItemCount, &setCellItemCount)
        .property("Cell_Row", &cellRow)
        .property("Cell_Col", &cellCol)
        .property("Cell_ItemWidth", &cellItemWidth, &setCellItemWidth)
        .property("Cell_ItemHeight", &cellItemHeight, &setCellItemHeight)
        .property("Cell_RowSpacing", &cellRowSpacing, &setCellRowSpacing)
        .property("Cell_ColSpacing", &cellColSpacing, &setCellColSpacing)
        .property("Cell_FrameWidth", &cellFrameWidth, &setCellFrameWidth)
        .property("Cell_FrameHeight", &cellFrameHeight, &setCellFrameHeight)
        .def("Cell_ShowScrollBar", &cellShowScrollBar)
        .def("Cell_GetScrollBar", &cellScrollBar)
        .property("Cell_ShowSelect", &cellShowSelect, &setCellShowSelect)
        .property("Cell_Select", &cellSelect, &setCellSelect)
        .def("Cell_SetItem", &cellSetItem)
        .def("Cell_RemoveItem", &cellRemoveItem)
        .def("Cell_ClearItem", &cellClearItem)
        .def("Cell_SetItemTextLT", &cellTextLT)
        .def("Cell_SetItemTextRT", &cellTextRT)
        .def("Cell_SetItemTextRB", &cellTextRB)
        .def("Cell_GetItem", &cellGetItem)
        .def("Cell_GetIcon", &cellGetIcon)
        .def("Cell_SetShine", &cellSetShine);
}

}  // namespace vexel::engine::guiwidget
