/*
 * Turns raw input into calls on widgets, and widget activity into queued events that popEvent
 * hands out in order. The inject methods pack their arguments and go through onEvent, which picks
 * the receivers; focus_, capture_ and hover_ steer that choice and are changed by their setters
 * and by destroyWidget. Children sit either in topList_ or in a window layer, and inTopList_
 * remembers which. Widget styles live in one XML document, with styleTable_ as an index of raw
 * pointers into it, so the table must be rebuilt whenever the document is read again.
 */
#include "engine/gui/widgets/Manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>

#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/LogBox.h"
#include "kernel/server/KernelApi.h"
#include "vfs/XmlFile.h"

namespace vexel::engine {

namespace {

// Offers an input to a list from its newest element to its oldest; stops at
// the first answer 0 (or 1 for a drop). offered tells whether any element
// was offered it.
int32_t offerList(const WidgetList& source, bool skipUnavailable, int32_t kind, int32_t data1, int32_t data2,
                  Manager* manager, bool& offered, bool& stop) {
    // The copy also holds a reference to each widget, so one removed by an earlier handler can
    // still be called in this pass.
    const WidgetList list = source;  // handlers may change the list
    int32_t result = kInputNotHandled;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Widget* w = it->get();
        if (skipUnavailable && (!w->isEnabled() || !w->isVisible())) continue;
        offered = true;
        result = w->onEvent(kind, data1, data2, manager);
        if (result == kInputHandled || (kind == kInputDrop && result == kInputDropStop)) {
            stop = true;
            return result;
        }
    }
    // Without a stop this is the answer of the last widget asked, the oldest one, and not a
    // combination of all answers.
    return result;
}

}  // namespace

Manager::Manager() : styleDoc_(std::make_unique<TiXmlDocument>()) {}

Manager::~Manager() {
    topList_.clear();
    capture_ = nullptr;
    hover_ = nullptr;
    focus_ = nullptr;
    // The table points into the style document, so it is emptied before the document goes.
    styleTable_.clear();
    styleDoc_.reset();
    queue_.clear();
    // Runs before the base destructor releases the layers, so children destroyed there no longer
    // name this manager.
    forgetWidgets();
}

void Manager::forgetWidgets() {
    // Widgets outside the tree (detached, or held elsewhere) may still name
    // this manager; they must not reach it once it is gone.
    Widget::forEachLiveWidget([this](Widget* w) {
        if (w->manager_ == this) w->manager_ = nullptr;
    });
}

// --- input entries ------------------------------------------------------------

bool Manager::injectMouseMove(int32_t buttons, int32_t x, int32_t y) {
    return onEvent(kInputMouseMove, buttons, packPosition(x, y), this) != kInputNotHandled;
}
bool Manager::injectMouseDown(int32_t button, int32_t x, int32_t y) {
    return onEvent(kInputButtonDown, button, packPosition(x, y), this) != kInputNotHandled;
}
bool Manager::injectMouseUp(int32_t button, int32_t x, int32_t y) {
    return onEvent(kInputButtonUp, button, packPosition(x, y), this) != kInputNotHandled;
}
bool Manager::injectMouseWheel(int32_t notches, int32_t x, int32_t y) {
    return onEvent(kInputWheel, notches, packPosition(x, y), this) != kInputNotHandled;
}
bool Manager::injectChar(uint32_t code, char16_t wide) {
    // The wide unit fills the upper 16 bits and the narrow code the low 8. For 'A', code 0x41 and
    // wide 0x0041 give 0x00410041. The shift is done unsigned, so a wide unit of 0x8000 or more
    // does not overflow a signed value.
    const int32_t data1 = static_cast<int32_t>((static_cast<uint32_t>(wide) << 16) | (code & 0xFF));
    return onEvent(kInputChar, data1, 0, this) != kInputNotHandled;
}
bool Manager::injectKeyDown(int32_t key) { return onEvent(kInputKeyDown, key, 0, this) != kInputNotHandled; }

// --- routing -------------------------------------------------------------------

int32_t Manager::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* /*manager*/) {
    // A handler may drop the last outside reference to this manager, while the code below still
    // uses its members after the handlers return.
    WidgetRef keepSelf(this);
    // Starts a fresh hover check for this move. A widget under the cursor is expected to call
    // setHover, which sets the flag; if none does, the end of this method clears the hover.
    if (kind == kInputMouseMove) hoverSeen_ = false;

    // Wheel, character and key input is not in this test, so it takes the ordinary route even
    // while a widget has the capture. A captured move returns at once and leaves the hover as it
    // was.
    if (capture_ && (kind == kInputMouseMove || kind == kInputButtonDown || kind == kInputButtonUp)) {
        if (capture_->isVisible() && capture_->isEnabled()) {
            WidgetRef target = capture_;
            return target->onEvent(kind, data1, data2, this);
        }
        // A capture widget that was hidden or disabled loses the capture here, and the same input
        // goes on through the normal routing.
        setCapture(nullptr);
    }

    if (!isVisible()) return kInputNotHandled;

    if (kind == kInputChar || kind == kInputKeyDown) {
        // With a focus widget its answer is final, and no other widget sees the key even if it was
        // not handled. Without one, characters and keys go through the lists like other input.
        if (Widget* focus = getFocusWidget()) {
            WidgetRef target(focus);
            if (kind == kInputKeyDown && data1 == kKeyTab) return tabToNext(focus);
            return target->onEvent(kind, data1, data2, this);
        }
    }

    bool offered = false;
    bool stop = false;
    int32_t result = offerList(topList_, true, kind, data1, data2, this, offered, stop);
    // What counts is that a top-list widget was asked, not that it took the input: a visible,
    // enabled one that answers "not handled" still keeps the layers from being asked. Hidden or
    // disabled ones are skipped and do not block.
    if (!offered) {
        for (int32_t layer = kWindowLayers - 1; layer >= 0 && !stop; --layer) {
            bool any = false;
            int32_t r = offerList(layers_[layer], false, kind, data1, data2, this, any, stop);
            if (any) {
                offered = true;
                result = r;
            }
        }
    }

    if (kind == kInputMouseMove && !hoverSeen_) setHover(nullptr, 0, 0);
    return offered ? result : kInputNotHandled;
}

int32_t Manager::tabToNext(Widget* focus) {
    Container* parent = focus->getParent();
    if (!parent) return kInputNotHandled;
    const WidgetList& source =
        (parent == this && focus->isInTopList()) ? topList_ : parent->getChildren(focus->getWindowZ());
    // setFocus calls bringToTop, which may reorder the live list, so the search works on a copy.
    const WidgetList list = source;
    auto at = std::find_if(list.begin(), list.end(), [focus](const WidgetRef& r) { return r.get() == focus; });
    if (at == list.end()) return kInputNotHandled;
    const size_t start = static_cast<size_t>(at - list.begin());
    // Starts after the focus widget and wraps round, never coming back to it. With three widgets
    // and the focus at index 2, the steps visit (2+1)%3 = 0 and (2+2)%3 = 1. A list of one ends at
    // once with "not handled".
    for (size_t step = 1; step < list.size(); ++step) {
        Widget* w = list[(start + step) % list.size()].get();
        if (w->isTabStop() && w->isEnabled()) {
            setFocus(w);
            // Tabbing onto an edit box selects its whole text, so typing
            // replaces what was there.
            if (auto* edit = dynamic_cast<GUI_edit*>(w)) edit->selectAll();
            return kInputHandled;
        }
    }
    return kInputNotHandled;
}

// --- events --------------------------------------------------------------------

void Manager::postEvent(int32_t type, int32_t data1, int32_t data2, Widget* sender) {
    // At most one selection change per sender waits in the queue. The older one is erased and the
    // new one goes to the end, so select(A), click(B), select(A) leaves click(B), select(A).
    if (type == GUIEVENT_SELECTCHANGE) {
        auto it = std::find_if(queue_.begin(), queue_.end(), [sender](const GuiQueuedEvent& e) {
            return e.Type == static_cast<uint32_t>(GUIEVENT_SELECTCHANGE) && e.sender.get() == sender;
        });
        if (it != queue_.end()) queue_.erase(it);
    }
    GuiQueuedEvent event;
    event.Type = static_cast<uint32_t>(type);
    event.Data1 = data1;
    event.Data2 = data2;
    event.sender = sender;
    queue_.push_back(std::move(event));
}

bool Manager::popEvent(GuiQueuedEvent& out) {
    if (queue_.empty()) return false;
    // The copy takes its own reference to the sender, so the sender outlives the removal of the
    // queue entry.
    out = queue_.front();
    queue_.pop_front();
    return true;
}

// --- focus, capture, hover -----------------------------------------------------

void Manager::setFocus(Widget* widget) {
    if (widget == focus_.get()) return;
    WidgetRef old = focus_;
    WidgetRef next(widget);
    if (old) old->onFocus(false);
    if (next) {
        next->bringToTop();
        if (next->isFocusable() && next->isVisible() && next->isEnabled()) {
            focus_ = next;
            next->onFocus(true);
            return;
        }
    }
    focus_ = nullptr;
}

Widget* Manager::getFocusWidget() {
    // A focus widget that was hidden or disabled is dropped when next asked for, without an
    // onFocus(false) call.
    if (focus_ && (!focus_->isVisible() || !focus_->isEnabled())) focus_ = nullptr;
    return focus_.get();
}

void Manager::setCapture(Widget* widget) {
    capture_ = widget;
    if (widget)
        captureMouse();
    else
        releaseMouse();
}

void Manager::setHover(Widget* widget, int32_t flags, int32_t position) {
    // Set before the early return, because a move that stays on the same widget must also count as
    // seen; otherwise onEvent would clear the hover.
    hoverSeen_ = true;
    if (widget == hover_.get() && flags == hoverFlags_) return;
    WidgetRef old = hover_;
    if (old) {
        // The leave event carries the old flags but the new position. A change of flags on the
        // same widget also gets here: going from 1 to 2 posts a leave with 1 and then an enter
        // with 2.
        postEvent(GUIEVENT_MOUSELEAVE, hoverFlags_, position, old.get());
        if (old->getState() == kStateMouseOn) old->setState(kStateNormal);
        highlightLogHyper(old.get(), false);
    }
    hover_ = widget;
    hoverFlags_ = flags;
    if (widget) {
        postEvent(GUIEVENT_MOUSEON, flags, position, widget);
        // Only the normal and mouse-on states are swapped, here and on leaving, so a widget in
        // another state keeps it while the cursor passes.
        if (widget->getState() == kStateNormal) widget->setState(kStateMouseOn);
        highlightLogHyper(widget, true);
    }
}

void Manager::highlightLogHyper(Widget* widget, bool on) {
    if (!widget->hasHyperText()) return;
    if (auto* log = dynamic_cast<GUI_editlog*>(widget->getParent())) log->highlightHyper(widget->getHyperText().c_str(), on);
}

// --- children ------------------------------------------------------------------

bool Manager::addChild(Widget* child) {
    if (!child) return false;
    WidgetRef keep(child);
    if (child->parent_) child->parent_->removeChild(child);
    attach(child);
    // The list is chosen once, at adding, and recorded in inTopList_. removeChild relies on that
    // record and not on wantsTop_, which may have changed since; a change takes effect when the
    // child is added again.
    child->inTopList_ = child->wantsTop_;
    if (child->inTopList_)
        topList_.emplace_back(child);
    else
        layers_[child->layer_].emplace_back(child);
    return true;
}

bool Manager::removeChild(Widget* child) {
    if (!child) return false;
    forgetRaised(child);
    return eraseChild(child->inTopList_ ? topList_ : layers_[child->layer_], child);
}

Widget* Manager::createWidget(const char* type, const char* name, const char* caption, Container* parent,
                              const GuiRect& rect, int32_t layer) {
    if (!type || !*type || !name || !*name) {
        kernel::logInfo("l3Error[Manger::createWidget]: Invalid params.\r\n");
        return nullptr;
    }
    const std::string className = std::string("GUI_") + type;
    Widget* widget = createObjectAs<Widget>(className.c_str(), name);
    if (!widget) {
        kernel::logInfo("l3Error[Manger::createWidget]: Invalid params.You can change sUID and try again.\r\n");
        return nullptr;
    }
    // Keeps the new widget alive through the setup calls; after that the parent's list holds it.
    WidgetRef keep(widget);
    // The layer must be set before addChild, which picks the list by it.
    widget->setWindowZ(layer);
    (parent ? parent : static_cast<Container*>(this))->addChild(widget);
    widget->setManager(this);
    // Captions come from layouts and scripts: stored as text, never formatted.
    widget->setText(caption);
    widget->setRect(rect.x, rect.y, rect.w, rect.h);
    return widget;
}

void Manager::destroyWidget(Widget* widget) {
    if (!widget) return;
    WidgetRef keep(widget);
    if (focus_.get() == widget) focus_ = nullptr;
    // Goes through setCapture rather than clearing the member, so that releaseMouse is called too.
    if (capture_.get() == widget) setCapture(nullptr);
    if (Container* parent = widget->getParent()) {
        parent->removeChild(widget);
        // removeChild leaves the parent pointer alone when its list does not hold the widget, so
        // it is cleared here in either case.
        widget->parent_ = nullptr;
    }
    // Direct children are detached, not destroyed: one that is referenced elsewhere lives on
    // without a parent. Hover and capture are given up first if a child holds them.
    if (auto* container = dynamic_cast<Container*>(widget)) {
        for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
            WidgetList& list = container->layers_[layer];
            while (!list.empty()) {
                WidgetRef child = list.back();
                if (hover_ == child) setHover(nullptr, 0, 0);
                if (capture_ == child) setCapture(nullptr);
                container->detach(child.get());
                list.pop_back();
            }
        }
        container->raised_.clear();
    }
    widget->releaseSubWidgets();
    // Comes last because removeChild and detach above still need this widget's view node to unlink
    // the views.
    widget->setViewNode(nullptr);
}

// --- styles --------------------------------------------------------------------

void Manager::rebuildStyleTable() {
    styleTable_.clear();
    // A document read more than once holds one root per read: the newest
    // one counts.
    TiXmlElement* root = nullptr;
    // Walks back from the end and passes over nodes that are not elements, such as comments, until
    // it meets a root.
    for (TiXmlNode* n = styleDoc_->LastChild(); n && !root; n = n->PreviousSibling()) root = n->ToElement();
    if (!root) return;
    for (TiXmlElement* e = root->FirstChildElement("gui"); e; e = e->NextSiblingElement()) {
        if (const char* name = e->Attribute("guiname")) styleTable_[name] = e;
    }
}

TiXmlElement* Manager::getWidgetStyleNode(const char* type) const {
    if (!type) return nullptr;
    auto it = styleTable_.find(type);
    return it == styleTable_.end() ? nullptr : it->second;
}

// Replaces the style of the same name or adds a new one; either way it ends up last in its "gui"
// element. InsertEndChild stores a copy, so the caller keeps ownership of the element passed in.
void Manager::setWidgetStyle(const char* type, const TiXmlElement* style) {
    const char* name = style ? style->Attribute("name") : nullptr;
    if (!type || !name) {
        kernel::logError("[Manager::setWidgetStyle]cant find attribute name.\r\n");
        return;
    }
    TiXmlElement* gui = getWidgetStyleNode(type);
    if (!gui) {
        // Found by the table only after the document is saved and read again.
        TiXmlElement element("gui");
        element.SetAttribute("guiname", type);
        element.InsertEndChild(*style);
        TiXmlNode* parent = styleDoc_->RootElement() ? static_cast<TiXmlNode*>(styleDoc_->RootElement())
                                                      : static_cast<TiXmlNode*>(styleDoc_.get());
        parent->InsertEndChild(element);
        return;
    }
    for (TiXmlElement* e = gui->FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
        const char* n = e->Attribute("name");
        if (n && std::string(n) == name) {
            // RemoveChild deletes the element, so the loop must end here without asking it for its
            // next sibling.
            gui->RemoveChild(e);
            break;
        }
    }
    gui->InsertEndChild(*style);
}

void Manager::removeWidgetStyle(const char* type, const char* styleName) {
    TiXmlElement* gui = getWidgetStyleNode(type);
    if (!gui) {
        kernel::logError("[Manager::removeWidgetStyle]can't find widget<%s>\r\n", type ? type : "");
        return;
    }
    for (TiXmlElement* e = gui->FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
        const char* n = e->Attribute("name");
        if (n && styleName && std::string(n) == styleName) {
            gui->RemoveChild(e);
            return;
        }
    }
}

bool Manager::saveGUIStyle(const char* path) {
    if (!path || !*path) return false;
    return kernel::saveXmlDocument(path, *styleDoc_);
}

}  // namespace vexel::engine
