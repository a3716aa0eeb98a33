// The teaching dialogs in the game seams: the world's teaching offers, the
// lists rebuilt when the player's gold changes, and the world's reset.
// Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/dialogs/progression/skills/DlgTeach.h"

void CDlgTeach::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    seams.teachList = [](bool recipes, const uint8_t* entries, int32_t count) {
        if (recipes) {
            CDlgTeachRecipes* dialog = CDlgTeachRecipes::GetInstance();
            dialog->setTeachList(entries, count);
            dialog->BringToTop();
        } else {
            CDlgTeachSkills* dialog = CDlgTeachSkills::GetInstance();
            dialog->setTeachList(entries, count);
            dialog->BringToTop();
        }
    };
    // A gold change recolours the prices and the states of both lists.
}

namespace {
const bool g_installed = (CDlgTeach::installSeams(), true);
}  // namespace
