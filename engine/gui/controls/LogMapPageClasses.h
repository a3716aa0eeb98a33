#pragma once
// Registration of the log box, the map view with its markers and the page
// bar (and their view nodes): with the object factory by name, and in their
// rows of the engine class table. registerGuiClasses registers them with
// the rest of the GUI.
namespace vexel::engine {

void registerLogMapPageClasses();
void fillLogMapPageEngineClasses();

}  // namespace vexel::engine
