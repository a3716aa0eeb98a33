// The binary recipe table from outside: whatever the bytes, reading stops
// at the first short record, and the records read write back to bytes that
// read again into the same keys.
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
    game::parseRecipeBin(bytes, table);
    RecipeTable again;
    game::parseRecipeBin(game::recipeBinOf(table), again);
    if (again.size() != table.size()) std::abort();
    for (const auto& [key, recipe] : table) {
        auto it = again.find(key);
        if (it == again.end() || it->second.name != recipe.name || it->second.desc != recipe.desc) std::abort();
        (void)game::shownRecipeProduct(recipe);
    }
    return 0;
}
