// The inventory's class for the scripts (no members of its own), registered
// at the game's dialog-classes step.
#include "game/app/GameSeams.h"
#include "game/dialogs/items/DlgItem.h"
#include "library/luabind/luabind.h"

namespace {
const bool g_registered = [] {
    game::gameSeams().luaDialogClasses[game::kLuaDlgItem] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgItem>("CDlgItem")];
    };
    return true;
}();
}  // namespace
