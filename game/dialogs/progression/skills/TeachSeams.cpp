// The teaching dialogs in the game's run-time tables: the lists rebuilt when the
// player's gold changes. Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/dialogs/progression/skills/DlgTeach.h"

void CDlgTeach::installSeams() {
    // A gold change recolours the prices and the states of both lists.
}

namespace {
const bool g_installed = (CDlgTeach::installSeams(), true);
}  // namespace
