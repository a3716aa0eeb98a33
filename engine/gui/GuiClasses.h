#pragma once
// Registration of the GUI classes with the object factory, each under its
// own name ("Widget", "Container", "Manager", "GUI_" + type). May run more
// than once; later runs do nothing.
namespace vexel::engine {

void registerGuiClasses();

}  // namespace vexel::engine
