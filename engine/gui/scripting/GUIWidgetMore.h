#pragma once
// Shared pieces of the "GUIWidget" binding (GUIWidgetLua.cpp) and its
// members for the grid, list and log controls (GUIWidgetMore.cpp).
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "library/luabind/luabind.h"

namespace vexel::engine::guiwidget {

// The handle's widget; raises a Lua error (through a C++ exception that the
// binding turns into one) when the handle is empty or stale.
Widget* live(const GUIWidget& handle);

// The widget as T, or null when it is of another class. Empty and stale
// handles raise the error of live().
template <class T>
T* as(const GUIWidget& handle) {
    return dynamic_cast<T*>(live(handle));
}

// Adds the "ListBox_", "EditLog_" and "Cell_" members.
void bindMoreMembers(luabind::class_<GUIWidget>& widget);

}  // namespace vexel::engine::guiwidget
