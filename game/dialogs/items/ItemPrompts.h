#pragma once
// The item prompts (tool tips) over one item database, and the texts of
// item functions and use conditions they show. Both read the user's state
// as the dialogs hold it: known skills and recipes, collected monster
// cards, quests, the conditions the user meets, worn items, gold, the shown
// shop's buy-back price and the house keys.
//
// A builder object is cheap and may be made for each prompt; it keeps only
// the state of the prompt being built (the texts that stand alone, the
// recipes being shown further out). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/popups/Prompt.h"
#include "game/data/ItemDB.h"

class ItemPrompts {
public:
    explicit ItemPrompts(ItemDBClient& db) : db_(db) {}

    // One use condition; "" when the kind has none. With markUnmet, a
    // condition the user does not meet is wrapped as prefix, text, suffix.
    void getConditionString(std::string& out, uint8_t kind, uint32_t value, bool markUnmet = false,
                            const char* suffix = "", const char* prefix = "");
    // The prompt builders; none clears the prompt first. False when
    // nothing (or, as noted, not everything) was built.
    bool createItemPromptBase(const ItemInfoClient& info, vexel::engine::QePrompt& prompt,
                              const tarrow::Item* item = nullptr);
    bool createItemPromptPersonal(const tarrow::Item& item, const ItemInfoClient& info,
                                  vexel::engine::QePrompt& prompt, uint16_t stackCount);
    bool createPromptForItem(const tarrow::Item& item, vexel::engine::QePrompt& prompt, uint32_t stallPrice = 0,
                             uint16_t stackCount = 0);
    bool createItemPromptByInfo(const ItemInfoClient& info, vexel::engine::QePrompt& prompt);
    bool createShopItemPrompt(const ItemInfoClient& info, vexel::engine::QePrompt& prompt, int32_t timeLimit);
    bool createGlassBallItemPrompt(const ItemInfoClient& info, vexel::engine::QePrompt& prompt);
    bool createSaleItemPrompt(const tarrow::ItemSaleInfo& sale, vexel::engine::QePrompt& prompt);
    bool createTitlePrompt(uint32_t titleId, vexel::engine::QePrompt& prompt);
    // A recipe's prompt: its own lines (name coloured by the user's level
    // in the profession when asked, unless withoutHeader), then the prompt
    // of the product it shows. False when there is no such recipe, or when
    // the recipe is already being built further out (recipe books that
    // teach each other).
    bool createReciptPrompt(uint32_t professionType, uint32_t recipeId, vexel::engine::QePrompt& prompt,
                            bool colourByLevel, bool withoutHeader);

private:
    ItemDBClient& db_;
    // Texts that must stand on a line of their own in the function list.
    bool standAlone_[8] = {};
    // Keys of the recipe prompts being built, outermost first.
    std::vector<uint32_t> recipesInBuild_;
};

namespace ItemDB {
// One item function; "" when the code has no text. item may be null.
void getFuncString(std::string& out, uint16_t code, int32_t valueX, int32_t valueY, const tarrow::Item* item,
                   uint8_t quality, int32_t flow);
}  // namespace ItemDB
