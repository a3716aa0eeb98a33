/*
 * Two separate pop-up menus are built here: a single shared dialog that game code and Lua fill
 * with entries, and a window widget that manages its own column of buttons. The dialog expects
 * Reset first, then the callbacks and AddMenuItem, then Popup, because Reset also clears the
 * callbacks. Pressing one of its entries passes the entry's id to the native callback and then to
 * the Lua function, and hides the menu. The widget keeps its buttons in a pool with an in-use
 * flag, places them just before its children are culled for drawing, and posts the pressed row's
 * index as a click event. The closing functions make both known to Lua, the GUI class registry and
 * the engine classes.
 */
#include "engine/gui/popups/PopMenu.h"

#include <cstring>

#include "basic/image/Image.h"
#include "engine/gui/controls/ControlSupport.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace vexel::engine {

namespace {

// Initialising this constant runs the install while statics are set up, so the hook needs no
// explicit call.
const bool kSeamFilled = [] {
    installPopMenuSeam();
    return true;
}();

}  // namespace

void installPopMenuSeam() {
    // The lambda captures nothing and asks for the menu's state when it is called, so installing
    // it at load holds no pointer to the dialog.
    viewSeams().popupMenuHide = [] {
        if (CDlgPopMenu::IsShow()) CDlgPopMenu::Hide();
    };
}

// --- CDlgPopMenu ----------------------------------------------------------------------

CDlgPopMenu::~CDlgPopMenu() {
    (void)kSeamFilled;
    // The buttons are controls of the dialog: the base destroys them.
    _mapEntries.clear();
    _objLuaCallback = luabind::object();
}

bool CDlgPopMenu::Create(bool show, bool /*modal*/) {
    // The window is 1 by 1 pixel; the entry buttons make up the visible menu, placed relative to
    // this corner, which Popup moves.
    createCtrl("window", "", nullptr, nullptr, GuiRect{0, 0, 1, 1}, GuiRect{}, nullptr, kMenuLayer);
    if (_pWindow) {
        _pWindow->showHelpButton(false);
        _pWindow->showCloseButton(false);
        _pWindow->applyStyle("null");
        _pWindow->setShow(show);
    }
    // The modal argument is ignored: the dialog is marked and registered as modal whatever the
    // caller passes.
    _bModal = true;
    CDlgMgr::getInstance()->addDialog(this, true);
    return true;
}

// Entries react to the left button going down, not to a completed click. The sender's object name
// is looked up in the map AddMenuItem filled; other events and unknown senders go to the base
// class.
int32_t CDlgPopMenu::ProcessMsg(const GuiQueuedEvent& event) {
    const char* name = event.sender ? event.sender->getObjectName() : nullptr;
    auto it = name && event.Type == GUIEVENT_MOUSELEFTDOWN ? _mapEntries.find(name) : _mapEntries.end();
    if (it == _mapEntries.end()) return CDlgBase::ProcessMsg(event);
    // Taken before the callbacks run: either may reset the menu.
    const auto id = static_cast<int32_t>(it->second.id);
    // The native callback runs before the Lua function is looked at. If it calls Reset, the type
    // test below finds an empty object and no script is called.
    if (OwnerCallback owner = _pfnOwner) owner(id);
    if (luabind::type(_objLuaCallback) == LUA_TFUNCTION) {
        // The local copy keeps the function referenced while it runs, even if the script calls
        // Reset or SetLuaCallback and so replaces the member.
        const luabind::object callback = _objLuaCallback;
        kernel::guardedLuaCall("CDlgPopMenu::ProcessMsg", [&](lua_State*) { callback(id); });
    }
    Show(false);
    return kDlgHandled;
}

// The manager's active popup follows visibility: showing sets this dialog, hiding passes null.
void CDlgPopMenu::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    CDlgMgr::getInstance()->setActivePopup(show ? this : nullptr);
}

// Returns false for a null widget, for one that is not a menu entry, and for an entry whose prompt
// has no lines. Otherwise the entry's lines are added to the caller's prompt with their colours.
bool CDlgPopMenu::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    const char* name = widget ? widget->getObjectName() : nullptr;
    auto it = name ? _mapEntries.find(name) : _mapEntries.end();
    if (it == _mapEntries.end() || it->second.prompt.getLines().empty()) return false;
    for (const PromptLine& line : it->second.prompt.getLines()) prompt.addRawLine(line.color, line.text);
    return true;
}

void CDlgPopMenu::Reset() {
    CDlgPopMenu* menu = GetInstance();
    std::map<std::string, MenuEntry> entries;
    // Swapping first leaves the dialog's map empty while the controls are deleted, so nothing
    // DelCtrl sets off can change the map being walked. The local map holds the entries until the
    // function ends.
    entries.swap(menu->_mapEntries);
    for (auto& [name, entry] : entries) menu->DelCtrl(entry.button.get());
    // Width and callbacks belong to one filling of the menu. Without this the next menu would keep
    // the old minimum width and report its ids to the previous opener.
    menu->_nMenuWidth = 0;
    menu->_pfnOwner = nullptr;
    menu->_objLuaCallback = luabind::object();
}

void CDlgPopMenu::SetOwner(OwnerCallback callback) { GetInstance()->_pfnOwner = callback; }

void CDlgPopMenu::SetLuaCallback(const luabind::object& callback) { GetInstance()->_objLuaCallback = callback; }

void CDlgPopMenu::AddMenuItem(const char* text, uint32_t id, bool firstFlag, bool secondFlag, const QePrompt* prompt) {
    CDlgPopMenu* menu = GetInstance();
    if (!text) text = "";
    // The row is the number of entries so far, so items stack downwards in the order they are
    // added: the third one sits at y = 2 * kRowHeight.
    const auto row = static_cast<int32_t>(menu->_mapEntries.size());
    // The width is estimated from the byte length, not measured in the font. Texts of 10 and 4
    // bytes give buttons of 10 and 4 times kPixelsPerByte; the menu keeps the larger value, and
    // Popup widens the narrower button to it.
    const int32_t width = kPixelsPerByte * static_cast<int32_t>(std::strlen(text));
    if (width > menu->_nMenuWidth) menu->_nMenuWidth = width;
    DlgCtrl* ctrl = menu->createCtrl("button", text, nullptr, nullptr, GuiRect{0, kRowHeight * row, width, kRowHeight},
                                     GuiRect{}, nullptr, kDefaultWindowLayer);
    // Without a widget no entry is recorded, so the next item takes this same row.
    if (!ctrl || !ctrl->widget) return;
    Widget* button = ctrl->widget.get();
    button->applyStyle("list");
    // The object name is the key by which ProcessMsg, createPromptInfo and Popup find the entry
    // again. It must be unique within the dialog, or a second button would overwrite the first
    // one's entry.
    MenuEntry& entry = menu->_mapEntries[button->getObjectName()];
    entry.button = button;
    entry.flags[0] = firstFlag;
    entry.flags[1] = secondFlag;
    entry.id = id;
    // The prompt is stored by value, so the entry does not keep the caller's pointer.
    entry.prompt = prompt ? *prompt : QePrompt();
}

void CDlgPopMenu::Popup(int32_t x, int32_t y) {
    CDlgPopMenu* menu = GetInstance();
    // A menu without entries is not shown, and an already open state is left as it was.
    if (menu->_mapEntries.empty()) return;
    const int32_t width = menu->_nMenuWidth;
    const int32_t height = kRowHeight * static_cast<int32_t>(menu->_mapEntries.size());
    const GuiRect& desktop = GUIManager::getInstance()->getRect();
    // A menu that would cross the right edge opens to the left of the point instead. On a desktop
    // 800 wide, a 120 wide menu asked for at x = 750 would end at 870, so it moves to 630; at 680
    // it ends exactly on 800 and stays. A negative x becomes 0 without the edge test. The y below
    // works the same way with the height.
    if (x < 0)
        x = 0;
    else if (x + width > desktop.w)
        x -= width;
    if (y < 0)
        y = 0;
    else if (y + height > desktop.h)
        y -= height;
    menu->setPosition(x, y);
    for (auto& [name, entry] : menu->_mapEntries) {
        Widget* button = entry.button.get();
        if (!button) continue;
        const GuiRect r = button->getRect();
        // Narrower buttons grow to the menu's width so that the rows form an even column and take
        // the mouse across all of it.
        if (r.w >= width) continue;
        button->setRect(r.x, r.y, width, r.h);
        // The record follows, so a relayout keeps the widened entry.
        if (DlgCtrl* ctrl = menu->findCtrl(name.c_str())) ctrl->rect.w = width;
    }
    menu->Show(true);
}

// --- GUI_popupmenu --------------------------------------------------------------------

GUI_popupmenu::~GUI_popupmenu() { replaceCounted(itemImage_, static_cast<basic::l3Image*>(nullptr)); }

// The pooled buttons are destroyed through the manager and dropped from the list before the base
// class releases its sub-widgets. Without a manager just the references are given up.
void GUI_popupmenu::releaseSubWidgets() {
    if (Manager* manager = getManager())
        for (auto& item : items_) manager->destroyWidget(item.get());
    items_.clear();
    usedCount_ = 0;
    GUI_window::releaseSubWidgets();
}

// A hidden menu is also put in the disabled state, which onEvent tests first, so it takes no
// input. Showing it restores the normal state only if the enabled flag is set.
void GUI_popupmenu::setShow(bool show) {
    setTopMost(true);
    Widget::setShow(show);
    if (!show) {
        setState(kStateDisable);
    } else {
        // The state follows the enabled flag again.
        setState(enabled_ ? kStateNormal : kStateDisable);
    }
}

// A negative size is refused and the old one kept. Buttons already placed take the new size at the
// next layoutItems.
bool GUI_popupmenu::setItemSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return false;
    itemWidth_ = width;
    itemHeight_ = height;
    return true;
}

bool GUI_popupmenu::setSpacing(int32_t spacing, int32_t topOffset, int32_t thirdOffset) {
    // The limits come from the current height, so the menu's rectangle must be set first: with
    // height 200 a value of 200 passes and 201 fails, and with height 0 only zeros pass. All three
    // are checked before one is stored, so a refused call changes nothing.
    const int32_t h = rect_.h;
    for (int32_t v : {spacing, topOffset, thirdOffset})
        if (v < 0 || v > h) return false;
    spacing_ = spacing;
    topOffset_ = topOffset;
    thirdOffset_ = thirdOffset;
    return true;
}

void GUI_popupmenu::dressItem(GUI_button* item) {
    item->setImageObject(itemImage_);
    // A null image is still handed to the button, which clears the one a reused button had, but
    // the image rectangles are then left alone.
    if (!itemImage_) return;
    item->setMouseOnImageRect(mouseOnRect_.x, mouseOnRect_.y, mouseOnRect_.w, mouseOnRect_.h);
    item->setNormalImageRect(firstRect_.x, firstRect_.y, firstRect_.w, firstRect_.h);
    item->setDisableImageRect(firstRect_.x, firstRect_.y, firstRect_.w, firstRect_.h);
    item->setMouseDownImageRect(firstRect_.x, firstRect_.y, firstRect_.w, firstRect_.h);
}

void GUI_popupmenu::addItem(const char* text) {
    // Counted up front for both paths below; the failure path takes it back.
    ++usedCount_;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if ((*it)->isInUse()) continue;
        // This reference keeps the button alive between erase and push_back. List order is row
        // order, so a reused button must move to the end: with A, a free B and C in the list,
        // adding X through B gives A, C, X. The erase invalidates the iterator, hence the return
        // straight after.
        utils::AutoRef<GUI_button> item = *it;
        item->setRect(0, 0, itemWidth_, itemHeight_);
        item->setInUse(true);
        item->setText(text);
        dressItem(item.get());
        items_.erase(it);
        items_.push_back(item);
        setDirty(true);
        return;
    }
    Manager* manager = getManager();
    Widget* made = manager ? manager->createWidget("button", nullptr, text ? text : "", this,
                                                   GuiRect{0, 0, itemWidth_, itemHeight_}, kDefaultWindowLayer)
                           : nullptr;
    // A widget of another type than GUI_button cannot be pooled: it is destroyed again and the
    // count restored.
    auto* item = dynamic_cast<GUI_button*>(made);
    if (!item) {
        if (made && manager) manager->destroyWidget(made);
        --usedCount_;
        return;
    }
    item->setEnable(true);
    item->setInUse(true);
    items_.emplace_back(item);
    dressItem(item);
    setDirty(true);
}

// Buttons are hidden and marked free, not destroyed; addItem reuses them before it creates new
// ones.
void GUI_popupmenu::clearItems() {
    usedCount_ = 0;
    for (auto& item : items_) {
        item->setInUse(false);
        item->setShow(false);
    }
    setDirty(true);
}

// The index counts in-use buttons from 0 and skips free ones: with used, free, used in the list,
// index 1 is the third button. An index that matches none removes nothing. The rows below close
// the gap at the next layout.
void GUI_popupmenu::removeItem(int32_t index) {
    int32_t count = 0;
    for (auto& item : items_) {
        if (!item->isInUse()) continue;
        if (count++ != index) continue;
        item->setInUse(false);
        item->setShow(false);
        --usedCount_;
        break;
    }
    setDirty(true);
}

// The image and rectangles are kept for dressItem, which applies them to buttons added later, and
// are also set at once on the pooled buttons, free ones included.
void GUI_popupmenu::setItemImage(basic::l3Image* image, const GuiRect& second, const GuiRect& first,
                                 const GuiRect& mouseOn) {
    replaceCounted(itemImage_, image);
    secondRect_ = second;
    firstRect_ = first;
    mouseOnRect_ = mouseOn;
    for (auto& item : items_) {
        item->setImageObject(image);
        item->setMouseOnImageRect(mouseOn.x, mouseOn.y, mouseOn.w, mouseOn.h);
        item->setMouseDownImageRect(first.x, first.y, first.w, first.h);
        item->setNormalImageRect(first.x, first.y, first.w, first.h);
        item->setDisableImageRect(first.x, first.y, first.w, first.h);
    }
    setDirty(true);
}

// Rows go downwards from topOffset_, centred across the width, and a row that would cross the
// bottom is hidden. With offset 10, item height 20, spacing 5 and menu height 60, rows land at 10
// and 35; a third would end at 80, so it is hidden, as are those after it, because y no longer
// advances.
void GUI_popupmenu::layoutItems() {
    int32_t y = topOffset_;
    const int32_t x = (rect_.w - itemWidth_) / 2;
    for (auto& item : items_) {
        if (!item->isInUse()) continue;
        if (y + itemHeight_ > rect_.h) {
            item->setShow(false);
            continue;
        }
        item->setRect(x, y, itemWidth_, itemHeight_);
        item->setShow(true);
        y += itemHeight_ + spacing_;
    }
}

int32_t GUI_popupmenu::itemAt(int32_t x, int32_t y) const {
    const int32_t left = (rect_.w - itemWidth_) / 2;
    if (x < left || x >= left + itemWidth_) return -1;
    const int32_t step = itemHeight_ + spacing_;
    // Height and spacing may both be 0, which would make the division below divide by zero.
    if (step <= 0) return -1;
    const int32_t offset = y - topOffset_;
    int32_t index = offset / step;
    // Division truncates towards zero, so a point just above the first row would yield row 0. With
    // a step of 25, offset -5 gives quotient 0 and remainder -5, and the decrement turns that into
    // -1, no row. Offset 32 gives row 1.
    if (offset % step <= 0) --index;
    return index;
}

// Input is offered in a fixed order: drops, the Tab key, the children, then the menu's own press
// and release. A disabled or hidden menu takes nothing.
int32_t GUI_popupmenu::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    // Holds a reference to the menu for the whole call, since a child's handler or the listener
    // may drop the last other one.
    WidgetRef keep(this);
    const bool inside = hitTest(data2);

    // A drop inside the menu is consumed even when dragging is not accepted; acceptDrag_ decides
    // just whether the event is posted.
    if (kind == kInputDrop) {
        if (!inside) return kInputNotHandled;
        if (acceptDrag_ && manager) manager->postEvent(GUIEVENT_MOUSEDRAG, data1, data2, this);
        return kInputHandled;
    }

    // Tab moves the focus to the next tab stop after the focused child, going from the highest
    // layer down. With stops A, B and C, Tab on C wraps to A, the remembered first stop. When the
    // focus is not on a child, that first stop is taken; with no stop at all the base class gets
    // the key.
    if (kind == kInputKeyDown && data1 == kKeyTab && manager) {
        Widget* focus = manager->getFocusWidget();
        Widget* first = nullptr;
        bool passedFocus = false;
        for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
            for (const WidgetRef& child : layers_[layer]) {
                if (child.get() == focus) {
                    passedFocus = true;
                    continue;
                }
                if (!child->isTabStop()) continue;
                if (passedFocus) {
                    manager->setFocus(child.get());
                    return kInputHandled;
                }
                if (!first) first = child.get();
            }
        }
        if (first) {
            manager->setFocus(first);
            return kInputHandled;
        }
        return Widget::onEvent(kind, data1, data2, manager);
    }

    for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
        const WidgetList list = layers_[layer];  // a handler may change the lists
        // Within a layer the last child is asked first. An answer other than handled or drop-stop
        // passes the event on to the next child.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            Widget* taker = it->get();
            const int32_t answer = taker->onEvent(kind, data1, data2, manager);
            if (answer != kInputHandled && answer != kInputDropStop) continue;
            const bool hovered = taker->getState() == kStateMouseOn;
            // Hover belongs to one widget at a time: when a child has it, the menu gives up its
            // own hover state and posts a leave event, and the loop below resets the other
            // children.
            if (hovered && state_ == kStateMouseOn) {
                setState(kStateNormal);
                if (manager) manager->postEvent(GUIEVENT_MOUSELEAVE, data1, data2, this);
            }
            forEachChild([taker](Widget* w) {
                if (w != taker && w->getState() == kStateMouseOn) w->setState(kStateNormal);
            });
            if (hovered) return answer;
            // Reached when the child that took the event is not in the hover state. A left press
            // is converted from screen to client coordinates and then to a row; the listener runs
            // first, then the click event is posted with the row index as its first value, and the
            // menu closes.
            if (kind == kInputButtonDown && data1 == kMouseLeft) {
                int32_t x = positionX(data2), y = positionY(data2);
                screenToClient(&x, &y);
                const int32_t index = itemAt(x, y);
                if (index >= 0) {
                    invokeListener();
                    if (manager) manager->postEvent(GUIEVENT_MOUSECLICK, index, data2, this);
                    setShow(false);
                }
            }
            bringToTop();
            return kInputHandled;
        }
    }

    if (kind == kInputMouseMove || kind == kInputButtonDown || kind == kInputButtonUp) {
        const bool left = (data1 & kMouseLeft) != 0;
        // Ends a press that began on the menu itself. The click event carries the mouse data here,
        // not a row index, and is posted even if the pointer has left; the listener runs only when
        // the release is inside. The window drag begun by the press must be ended here.
        if (kind == kInputButtonUp && left && state_ == kStatePressed) {
            if (manager) manager->setWindowDrag(false);
            setState(kStateNormal);
            if (manager) manager->postEvent(GUIEVENT_MOUSECLICK, data1, data2, this);
            if (inside) invokeListener();
            return kInputHandled;
        }
        if (kind == kInputButtonDown && left && inside) {
            if (manager) manager->setWindowDrag(true);
            setState(kStatePressed);
            pressPointX_ = positionX(data2);
            pressPointY_ = positionY(data2);
            bringToTop();
            return kInputHandled;
        }
        if (!inside && state_ == kStateMouseOn) {
            setState(kStateNormal);
            if (manager) manager->postEvent(GUIEVENT_MOUSELEAVE, data1, data2, this);
        }
    }

    if (kind == kInputButtonDown) {
        // A press nobody took closes the menu and stays free for others.
        setShow(false);
        return kInputNotHandled;
    }
    return Widget::onEvent(kind, data1, data2, manager);
}

// --- GUIVNode_popupmenu ---------------------------------------------------------------

bool GUIVNode_popupmenu::bindWidget(Widget* widget) {
    // The cast also fails for a null widget, so null is refused like a widget of another type.
    return dynamic_cast<GUI_popupmenu*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_popupmenu::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* menu = dynamic_cast<GUI_popupmenu*>(widget_);
    // The layout must come before the base call so that the children are culled at their new
    // places. Doing it here rather than in addItem lets several changes between two draws share
    // one layout.
    if (menu && menu->isVisible() && (menu->isDirty() || menu->isCaptionDirty())) menu->layoutItems();
    NodeContainerV::cullChildren(view, queue);
}

// --- registration ---------------------------------------------------------------------

namespace {

void luaReset() { CDlgPopMenu::Reset(); }
// Lua sees this and the next wrapper under one name, AddMenuItem; the extra prompt argument
// selects between them.
void luaAddMenuItem(const char* text, uint32_t id, bool firstFlag, bool secondFlag) {
    CDlgPopMenu::AddMenuItem(text, id, firstFlag, secondFlag, nullptr);
}
void luaAddMenuItemWithPrompt(const char* text, uint32_t id, bool firstFlag, bool secondFlag, QePrompt* prompt) {
    CDlgPopMenu::AddMenuItem(text, id, firstFlag, secondFlag, prompt);
}
void luaPopup(int32_t x, int32_t y) { CDlgPopMenu::Popup(x, y); }
void luaSetLuaCallback(const luabind::object& callback) { CDlgPopMenu::SetLuaCallback(callback); }

}  // namespace

void registerPopMenuLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    // Just the latest state is remembered: calls with L1, L1 and L2 register twice, once in each
    // state. A null state is ignored.
    if (!L || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    luabind::module(L)[class_<CDlgPopMenu>("CDlgPopMenu")
                           .def("Reset", &luaReset)
                           .def("AddMenuItem", &luaAddMenuItem)
                           .def("AddMenuItem", &luaAddMenuItemWithPrompt)
                           .def("Popup", &luaPopup)
                           .def("SetLuaCallback", &luaSetLuaCallback)];
}

void registerPopMenuClasses() {
    registerGuiClass<GUI_popupmenu>("GUI_popupmenu");
    registerGuiView<GUIVNode_popupmenu>("GUIVNode_popupmenu");
}

void fillPopMenuEngineClasses() {
    setEngineClass<GUI_popupmenu>("GUI_popupmenu", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<GUIVNode_popupmenu>("GUIVNode_popupmenu", Ntextsegment::Ntextsegment_ScriptInterface::instance());
}

namespace {
// Building this static object at load hands over the fill function, so no explicit call is needed
// here.
const EngineClassFillAtLoad g_fillAtLoad(&fillPopMenuEngineClasses);
}  // namespace

}  // namespace vexel::engine
