// Other players' requests, received chat and the team records through their
// handler rows with the world's consumers bound: chat 228, NPC chat 592,
// the party invitation 87, the duel 272, the wedding invitation 517 and vow
// 523, the VIP summon 802, and the team records 85, 89, 90, 91, 94, 100 and
// 282. The first byte picks the message id; the rest of the input is the
// record after its id, copied into a buffer of exactly its size so that any
// read past the record is caught. The world is shown with two players in
// view ("Bo" key 21 and "Cy" key 22, Cy in team 9), so that the records
// reach their boxes, the chat log and the bubbles, and the world's own team
// records and their places.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <string>
#include <vector>

#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "tools/testserver/Scenario.h"

namespace {

using vexel::kernel::rvMPID;

constexpr uint16_t kIds[] = {228, 592, 87, 272, 517, 523, 802, 85, 89, 90, 91, 94, 100, 282};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    dispatch(appear("id_key=21 dbid=312345678 name=\"Bo\" grid_x=2 grid_y=2 dest_x=2 dest_y=2"));
    dispatch(appear("id_key=22 name=\"Cy\" team_key=9 grid_x=3 grid_y=2 dest_x=3 dest_y=2"));
    fuzzing::dispatchSelected(data, size, kIds);
    world->Update(0, 0.02f);
    // Each input starts afresh: no world, no teams, no dialogs, no queued
    // events.
    fuzzing::leaveWorld();
    return 0;
}
