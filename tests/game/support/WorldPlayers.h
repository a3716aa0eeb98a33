#pragma once
// The application's world as the dialogs around it read it: its user and
// the players in view, which a case puts there with its own characters.
// The world owns none of them: release() (also run by the destructor) takes
// them out again before the case's characters go.
#include <vector>

#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/world/Game.h"
#include "kernel/util/MPID.h"

namespace ferro::test {

class WorldPlayers {
public:
    WorldPlayers() = default;
    WorldPlayers(const WorldPlayers&) = delete;
    WorldPlayers& operator=(const WorldPlayers&) = delete;
    ~WorldPlayers() { release(); }

    // The world's user, found by its id like every player in view.
    void enter(CClientCharUser& user) {
        CGame& world = *theView().GetGame();
        world.m_pUser = &user;
        userEntered_ = true;
        add(user);
    }
    // A player in view under its id.
    void add(CClientCharBase& player) {
        theView().GetGame()->m_mapPlayers[player.MPID()] = &player;
        added_.push_back(player.MPID());
    }
    void release() {
        CGame* world = peekTheView() != nullptr ? peekTheView()->peekGame() : nullptr;
        if (world != nullptr) {
            for (const vexel::kernel::rvMPID& id : added_) world->m_mapPlayers.erase(id);
            if (userEntered_) world->m_pUser = nullptr;
        }
        added_.clear();
        userEntered_ = false;
    }

private:
    std::vector<vexel::kernel::rvMPID> added_;
    bool userEntered_ = false;
};

}  // namespace ferro::test
