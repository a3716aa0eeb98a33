#pragma once
// Registration of the cell grid and list classes (GUI_cell, GUI_cell_data,
// GUI_listbox, GUI_listview, GUI_listview_item): with the object factory by
// name, and in their rows of the engine class table. registerGuiClasses
// registers them with the rest of the GUI.
namespace vexel::engine {

void registerListCellClasses();
void fillListCellEngineClasses();

}  // namespace vexel::engine
