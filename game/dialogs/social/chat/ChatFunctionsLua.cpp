// The chat's function for scripts: "ShowChatFace" points the emoticon
// picker at a widget and shows or hides it. It joins the game's free
// functions in the step of the enumeration tables (the chat's rows install
// it).
#include "game/lua/GameLua.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "library/luabind/luabind.h"

namespace game::chat {
namespace {

void showChatFace(vexel::engine::Widget* target, bool show) { CDlgChatFace::GetInstance()->showFor(target, show); }

void registerChatFunctionsLua(lua_State* L) {
    if (L != nullptr) luabind::module(L)[luabind::def("ShowChatFace", &showChatFace)];
}
}  // namespace

void installChatFunctionsLua() { game::lua::gameLuaGroups().chatFunctions = &registerChatFunctionsLua; }

}  // namespace game::chat
