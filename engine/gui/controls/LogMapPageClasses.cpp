/*
 * Two separate steps make the four widgets and their four view nodes usable. A static object is
 * handed the class table fill while the program loads, whereas the factory names wait until
 * registerLogMapPageClasses is called. The names are plain strings repeated in both functions, so
 * a class that is renamed or added has to change in each.
 */
#include "engine/gui/controls/LogMapPageClasses.h"

#include "engine/gui/controls/MapView.h"
#include "engine/gui/controls/PageBar.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

void registerLogMapPageClasses() {
    registerGuiClass<GUI_editlog>("GUI_editlog");
    registerGuiClass<GUI_dotmap>("GUI_dotmap");
    registerGuiClass<GUI_dot>("GUI_dot");
    registerGuiClass<GUI_pagebar>("GUI_pagebar");
    registerGuiView<GUIVNode_editlog>("GUIVNode_editlog");
    registerGuiView<GUIVNode_dotmap>("GUIVNode_dotmap");
    registerGuiView<GUIVNode_dot>("GUIVNode_dot");
    registerGuiView<GUIVNode_pagebar>("GUIVNode_pagebar");
}

void fillLogMapPageEngineClasses() {
    kernel::ScriptInterfaceBase* plain = kernel::l3Object_ScriptInterface::instance();
    setEngineClass<GUI_editlog>("GUI_editlog", plain);
    setEngineClass<GUI_dotmap>("GUI_dotmap", plain);
    setEngineClass<GUI_dot>("GUI_dot", plain);
    setEngineClass<GUI_pagebar>("GUI_pagebar", plain);
    kernel::ScriptInterfaceBase* text = Ntextsegment::Ntextsegment_ScriptInterface::instance();
    setEngineClass<GUIVNode_editlog>("GUIVNode_editlog", text);
    setEngineClass<GUIVNode_dotmap>("GUIVNode_dotmap", text);
    setEngineClass<GUIVNode_dot>("GUIVNode_dot", text);
    setEngineClass<GUIVNode_pagebar>("GUIVNode_pagebar", text);
}

namespace {
// Built during static initialisation, whose order between source files is not fixed: whatever runs
// from here cannot count on another file's globals being ready.
const EngineClassFillAtLoad g_fillAtLoad(&fillLogMapPageEngineClasses);
}  // namespace

}  // namespace vexel::engine
