/*
 * Checks the base that script trees rest on: reference counting of nodes, name lookup through
 * nested blocks, how a block reacts to a break, and how a unit runs its main function and contains
 * a fault. Destruction is observed through a counter that nodes raise in their destructor, and
 * execution through a journal of marks. The last test covers the process-wide library of functions
 * and constants, which it must leave as it found it.
 */
#include <gtest/gtest.h>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

// A statement that counts its destructions.
class Tracked : public Expression<void> {
public:
    // The counter is a plain pointer and must outlive the node, since the destructor writes to it.
    explicit Tracked(int* destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { ++*destroyed_; }
    void evaluate(ExpLoop*, bool*) override {}

private:
    int* destroyed_;
};

// A loop record without behaviour of its own: a test passes it to a block's evaluate and then
// reads the flags set on it.
class TestLoop : public ExpLoop {
public:
    void evaluate(ExpLoop*, bool*) override {}
};

TEST(ScriptCore, ReferencesRetainAndReleaseNodes) {
    int destroyed = 0;
    auto* node = new Tracked(&destroyed);
    // A new node starts at zero, so the first reference to it becomes its owner and the last one
    // released deletes it.
    EXPECT_EQ(node->getRefCount(), 0);
    {
        ExpRef a(node);
        ExpRef b = a;
        EXPECT_EQ(node->getRefCount(), 2);
        b = node;  // the node already held: nothing changes
        EXPECT_EQ(node->getRefCount(), 2);
        // Clearing one reference takes the count from 2 to 1; the node goes only when b leaves the
        // scope.
        a = nullptr;
        EXPECT_EQ(node->getRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ScriptCore, AssigningAChildOfTheHeldNodeKeepsTheChild) {
    int destroyed = 0;
    auto* child = new Tracked(&destroyed);
    auto* block = new ExpBlock;
    block->addStatement(child);
    NodeRef<Expression<void>> ref(block);
    // The new node has to be retained before the old one is released: the child's count goes from
    // 1 to 2, then back to 1 as the block dies. In the opposite order it would reach 0 and be
    // deleted during the assignment.
    ref = child;  // the block goes, the child stays
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(child->getRefCount(), 1);
    ref = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(ScriptCore, ReleasingTheUnitReleasesEverythingReachableOnlyThroughIt) {
    int destroyed = 0;
    NodeRef<ExpUnit> unit(new ExpUnit);
    auto* body = new ExpBlock;
    body->addStatement(new Tracked(&destroyed));
    auto* inner = new ExpBlock;
    inner->addStatement(new Tracked(&destroyed));
    body->addStatement(inner);
    unit->setMain(new ExpFunction(body));
    auto* shared = new Tracked(&destroyed);
    // With this reference and the body's the count is 2, so releasing the unit leaves 1 and only
    // the two other tracked nodes are destroyed.
    ExpRef keep(shared);
    body->addStatement(shared);
    unit = nullptr;
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(shared->getRefCount(), 1);
}

TEST(ScriptCore, ScopesBindNamesAndLookOutward) {
    NodeRef<ExpBlock> outer(new ExpBlock);
    auto* inner = new ExpBlock;
    outer->addStatement(inner);
    auto* a = var<int32_t>(1);
    auto* b = var<int32_t>(2);
    EXPECT_TRUE(outer->addVariable("x", a));
    // A refused variable is neither bound nor freed; b is still handed to setVariable further
    // down.
    EXPECT_FALSE(outer->addVariable("x", b));  // present: unchanged
    EXPECT_EQ(outer->findVariable("x"), a);
    // findVariable searches the block's own names only, while lookupVariable and isDefined also go
    // through the enclosing blocks.
    EXPECT_EQ(inner->findVariable("x"), nullptr);
    EXPECT_EQ(inner->lookupVariable("x"), a);
    EXPECT_TRUE(inner->isDefined("x"));
    EXPECT_FALSE(inner->isDefined("y"));

    // Brings the first variable's count to 2, so it can still be inspected once the block has
    // released it.
    NodeRef<ExpLValue<int32_t>> watchA(a);
    outer->setVariable("x", b);  // replaces and releases the first
    EXPECT_EQ(outer->findVariable("x"), b);
    EXPECT_EQ(a->getRefCount(), 1);
    // Names compare byte by byte.
    EXPECT_EQ(outer->findVariable("X"), nullptr);
}

TEST(ScriptCore, BlockStopsAfterTheStatementThatBreaks) {
    std::vector<std::string> journal;
    NodeRef<ExpBlock> block(new ExpBlock);
    block->addStatement(new Mark(&journal, "1"));
    block->addStatement(new Mark(&journal, "2"));
    block->addStatement(new ExpBreak);
    block->addStatement(new Mark(&journal, "4"));
    // Goes in front of the statements already there, so the run order is 0, 1, 2, break, 4.
    block->prependStatement(new Mark(&journal, "0"));
    EXPECT_EQ(block->getStatement(0)->getOwningBlock(), block.get());
    NodeRef<TestLoop> loop(new TestLoop);
    // The break sets the flag on the loop passed in here, and the block sees it before going on to
    // "4".
    block->evaluate(loop.get(), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(loop->breakRequested());

    // Without a loop record the break does nothing and the list runs on.
    journal.clear();
    block->evaluate(nullptr, nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"0", "1", "2", "4"}));
}

// Evaluating a unit runs its main function, not the statements added to the unit itself, so "unit"
// is not journaled.
TEST(ScriptCore, UnitWithoutMainRunsNothing) {
    NodeRef<ExpUnit> unit(new ExpUnit);
    std::vector<std::string> journal;
    unit->addStatement(new Mark(&journal, "unit"));
    unit->evaluate(nullptr, nullptr);
    EXPECT_TRUE(journal.empty());
}

// The valid indexes are 0 and 1, so index 2 faults. The unit reports it in the log and returns
// normally, "after" does not run, and the stack is back at the height read just before the run.
TEST(ScriptCore, AFaultStopsTheRunAtTheUnitWithTheStackRestored) {
    ScopedLogCapture log;
    std::vector<std::string> journal;
    auto* body = new ExpBlock;
    body->addStatement(new Mark(&journal, "before"));
    // An element past the end of a two-element array.
    body->addStatement(new ExpIgnoreReturn<int32_t>(
        new ExpArrayElement<int32_t>(konst(IntArray{1, 2}), konst(2))));
    body->addStatement(new Mark(&journal, "after"));
    NodeRef<ExpUnit> unit(new ExpUnit);
    unit->setMain(new ExpFunction(body));
    const size_t height = expStackSize();
    unit->evaluate(nullptr, nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"before"}));
    EXPECT_EQ(expStackSize(), height);
    EXPECT_EQ(log.count("[ExpUnit::evaluate] The script stopped: array element: index 2 outside the 2 elements"), 1);
}

TEST(ScriptLibraryTest, RegistersOncePerNameAndOwnsWhatItTakes) {
    ScopedLogCapture log;
    auto& library = ScriptLibrary::instance();
    // The unary plus turns the lambda into a plain function pointer.
    auto first = makeFunctionCaller("_test_twice", +[]() -> int32_t { return 1; });
    // A refused registration leaves ownership with the caller, so the second caller sits in a
    // unique_ptr and the duplicate constant is a local. Registered objects belong to the library
    // and are not deleted here.
    auto second = std::unique_ptr<FunctionCallerBase>(makeFunctionCaller("_test_twice", +[]() -> int32_t { return 2; }));
    EXPECT_TRUE(library.registerFunction(first));
    EXPECT_FALSE(library.registerFunction(second.get()));
    EXPECT_EQ(library.findFunction("_test_twice"), first);
    EXPECT_EQ(log.count("Function <_test_twice> already registered.\n"), 1);

    auto* constant = new VariableAccessorBaseT<int32_t>("_TEST_SEVEN", "", 7);
    VariableAccessorBaseT<int32_t> duplicate("_TEST_SEVEN", "", 8);
    EXPECT_TRUE(library.registerConstant(constant));
    EXPECT_FALSE(library.registerConstant(&duplicate));
    EXPECT_EQ(log.count("Constant <_TEST_SEVEN> already registered.\n"), 1);
    // Still 7 and not 8: the refused duplicate did not replace the first value.
    EXPECT_EQ(*static_cast<const int32_t*>(library.findConstant("_TEST_SEVEN")->valuePtr()), 7);

    // The library is one shared instance, so names left behind would still be registered for later
    // tests. Removing an unknown name is allowed.
    library.unregisterFunction("_test_twice");
    library.unregisterConstant("_TEST_SEVEN");
    library.unregisterFunction("_not_there");
    EXPECT_EQ(library.findFunction("_test_twice"), nullptr);
    EXPECT_EQ(library.findConstant("_TEST_SEVEN"), nullptr);
}

}  // namespace
