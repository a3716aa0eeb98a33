#pragma once
// What the application core asks of the game libraries that build after it
// (game data tables, battle, the item, progression and social dialogs).
// Each library fills its slots when it loads; a slot left empty is skipped
// with one log line, so the core runs with whatever libraries are linked.
namespace game {

struct GameSeams {
    // The game's Lua vocabulary (classes, records, constants and functions),
    // registered once after the render device exists and before the start
    // script runs.
    void (*registerGameLua)() = nullptr;
};

GameSeams& gameSeams();

// For a slot found empty: logs "[GameSeams] <name> not
// filled" once per slot name and returns false.
bool reportEmptySeam(const char* name);

}  // namespace game
