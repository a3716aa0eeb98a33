/*
 * Checks assignment, compound assignment and the increment and decrement nodes. Two helpers make a
 * fresh variable, run a single node on it and return what its storage then holds, so most cases
 * are one line of operands and result. Cases about a node's own result, shared storage or side
 * effects keep their variables in NodeRefs and read the storage between evaluations. The object
 * case counts destroyed lamps to see when a reference is let go.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

// Runs `target op= value` on a fresh variable and answers what it holds.
template <template <class, class> class Node, class T, class S>
T inplace(T target, S value) {
    // Held here because the storage is read after eval has released the node that used the
    // variable.
    NodeRef<ExpLValue<T>> variable(var<T>(target));
    eval<void>(new Node<T, S>(variable.get(), konst(value)));
    return *variable->getStorage();
}

template <class T, class S>
T assign(S value) {
    NodeRef<ExpLValue<T>> variable(var<T>());
    eval<void>(new ExpAssignment<T, S>(variable.get(), konst(value)));
    return *variable->getStorage();
}

TEST(ScriptAssignment, ConvertsBetweenIntAndFloat) {
    // Both signs are cut toward zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ((assign<int32_t, float>(-2.7f)), -2);
    EXPECT_EQ((assign<int32_t, float>(2.7f)), 2);
    // 2^24 + 1 is the first positive int a float cannot hold. It lies halfway between 16777216 and
    // 16777218 and goes to the even mantissa, 16777216.
    EXPECT_EQ((assign<float, int32_t>(16777217)), 16777216.0f);
    EXPECT_EQ((assign<std::string, std::string>("text")), "text");
    EXPECT_TRUE(elementEquals(assign<mat33, mat33>(rows<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 9})),
                              rows<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 9})));
}

TEST(ScriptAssignment, IntCompoundTable) {
    using I = int32_t;
    constexpr I kMin = std::numeric_limits<I>::min();
    constexpr I kMax = std::numeric_limits<I>::max();
    // The sum wraps around. Signed overflow is undefined in C++, so a plain int addition in the
    // node could not promise this result.
    EXPECT_EQ((inplace<ExpInplaceAdd, I, I>(kMax, 1)), kMin);
    EXPECT_EQ((inplace<ExpInplaceSub, I, I>(3, 5)), -2);
    EXPECT_EQ((inplace<ExpInplaceMul, I, I>(-4, 3)), -12);
    // The quotient -3.5 is cut to -3, and the remainder below takes the sign of the dividend: -7 =
    // -3 * 2 - 1.
    EXPECT_EQ((inplace<ExpInplaceDiv, I, I>(7, -2)), -3);
    EXPECT_EQ((inplace<ExpInplaceMod, I, I>(-7, 2)), -1);
    EXPECT_EQ((inplace<ExpInplaceBitOr, I, I>(12, 3)), 15);
    EXPECT_EQ((inplace<ExpInplaceBitAnd, I, I>(12, 6)), 4);
    EXPECT_EQ((inplace<ExpInplaceBitXor, I, I>(12, 6)), 10);
    // The count is taken modulo 32, so 33 shifts by 1. A plain C++ shift by the full width or more
    // is undefined.
    EXPECT_EQ((inplace<ExpInplaceLShift, I, I>(1, 33)), 2);
    EXPECT_EQ((inplace<ExpInplaceRShift, I, I>(-8, 1)), -4);
    // A zero divisor has to become a script error before the division is made, since in C++ an int
    // division by zero is undefined and can end the process.
    EXPECT_THROW((inplace<ExpInplaceDiv, I, I>(1, 0)), ScriptRuntimeError);
    EXPECT_THROW((inplace<ExpInplaceMod, I, I>(1, 0)), ScriptRuntimeError);
}

TEST(ScriptAssignment, MixedCompoundsComputeInFloatingPoint) {
    using I = int32_t;
    using F = float;
    // An int target is computed in double and truncated toward zero.
    EXPECT_EQ((inplace<ExpInplaceDiv, I, F>(7, 2.0f)), 3);
    EXPECT_EQ((inplace<ExpInplaceMul, I, F>(7, 0.5f)), 3);
    // This case tells double from float: as a float the target would already be 16777216 before
    // anything is added.
    EXPECT_EQ((inplace<ExpInplaceAdd, I, F>(16777217, 0.0f)), 16777217);
    EXPECT_EQ((inplace<ExpInplaceSub, I, F>(0, 2.5f)), -2);
    // Unlike two ints, this does not throw: the quotient is infinity, and the store clamps it to
    // the largest int. A bare cast of infinity to int is undefined.
    EXPECT_EQ((inplace<ExpInplaceDiv, I, F>(1, 0.0f)), std::numeric_limits<I>::max());
    // A float target with an int value is rounded to float.
    EXPECT_EQ((inplace<ExpInplaceAdd, F, I>(0.0f, 16777217)), 16777216.0f);
    EXPECT_EQ((inplace<ExpInplaceDiv, F, I>(1.0f, 4)), 0.25f);
    EXPECT_EQ((inplace<ExpInplaceSub, F, F>(1.0f, 0.25f)), 0.75f);
}

TEST(ScriptAssignment, StringVectorAndMatrixCompounds) {
    EXPECT_EQ((inplace<ExpInplaceAdd, std::string, std::string>("ab", "cd")), "abcd");
    EXPECT_TRUE(elementEquals(inplace<ExpInplaceMul, vec3, int32_t>(v3(1, 2, 3), 2), v3(2, 4, 6)));
    EXPECT_TRUE(elementEquals(inplace<ExpInplaceDiv, vec4, vec4>(v4(2, 4, 6, 8), v4(2, 2, 2, 2)), v4(1, 2, 3, 4)));
    EXPECT_TRUE(elementEquals(inplace<ExpInplaceSub, mat33, mat33>(mat33(), mat33()), rows<mat33>({0, 0, 0, 0, 0, 0, 0, 0, 0})));

    // v <<= M holds the same vector as M >> v.
    const mat33 m = rows<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 10});
    const vec3 v = v3(1, 2, 3);
    // The expected vector comes from the plain operator node, so this ties the two nodes to each
    // other and does not check the product's own numbers.
    const vec3 expected = eval<vec3>(new ExpRShift<vec3, mat33, vec3>(konst(m), konst(v)));
    EXPECT_TRUE(elementEquals(inplace<ExpInplaceLShift, vec3, mat33>(v, m), expected));
    // Matrix compounds are the shift operators with the target on the left.
    const mat33 b = rows<mat33>({0, 1, 0, -1, 0, 0, 0, 0, 2});
    // The two matrices do not commute, so swapped operands would show: the first row is (-2, 1, 6)
    // for m times b and (4, 5, 6) for b times m.
    EXPECT_TRUE(elementEquals(inplace<ExpInplaceRShift, mat33, mat33>(m, b),
                              eval<mat33>(new ExpRShift<mat33, mat33, mat33>(konst(m), konst(b)))));
    EXPECT_TRUE(elementEquals(inplace<ExpInplaceLShift, mat33, mat33>(m, b),
                              eval<mat33>(new ExpLShift<mat33, mat33, mat33>(konst(m), konst(b)))));
}

TEST(ScriptAssignment, IncrementAndDecrement) {
    NodeRef<ExpLValue<int32_t>> x(var<int32_t>(5));
    // The post forms answer the old value, the pre forms the new one. The variable goes 5, 6, 7,
    // 6, 5 while the answers are 5, 7, 6, 6.
    EXPECT_EQ(eval<int32_t>(new ExpPostInplaceInc(x.get())), 5);
    EXPECT_EQ(*x->getStorage(), 6);
    EXPECT_EQ(eval<int32_t>(new ExpPreInplaceInc(x.get())), 7);
    EXPECT_EQ(eval<int32_t>(new ExpPreInplaceDec(x.get())), 6);
    EXPECT_EQ(eval<int32_t>(new ExpPostInplaceDec(x.get())), 6);
    EXPECT_EQ(*x->getStorage(), 5);
    eval<void>(new ExpInplaceDecNoReturn(x.get()));
    EXPECT_EQ(*x->getStorage(), 4);
    *x->getStorage() = std::numeric_limits<int32_t>::max();
    eval<void>(new ExpInplaceIncNoReturn(x.get()));
    EXPECT_EQ(*x->getStorage(), std::numeric_limits<int32_t>::min());
}

TEST(ScriptAssignment, ArraysAreCopiedNotShared) {
    NodeRef<ExpLValue<IntArray>> source(var<IntArray>({1, 2, 3}));
    NodeRef<ExpLValue<IntArray>> target(var<IntArray>());
    eval<void>(new ExpAssignment<IntArray, IntArray>(target.get(), source.get()));
    eval<void>(new ExpAssignment<int32_t, int32_t>(new ExpLValueArrayElement<int32_t>(target.get(), konst(0)),
                                                   konst(9)));
    EXPECT_EQ(*target->getStorage(), (IntArray{9, 2, 3}));
    EXPECT_EQ(*source->getStorage(), (IntArray{1, 2, 3}));
}

// A statement's view of an index with a side effect: i++ each time.
TEST(ScriptAssignment, CompoundOnAnElementEvaluatesTheIndexTwice) {
    NodeRef<ExpLValue<IntArray>> array(var<IntArray>({10, 20, 30}));
    NodeRef<ExpLValue<int32_t>> i(var<int32_t>(0));
    // The first evaluation of the index gives 0 and reads 10; the second gives 1 and stores 10 + 5
    // there. The 20 is overwritten without being read.
    eval<void>(new ExpInplaceAdd<int32_t, int32_t>(
        new ExpLValueArrayElement<int32_t>(array.get(), new ExpPostInplaceInc(i.get())), konst(5)));
    // Read element 0, store into element 1.
    EXPECT_EQ(*array->getStorage(), (IntArray{10, 15, 30}));
    EXPECT_EQ(*i->getStorage(), 2);
}

class ScriptObjectAssignment : public ScriptFactoryTest {};

TEST_F(ScriptObjectAssignment, AssigningAnObjectReleasesTheOldOne) {
    NodeRef<ExpLValue<ObjectRef>> slot(var<ObjectRef>(ObjectRef(makeLamp())));
    eval<void>(new ExpAssignment<ObjectRef, ObjectRef>(slot.get(), konst(ObjectRef(makeLamp("second")))));
    // The variable held the last reference to the first lamp, so replacing it destroys that lamp.
    // The second lives on in the slot although the constant that delivered it is gone.
    EXPECT_EQ(Lamp::destroyed, 1);
    EXPECT_EQ((*slot->getStorage())->getObjectNameText(), "second");
    eval<void>(new ExpAssignment<ObjectRef, ObjectRef>(slot.get(), konst(ObjectRef())));
    EXPECT_TRUE(slot->getStorage()->isNull());
    EXPECT_EQ(Lamp::destroyed, 2);
}

}  // namespace
