// The chat's function for scripts: "ShowChatFace" points the emoticon
// picker at a widget and shows or hides it. It joins the game's free
// functions in the step of the enumeration tables when this library loads.
#include "game/data/lua/GameLua.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "library/luabind/luabind.h"

namespace game::chat {
namespace {

void showChatFace(vexel::engine::Widget* target, bool show) { CDlgChatFace::GetInstance()->showFor(target, show); }

void registerChatFunctionsLua(lua_State* L) {
    if (L != nullptr) luabind::module(L)[luabind::def("ShowChatFace", &showChatFace)];
}

const bool g_installed = [] {
    game::lua::gameLuaGroups().chatFunctions = &registerChatFunctionsLua;
    return true;
}();

}  // namespace
}  // namespace game::chat
