#pragma once
// The user's portrait after world entry as a player reads it: the HP and
// MP bars' captions ("value/maximum") carry the values of the player record
// the server's login reply gave.
#include <cstdint>
#include <string>

#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

// Empty when the portrait's HP caption reads hp/maximum and its MP caption
// mp/maximum, each maximum at least the value; otherwise what it reads.
// Prints the captions seen.
std::string entryHudProblem(const WorldProbe& probe, int32_t hp, int32_t mp);

}  // namespace launcher
