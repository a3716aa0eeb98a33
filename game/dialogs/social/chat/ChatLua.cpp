// The chat log's and the chat bar's classes for the scripts (no members of
// their own), registered at the game's dialog-classes step.
#include "game/app/GameSeams.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "library/luabind/luabind.h"

namespace {
const bool g_registered = [] {
    game::GameSeams& seams = game::gameSeams();
    seams.luaDialogClasses[game::kLuaDlgChatLog] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgChatLog>("CDlgChatLog")];
    };
    seams.luaDialogClasses[game::kLuaDlgChat] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgChat>("CDlgChat")];
    };
    return true;
}();
}  // namespace
