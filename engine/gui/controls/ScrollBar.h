#pragma once
// Two small controls: the scroll bar, an integer position between a minimum
// and a maximum moved by its arrows, its track, its thumb and the wheel;
// and the progress bar, a filled bar whose width follows a position.
//
// A scroll bar made by a control (grid, list, log or edit box) is that
// control's companion: the control names itself owner and is told of every
// position change through Widget::setScrollPosition. The owner is kept by
// handle, so a scroll bar that outlives its owner (it may sit under the
// owner's parent) tells nobody instead of a freed widget.
#include <cstdint>

#include "engine/gui/widgets/Container.h"

namespace vexel::engine {

// Called with the scroll bar after a change that posted events.
using ScrollListener = ClickListener;

// One part of a scroll bar as its view node computes it: the drawn
// rectangle in the bar's coordinates and the texture rectangle.
struct ScrollPart {
    GuiRect drawn{1, 0, 0, 0};
    TexRect texture{1.0f, 0.0f, 0.0f, 0.0f};
};

class GUI_scrollbar : public Container {
public:
    // The parts: 0 and 1 carry only texture rectangles, 2 the first arrow
    // (up or left), 3 the second arrow (down or right), 4 the track, 5 the
    // thumb.
    enum Part : int32_t { kPartFirstArrow = 2, kPartSecondArrow = 3, kPartTrack = 4, kPartThumb = 5 };
    static constexpr int32_t kPartCount = 6;

    GUI_scrollbar() = default;
    ~GUI_scrollbar() override;

    void applyStyle(const char* name) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // The widget's own placement stays reachable beside the scroll position.
    using Container::setPosition;
    // Clamps to [minimum, maximum]; nothing at all while not scrollable.
    // With postEvents a change posts GUIEVENT_SCROLL (data1 new, data2 old)
    // and runs the listener; with notifyOwner the owner hears the position.
    void setPosition(int32_t position, bool notifyOwner, bool postEvents);
    int32_t getPosition() const { return position_; }
    // Refused below the minimum; lowers the position silently.
    void setMax(int32_t maximum);
    int32_t getMax() const { return maximum_; }
    // Refused above the maximum; the position is left as it is.
    void setMin(int32_t minimum);
    int32_t getMin() const { return minimum_; }
    // 1 vertical, 0 horizontal; other values are refused.
    void setOrientation(int32_t value);
    int32_t getOrientation() const { return orientation_; }
    // Enables the widget and makes it scrollable, or neither.
    void setActive(bool active);
    void setScrollable(bool on) { scrollable_ = on; }
    bool isScrollable() const { return scrollable_; }
    // 0 none, 1 first arrow, 2 second arrow; others are refused.
    void setPressedPart(int32_t part);
    int32_t getPressedPart() const { return pressedPart_; }
    // Stores parts 2 to 5 as given; parts 0 and 1 keep only their texture.
    void setPartGeometry(const ScrollPart parts[kPartCount]);
    const ScrollPart& getPart(int32_t i) const { return parts_[i]; }
    void setOwner(Widget* owner) { ownerHandle_ = owner ? owner->getHandle() : 0; }
    Widget* getOwner() const { return Widget::fromHandle(ownerHandle_); }
    void setListener(ScrollListener* listener);

    // The position a pointer (packed screen position) points at, before
    // clamping: 0 at the track's start whatever the minimum. A range or a
    // track with no room to move gives the minimum.
    int32_t positionAt(int32_t point) const;

    // While set and the position is not the maximum, the view makes the
    // second arrow blink; dialogs that do not want it clear it directly.
    bool blink = true;

protected:
    bool inPart(int32_t part, int32_t x, int32_t y) const;

    int32_t orientation_ = 1;
    int32_t position_ = 0;
    int32_t minimum_ = 0;
    int32_t maximum_ = 0;
    bool scrollable_ = true;
    int32_t pressedPart_ = 0;
    uint32_t ownerHandle_ = 0;
    ScrollPart parts_[kPartCount];
    ScrollListener* scrollListener_ = nullptr;  // counted
};

class GUI_progressbar : public Container {
public:
    // Piece rectangles of a nine-piece skin: 8 is the body, 9 the filled bar.
    static constexpr int32_t kBodyPiece = 8;
    static constexpr int32_t kBarPiece = 9;

    GUI_progressbar();

    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void applyStyle(const char* name) override;
    // The plain widget's handler: children never see input.
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override {
        return Widget::onEvent(kind, data1, data2, manager);
    }

    // Whole units in; stored as value x 256.
    void setMin(int32_t value);
    void setMax(int32_t value);
    void setPos(int32_t value);
    void setValues(int32_t minimum, int32_t maximum, int32_t position);
    // Whole units back (the stored value shifted right by 8).
    int32_t getMin() const { return minimum_ >> 8; }
    int32_t getMax() const { return maximum_ >> 8; }
    int32_t getPos() const { return position_ >> 8; }
    // Raw stored values, in 1/256 units.
    int32_t getRawMin() const { return minimum_; }
    int32_t getRawMax() const { return maximum_; }
    int32_t getRawPos() const { return position_; }

    // The filled width: the body's width when the range is empty, else
    // body / (max - min) x pos. The minimum is not taken off the position,
    // so a bar can fill past its body.
    void updateBar();

protected:
    int32_t minimum_ = 1;
    int32_t maximum_ = 100;
    int32_t position_ = 100;
};

}  // namespace vexel::engine
