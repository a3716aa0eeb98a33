#pragma once
// Small pieces the grid and list controls share: the click clock, a
// rounding-up division for pointer-to-slot arithmetic, the one-rectangle
// image of every visual state, counted slots for textures and images, and
// the companion scroll bar a control makes for itself.
#include <cstdint>

#include "engine/gui/controls/ScrollBar.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

// The GUI's millisecond clock as the unsigned 32-bit value click timing
// compares (differences survive the wrap).
uint32_t guiNowMs();

// Ceiling of a / b for b > 0 and any a (rounds towards +infinity).
constexpr int32_t ceilDiv(int32_t a, int32_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The same source rectangle in all four visual states.
void setAllStateRects(Widget* widget, const GuiRect& source);

// Replaces a counted pointer: the new value retained, the old one released.
template <class T>
void replaceCounted(T*& slot, T* value) {
    if (value == slot) return;
    if (value) value->retain();
    if (slot) kernel::l3Kernel_ReleaseObject(slot);
    slot = value;
}

// A scroll bar for `owner`, made by the owner's manager under `parent` and
// named after the owner ("<name>_scrollbar", unnamed when the owner has no
// name), at `rect`, window layer 3, with the owner as its owner. Null
// without a manager or when the widget cannot be made.
GUI_scrollbar* makeCompanionScrollBar(Widget* owner, Container* parent, const GuiRect& rect);

}  // namespace vexel::engine
