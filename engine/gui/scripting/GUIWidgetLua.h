#pragma once
// The script handle of a widget, Lua class "GUIWidget", and its typed member
// families ("ListBox_", "Edit_", "EditLog_", "ScrollBar_", "Cell_",
// "CheckBox_", "Progressbar_"), which act only on their own class and answer
// neutral values for others.
//
// A handle never keeps its widget alive and never dangles: it holds the
// widget's number from the handle table and reads as empty once the widget
// is destroyed. Every member but "IsValid" (and ==) raises a Lua error on an
// empty or stale handle, so a script that keeps a handle past its dialog
// gets an error instead of touching freed memory. For the same reason
// "GetCtrlRect" and "GetCtrlAlign" give a proxy (Lua class "GUICtrlRect",
// fields x, y, z, w as a "Vector4i" has them) that finds the dialog's record
// again on every access; writing it changes the record.
#include <cstdint>

#include "engine/gui/widgets/Widget.h"

struct lua_State;

namespace vexel::engine {

struct GUIWidget {
    GUIWidget() = default;
    explicit GUIWidget(Widget* widget) : _hWidget(widget ? widget->getHandle() : 0) {}
    // The live widget, or null when the handle is empty or stale.
    Widget* widget() const { return Widget::fromHandle(_hWidget); }
    bool operator==(const GUIWidget& other) const { return _hWidget == other._hWidget; }

    uint32_t _hWidget = 0;
};

// The record field a GUICtrlRect proxy stands for.
struct GUICtrlRect {
    uint32_t _hWidget = 0;
    bool _bAlign = false;  // false: the layout rectangle; true: the alignment
};

// Creates the global table "EDITMODE" anew, then binds "GUICtrlRect" and
// "GUIWidget" in the global table of `L`, and installs the handle maker the
// dialogs hand to "lua_createPromptInfo". "Vector4i" must be bound already.
void registerGUIWidgetLua(lua_State* L);

}  // namespace vexel::engine
