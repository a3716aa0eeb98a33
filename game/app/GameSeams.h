#pragma once
// What the application core asks of the game libraries that build after it
// (game data tables, battle, the item, progression and social dialogs).
// Each library fills its slots when it loads; a slot left empty is skipped
// with one log line, so the core runs with whatever libraries are linked.
#include <cstdint>

#include "kernel/MPID.h"

namespace vexel::netio {
struct NetInfo;
}

class CClientTeam;

namespace game {

// The consumer of one server message: its owner's getter (called only when
// no script took the message) and the owner's operation, which answers 0
// for a handled record, -1 for one it refuses.
struct MsgConsumer {
    void* (*getter)() = nullptr;
    int32_t (*operation)(void* owner, vexel::netio::NetInfo* connection, const uint8_t* message,
                         uint32_t* length) = nullptr;
};
constexpr uint32_t kMsgConsumerSlots = 1024;  // message ids 0..1023

struct GameSeams {
    // The game's Lua vocabulary (classes, records, constants and functions),
    // registered once after the render device exists and before the start
    // script runs.
    void (*registerGameLua)() = nullptr;
    // The chat log: a system line, and a line of a channel from a sender.
    // Both take ready texts, never formats.
    void (*addSysLog)(const char* text) = nullptr;
    void (*addChatLog)(int32_t channel, const char* first, const char* second, int32_t a, int32_t b) = nullptr;

    // One consumer slot per server message id, filled by the library that
    // owns the message's consumer.
    MsgConsumer msgConsumers[kMsgConsumerSlots];
    // The select screen's 8-byte login id from the select server's last
    // login reply (zero before the first).
    void (*selectLoginId)(uint8_t out[8]) = nullptr;
    // The world's own character's id; false when the world has none.
    bool (*ownCharacterId)(vexel::kernel::rvMPID& out) = nullptr;
    // A failed or closed connection handed to the current screen (type 2
    // connect failed, other types closed; closings only for the current
    // connection).
    void (*screenNetEvent)(int32_t screen, uint8_t type) = nullptr;

    // ---- Characters (the world, the team and the dialogs they refresh)
    // The world's ground height at (x, z); 0 off the map.
    float (*groundHeight)(float x, float z) = nullptr;
    // The team's id; the object id of member 0..4 (false for an empty
    // place); the move speed the team walks at, and its setter.
    vexel::kernel::rvMPID (*teamId)(const CClientTeam* team) = nullptr;
    bool (*teamMember)(const CClientTeam* team, int32_t index, vexel::kernel::rvMPID& out) = nullptr;
    float (*teamMoveSpeed)(const CClientTeam* team) = nullptr;
    void (*setTeamMoveSpeed)(CClientTeam* team, float speed) = nullptr;
    // The own player's team, null outside one.
    CClientTeam* (*ownTeam)() = nullptr;
    // The model a tool type puts into the hand (profession data).
    int32_t (*toolModel)(int32_t toolType) = nullptr;
    // The own player's display options (0x800 show the helm, 0x1000 the
    // face part).
    uint32_t (*displayOptions)() = nullptr;
    // Portrait refreshes after a look change: the own portrait, the team
    // window, the team members' portraits.
    void (*refreshUserPortrait)() = nullptr;
    void (*refreshTeamDialog)() = nullptr;
    void (*refreshTeamPortraits)() = nullptr;
};

GameSeams& gameSeams();

// For a slot found empty: logs "[GameSeams] <name> not
// filled" once per slot name and returns false.
bool reportEmptySeam(const char* name);

}  // namespace game
