#pragma once
// Characters and worlds for the fuzz targets whose records name characters.
//
// The records' world: the user (7, 7) and the other player (8, 8) in its
// view, made anew for each input; any other id is nobody in view. Each
// input ends the world (leaveWorld), which deletes them.
//
// The battle targets' world: the real world screen with the user (key 5)
// on a 16 x 8 grid, "Bo" (key 21) in view when asked for, the combatant
// records and the battle start record they build.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ServerEventMgr.h"
#include "game/world/Game.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/util/MPID.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"
#include "netio/Wire.h"
#include "tools/testserver/Scenario.h"

namespace fuzzing {

// The world's user (7, 7) and the other player (8, 8), both made here and
// owned by the world from now on; the other player is returned.
inline CClientCharPlayer* seatUserAndOtherPlayer() {
    CGame& world = *theView().GetGame();
    auto* user = new CClientCharUser(0);
    user->setMPID(vexel::kernel::rvMPID(7, 7));
    auto* other = new CClientCharPlayer(0);
    other->setMPID(vexel::kernel::rvMPID(8, 8));
    world.m_pUser = user;
    world.m_mapPlayers[user->MPID()] = user;
    world.m_mapPlayers[other->MPID()] = other;
    return other;
}

// --- the battle targets' world --------------------------------------------------

// A whole record through the message dispatcher.
inline void dispatchRecord(const std::vector<uint8_t>& record) {
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(record.size());
    vexel::netio::rvNMsgDispatcher::process(&connection, record.data(), &header);
}

// A combatant record appended: 28 bytes, 52 for a pet (kind 2) with its
// owner's slot; HP 50 of 100, MP 20 of 40.
inline void appendCombatant(std::vector<uint8_t>& out, uint8_t slot, uint32_t key, uint8_t kind, uint8_t owner = 0) {
    const size_t at = out.size();
    out.resize(at + (kind == 2 ? 52 : 28), 0);
    out[at] = slot;
    vexel::netio::putLE32(out.data() + at + 1, key);
    out[at + 9] = kind;
    vexel::netio::putLE32(out.data() + at + 12, 50);
    vexel::netio::putLE32(out.data() + at + 16, 20);
    vexel::netio::putLE32(out.data() + at + 20, 100);
    vexel::netio::putLE32(out.data() + at + 24, 40);
    if (kind == 2) out[at + 28] = owner;
}

// The battle start record (256) holding count combatant records: no battle
// map, seed 0.
inline std::vector<uint8_t> battleInfo(uint8_t count, const std::vector<uint8_t>& records) {
    std::vector<uint8_t> info(21, 0);
    vexel::netio::putLE16(info.data(), 256);
    info[2] = count;
    info.insert(info.end(), records.begin(), records.end());
    return info;
}

// The world entered with the user (key 5) on a 16 x 8 grid; with Bo, "Bo"
// (key 21) appears at cell (2, 2) through his record.
inline CGame* enterBattleWorld(bool withBo) {
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    auto* user = new CClientCharUser(0);
    user->setMPID(vexel::kernel::rvMPID(5, 0));
    user->setLevelGrid(&world->m_Level);
    world->m_pUser = user;
    world->m_mapPlayers[user->MPID()] = user;
    if (withBo) {
        testserver::Step step;
        std::string error;
        testserver::parseLine("send game OTHER_APPEAR id_key=21 name=\"Bo\" grid_x=2 grid_y=2 dest_x=2 dest_y=2", step,
                              error);
        const uint16_t ports[testserver::kRoleCount] = {};
        dispatchRecord(testserver::buildStepRecord(step, ports));
    }
    return world;
}

// Each input starts afresh: no battle, no world (its characters deleted),
// no dialogs, no queued events.
inline void leaveWorld() {
    ServerEventMgr::getInstance().DispachEvent();
    theView().endWorld();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    screenState() = kScreenLogin;
}

}  // namespace fuzzing
