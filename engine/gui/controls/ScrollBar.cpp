/*
 * Implements a scroll bar that turns pointer input into a value within a range, and a progress bar
 * whose filled width follows a value. In the scroll bar the wheel, arrows, track and dragged thumb
 * all end in setPosition, which clamps the value and informs the event queue, the owner and the
 * listener in that order. Hit tests and positionAt work on the drawn rectangles in parts_, so
 * these have to be current before input is handled. In the progress bar the setters store 1/256
 * units and call updateBar, which changes only the width of the bar piece.
 */
#include "engine/gui/controls/ScrollBar.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/gui/widgets/Manager.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// Converts to int only values an int can hold: converting anything outside
// (or NaN) is undefined. Callers clamp the result further.
int32_t truncateClamped(double value, int32_t lo, int32_t hi) {
    // The negated comparison is what catches NaN: every ordered comparison with it is false, so a
    // plain value < lo would let it through to the cast.
    if (!(value >= double(lo))) return lo;  // also NaN
    if (value > double(hi)) return hi;
    return static_cast<int32_t>(value);
}

// Whole units to the stored 1/256 units; wraps like the 32-bit shift it is
// instead of overflowing.
int32_t toFixed(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) << 8); }

// The first "style" child named `name` (ignoring case); null without one.
TiXmlElement* findStyle(TiXmlElement* styles, const std::string& name, TiXmlElement* after = nullptr) {
    // With `after` the search goes on behind that element, which lets a caller step through all
    // matches. `styles` is not read then and has to be valid only for the first call.
    TiXmlElement* e = after ? after->NextSiblingElement("style") : styles->FirstChildElement("style");
    for (; e; e = e->NextSiblingElement("style")) {
        const char* n = e->Attribute("name");
        if (n && platform::equalsIgnoreAsciiCase(n, name)) return e;
    }
    return nullptr;
}

}  // namespace

// --- scroll bar -------------------------------------------------------------------

GUI_scrollbar::~GUI_scrollbar() {
    if (scrollListener_) scrollListener_->release();
}

void GUI_scrollbar::setListener(ScrollListener* listener) {
    if (listener == scrollListener_) return;
    // The new listener is retained before the old one is released, in case letting go of the old
    // one would also drop the last reference to the new.
    if (listener) listener->retain();
    if (scrollListener_) scrollListener_->release();
    scrollListener_ = listener;
}

void GUI_scrollbar::setPosition(int32_t position, bool notifyOwner, bool postEvents) {
    // A bar switched off through setActive ignores calls from code as well, not just input.
    if (!scrollable_) return;
    if (position < minimum_) position = minimum_;
    if (position > maximum_) position = maximum_;
    const bool changed = position != position_;
    WidgetRef keep(this);
    // Posted while position_ still holds the old value, so the event can carry both. The listener
    // below is called after the change and reads the new one.
    if (changed && postEvents) postEvent(GUIEVENT_SCROLL, position, position_);
    position_ = position;
    setDirty(true);
    // The owner is told even if the value did not change, unlike the event and the listener.
    if (notifyOwner)
        if (Widget* owner = getOwner()) owner->setScrollPosition(position_, true);
    if (changed && postEvents && scrollListener_) {
        // The listener may replace itself; keep this one for the call.
        ScrollListener* call = scrollListener_;
        call->retain();
        call->invoke(this);
        call->release();
    }
}

void GUI_scrollbar::setMax(int32_t maximum) {
    if (maximum < minimum_) return;
    maximum_ = maximum;
    // Pulls the position down quietly: no event, owner or listener call follows.
    if (position_ > maximum_) position_ = maximum_;
    setDirty(true);
}

void GUI_scrollbar::setMin(int32_t minimum) {
    if (minimum > maximum_) return;
    minimum_ = minimum;
    captionDirty_ = true;
}

void GUI_scrollbar::setOrientation(int32_t value) {
    if (value == 0 || value == 1) orientation_ = value;
}

void GUI_scrollbar::setActive(bool active) {
    setEnable(active);
    scrollable_ = active;
}

void GUI_scrollbar::setPressedPart(int32_t part) {
    // 1 is the first arrow and 2 the second; 0 stands for neither and is also used for the thumb
    // and the track. Other values are ignored.
    if (part < 0 || part > 2) return;
    pressedPart_ = part;
    setDirty(true);
}

void GUI_scrollbar::setPartGeometry(const ScrollPart parts[kPartCount]) {
    for (int32_t i = 0; i < kPartCount; ++i) parts_[i] = parts[i];
    // Parts 0 and 1 start without a drawn rectangle, so positionAt counts part 0 with an extent of
    // 0 until one is set.
    parts_[0].drawn = GuiRect{};
    parts_[1].drawn = GuiRect{};
}

bool GUI_scrollbar::inPart(int32_t part, int32_t x, int32_t y) const {
    const GuiRect& r = parts_[part].drawn;
    // Both edges count, so parts that touch share a line. The order of the tests in onEvent
    // settles it: the arrows come before the thumb.
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

int32_t GUI_scrollbar::positionAt(int32_t point) const {
    int32_t x = positionX(point), y = positionY(point);
    screenToClient(&x, &y);
    const bool vertical = orientation_ == 1;
    auto extent = [vertical](const GuiRect& r) { return vertical ? r.h : r.w; };
    const int32_t along = vertical ? y : x;
    const int32_t thumb = extent(parts_[kPartThumb].drawn);
    // The distance the thumb can travel. 64 bits are used because a range across all of int does
    // not fit into 32.
    const int64_t room = int64_t(extent(parts_[kPartTrack].drawn)) - thumb;
    const int64_t range = int64_t(maximum_) - minimum_;
    // No range or no room for the thumb: the step would be 0 or infinite.
    if (range <= 0 || room <= 0) return minimum_;
    // Takes off what lies before the track and half the thumb, so the pointer stands for the
    // thumb's middle. With an arrow of 16, a track of 120, a thumb of 20 and a range of 0 to 50,
    // the step is 100 / 50 = 2, and a press at 76 gives (76 - 16 - 10) / 2 = 25.
    const int64_t offset =
        int64_t(along) - extent(parts_[kPartFirstArrow].drawn) - extent(parts_[0].drawn) - thumb / 2;
    const float step = float(room) / float(range);
    // setPosition clamps to the range; here only to what an int holds.
    return truncateClamped(double(float(offset) / step), std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
}

int32_t GUI_scrollbar::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    // Capture means the thumb is being dragged. Moves set the position, a release ends the drag,
    // and other input is swallowed, so the wheel does nothing meanwhile.
    if (manager && manager->getCapture() == this) {
        if (kind == kInputButtonUp)
            manager->setCapture(nullptr);
        else if (kind == kInputMouseMove)
            setPosition(positionAt(data2), true, true);
        return kInputHandled;
    }
    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (onHoverInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;

    if (kind == kInputWheel && hitTest(data2)) {
        // The wheel's notches arrive in data1; far positions stay in range.
        const int64_t next = int64_t(position_) - data1;
        // Position 10 with data1 = 3 goes to 7. The clamp here only makes the cast to int valid;
        // setPosition narrows the value to the range.
        setPosition(int32_t(std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max())),
                    true, true);
        return kInputHandled;
    }
    if (kind == kInputButtonDown && hitTest(data2)) {
        if (manager) manager->setHover(this, 0, data2);
        if (data1 != kMouseLeft) return kInputHandled;
        setState(kStateMouseDown);
        int32_t x = positionX(data2), y = positionY(data2);
        screenToClient(&x, &y);
        if (inPart(kPartFirstArrow, x, y)) {
            setPressedPart(1);
            // The guard here and the one for the second arrow prevent signed overflow, which is
            // undefined, before setPosition can clamp.
            setPosition(position_ > std::numeric_limits<int32_t>::min() ? position_ - 1 : position_, true, true);
        } else if (inPart(kPartSecondArrow, x, y)) {
            setPressedPart(2);
            setPosition(position_ < std::numeric_limits<int32_t>::max() ? position_ + 1 : position_, true, true);
        } else if (inPart(kPartThumb, x, y)) {
            setPressedPart(0);
            // Pressing the thumb moves nothing yet; the capture sends the following moves to the
            // drag branch above.
            if (manager) manager->setCapture(this);
        } else {
            setPressedPart(0);
            // A press on the bar outside the arrows and the thumb jumps straight to that place
            // instead of moving by a page.
            setPosition(positionAt(data2), true, true);
        }
        return kInputHandled;
    }
    return kInputNotHandled;
}

void GUI_scrollbar::applyStyle(const char* name) {
    if (!styleElement_) return;
    styleName_ = name ? name : "";
    TiXmlElement* style = findStyle(styleElement_, styleName_);
    if (!style) return;
    if (!applyStyleRender(style) || skinKind_ != kSkinNormal) return;
    applyStyleImage(style);
    static const char* const kPieces[8] = {"horbottom", "horallow", "horbody", "horcursor",
                                           "verbottom", "verallow", "verbody", "vercursor"};
    // Pieces 0 to 3 are the horizontal set and 4 to 7 the vertical one, so the order of the names
    // fixes the indices.
    for (int32_t i = 0; i < 8; ++i) readStyleRect(style, kPieces[i], pieces_[i]);
    setDirty(true);
}

// --- progress bar -------------------------------------------------------------------

GUI_progressbar::GUI_progressbar() { setColor(255, 255, 255, 255); }

void GUI_progressbar::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The base goes first, because updateBar reads the body piece, which may depend on the new
    // size.
    Container::setRect(x, y, w, h);
    updateBar();
}

void GUI_progressbar::setMin(int32_t value) {
    minimum_ = toFixed(value);
    updateBar();
    setDirty(true);
}

void GUI_progressbar::setMax(int32_t value) {
    maximum_ = toFixed(value);
    updateBar();
    setDirty(true);
}

void GUI_progressbar::setPos(int32_t value) {
    position_ = toFixed(value);
    updateBar();
    setDirty(true);
}

void GUI_progressbar::setValues(int32_t minimum, int32_t maximum, int32_t position) {
    // Each setter recomputes the bar with partly new values; the width after setPos counts, since
    // all three are stored by then.
    setMin(minimum);
    setMax(maximum);
    setPos(position);
}

void GUI_progressbar::updateBar() {
    const int32_t body = pieces_[kBodyPiece].w;
    int32_t filled = body;
    if (maximum_ != minimum_) {
        // The 1/256 units cancel out, and doubles keep the difference of the bounds from
        // overflowing. A body of 200 with a range of 0 to 100 at position 25 gives 200 / 25600 *
        // 6400 = 50. Equal bounds skip the division and show the full body.
        const double width = double(body) / (double(maximum_) - double(minimum_)) * double(position_);
        filled = truncateClamped(width, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    }
    pieces_[kBarPiece].w = filled;
    setDirty(true);
}

void GUI_progressbar::applyStyle(const char* name) {
    if (!styleElement_) return;
    styleName_ = name ? name : "";
    // Applies each matching style in document order, so a later one overrides what an earlier one
    // set.
    for (TiXmlElement* style = findStyle(styleElement_, styleName_); style;
         style = findStyle(styleElement_, styleName_, style)) {
        if (!applyStyleRender(style)) return;
        if (skinKind_ == kSkinNormal) {
            applyStyleImage(style);
            // Every state's region starts at the image origin: only the
            // size of each rect counts.
            for (int32_t i = 0; i < 4; ++i) {
                GuiRect r;
                // A state the style does not name keeps its piece and texture region.
                if (!readStyleRect(style, kStateStyleNames[i], r)) continue;
                pieces_[i] = GuiRect{0, 0, r.w, r.h};
                computeUV(texRects_[i], pieces_[i]);
            }
        } else if (skinKind_ == kSkinNine) {
            applyStyleImage(style);
            GuiRect read[10] = {};
            // "top" and "bar" keep their old rectangles when not named.
            read[1] = sources_[1];
            read[kBarPiece] = sources_[kBarPiece];
            // Reading into a fresh array clears frame pieces the new style leaves out, where
            // reading straight into sources_ would keep those of the style before.
            for (int32_t i = 0; i < 9; ++i) readStyleRect(style, kNinePieceNames[i], read[i]);
            readStyleRect(style, "bar", read[kBarPiece]);
            for (int32_t i = 0; i < 10; ++i) sources_[i] = read[i];
            calculateNineUV();
            const GuiRect* s = sources_;
            // The bar fills the inside of the frame: a widget 200 wide with pieces 3 and 4 each 8
            // wide leaves 184. updateBar then replaces this width, while the corner and the height
            // stay.
            pieces_[kBarPiece] = GuiRect{s[0].w, s[0].h, rect_.w - s[4].w - s[3].w, rect_.h - s[5].h - s[0].h};
            computeUV(texRects_[kBarPiece], sources_[kBarPiece]);
            // The bar's width follows the values again, not the body.
            updateBar();
        }
    }
    setDirty(true);
}

}  // namespace vexel::engine
