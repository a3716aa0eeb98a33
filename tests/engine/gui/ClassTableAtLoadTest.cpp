#include "engine/gui/GuiClasses.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, GuiRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillGuiEngineClasses},
                           {"GUI_label", "GUI_button", "GUI_statictext", "GUI_checkbox", "GUI_window", "GUIVNode_button"});
}

}  // namespace
}  // namespace ferro::test
