/*
 * Handles a label's clicks, hypertext and hover, and sets the initial state of labels and static
 * texts. A press on an enabled label takes the capture; the matching release gives it back and
 * either reports the link or becomes a click.
 */
#include "engine/gui/controls/Controls.h"

#include "engine/gui/widgets/Container.h"
#include "engine/gui/widgets/Manager.h"

namespace vexel::engine {

GUI_label::GUI_label() {
    ellipsis_ = false;
    state_ = kStateDisable;
    enabled_ = false;
    stateColorSwitch_ = true;
}

int32_t GUI_label::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!isVisible()) return kInputNotHandled;
    WidgetRef keep(this);

    if (manager && manager->getCapture() == this) {
        if (kind == kInputButtonUp) {
            manager->setCapture(nullptr);
            if (hitTest(data2)) {
                if (hasHyperText_) {
                    // A link is reported by the parent, which is handed the text first, so that
                    // whoever receives the event can read it there; a label without a parent
                    // reports itself.
                    Widget* sender = this;
                    if (Container* parent = getParent()) {
                        parent->setHyperText(hyperText_.c_str());
                        sender = parent;
                    }
                    manager->postEvent(GUIEVENT_HYPERTEXT, data1, data2, sender);
                } else if (enabled_) {
                    postClick(data1, data2, data1, manager);
                }
            }
        }
        return kInputHandled;
    }

    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;

    if (kind == kInputButtonDown && hitTest(data2)) {
        // Noted before the call, because a listener may replace or remove itself. A disabled label
        // takes the press only when a listener ran, and otherwise leaves it unhandled.
        const bool ran = listener_ != nullptr;
        invokeListener();
        if (enabled_) {
            if (manager) {
                manager->setCapture(this);
                manager->setFocus(this);
                manager->postEvent(GUIEVENT_PRESS, data1, data2, this);
                if (data1 == kMouseLeft) manager->postEvent(GUIEVENT_MOUSELEFTDOWN, 0, data2, this);
                if (data1 == kMouseRight) manager->postEvent(GUIEVENT_MOUSERIGHTDOWN, 0, data2, this);
            }
            return kInputHandled;
        }
        return ran ? kInputHandled : kInputNotHandled;
    }

    if (kind == kInputMouseMove && hasHyperText_ && hitTest(data2)) {
        if (manager) manager->setHover(this, -1, data2);
        return kInputHandled;
    }
    return kInputNotHandled;
}

GUI_statictext::GUI_statictext() {
    setEnable(false);
    alignH_ = 0;
}

}  // namespace vexel::engine
