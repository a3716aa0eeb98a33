#pragma once
// The map view: a window onto a large map image (view width x view height
// map units around a centre, stretched over the widget) with markers placed
// by map position. Markers are named by the caller's integer ids; their
// clicks reach the dialog as events of the map view carrying the id.
#include <cstdint>
#include <map>
#include <string>

#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Container.h"

namespace vexel::engine {

class GUI_dot : public Widget {
public:
    GUI_dot() = default;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    int32_t id = -1;
    int32_t mapX = 0;
    int32_t mapY = 0;
    // Shown whenever it is in view.
    bool showInView = true;
};

class GUI_dotmap : public Container {
public:
    GUI_dotmap();
    ~GUI_dotmap() override;

    void releaseSubWidgets() override;
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;

    bool setMap(const char* imageFile, int32_t mapWidth, int32_t mapHeight);
    bool setView(int32_t centreX, int32_t centreY, int32_t viewWidth, int32_t viewHeight);
    // Clamps the centre into the map, cuts the viewed part of the image and
    // places every marker.
    void relayout();

    // A marker of the given size at a map position; an id in use loses its
    // old marker first. Null when the marker cannot be made.
    GUI_dot* addDot(int32_t id, int32_t mapX, int32_t mapY, int32_t width, int32_t height, const char* style,
                    const char* prompt);
    GUI_dot* getDot(int32_t id) const;
    bool hasDot(const GUI_dot* dot) const;
    bool showDot(int32_t id, bool show);
    void setDotPos(int32_t id, int32_t mapX, int32_t mapY);
    void setDotStyle(int32_t id, const char* style);
    void setDotPrompt(int32_t id, const char16_t* text);
    bool removeDot(int32_t id);
    void removeAllDots();
    size_t getDotCount() const { return dots_.size(); }

    // Lower bounds in, upper bounds out, halves in floating point.
    bool isInView(int32_t mapX, int32_t mapY) const;
    // The marker's rectangle in the map view's coordinates.
    GuiRect placement(int32_t mapX, int32_t mapY, int32_t width, int32_t height) const;
    int32_t getCentreX() const { return centreX_; }
    int32_t getMapWidth() const { return mapWidth_; }
    int32_t getMapHeight() const { return mapHeight_; }
    int32_t getViewWidth() const { return viewWidth_; }
    int32_t getViewHeight() const { return viewHeight_; }
    int32_t getCentreY() const { return centreY_; }

protected:
    void placeDot(GUI_dot* dot);

    int32_t mapWidth_ = 256;
    int32_t mapHeight_ = 256;
    int32_t requestedX_ = 0;
    int32_t requestedY_ = 0;
    int32_t viewWidth_ = 64;
    int32_t viewHeight_ = 64;
    int32_t centreX_ = 0;
    int32_t centreY_ = 0;
    std::map<int32_t, utils::AutoRef<GUI_dot>> dots_;
};

class GUIVNode_dot : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
};

class GUIVNode_dotmap : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
};

}  // namespace vexel::engine
