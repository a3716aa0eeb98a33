/*
 * Provides the click clock, the single-image skin and the companion scroll bar that other controls
 * build on.
 */
#include "engine/gui/controls/ControlSupport.h"

#include <string>

#include "engine/gui/widgets/Manager.h"
#include "kernel/runtime/Time.h"

namespace vexel::engine {

// The cast keeps the low 32 bits, so a span across the wrap stays right: 5 - 0xFFFFFFFB gives 10.
uint32_t guiNowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

void setAllStateRects(Widget* w, const GuiRect& r) {
    w->setNormalImageRect(r.x, r.y, r.w, r.h);
    w->setDisableImageRect(r.x, r.y, r.w, r.h);
    w->setMouseOnImageRect(r.x, r.y, r.w, r.h);
    w->setMouseDownImageRect(r.x, r.y, r.w, r.h);
}

GUI_scrollbar* makeCompanionScrollBar(Widget* owner, Container* parent, const GuiRect& rect) {
    Manager* manager = owner->getManager();
    if (!manager) return nullptr;
    const char* own = owner->getObjectName();
    const std::string name = own && *own ? std::string(own) + "_scrollbar" : std::string();
    Widget* made =
        manager->createWidget("scrollbar", name.empty() ? nullptr : name.c_str(), "", parent, rect, kDefaultWindowLayer);
    auto* bar = dynamic_cast<GUI_scrollbar*>(made);
    if (!bar) {
        // A widget of another class exists by now, so it is destroyed rather than left behind
        // unused.
        if (made) manager->destroyWidget(made);
        return nullptr;
    }
    bar->setOwner(owner);
    return bar;
}

}  // namespace vexel::engine
