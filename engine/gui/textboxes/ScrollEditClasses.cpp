/*
 * Makes the scroll bar, progress bar, edit box and edit view node available by name, first to the
 * object factory and then, through a load-time hook, in the engine class table.
 */
#include "engine/gui/textboxes/ScrollEditClasses.h"

#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/EditView.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

// Manager::createWidget puts "GUI_" before the type it is given, so type "edit" reaches the class
// entered here as "GUI_edit".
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
    setEngineClass<GUIVNode_edit>("GUIVNode_edit", Ntextsegment::Ntextsegment_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillScrollEditEngineClasses);
}  // namespace

}  // namespace vexel::engine
