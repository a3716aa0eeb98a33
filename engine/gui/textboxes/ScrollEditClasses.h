#pragma once
// Registration of the scroll bar, progress bar and edit box classes (and the
// edit box's view node): with the object factory by name, and in their rows
// of the engine class table. registerGuiClasses registers them with the
// rest of the GUI.
namespace vexel::engine {

void registerScrollEditClasses();
void fillScrollEditEngineClasses();

}  // namespace vexel::engine
