/*
 * Connects dialogs with Lua in both directions. Towards Lua, a CDlgLua passes its dialog events to
 * functions that scripts stored in it, with a fixed answer or the base class behaviour where none
 * is stored. From Lua, the bound functions work on handles, which are resolved again at each call,
 * so a dialog that is gone raises a Lua error instead of being touched. registerDlgLua binds the
 * script classes and free functions and installs the hooks; script event handlers outside a dialog
 * are then called through callLuaGuiHandler, which finds the sender through g_routedEvent.
 */
#include "engine/gui/scripting/DlgLua.h"

#include <tinyxml.h>

#include <stdexcept>
#include <string>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "library/luabind/luabind.h"
#include "vfs/LuaUtil.h"

namespace vexel::engine {

using math::ivec4;

namespace {

// A handler slot may hold any Lua value. Whatever is not a function counts as no handler, so a
// script can switch a handler off by setting nil.
bool isFunction(const luabind::object& value) { return luabind::type(value) == LUA_TFUNCTION; }

GuiRect toRect(const ivec4& v) { return GuiRect{v.m[0], v.m[1], v.m[2], v.m[3]}; }

// The GUI event the manager is routing right now: the script event manager
// hands the adapter its base record, and only this one is known to carry a
// sender. Set around the manager's call into the script handlers.
const GuiQueuedEvent* g_routedEvent = nullptr;

// The script gets its own copy, so writing to its fields does not change the queued event. The
// sender travels as a handle number, 0 for none, and GetWidget looks it up only when asked; an
// event kept by the script therefore holds no pointer to a widget that may die.
GUIEventScript toScript(const kernel::GUIEvent& event, Widget* sender) {
    GUIEventScript copy;
    copy.Type = static_cast<int32_t>(event.Type);
    copy.Data1 = static_cast<uint32_t>(event.Data1);
    copy.Data2 = static_cast<uint32_t>(event.Data2);
    copy._hSender = sender ? sender->getHandle() : 0;
    return copy;
}

}  // namespace

namespace dlglua {

// Set by the manager while the script handlers of `event` run.
void setRoutedEvent(const GuiQueuedEvent* event) { g_routedEvent = event; }

}  // namespace dlglua

// --- CDlgLua ------------------------------------------------------------------------

CDlgLua::~CDlgLua() {
    // The references go before the dialog base, so nothing the scripts
    // stored is released while half of the dialog is already gone.
    _listScript.clear();
    // Assigning an empty object drops the Lua reference. A new handler slot has to be added to
    // this list, or its reference is released later than the others, with the member itself.
    for (luabind::object* ref : {&_objOnXmlLoad, &_objOnInitDlg, &_objOnResize, &_objOnGUIEvent, &_objOnKeyDown,
                                 &_objOnKeyUp, &_objOnDestroy, &_objOnPrompt, &_objOnDragItemFromHere})
        *ref = luabind::object();
}

int32_t CDlgLua::ProcessMsg(const GuiQueuedEvent& event) {
    // Without a handler the event counts as handled, unlike the key functions below, which answer
    // kDlgNotHandled.
    if (!isFunction(_objOnGUIEvent)) return kDlgHandled;
    // A copy of the handler: the call may replace the stored one.
    const luabind::object handler = _objOnGUIEvent;
    // The event is already the queued record here, so its sender is read directly, without
    // g_routedEvent. The handler's number is returned to the caller as it is.
    return kernel::guardedLuaCall("CDlgLua::ProcessMsg", int32_t{0}, [&](lua_State*) {
        return luabind::call_function<int32_t>(handler, toScript(event, event.sender.get()));
    });
}

int32_t CDlgLua::ProcessKeyDown(int32_t key) {
    // Without a handler the key is reported as not handled, which leaves the decision to the
    // caller.
    if (!isFunction(_objOnKeyDown)) return kDlgNotHandled;
    const luabind::object handler = _objOnKeyDown;
    return kernel::guardedLuaCall("CDlgLua::ProcessKeyDown", int32_t{0},
                                  [&](lua_State*) { return luabind::call_function<int32_t>(handler, key); });
}

int32_t CDlgLua::ProcessKeyUp(int32_t key) {
    if (!isFunction(_objOnKeyUp)) return kDlgNotHandled;
    const luabind::object handler = _objOnKeyUp;
    return kernel::guardedLuaCall("CDlgLua::ProcessKeyUp", int32_t{0},
                                  [&](lua_State*) { return luabind::call_function<int32_t>(handler, key); });
}

void CDlgLua::OnResize(bool moveAlso) {
    // The base class goes first, so the script runs after the base has done its resizing. The
    // handler takes no arguments and so does not learn the value of moveAlso.
    CDlgBase::OnResize(moveAlso);
    if (!isFunction(_objOnResize)) return;
    const luabind::object handler = _objOnResize;
    kernel::guardedLuaCall("CDlgLua::OnResize", [&](lua_State*) { handler(); });
}

bool CDlgLua::onDragItemFromHere(Widget* item, Widget* target, int32_t x, int32_t y) {
    // No handler means yes; otherwise the script's boolean is the answer.
    if (!isFunction(_objOnDragItemFromHere)) return true;
    const luabind::object handler = _objOnDragItemFromHere;
    return kernel::guardedLuaCall("CDlgLua::onDragItemFromHere", true, [&](lua_State*) {
        return luabind::call_function<bool>(handler, GUIWidget(item), GUIWidget(target), x, y);
    });
}

void CDlgLua::onInitDlg() {
    if (!isFunction(_objOnInitDlg)) return;
    const luabind::object handler = _objOnInitDlg;
    kernel::guardedLuaCall("CDlgLua::onInitDlg", [&](lua_State*) { handler(); });
}

void CDlgLua::OnDestroy() {
    if (!isFunction(_objOnDestroy)) return;
    const luabind::object handler = _objOnDestroy;
    kernel::guardedLuaCall("CDlgLua::OnDestroy", [&](lua_State*) { handler(); });
}

void CDlgLua::onXmlLoad(TiXmlElement* root) {
    // Registering and hiding come before the scripts and also happen without a root element; in
    // that case nothing else is done. A script that wants the dialog visible can show it itself,
    // since nothing below hides it again.
    CDlgMgr::getInstance()->registerLuaDlg(this);
    Show(false, false);
    if (!root) return;
    // Collects all file names first and runs them afterwards in document order. A "lua" element
    // without a "file" attribute is skipped.
    for (TiXmlElement* lua = root->FirstChildElement("lua"); lua; lua = lua->NextSiblingElement("lua"))
        if (const char* file = lua->Attribute("file")) _listScript.push_back(file);
    // The layout's folder is the current directory here, so relative script
    // names resolve beside the layout. A failing script is logged by DoFile
    // and does not stop the others.
    for (const std::string& script : _listScript) kernel::LuaUtil::DoFile(script.c_str());
    // Looked up only after the scripts have run, because it is usually one of them that can store
    // this handler through SetOnXmlLoad.
    if (!isFunction(_objOnXmlLoad)) return;
    const luabind::object handler = _objOnXmlLoad;
    kernel::guardedLuaCall("CDlgLua::onXmlLoad", [&](lua_State*) { handler(root); });
}

// Asks the script first and falls back to the base class. The caller's prompt is overwritten only
// when the handler returns true; after false, whatever the script wrote into its copy is dropped
// and the base class starts from the prompt as it came in.
bool CDlgLua::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (isFunction(_objOnPrompt)) {
        const luabind::object handler = _objOnPrompt;
        const bool filled = kernel::guardedLuaCall("CDlgLua::OnPrompt", false, [&](lua_State* L) {
            // The script fills a copy it owns: a prompt kept past the call
            // must not reach the caller's record.
            luabind::object copy(L, prompt);
            if (!luabind::call_function<bool>(handler, GUIWidget(widget), _nPromptData1, _nPromptData2, copy))
                return false;
            // Takes the content back by value, so later changes by the script to its own object do
            // not show up in the caller's prompt.
            prompt = luabind::object_cast<QePrompt>(copy);
            return true;
        });
        if (filled) return true;
    }
    return CDlgBase::createPromptInfo(widget, prompt);
}

// --- dialog handles -----------------------------------------------------------------

luabind::object dialogToLua(lua_State* L, CDlgBase* dialog) {
    // The handle type chosen here decides which members the script sees: only a CDlgLua gets the
    // SetOn... functions, and the plain handle is the last resort. No dialog gives an empty
    // object.
    if (!dialog) return luabind::object();
    if (dynamic_cast<CDlgLua*>(dialog)) return luabind::object(L, LuaDlgScriptHandle(dialog));
    if (dynamic_cast<CDlgSingleton*>(dialog)) return luabind::object(L, SingletonDlgScriptHandle(dialog));
    return luabind::object(L, DlgScriptHandle(dialog));
}

namespace {

// The handle's dialog; a Lua error when it is gone.
CDlgBase* liveDlg(const DlgScriptHandle& handle) {
    CDlgBase* dialog = handle.dialog();
    if (!dialog) throw std::runtime_error("CDlgBase: the dialog is gone");
    return dialog;
}

CDlgLua* liveLuaDlg(const LuaDlgScriptHandle& handle) {
    // liveDlg has already thrown for a dialog that is gone, so a null result of the cast can only
    // mean a dialog of another class.
    auto* dialog = dynamic_cast<CDlgLua*>(liveDlg(handle));
    if (!dialog) throw std::runtime_error("CDlgLua: the dialog is not a Lua dialog");
    return dialog;
}

// Compares the stored handles without looking up the dialogs, so comparing handles of destroyed
// dialogs raises no error.
bool sameDlg(const DlgScriptHandle& a, const DlgScriptHandle& b) { return a._hDlg == b._hDlg; }

// --- "CDlgBase" members ---------------------------------------------------------------

void dlgShow(DlgScriptHandle& h, bool show, bool playSound) { liveDlg(h)->Show(show, playSound); }
GUIWidget dlgGetCtrl(DlgScriptHandle& h, const std::string& name) {
    return GUIWidget(liveDlg(h)->GetDlgCtrl(name.c_str()));
}
GUIWidget dlgGetWindow(DlgScriptHandle& h) { return GUIWidget(liveDlg(h)->getRootWindow()); }
GUIWidget dlgGetBtnClose(DlgScriptHandle& h) {
    // A dialog without a root window gives an empty handle, not an error.
    GUI_window* root = liveDlg(h)->getRootWindow();
    return GUIWidget(root ? root->getCloseButton() : nullptr);
}
bool dlgAlwaysShow(const DlgScriptHandle& h) { return liveDlg(h)->_bAlwaysShow; }
void setDlgAlwaysShow(DlgScriptHandle& h, bool on) { liveDlg(h)->_bAlwaysShow = on; }
// The two prompt numbers are not interpreted here. createPromptInfo hands them to the SetOnPrompt
// handler, so a script can set them on the dialog and read them back there.
int32_t dlgPromptData1(const DlgScriptHandle& h) { return liveDlg(h)->_nPromptData1; }
void setDlgPromptData1(DlgScriptHandle& h, int32_t v) { liveDlg(h)->_nPromptData1 = v; }
int32_t dlgPromptData2(const DlgScriptHandle& h) { return liveDlg(h)->_nPromptData2; }
void setDlgPromptData2(DlgScriptHandle& h, int32_t v) { liveDlg(h)->_nPromptData2 = v; }

// The parent is any value: a handle of a live container, anything else none.
GUIWidget dlgCreateCtrl(DlgScriptHandle& h, const std::string& type, const std::string& id,
                        const std::string& caption, const std::string& prompt, const ivec4& rect, const ivec4& align,
                        int32_t windowZ, const luabind::object& parent) {
    // Resolved first, so a dialog that is gone raises its error before anything is created.
    CDlgBase* dialog = liveDlg(h);
    Container* container = nullptr;
    // Ends with a null container in three cases: the value is no GUIWidget (nil, for example), its
    // widget is gone, or the widget cannot hold children.
    if (auto handle = luabind::object_cast_nothrow<GUIWidget>(parent))
        container = dynamic_cast<Container*>(handle->widget());
    // Mind the order: scripts pass the id before the caption, while createCtrl takes the caption
    // before the id. Both are strings, so the compiler would not notice a swap.
    DlgCtrl* ctrl = dialog->createCtrl(type.c_str(), caption.c_str(), id.c_str(), prompt.c_str(), toRect(rect),
                                       toRect(align), container, windowZ);
    return GUIWidget(ctrl ? ctrl->widget.get() : nullptr);
}

bool dlgDelCtrl(DlgScriptHandle& h, const luabind::object& value) {
    CDlgBase* dialog = liveDlg(h);
    auto handle = luabind::object_cast_nothrow<GUIWidget>(value);
    // Told apart from the next check by its message: here the value is no widget handle at all,
    // below it is a handle whose widget no longer exists. Both log and return false, whereas a
    // missing dialog raises an error.
    if (!handle) {
        kernel::logError("[luaDelWidget]: pWidget is null! \r\n");
        return false;
    }
    Widget* widget = handle->widget();
    if (!widget) {
        kernel::logError("[luaDelWidget]: pWidget->_pWidget is null! \r\n");
        return false;
    }
    return dialog->DelCtrl(widget);
}

void dlgSetOnShowFalse(DlgScriptHandle& h, const luabind::object& function) { liveDlg(h)->SetOnShowFalse(function); }

// --- "CDlgLua" members ----------------------------------------------------------------

template <luabind::object CDlgLua::*Member>
void setHandler(LuaDlgScriptHandle& h, const luabind::object& value) {
    // One template serves all handler slots; registerDlgLua names the member for each script
    // function. The value is stored unchecked, since isFunction is asked at each call. A handler
    // may replace itself this way while it runs, because the callers above work on their own copy.
    liveLuaDlg(h)->*Member = value;
}

// --- "GUIEvent" members ---------------------------------------------------------------

GUIWidget eventWidget(const GUIEventScript& e) { return GUIWidget(Widget::fromHandle(e._hSender)); }
// Data1 names a widget by its handle; a number that names no live widget
// gives an empty handle.
GUIWidget eventData1AsWidget(const GUIEventScript& e) { return GUIWidget(Widget::fromHandle(e.Data1)); }

// --- "GUIPrompt" members --------------------------------------------------------------

void promptAdd(QePrompt& p, const std::string& text) { p.addLine(text.c_str()); }
// Returns a copy in the order x, y, w, h. A script that changes one component of it has to assign
// the whole vector back to _Rect for the prompt to change.
ivec4 promptRect(const QePrompt& p) {
    ivec4 v;
    v.m[0] = p._Rect.x;
    v.m[1] = p._Rect.y;
    v.m[2] = p._Rect.w;
    v.m[3] = p._Rect.h;
    return v;
}
void setPromptRect(QePrompt& p, const ivec4& v) { p._Rect = toRect(v); }

// --- free functions -------------------------------------------------------------------

luabind::object luaLoadGUI(lua_State* L, const std::string& path) {
    return dialogToLua(L, CDlgMgr::getInstance()->LoadGUI(path.c_str(), false));
}
luabind::object luaLoadGUIMulti(lua_State* L, const std::string& path) {
    // The flag is the only difference from luaLoadGUI.
    return dialogToLua(L, CDlgMgr::getInstance()->LoadGUI(path.c_str(), true));
}
luabind::object luaCreateDlgLua(lua_State* L, const std::string& id, const std::string& caption,
                                const std::string& prompt, const ivec4& rect, const ivec4& align, int32_t windowZ,
                                bool movable, bool modal) {
    // Here the id stays in front of the caption, unlike in dlgCreateCtrl.
    return dialogToLua(L, CDlgMgr::getInstance()->CreateDlgLua(id.c_str(), caption.c_str(), prompt.c_str(),
                                                               toRect(rect), toRect(align), windowZ, movable, modal));
}
luabind::object luaGetDlgLua(lua_State* L, const std::string& name) {
    // A null result from the manager reaches the script as an empty object.
    return dialogToLua(L, CDlgMgr::getInstance()->GetDlgLua(name.c_str()));
}
// Script handles to the dialog may outlive it; once it is gone, using its members raises the error
// from liveDlg.
void luaDestroyDlg(const std::string& name) { CDlgMgr::getInstance()->destroyLuaDlg(name.c_str()); }

Widget* namedWidget(const std::string& name) {
    // The name is looked up among all kernel objects. The cast turns an object that is not a
    // widget into null, the same result as for an unknown name.
    return dynamic_cast<Widget*>(kernel::l3Kernel_FindObject(name.c_str()));
}
luabind::object luaGetDlgBase(lua_State* L, const std::string& name) {
    // The name is that of a widget, not of the dialog. The result is the dialog that owns it, so
    // this also reaches dialogs that are not Lua dialogs, with the handle class chosen by
    // dialogToLua.
    return dialogToLua(L, CDlgBase::ownerOf(namedWidget(name)));
}
GUIWidget luaGetWidget(const std::string& name) { return GUIWidget(namedWidget(name)); }
bool luaIsKeyPressed(int32_t key) { return GUIManager::getInstance()->isKeyDown(key); }
bool luaIsMouseButtonPressed(int32_t button) { return GUIManager::getInstance()->isMouseButtonDown(button); }
int32_t luaMouseX() {
    // Each call reads the cursor anew, so an x and a y fetched one after the other need not come
    // from the same moment.
    int32_t x = 0, y = 0;
    GUIManager::getInstance()->getCursorPos(&x, &y);
    return x;
}
int32_t luaMouseY() {
    int32_t x = 0, y = 0;
    GUIManager::getInstance()->getCursorPos(&x, &y);
    return y;
}

}  // namespace

// --- the script event hook ----------------------------------------------------------

bool callLuaGuiHandler(const luabind::object& function, const kernel::GUIEvent& event) {
    if (!isFunction(function)) return false;
    // The addresses are compared because the event arrives as its base type, and only the record
    // being routed is known to be a GuiQueuedEvent. With no routed event the comparison fails
    // before the pointer is followed, and the script sees an event without a sender.
    Widget* sender = &event == g_routedEvent ? g_routedEvent->sender.get() : nullptr;
    // Called without guardedLuaCall, unlike the dialog handlers, so an error in the script is not
    // caught at this level.
    const luabind::object result = function(toScript(event, sender));
    // Only the number 2 gives true. The type is checked first, so no result, a boolean or the
    // string "2" gives false without a failing cast; a returned 1 gives false as well.
    return luabind::type(result) == LUA_TNUMBER && luabind::object_cast<double>(result) == 2.0;
}

// --- registration -------------------------------------------------------------------

void registerDlgLua(lua_State* L) {
    if (!L) return;
    using luabind::class_;
    using luabind::def;
    // Without a module name everything lands among the Lua globals. CDlgBase has to stand before
    // CDlgSingleton and CDlgLua, because luabind needs a base class registered before the classes
    // derived from it. The dialog classes are bound to handle types, so scripts never hold a
    // dialog pointer; GUIPrompt is bound to the real class, and scripts can create their own.
    luabind::module(L)[(
        class_<GUIEventScript>("GUIEvent")
            .def_readwrite("Type", &GUIEventScript::Type)
            .def_readwrite("Data1", &GUIEventScript::Data1)
            .def_readwrite("Data2", &GUIEventScript::Data2)
            .def("GetWidget", &eventWidget)
            .def("GetData1AsWidget", &eventData1AsWidget),
        class_<DlgScriptHandle>("CDlgBase")
            .def("__eq", &sameDlg)
            .def("Show", &dlgShow)
            .def("GetCtrl", &dlgGetCtrl)
            .def("GetWindow", &dlgGetWindow)
            .def("GetBtnClose", &dlgGetBtnClose)
            .property("AlwaysShow", &dlgAlwaysShow, &setDlgAlwaysShow)
            .def("CreateCtrl", &dlgCreateCtrl)
            .def("DelCtrl", &dlgDelCtrl)
            .def("SetOnShowFalse", &dlgSetOnShowFalse)
            .property("_nPromptData1", &dlgPromptData1, &setDlgPromptData1)
            .property("_nPromptData2", &dlgPromptData2, &setDlgPromptData2),
        class_<SingletonDlgScriptHandle, DlgScriptHandle>("CDlgSingleton"),
        class_<LuaDlgScriptHandle, DlgScriptHandle>("CDlgLua")
            .def("SetOnXmlLoad", &setHandler<&CDlgLua::_objOnXmlLoad>)
            .def("SetOnInitDlg", &setHandler<&CDlgLua::_objOnInitDlg>)
            .def("SetOnResize", &setHandler<&CDlgLua::_objOnResize>)
            .def("SetOnKeyDown", &setHandler<&CDlgLua::_objOnKeyDown>)
            .def("SetOnKeyUp", &setHandler<&CDlgLua::_objOnKeyUp>)
            .def("SetOnGUIEvent", &setHandler<&CDlgLua::_objOnGUIEvent>)
            .def("SetOnDestroy", &setHandler<&CDlgLua::_objOnDestroy>)
            .def("SetOnDragItemFromHere", &setHandler<&CDlgLua::_objOnDragItemFromHere>)
            .def("SetOnPrompt", &setHandler<&CDlgLua::_objOnPrompt>),
        class_<QePrompt>("GUIPrompt")
            .def(luabind::constructor<>())
            .def("setColor", &QePrompt::setColor)
            .def("add", &promptAdd)
            .def("clear", &QePrompt::clear)
            .property("_Rect", &promptRect, &setPromptRect),
        def("LoadGUI", &luaLoadGUI), def("LoadGUI_MultiInstance", &luaLoadGUIMulti),
        def("CreateDlgLua", &luaCreateDlgLua), def("GetDlgLua", &luaGetDlgLua), def("DestroyDlg", &luaDestroyDlg),
        def("GetDlgBase", &luaGetDlgBase), def("GetWidget", &luaGetWidget), def("IsKeyPressed", &luaIsKeyPressed),
        def("IsMouseButtonPressed", &luaIsMouseButtonPressed), def("GetMousePositionX", &luaMouseX),
        def("GetMousePositionY", &luaMouseY))];
    // Both hooks are plain function pointers and keep nothing of L, so registering a further state
    // just sets the same values again.
    setPromptDialogToLua(&dialogToLua);
    kernel::ScriptEventMgr::getInstance().setGuiCallAdapter(&callLuaGuiHandler);
}

}  // namespace vexel::engine
