// Blocks whose statements are all plain int/float slot operations run them
// as a flat list instead of calling each node. Every case here runs both
// ways (through the nodes and through the block's list) and must give the
// same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptTask.h"
#include "tests/script/ScriptTestSupport.h"

namespace ferro::test {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Compares floats by pattern, not by value: 0.0f == -0.0f holds although the bits differ, and a
// NaN is unequal to itself although the bits may match.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Two int and two float variables that the statements of a case use.
struct Slots {
    // These references keep the variables alive after a statement that uses them is released, so a
    // test can still read the storage once the tree is gone.
    NodeRef<ExpLValue<int32_t>> a{var<int32_t>()};
    NodeRef<ExpLValue<int32_t>> b{var<int32_t>()};
    NodeRef<ExpLValue<float>> x{var<float>()};
    NodeRef<ExpLValue<float>> y{var<float>()};

    void set(int32_t av, int32_t bv, float xv, float yv) {
        *a->getStorage() = av;
        *b->getStorage() = bv;
        *x->getStorage() = xv;
        *y->getStorage() = yv;
    }
};

// A case holds a function that builds the statement, not the statement itself. Each way of running
// needs its own tree over its own variables, and eval releases the tree it has run.
struct StatementCase {
    const char* name;
    Expression<void>* (*make)(Slots&);
    int32_t a, b;
    float x, y;
};

// Picks the node class by name and takes T and S from the arguments, so a float target with
// konst(3) becomes Node<float, int32_t>. Returning the base pointer gives the lambdas of the table
// one common type.
template <template <class, class> class Node, class T, class S>
Expression<void>* make(ExpLValue<T>* target, Expression<S>* value) {
    return new Node<T, S>(target, value);
}

// Every kind of slot operation, at the values where the arithmetic wraps,
// rounds or saturates.
const StatementCase kStatements[] = {
    {"a = b", [](Slots& s) { return make<ExpAssignment>(s.a.get(), s.b.get()); }, 1, kMin, 0, 0},
    {"a = 7", [](Slots& s) { return make<ExpAssignment>(s.a.get(), konst(7)); }, 1, 2, 0, 0},
    {"a = a + b wraps",
     [](Slots& s) { return make<ExpAssignment>(s.a.get(), new ExpAdd<int32_t, int32_t, int32_t>(s.a.get(), s.b.get())); },
     kMax, 1, 0, 0},
    {"a = b - a wraps",
     [](Slots& s) { return make<ExpAssignment>(s.a.get(), new ExpSub<int32_t, int32_t, int32_t>(s.b.get(), s.a.get())); },
     1, kMin, 0, 0},
    {"a = a * 3 wraps",
     [](Slots& s) { return make<ExpAssignment>(s.a.get(), new ExpMul<int32_t, int32_t, int32_t>(s.a.get(), konst(3))); },
     kMax, 0, 0, 0},
    {"x = y", [](Slots& s) { return make<ExpAssignment>(s.x.get(), s.y.get()); }, 0, 0, 1, -0.0f},
    {"x = x + y rounds in float",
     [](Slots& s) { return make<ExpAssignment>(s.x.get(), new ExpAdd<float, float, float>(s.x.get(), s.y.get())); },
     0, 0, 16777216.0f, 1.0f},
    {"x = x - y",
     [](Slots& s) { return make<ExpAssignment>(s.x.get(), new ExpSub<float, float, float>(s.x.get(), s.y.get())); },
     0, 0, 0.1f, 0.2f},
    {"x = x * x overflows to infinity",
     [](Slots& s) { return make<ExpAssignment>(s.x.get(), new ExpMul<float, float, float>(s.x.get(), s.x.get())); },
     0, 0, 3e38f, 0},
    {"a = x truncates toward zero", [](Slots& s) { return make<ExpAssignment>(s.a.get(), s.x.get()); }, 5, 0, -2.7f, 0},
    {"a = x above the int range", [](Slots& s) { return make<ExpAssignment>(s.a.get(), s.x.get()); }, 5, 0, 1e10f, 0},
    {"a = x below the int range", [](Slots& s) { return make<ExpAssignment>(s.a.get(), s.x.get()); }, 5, 0, -1e10f, 0},
    {"a = x of NaN", [](Slots& s) { return make<ExpAssignment>(s.a.get(), s.x.get()); }, 5, 0, std::nanf(""), 0},
    {"x = a rounds to the nearest float", [](Slots& s) { return make<ExpAssignment>(s.x.get(), s.a.get()); },
     16777217, 0, 0, 0},
    {"x = 3 (int constant)", [](Slots& s) { return make<ExpAssignment>(s.x.get(), konst(3)); }, 0, 0, 1, 0},
    {"a += b wraps", [](Slots& s) { return make<ExpInplaceAdd>(s.a.get(), s.b.get()); }, kMax, kMax, 0, 0},
    {"a -= b wraps", [](Slots& s) { return make<ExpInplaceSub>(s.a.get(), s.b.get()); }, kMin, 1, 0, 0},
    {"a *= a", [](Slots& s) { return make<ExpInplaceMul>(s.a.get(), s.a.get()); }, 65536, 0, 0, 0},
    {"x += y", [](Slots& s) { return make<ExpInplaceAdd>(s.x.get(), s.y.get()); }, 0, 0, 1e8f, 3.0f},
    {"x -= 0.25", [](Slots& s) { return make<ExpInplaceSub>(s.x.get(), konst(0.25f)); }, 0, 0, 1.0f, 0},
    {"x *= y", [](Slots& s) { return make<ExpInplaceMul>(s.x.get(), s.y.get()); }, 0, 0, 1.1f, 1.1f},
    {"a++ wraps", [](Slots& s) -> Expression<void>* { return new ExpInplaceIncNoReturn(s.a.get()); }, kMax, 0, 0, 0},
    {"a-- wraps", [](Slots& s) -> Expression<void>* { return new ExpInplaceDecNoReturn(s.a.get()); }, kMin, 0, 0, 0},
};

// The table lists no results: the node run supplies them and the list run has to match. Starting
// values are chosen so that a difference would show. In "x = y", for example, y is -0.0f, and a
// copy that lost the sign would still pass a comparison by value.
TEST(ScriptSlotPlan, EachSlotOperationGivesWhatItsNodeGives) {
    for (const StatementCase& c : kStatements) {
        SCOPED_TRACE(c.name);
        // Each run gets its own variables with the same starting values; sharing them would let
        // the second run start from the results of the first.
        Slots byNode;
        byNode.set(c.a, c.b, c.x, c.y);
        eval<void>(c.make(byNode));

        Slots byPlan;
        byPlan.set(c.a, c.b, c.x, c.y);
        NodeRef<ExpBlock> block(new ExpBlock);
        block->addStatement(c.make(byPlan));
        // Without this check a block that fell back to its nodes would compare nodes with nodes,
        // and the case would pass without touching the list.
        ASSERT_TRUE(block->runsAsSlotOps());
        block->evaluate(nullptr, nullptr);

        // All four variables are compared, also those the statement does not name, so a write that
        // lands in the wrong slot is noticed.
        EXPECT_EQ(*byPlan.a->getStorage(), *byNode.a->getStorage());
        EXPECT_EQ(*byPlan.b->getStorage(), *byNode.b->getStorage());
        EXPECT_EQ(bitsOf(*byPlan.x->getStorage()), bitsOf(*byNode.x->getStorage()));
        EXPECT_EQ(bitsOf(*byPlan.y->getStorage()), bitsOf(*byNode.y->getStorage()));
    }
}

// Statements with an effect beyond plain slots, or with a conversion the
// list does not have, keep the block on its nodes.
TEST(ScriptSlotPlan, OtherStatementsKeepTheBlockOnItsNodes) {
    std::vector<std::string> journal;
    Slots s;
    NodeRef<ExpLValue<std::vector<int32_t>>> list(var<std::vector<int32_t>>({1, 2}));
    NodeRef<ExpLValue<std::string>> text(var<std::string>("t"));
    // Each statement is built once here and handed to its own block in the loop below.
    const struct {
        const char* name;
        Expression<void>* statement;
    } cases[] = {
        {"a = a / b", make<ExpAssignment>(s.a.get(), new ExpDiv<int32_t, int32_t, int32_t>(s.a.get(), s.b.get()))},
        {"a = a + probe", make<ExpAssignment>(s.a.get(), new ExpAdd<int32_t, int32_t, int32_t>(
                                                             s.a.get(), new Probe<int32_t>(&journal, "p", 1)))},
        {"a = x + 1 (mixed)", make<ExpAssignment>(s.a.get(), new ExpAdd<float, float, int32_t>(s.x.get(), konst(1)))},
        {"list[0] = a", make<ExpAssignment>(new ExpLValueArrayElement<int32_t>(list.get(), konst(0)), s.a.get())},
        {"a = argument 0", make<ExpAssignment>(s.a.get(), new ExpArgument<int32_t>(0))},
        {"a += x (int by float)", make<ExpInplaceAdd>(s.a.get(), s.x.get())},
        {"x += a (float by int)", make<ExpInplaceAdd>(s.x.get(), s.a.get())},
        {"a /= b", make<ExpInplaceDiv>(s.a.get(), s.b.get())},
        {"a %= b", make<ExpInplaceMod>(s.a.get(), s.b.get())},
        {"text = text", make<ExpAssignment>(text.get(), text.get())},
        {"mark", new Mark(&journal, "m")},
        {"break", new ExpBreak},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRef<ExpBlock> block(new ExpBlock);
        // This statement alone would qualify for the list, as "a = 7" does above. With it in
        // front, the case shows that one unfit statement decides for the whole block.
        block->addStatement(make<ExpAssignment>(s.b.get(), konst(1)));
        block->addStatement(c.statement);
        // Only the choice is asked for and the block is never evaluated. That is why the break
        // needs no loop around it, the argument no function, and the division no value in b.
        EXPECT_FALSE(block->runsAsSlotOps());
    }
}

// The list follows the statement list: adding, putting in front and
// clearing statements make it anew, also after the block has run.
TEST(ScriptSlotPlan, ThePlanFollowsTheStatementList) {
    std::vector<std::string> journal;
    Slots s;
    NodeRef<ExpBlock> block(new ExpBlock);
    block->addStatement(new ExpInplaceIncNoReturn(s.a.get()));
    // Running the block before it is changed matters: a list made for this run and kept too long
    // would skip the statement added next.
    block->evaluate(nullptr, nullptr);
    EXPECT_TRUE(block->runsAsSlotOps());
    EXPECT_EQ(*s.a->getStorage(), 1);

    block->addStatement(new Mark(&journal, "m"));
    block->evaluate(nullptr, nullptr);
    EXPECT_FALSE(block->runsAsSlotOps());
    // The increment has run once per evaluate, 1 and then 2, so the change from list to nodes
    // neither loses nor repeats it.
    EXPECT_EQ(*s.a->getStorage(), 2);
    EXPECT_EQ(journal, std::vector<std::string>{"m"});

    block->clearStatements();
    // Prepending turns the written order round: a *= 10 ends up in front and takes a from 2 to 20,
    // then b = a copies the 20. In the other order b would be 2.
    block->prependStatement(make<ExpAssignment>(s.b.get(), s.a.get()));
    block->prependStatement(make<ExpInplaceMul>(s.a.get(), konst(10)));
    block->evaluate(nullptr, nullptr);
    EXPECT_TRUE(block->runsAsSlotOps());
    EXPECT_EQ(*s.a->getStorage(), 20);
    EXPECT_EQ(*s.b->getStorage(), 20);
    // Still the single entry from before, so the cleared mark did not run again.
    EXPECT_EQ(journal.size(), 1u);
}

// The iterative fibonacci with int wrapping, from its recurrence.
int32_t fibonacci(int32_t n) {
    // Unsigned arithmetic wraps by definition, whereas overflow of a signed int is undefined. The
    // range is left early: the 47th number, 2971215073, is already above the largest int.
    uint32_t a = 0, b = 1;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t t = a + b;
        a = b;
        b = t;
    }
    // Keeps the low 32 bits and reads them as a signed number, which is the wrapped int the script
    // is expected to hold.
    return static_cast<int32_t>(a);
}

// Repeats the float script of the programs below step by step. The product and the sum stay
// separate statements because each rounds to float on its own. The constants are exact in binary,
// so no rounding comes from reading them; h falls by 1/32 a round, from 0.75 to 0.125.
float floatSeries() {
    float g = 1.5f, h = 0.75f;
    for (int32_t i = 0; i < 20; ++i) {
        g = g * h;
        g = g + 0.5f;
        h = h - 0.03125f;
    }
    return g;
}

// A script with "@" where its blocks have room for one more statement: once
// run as it is (the blocks are slot lists) and once with "s = s;" there (a
// string statement, so the blocks run their nodes).
struct ScriptCase {
    const char* text;
    // Expected r and f for both ways of running. A script that does not assign one of them expects
    // it to stay 0.
    int32_t r;
    float f;
};

class ScriptSlotPlanPrograms : public ::testing::Test {
protected:
    struct Outcome {
        int32_t r;
        // Kept as bits, so that the two runs are compared exactly.
        uint32_t f;
    };
    Outcome run(const std::string& text) {
        // Task and variables are new for each run, so nothing carries over from the listed run to
        // the noded one.
        ScriptTask task;
        NodeRef<ExpLValue<int32_t>> r(new ExpLValue<int32_t>());
        NodeRef<ExpLValue<float>> f(new ExpLValue<float>());
        NodeRef<ExpLValue<std::string>> s(new ExpLValue<std::string>());
        // The scripts use r, f and s without declaring them, so the names have to be bound before
        // the text is loaded.
        task.BindVariable("r", r.get());
        task.BindVariable("f", f.get());
        task.BindVariable("s", s.get());
        // An ASSERT cannot be used here, since it returns without a value and this function has to
        // return an Outcome. A failed load is recorded with the script text and the function goes
        // on.
        EXPECT_TRUE(task.LoadScript(text.c_str())) << text;
        task.run();
        return {*r->getStorage(), bitsOf(*f->getStorage())};
    }
    // Puts insert in place of every "@" and copies the rest. "{ @ a = x; }" becomes "{ s = s; a =
    // x; }" with the string statement, and an empty insert just drops the mark.
    static std::string with(const char* text, const char* insert) {
        std::string out;
        for (const char* c = text; *c; ++c) {
            if (*c == '@') {
                out += insert;
            } else {
                out += *c;
            }
        }
        return out;
    }
};

TEST_F(ScriptSlotPlanPrograms, RunAsListsAndAsNodesAlike) {
    // Some expected values by hand. Moving counter and limit: the body starts with (i, n) at (0,
    // 10), (2, 9), (4, 8) and (6, 7), and 8 < 6 ends the loop, so r is 4. Counting down: three
    // steps from -2147483646 pass the smallest int and reach 2147483647, which as a float is
    // 2147483648. Conversions: 2.9 becomes 2, then a is 2 * 7 = 14 and x is 2 - 0.5 = 1.5. Nested
    // loops: 6 + 6 + 5 + 3 = 20. Tripling: 729 is still below 1000, so r ends at 2187.
    const ScriptCase cases[] = {
        {"int fib(int n) { int a = 0; int b = 1; for (int i = 0; i < n; i++) { @ int t = a + b; a = b; b = t; }"
         " return a; } void main() { r = fib(40) + fib(60); }",
         static_cast<int32_t>(static_cast<uint32_t>(fibonacci(40)) + static_cast<uint32_t>(fibonacci(60))), 0},
        {"void main() { float g = 1.5; float h = 0.75; for (int i = 0; i < 20; i++) { @ g = g * h; g = g + 0.5;"
         " h = h - 0.03125; } f = g; }",
         0, floatSeries()},
        // The body moves the counter and the limit.
        {"void main() { int n = 10; r = 0; for (int i = 0; i < n; i++) { @ i = i + 1; n = n - 1; r++; } }", 4, 0},
        // Counting down past the most negative int wraps to the top.
        {"void main() { int k = -2147483646; r = 0; for (int i = 0; i < 3; i++) { @ k--; r += 1; } f = k; }", 3,
         2147483648.0f},
        {"void main() { int a = 3; float x = 2.9; { @ a = x; x = a; a *= 7; x -= 0.5; } r = a; f = x; }", 14, 1.5f},
        {"void main() { float x = -3000000000.0; int a = 1; { @ a = x; } r = a; x = 3000000000.0; { @ a = x; }"
         " f = a; }",
         kMin, 2147483648.0f},
        // Nested counted loops: the inner body is a list, the outer is not.
        {"void main() { r = 0; for (int i = 0; i < 4; i++) { for (int j = i; j < 4; j++) { @ r += j; } } }", 20, 0},
        {"void main() { r = 1; while (r < 1000) { @ r *= 3; } }", 2187, 0},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome listed = run(with(c.text, ""));
        const Outcome noded = run(with(c.text, "s = s;"));
        // The listed run is held against the expected value and the noded run against the listed
        // one, so the failing line tells whether the result or only the agreement is off.
        EXPECT_EQ(listed.r, c.r);
        EXPECT_EQ(listed.f, bitsOf(c.f));
        EXPECT_EQ(noded.r, listed.r);
        EXPECT_EQ(noded.f, listed.f);
    }
}

}  // namespace
}  // namespace ferro::test
