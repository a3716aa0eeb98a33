#pragma once

namespace game::pets {
// The world's refresh of the pet page around a battle and after gathering:
// the battle's start locks the page and holds the battle pet back, its end
// applies the held one; outside a battle the page is unlocked.
void refreshAroundBattle();
}  // namespace game::pets
