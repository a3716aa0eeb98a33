// Where plays are started from: the end of the first world load (the
// first-entry films) and the script function "AddCartoon".
#include "game/app/GameSeams.h"
#include "game/play/PlayRes.h"
#include "library/luabind/luabind.h"

namespace {

void addCartoon(const char* name) { CPlayRes::getInstance()->AddPlay(name); }

}  // namespace

namespace game {

void installPlaySeams() { gameSeams().playCartoon = &addCartoon; }

void registerPlayLua(lua_State* L) { luabind::module(L)[luabind::def("AddCartoon", &addCartoon)]; }

}  // namespace game
