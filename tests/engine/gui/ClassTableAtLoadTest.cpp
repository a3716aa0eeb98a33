/*
 * Checks that the class table already has its GUI rows at load time. Each test hands one fill
 * function and a list of row names to expectRowsFilledAtLoad, so a failure points to one group of
 * classes. A control's GUI_ row and its GUIVNode_ row may belong to different groups.
 */
#include "engine/gui/controls/ListCellClasses.h"
#include "engine/gui/controls/LogMapPageClasses.h"
#include "engine/gui/display/ControlViews.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/textboxes/ScrollEditClasses.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, GuiRowsAreFilledBeforeStartUp) {
    // Of these controls just the button has its GUIVNode_ row in the same group.
    expectRowsFilledAtLoad({&vexel::engine::fillGuiEngineClasses},
                           {"GUI_label", "GUI_button", "GUI_statictext", "GUI_checkbox", "GUI_window", "GUIVNode_button"});
}

TEST(ClassTableAtLoad, ScrollAndEditRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillScrollEditEngineClasses}, {"GUI_scrollbar", "GUI_progressbar", "GUI_edit", "GUIVNode_edit"});
}

TEST(ClassTableAtLoad, CellAndListRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillListCellEngineClasses},
                           {"GUI_cell", "GUI_cell_data", "GUI_listbox", "GUI_listview", "GUI_listview_item"});
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, ControlViewRowsAreFilledBeforeStartUp) {
    // The matching GUI_ rows are expected from other fill functions: the checkbox from the first
    // test, the scrollbar and progressbar from the second, the cell, listbox and listview from the
    // third.
    expectRowsFilledAtLoad({&vexel::engine::fillControlViewEngineClasses},
                           {"GUIVNode_scrollbar", "GUIVNode_checkbox", "GUIVNode_cell", "GUIVNode_listbox",
                            "GUIVNode_progressbar", "GUIVNode_listview"});
}

TEST(ClassTableAtLoad, LogMapAndPageRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillLogMapPageEngineClasses},
                           {"GUI_editlog", "GUI_dotmap", "GUI_dot", "GUI_pagebar", "GUIVNode_editlog", "GUIVNode_pagebar"});
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, PopupMenuRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillPopMenuEngineClasses}, {"GUI_popupmenu", "GUIVNode_popupmenu"});
}

}  // namespace
}  // namespace ferro::test
