#pragma once
// The root container of a widget tree: the single entry for input, the
// focus, hover and capture widgets, the GUI event queue, widget creation and
// the style document.
//
// Routing order: the capture widget (mouse move, press, release), then the
// focus widget (characters and keys, Tab moving the focus), then the top
// list from newest to oldest, and the window layers 6 down to 0 only when no
// top-list widget was offered the input.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "engine/gui/widgets/Container.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/server/KernelApi.h"

class TiXmlDocument;

namespace vexel::engine {

// A queued GUI event: the scripts' record plus a strong reference to the
// sender, so a widget destroyed with events queued still delivers itself.
struct GuiQueuedEvent : kernel::GUIEvent {
    WidgetRef sender;
};

class Manager : public Container {
public:
    Manager();
    ~Manager() override;

    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;
    bool addChild(Widget* child) override;
    bool removeChild(Widget* child) override;

    // Creates "GUI_" + type under the object name; null (with a log line)
    // when either is missing, the class is unknown or the name is taken.
    virtual Widget* createWidget(const char* type, const char* name, const char* caption, Container* parent,
                                 const GuiRect& rect, int32_t layer);
    virtual void destroyWidget(Widget* widget);
    // An object of the class under the name (null: unnamed) when it is a T;
    // anything else the factory made goes back to it, and the result is null.
    template <class T>
    static T* createObjectAs(const char* className, const char* name);
    virtual bool isKeyDown(int32_t /*key*/) { return false; }
    virtual void getCursorPos(int32_t* /*x*/, int32_t* /*y*/) {}
    virtual void setCursorPos(int32_t /*x*/, int32_t /*y*/) {}
    virtual bool isMouseButtonDown(int32_t /*button*/) { return false; }
    // The screen's manager captures the system mouse; a plain tree has none.
    virtual void captureMouse() {}
    virtual void releaseMouse() {}

    // Input entries: true when the GUI took the input.
    bool injectMouseMove(int32_t buttons, int32_t x, int32_t y);
    bool injectMouseDown(int32_t button, int32_t x, int32_t y);
    bool injectMouseUp(int32_t button, int32_t x, int32_t y);
    bool injectMouseWheel(int32_t notches, int32_t x, int32_t y);
    // code: the narrow code (lead byte of a two-byte character); wide: the
    // UTF-16 unit.
    bool injectChar(uint32_t code, char16_t wide);
    bool injectKeyDown(int32_t key);

    // Appends an event; a selection change replaces the sender's queued one.
    void postEvent(int32_t type, int32_t data1, int32_t data2, Widget* sender);
    std::deque<GuiQueuedEvent>& events() { return queue_; }
    // Removes and returns the first event; false when the queue is empty.
    bool popEvent(GuiQueuedEvent& out);

    void setFocus(Widget* widget);
    Widget* getFocusWidget();
    void setCapture(Widget* widget);
    Widget* getCapture() const { return capture_.get(); }
    void setHover(Widget* widget, int32_t flags, int32_t position);
    Widget* getHover() const { return hover_.get(); }
    int32_t getHoverFlags() const { return hoverFlags_; }
    void setWindowDrag(bool on) { windowDrag_ = on; }
    bool isWindowDrag() const { return windowDrag_; }
    const WidgetList& getTopList() const { return topList_; }

    // Styles.
    TiXmlDocument& styleDocument() { return *styleDoc_; }
    // Enters every "gui" element with a "guiname" of the document's root in
    // the style table (a later one replaces an earlier one).
    void rebuildStyleTable();
    TiXmlElement* getWidgetStyleNode(const char* type) const;
    void setWidgetStyle(const char* type, const TiXmlElement* style);
    void removeWidgetStyle(const char* type, const char* styleName);
    // Writes the style document to a file of the file tree; false when the
    // file does not open.
    bool saveGUIStyle(const char* path);

protected:
    // Moves the focus along the tab stops of the focus widget's layer: 0
    // when another widget took it, 2 when none did.
    int32_t tabToNext(Widget* focus);
    // A hypertext run of a log box lights every run of its key with it.
    void highlightLogHyper(Widget* widget, bool on);
    // Clears the manager pointer of every live widget that names this one.
    void forgetWidgets();

    std::deque<GuiQueuedEvent> queue_;
    std::map<std::string, TiXmlElement*> styleTable_;
    std::unique_ptr<TiXmlDocument> styleDoc_;
    WidgetRef focus_;
    WidgetRef hover_;
    int32_t hoverFlags_ = 0;
    bool hoverSeen_ = false;
    WidgetRef capture_;
    bool windowDrag_ = false;
    WidgetList topList_;
};

template <class T>
T* Manager::createObjectAs(const char* className, const char* name) {
    kernel::l3Object* object = kernel::l3Kernel_CreateObject(className, name);
    T* typed = object ? dynamic_cast<T*>(object) : nullptr;
    if (object && !typed) {
        object->retain();
        kernel::l3Kernel_ReleaseObject(object);
    }
    return typed;
}

}  // namespace vexel::engine
