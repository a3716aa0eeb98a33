/*
 * Gives a window its skin, its two frame buttons and its mouse behaviour. Applying a named style
 * first sets the render mode, which creates the buttons through the manager, then fills the piece
 * rectangles and texture coordinates and places those buttons by the window's current size. Input
 * goes to the children first. A press that nobody takes captures the mouse, and while the capture
 * lasts, moves drag a movable window and the release becomes a click or double click. The press
 * position is shared between those calls.
 */
#include "engine/gui/widgets/Window.h"

#include <tinyxml.h>

#include <cstdio>

#include "engine/gui/widgets/Manager.h"
#include "kernel/runtime/Time.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// A window's double click: the release comes less than this long after the
// previous click.
constexpr uint32_t kWindowDoubleClickMs = 401;

// The six values "x, y, w, h, from-right, from-bottom" of a button's rect;
// the last two default to 0. False when the element is absent.
bool readButtonRect(const TiXmlElement* style, const char* child, GuiRect& rect, int32_t& fromRight,
                    int32_t& fromBottom) {
    const TiXmlElement* e = style->FirstChildElement(child);
    if (!e) return false;
    fromRight = fromBottom = 0;
    if (const char* text = e->Attribute("rect")) {
        int v[6] = {rect.x, rect.y, rect.w, rect.h, 0, 0};
        // One parsed number is enough: v starts from the caller's rect, so a text of "5, 6" sets x
        // and y and keeps the old width and height.
        if (std::sscanf(text, "%d, %d, %d, %d, %d, %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) >= 1) {
            rect = GuiRect{v[0], v[1], v[2], v[3]};
            fromRight = v[4];
            fromBottom = v[5];
        }
    }
    return true;
}

}  // namespace

GUI_window::~GUI_window() {
    closeButton_ = nullptr;
    helpButton_ = nullptr;
    // Gives back the reference taken in setMoveListener.
    if (moveListener_) moveListener_->release();
}

void GUI_window::setMoveListener(MoveListener* listener) {
    if (listener == moveListener_) return;
    // The new listener is retained before the old one is released, so it stays alive even if the
    // old one held the last other reference to it. Null simply clears the listener.
    if (listener) listener->retain();
    if (moveListener_) moveListener_->release();
    moveListener_ = listener;
}

void GUI_window::releaseSubWidgets() {
    // The buttons are destroyed through the manager that created them, and only then are the
    // window's own references dropped. Without a manager just the references go.
    if (Manager* manager = getManager()) {
        if (closeButton_) manager->destroyWidget(closeButton_.get());
        if (helpButton_) manager->destroyWidget(helpButton_.get());
    }
    closeButton_ = nullptr;
    helpButton_ = nullptr;
}

void GUI_window::refreshButton(Widget* button, bool wanted, bool styled) {
    if (button) button->setShow(wanted && styled);
}

void GUI_window::showCloseButton(bool wanted) {
    // The wish is stored even when there is no button yet; setRenderMode applies it once the
    // button has been created.
    closeWanted_ = wanted;
    refreshButton(closeButton_.get(), closeWanted_, closeStyled_);
}

void GUI_window::showHelpButton(bool wanted) {
    helpWanted_ = wanted;
    refreshButton(helpButton_.get(), helpWanted_, helpStyled_);
}

// Creates the frame buttons for the two framed skins. Must run before a style places the buttons,
// since styling skips a button that does not exist.
void GUI_window::setRenderMode(int32_t kind) {
    if (kind == kSkinNine || kind == kSkinWindowCaption) {
        Manager* manager = getManager();
        auto make = [&](WidgetRef& slot) {
            // A button that already exists is kept, so switching between the framed skins does not
            // create a second one. The 10 by 10 rect below is only a start value until a style
            // sets the real one.
            if (slot || !manager) return;
            slot = manager->createWidget("button", nullptr, "", this, GuiRect{0, 0, 10, 10}, kDefaultWindowLayer);
        };
        make(helpButton_);
        make(closeButton_);
        if (helpButton_) helpButton_->setShow(helpWanted_);
        if (closeButton_) closeButton_->setShow(closeWanted_);
    }
    skinKind_ = kind;
    setDirty(true);
}

void GUI_window::styleFrameButton(const TiXmlElement* style, const char* element, const char* defaultStyle,
                                  WidgetRef& button, bool& styled, GuiRect& slot) {
    GuiRect rect = slot;
    int32_t fromRight = 0, fromBottom = 0;
    if (!readButtonRect(style, element, rect, fromRight, fromBottom)) {
        // Clearing the flag as well as hiding the button keeps a later showCloseButton(true) or
        // showHelpButton(true) from bringing back a button the style lacks.
        styled = false;
        if (button) {
            button->setShow(false);
            button->setEnable(false);
        }
        return;
    }
    styled = true;
    // The caller gets the rect as written in the style, before the shift to the right or bottom
    // edge.
    slot = rect;
    if (!button) return;
    const char* own = style->FirstChildElement(element)->Attribute("style");
    button->applyStyle(own ? own : defaultStyle);
    // The fifth and sixth values act as switches, not distances: anything but 0 measures from the
    // far edge. With "-20, 4, 16, 16, 1, 0" on a window 200 wide, x becomes 180 and y stays 4.
    if (fromRight != 0) rect.x += rect_.w;
    if (fromBottom != 0) rect.y += rect_.h;
    button->setRect(rect.x, rect.y, rect.w, rect.h);
}

void GUI_window::applyStyle(const char* name) {
    if (!styleElement_) return;
    const std::string wanted = name ? name : "";
    // Asking for the current name again does nothing, so this is no way to redo the layout after a
    // resize. The name is recorded before the search, even if no style matches it.
    if (wanted == styleName_) return;
    styleName_ = wanted;
    for (TiXmlElement* style = styleElement_->FirstChildElement("style"); style;
         style = style->NextSiblingElement("style")) {
        const char* n = style->Attribute("name");
        if (!n || !platform::equalsIgnoreAsciiCase(n, wanted)) continue;
        if (const TiXmlElement* render = style->FirstChildElement("render")) {
            const char* mode = render->Attribute("mode");
            if (!mode) return;
            // Comes before the switch below, which branches on the skinKind_ set here and needs
            // the buttons to exist.
            setRenderMode(skinKindFromName(mode));
        }
        auto image = [&] {
            if (const TiXmlElement* e = style->FirstChildElement("image")) setCustomTextureFile(e->Attribute("file"));
        };
        switch (skinKind_) {
            case kSkinNormal: {
                image();
                for (int32_t i = 0; i < 4; ++i) {
                    GuiRect r;
                    // A state missing from the style keeps its former piece and texture
                    // coordinates.
                    if (!readStyleRect(style, kStateStyleNames[i], r)) continue;
                    pieces_[i] = GuiRect{0, 0, r.w, r.h};
                    computeUV(texRects_[i], r);
                }
                setDirty(true);
                break;
            }
            case kSkinNine: {
                image();
                GuiRect buffer[kPieceCount] = {};
                for (int32_t i = 0; i < 9; ++i) readStyleRect(style, kNinePieceNames[i], buffer[i]);
                styleFrameButton(style, "helpbutton", "windowhelpbtn", helpButton_, helpStyled_, buffer[9]);
                styleFrameButton(style, "closebutton", "windowclosebtn", closeButton_, closeStyled_, buffer[11]);
                // Slots 9 and 11 carry the help and close button rects; both arrays are filled
                // before the texture coordinates are worked out.
                for (int32_t i = 0; i < kPieceCount; ++i) pieces_[i] = sources_[i] = buffer[i];
                calculateNineUV();
                break;
            }
            case kSkinWindowCaption:
                layoutCaption(style);
                break;
            default:
                break;
        }
    }
}

void GUI_window::layoutCaption(const TiXmlElement* style) {
    if (const TiXmlElement* e = style->FirstChildElement("image")) setCustomTextureFile(e->Attribute("file"));
    GuiRect LC, CC, RC, ST, SM, SB, BT, BB, body, HB, CB;
    readStyleRect(style, "leftcaption", LC);
    readStyleRect(style, "centercaption", CC);
    readStyleRect(style, "rightcaption", RC);
    readStyleRect(style, "sidetop", ST);
    readStyleRect(style, "sidemiddle", SM);
    readStyleRect(style, "sidebottom", SB);
    readStyleRect(style, "bordertop", BT);
    readStyleRect(style, "borderbottom", BB);
    readStyleRect(style, "body", body);
    readStyleRect(style, "helpbutton", HB);
    readStyleRect(style, "closebutton", CB);
    const int32_t W = rect_.w, H = rect_.h;
    // Each side image holds the left and right border next to each other, so half its width is one
    // border. An ST.w of 8 gives t = 4, and the inner pieces span W - 8.
    const int32_t t = ST.w / 2, m = SM.w / 2, b = SB.w / 2;
    // The middle of the side border takes the height left over: H 200 with a caption of 24, a side
    // top of 6 and a side bottom of 10 leaves 160.
    const int32_t sideH = H - SB.h - LC.h - ST.h;
    GuiRect piece[12], source[12];
    piece[0] = {0, 0, LC.w, LC.h};
    source[0] = {LC.x, LC.y, LC.w, LC.h};
    piece[1] = {LC.w, 0, W - LC.w, CC.h};
    source[1] = {CC.x, CC.y, W - LC.w, CC.h};
    piece[2] = {W - LC.w, 0, RC.w, RC.h};
    source[2] = {RC.x, RC.y, RC.w, RC.h};
    piece[3] = {0, LC.h, t, ST.h};
    source[3] = {ST.x, ST.y, t, ST.h};
    piece[4] = {0, LC.h + ST.h, t, sideH};
    source[4] = {SM.x, ST.y, m, SM.h};
    piece[5] = {0, piece[4].y + piece[4].h, t, SB.h};
    source[5] = {SB.x, SB.y, b, SB.h};
    piece[6] = {W - t, LC.h, t, ST.h};
    source[6] = {SB.x + t, SB.y, t, ST.h};
    piece[7] = {W - m, LC.h + ST.h, t, sideH};
    source[7] = {SM.x + m, SM.y, m, SM.h};
    piece[8] = {W - b, piece[7].y + piece[7].h, t, SB.h};
    source[8] = {SB.x + b, SB.y, b, SB.h};
    piece[9] = {t, LC.h, W - 2 * t, BT.h};
    source[9] = {BT.x, BT.y, W - 2 * t, BT.h};
    piece[10] = {t, H - BB.h, W - 2 * t, BB.h};
    source[10] = {BB.x, BB.y, W - 2 * t, BB.h};
    piece[11] = {t, LC.h + BT.h, W - 2 * t, H - CC.h - BB.h - BT.h};
    source[11] = body;
    for (int32_t i = 0; i < 12; ++i) {
        pieces_[i] = piece[i];
        sources_[i] = source[i];
        computeUV(texRects_[i], source[i]);
    }
    if (helpButton_) {
        // With 16 by 16 buttons, W 200 and a caption 24 high, help lands at x 152 and close at x
        // 176, both at y 4, leaving gaps of 8.
        helpButton_->setRect(W - 3 * HB.w, (LC.h - HB.h) / 2, HB.w, HB.h);
        helpButton_->applyStyle("windowhelpbtn");
    }
    if (closeButton_) {
        closeButton_->setRect(W - 2 * CB.w + CB.w / 2, (LC.h - CB.h) / 2, CB.w, CB.h);
        closeButton_->applyStyle("windowclosebtn");
    }
    setDirty(true);
}

int32_t GUI_window::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    // Holds a reference for the whole call, because a handler run from here may drop the last
    // other one.
    WidgetRef keep(this);
    const bool captured = manager && manager->getCapture() == this;
    if (!captured) {
        // Highest layer first and last child first within a layer; the first child to handle the
        // event ends the search.
        for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
            const WidgetList list = layers_[layer];  // a handler may change the lists
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if ((*it)->onEvent(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
        }
        if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
        if (onHoverInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
        if (kind != kInputButtonDown || !hitTest(data2)) return kInputNotHandled;
        if (manager) {
            manager->setFocus(this);
            manager->postEvent(GUIEVENT_PRESS, data1, data2, this);
        }
        setState(kStateMouseDown);
        if (manager) manager->setCapture(this);
        // The starting point for the drag; the move branch below works with differences from it.
        pressX_ = positionX(data2);
        pressY_ = positionY(data2);
        if (data1 == kMouseLeft) {
            if (manager) manager->postEvent(GUIEVENT_MOUSELEFTDOWN, 0, data2, this);
            invokeListener();
        } else if (data1 == kMouseRight) {
            if (manager) manager->postEvent(GUIEVENT_MOUSERIGHTDOWN, 0, data2, this);
        }
        return kInputHandled;
    }
    if (kind == kInputButtonUp) {
        // The capture ends on the release of whichever button, inside the window or not; manager
        // cannot be null here, since captured requires it.
        manager->setCapture(nullptr);
        setState(kStateNormal);
        if (hitTest(data2)) {
            const uint32_t now = static_cast<uint32_t>(l3Kernel_GetTimeMs());
            // Unsigned subtraction stays right when the millisecond counter wraps. Releases at
            // 1000, 1300 and 1500 give a click, a double click and a click, as the double click
            // clears the memory of the previous one.
            if (hasLastClick_ && now - lastClick_ < kWindowDoubleClickMs) {
                manager->postEvent(GUIEVENT_MOUSEDOUBLECLICK, -1, data2, this);
                lastClick_ = 0;
                hasLastClick_ = false;
            } else {
                if (data1 & kMouseLeft)
                    manager->postEvent(GUIEVENT_MOUSECLICK, -1, data2, this);
                else if (data1 & kMouseRight)
                    manager->postEvent(GUIEVENT_MOUSERIGHTCLICK, -1, data2, this);
                lastClick_ = now;
                hasLastClick_ = true;
            }
        }
        return kInputHandled;
    }
    if (kind == kInputMouseMove && movable_) {
        const GuiRect& bounds = manager->getRect();
        int32_t x = positionX(data2), y = positionY(data2);
        // The pointer is limited, not the window: pressed at 120 on a window at x 100, a pointer
        // at -30 counts as 0 and the window goes to -20.
        x = x < 0 ? 0 : (x > bounds.w ? bounds.w : x);
        y = y < 0 ? 0 : (y > bounds.h ? bounds.h : y);
        setRect(rect_.x + x - pressX_, rect_.y + y - pressY_, rect_.w, rect_.h);
        // Storing the clamped position makes the next move relative to this one, so the window
        // follows the pointer step by step.
        pressX_ = x;
        pressY_ = y;
        if (moveListener_) {
            // The local copy and extra reference keep the listener alive if its callback replaces
            // it through setMoveListener.
            MoveListener* call = moveListener_;
            call->retain();
            call->invoke();
            call->release();
        }
    }
    return kInputHandled;
}

}  // namespace vexel::engine
