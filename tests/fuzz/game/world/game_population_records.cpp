// The records that fill and move the world's population through their
// handler rows with the world's consumers bound: another player's
// appearance (with its variable parts), an NPC's appearance (any length),
// another player's move, a position fix, a move state and a pet shown.
// The first byte picks the message id; the rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught. The world is shown on a small level with one
// catalogue NPC, so that the records reach every step.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/app/MyView.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

namespace {

constexpr uint16_t kIds[] = {275, 239, 278, 279, 288, 203};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    NPCInfo* row = world->GetNPCInfo(3001);
    row->nType = 2;
    row->nID = 3001;
    fuzzing::dispatchSelected(data, size, kIds);
    world->Update(0, 0.02f);
    // Each input starts afresh: no world, no dialogs, no queued events.
    fuzzing::leaveWorld();
    return 0;
}
