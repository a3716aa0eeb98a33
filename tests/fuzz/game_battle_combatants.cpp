// The battle's combatant records through their handler rows, with the real
// battle bound to the world's seams: the battle start 256 (its scene a
// second later), the succour 979, the spectator 985 and the fight quit 265;
// and the command input's records: the input round 257 and the mark that a
// command is in, 416 (selectors 4 to 7, so that the earlier inputs keep
// their meaning).
// The first byte picks the message id; with its top bit a battle with the
// user, the user's pet, "Bo" and a monster runs first. The rest of the input
// is the record after its id, in a buffer of exactly its size. The world has
// the user (key 5) and "Bo" (key 21) in view.
#include "FuzzQuiet.h"
#include "FuzzRecords.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/app/battle/Battle.h"
#include "game/app/characters/ClientCharUser.h"
#include "game/app/data/ServerEventMgr.h"
#include "game/app/net/MsgProcedurer.h"
#include "game/app/world/Game.h"
#include "kernel/ScriptEventMgr.h"
#include "netio/Wire.h"
#include "tools/testserver/Scenario.h"

namespace {

using vexel::kernel::rvMPID;

constexpr uint16_t kIds[] = {256, 979, 985, 265, 257, 416, 257, 416};

std::vector<uint8_t> appear(const char* fields) {
    testserver::Step step;
    std::string error;
    testserver::parseLine(std::string("send game OTHER_APPEAR ") + fields, step, error);
    const uint16_t ports[testserver::kRoleCount] = {};
    return testserver::buildStepRecord(step, ports);
}

void dispatch(const std::vector<uint8_t>& record) {
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(record.size());
    vexel::netio::rvNMsgDispatcher::process(&connection, record.data(), &header);
}

void combatant(std::vector<uint8_t>& out, uint8_t slot, uint32_t key, uint8_t kind, uint8_t owner) {
    const size_t at = out.size();
    out.resize(at + (kind == 2 ? 52 : 28), 0);
    out[at] = slot;
    vexel::netio::putLE32(out.data() + at + 1, key);
    out[at + 9] = kind;
    vexel::netio::putLE32(out.data() + at + 12, 50);
    if (kind == 2) out[at + 28] = owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        return installWorldConsumers() && installBattleConsumers() && installBattleModel();
    }();
    (void)ready;
    if (size < 1) return 0;
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    auto* user = new CClientCharUser(0);
    user->setMPID(rvMPID(5, 0));
    user->setLevelGrid(&world->m_Level);
    world->m_pUser = user;
    world->m_mapPlayers[user->MPID()] = user;
    dispatch(appear("id_key=21 name=\"Bo\" grid_x=2 grid_y=2 dest_x=2 dest_y=2"));
    if ((data[0] & 0x80) != 0) {
        std::vector<uint8_t> info(21, 0);
        vexel::netio::putLE16(info.data(), 256);
        info[2] = 4;
        combatant(info, 2, 5, 1, 0);
        combatant(info, 7, 9001, 2, 2);
        combatant(info, 3, 21, 1, 0);
        combatant(info, 16, 400, 0, 0);
        theBattle().setStage(BATTLESTAGE_INPUTCOMMAND);
        theBattle().BattleStart(info.data(), static_cast<uint32_t>(info.size()));
    }
    fuzzing::dispatchSelected(data, size, kIds);
    world->Update(0, 1.1f);
    world->Update(0, 1.1f);
    // Each input starts afresh: no battle, no world, no dialogs, no queued
    // events.
    ServerEventMgr::getInstance().DispachEvent();
    theView().endWorld();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    screenState() = kScreenLogin;
    return 0;
}
