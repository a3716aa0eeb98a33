// Formula manager: calls into a real Lua state running the sample world's
// formula script and test scripts, typed results, failures, the constants,
// and the character-parameter table with its keys and text form.
#include "game/data/FormulaManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::kernel::l3Kernel_GetLuaManager;

// Runs a chunk in the one Lua state shared by all tests, so functions and globals it defines stay
// until they are cleared. The last argument is the name Lua gives the chunk in its error messages.
bool runLua(const std::string& text) {
    return l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "formula test");
}

// Tests compare this depth before and after their calls. An equal value means the formula manager
// left neither arguments nor results on the shared stack.
int stackTop() { return lua_gettop(l3Kernel_GetLuaManager()->state()); }

// Every case starts without formula functions and leaves none behind.
class Formulas : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no case starts without a Lua
    // state.
    void SetUp() override {
        ASSERT_NE(l3Kernel_GetLuaManager()->state(), nullptr);
        clear();
    }
    void TearDown() override { clear(); }
    // Takes each function name from the manager's own table, ids 0 to kFormulaCount - 1, and sets
    // that global to nil. It runs before and after each case, as a function left over from one
    // test would otherwise answer in the next.
    static void clear() {
        for (int32_t id = 0; id < FormulaManager::kFormulaCount; ++id)
            runLua(std::string(FormulaManager::formula(id)->function) + " = nil");
    }
    static void loadSampleScript() {
        std::string text;
        ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SAMPLE_FOLDER) + "/site/script/client/formula.lua", &text));
        ASSERT_TRUE(l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "formula.lua"));
    }
};

// Covers both forms of calc: one with a vector of arguments and an array of output pointers, and
// one with the counts written out. Formula 15 with 45 of 60 durability, factor 50 and price 1000
// gives (60 - 45) / 60 * 1000 * 50 / 100 = 125.
TEST_F(Formulas, TheSampleWorldsRulesAnswerThroughCalc) {
    loadSampleScript();
    FormulaManager formulas;
    const int top = stackTop();
    struct Case {
        int32_t id;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {26, {1000, 30, 60}, 500},       // sold to an NPC at half durability
        {26, {1000, 60, 60}, 1000},
        {26, {999, 1, 0}, 0},            // no durability maximum
        {15, {30, 60, 100, 1000}, 500},  // repair half of a 1000 item at factor 100
        {15, {45, 60, 50, 1000}, 125},
        {15, {60, 60, 100, 1000}, 0},
        {4, {1}, 400},                   // gathering level 1 ends at 4 * 100
        {5, {400}, 1},
        {6, {2}, 1350},                  // manufacturing level 2 ends at 9 * 150
        {7, {1350}, 2},
        {29, {399}, 400},
        {30, {600}, 1350},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output that was never written can't pass for a result.
        double out = -1;
        double* outs[] = {&out};
        EXPECT_TRUE(formulas.calc(c.id, c.args, outs)) << c.id;
        EXPECT_EQ(out, c.expected) << c.id;
    }
    // The counted form used by the game code.
    double price = 0;
    // The order is the id, the argument count, the result count, the arguments and then the output
    // pointers. Integers and doubles may be mixed: 1000 * 15 / 60 = 250.
    EXPECT_TRUE(formulas.calc(26, 3, 1, 1000, 15, 60.0, &price));
    EXPECT_EQ(price, 250);
    EXPECT_EQ(stackTop(), top);
}

TEST_F(Formulas, TypedResultsTruncateAndWrap) {
    // Formula 28 takes ten arguments and gives seven results.
    ASSERT_TRUE(runLua("function formula_pet_compound_result(a, b, c, d, e, f, g, h, i, j)\n"
                       "  return -3.7, 70000 + a, 300, -1, 263, true, '12'\n"
                       "end"));
    FormulaManager formulas;
    const int top = stackTop();
    // The stepwise form that calc spares its callers: begin chooses the function, the pushes add
    // its arguments, execute calls it, getResult reads results in any order and as often as
    // wanted, and end takes them off the stack.
    ASSERT_TRUE(formulas.begin(28));
    // Only the first argument is 1, which makes the script's second result 70000 + 1 = 70001.
    for (int i = 0; i < 10; ++i) formulas.pushNumber(i == 0 ? 1 : 0);
    ASSERT_TRUE(formulas.execute());
    double d = 0;
    int32_t i32 = 0;
    int16_t i16 = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    bool flag = false;
    EXPECT_TRUE(formulas.getResult(1, d));
    EXPECT_EQ(d, -3.7);
    // The same result can be read again as another type. Conversion to an integer cuts towards
    // zero, so -3.7 gives -3 and not -4.
    EXPECT_TRUE(formulas.getResult(1, i32));
    EXPECT_EQ(i32, -3);
    EXPECT_TRUE(formulas.getResult(2, i16));
    // Integers too wide for the target keep their low bits: 70001 - 65536 = 4465.
    EXPECT_EQ(i16, static_cast<int16_t>(70001 - 65536));
    EXPECT_TRUE(formulas.getResult(3, i8));
    // 300 - 256 = 44 in eight bits.
    EXPECT_EQ(i8, 44);
    EXPECT_TRUE(formulas.getResult(4, u16));
    // -1 wraps to the largest 16-bit value.
    EXPECT_EQ(u16, 65535);
    EXPECT_TRUE(formulas.getResult(5, u8));
    EXPECT_EQ(u8, 7);
    EXPECT_TRUE(formulas.getResult(6, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(formulas.getResult(6, d));
    // A Lua boolean can also be read as a number, with true giving 1.
    EXPECT_EQ(d, 1.0);
    EXPECT_TRUE(formulas.getResult(7, i32));
    EXPECT_EQ(i32, 12) << "a string that reads as a number counts";
    // In the other direction, a number other than zero reads as true.
    EXPECT_TRUE(formulas.getResult(1, flag));
    EXPECT_TRUE(flag);
    {
        ScopedLogCapture log;
        // Results are numbered from 1 to the formula's result count. Formula 28 has seven, so both
        // 8 and 0 are refused, with the same message as a wrong type.
        EXPECT_FALSE(formulas.getResult(8, d));
        EXPECT_FALSE(formulas.getResult(0, d));
        EXPECT_EQ(log.count("[FormulaManager::getResult]: result is not number or boolean"), 2);
    }
    // The results stay on the Lua stack until this call, so the depth can only be compared after
    // it.
    formulas.end();
    EXPECT_EQ(stackTop(), top);
}

TEST_F(Formulas, ResultsOfTheWrongTypeAreRefused) {
    ASSERT_TRUE(runLua("function formula_sellgold() return {} end\n"
                       "function formula_pet_idle_rate() return 'twelve' end\n"
                       "function formula_pet_runaway_rate() return nil end"));
    FormulaManager formulas;
    // The three functions return a table, a string that is no number, and nil. The calls
    // themselves succeed; it is reading the result that fails.
    for (int32_t id : {0, 25, 24}) {
        ScopedLogCapture log;
        double out = 7;
        // The argument counts must match each formula, four for id 0 and one for the others.
        // Otherwise calc would refuse before the call and a different message would be logged.
        EXPECT_FALSE(id == 0 ? formulas.calc(id, 4, 1, 1, 2, 3, 4, &out) : formulas.calc(id, 1, 1, 1, &out)) << id;
        EXPECT_EQ(out, 7) << id;
        EXPECT_EQ(log.count("[FormulaManager::getResult]: result is not number or boolean"), 1) << id;
    }
}

TEST_F(Formulas, AFailedCallLeavesTheOutputsAndSaysSo) {
    FormulaManager formulas;
    const int top = stackTop();
    // "公式计算时出错!!" in the log's code page.
    const std::string failed = "\xB9\xAB\xCA\xBD\xBC\xC6\xCB\xE3\xCA\xB1\xB3\xF6\xB4\xED!!";
    {
        ScopedLogCapture log;
        // The details of a failed call go to standard output while the log gets a fixed sentence,
        // so the two are captured separately.
        testing::internal::CaptureStdout();
        double out = 5;
        EXPECT_FALSE(formulas.calc(26, 3, 1, 100, 1, 2, &out));  // the script lacks the function
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, 5);
        EXPECT_EQ(log.count(failed), 1);
        EXPECT_NE(printed.find("<formula error> "), std::string::npos) << printed;
        EXPECT_NE(printed.find("-----------------------------------------\n"), std::string::npos) << printed;
    }
    {
        // Here the function exists but raises an error. The script's own message has to turn up in
        // the printed text, and the output variable keeps its 5.
        ASSERT_TRUE(runLua("function formula_pet_runaway_rate(x) error('no running away') end"));
        ScopedLogCapture log;
        testing::internal::CaptureStdout();
        double out = 5;
        EXPECT_FALSE(formulas.calc(24, 1, 1, 1, &out));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("no running away"), std::string::npos);
        EXPECT_EQ(out, 5);
        EXPECT_EQ(log.count(failed), 1);
    }
    // Ids outside the table are refused before anything is called.
    for (int32_t id : {-1, 31, 1000}) {
        // The valid ids are 0 to 30, so -1 and 31 lie directly beside the table.
        ScopedLogCapture log;
        double out = 5;
        EXPECT_FALSE(formulas.begin(id));
        // After a refused begin, execute returns false, and end may still be called. The depth
        // check at the close of the test covers this path too.
        EXPECT_FALSE(formulas.execute());
        formulas.end();
        EXPECT_FALSE(formulas.calc(id, 1, 1, 1, &out));
        EXPECT_EQ(out, 5);
        // One message comes from the direct begin and one from the begin inside calc. The execute
        // and end calls add none of their own.
        EXPECT_EQ(log.count("[FormulaManager::begin] no formula"), 2) << id;
    }
    // Counts that do not match the values given are refused too.
    {
        ScopedLogCapture log;
        double out = 5;
        // The count says two arguments but three are passed. calc reports this itself and leaves
        // the output alone.
        EXPECT_FALSE(formulas.calc(26, 2, 1, 100, 1, 2, &out));
        EXPECT_EQ(log.count("[FormulaManager::calc]"), 1);
    }
    EXPECT_EQ(stackTop(), top);
}

TEST_F(Formulas, TheFunctionGetsExactlyItsArgumentCount) {
    // Formula 8 takes two arguments: fewer pushed arrive as nil, more are
    // dropped, and the caller's stack stays as it was.
    ASSERT_TRUE(runLua("function formula_pro_gatherratio(...)\n"
                       "  local a, b = ...\n"
                       "  return select('#', ...) * 100 + (a or 0) * 10 + (b or 0)\n"
                       "end"));
    FormulaManager formulas;
    lua_State* L = l3Kernel_GetLuaManager()->state();
    // A foreign value below the call's own. If too much were removed when surplus arguments are
    // dropped or results popped, this string would disappear or the depth would change.
    lua_pushstring(L, "the caller's own value");
    const int top = stackTop();
    // The result encodes the argument count and the first two arguments. {1, 2} gives 2 * 100 + 1
    // * 10 + 2 = 212. {1} gives 210, as select('#') also counts a nil that was passed. Of {1, 2,
    // 3, 4} only the first two arrive, which again gives 212.
    struct Case {
        std::vector<double> pushed;
        double expected;
    } cases[] = {{{1, 2}, 212}, {{1}, 210}, {{}, 200}, {{1, 2, 3, 4}, 212}};
    for (const Case& c : cases) {
        ASSERT_TRUE(formulas.begin(8));
        for (double v : c.pushed) formulas.pushNumber(v);
        EXPECT_TRUE(formulas.execute());
        double out = 0;
        EXPECT_TRUE(formulas.getResult(1, out));
        EXPECT_EQ(out, c.expected) << c.pushed.size();
        formulas.end();
        EXPECT_EQ(stackTop(), top);
    }
    EXPECT_STREQ(lua_tostring(L, -1), "the caller's own value");
    // The state is shared with other tests, so the string pushed above has to be taken off again.
    lua_pop(L, 1);
}

TEST_F(Formulas, ConstantsAndGlobalNumbers) {
    FormulaManager formulas;
    // The constants can be read without any script loaded. JOB_0 to JOB_5 are single bits, 1 to
    // 32, and can be combined as a mask; JOB_MOB and JOB_PET are the plain numbers 33 and 34 and
    // can't, since 33 equals JOB_0 plus JOB_5.
    struct Case {
        const char* name;
        int32_t value;
    } cases[] = {{"JOB_0", 1},   {"JOB_1", 2},         {"JOB_2", 4},          {"JOB_3", 8},
                 {"JOB_4", 16},  {"JOB_5", 32},        {"JOB_MOB", 33},       {"JOB_PET", 34},
                 {"PROFESSON_MINE", 101},  {"PROFESSON_HERB", 104},  {"PROFESSON_FISH", 107},
                 {"PROFESSON_WEAPON", 201}, {"PROFESSON_ARMOR", 204}, {"PROFESSON_CONSUME", 210}};
    for (const Case& c : cases) EXPECT_EQ(formulas.getGlobalNumber(c.name), c.value) << c.name;
    formulas.setGlobalNumber("formula_test_number", -2.9);
    // Reading cuts towards zero, so -2.9 gives -2.
    EXPECT_EQ(formulas.getGlobalNumber("formula_test_number"), -2);
    ASSERT_TRUE(runLua("formula_test_number = '42'"));
    EXPECT_EQ(formulas.getGlobalNumber("formula_test_number"), 42);
    ASSERT_TRUE(runLua("formula_test_number = {}"));
    // A table reads as 0, and so does nil below. A caller can't tell a missing global from one
    // that really holds 0.
    EXPECT_EQ(formulas.getGlobalNumber("formula_test_number"), 0);
    ASSERT_TRUE(runLua("formula_test_number = nil"));
    EXPECT_EQ(formulas.getGlobalNumber("formula_test_number"), 0);
}

// Builds a record that is zero except for one field. The marker in that field tells the lookups
// below which stored record they were given.
CharFormulaParam record(int32_t marker) {
    CharFormulaParam r;
    std::memset(&r, 0, sizeof(r));
    r.strGrowRate = marker;
    return r;
}

TEST(CharParams, KeysAndFallbacks) {
    // Ids above 300000000 give id - 300000000, so 300000005 becomes 5. Ids above 100000000 and
    // below 200000000 give the negative distance, so 100000123 becomes -123. Those above 200000000
    // and below 300000000 all give 0. The round bases 100000000 and 200000000 have no key, nor do
    // smaller or negative ids.
    struct Case {
        int32_t id;
        std::optional<int32_t> key;
    } cases[] = {
        {300000001, 1},  {300000005, 5},  {100000001, -1},  {100000123, -123}, {199999999, -99999999},
        {200000001, 0},  {250000000, 0},  {200000000, {}},  {100000000, {}},   {0, {}},
        {-5, {}},        {2147483647, 2147483647 - 300000000},
    };
    for (const Case& c : cases) EXPECT_EQ(FormulaManager::charParamKey(c.id), c.key) << c.id;

    FormulaManager formulas;
    // With nothing stored there is no record under key 0 to fall back on either, so the lookup
    // gives null.
    EXPECT_EQ(formulas.getCharParam(5), nullptr);
    EXPECT_EQ(formulas.getCharParam(0), nullptr);
    formulas.setCharParam(0, record(100));
    formulas.setCharParam(2, record(102));
    formulas.setCharParam(-3, record(97));
    formulas.setCharParam(2, record(202));  // replaces
    // A positive key without a record gets the one under key 0, as 5 does here. A negative key
    // does not fall back: -1 gives null although key 0 is filled.
    struct Lookup {
        int32_t key;
        int32_t marker;  // 0: none
    } lookups[] = {{2, 202}, {5, 100}, {0, 100}, {-3, 97}, {-1, 0}};
    for (const Lookup& l : lookups) {
        const CharFormulaParam* found = formulas.getCharParam(l.key);
        if (l.marker == 0) {
            EXPECT_EQ(found, nullptr) << l.key;
        } else {
            // Stops the test on a null record, which the next line would otherwise dereference.
            ASSERT_NE(found, nullptr) << l.key;
            EXPECT_EQ(found->strGrowRate, l.marker) << l.key;
        }
    }
}

// One line of the text form: the id, the five growth values, then per group
// its base times 256 and five factors.
std::string paramLine(int32_t id, int32_t first, int32_t base) {
    // Gives the fields of a line mostly different values, so a shifted column is noticed. Group g
    // gets the base times g + 1 and the factors g * 10 + 1 to g * 10 + 5; for g = 2 and a base of
    // 256 that is 768 and 21 to 25.
    std::string line = std::to_string(id);
    for (int i = 0; i < 5; ++i) line += "|" + std::to_string(i == 0 ? first : i);
    for (int g = 0; g < CharFormulaParam::kGroupCount; ++g) {
        line += "|" + std::to_string(base * (g + 1));
        for (int f = 1; f <= 5; ++f) line += "|" + std::to_string(g * 10 + f);
    }
    return line;
}

TEST(CharParams, TheTextFormStoresRecordsUnderTheirKeys) {
    FormulaManager formulas;
    const std::string text = paramLine(300000002, 11, 256) + "\n\n" +  // job 2
                             paramLine(100000007, 12, -512) + "\n" +   // monster 7
                             paramLine(200000001, 13, 512) + "\n" +    // the first pet line
                             paramLine(200000009, 14, 768) + "\n" +    // later pet lines are ignored
                             paramLine(42, 15, 256) + "\r\n";          // in no range
    // Counts stored records, not lines: the job, the monster and the first pet line. The empty
    // line, the later pet line and the id outside the ranges add nothing.
    EXPECT_EQ(formulas.parseCharParamText(text.c_str()), 3);
    const CharFormulaParam* job = formulas.getCharParam(2);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->strGrowRate, 11);
    // The fifth growth value, which paramLine writes as its own index, 4.
    EXPECT_EQ(job->pointPerLvl, 4);
    for (int g = 0; g < CharFormulaParam::kGroupCount; ++g) {
        EXPECT_EQ(job->groups[g].base, g + 1) << g;  // stored times 256
        EXPECT_EQ(job->groups[g].strFactor, g * 10 + 1) << g;
        EXPECT_EQ(job->groups[g].lvlFactor, g * 10 + 5) << g;
    }
    const CharFormulaParam* monster = formulas.getCharParam(-7);
    ASSERT_NE(monster, nullptr);
    EXPECT_EQ(monster->strGrowRate, 12);
    // Cst is the twelfth group, so its field holds -512 * 12 = -6144, and divided by 256 that is
    // -24. Negative bases keep their sign.
    EXPECT_EQ(monster->groups[CharFormulaParam::Cst].base, -2 * 12);
    ASSERT_NE(formulas.getCharParam(0), nullptr);
    EXPECT_EQ(formulas.getCharParam(0)->strGrowRate, 13);
    EXPECT_EQ(formulas.getCharParam(9)->strGrowRate, 13) << "a job without a record falls back to key 0";

    // A short line stores what it has and logs the missing fields.
    ScopedLogCapture log;
    EXPECT_EQ(formulas.parseCharParamText("300000003|5|6"), 1);
    // Only two growth values follow the id, so the second lands here and the remaining fields are
    // zero. The line still counts as stored.
    EXPECT_EQ(formulas.getCharParam(3)->vitGrowRate, 6);
    EXPECT_EQ(formulas.getCharParam(3)->groups[0].base, 0);
    // One message for the line, however many fields are missing.
    EXPECT_EQ(log.count("PARAM count is more than FORMAT count"), 1);
    EXPECT_EQ(formulas.parseCharParamText(""), 0);
}

}  // namespace
}  // namespace ferro::test
