#pragma once
// Manufacture recipes: which materials a profession turns into which
// products. The table lives in the item database, keyed by
// professionType << 16 | id, and is read from "ManufactureRecipe.bin" or,
// failing that, "ManufactureRecipe.xml" in the configuration folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/gui/popups/Prompt.h"
#include "game/data/PackedField.h"

class ItemDBClient;

namespace tarrow {

// The packed base record scripts know as "ManufactureRecipe"; the binary
// table stores exactly these 58 bytes first.
struct ManufactureRecipe {
    PackedField<uint16_t> id;
    PackedField<uint16_t> professionType;
    PackedField<uint32_t> professionSub;
    PackedField<uint32_t> exp;
    PackedField<uint32_t> materials[6];  // the list ends at the first 0
    uint8_t materialCounts[6];
    PackedField<uint32_t> products[3];  // 0 = none
    uint8_t productRatios[3];
    uint8_t time;
};
static_assert(sizeof(ManufactureRecipe) == 58);
static_assert(offsetof(ManufactureRecipe, professionSub) == 4 && offsetof(ManufactureRecipe, exp) == 8 &&
              offsetof(ManufactureRecipe, materials) == 12 && offsetof(ManufactureRecipe, materialCounts) == 36 &&
              offsetof(ManufactureRecipe, products) == 42 && offsetof(ManufactureRecipe, productRatios) == 54 &&
              offsetof(ManufactureRecipe, time) == 57);

}  // namespace tarrow

struct ManufactureRecipeClient : tarrow::ManufactureRecipe {
    ManufactureRecipeClient() : tarrow::ManufactureRecipe{} {}

    PackedField<uint32_t> _nIconID1;
    PackedField<uint32_t> _nIconID2;
    std::string name;  // code page 936
    std::string desc;

    uint32_t key() const { return uint32_t{professionType} << 16 | id; }
};

// The recipe key: type and id each reduced to 16 bits.
constexpr uint32_t recipeKey(uint32_t recipeId, uint32_t professionType) {
    return (professionType & 0xffff) << 16 | (recipeId & 0xffff);
}

using RecipeTable = std::map<uint32_t, ManufactureRecipeClient>;

namespace game {

// Records of the binary table until a read comes up short; a later record
// with the same key replaces the earlier one.
void parseRecipeBin(const std::string& bytes, RecipeTable& table);
// The "recipe" elements of the XML table; false (with an Info line) when
// it has no root.
bool parseRecipeXml(const std::string& bytes, RecipeTable& table);
// The binary table as written from records (sample data, tests).
std::string recipeBinOf(const RecipeTable& table);

// The name colour of a recipe by the user's level in its profession minus
// the recipe's level.
uint32_t recipeNameColor(int32_t levelDifference);
// Of the three products, the one a prompt shows: the second for type 210
// when set, else the third when set, else the first set one (0 if none).
uint32_t shownRecipeProduct(const ManufactureRecipeClient& recipe);

// The user's level in a profession type; it colours a recipe's name.
using ProfessionLevelOf = std::function<int32_t(uint32_t professionType)>;

// The recipe lines of a prompt: the name and description unless
// withoutHeader, the material line, the product line and an empty line.
// The name is coloured by userLevelOf minus the recipe's level when
// userLevelOf is given (asked only once the recipe is found), else it keeps
// the prompt's colour. False when the recipe is unknown. shownProduct
// receives the product whose own prompt follows these lines.
bool addRecipePromptLines(ItemDBClient& db, uint32_t professionType, uint32_t recipeId, vexel::engine::GUIPrompt& prompt,
                          const ProfessionLevelOf& userLevelOf, bool withoutHeader, uint32_t* shownProduct = nullptr);

}  // namespace game
