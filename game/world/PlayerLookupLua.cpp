#include "game/world/PlayerLookupLua.h"

#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"

namespace {

// Only players are handed out as players; the tables hold nothing else,
// but a wrong kind must not reach a script as one.
CClientCharPlayer* asPlayer(CClientCharBase* character) {
    if (character == nullptr) return nullptr;
    const CHARTYPE type = character->GetCharType();
    return type == CHARTYPE_PLAYER || type == CHARTYPE_USER ? static_cast<CClientCharPlayer*>(character) : nullptr;
}

// The world as it is; a lookup never makes one.
CGame* world() { return theView().peekGame(); }

CClientCharPlayer* lookupPlayer(const vexel::kernel::rvMPID& id) {
    CGame* game = world();
    return game != nullptr ? asPlayer(game->LookupPlayer(id)) : nullptr;
}

CClientCharPlayer* lookupPlayerByDBID(uint32_t dbid) {
    CGame* game = world();
    return game != nullptr ? asPlayer(game->LookupPlayerByDBID(static_cast<int32_t>(dbid))) : nullptr;
}

CClientCharPlayer* lookupPlayerByName(const char* name) {
    CGame* game = world();
    return game != nullptr ? asPlayer(game->FindPlayerByName(name)) : nullptr;
}

}  // namespace

void registerPlayerLookupLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    luabind::module(L)[(def("LookupPlayer", &lookupPlayer), def("LookupPlayerByDBID", &lookupPlayerByDBID),
                        def("LookupPlayerByName", &lookupPlayerByName))];
}
