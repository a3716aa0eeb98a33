#pragma once
// Registration of the GUI classes with the object factory, each under its
// own name ("Widget", "Container", "Manager", "GUIManager", "GUI_" + type,
// the view nodes). May run more than once; later runs do nothing.
namespace vexel::engine {

void registerGuiClasses();
// Fills the engine class table's rows of the GUI classes built here
// (the controls "GUI_" + type and the view nodes), so the
// engine's start-up registers them in the table's order.
void fillGuiEngineClasses();

}  // namespace vexel::engine
