#pragma once
// The battle as a player sees it: the fight stands in the lower third of
// the screen, and the HUD's chat log, which stays shown through a battle,
// must end above it.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

// Empty when no shown control of the chat log ("chatlog" and its
// "chatlog.*" controls, the links in its logs aside) reaches below the
// upper two thirds of a viewport this high; otherwise which control
// reaches how far.
std::string chatLogOverBattle(const std::vector<WidgetAnswer>& all, int32_t viewportHeight);

}  // namespace launcher
