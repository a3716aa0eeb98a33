/*
 * Ties five GUI class names to their C++ types along two separate routes: create and destroy
 * functions handed to the kernel, and entries set in the engine class table. The two lists are
 * kept in step by hand.
 */
#include "engine/gui/controls/ListCellClasses.h"

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

template <class T>
void add(const char* name) {
    // Nothing checks the name against T, so a mismatched pair still compiles.
    kernel::l3Kernel_RegisterClass(name, &createEngineObject<T>, &destroyEngineObject<T>,
                                   kernel::l3Object_ScriptInterface::instance());
}

}  // namespace

void registerListCellClasses() {
    add<GUI_cell>("GUI_cell");
    add<GUI_cell_data>("GUI_cell_data");
    add<GUI_listbox>("GUI_listbox");
    add<GUI_listview>("GUI_listview");
    add<GUI_listview_item>("GUI_listview_item");
}

void fillListCellEngineClasses() {
    kernel::ScriptInterfaceBase* plain = kernel::l3Object_ScriptInterface::instance();
    setEngineClass<GUI_cell>("GUI_cell", plain);
    setEngineClass<GUI_cell_data>("GUI_cell_data", plain);
    setEngineClass<GUI_listbox>("GUI_listbox", plain);
    setEngineClass<GUI_listview>("GUI_listview", plain);
    setEngineClass<GUI_listview_item>("GUI_listview_item", plain);
}

namespace {
// Constructed during static initialisation, when globals in other source files may not exist yet.
const EngineClassFillAtLoad g_fillAtLoad(&fillListCellEngineClasses);
}  // namespace

}  // namespace vexel::engine
