#pragma once
// Registration of the GUI classes with the object factory, each under its
// own name ("Widget", "Container", "Manager", "GUI_" + type). May run more
// than once; later runs do nothing.
namespace vexel::engine {

void registerGuiClasses();
// Fills the engine class table's rows of the GUI classes built here
// ("GUI_label", "GUI_button", "GUI_statictext", "GUI_checkbox"), so the
// engine's start-up registers them in the table's order.
void fillGuiEngineClasses();

}  // namespace vexel::engine
