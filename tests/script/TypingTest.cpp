// Static types of expressions, seen through their text: string(x) prints an
// int as "%d" and a float as "%f", so the text shows which type the
// compiler gave each expression.
#include <gtest/gtest.h>

#include "script/ScriptTask.h"
#include "tests/script/ScriptTestSupport.h"

namespace ferro::test {
namespace {

// Wraps the expression in a main that stores its text in the bound s. A script that does not load
// yields a marker text instead of failing the test, so refused expressions can stand beside the
// accepted ones.
std::string textOf(const std::string& expression, std::string declarations = "") {
    ScriptTask task;
    NodeRef<ExpLValue<std::string>> s(new ExpLValue<std::string>());
    task.BindVariable("s", s.get());
    const std::string text = "void main() { " + declarations + " s = string(" + expression + "); }";
    if (!task.LoadScript(text.c_str())) return "<compile error>";
    task.run();
    return *s->getStorage();
}

TEST(ScriptTyping, ExpressionTypesShowInTheirText) {
    // "7 % 3 * 2" is 2 because % and * group from the left; 7 % 6 would give 1. "!0 + ~0" is 1 +
    // -1. The byte B0 is 176, or -80 as a signed char. The long hex number keeps its first eight
    // digits, 0x12345678.
    const std::pair<const char*, const char*> cases[] = {
        {"1 / 2", "0"},
        {"1 + 2.5", "3.500000"},
        {"2.5 - 1", "1.500000"},
        {"7 % 3 * 2", "2"},
        {"5 > 2.5", "1"},
        {"1 == 1.0", "1"},
        {"[1, 2.5][0]", "1.000000"},
        {"[2.5, 1][1]", "1.000000"},
        {"arraysize([[1, 2], [3.5]])", "2"},
        {"[[1, 2], [3.5]][0]", "<compile error>"},
        {"arraysize([1, 2, 3])", "3"},
        {"int(-2.7)", "-2"},
        {"float(3)", "3.000000"},
        {"-(1 + 1)", "-2"},
        {"!0 + ~0", "0"},
        {"'\xB0'", "-80"},
        {"0x123456789", "305419896"},
        {"1.5.2", "<compile error>"},
        {"\"a\" + 1", "<compile error>"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(textOf(expression), expected) << expression;
}

TEST(ScriptTyping, VectorAndMatrixOperators) {
    const char* decl = "vec3 v = [1, 2, 3]; vec3 w = [0, 1, 0]; mat33 m = [1, 0, 0, 0, 2, 0, 0, 0, 3];";
    EXPECT_EQ(textOf("v * 2", decl), "(2.000000,4.000000,6.000000)");
    // The number has to stand on the right of the vector; the same product the other way round
    // does not compile.
    EXPECT_EQ(textOf("2 * v", decl), "<compile error>");
    EXPECT_EQ(textOf("v ^ w", decl), "2.000000");
    // The cross product: (2*0 - 3*1, 3*0 - 1*0, 1*1 - 2*0). The ^ above is the dot product, 1*0 +
    // 2*1 + 3*0.
    EXPECT_EQ(textOf("v % w", decl), "(-3.000000,0.000000,1.000000)");
    EXPECT_EQ(textOf("v << m", decl), textOf("m >> v", decl));
    EXPECT_EQ(textOf("v[2] + m[1, 1]", decl), "5.000000");
    EXPECT_EQ(textOf("v == v", decl), "1");
    EXPECT_EQ(textOf("v < v", decl), "<compile error>");
    EXPECT_EQ(textOf("-v", decl), "(-1.000000,-2.000000,-3.000000)");
}

TEST(ScriptTyping, CompoundAssignmentsConvertArraysForBlockTargets) {
    EXPECT_EQ(textOf("v", "vec3 v = [1, 1, 1]; v += [1, 2, 3];"), "(2.000000,3.000000,4.000000)");
    EXPECT_EQ(textOf("v", "vec3 v = [1, 1, 1]; v *= 2.5;"), "(2.500000,2.500000,2.500000)");
    // The product is formed as a float, 10.5, and cut when stored; converting 1.5 to int first
    // would leave 7.
    EXPECT_EQ(textOf("n", "int n = 7; n *= 1.5;"), "10");
    // Step by step: 16, 17, 18, and 18 % 5 is 3.
    EXPECT_EQ(textOf("n", "int n = 1; n <<= 4; n |= 1; n ^= 3; n %= 5;"), "3");
}

}  // namespace
}  // namespace ferro::test
