#pragma once
// Fills the game's run-time tables with the profession store, the recipe book and the
// crafting window (also done while the library loads).
void installCraftingSeams();
