#pragma once
// The facts of a mission text when no player is in the world: the fuzz
// targets that transform mission texts read the tables alone.
#include <cstdint>
#include <string>

#include "game/data/MissionText.h"

namespace fuzzing {

// No player, and no gold for any quest.
struct NoPlayerFacts final : MissionTextFacts {
    uint8_t playerSex() const override { return 0; }
    const std::string* playerName() const override { return nullptr; }
    int32_t questDialogGold() const override { return 0; }
    int32_t questStepGold(int32_t, int32_t) const override { return 0; }
};
inline const NoPlayerFacts kNoPlayer;

}  // namespace fuzzing
