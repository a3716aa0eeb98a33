// The XML recipe table from outside: any document loads or is refused
// cleanly, and every record read sits under its own key.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/ManufactureRecipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RecipeTable table;
    game::parseRecipeXml(bytes, table);
    for (const auto& [key, recipe] : table) {
        if (recipe.key() != key) std::abort();
        (void)game::shownRecipeProduct(recipe);
    }
    return 0;
}
