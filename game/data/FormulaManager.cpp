/*
 * Runs numbered Lua formulas and copies their results out of the Lua stack. An opened call records
 * the stack height in base_; the function, its arguments and later its results all sit just above
 * that mark, and closing the call cuts the stack back to it. Execution copies results into
 * results_, so reading them needs no stack access. The one-step calc drives this sequence and
 * closes it on every path. Separately, a map of character parameters is filled from records or
 * text lines and looked up by a signed key.
 */
#include "game/data/FormulaManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "game/data/TextUtils.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::logError;

namespace {

// Looked up by position, so the row at index n must carry id n; a row inserted in the middle would
// shift every later formula. The two counts drive the Lua call itself and must agree with the
// script function.
constexpr FormulaManager::Formula kFormulas[FormulaManager::kFormulaCount] = {
    {0, "formula_sellgold", 4, 1},
    {1, "formula_role_attribute2", 6, 12},
    {2, "formula_mob_attribute2", 9, 12},
    {3, "formula_pet_attribute1", 13, 9},
    {4, "formula_gather_lvl2expupplimit", 1, 1},
    {5, "formula_gather_expupplimit2lvl", 1, 1},
    {6, "formula_manufacture_lvl2expupplimit", 1, 1},
    {7, "formula_manufacture_expupplimit2lvl", 1, 1},
    {8, "formula_pro_gatherratio", 2, 1},
    {9, "formula_pro_gatherwhich", 6, 1},
    {10, "formula_pro_manufactureratio1", 2, 1},
    {11, "formula_pro_manufactureratio2", 2, 1},
    {12, "formula_pro_manufacture_quality", 1, 1},
    {13, "formula_pro_gatherMP", 2, 1},
    {14, "formula_pro_manufactureMP", 4, 1},
    {15, "formula_fix_price", 4, 1},
    {16, "formula_endurance_decrease", 3, 1},
    {17, "formula_upgrade_quality_success_rate", 4, 1},
    {18, "formula_upgrade_quality_price", 3, 1},
    {19, "formula_make_hole_success_rate", 3, 1},
    {20, "formula_make_hole_price", 3, 1},
    {21, "formula_embed_success_rate", 3, 1},
    {22, "formula_embed_price", 3, 1},
    {23, "formula_remove_gem_price", 2, 1},
    {24, "formula_pet_runaway_rate", 1, 1},
    {25, "formula_pet_idle_rate", 1, 1},
    {26, "formula_price_sold_to_npc", 3, 1},
    {27, "formula_pet_compound_price", 1, 1},
    {28, "formula_pet_compound_result", 10, 7},
    {29, "formula_gather_exp2expupplimit", 1, 1},
    {30, "formula_manufacture_exp2expupplimit", 1, 1},
};

// Checked at compile time because execute writes results_ without a bounds test. The 16 is the
// length of that array; the largest count now is 12.
constexpr bool resultsFit() {
    for (const auto& f : kFormulas)
        if (f.resultCount > 16) return false;
    return true;
}
static_assert(resultsFit(), "results_ holds every formula's results");

// The constants the formula scripts test jobs and professions with.
constexpr struct {
    const char* name;
    double value;
} kConstants[] = {
    {"JOB_0", 1},   {"JOB_1", 2},   {"JOB_2", 4},    {"JOB_3", 8},
    {"JOB_4", 16},  {"JOB_5", 32},  {"JOB_MOB", 33}, {"JOB_PET", 34},
    {"PROFESSON_MINE", 101},   {"PROFESSON_HERB", 104},   {"PROFESSON_FISH", 107},
    {"PROFESSON_WEAPON", 201}, {"PROFESSON_ARMOR", 204}, {"PROFESSON_CONSUME", 210},
};

// Toward zero, saturating; NaN gives 0 (a plain cast would be undefined).
int64_t truncate64(double value) {
    // NaN goes first: it fails both comparisons below and would reach the cast.
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2^63, one past the largest int64, so >= is needed to
    // keep 2^63 itself from the cast.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

lua_State* luaState() { return vexel::kernel::l3Kernel_GetLuaManager()->state(); }

}  // namespace

FormulaManager& FormulaManager::getInstance() {
    static FormulaManager instance;
    return instance;
}

FormulaManager::FormulaManager() {
    for (const auto& constant : kConstants) setGlobalNumber(constant.name, constant.value);
}

// The null for -1 is what makes execute fail when no call is open.
const FormulaManager::Formula* FormulaManager::formula(int32_t id) {
    return id >= 0 && id < kFormulaCount ? &kFormulas[id] : nullptr;
}

bool FormulaManager::begin(int32_t id) {
    // Earlier results are dropped before the id is checked, so a refused call cannot hand out the
    // previous formula's values.
    pushed_ = 0;
    succeeded_ = false;
    resultCount_ = 0;
    const Formula* entry = formula(id);
    lua_State* L = luaState();
    if (entry == nullptr || L == nullptr) {
        current_ = -1;
        if (entry == nullptr)
            logError("[FormulaManager::begin] no formula %d.\r\n", id);
        else
            logError("[FormulaManager::begin] no Lua state for formula %d.\r\n", id);
        return false;
    }
    current_ = id;
    // Taken before the function is pushed: the function lands at base_ + 1 and the first argument
    // at base_ + 2.
    base_ = lua_gettop(L);
    lua_checkstack(L, entry->argCount + entry->resultCount + 2);
    // A script function that is not defined pushes nil here; the failure appears only in execute,
    // as a Lua error.
    lua_getglobal(L, entry->function);
    return true;
}

void FormulaManager::pushNumber(double value) {
    lua_State* L = luaState();
    if (current_ < 0 || L == nullptr) return;
    // Callers may push more values than begin reserved room for; execute trims the surplus.
    lua_checkstack(L, 1);
    lua_pushnumber(L, value);
    ++pushed_;
}

// Each run needs its own begin, since the call consumes the function and arguments. The copied
// results stay readable after end, until the next begin or execute.
bool FormulaManager::execute() {
    succeeded_ = false;
    resultCount_ = 0;
    const Formula* entry = formula(current_);
    if (entry == nullptr) return false;
    succeeded_ = guardedLuaCall("execute", false, [&](lua_State* L) {
        // The function is called with the formula's own argument count: the
        // stack above the function is brought to exactly that many values
        // (missing ones nil), so a wrong push count cannot shift the call
        // onto the caller's stack slots.
        lua_settop(L, base_ + 1 + entry->argCount);
        if (lua_pcall(L, entry->argCount, entry->resultCount, 0) != 0) {
            std::printf("<formula error> %s\n", lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?");
            std::printf("-----------------------------------------\n");
            lua_pop(L, 1);
            return false;
        }
        // lua_pcall pads or cuts the results to the requested count and puts the first where the
        // function was, at base_ + 1.
        for (int32_t i = 0; i < entry->resultCount; ++i) {
            const int index = base_ + 1 + i;
            // Booleans need their own branch because lua_isnumber rejects them. Other types clear
            // the slot, which may still hold an earlier formula's value.
            if (lua_isboolean(L, index))
                results_[i] = lua_toboolean(L, index) ? 1.0 : 0.0;
            else if (lua_isnumber(L, index))
                results_[i] = lua_tonumber(L, index);
            else
                results_[i].reset();
        }
        // Set only after a successful run; at 0 every getResult is refused.
        resultCount_ = entry->resultCount;
        return true;
    });
    return succeeded_;
}

bool FormulaManager::getResult(int32_t i, double& value) const {
    if (i < 1 || i > resultCount_ || !results_[i - 1]) {
        logError("[FormulaManager::getResult]: result is not number or boolean \r\n");
        return false;
    }
    value = *results_[i - 1];
    return true;
}

template <class Int>
bool FormulaManager::getInteger(int32_t i, Int& value) const {
    double number = 0.0;
    if (!getResult(i, number)) return false;
    // Narrowing wraps instead of clamping: 300.7 becomes 300, which an int8_t receives as 44.
    value = static_cast<Int>(truncate64(number));
    return true;
}

bool FormulaManager::getResult(int32_t i, int32_t& value) const { return getInteger(i, value); }
bool FormulaManager::getResult(int32_t i, int16_t& value) const { return getInteger(i, value); }
bool FormulaManager::getResult(int32_t i, int8_t& value) const { return getInteger(i, value); }
bool FormulaManager::getResult(int32_t i, uint16_t& value) const { return getInteger(i, value); }
bool FormulaManager::getResult(int32_t i, uint8_t& value) const { return getInteger(i, value); }

bool FormulaManager::getResult(int32_t i, bool& value) const {
    double number = 0.0;
    if (!getResult(i, number)) return false;
    // Compared before any truncation, so 0.5 counts as true.
    value = number != 0.0;
    return true;
}

void FormulaManager::end() {
    // With no call open, base_ is a leftover height and must not be applied to the stack.
    if (current_ >= 0) {
        if (lua_State* L = luaState()) lua_settop(L, base_);
    }
    current_ = -1;
}

// Surplus arguments are trimmed and missing ones become nil, but asking for more results than the
// formula has fails the call. Every result is read even after one has failed, so the good ones
// still reach their outputs.
bool FormulaManager::calc(int32_t id, std::span<const double> args, std::span<double* const> results) {
    bool ok = begin(id);
    if (ok) {
        for (double arg : args) pushNumber(arg);
        ok = execute();
        if (ok) {
            // A result of the wrong type leaves its output as it was and
            // fails the call too.
            for (size_t i = 0; i < results.size(); ++i)
                ok = getResult(static_cast<int32_t>(i + 1), *results[i]) && ok;
        } else {
            // "公式计算时出错!!" in the log's code page (CP936).
            logError("\xB9\xAB\xCA\xBD\xBC\xC6\xCB\xE3\xCA\xB1\xB3\xF6\xB4\xED!!\r\n");
        }
    }
    end();
    return ok;
}

// Reached from the counted form of calc, also when an argument follows a result pointer. Lua has
// not been touched by then and the outputs keep their values. The counts logged are the caller's,
// not the table's.
bool FormulaManager::refuseCalc(int32_t id, int32_t argCount, int32_t resultCount) {
    logError("[FormulaManager::calc] formula %d: the values given do not match %d arguments and %d results.\r\n", id,
             argCount, resultCount);
    return false;
}

void FormulaManager::setGlobalNumber(const char* name, double value) {
    guardedLuaCall("FormulaManager::setGlobalNumber", [&](lua_State* L) {
        lua_pushnumber(L, value);
        lua_setglobal(L, name);
    });
}

int32_t FormulaManager::getGlobalNumber(const char* name) {
    return guardedLuaCall("FormulaManager::getGlobalNumber", int32_t{0}, [&](lua_State* L) {
        lua_getglobal(L, name);
        // A numeric string counts as a number, but a boolean gives 0 here, unlike in getResult.
        return lua_isnumber(L, -1) ? static_cast<int32_t>(truncate64(lua_tonumber(L, -1))) : int32_t{0};
    });
}

// Tested from the highest range down. 300000002 gives 2, 200000005 gives 0 and 100000007 gives -7,
// so the sign keeps jobs and monsters apart in one map. 100000000 and 200000000 themselves have no
// key.
std::optional<int32_t> FormulaManager::charParamKey(int32_t id) {
    if (id >= 300000001) return id - 300000000;
    if (id >= 200000001) return 0;
    if (id >= 100000001 && id <= 199999999) return 100000000 - id;
    return std::nullopt;
}

void FormulaManager::setCharParam(int32_t key, const CharFormulaParam& record) { charParams_[key] = record; }

// A negative key without a record gets null, with no fallback. The pointer stays valid while other
// keys are added, and shows the new values if its own record is replaced.
const CharFormulaParam* FormulaManager::getCharParam(int32_t key) const {
    auto it = charParams_.find(key);
    if (it == charParams_.end() && key > 0) it = charParams_.find(0);
    return it != charParams_.end() ? &it->second : nullptr;
}

// Adds to the table without clearing it. A repeated job or monster id replaces the earlier record
// yet counts again in the return value.
int32_t FormulaManager::parseCharParamText(const char* text) {
    constexpr size_t kFields = 78;  // the id and the 77 values of a record
    static const std::string format = [] {
        std::string f;
        for (size_t i = 0; i < kFields; ++i) f += i == 0 ? "%d" : "|%d";
        return f;
    }();
    if (text == nullptr) return 0;
    int32_t stored = 0;
    bool petStored = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        // A last line without a newline is still read; the emptied rest then ends the loop.
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (line.empty()) continue;
        // Zeroed for each line, so no value carries over from the line before.
        int32_t fields[kFields] = {};
        std::vector<ScanOut> outs;
        outs.reserve(kFields);
        for (int32_t& field : fields) outs.emplace_back(&field);
        mySScanf(line, format, outs);
        const std::optional<int32_t> key = charParamKey(fields[0]);
        if (!key) continue;
        if (*key == 0) {
            if (petStored) continue;  // the first pet line stands for every pet
            petStored = true;
        }
        CharFormulaParam record;
        static_assert(sizeof(record) == sizeof(int32_t) * (kFields - 1));
        // Works because the record is packed int32 values in the order of the line: 5 growth
        // values plus 12 groups of 6 make 77.
        std::memcpy(&record, fields + 1, sizeof(record));
        // The shift rounds down: 2560 becomes 10, 300 becomes 1 and -1 stays -1. Records passed
        // straight to setCharParam are not scaled.
        for (CharParamGroup& group : record.groups) group.base >>= 8;  // the files keep bases times 256
        setCharParam(*key, record);
        ++stored;
    }
    return stored;
}
