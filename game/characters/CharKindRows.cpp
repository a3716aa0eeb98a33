// The world's consumer of the string properties of a player in view (370):
// the kinds' row in the game's run-time tables, installed while the
// library loads.
#include <algorithm>
#include <cstdint>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/MobLevelRes.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"
#include "platform/Clock.h"

using vexel::kernel::logError;
using vexel::kernel::rvMPID;

namespace {

template <int32_t (*Operation)(CGame&, const uint8_t*, uint32_t)>
int32_t call(void* owner, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    return Operation(*static_cast<CGame*>(owner), message, size);
}

void* shownWorld() {
    MyView* view = peekTheView();
    return view != nullptr ? static_cast<void*>(view->peekGame()) : nullptr;
}

// u16 id, 8-byte object id, then the properties: the own player's go to
// its player data, another player's to the character.
int32_t onPlayerPropertyString(CGame& world, const uint8_t* message, uint32_t length) {
    constexpr uint32_t kIdEnd = 2 + 8;
    if (message == nullptr || length < kIdEnd) {
        logError("[CGame::OnA2CPlayerPropertyString] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientCharBase* found =
        world.FindPlayer(rvMPID(vexel::netio::getLE32(message + 2), vexel::netio::getLE32(message + 6)));
    if (found == nullptr) return -1;
    // The own player's data takes the entries that fit and stops at the
    // first one that does not; another player's record is refused whole
    // when an entry runs past it.
    if (found->GetCharType() != CHARTYPE_USER &&
        !CClientCharPlayer::stringPropertiesFit(message, length, "CGame::OnA2CPlayerPropertyString"))
        return -1;
    if (found->GetCharType() == CHARTYPE_USER) {
        CDlgEquip::GetInstance()->setStringProperties(message, length);
        return 0;
    }
    if (found->GetCharType() != CHARTYPE_PLAYER) return -1;
    static_cast<CClientCharPlayer*>(found)->setStringProperties(message, length);
    return 0;
}

}  // namespace

bool installCharKindRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[370] = {&shownWorld, &call<&onPlayerPropertyString>};
    return true;
}
