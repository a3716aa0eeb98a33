// The web browser and the forum for scripts: the class "WebBrowser" in its
// own step of the game's registration, and "openBBS", "registerBBS" and
// "colseBBS" among the game's free functions. Filled while the library
// loads.
#include "engine/gui/dlg/DlgBase.h"
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/social/web/DlgBBSFrame.h"
#include "game/dialogs/social/web/WebBrowser.h"
#include "library/luabind/luabind.h"

namespace {

using vexel::math::ivec4;

// These free functions give luabind plain signatures to bind. The rectangle read here is the
// stored one, not a query of the window.
ivec4 rectOf(const CWebBrowser& browser) { return browser._vRect; }
// Setter of _vRect: a script assignment goes through Move, so the window follows. Before Init
// succeeds it changes nothing, not even the stored value.
void moveTo(CWebBrowser& browser, const ivec4& rect) { browser.Move(rect); }
bool shown(const CWebBrowser& browser) { return browser.IsShow(); }
// Assigning _bShow also moves the keyboard focus, as Show does.
void showIt(CWebBrowser& browser, bool show) { browser.Show(show); }
bool initAt(CWebBrowser& browser, const ivec4& rect) { return browser.Init(rect); }
void navigate(CWebBrowser& browser, const char* address) { browser.Navigate(address); }
void postData(CWebBrowser& browser, const char* form, const char* address) { browser.PostData(form, address); }
const char* getBody(CWebBrowser& browser) { return browser.GetBody(); }

void registerWebBrowserLua(lua_State* L) {
    if (L == nullptr) return;
    luabind::module(L)[luabind::class_<CWebBrowser>("WebBrowser")
                           .def(luabind::constructor<vexel::engine::CDlgBase*>())
                           .def("Init", &initAt)
                           .def("Navigate", &navigate)
                           .def("PostData", &postData)
                           .def("GetBody", &getBody)
                           .property("_vRect", &rectOf, &moveTo)
                           .property("_bShow", &shown, &showIt)
                           .def_readwrite("_OnDocumentComplete", &CWebBrowser::_OnDocumentComplete)];
}

void openBBS() { CDlgBBSFrame::GetInstance()->Show(true, true); }
void registerBBS() { CDlgBBSFrame::GetInstance()->registerAccount(); }
// Scripts find this function by the exact name given in the registration below, so changing that
// spelling breaks their calls.
void colseBBS() { CDlgBBSFrame::GetInstance()->close(); }

void registerForumFunctionsLua(lua_State* L) {
    if (L == nullptr) return;
    // The inner parentheses let luabind's comma operator join the three definitions into one
    // scope, as the subscript takes a single argument.
    luabind::module(L)[(luabind::def("openBBS", &openBBS), luabind::def("registerBBS", &registerBBS),
                        luabind::def("colseBBS", &colseBBS))];
}

void installWebBrowserLua() { game::gameTables().gameLuaSteps[game::kLuaWebBrowser] = &registerWebBrowserLua; }

void installForumFunctionsLua() { game::lua::gameLuaGroups().forumFunctions = &registerForumFunctionsLua; }

// Initialising this constant runs both installers during static initialisation; they only store
// function pointers, and the registration itself happens when those are called with a Lua state.
const bool g_installed = (installWebBrowserLua(), installForumFunctionsLua(), true);

}  // namespace
