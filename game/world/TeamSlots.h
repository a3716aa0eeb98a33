// The world's view of a team's five places through the team library's
// seams: a place's member, whether any place is taken, and the refresh of
// the user's party view.
#pragma once

#include <cstdint>

#include "game/app/GameSeams.h"
#include "kernel/MPID.h"

namespace game::teams {

constexpr int32_t kSlots = 5;

// The member id in place index; false for an empty place (or no team
// library).
inline bool member(const CClientTeam* team, int32_t index, vexel::kernel::rvMPID& out) {
    auto read = gameSeams().teamMember;
    return team != nullptr && read != nullptr && read(team, index, out);
}

inline bool isEmpty(const CClientTeam* team) {
    if (gameSeams().teamMember == nullptr) return false;
    vexel::kernel::rvMPID id;
    for (int32_t i = 0; i < kSlots; ++i)
        if (member(team, i, id)) return false;
    return true;
}

// The party portraits, then the party dialog.
inline void refreshPartyView() {
    GameSeams& seams = gameSeams();
    if (seams.refreshTeamPortraits) seams.refreshTeamPortraits();
    if (seams.refreshTeamDialog) seams.refreshTeamDialog();
}

}  // namespace game::teams
