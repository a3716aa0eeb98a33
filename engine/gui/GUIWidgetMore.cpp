// The "GUIWidget" members of the grid, list and log controls.
#include "engine/gui/GUIWidgetMore.h"

namespace vexel::engine::guiwidget {

void bindMoreMembers(luabind::class_<GUIWidget>&) {}

}  // namespace vexel::engine::guiwidget
