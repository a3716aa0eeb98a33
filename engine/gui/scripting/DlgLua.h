#pragma once
// Dialogs written in Lua, and the Lua face of the dialog layer.
//
// A CDlgLua is a dialog whose virtual operations call Lua functions that
// its scripts stored with "SetOnGUIEvent" and its siblings. The layout that
// makes it (CDlgMgr::LoadGUI) names its script files in "lua" elements; they
// run while the layout loads, before the OnXmlLoad handler.
//
// Every call into Lua is a guarded call: the handler runs only when it is a
// function, the Lua stack comes back to its height, and an error (a result
// of the wrong type included) is logged with the operation's name and gives
// the operation's fallback answer. The dialog stays usable.
//
// Scripts never hold a dialog pointer: the classes "CDlgBase", "CDlgLua" and
// "CDlgSingleton" are handles holding the dialog's number, and every member
// raises a Lua error once the dialog is gone. Main thread only.
#include <cstdint>
#include <list>
#include <string>

#include "engine/gui/dlg/DlgBase.h"
#include "library/luabind/object.h"

struct lua_State;

namespace vexel::engine {

class CDlgLua : public CDlgBase {
public:
    CDlgLua() = default;
    // Leaves the manager's Lua dialog map through the base destructor.
    ~CDlgLua() override;

    // Lua dialogs are made by CDlgMgr::LoadGUI or CDlgMgr::CreateDlgLua.
    bool Create(bool, bool) override { return true; }
    using CDlgBase::Create;
    // Without an event handler the dialog takes every event (2).
    int32_t ProcessMsg(const GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    int32_t ProcessKeyUp(int32_t key) override;
    void OnResize(bool moveAlso) override;
    void OnEscape() override {}
    bool onDragItemFromHere(Widget* item, Widget* target, int32_t x, int32_t y) override;
    void onInitDlg() override;
    // Registers the dialog by name, hides it, runs the layout's scripts and
    // then the OnXmlLoad handler.
    void onXmlLoad(TiXmlElement* root) override;
    // The OnPrompt handler when it answers true; otherwise the base decides.
    bool createPromptInfo(Widget* widget, GUIPrompt& prompt) override;
    virtual void OnDestroy();

    luabind::object _objOnXmlLoad;
    luabind::object _objOnInitDlg;
    luabind::object _objOnResize;
    luabind::object _objOnGUIEvent;
    luabind::object _objOnKeyDown;
    luabind::object _objOnKeyUp;
    luabind::object _objOnDestroy;
    luabind::object _objOnPrompt;
    luabind::object _objOnDragItemFromHere;
    // The script files the layout named, in document order.
    std::list<std::string> _listScript;
};

// The script copy of a GUI event handed to Lua handlers (Lua class
// "GUIEvent"). A copy, so a script that keeps it never reaches a freed
// record; the sender travels as a widget handle.
struct GUIEventScript {
    int32_t Type = 0;
    uint32_t Data1 = 0;
    uint32_t Data2 = 0;
    uint32_t _hSender = 0;
};

// A dialog as scripts hold it (Lua class "CDlgBase"; the derived handles
// are "CDlgLua" and "CDlgSingleton").
struct DlgScriptHandle {
    DlgScriptHandle() = default;
    explicit DlgScriptHandle(CDlgBase* dialog) : _hDlg(dialog ? dialog->getDlgHandle() : 0) {}
    // The live dialog, or null when it is gone.
    CDlgBase* dialog() const { return CDlgBase::fromDlgHandle(_hDlg); }
    uint32_t _hDlg = 0;
};
struct LuaDlgScriptHandle : DlgScriptHandle {
    using DlgScriptHandle::DlgScriptHandle;
};
struct SingletonDlgScriptHandle : DlgScriptHandle {
    using DlgScriptHandle::DlgScriptHandle;
};

// The dialog as a Lua value of its own class ("CDlgLua", "CDlgSingleton" or
// "CDlgBase"); nil for null.
luabind::object dialogToLua(lua_State* L, CDlgBase* dialog);

// Binds "GUIEvent", "CDlgBase", "CDlgSingleton", "CDlgLua", "GUIPrompt" and
// the free functions ("LoadGUI", "CreateDlgLua", "GetDlgLua", "DestroyDlg",
// "GetDlgBase", "GetWidget", ...) in the global table of `L`, then installs
// the GUI call adapter into the script event manager. "GUIWidget" and
// "Vector4i" must be bound already.
void registerDlgLua(lua_State* L);

// The adapter the script event manager calls a Lua GUI handler with: true
// exactly when the handler is a function that answered the number 2.
bool callLuaGuiHandler(const luabind::object& function, const kernel::GUIEvent& event);

namespace dlglua {
// The dialog manager names the event whose script handlers it is running
// (null afterwards): only that record is known to carry a sender, so only
// its handlers see "GetWidget" answer.
void setRoutedEvent(const GuiQueuedEvent* event);
}  // namespace dlglua

}  // namespace vexel::engine
