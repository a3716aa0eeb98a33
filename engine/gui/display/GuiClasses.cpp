/*
 * Ties the GUI widget and view node types to their class names in two places: the object factory,
 * through registerGuiClasses, and the engine class table, through fillGuiEngineClasses. In both,
 * widgets get the plain object's script interface and view nodes the text node's. The table filler
 * is handed over during static initialization, while the factory registration waits for a call.
 */
#include "engine/gui/display/GuiClasses.h"

#include "engine/gui/display/ControlViews.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/controls/ListCellClasses.h"
#include "engine/gui/controls/LogMapPageClasses.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/textboxes/ScrollEditClasses.h"
#include "engine/gui/widgets/Window.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/server/KernelApi.h"
#include "kernel/objects/ScriptInterface.h"

namespace vexel::engine {

namespace {

// Short names for the list below.
template <class T>
void add(const char* name) {
    registerGuiClass<T>(name);
}
template <class T>
void addView(const char* name) {
    registerGuiView<T>(name);
}

}  // namespace

void registerGuiClasses() {
    registerScrollEditClasses();
    registerListCellClasses();
    registerLogMapPageClasses();
    registerControlViews();
    add<Widget>("Widget");
    add<Container>("Container");
    add<Manager>("Manager");
    add<GUI_label>("GUI_label");
    add<GUI_button>("GUI_button");
    add<GUI_statictext>("GUI_statictext");
    add<GUI_checkbox>("GUI_checkbox");
    add<GUI_window>("GUI_window");
    add<GUIManager>("GUIManager");
    addView<NodeContainerV>("NodeContainerV");
    addView<GUIVNode_desktop>("GUIVNode_desktop");
    addView<GUIVNode_label>("GUIVNode_label");
    addView<GUIVNode_button>("GUIVNode_button");
    addView<GUIVNode_statictext>("GUIVNode_statictext");
    addView<GUIVNode_window>("GUIVNode_window");
    addView<GUIVNode_listview_item>("GUIVNode_listview_item");
    registerPopMenuClasses();
}

// Widget, Container, Manager and GUIManager get no row here, although registerGuiClasses registers
// them; a new control or view type listed in one function is not picked up by the other.
void fillGuiEngineClasses() {
    kernel::ScriptInterfaceBase* plain = kernel::l3Object_ScriptInterface::instance();
    setEngineClass<GUI_label>("GUI_label", plain);
    setEngineClass<GUI_button>("GUI_button", plain);
    setEngineClass<GUI_statictext>("GUI_statictext", plain);
    setEngineClass<GUI_checkbox>("GUI_checkbox", plain);
    setEngineClass<GUI_window>("GUI_window", plain);
    kernel::ScriptInterfaceBase* text = Ntextsegment::Ntextsegment_ScriptInterface::instance();
    setEngineClass<NodeContainerV>("NodeContainerV", text);
    setEngineClass<GUIVNode_desktop>("GUIVNode_desktop", text);
    setEngineClass<GUIVNode_label>("GUIVNode_label", text);
    setEngineClass<GUIVNode_button>("GUIVNode_button", text);
    setEngineClass<GUIVNode_statictext>("GUIVNode_statictext", text);
    setEngineClass<GUIVNode_window>("GUIVNode_window", text);
    setEngineClass<GUIVNode_listview_item>("GUIVNode_listview_item", text);
}

namespace {
// Its constructor runs as a static initializer, so nothing has to call the filler by name. In a
// static library the linker must keep this object file, or the rows are not handed over.
const EngineClassFillAtLoad g_fillAtLoad(&fillGuiEngineClasses);
}  // namespace

}  // namespace vexel::engine
