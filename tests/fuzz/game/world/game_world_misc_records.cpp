// The world's records that no other target feeds, through their handler
// rows with the world's consumers bound: the action and move permissions,
// team formation, trade requests, pet show, ride, rename and move, the
// speed bar list, NPC departures and dialogues, battle and duel results,
// player departures, gifts, switches, failed gains, the crafts' start and
// stop, VIP coins, stall errors, marriage and wedding notices, chat bans,
// VIP data, formula parameters, gathering, new-mail signs, PK buffs, the
// second state word, the SMS setup, Lua buffers and battle bonuses. The
// first byte picks the message id; the rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught. The user (7, 7) and another player (8, 8)
// stand in a shown world on a small level.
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

constexpr uint16_t kMiscWorldIds[] = {31,  98,  173, 175, 202, 205, 206, 207, 211, 236, 240, 244, 260, 270,
                             271, 280, 341, 344, 365, 388, 393, 396, 399, 467, 488, 499, 501, 502,
                             520, 521, 538, 584, 587, 589, 684, 718, 720, 726, 761, 816, 951};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    fuzzing::seatUserAndOtherPlayer();
    fuzzing::dispatchSelected(data, size, kMiscWorldIds);
    world->Update(0, 0.02f);
    // Each input starts afresh: no world, no dialogs, no queued events.
    fuzzing::leaveWorld();
    return 0;
}
