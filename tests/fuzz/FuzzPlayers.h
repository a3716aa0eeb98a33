#pragma once
// The user and one other player for the fuzz targets whose records name
// characters: the user is (7, 7), the other player (8, 8); any other id is
// nobody in view.
#include "game/app/GameSeams.h"
#include "game/app/characters/ClientCharBase.h"
#include "kernel/MPID.h"

namespace fuzzing {

inline CClientCharPlayer* otherPlayer() {
    static CClientCharPlayer player(0);
    return &player;
}

inline void seatUserAndOtherPlayer() {
    otherPlayer()->setMPID(vexel::kernel::rvMPID(8, 8));
    game::GameSeams& seams = game::gameSeams();
    seams.ownCharacterId = [](vexel::kernel::rvMPID& out) {
        out = vexel::kernel::rvMPID(7, 7);
        return true;
    };
    seams.findPlayer = [](const vexel::kernel::rvMPID& id) -> CClientCharBase* {
        return id == vexel::kernel::rvMPID(8, 8) ? otherPlayer() : nullptr;
    };
}

}  // namespace fuzzing
