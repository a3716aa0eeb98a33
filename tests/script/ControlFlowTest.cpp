/*
 * Builds small script syntax trees by hand from expression nodes, evaluates them, and checks which
 * statements ran. Marker nodes append text to a journal, so its contents show both the order of
 * execution and what was skipped. The first tests cover branches and loops with break and
 * continue. The later ones cover returns, the result slot of a call, and loop flags that reach
 * into called functions. Trees are made with bare new and handed to a parent node or an evaluator;
 * a test that reads a node after the run holds its own NodeRef to it.
 */
#include <gtest/gtest.h>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

using I = int32_t;

// Yields a fresh node with its own constant and no reference taken, so the result has to be handed
// straight to a parent or a NodeRef.
ExpLess<I, I, I>* below(ExpLValue<I>* i, int32_t n) { return new ExpLess<I, I, I>(i, konst(n)); }
ExpEqual<I, I, I>* equals(ExpLValue<I>* i, int32_t n) { return new ExpEqual<I, I, I>(i, konst(n)); }

// A block of statements.
ExpBlock* block(std::initializer_list<Expression<void>*> statements) {
    auto* b = new ExpBlock;
    for (auto* s : statements) b->addStatement(s);
    return b;
}

// Appends the variable's value to the journal.
class Record : public Expression<void> {
public:
    // The variable is retained through v_, but the journal is a plain pointer and must outlive the
    // node.
    Record(std::vector<std::string>* journal, ExpLValue<I>* v) : journal_(journal), v_(v) {}
    // Reads the storage when the statement runs, not when the tree is built, so each loop pass
    // records the current value.
    void evaluate(ExpLoop*, bool*) override { journal_->push_back(std::to_string(*v_->getStorage())); }

private:
    std::vector<std::string>* journal_;
    NodeRef<ExpLValue<I>> v_;
};

class ScriptFlow : public ::testing::Test {
protected:
    std::vector<std::string> journal;
    // Held by the fixture, so a test can still read i after the tree that used it is gone.
    NodeRef<ExpLValue<I>> i{var<I>(0)};
    // The journal is not cleared between calls, so a test with several runs expects the entries of
    // all of them so far.
    const std::vector<std::string>& run(Expression<void>* statement) {
        eval<void>(statement);
        return journal;
    }
    using J = std::vector<std::string>;
};

TEST_F(ScriptFlow, IfAndIfElse) {
    run(new ExpIf<I>(konst(1), new Mark(&journal, "then")));
    run(new ExpIf<I>(konst(0), new Mark(&journal, "never")));
    run(new ExpIfElse<I>(konst(0), new Mark(&journal, "then"), new Mark(&journal, "else")));
    // An empty object reference counts as false, just as the integer 0 does.
    run(new ExpIfElse<ObjectRef>(konst(ObjectRef()), new Mark(&journal, "object"), new Mark(&journal, "null")));
    EXPECT_EQ(journal, (J{"then", "else", "null"}));
}

// Trace: 0 is recorded; at 1 the continue skips the record but the step still runs, giving 2,
// which is recorded; at 3 the break leaves before the step, so i ends as 3. Without the step after
// continue, i would stay 1 and the loop would not end.
TEST_F(ScriptFlow, ForRunsStepAfterContinueAndStopsAtBreak) {
    // for (i = 0; i < 10; i++) { if (i == 1) continue; if (i == 3) break; record i; }
    run(new ExpForLoop<I>(new ExpAssignment<I, I>(i.get(), konst(0)), below(i.get(), 10),
                          new ExpInplaceIncNoReturn(i.get()),
                          block({new ExpIf<I>(equals(i.get(), 1), new ExpContinue),
                                 new ExpIf<I>(equals(i.get(), 3), new ExpBreak), new Record(&journal, i.get())})));
    EXPECT_EQ(journal, (J{"0", "2"}));
    EXPECT_EQ(*i->getStorage(), 3);
}

TEST_F(ScriptFlow, ForWithFalseConditionRunsTheInitialOnly) {
    run(new ExpForLoop<I>(new Mark(&journal, "init"), konst(0), new Mark(&journal, "step"), new Mark(&journal, "body")));
    EXPECT_EQ(journal, (J{"init"}));
}

TEST_F(ScriptFlow, ForWithoutConditionEndsByBreak) {
    // A null condition counts as true, and a null initial or step is skipped, so only the break at
    // 5 ends this loop.
    run(new ExpForLoop<I>(nullptr, nullptr, nullptr,
                          block({new ExpInplaceIncNoReturn(i.get()), new ExpIf<I>(equals(i.get(), 5), new ExpBreak)})));
    EXPECT_EQ(*i->getStorage(), 5);
}

TEST_F(ScriptFlow, WhileAndDoWhile) {
    run(new ExpWhileLoop<I>(konst(0), new Mark(&journal, "while")));
    // The body runs once before the condition is first tested, so a false condition still gives
    // one "do".
    run(new ExpRepeatLoop<I>(konst(0), new Mark(&journal, "do")));
    EXPECT_EQ(journal, (J{"do"}));
    // Continue in a while loop goes straight to the condition.
    run(new ExpWhileLoop<I>(below(i.get(), 4), block({new ExpInplaceIncNoReturn(i.get()),
                                                      new ExpIf<I>(equals(i.get(), 2), new ExpContinue),
                                                      new Record(&journal, i.get())})));
    EXPECT_EQ(journal, (J{"do", "1", "3", "4"}));
    *i->getStorage() = 0;
    // The journal and i are both reset so that the second loop counts from the start again.
    journal.clear();
    run(new ExpRepeatLoop<I>(below(i.get(), 3), block({new ExpInplaceIncNoReturn(i.get()),
                                                       new ExpIf<I>(equals(i.get(), 1), new ExpContinue),
                                                       new Record(&journal, i.get())})));
    EXPECT_EQ(journal, (J{"2", "3"}));
}

TEST_F(ScriptFlow, BreakLeavesOnlyTheInnerLoopAndItsFlagStaysSet) {
    NodeRef<ExpLValue<I>> j(var<I>(0));
    // With no condition the inner loop ends only by its break at j == 2, after recording 0 and 1.
    // It runs once per outer pass, so the flag left over from the first run must not stop the
    // second.
    auto* inner = new ExpForLoop<I>(new ExpAssignment<I, I>(j.get(), konst(0)), nullptr,
                                    new ExpInplaceIncNoReturn(j.get()),
                                    block({new ExpIf<I>(equals(j.get(), 2), new ExpBreak), new Record(&journal, j.get())}));
    // An extra holder, because the flag is read from inner after the outer tree has been run.
    NodeRef<ExpLoop> keepInner(inner);
    run(new ExpForLoop<I>(new ExpAssignment<I, I>(i.get(), konst(0)), below(i.get(), 2),
                          new ExpInplaceIncNoReturn(i.get()), block({inner, new Mark(&journal, "outer")})));
    EXPECT_EQ(journal, (J{"0", "1", "outer", "0", "1", "outer"}));
    EXPECT_TRUE(inner->breakRequested());
}

TEST_F(ScriptFlow, BreakOutsideAnyLoopDoesNothing) {
    run(block({new ExpBreak, new ExpContinue, new Mark(&journal, "after")}));
    EXPECT_EQ(journal, (J{"after"}));
}

TEST_F(ScriptFlow, ObjectConditionIsNotKeptAlive) {
    l3ObjectFactory factory;
    // The factory is a local object, so it has to be uninstalled before the test returns;
    // otherwise the global pointer would dangle.
    l3ObjectFactory::install(&factory);
    factory.registerClass("Lamp", &Lamp::create, &Lamp::destroy, Lamp::scriptInterface());
    // A static counter shared by every user of Lamp, so it is zeroed before the object is made.
    Lamp::destroyed = 0;
    NodeRef<ExpLValue<ObjectRef>> object(var<ObjectRef>(ObjectRef(factory.createObject("Lamp"))));
    // while (object) { record; object = null; }
    run(new ExpWhileLoop<ObjectRef>(object.get(), block({new Mark(&journal, "alive"),
                                                          new ExpAssignment<ObjectRef, ObjectRef>(object.get(), konst(ObjectRef()))})));
    EXPECT_EQ(journal, (J{"alive"}));
    // Checked ahead of destroyAll, so the one destruction comes from the script dropping the last
    // reference and not from the cleanup.
    EXPECT_EQ(Lamp::destroyed, 1);
    factory.destroyAll();
    l3ObjectFactory::install(nullptr);
}

// The answer depends on the tree's shape, not on values. An if without else may skip its return,
// and an if-else needs one in both branches. A loop answers for its body even when its condition
// is the constant 0, and a block counts a return that follows a break.
TEST(ScriptFlowReturn, HasReturnAnswers) {
    using V = Expression<void>;
    auto answer = [](V* node) {
        // Retains the node while it is asked and frees the tree when the lambda returns.
        NodeRef<V> hold(node);
        return node->hasReturn();
    };
    EXPECT_TRUE(answer(new ExpReturn<void, void>));
    EXPECT_FALSE(answer(new ExpIf<I>(konst(1), new ExpReturn<void, void>)));
    EXPECT_TRUE(answer(new ExpIfElse<I>(konst(1), new ExpReturn<void, void>, new ExpReturn<void, void>)));
    EXPECT_FALSE(answer(new ExpIfElse<I>(konst(1), new ExpReturn<void, void>, new ExpBreak)));
    EXPECT_TRUE(answer(new ExpWhileLoop<I>(konst(0), new ExpReturn<void, void>)));
    EXPECT_FALSE(answer(new ExpWhileLoop<I>(konst(0), nullptr)));
    EXPECT_TRUE(answer(new ExpForLoop<I>(nullptr, nullptr, nullptr, block({new ExpBreak, new ExpReturn<void, void>}))));
    EXPECT_FALSE(answer(new ExpRepeatLoop<I>(konst(0), block({}))));
    EXPECT_FALSE(answer(new ExpIgnoreReturn<I>(konst(1))));
}

// Calls a script function with no arguments through the result slot alone.
template <class R>
R callFunction(ExpFunction* function) {
    auto* call = new ExpCall<R>(function);
    // The single pushed value is the slot for the result, preset to the type's default; the type
    // list likewise holds just the result type.
    call->setPushList({new ExpPushCommandParam<R, R>(konst(scriptDefault<R>()))});
    call->setTypeList({CodeOf<R>::value});
    return eval<R>(call);
}

TEST(ScriptFlowReturn, ReturnConvertsAndEndsLoopAndFunction) {
    std::vector<std::string> journal;
    // while (1) { return 3; mark }  declared float
    auto* body = block({new ExpWhileLoop<I>(konst(1), block({new ExpReturn<float, I>(konst(3)),
                                                             new Mark(&journal, "after return")})),
                        new Mark(&journal, "after loop")});
    // The first template argument of ExpReturn is the declared type and the second the
    // expression's, so the integer 3 arrives as 3.0f.
    EXPECT_EQ(callFunction<float>(new ExpFunction(body)), 3.0f);
    EXPECT_TRUE(journal.empty());
    // Conversion to integer truncates toward zero: -2.5 becomes -2, not -3.
    EXPECT_EQ(callFunction<I>(new ExpFunction(block({new ExpReturn<I, float>(konst(-2.5f))}))), -2);
    EXPECT_EQ(callFunction<std::string>(new ExpFunction(block({new ExpReturn<std::string, std::string>(konst("hi"))}))),
              "hi");
}

TEST(ScriptFlowReturn, ReturnWithoutResultSlotDropsTheValue) {
    ScopedLogCapture log;
    const size_t height = expStackSize();
    NodeRef<ExpUnit> unit(new ExpUnit);
    unit->setMain(new ExpFunction(block({new ExpReturn<I, I>(konst(1))})));
    // The run and its log check are made only from an empty stack; otherwise just the height
    // comparison is left.
    if (height == 0) {
        unit->evaluate(nullptr, nullptr);
        EXPECT_EQ(log.count("[ExpReturn::evaluate] No result slot"), 1);
    }
    EXPECT_EQ(expStackSize(), height);
}

// The caller's loop record is passed on into the function body. In the first pass i becomes 1, f
// marks "f", and its break flags the caller's loop, so both "f after" and "loop after" are skipped
// and i stays 1.
TEST(ScriptFlowReturn, BreakInACalledFunctionEndsTheCallersLoop) {
    std::vector<std::string> journal;
    // function f() { mark "f"; break; mark "f after" }
    NodeRef<ExpFunction> f(new ExpFunction(block({new Mark(&journal, "f"), new ExpBreak, new Mark(&journal, "f after")})));
    auto call = [&] {
        auto* c = new ExpCall<void>(f.get());
        // Even a void call pushes one slot value; VT_VOID in the type list marks it as carrying no
        // result.
        c->setPushList({new ExpPushCommandParam<I, I>(konst(0))});
        c->setTypeList({VT_VOID});
        return c;
    };
    NodeRef<ExpLValue<I>> i(var<I>(0));
    // while (i < 5) { i++; f(); mark "loop after" }
    eval<void>(new ExpWhileLoop<I>(below(i.get(), 5), block({new ExpInplaceIncNoReturn(i.get()),
                                                              call(),
                                                              new Mark(&journal, "loop after")})));
    EXPECT_EQ(journal, (std::vector<std::string>{"f"}));
    EXPECT_EQ(*i->getStorage(), 1);
}

// The continue flag is still set while the step runs. A block tests the flags after a statement,
// not before the first, so f gets as far as "f1" and stops. Then 1 < 1 ends the loop after one
// pass.
TEST(ScriptFlowReturn, AFunctionInTheStepSeesTheContinueFlag) {
    std::vector<std::string> journal;
    NodeRef<ExpFunction> f(new ExpFunction(block({new Mark(&journal, "f1"), new Mark(&journal, "f2")})));
    auto* call = new ExpCall<void>(f.get());
    call->setPushList({new ExpPushCommandParam<I, I>(konst(0))});
    call->setTypeList({VT_VOID});
    NodeRef<ExpLValue<I>> i(var<I>(0));
    // for (; i < 1; f()) { i++; continue; }
    eval<void>(new ExpForLoop<I>(nullptr, below(i.get(), 1), call,
                                 block({new ExpInplaceIncNoReturn(i.get()), new ExpContinue})));
    EXPECT_EQ(journal, (std::vector<std::string>{"f1"}));
}

}  // namespace
