// The chat's functions for scripts: "ShowChatFace" points the emoticon
// picker at a widget and shows or hides it. It joins the game's free
// functions in the step of the enumeration tables (the chat's rows install
// it). "ShowChatLog" writes a line of the chat log.
#include "game/lua/GameLua.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "library/luabind/luabind.h"

namespace game::chat {
namespace {

void showChatFace(vexel::engine::Widget* target, bool show) { CDlgChatFace::GetInstance()->showFor(target, show); }

void registerChatFunctionsLua(lua_State* L) {
    if (L != nullptr) luabind::module(L)[luabind::def("ShowChatFace", &showChatFace)];
}
}  // namespace

void installChatFunctionsLua() { game::lua::gameLuaGroups().chatFunctions = &registerChatFunctionsLua; }

void showChatLog(int32_t channel, const char* first, const char* second) {
    CDlgChatLog::GetInstance()->AddChatLog(channel, first, second, 0, false);
}

void registerChatLogLua(lua_State* L) {
    if (L != nullptr) luabind::module(L)[luabind::def("ShowChatLog", &showChatLog)];
}

}  // namespace game::chat
