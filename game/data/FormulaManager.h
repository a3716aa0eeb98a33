#pragma once
// FormulaManager: the game rules that are numbers (prices, rates, attribute
// growth, profession limits) are Lua global functions named "formula_...";
// the manager calls them by a small id with numeric arguments and reads the
// numeric results back, so callers never touch the Lua stack. It also sets
// the job and profession constants the formulas use and keeps the table of
// character parameters scripts read.
//
// One call at a time: begin, pushNumber per argument, execute, getResult,
// end; calls do not nest. Arguments and results are doubles; a string
// result that reads as a number counts, a boolean gives 1 or 0.
//
// Main thread only: the manager shares the game's single Lua state.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#pragma pack(push, 1)
// One group of a character parameter: a value's base and the factors of the
// four attributes and the level.
struct CharParamGroup {
    int32_t base;
    int32_t strFactor;
    int32_t vitFactor;
    int32_t agiFactor;
    int32_t intFactor;
    int32_t lvlFactor;
};

// The growth rates and attribute factors of one job or monster kind: the
// body of a "charparam.bin" row after its int32 id, value for value, so the
// binary rows, the XML rows and the text lines fill it alike. The rows keep
// vitality's growth before agility's (the XML files list them the other
// way round, by name).
struct CharFormulaParam {
    enum Group { HP, MP, Atk, Def, MAtk, MDef, Vel, Dod, Hit, Crt, Blk, Cst, kGroupCount };

    int32_t strGrowRate;
    int32_t vitGrowRate;
    int32_t agiGrowRate;
    int32_t intGrowRate;
    int32_t pointPerLvl;
    CharParamGroup groups[kGroupCount];
};
#pragma pack(pop)
static_assert(sizeof(CharParamGroup) == 24);
static_assert(sizeof(CharFormulaParam) == 308);
static_assert(offsetof(CharFormulaParam, groups) == 20);

class FormulaManager {
public:
    static constexpr int32_t kFormulaCount = 31;

    struct Formula {
        int32_t id;
        const char* function;
        int32_t argCount;
        int32_t resultCount;
    };

    static FormulaManager& getInstance();

    // Sets the job and profession constants in the Lua state (stack left as
    // it was).
    FormulaManager();
    FormulaManager(const FormulaManager&) = delete;
    FormulaManager& operator=(const FormulaManager&) = delete;

    // The entry of a formula id; null outside 0 .. kFormulaCount - 1.
    static const Formula* formula(int32_t id);

    // Opens a call: remembers the stack height and pushes the formula's
    // function. An id outside the table is refused (logged, false) and the
    // call stays closed, so execute fails.
    bool begin(int32_t id);
    void pushNumber(double value);
    // Calls the function, protected, with the formula's argument and result
    // counts. A Lua error prints "<formula error> ..." and gives false.
    bool execute();
    // Result i (from 1) of the last successful execute. False (logged) when
    // it is neither a number nor a boolean, or there is no such result.
    // Integer forms truncate toward zero; the unsigned ones go through a
    // 64-bit integer.
    bool getResult(int32_t i, double& value) const;
    bool getResult(int32_t i, int32_t& value) const;
    bool getResult(int32_t i, int16_t& value) const;
    bool getResult(int32_t i, int8_t& value) const;
    bool getResult(int32_t i, uint16_t& value) const;
    bool getResult(int32_t i, uint8_t& value) const;
    bool getResult(int32_t i, bool& value) const;
    // Closes the call: the stack height of begin comes back.
    void end();

    // A whole call. Results go to the given doubles in order; a failed call
    // writes none, and a result that is not a number or a boolean leaves its
    // double as it was. False (logged) in both cases, so callers start their
    // outputs at a value they can use.
    bool calc(int32_t id, std::span<const double> args, std::span<double* const> results);
    // The same in the form calc(id, argument count, result count, arguments...,
    // result pointers...): the counts must match what follows.
    template <class... T>
    bool calc(int32_t id, int32_t argCount, int32_t resultCount, T... values);

    void setGlobalNumber(const char* name, double value);
    // The global as a number truncated to int32; 0 when it is not a number.
    int32_t getGlobalNumber(const char* name);

    // The table key of a job, monster or pet id: job 300000001 + k under
    // 1 + k, monster 100000000 + k under -k, a pet (200000001 and above)
    // under 0; none for ids in no range.
    static std::optional<int32_t> charParamKey(int32_t id);
    // Replaces any record under the key.
    void setCharParam(int32_t key, const CharFormulaParam& record);
    // The record under the key; for a positive key without one, the record
    // under 0; else null.
    const CharFormulaParam* getCharParam(int32_t key) const;
    // Records stored; a non-zero count means the table is loaded.
    size_t charParamCount() const { return charParams_.size(); }
    // Empties the table (world teardown and tests).
    void clearCharParams() { charParams_.clear(); }
    // The text form of the table: one record per line, 78 integers separated
    // by '|' (the id, the five growth values, then per group its base times
    // 256 and five factors). Only the first pet line counts. Returns the
    // number of records stored.
    int32_t parseCharParamText(const char* text);

private:
    // Logs a calc whose counts do not match the values given; false.
    static bool refuseCalc(int32_t id, int32_t argCount, int32_t resultCount);
    template <class Int>
    bool getInteger(int32_t i, Int& value) const;

    int32_t pushed_ = 0;
    int32_t current_ = -1;
    int32_t base_ = 0;
    bool succeeded_ = false;
    // The results of the last successful execute; empty for one that is not
    // a number or a boolean.
    std::optional<double> results_[16];
    int32_t resultCount_ = 0;
    std::map<int32_t, CharFormulaParam> charParams_;
};

template <class... T>
bool FormulaManager::calc(int32_t id, int32_t argCount, int32_t resultCount, T... values) {
    static_assert(((std::is_arithmetic_v<T> || std::is_same_v<T, double*>)&&...),
                  "arguments are numbers, results pointers to double");
    double args[sizeof...(T) + 1];
    double* results[sizeof...(T) + 1];
    size_t nArgs = 0, nResults = 0;
    bool ordered = true;
    auto take = [&](auto value) {
        if constexpr (std::is_same_v<decltype(value), double*>) {
            results[nResults++] = value;
        } else {
            if (nResults != 0) ordered = false;
            args[nArgs++] = static_cast<double>(value);
        }
    };
    (take(values), ...);
    if (!ordered || nArgs != static_cast<size_t>(argCount) || nResults != static_cast<size_t>(resultCount))
        return refuseCalc(id, argCount, resultCount);
    return calc(id, std::span<const double>(args, nArgs), std::span<double* const>(results, nResults));
}
