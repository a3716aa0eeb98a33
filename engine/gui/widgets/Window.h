#pragma once
// The window control: a container that can be dragged with the mouse when
// movable, whose skin can be the nine-piece frame or the twelve-piece
// captioned frame, and which then owns a close button and a help button
// placed by its style.
//
// Double click: a release inside the window less than 401 ms after the
// previous click (the same boundary as the plain widget's "at most 400").
// A drag clamps the pointer to the manager's rectangle. The caption frame's
// pieces are cut from the image at the window's own width when the style
// is applied; a later resize does not lay them out again.
#include "engine/gui/widgets/Container.h"
#include "kernel/util/Functor.h"

namespace vexel::engine {

using MoveListener = tollan::FuncPtrHelper<0, void, tollan::null_type>::IFuncPtr;

class GUI_window : public Container {
public:
    GUI_window() = default;
    ~GUI_window() override;

    void releaseSubWidgets() override;
    void applyStyle(const char* name) override;
    void setRenderMode(int32_t kind) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    void showCloseButton(bool wanted);
    void showHelpButton(bool wanted);
    void setMovable(bool on) { movable_ = on; }
    bool isMovable() const { return movable_; }
    void setPlaced(bool on) { placed_ = on; }
    bool isPlaced() const { return placed_; }
    void setHomeRect(const GuiRect& rect) { home_ = rect; }
    const GuiRect& getHomeRect() const { return home_; }
    Widget* getCloseButton() const { return closeButton_.get(); }
    Widget* getHelpButton() const { return helpButton_.get(); }
    void setMoveListener(MoveListener* listener);

    // The twelve-piece layout of the caption frame from a style element.
    void layoutCaption(const TiXmlElement* style);

protected:
    // One of the two buttons of a nine-piece style, from its six-value
    // rect; absent: hidden and disabled.
    void styleFrameButton(const TiXmlElement* style, const char* element, const char* defaultStyle,
                          WidgetRef& button, bool& styled, GuiRect& slot);
    void refreshButton(Widget* button, bool wanted, bool styled);

    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    bool movable_ = false;
    bool placed_ = false;
    GuiRect home_{1, 0, 0, 0};
    WidgetRef closeButton_;
    WidgetRef helpButton_;
    bool closeWanted_ = true;
    bool helpWanted_ = true;
    bool closeStyled_ = false;
    bool helpStyled_ = false;
    MoveListener* moveListener_ = nullptr;
};

}  // namespace vexel::engine
