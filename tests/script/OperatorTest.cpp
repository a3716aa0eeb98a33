/*
 * Builds operator nodes by hand over constant operands, evaluates them and compares the results,
 * without going through source text or a compiler. The helper binary() covers the two-operand
 * nodes, and intOp() picks the int ones by their symbol so that a table can drive them. Where the
 * order of evaluation matters, Probe operands write their label into a journal. Together the cases
 * pin the arithmetic scripts rely on: wrapping ints, a script error on int division by zero, IEEE
 * floats, and vectors and matrices handled by element unless the operator means a product.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// NaN is unequal to itself, so results are tested with isnan and not with EXPECT_EQ.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The node template and result type must be named by the caller, since neither can be deduced. The
// node is created with new and handed to eval, which lets go of the tree when it is done.
template <template <class, class, class> class Node, class R, class A, class B>
R binary(A a, B b) {
    return eval<R>(new Node<R, A, B>(konst(a), konst(b)));
}

// Builds the node of an int operator by its source text.
int32_t intOp(const std::string& op, int32_t a, int32_t b) {
    using I = int32_t;
    if (op == "+") return binary<ExpAdd, I, I, I>(a, b);
    if (op == "-") return binary<ExpSub, I, I, I>(a, b);
    if (op == "*") return binary<ExpMul, I, I, I>(a, b);
    if (op == "/") return binary<ExpDiv, I, I, I>(a, b);
    if (op == "%") return binary<ExpMod, I, I, I>(a, b);
    if (op == "&") return binary<ExpBitAnd, I, I, I>(a, b);
    if (op == "|") return binary<ExpBitOr, I, I, I>(a, b);
    if (op == "^") return binary<ExpBitXor, I, I, I>(a, b);
    if (op == "<<") return binary<ExpLShift, I, I, I>(a, b);
    if (op == ">>") return binary<ExpRShift, I, I, I>(a, b);
    if (op == "==") return binary<ExpEqual, I, I, I>(a, b);
    if (op == "!=") return binary<ExpNotEqual, I, I, I>(a, b);
    if (op == ">") return binary<ExpGreater, I, I, I>(a, b);
    if (op == ">=") return binary<ExpGreaterEqual, I, I, I>(a, b);
    if (op == "<") return binary<ExpLess, I, I, I>(a, b);
    if (op == "<=") return binary<ExpLessEqual, I, I, I>(a, b);
    if (op == "&&") return binary<ExpLogicAnd, I, I, I>(a, b);
    if (op == "||") return binary<ExpLogicOr, I, I, I>(a, b);
    // Without the recorded failure, a mistyped operator in a case that expects 0 would pass.
    ADD_FAILURE() << "unknown operator " << op;
    return 0;
}

TEST(ScriptOperators, IntTable) {
    struct Case {
        int32_t a;
        const char* op;
        int32_t b;
        int32_t expected;
    };
    // Sums and products wrap modulo 2^32, so 65536 * 65536 is 0, and kMin / -1 wraps to kMin,
    // which plain C++ leaves undefined. Division rounds towards zero and the remainder takes the
    // sign of the left operand: -7 / 2 is -3 and -7 % 2 is -1. Shifts use the count modulo 32: 33
    // acts as 1 and -1 as 31. The right shift keeps the sign, and comparisons and logic give
    // exactly 0 or 1.
    const Case cases[] = {
        {2, "+", 3, 5},       {kMin, "+", -1, kMax}, {kMax, "+", 1, kMin},  {kMin, "-", 1, kMax},
        {65536, "*", 65536, 0}, {-7, "*", 3, -21},   {7, "/", -2, -3},      {-7, "/", 2, -3},
        {kMin, "/", -1, kMin}, {7, "%", -2, 1},      {-7, "%", 2, -1},      {kMin, "%", -1, 0},
        {12, "&", 10, 8},     {12, "|", 10, 14},     {12, "^", 10, 6},      {1, "<<", 33, 2},
        {1, "<<", 32, 1},     {1, "<<", -1, kMin},   {-8, ">>", 1, -4},     {-1, ">>", 31, -1},
        {kMin, ">>", 31, -1}, {5, ">>", -1, 0},      {3, "==", 3, 1},       {3, "!=", 3, 0},
        {-1, ">", 0, 0},      {-1, "<", 0, 1},       {2, ">=", 2, 1},       {2, "<=", 1, 0},
        {0, "&&", 5, 0},      {2, "&&", 5, 1},       {0, "||", 0, 0},       {0, "||", -3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(intOp(c.op, c.a, c.b), c.expected) << c.a << " " << c.op << " " << c.b;
}

TEST(ScriptOperators, IntUnary) {
    EXPECT_EQ(eval<int32_t>(new ExpNegate<int32_t>(konst(5))), -5);
    // The positive value does not fit into 32 bits, so the negation wraps back to kMin.
    EXPECT_EQ(eval<int32_t>(new ExpNegate<int32_t>(konst(kMin))), kMin);
    EXPECT_EQ(eval<int32_t>(new ExpBitNot<int32_t, int32_t>(konst(0))), -1);
    EXPECT_EQ(eval<int32_t>(new ExpLogicNot<int32_t, int32_t>(konst(0))), 1);
    // Any value other than 0 counts as true, negative ones included.
    EXPECT_EQ(eval<int32_t>(new ExpLogicNot<int32_t, int32_t>(konst(-9))), 0);
}

TEST(ScriptOperators, IntDivisionByZeroStopsTheScript) {
    // Integers have no infinity to return, so the node throws, where a float division by zero
    // carries on.
    EXPECT_THROW(intOp("/", 1, 0), ScriptRuntimeError);
    EXPECT_THROW(intOp("%", kMin, 0), ScriptRuntimeError);
}

TEST(ScriptOperators, MixedArithmeticIsExactThenRoundedToFloat) {
    using I = int32_t;
    using F = float;
    // 16777217 is the smallest positive int that a float cannot hold; it rounds to 16777216.
    const int32_t big = (1 << 24) + 1;
    // The sum is rounded to float; the comparison is made exactly.
    EXPECT_EQ((binary<ExpAdd, F, I, F>(big, 0.0f)), 16777216.0f);
    // Converting the int to float first would make the two equal. The extra parentheses keep the
    // commas of the template arguments from splitting the macro's arguments.
    EXPECT_EQ((binary<ExpEqual, I, I, F>(big, 16777216.0f)), 0);
    EXPECT_EQ((binary<ExpEqual, I, F, I>(16777216.0f, 1 << 24)), 1);
    EXPECT_EQ((binary<ExpSub, F, F, I>(0.5f, 2)), -1.5f);
    EXPECT_EQ((binary<ExpMul, F, I, F>(3, 0.5f)), 1.5f);
    EXPECT_EQ((binary<ExpDiv, F, I, F>(1, 4.0f)), 0.25f);
    // One float operand is enough for float division, so an int 0 as divisor gives infinity and
    // does not throw.
    EXPECT_EQ((binary<ExpDiv, F, F, I>(1.0f, 0)), kInf);
    EXPECT_EQ((binary<ExpDiv, F, F, F>(1.0f, 0.0f)), kInf);
    EXPECT_TRUE(std::isnan(binary<ExpDiv, F, F, F>(0.0f, 0.0f)));
    EXPECT_EQ((binary<ExpGreater, I, I, F>(2, 1.5f)), 1);
    EXPECT_EQ((binary<ExpLessEqual, I, F, F>(1.5f, 1.5f)), 1);
}

TEST(ScriptOperators, NaNComparesUnequalToEverything) {
    using I = int32_t;
    using F = float;
    // Inequality is the one comparison that holds for a NaN; the ordered ones give 0 whichever
    // side it is on.
    EXPECT_EQ((binary<ExpEqual, I, F, F>(kNaN, kNaN)), 0);
    EXPECT_EQ((binary<ExpNotEqual, I, F, F>(kNaN, kNaN)), 1);
    EXPECT_EQ((binary<ExpLess, I, F, F>(kNaN, 1.0f)), 0);
    EXPECT_EQ((binary<ExpGreaterEqual, I, F, F>(kNaN, 1.0f)), 0);
    EXPECT_EQ((binary<ExpGreater, I, I, F>(1, kNaN)), 0);
}

TEST(ScriptOperators, FloatNegateFlipsTheSign) {
    // Negating 0 must give -0, which 0 - x would not. The sign bit is read because == cannot tell
    // the two apart.
    EXPECT_TRUE(std::signbit(eval<float>(new ExpNegate<float>(konst(0.0f)))));
    EXPECT_EQ(eval<float>(new ExpNegate<float>(konst(2.5f))), -2.5f);
}

TEST(ScriptOperators, StringsConcatenateAndCompareByBytes) {
    using I = int32_t;
    using S = std::string;
    EXPECT_EQ((binary<ExpAdd, S, S, S>(S("ab"), S("cd"))), "abcd");
    EXPECT_EQ((binary<ExpEqual, I, S, S>(S("ab"), S("ab"))), 1);
    EXPECT_EQ((binary<ExpEqual, I, S, S>(S("ab"), S("AB"))), 0);
    // A trailing space counts: nothing is trimmed or folded before the comparison.
    EXPECT_EQ((binary<ExpNotEqual, I, S, S>(S("ab"), S("ab "))), 1);
}

TEST(ScriptOperators, VectorsAndMatricesWorkElementByElement) {
    using I = int32_t;
    using F = float;
    EXPECT_TRUE(elementEquals(binary<ExpAdd, vec3, vec3, vec3>(v3(1, 2, 3), v3(4, 5, 6)), v3(5, 7, 9)));
    EXPECT_TRUE(elementEquals(binary<ExpSub, vec4, vec4, vec4>(v4(1, 2, 3, 4), v4(1, 1, 1, 1)), v4(0, 1, 2, 3)));
    EXPECT_TRUE(elementEquals(binary<ExpMul, vec3, vec3, vec3>(v3(1, 2, 3), v3(2, 2, 2)), v3(2, 4, 6)));
    EXPECT_TRUE(elementEquals(binary<ExpMul, vec3, vec3, I>(v3(1, 2, 3), 2), v3(2, 4, 6)));
    EXPECT_TRUE(elementEquals(binary<ExpDiv, vec3, vec3, F>(v3(1, 2, 3), 2.0f), v3(0.5f, 1, 1.5f)));
    // The middle element is 2 / 0 and becomes infinity while its neighbours are divided normally.
    EXPECT_TRUE(elementEquals(binary<ExpDiv, vec3, vec3, vec3>(v3(1, 2, 3), v3(1, 0, 3)), v3(1, kInf, 1)));
    EXPECT_TRUE(elementEquals(eval<vec3>(new ExpNegate<vec3>(konst(v3(1, -2, 0)))), v3(-1, 2, -0.0f)));
    // Matrices multiply element by element with "*": the identity keeps the
    // diagonal only.
    const mat33 m = rows<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(elementEquals(binary<ExpMul, mat33, mat33, mat33>(m, mat33()), rows<mat33>({1, 0, 0, 0, 5, 0, 0, 0, 9})));
    EXPECT_TRUE(elementEquals(binary<ExpAdd, mat44, mat44, mat44>(mat44(), mat44()), [] {
        mat44 twice;
        // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal.
        for (int i = 0; i < 4; ++i) twice.m[i * 5] = 2;
        return twice;
    }()));
    // Equality: 0 equals -0, a NaN element makes the values unequal.
    EXPECT_EQ((binary<ExpEqual, I, vec3, vec3>(v3(0, 1, 2), v3(-0.0f, 1, 2))), 1);
    EXPECT_EQ((binary<ExpEqual, I, vec3, vec3>(v3(kNaN, 1, 2), v3(kNaN, 1, 2))), 0);
    EXPECT_EQ((binary<ExpNotEqual, I, mat33, mat33>(m, m)), 0);
}

TEST(ScriptOperators, CrossDotAndTransforms) {
    using F = float;
    // The operands' order matters: swapped, the cross product would be (0, 0, -1).
    EXPECT_TRUE(elementEquals(binary<ExpMod, vec3, vec3, vec3>(v3(1, 0, 0), v3(0, 1, 0)), v3(0, 0, 1)));
    // 1 * 4 + 2 * 5 + 3 * 6 = 32.
    EXPECT_EQ((binary<ExpBitXor, F, vec3, vec3>(v3(1, 2, 3), v3(4, 5, 6))), 32.0f);

    const mat33 a = rows<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 10});
    const mat33 b = rows<mat33>({0, 1, 0, -1, 0, 0, 0, 0, 2});
    const vec3 v = v3(1, 2, 3);
    // M >> v and v << M: the matrix times the column vector.
    const vec3 mv = binary<ExpRShift, vec3, mat33, vec3>(a, v);
    // Rows times column: 1 + 4 + 9 = 14, 4 + 10 + 18 = 32 and 7 + 16 + 30 = 53. The matrix is not
    // symmetric, so using its columns instead would show.
    EXPECT_TRUE(elementEquals(mv, v3(14, 32, 53)));
    EXPECT_TRUE(elementEquals(binary<ExpLShift, vec3, vec3, mat33>(v, a), mv));
    // A >> B is the product A*B; B << A the same matrix.
    const mat33 ab = binary<ExpRShift, mat33, mat33, mat33>(a, b);
    // The first row of a against the columns of b gives -2, 1 and 6. The product b * a would start
    // with 4, 5, 6, so a swapped order is noticed.
    EXPECT_TRUE(elementEquals(ab, rows<mat33>({-2, 1, 6, -5, 4, 12, -8, 7, 20})));
    EXPECT_TRUE(elementEquals(binary<ExpLShift, mat33, mat33, mat33>(b, a), ab));

    mat44 t;
    t.MakeTranslation(1, 2, 3);
    // A vec3 is treated as a point with w = 1, so the translation applies: (1, 2, 3) becomes (2,
    // 4, 6).
    EXPECT_TRUE(elementEquals(binary<ExpLShift, vec3, vec3, mat44>(v, t), v3(2, 4, 6)));
    // With w = 0 the vec4 is a direction, which a translation leaves alone; the next line has w =
    // 1 and moves.
    EXPECT_TRUE(elementEquals(binary<ExpRShift, vec4, mat44, vec4>(t, v4(1, 1, 1, 0)), v4(1, 1, 1, 0)));
    EXPECT_TRUE(elementEquals(binary<ExpLShift, vec4, vec4, mat44>(v4(1, 1, 1, 1), t), v4(2, 3, 4, 1)));
    // A w row that gives 0 for the point maps it to the origin.
    mat44 flat;
    // Now w comes out as 0 for any point. The result is the origin, where a division by w would
    // give infinities.
    flat.m[15] = 0;
    EXPECT_TRUE(elementEquals(binary<ExpRShift, vec3, mat44, vec3>(flat, v3(5, 5, 5)), v3(0, 0, 0)));
}

TEST(ScriptOperators, LogicShortCircuitsAndTestsObjectsForNull) {
    using I = int32_t;
    std::vector<std::string> journal;
    // The left 0 settles the "and", and the left 7 settles the "or" on the next line, whose result
    // is 1 and not 7.
    EXPECT_EQ(eval<I>(new ExpLogicAnd<I, I, I>(new Probe<I>(&journal, "l", 0), new Probe<I>(&journal, "r", 1))), 0);
    EXPECT_EQ(eval<I>(new ExpLogicOr<I, I, I>(new Probe<I>(&journal, "l", 7), new Probe<I>(&journal, "r", 0))), 1);
    // Two entries from the left operands and none from the right: the skipped operands were never
    // evaluated.
    EXPECT_EQ(journal, (std::vector<std::string>{"l", "l"}));
    // A true left operand leaves the outcome open, so this time the right one runs and decides.
    EXPECT_EQ(eval<I>(new ExpLogicAnd<I, I, I>(new Probe<I>(&journal, "l", 1), new Probe<I>(&journal, "r", 0))), 0);
    EXPECT_EQ(journal.back(), "r");

    const ObjectRef none;
    // A null reference counts as false, and two null references are equal.
    EXPECT_EQ((binary<ExpLogicOr, I, ObjectRef, ObjectRef>(none, none)), 0);
    EXPECT_EQ(eval<I>(new ExpLogicNot<I, ObjectRef>(konst(none))), 1);
    EXPECT_EQ((binary<ExpEqual, I, ObjectRef, ObjectRef>(none, none)), 1);
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F under one suite name.
class ScriptObjectOperators : public ScriptFactoryTest {};

TEST_F(ScriptObjectOperators, ObjectsCompareByIdentity) {
    using I = int32_t;
    // Two objects made in the same way are still different: equality looks at which object is
    // referenced, not at its contents.
    ObjectRef a(makeLamp()), b(makeLamp());
    EXPECT_EQ((binary<ExpEqual, I, ObjectRef, ObjectRef>(a, b)), 0);
    EXPECT_EQ((binary<ExpEqual, I, ObjectRef, ObjectRef>(a, a)), 1);
    EXPECT_EQ((binary<ExpNotEqual, I, ObjectRef, ObjectRef>(a, ObjectRef())), 1);
    EXPECT_EQ((binary<ExpLogicAnd, I, ObjectRef, ObjectRef>(a, b)), 1);
    EXPECT_EQ(eval<I>(new ExpLogicNot<I, ObjectRef>(konst(a))), 0);
    // No temporary keeps a reference.
    EXPECT_EQ(a->getRefCount(), 1);
}

TEST(ScriptOperators, NegatingAnArrayLeavesTheOperandUnchanged) {
    auto* source = var<Vec3Array>({v3(1, 2, 3), v3(-1, 0, 1)});
    // eval drops its node tree afterwards, and the variable with it. This reference keeps the
    // variable alive so that its storage can be read below.
    NodeRef<ExpLValue<Vec3Array>> hold(source);
    const Vec3Array negated = eval<Vec3Array>(new ExpNegate<Vec3Array>(source));
    ASSERT_EQ(negated.size(), 2u);
    EXPECT_TRUE(elementEquals(negated[0], v3(-1, -2, -3)));
    EXPECT_TRUE(elementEquals(negated[1], v3(1, 0, -1)));
    // The variable still holds the old values, so the negation worked on a copy and not in the
    // variable's own storage.
    EXPECT_TRUE(elementEquals((*source->getStorage())[0], v3(1, 2, 3)));
    // Array elements follow the rule for single ints, wrapping kMin included.
    EXPECT_EQ(eval<IntArray>(new ExpNegate<IntArray>(konst(IntArray{1, -2, 3, kMin}))),
              (IntArray{-1, 2, -3, kMin}));
    EXPECT_TRUE(eval<FloatArray>(new ExpNegate<FloatArray>(konst(FloatArray{}))).empty());
}

TEST(ScriptOperators, LeftOperandIsEvaluatedFirst) {
    using I = int32_t;
    std::vector<std::string> journal;
    // C++ does not fix the order in which function arguments are evaluated, so the node has to
    // evaluate its left operand in a step of its own.
    eval<I>(new ExpAdd<I, I, I>(new Probe<I>(&journal, "l", 1), new Probe<I>(&journal, "r", 2)));
    EXPECT_EQ(journal, (std::vector<std::string>{"l", "r"}));
}

}  // namespace
