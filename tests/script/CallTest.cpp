/*
 * Runs native functions, script functions and object commands through hand-built call nodes and
 * checks parameter order, conversions, default results and stack handling. In most tests giveLists
 * attaches a push list and a matching list of type codes to a call node, and evaluating the node
 * carries out the pushes and then the call. The order of the pushes matters: the last argument
 * goes first and the result slot last, which leaves the slot at depth 0. Native functions report
 * through the shared list of notes, which the fixture empties before each test, while probe nodes
 * write to a journal local to the test.
 */
#include <gtest/gtest.h>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

using I = int32_t;
using F = float;
using S = std::string;

// What the native functions saw of the stack.
std::vector<std::string> seen;

// std::to_string writes a float with six decimals, so "2|7.000000|x" shows that 2.9 arrived as an
// int and 7 as a float.
S joinThree(I a, F b, const S& c) { return std::to_string(a) + "|" + std::to_string(b) + "|" + c; }
void note(I a) { seen.push_back("note " + std::to_string(a)); }
// The comparison is a bool and is written as "1" or "0". The fixed 11 tells a returned value apart
// from a default result.
I stackProbe() {
    // A call without parameters: the result slot at depth 0 and nothing of
    // the call's own below it.
    seen.push_back("depth0 " + std::to_string(expStackGet(0) != nullptr));
    return 11;
}
I sum(const IntArray& values) {
    I total = 0;
    for (I v : values) total += v;
    return total;
}

// The push list of a call: arguments given first to last, pushed last first,
// then the result slot over the default of R (an int 0 for void).
template <class R>
void giveLists(call_detail::CallNode<R>* call, std::vector<std::pair<Expression<void>*, int32_t>> args) {
    // Both lists grow in step: entry i of the type list describes entry i of the push list, the
    // slot included.
    PushList pushes;
    std::vector<int32_t> types;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        pushes.emplace_back(it->first);
        types.push_back(it->second);
    }
    // A void call still pushes an int as its slot, but the recorded code is VT_VOID, so the list
    // tells it from a call that returns an int.
    if constexpr (std::is_void_v<R>) {
        pushes.emplace_back(new ExpPushCommandParam<I, I>(konst(0)));
        types.push_back(VT_VOID);
    } else {
        ExpConstant<R>* slotDefault;
        // A constant of such a type needs a class name. The slot gets "l3Object" here, so a test
        // that wants another class has to build its lists itself.
        if constexpr (kCarriesClassName<R>) {
            slotDefault = new ExpConstant<R>("l3Object");
        } else {
            slotDefault = new ExpConstant<R>();
        }
        pushes.emplace_back(new ExpPushCommandParam<R, R>(slotDefault));
        types.push_back(CodeOf<R>::value);
    }
    call->setPushList(pushes);
    call->setTypeList(types);
}

// P is the type the value is pushed as and A the type of the argument expression. The recorded
// code is that of A: arg<I, F> of 2.9 pushes for an int parameter but records a float.
template <class P, class A>
std::pair<Expression<void>*, int32_t> arg(Expression<A>* argument) {
    return {new ExpPushCommandParam<P, A>(argument), std::is_same_v<A, I> ? VT_INT : CodeOf<A>::value};
}

class ScriptCalls : public ScriptFactoryTest {
protected:
    // The list of notes lives at file level and would otherwise carry entries from one test into
    // the next.
    void SetUp() override {
        ScriptFactoryTest::SetUp();
        seen.clear();
    }
    // Owned by the test (the library would own them in the engine).
    std::unique_ptr<FunctionCallerBase> joinCaller{makeFunctionCaller("_join", &joinThree)};
    // The call nodes get only raw pointers to these callers, which as fixture members last until
    // the test body is over.
    std::unique_ptr<FunctionCallerBase> noteCaller{makeFunctionCaller("_note", &note)};
    std::unique_ptr<FunctionCallerBase> probeCaller{makeFunctionCaller("_probe", &stackProbe)};
    std::unique_ptr<FunctionCallerBase> sumCaller{makeFunctionCaller("_sum", &sum)};
};

TEST_F(ScriptCalls, NativeFunctionReadsParametersInOrderAndConverts) {
    std::vector<std::string> journal;
    auto* call = new ExpLibCall<S>(joinCaller.get());
    // _join(2.9, 7, "x"): the float to the int parameter truncates, the int
    // to the float parameter converts; arguments are evaluated last first.
    giveLists(call, {arg<I, F>(new Probe<F>(&journal, "a", 2.9f)), arg<F, I>(new Probe<I>(&journal, "b", 7)),
                     arg<S, S>(new Probe<S>(&journal, "c", "x"))});
    EXPECT_EQ(eval<S>(call), "2|7.000000|x");
    EXPECT_EQ(journal, (std::vector<std::string>{"c", "b", "a"}));

    auto* negative = new ExpLibCall<S>(joinCaller.get());
    // Truncation goes towards zero: -2.9 becomes -2, where rounding down would give -3.
    giveLists(negative, {arg<I, F>(konst(-2.9f)), arg<F, F>(konst(0.5f)), arg<S, S>(konst("y"))});
    EXPECT_EQ(eval<S>(negative), "-2|0.500000|y");
}

TEST_F(ScriptCalls, CallsWithoutParametersOrResultStillHaveTheSlot) {
    auto* probe = new ExpLibCall<I>(probeCaller.get());
    giveLists(probe, {});
    // With no arguments the list still holds one entry, the result slot.
    EXPECT_EQ(probe->getPushList().size(), 1u);
    EXPECT_EQ(eval<I>(probe), 11);
    auto* voidCall = new ExpLibCall<void>(noteCaller.get());
    giveLists(voidCall, {arg<I, I>(konst(4))});
    eval<void>(voidCall);
    EXPECT_EQ(seen, (std::vector<std::string>{"depth0 1", "note 4"}));
}

TEST_F(ScriptCalls, ArraysAreHandedOverByAddress) {
    auto* call = new ExpLibCall<I>(sumCaller.get());
    giveLists(call, {arg<IntArray, IntArray>(konst(IntArray{1, 2, 3}))});
    EXPECT_EQ(eval<I>(call), 6);
}

TEST_F(ScriptCalls, ListsThatDoNotFitTheSignatureAreRefused) {
    ScopedLogCapture log;
    // A string recorded where the function expects an int.
    auto* wrong = new ExpLibCall<S>(joinCaller.get());
    // The third entry is an int where joinThree takes a string. The call is refused and yields the
    // default string instead of a joined text.
    giveLists(wrong, {arg<I, I>(konst(1)), arg<F, F>(konst(1.0f)), arg<I, I>(konst(3))});
    EXPECT_EQ(eval<S>(wrong), "");
    // One argument short.
    auto* shortList = new ExpLibCall<void>(noteCaller.get());
    giveLists(shortList, {});
    eval<void>(shortList);
    // An empty list shows that note was not entered with a missing argument.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(log.count("[ExpLibCall::evaluate] _join: the arguments do not fit"), 1);
    EXPECT_EQ(log.count("[ExpLibCall::evaluate] _note: the arguments do not fit"), 1);
}

TEST_F(ScriptCalls, ScriptFunctionBindsItsParametersFromTheStack) {
    // float f(int a, string b) { x = a; y = b; return a * 1.5; }
    NodeRef<ExpLValue<I>> a(var<I>());
    // The test keeps its own references to both parameter variables so that it can read their
    // storage after the call.
    NodeRef<ExpLValue<S>> b(var<S>());
    auto* body = new ExpBlock;
    body->addStatement(new ExpReturn<F, F>(new ExpMul<F, I, F>(a.get(), konst(1.5f))));
    // Each prepend goes in front of what is already there, so adding b and then a runs as a, b,
    // return. The bindings must come before the return, which reads a.
    body->prependStatement(new ExpAssignment<S, S>(b.get(), new ExpArgument<S>(1)));
    body->prependStatement(new ExpAssignment<I, I>(a.get(), new ExpArgument<I>(0)));
    NodeRef<ExpFunction> f(new ExpFunction(body));

    auto* call = new ExpCall<F>(f.get());
    giveLists(call, {arg<I, F>(konst(4.7f)), arg<S, S>(konst("two"))});
    NodeRef<ExpCall<F>> hold(call);
    // The 4.7 is cut to 4 for the int parameter before the body runs, so the result is 4 * 1.5 =
    // 6.0 and not 7.05.
    EXPECT_EQ(call->evaluate(nullptr, nullptr), 6.0f);
    EXPECT_EQ(*a->getStorage(), 4);
    EXPECT_EQ(*b->getStorage(), "two");
    // The caller's returned flag is not touched by the callee's return.
    bool returned = false;
    call->evaluate(nullptr, &returned);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(f->getReturnedFlag());
}

TEST_F(ScriptCalls, AFaultInsideACallUnwindsTheStack) {
    NodeRef<ExpFunction> f(new ExpFunction(new ExpBlock));
    auto* bad = new ExpCall<I>(f.get());
    // Element 0 of an empty array faults while the arguments are being evaluated.
    giveLists(bad, {arg<I, I>(konst(1)), arg<I, I>(new ExpArrayElement<I>(konst(IntArray{}), konst(0)))});
    EXPECT_THROW(eval<I>(bad), ScriptRuntimeError);
    // TearDown checks the stack height.
}

TEST_F(ScriptCalls, ObjectResultStaysReferencedByTheSlot) {
    // The unary plus turns the lambda into a plain function pointer.
    auto maker = std::unique_ptr<FunctionCallerBase>(
        makeFunctionCaller("_make", +[]() -> ObjectRef { return ObjectRef(l3ObjectFactory::installed()->createObject("Lamp")); }));
    auto* call = new ExpLibCall<ObjectRef>("Lamp", maker.get());
    // The lists are written out here because giveLists would name the slot's class "l3Object"
    // instead of "Lamp".
    call->setPushList(PushList{new ExpPushCommandParam<ObjectRef, ObjectRef>(new ExpConstant<ObjectRef>("Lamp"))});
    call->setTypeList({VT_OBJECT});
    NodeRef<ExpLibCall<ObjectRef>> hold(call);
    {
        ObjectRef result = call->evaluate(nullptr, nullptr);
        ASSERT_TRUE(result);
        // One reference is the local result; the other stays with the call and keeps the lamp
        // alive after the block ends.
        EXPECT_EQ(result->getRefCount(), 2);
    }
    EXPECT_EQ(Lamp::destroyed, 0);
    // Dropping the last reference to the call node also releases the lamp held by its slot.
    hold = nullptr;
    EXPECT_EQ(Lamp::destroyed, 1);
}

// Yields the object and notes when it is evaluated.
class TargetProbe : public Expression<ObjectRef> {
public:
    TargetProbe(std::vector<std::string>* journal, ObjectRef object)
        : Expression<ObjectRef>("Lamp"), journal_(journal), object_(std::move(object)) {}
    ObjectRef evaluate(ExpLoop*, bool*) override {
        journal_->push_back("target");
        return object_;
    }

private:
    std::vector<std::string>* journal_;
    ObjectRef object_;
};

class ScriptCommands : public ScriptCalls {
protected:
    CommandCallerBase* command(const char* name) { return factory.getCommand("Lamp", name); }
};

TEST_F(ScriptCommands, CommandsRunOnTheTargetEvaluatedLast) {
    std::vector<std::string> journal;
    Lamp* lamp = makeLamp("desk");
    ObjectRef ref(lamp);
    auto* call = new ExpCommandCall<S>(command("Describe"));
    giveLists(call, {arg<I, I>(new Probe<I>(&journal, "count", 3)), arg<S, S>(new Probe<S>(&journal, "what", "bulbs"))});
    call->setTarget(new TargetProbe(&journal, ref));
    NodeRef<ExpCommandCall<S>> hold(call);
    EXPECT_EQ(call->evaluate(nullptr, nullptr), "3 bulbs");
    // The arguments run last to first and the target only after them.
    EXPECT_EQ(journal, (std::vector<std::string>{"what", "count", "target"}));
    EXPECT_EQ(lamp->calls, 1);

    auto* scale = new ExpCommandCall<F>(command("Scale"));
    giveLists(scale, {arg<F, I>(konst(4))});
    scale->setTarget(konst(ref));
    EXPECT_EQ(eval<F>(scale), 2.0f);

    auto* off = new ExpCommandCall<void>(command("SwitchOff"));
    giveLists(off, {});
    off->setTarget(konst(ref));
    eval<void>(off);
    EXPECT_EQ(lamp->power, 0);
}

TEST_F(ScriptCommands, NullOrForeignTargetsGetTheDefaultResult) {
    ScopedLogCapture log;
    auto* none = new ExpCommandCall<F>(command("Scale"));
    giveLists(none, {arg<F, F>(konst(2.0f))});
    none->setTarget(konst(ObjectRef()));
    EXPECT_EQ(eval<F>(none), 0.0f);
    // This count covers the first call only; the unset target below is checked by its result
    // alone.
    EXPECT_EQ(log.count("[ExpCommandCall::evaluate] Scale: no object receives the command"), 1);

    auto* unset = new ExpCommandCall<F>(command("Scale"));
    giveLists(unset, {arg<F, F>(konst(2.0f))});
    EXPECT_EQ(eval<F>(unset), 0.0f);

    auto* foreign = new ExpCommandCall<S>(command("Describe"));
    giveLists(foreign, {arg<I, I>(konst(1)), arg<S, S>(konst("x"))});
    // A stone is a real object, so it gets past the null check of the call node and is turned down
    // by the command caller, as the prefix of the message shows.
    foreign->setTarget(konst(ObjectRef(makeStone())));
    EXPECT_EQ(eval<S>(foreign), "");
    EXPECT_EQ(log.count("[CommandCallerBase::call] Describe: the object is not of the command's class"), 1);
}

}  // namespace
