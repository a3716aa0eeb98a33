/*
 * Checks the argument stack and the Value type that carries kernel data of changing type. The
 * stack keeps addresses, counted from the top, while a Value owns a payload chosen by its type
 * code and hands out that payload's address. The tests cover the limits of the stack, the defaults
 * each code brings, equality, and the references held by copies. The stack is shared by the whole
 * process, so its test works from the size it finds.
 */
#include <gtest/gtest.h>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/Value.h"
#include "tests/kernel/ObjectFixture.h"

using namespace vexel::kernel;
using ferro::test::FactoryTest;
using ferro::test::TestObject;

namespace {

mat33 counting33() {
    mat33 m;
    for (int i = 0; i < 9; ++i) floatsOf(m)[i] = static_cast<float>(i + 1);
    return m;
}

}  // namespace

// With base at 0 the two pushes give size 2, index 2 is one too deep and yields null, and a pop of
// 3 empties the stack. With a larger base the same pop also removes the entries that were there
// before.
TEST(ArgStack, PopsStopAtTheBottomAndDeepReadsYieldNull) {
    const size_t base = expStackSize();
    int a = 1, b = 2;
    expStackPush(&a);
    expStackPush(&b);
    EXPECT_EQ(expStackGet(0), &b);
    EXPECT_EQ(expStackGet(1), &a);
    EXPECT_EQ(expStackGet(base + 2), nullptr);
    expStackPop(0);
    EXPECT_EQ(expStackSize(), base + 2);
    expStackPop(base + 3);
    EXPECT_EQ(expStackSize(), 0u);
    expStackPop(1);
    EXPECT_EQ(expStackSize(), 0u);
}

TEST(Value, SetTypeMakesDefaultsAndKeepsThePayloadOfTheSameCode) {
    Value v;
    EXPECT_EQ(v.getType(), VT_EMPTY);
    EXPECT_EQ(v.stackAddress(), nullptr);
    v.setType(VT_INT);
    ASSERT_NE(v.get<int32_t>(), nullptr);
    EXPECT_EQ(*v.get<int32_t>(), 0);
    *v.get<int32_t>() = 5;
    // Setting the code it already has must not reset the payload, so the 5 stays.
    v.setType(VT_INT);
    EXPECT_EQ(*v.get<int32_t>(), 5);

    v.setType(VT_MAT33);
    EXPECT_TRUE(elementEquals(*v.get<mat33>(), mat33()));
    // Index 4 is the centre of the matrix: the default has ones on its diagonal.
    EXPECT_EQ(floatsOf(*v.get<mat33>())[4], 1.0f);
    v.setType(VT_VEC3);
    // A default vec3 is not all zeros; its first float is 1.
    EXPECT_EQ(floatsOf(*v.get<vec3>())[0], 1.0f);
    v.setType(VT_OBJECT);
    EXPECT_TRUE(v.get<ObjectRef>()->isNull());
    v.setType(VT_STRING_ARRAY);
    EXPECT_TRUE(v.get<StringArray>()->empty());
    EXPECT_EQ(v.stackAddress(), v.get<StringArray>());
    // Typed access refuses a type other than the code's.
    EXPECT_EQ(v.get<std::string>(), nullptr);
    EXPECT_EQ(v.get<IntArray>(), nullptr);
    v.setType(VT_VOID);
    EXPECT_EQ(v.stackAddress(), nullptr);
    // A code that names no type leaves the value empty.
    v.setType(42);
    EXPECT_EQ(v.getType(), VT_EMPTY);
}

TEST_F(FactoryTest, ValueEqualityFollowsTheCodeOfEachSide) {
    TestObject* a = make();
    TestObject* b = make();
    mat33 other = counting33();
    // Just the last of the nine floats differs (9 becomes 0.5), so a comparison that stops early
    // would miss it.
    floatsOf(other)[8] = 0.5f;
    vec4 v4;
    for (int i = 0; i < 4; ++i) floatsOf(v4)[i] = float(i);

    // Both the code and the payload must match. Floats compare as numbers, so 0 equals -0; objects
    // compare by identity; values without a payload equal nothing, not even each other.
    const struct {
        Value left, right;
        bool equal;
        const char* what;
    } cases[] = {
        {Value(int32_t(3)), Value(int32_t(3)), true, "int"},
        {Value(int32_t(3)), Value(3.0f), false, "int against float"},
        {Value(0.0f), Value(-0.0f), true, "float zero signs"},
        {Value("a"), Value(std::string("a")), true, "string"},
        {Value("a"), Value("b"), false, "string differs"},
        {Value(v4), Value(v4), true, "vec4"},
        {Value(counting33()), Value(other), false, "mat33 one element"},
        {Value(mat44()), Value(mat44()), true, "mat44 identity"},
        {Value(ObjectRef(a)), Value(ObjectRef(a)), true, "same object"},
        {Value(ObjectRef(a)), Value(ObjectRef(b)), false, "objects of equal content"},
        {Value(ObjectRef()), Value(ObjectRef()), true, "null objects"},
        {Value(IntArray{1, 2}), Value(IntArray{1, 2}), true, "int arrays"},
        {Value(IntArray{1, 2}), Value(IntArray{1, 2, 3}), false, "lengths differ"},
        {Value(FloatArray{}), Value(FloatArray{}), true, "empty arrays"},
        {Value(IntArray{}), Value(FloatArray{}), false, "array codes differ"},
        {Value(ObjectArray{ObjectRef(a)}), Value(ObjectArray{ObjectRef(a)}), true, "object arrays"},
        {Value(), Value(), false, "empty values"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left.equals(c.right), c.equal) << c.what;
        EXPECT_EQ(c.left.notEquals(c.right), !c.equal) << c.what;
    }
    Value v1, v2;
    v1.setType(VT_VOID);
    v2.setType(VT_VOID);
    EXPECT_FALSE(v1.equals(v2));
}

TEST_F(FactoryTest, ValueCopiesAreDeepAndHoldTheirOwnReferences) {
    TestObject* object = make();
    {
        // The count follows the values that hold the object: original makes 1, copy 2 and assigned
        // 3. Giving assigned an int drops it to 2, and clearing copy's array to 1, while original
        // keeps both of its entries.
        Value original(ObjectArray{ObjectRef(object), ObjectRef()});
        EXPECT_EQ(object->getRefCount(), 1);
        Value copy(original);
        EXPECT_EQ(object->getRefCount(), 2);
        Value assigned;
        assigned = copy;
        EXPECT_EQ(object->getRefCount(), 3);
        assigned = Value(int32_t(1));
        EXPECT_EQ(object->getRefCount(), 2);
        copy.get<ObjectArray>()->clear();
        EXPECT_EQ(original.get<ObjectArray>()->size(), 2u);
        // Self-assignment must not release the payload before copying it, or the object would be
        // destroyed here.
        original = original;
        EXPECT_EQ(object->getRefCount(), 1);
    }
    // The last reference went with the block, so object no longer points to a live object and the
    // test reads the static counter instead.
    EXPECT_EQ(TestObject::destroyed, 1);
}
