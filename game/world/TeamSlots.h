// The world's view of a team's five places: a place's member, whether any
// place is taken, and the refresh of the user's party view.
#pragma once

#include <cstdint>

#include "game/characters/ClientTeam.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/util/MPID.h"

namespace game::teams {

constexpr int32_t kSlots = CClientTeam::kSlots;

// The member id in place index; false for an empty place or no team.
inline bool member(const CClientTeam* team, int32_t index, vexel::kernel::rvMPID& out) {
    return team != nullptr && team->memberAt(index, out);
}

inline bool isEmpty(const CClientTeam* team) { return team == nullptr || team->isEmpty(); }

// The party portraits, then the party dialog (only once it exists).
inline void refreshPartyView() {
    CDlgTeamPortrait::GetInstance()->refresh();
    if (CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->refresh();
}

}  // namespace game::teams
