/*
 * Registers the scroll bar, progress bar and edit controls and the edit view node with the object
 * factory, and supplies their engine class table rows. A static object hands over the fill
 * function at load; registration waits for a call.
 */
#include "engine/gui/ScrollEditClasses.h"

#include "engine/gui/EditBox.h"
#include "engine/gui/EditView.h"
#include "engine/gui/GuiClasses.h"
#include "engine/gui/ScrollBar.h"
#include "engine/nodes/Ntextsegment.h"
#include "engine/scene/EngineClasses.h"
#include "kernel/KernelApi.h"
#include "kernel/ScriptInterface.h"

namespace vexel::engine {

void registerScrollEditClasses() {
    registerGuiClass<GUI_scrollbar>("GUI_scrollbar");
    registerGuiClass<GUI_progressbar>("GUI_progressbar");
    registerGuiClass<GUI_edit>("GUI_edit");
    registerGuiView<GUIVNode_edit>("GUIVNode_edit");
}

void fillScrollEditEngineClasses() {
    kernel::ScriptInterfaceBase* plain = kernel::l3Object_ScriptInterface::instance();
    setEngineClass<GUI_scrollbar>("GUI_scrollbar", plain);
    setEngineClass<GUI_progressbar>("GUI_progressbar", plain);
    setEngineClass<GUI_edit>("GUI_edit", plain);
    // The view node takes the script interface of Ntextsegment, while the three controls share the
    // plain object one.
    setEngineClass<GUIVNode_edit>("GUIVNode_edit", Ntextsegment::Ntextsegment_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillScrollEditEngineClasses);
}  // namespace

}  // namespace vexel::engine
