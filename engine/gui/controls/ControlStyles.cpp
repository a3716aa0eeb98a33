// The check box's style and input, and the static text's style.
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/widgets/Manager.h"
#include "kernel/runtime/Time.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// Style rectangles come from files: sums and differences with them are
// taken wide and brought back within an int.
int32_t narrowed(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool namedStyle(const TiXmlElement* e, const std::string& name) {
    const char* n = e->Attribute("name");
    return n && platform::equalsIgnoreAsciiCase(n, name);
}

}  // namespace

// --- check box -------------------------------------------------------------------------

void GUI_checkbox::applyStyle(const char* name) {
    if (!styleElement_) return;
    const std::string wanted = name ? name : "";
    for (TiXmlElement* e = styleElement_->FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
        if (!namedStyle(e, wanted)) continue;
        if (!applyStyleRender(e)) return;
        if (skinKind_ != kSkinNormal) {
            Widget::applyStyle(wanted.c_str());
            continue;
        }
        styleName_ = wanted;
        applyStyleImage(e);
        // Part 2, checked and disabled, shares the checked image; a style
        // without "dragover" lights a drag with the checked image too.
        GuiRect source[5] = {};
        readStyleRect(e, "checkenable", source[0]);
        readStyleRect(e, "uncheckenable", source[1]);
        readStyleRect(e, "checkenable", source[2]);
        readStyleRect(e, "uncheckdisable", source[3]);
        if (!readStyleRect(e, "dragover", source[4])) source[4] = source[0];
        for (int32_t i = 0; i < 5; ++i) {
            const GuiRect& s = source[i];
            pieces_[i] = GuiRect{0, narrowed((int64_t(rect_.h) - s.h) / 2), s.w, s.h};
            sources_[i] = s;
            computeUV(texRects_[i], s);
        }
        setDirty(true);
    }
}

int32_t GUI_checkbox::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!enabled_ || state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    bool& dragOver = checkFlags_[2];
    if (!manager || manager->getCapture() != this) {
        if (kind == kInputDrop && hitTest(data2)) {
            dragOver = false;
            setDirty(true);
            // The dragged widget travels as a handle; one that names no
            // live widget is stale or forged and posts nothing.
            if (Widget* dragged = Widget::fromHandle(static_cast<uint32_t>(data1)))
                postEvent(GUIEVENT_MOUSEDRAG, data1, dragged->getDragIndex());
            return kInputHandled;
        }
        if (kind == kInputDragHover) {
            const bool inside = hitTest(data2);
            if ((inside && acceptDrag_) || dragOver) {
                dragOver = inside;
                setDirty(true);
            }
        }
        if (onHoverInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
        return onPressInput(kind, data1, data2, manager) == kInputNotHandled ? kInputNotHandled : kInputHandled;
    }
    if (kind != kInputButtonUp) return kInputHandled;
    setState(kStateNormal);
    manager->setCapture(nullptr);
    if (!hitTest(data2)) return kInputHandled;
    // A second release soon after a click is a double click and toggles
    // nothing; postClick applies the same rule to the same clock reading.
    const uint32_t now = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    const bool second = hasLastClick_ && now - lastClick_ <= kDoubleClickMs;
    if (!second && (data1 & kMouseLeft) && isAutoCheck()) {
        setChecked(!isChecked());
        captionDirty_ = true;
    }
    postClick(data1, data2, data1, manager);
    return kInputHandled;
}

// --- static text -----------------------------------------------------------------------

void GUI_statictext::applyStyle(const char* name) {
    if (!styleElement_) return;
    const std::string wanted = name ? name : "";
    if (wanted == styleName_) return;
    setDirty(true);
    for (TiXmlElement* e = styleElement_->FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
        if (!namedStyle(e, wanted)) continue;
        if (!applyStyleRender(e)) return;
        if (skinKind_ != kSkinThreeNoStretch) {
            Widget::applyStyle(wanted.c_str());
            continue;
        }
        styleName_ = wanted;
        applyStyleImage(e);
        GuiRect L, C, R;
        readStyleRect(e, "left", L);
        readStyleRect(e, "center", C);
        readStyleRect(e, "right", R);
        const int32_t W = rect_.w;
        pieces_[0] = GuiRect{0, 0, L.w, L.h};
        pieces_[1] = GuiRect{L.w, 0, narrowed(int64_t(W) - R.w - L.w), C.h};
        pieces_[2] = GuiRect{narrowed(int64_t(W) - R.w), 0, R.w, R.h};
        const GuiRect source[3] = {L, C, R};
        for (int32_t i = 0; i < 3; ++i) {
            sources_[i] = source[i];
            computeUV(texRects_[i], source[i]);
        }
    }
}

}  // namespace vexel::engine
