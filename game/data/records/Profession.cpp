/*
 * Tests and sets learned recipes in the packed bit words, and gets the profession rules from
 * outside the record. The level and limit rules go through runFormula to the formula manager by
 * number, while time, energy and wear go through callNumber to named global Lua functions. Both
 * paths end in truncated, so a fraction is dropped and not rounded. A failed formula reads as 0,
 * but callNumber throws, and its callers supply the fallback.
 */
#include "game/data/records/Profession.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "game/data/FormulaManager.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

namespace tarrow {

namespace {

constexpr int32_t kFormulaGatherLvl2Limit = 4;
constexpr int32_t kFormulaGatherLimit2Lvl = 5;
constexpr int32_t kFormulaMakeLvl2Limit = 6;
constexpr int32_t kFormulaMakeLimit2Lvl = 7;
constexpr int32_t kFormulaGatherExp2Limit = 29;
constexpr int32_t kFormulaMakeExp2Limit = 30;

// Truncates toward zero; values past int32 (and NaN) cannot come from a
// sane formula and read as 0.
int32_t truncated(double value) {
    // The test must come before the cast, because casting a double outside int32 is undefined. The
    // lower bound lies one below the int32 minimum since -2147483648.5 still truncates to a value
    // that fits.
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return 0;
    return static_cast<int32_t>(value);
}

int32_t runFormula(int32_t id, int32_t argument) {
    double result = 0.0;
    const double args[] = {static_cast<double>(argument)};
    double* const results[] = {&result};
    if (!FormulaManager::getInstance().calc(id, args, results)) return 0;
    return truncated(result);
}

// name(kind, a, b, c) → number. A missing function, a Lua error or a result
// that is not a number throws, as the script host's cast does.
int32_t callNumber(lua_State* L, const char* name, int32_t kind, int32_t a, int32_t b, int32_t c) {
    // Pushes the function and four arguments; lua_pcall replaces them with one result or an error
    // message. Neither is popped here, so restoring the stack is left to the caller.
    lua_getglobal(L, name);
    for (int32_t v : {kind, a, b, c}) lua_pushnumber(L, v);
    // lua_tostring gives null for an error object that is neither a string nor a number; the
    // function's name then serves as the message.
    if (lua_pcall(L, 4, 1, 0) != 0) throw std::runtime_error(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : name);
    // Checks the exact type because lua_tonumber would also convert a numeric string such as "12".
    if (lua_type(L, -1) != LUA_TNUMBER) throw std::runtime_error(std::string(name) + " did not return a number");
    return truncated(lua_tonumber(L, -1));
}

}  // namespace

bool Profession::isRecipeLearned(uint32_t recipeId) const {
    if (recipeId == 0 || recipeId > uint32_t(kMaxRecipeId)) return false;
    const uint32_t index = recipeId - 1;
    // Recipe 30 has index 29, so it is bit 2 of word 0; recipe 31 has index 30 and starts word 1
    // at bit 31.
    return (dwRecipe[index / kRecipesPerWord].get() >> (31 - index % kRecipesPerWord) & 1u) != 0;
}

bool Profession::setRecipeLearned(uint32_t recipeId) {
    if (recipeId == 0 || recipeId > uint32_t(kMaxRecipeId)) return false;
    const uint32_t index = recipeId - 1;
    PackedField<uint32_t>& word = dwRecipe[index / kRecipesPerWord];
    // The shift binds tighter than the or, so the other recipes in the word are kept and setting a
    // learned recipe again changes nothing.
    word = word.get() | 1u << (31 - index % kRecipesPerWord);
    return true;
}

int32_t Profession::expUppLimit2LevelGather(int32_t limit) { return runFormula(kFormulaGatherLimit2Lvl, limit); }
int32_t Profession::expUppLimit2LevelManufacture(int32_t limit) { return runFormula(kFormulaMakeLimit2Lvl, limit); }
int32_t Profession::level2ExpUppLimitGather(int32_t level) { return runFormula(kFormulaGatherLvl2Limit, level); }
int32_t Profession::level2ExpUppLimitManufacture(int32_t level) { return runFormula(kFormulaMakeLvl2Limit, level); }
int32_t Profession::exp2expUppLimitGather(int32_t exp) { return runFormula(kFormulaGatherExp2Limit, exp); }
int32_t Profession::exp2expUppLimitManufacture(int32_t exp) { return runFormula(kFormulaMakeExp2Limit, exp); }

int32_t Profession::calcTime(int32_t kind, int32_t a, int32_t b, int32_t c) {
    const int32_t fallback = kind == 101 || kind == 104 ? 4000 : 10000;
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return fallback;
    vexel::kernel::LuaStackGuard stack(L);
    vexel::kernel::FpuPrecisionGuard fpu;
    try {
        return callNumber(L, "formula_CalcProfessionTime", kind, a, b, c);
    } catch (...) {
        // An exception that luabind reports as Lua's own is passed on; anything else ends as the
        // fallback.
        if (luabind::detail::is_lua_exception()) throw;
        return fallback;
    }
}

int32_t Profession::getMP(int32_t kind, int32_t a, int32_t b, int32_t c) {
    return vexel::kernel::guardedLuaCall("Profession::getMP", int32_t{2}, [&](lua_State* L) {
        return callNumber(L, "formula_CalcProfessionMP", kind, a, b, c);
    });
}

int32_t Profession::getToolWearout(int32_t kind, int32_t a, int32_t b, int32_t c) {
    return vexel::kernel::guardedLuaCall("Profession::getToolWearout", int32_t{0}, [&](lua_State* L) {
        return callNumber(L, "formula_CalcProfessionWearout", kind, a, b, c);
    });
}

}  // namespace tarrow
