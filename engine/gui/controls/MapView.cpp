/*
 * Shows part of a large image and keeps child markers at the matching places above it. setMap,
 * setView and setRect store their values and end in relayout, which clamps the centre, cuts the
 * image region and repositions the markers through placeDot. Markers remember their map position,
 * so their rectangles can be worked out afresh for a new view. A marker turns presses and clicks
 * on itself into events for its parent that carry its id.
 */
#include "engine/gui/controls/MapView.h"

#include "engine/gui/widgets/Manager.h"
#include "glrender/texture/ITexture.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

// --- marker --------------------------------------------------------------------------

int32_t GUI_dot::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!enabled_ || !isVisible()) return kInputNotHandled;
    // Holds a reference for the whole handler, because a listener or a call into the manager may
    // drop another one while members are still in use.
    WidgetRef keep(this);
    Widget* map = getParent();
    // From press to release the marker owns the input: everything is swallowed here, even with the
    // pointer elsewhere.
    if (manager && manager->getCapture() == this) {
        if (kind == kInputButtonUp) {
            setState(kStateNormal);
            manager->setCapture(nullptr);
            // Only a release over the marker is a click, so moving off before letting go cancels
            // it. Without a parent the marker stands in for the map.
            if (hitTest(data2)) postClick(data1, data2, id, manager, kDoubleClickMs, map ? map : this, id);
        }
        return kInputHandled;
    }
    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (onHoverInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (kind == kInputButtonDown && hitTest(data2)) {
        setState(kStateMouseDown);
        if (manager) {
            manager->setCapture(this);
            manager->setFocus(this);
            // A left or right press is posted twice: for the marker with the button as data, then
            // for the map with the marker's id, so that a listener on the map can tell the markers
            // apart.
            manager->postEvent(GUIEVENT_PRESS, data1, data2, this);
            if (data1 == kMouseLeft) manager->postEvent(GUIEVENT_MOUSELEFTDOWN, id, data2, map ? map : this);
            if (data1 == kMouseRight) manager->postEvent(GUIEVENT_MOUSERIGHTDOWN, id, data2, map ? map : this);
        }
        if (data1 == kMouseLeft) invokeListener();
        return kInputHandled;
    }
    return Widget::onEvent(kind, data1, data2, manager);
}

// --- map view ------------------------------------------------------------------------

GUI_dotmap::GUI_dotmap() { skinKind_ = kSkinNormal; }

// The markers are children: the container lets them go. Destroying them
// through the manager is the release's work, while this map still lives.
GUI_dotmap::~GUI_dotmap() { dots_.clear(); }

void GUI_dotmap::releaseSubWidgets() { removeAllDots(); }

void GUI_dotmap::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Widget::setRect(x, y, w, h);
    relayout();
}

bool GUI_dotmap::setMap(const char* imageFile, int32_t mapWidth, int32_t mapHeight) {
    if (styleName_.empty()) styleName_ = "default";
    mapWidth_ = mapWidth;
    mapHeight_ = mapHeight;
    setCustomTextureFile(imageFile);
    // Has to follow the change of image, because the region is computed from the texture's size.
    relayout();
    return true;
}

bool GUI_dotmap::setView(int32_t centreX, int32_t centreY, int32_t viewWidth, int32_t viewHeight) {
    // The requested centre is kept apart from the clamped one, so a larger map can honour it
    // later. With a view of 64, a request for 250 shows 224 on a map of 256 and 250 once the map
    // is 512.
    requestedX_ = centreX;
    requestedY_ = centreY;
    viewWidth_ = viewWidth;
    viewHeight_ = viewHeight;
    relayout();
    return true;
}

bool GUI_dotmap::isInView(int32_t mapX, int32_t mapY) const {
    const double halfW = viewWidth_ / 2.0, halfH = viewHeight_ / 2.0;
    // Centre 100 with a width of 64 takes in 68 to 131. An odd width keeps its half: 5 around 10
    // takes in 8 to 12.
    return centreX_ - halfW <= mapX && mapX < centreX_ + halfW && centreY_ - halfH <= mapY && mapY < centreY_ + halfH;
}

GuiRect GUI_dotmap::placement(int32_t mapX, int32_t mapY, int32_t width, int32_t height) const {
    // A view of no size shows nothing: markers go to the corner.
    if (viewWidth_ == 0 || viewHeight_ == 0) return GuiRect{0, 0, width, height};
    // Distance from the view's left edge, scaled to widget pixels, less half the marker so that
    // its middle lies on the map point. With a widget 320 wide, a view of 64 and centre 100, a 16
    // pixel marker at map x 116 gets (16 + 32) * 320 / 64 - 8 = 232.
    const double x = ((mapX - centreX_) + viewWidth_ * 0.5) * rect_.w / viewWidth_ - width * 0.5;
    const double y = ((mapY - centreY_) + viewHeight_ * 0.5) * rect_.h / viewHeight_ - height * 0.5;
    return GuiRect{static_cast<int32_t>(x), static_cast<int32_t>(y), width, height};
}

void GUI_dotmap::relayout() {
    auto clampCentre = [](int32_t requested, int32_t view, int32_t map) {
        const double half = view / 2.0;
        if (requested - half < 0) return static_cast<int32_t>(half);
        if (requested + half > map) return static_cast<int32_t>(map - half);
        return requested;
    };
    centreX_ = clampCentre(requestedX_, viewWidth_, mapWidth_);
    centreY_ = clampCentre(requestedY_, viewHeight_, mapHeight_);
    glrender::ITexture* texture = getImageTexture();
    // 64 bits, because texture size times map coordinate can exceed 32 bits. Without a texture the
    // image region stays as it was, but the markers are still placed.
    const int64_t tw = texture ? texture->GetWidth() : 0;
    const int64_t th = texture ? texture->GetHeight() : 0;
    if (tw > 0 && th > 0 && mapWidth_ != 0 && mapHeight_ != 0) {
        const int64_t cx = tw * centreX_ / mapWidth_, cy = th * centreY_ / mapHeight_;
        const int64_t sw = tw * viewWidth_ / mapWidth_, sh = th * viewHeight_ / mapHeight_;
        const auto x = static_cast<int32_t>(cx - sw * 0.5), y = static_cast<int32_t>(cy - sh * 0.5);
        // All four button states get the same region, so hovering or disabling does not show
        // another part of the map. A texture 1024 wide for a map of 256, with centre 100 and view
        // 64, gives x = 400 - 128 = 272 and a width of 256.
        setNormalImageRect(x, y, int32_t(sw), int32_t(sh));
        setDisableImageRect(x, y, int32_t(sw), int32_t(sh));
        setMouseOnImageRect(x, y, int32_t(sw), int32_t(sh));
        setMouseDownImageRect(x, y, int32_t(sw), int32_t(sh));
    }
    for (auto& [id, dot] : dots_) placeDot(dot.get());
}

void GUI_dotmap::placeDot(GUI_dot* dot) {
    if (isInView(dot->mapX, dot->mapY)) {
        const GuiRect r = placement(dot->mapX, dot->mapY, dot->getRect().w, dot->getRect().h);
        dot->setRect(r.x, r.y, r.w, r.h);
        dot->setShow(dot->showInView);
    } else {
        // Hides without touching showInView, so the caller's choice still holds when the marker
        // comes back into view. The rectangle is left stale until then.
        dot->setShow(false);
    }
}

GUI_dot* GUI_dotmap::addDot(int32_t id, int32_t mapX, int32_t mapY, int32_t width, int32_t height, const char* style,
                            const char* prompt) {
    Manager* manager = getManager();
    if (!manager) {
        kernel::logInfo("[GUI_dotmap::addDot] No manager.\r\n");
        return nullptr;
    }
    // An id names one marker: the old one would stay on the map out of reach.
    removeDot(id);
    const GuiRect rect = placement(mapX, mapY, width, height);
    Widget* made = manager->createWidget("dot", nullptr, "", this, rect, kDefaultWindowLayer);
    // The factory returns a general widget. One of another type is destroyed again, or it would
    // stay behind as a child without an entry in dots_.
    auto* dot = dynamic_cast<GUI_dot*>(made);
    if (!dot) {
        if (made) manager->destroyWidget(made);
        kernel::logInfo("[GUI_dotmap::addDot] Creating the marker failed.\r\n");
        return nullptr;
    }
    dot->applyStyle(style);
    dot->setPrompt(prompt);
    dot->mapX = mapX;
    dot->mapY = mapY;
    dot->id = id;
    dots_[id] = dot;
    if (!isInView(mapX, mapY)) dot->setShow(false);
    return dot;
}

GUI_dot* GUI_dotmap::getDot(int32_t id) const {
    auto it = dots_.find(id);
    return it == dots_.end() ? nullptr : it->second.get();
}

// Compares addresses only and does not read through the argument.
bool GUI_dotmap::hasDot(const GUI_dot* dot) const {
    for (const auto& [id, mine] : dots_)
        if (mine.get() == dot) return true;
    return false;
}

bool GUI_dotmap::showDot(int32_t id, bool show) {
    GUI_dot* dot = getDot(id);
    if (!dot) return false;
    // The choice is stored even while the marker is out of view, and placeDot applies it later.
    // The result tells whether the id exists, not whether the marker can be seen.
    dot->showInView = show;
    dot->setShow(show && isInView(dot->mapX, dot->mapY));
    return true;
}

void GUI_dotmap::setDotPos(int32_t id, int32_t mapX, int32_t mapY) {
    GUI_dot* dot = getDot(id);
    if (!dot) return;
    dot->mapX = mapX;
    dot->mapY = mapY;
    const GuiRect r = placement(mapX, mapY, dot->getRect().w, dot->getRect().h);
    dot->setRect(r.x, r.y, r.w, r.h);
    dot->setShow(isInView(mapX, mapY) && dot->showInView);
}

void GUI_dotmap::setDotStyle(int32_t id, const char* style) {
    if (GUI_dot* dot = getDot(id)) dot->applyStyle(style);
}

void GUI_dotmap::setDotPrompt(int32_t id, const char16_t* text) {
    if (GUI_dot* dot = getDot(id)) dot->setPromptW(text);
}

bool GUI_dotmap::removeDot(int32_t id) {
    auto it = dots_.find(id);
    if (it == dots_.end()) return false;
    // This reference keeps the marker alive once the entry is erased. The entry goes first, so
    // code that runs during the destruction already finds the id free.
    utils::AutoRef<GUI_dot> dot = it->second;
    dots_.erase(it);
    if (Manager* manager = getManager()) manager->destroyWidget(dot.get());
    return true;
}

void GUI_dotmap::removeAllDots() {
    std::map<int32_t, utils::AutoRef<GUI_dot>> dots;
    // Emptying dots_ before the first destruction keeps the loop intact if a call comes back to
    // this map and changes its markers.
    dots.swap(dots_);
    if (Manager* manager = getManager())
        for (auto& [id, dot] : dots) manager->destroyWidget(dot.get());
}

// --- views ---------------------------------------------------------------------------

bool GUIVNode_dot::bindWidget(Widget* widget) {
    // Null or a widget of another type is refused before the base sees it, which leaves an earlier
    // binding as it was.
    return dynamic_cast<GUI_dot*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_dot::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    NodeContainerV::cullChildren(view, queue);
    // Cleared after the base pass, so the flag is still set while that runs.
    if (widget_ && widget_->isMoved()) widget_->setMoved(false);
}

bool GUIVNode_dotmap::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_dotmap*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

}  // namespace vexel::engine
