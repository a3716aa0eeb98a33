#pragma once
// What the application core asks of the game libraries that build after it
// (game data tables, battle, the item, progression and social dialogs).
// Each library fills its slots when it loads; a slot left empty is skipped
// with one log line, so the core runs with whatever libraries are linked.
#include <cstdint>

namespace game {

struct GameSeams {
    // The game's Lua vocabulary (classes, records, constants and functions),
    // registered once after the render device exists and before the start
    // script runs.
    void (*registerGameLua)() = nullptr;
    // The chat log: a system line, and a line of a channel from a sender.
    // Both take ready texts, never formats.
    void (*addSysLog)(const char* text) = nullptr;
    void (*addChatLog)(int32_t channel, const char* first, const char* second, int32_t a, int32_t b) = nullptr;
};

GameSeams& gameSeams();

// For a slot found empty: logs "[GameSeams] <name> not
// filled" once per slot name and returns false.
bool reportEmptySeam(const char* name);

}  // namespace game
