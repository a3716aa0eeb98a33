/*
 * Gives the kernel's object factory a create and a destroy function for each widget class named
 * here, and fills engine class table rows for the four controls. The fill function is handed over
 * by a static object at load, while registerGuiClasses waits for a call.
 */
#include "engine/gui/GuiClasses.h"

#include "engine/gui/Controls.h"
#include "engine/gui/Manager.h"
#include "engine/scene/EngineClasses.h"
#include "kernel/KernelApi.h"
#include "kernel/ScriptInterface.h"

namespace vexel::engine {

namespace {

// Only the calls below tie a name to its type, so a mismatched pair would compile and create the
// wrong class.
template <class T>
void add(const char* name) {
    kernel::l3Kernel_RegisterClass(name, &createEngineObject<T>, &destroyEngineObject<T>,
                                   kernel::l3Object_ScriptInterface::instance());
}

}  // namespace

void registerGuiClasses() {
    add<Widget>("Widget");
    add<Container>("Container");
    add<Manager>("Manager");
    add<GUI_label>("GUI_label");
    add<GUI_button>("GUI_button");
    add<GUI_statictext>("GUI_statictext");
    add<GUI_checkbox>("GUI_checkbox");
}

void fillGuiEngineClasses() {
    kernel::ScriptInterfaceBase* plain = kernel::l3Object_ScriptInterface::instance();
    setEngineClass<GUI_label>("GUI_label", plain);
    setEngineClass<GUI_button>("GUI_button", plain);
    setEngineClass<GUI_statictext>("GUI_statictext", plain);
    setEngineClass<GUI_checkbox>("GUI_checkbox", plain);
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillGuiEngineClasses);
}  // namespace

}  // namespace vexel::engine
