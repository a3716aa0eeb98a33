#pragma once
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"

// Registration of the GUI classes with the object factory, each under its
// own name ("Widget", "Container", "Manager", "GUIManager", "GUI_" + type,
// the view nodes). May run more than once; later runs do nothing.
namespace vexel::engine {

void registerGuiClasses();
// Fills the engine class table's rows of the GUI classes built here
// (the controls "GUI_" + type and the view nodes), so the
// engine's start-up registers them in the table's order.
void fillGuiEngineClasses();

// Registers a GUI class with the object factory under the name; controls
// answer scripts as plain objects, view nodes as text nodes.
template <class T>
void registerGuiClass(const char* name) {
    kernel::l3Kernel_RegisterClass(name, &createEngineObject<T>, &destroyEngineObject<T>,
                                   kernel::l3Object_ScriptInterface::instance());
}
template <class T>
void registerGuiView(const char* name) {
    kernel::l3Kernel_RegisterClass(name, &createEngineObject<T>, &destroyEngineObject<T>,
                                   Ntextsegment::Ntextsegment_ScriptInterface::instance());
}

}  // namespace vexel::engine
