// The script function "AddCartoon", which starts a play.
#include "game/play/PlayRes.h"
#include "library/luabind/luabind.h"

namespace {

void addCartoon(const char* name) { CPlayRes::getInstance()->AddPlay(name); }

}  // namespace

namespace game {

void registerPlayLua(lua_State* L) { luabind::module(L)[luabind::def("AddCartoon", &addCartoon)]; }

}  // namespace game
