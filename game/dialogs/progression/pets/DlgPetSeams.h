#pragma once
// The pet list's part of the game's run-time tables.

// Fills the pet list's rows of the game's run-time tables (done once while the library loads;
// tests call it again after restoring saved seams).
void installPetSeams();
// Fills the pet list's part of the house model's listener (likewise).

namespace game::pets {
// The world's refresh of the pet page around a battle and after gathering:
// the battle's start locks the page and holds the battle pet back, its end
// applies the held one; outside a battle the page is unlocked.
void refreshAroundBattle();
}  // namespace game::pets
