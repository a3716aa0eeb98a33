#pragma once
// Professions: the record of one learned profession as the scripts read it,
// the tests that tell gathering from making professions, and the rules of
// levels, experience limits, working time, energy and tool wear, which the
// game's scripts define. Main thread only (the rules run in Lua).
#include <cstddef>
#include <cstdint>

#include "game/data/PackedField.h"

namespace tarrow {

struct Profession {
    static constexpr int32_t kRecipeWords = 12;
    static constexpr int32_t kRecipesPerWord = 30;
    static constexpr int32_t kMaxRecipeId = kRecipeWords * kRecipesPerWord;  // 360

    PackedField<uint16_t> type;  // 101..107 gathering, 201..212 making
    PackedField<uint32_t> nSubType;
    PackedField<uint32_t> nExp;
    PackedField<uint32_t> nExpUpperLimit;
    // Learned recipes: recipe r is bit 31 - (r - 1) % 30 of word (r - 1) / 30;
    // bits 1 and 0 of every word are unused.
    PackedField<uint32_t> dwRecipe[kRecipeWords];

    // Ids 1..360 only; any other id is never learned and cannot be set.
    bool isRecipeLearned(uint32_t recipeId) const;
    bool setRecipeLearned(uint32_t recipeId);

    bool isGatherType() const { return type >= 101 && type <= 107; }
    bool isMakeType() const { return type >= 201 && type <= 212; }
    // Levels 3, 6 and 10 are where a gathering profession's experience
    // stops until its limit is raised; every other level is open.
    static bool isUncappedLevel(int32_t level) { return level != 3 && level != 6 && level != 10; }

    // The level and experience-limit formulas: 0 when the formula cannot be
    // run (the formula manager logs why).
    static int32_t expUppLimit2LevelGather(int32_t limit);
    static int32_t expUppLimit2LevelManufacture(int32_t limit);
    static int32_t level2ExpUppLimitGather(int32_t level);
    static int32_t level2ExpUppLimitManufacture(int32_t level);
    static int32_t exp2expUppLimitGather(int32_t exp);
    static int32_t exp2expUppLimitManufacture(int32_t exp);
    // Working time, energy cost and tool wear of a profession kind (the
    // first argument) from the scripts. When the script fails: 4000 for
    // kinds 101 and 104 and 10000 otherwise (no log line), 2, and 0.
    static int32_t calcTime(int32_t kind, int32_t a, int32_t b, int32_t c);
    static int32_t getMP(int32_t kind, int32_t a, int32_t b, int32_t c);
    static int32_t getToolWearout(int32_t kind, int32_t a, int32_t b, int32_t c);
};

static_assert(sizeof(Profession) == 62);
static_assert(offsetof(Profession, nSubType) == 2 && offsetof(Profession, nExp) == 6 &&
              offsetof(Profession, nExpUpperLimit) == 10 && offsetof(Profession, dwRecipe) == 14);

}  // namespace tarrow
