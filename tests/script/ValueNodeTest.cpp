/*
 * Builds small expression trees by hand and evaluates them without a script text, checking casts,
 * variables, element access, resizing and object attributes. A tree passed to eval is released
 * after one evaluation; a node that is stored to or read again is held in a NodeRef by the test.
 * Bad indexes, sizes and short arrays are expected to throw ScriptRuntimeError, while a refused
 * attribute access logs a message and yields a default. Tests that need objects derive from the
 * factory fixture, which also checks that the argument stack is balanced afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

// P comes first because it cannot be deduced. Callers name A as well, which lets them pass a
// braced list as the value.
template <class P, class A>
P cast(A value) {
    return eval<P>(new ExpTypeCast<P, A>(konst(std::move(value))));
}

TEST(ScriptCasts, NumbersAndText) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((cast<float, int32_t>(7)), 7.0f);
    EXPECT_EQ((cast<int32_t, float>(-2.7f)), -2);
    EXPECT_EQ((cast<int32_t, float>(2.7f)), 2);
    // Outside the int range and NaN: the nearest limit, and 0.
    EXPECT_EQ((cast<int32_t, float>(1e20f)), INT32_MAX);
    EXPECT_EQ((cast<int32_t, float>(-1e20f)), INT32_MIN);
    EXPECT_EQ((cast<int32_t, float>(std::numeric_limits<float>::quiet_NaN())), 0);
    // Each element is cut toward zero like a single number, so -1.9 gives -1 and not -2.
    EXPECT_EQ((cast<IntArray, FloatArray>({1.9f, -1.9f})), (IntArray{1, -1}));
    EXPECT_EQ((cast<FloatArray, IntArray>({3, -4})), (FloatArray{3.0f, -4.0f}));

    EXPECT_EQ((cast<std::string, int32_t>(-5)), "-5");
    EXPECT_EQ((cast<std::string, float>(0.5f)), "0.500000");
    EXPECT_EQ((cast<std::string, vec3>(v3(1, 2, 3))), "(1.000000,2.000000,3.000000)");
    EXPECT_EQ((cast<std::string, vec4>(v4(1, 2, 3, -4))), "(1.000000,2.000000,3.000000,-4.000000)");
    // A float too wide for a small buffer is not cut.
    const std::string wide = cast<std::string, float>(3e38f);
    // 3e38 has 39 digits before the point, and the point with six decimals adds 7 more characters.
    EXPECT_EQ(wide.size(), 39u + 7u);
    EXPECT_EQ(wide.substr(wide.size() - 7), ".000000");
}

TEST(ScriptCasts, MatricesListRowByRow) {
    // The list runs row by row but the matrix stores column by column: row r, column c sits at c *
    // 3 + r. The 2 is at row 0, column 1 and so lands at position 3.
    const mat33 m = cast<mat33, IntArray>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(m.m[3], 2.0f);  // row 0, column 1
    // The text goes back to row order, so it lists the numbers as they were given and not as they
    // are stored.
    EXPECT_EQ((cast<std::string, mat33>(m)),
              "(1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,7.000000,8.000000,9.000000)");
    FloatArray sixteen;
    for (int i = 1; i <= 17; ++i) sixteen.push_back(static_cast<float>(i));
    const mat44 big = cast<mat44, FloatArray>(sixteen);  // the 17th is ignored
    EXPECT_EQ(big.m[4], 2.0f);
    // Row 1, column 0 sits at 0 * 4 + 1, and the second row of the list starts with 5.
    EXPECT_EQ(big.m[1], 5.0f);
    const std::string text = cast<std::string, mat44>(big);
    EXPECT_EQ(text.substr(0, 19), "(1.000000,2.000000,");
    EXPECT_EQ(text.substr(text.size() - 11), ",16.000000)");

    const mat22 small = cast<mat22, IntArray>({1, 2, 3, 4});
    EXPECT_EQ(small.m[2], 2.0f);
    // Surplus elements are ignored for vectors too: only 5 and 6 are used.
    EXPECT_TRUE(elementEquals(cast<vec2, IntArray>({5, 6, 7, 8, 9}), vec2(5, 6)));
    EXPECT_TRUE(elementEquals(cast<vec4, FloatArray>({0.5f, 1, 2, 3}), v4(0.5f, 1, 2, 3)));
}

TEST(ScriptCasts, ShortArraysStopTheScript) {
    EXPECT_THROW((cast<vec3, IntArray>({1, 2})), ScriptRuntimeError);
    EXPECT_THROW((cast<mat44, FloatArray>(FloatArray(15, 1.0f))), ScriptRuntimeError);
    // One short inner array stops the whole cast, even though the first one would have made a
    // vector.
    EXPECT_THROW((cast<std::vector<vec3>, std::vector<IntArray>>({{1, 2, 3}, {1}})), ScriptRuntimeError);
}

TEST(ScriptCasts, NestedArraysBecomeVectorAndMatrixArrays) {
    // The inner arrays may differ in length as long as each has at least three elements; the 4 is
    // dropped.
    const auto vectors = cast<Vec3Array, std::vector<IntArray>>({{1, 2, 3, 4}, {5, 6, 7}});
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_TRUE(elementEquals(vectors[0], v3(1, 2, 3)));
    EXPECT_TRUE(elementEquals(vectors[1], v3(5, 6, 7)));
    const auto matrices = cast<Mat33Array, std::vector<FloatArray>>({FloatArray{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].m[3], 2.0f);
    // An empty outer array is not a short one: it converts to an empty result without an error.
    EXPECT_TRUE((cast<Vec4Array, std::vector<FloatArray>>({})).empty());
}

class ScriptObjectText : public ScriptFactoryTest {};

TEST_F(ScriptObjectText, ObjectsPrintClassAndName) {
    // The text of a null reference ends with a line break, unlike the texts of real objects below.
    EXPECT_EQ((cast<std::string, ObjectRef>(ObjectRef())), "Object NULL\n");
    ObjectRef named(makeLamp("kitchen"));
    EXPECT_EQ((cast<std::string, ObjectRef>(named)), "Object [classname:Lamp objectname:kitchen]");
    ObjectRef anonymous(makeStone());
    // An object without a name prints NULL in its place.
    EXPECT_EQ((cast<std::string, ObjectRef>(anonymous)), "Object [classname:Stone objectname:NULL]");
}

TEST(ScriptValues, FreshValuesAreTheTypeDefaults) {
    EXPECT_EQ(eval<int32_t>(new ExpConstant<int32_t>()), 0);
    // A fresh vec3 is (1, 0, 0) and not all zeros; resizing an array of vectors fills with the
    // same value.
    EXPECT_TRUE(elementEquals(eval<vec3>(new ExpLValue<vec3>()), v3(1, 0, 0)));
    EXPECT_TRUE(elementEquals(eval<mat44>(new ExpConstant<mat44>()), mat44()));
    // The class name given to the variable does not create an object; the reference starts out
    // null.
    EXPECT_TRUE(eval<ObjectRef>(new ExpLValue<ObjectRef>("Lamp")).isNull());
    EXPECT_TRUE(eval<StringArray>(new ExpConstant<StringArray>()).empty());
}

TEST(ScriptValues, HostAndScriptShareABoundVariable) {
    NodeRef<ExpLValue<float>> bound(new ExpLValue<float>());
    NodeRef<ExpLValue<float>> copy(var<float>());
    NodeRef<ExpBlock> script(new ExpBlock);
    // copy = bound; bound = 2.5
    script->addStatement(new ExpAssignment<float, float>(copy.get(), bound.get()));
    script->addStatement(new ExpAssignment<float, float>(bound.get(), konst(2.5f)));
    *bound->getStorage() = 9.0f;
    // The 9 was written after the tree was built, so copy can only receive it if the block reads
    // the storage when it runs. The first statement reads bound before the second one overwrites
    // it.
    script->evaluate(nullptr, nullptr);
    EXPECT_EQ(*copy->getStorage(), 9.0f);
    EXPECT_EQ(*bound->getStorage(), 2.5f);
}

TEST(ScriptValues, ArrayElementsReadAndWriteInsideTheArrayOnly) {
    NodeRef<ExpLValue<IntArray>> array(var<IntArray>({10, 20, 30}));
    NodeRef<ExpLValueArrayElement<int32_t>> element(new ExpLValueArrayElement<int32_t>(array.get(), konst(1)));
    EXPECT_EQ(element->evaluate(nullptr, nullptr), 20);
    element->store(5);
    EXPECT_EQ(*array->getStorage(), (IntArray{10, 5, 30}));

    // -1 and 3 lie just outside the three elements; the int limits would expose an index
    // calculation that overflows.
    for (int32_t index : {-1, 3, INT32_MIN, INT32_MAX}) {
        NodeRef<ExpLValueArrayElement<int32_t>> outside(new ExpLValueArrayElement<int32_t>(array.get(), konst(index)));
        EXPECT_THROW(outside->evaluate(nullptr, nullptr), ScriptRuntimeError) << index;
        EXPECT_THROW(outside->store(1), ScriptRuntimeError) << index;
        EXPECT_THROW(eval<int32_t>(new ExpArrayElement<int32_t>(array.get(), konst(index))), ScriptRuntimeError);
    }
    // The refused stores above left the array as it was, with the 5 from the one valid store.
    EXPECT_EQ(*array->getStorage(), (IntArray{10, 5, 30}));
    // An empty array has no valid index, so even 0 throws.
    EXPECT_THROW(eval<std::string>(new ExpArrayElement<std::string>(konst(StringArray{}), konst(0))),
                 ScriptRuntimeError);
}

TEST(ScriptValues, VectorAndMatrixElements) {
    NodeRef<ExpLValue<vec4>> v(var<vec4>(v4(1, 2, 3, 4)));
    EXPECT_EQ(eval<float>(new ExpMatrixElement<vec4>(v.get(), konst(3))), 4.0f);
    NodeRef<ExpLValueMatrixElement<vec4>> component(new ExpLValueMatrixElement<vec4>(v.get(), konst(2)));
    component->store(-1.0f);
    EXPECT_TRUE(elementEquals(*v->getStorage(), v4(1, 2, -1, 4)));
    // Four components end at index 3, so 4 is the first one refused.
    EXPECT_THROW(eval<float>(new ExpMatrixElement<vec4>(v.get(), konst(4))), ScriptRuntimeError);
    NodeRef<ExpLValueMatrixElement<vec4>> outside(new ExpLValueMatrixElement<vec4>(v.get(), konst(-1)));
    EXPECT_THROW(outside->store(0.0f), ScriptRuntimeError);

    NodeRef<ExpLValue<mat33>> m(var<mat33>(rows<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    // m[row 0][column 1] is position 3; m[1][0] position 1.
    EXPECT_EQ(eval<float>(new ExpMatrixElement2<mat33>(m.get(), konst(0), konst(1))), 2.0f);
    EXPECT_EQ(eval<float>(new ExpMatrixElement2<mat33>(m.get(), konst(1), konst(0))), 4.0f);
    NodeRef<ExpLValueMatrixElement2<mat33>> cell(new ExpLValueMatrixElement2<mat33>(m.get(), konst(2), konst(1)));
    cell->store(0.0f);
    // Row 2, column 1 is position 1 * 3 + 2 = 5, which held the 8.
    EXPECT_EQ(m->getStorage()->m[5], 0.0f);
    // Row and column are checked separately: row 3, column 0 would work out as position 3, which
    // lies inside the nine elements.
    EXPECT_THROW(eval<float>(new ExpMatrixElement2<mat33>(m.get(), konst(3), konst(0))), ScriptRuntimeError);
    EXPECT_THROW(eval<float>(new ExpMatrixElement2<mat33>(m.get(), konst(0), konst(-1))), ScriptRuntimeError);
}

TEST(ScriptValues, LengthAndResize) {
    NodeRef<ExpLValue<IntArray>> ints(var<IntArray>({7, 8}));
    // Runs a resize on the shared array and returns a copy of it, so each call continues from the
    // size the previous one left.
    auto resize = [&](int32_t n) {
        eval<void>(new ExpVecResize<int32_t>(ints.get(), konst(n)));
        return *ints->getStorage();
    };
    // Growing keeps the old elements and appends defaults; shrinking cuts from the end.
    EXPECT_EQ(resize(4), (IntArray{7, 8, 0, 0}));
    EXPECT_EQ(resize(1), (IntArray{7}));
    EXPECT_EQ(eval<int32_t>(new ExpVecLength<int32_t>(ints.get())), 1);
    EXPECT_EQ(resize(0), IntArray{});
    // A negative or absurd count stops the script and changes nothing.
    resize(2);
    EXPECT_THROW(resize(-1), ScriptRuntimeError);
    EXPECT_THROW(resize(INT32_MAX), ScriptRuntimeError);
    // The same two zeros that resize(2) left: a refused count must not have emptied or grown the
    // array on its way to the error.
    EXPECT_EQ(*ints->getStorage(), (IntArray{0, 0}));

    NodeRef<ExpLValue<Vec3Array>> vectors(var<Vec3Array>());
    eval<void>(new ExpVecResize<vec3>(vectors.get(), konst(2)));
    ASSERT_EQ(vectors->getStorage()->size(), 2u);
    // New elements get the script default of their type, which for vec3 is not zero.
    EXPECT_TRUE(elementEquals((*vectors->getStorage())[1], v3(1, 0, 0)));
    NodeRef<ExpLValue<Mat44Array>> matrices(var<Mat44Array>());
    eval<void>(new ExpVecResize<mat44>(matrices.get(), konst(1)));
    EXPECT_TRUE(elementEquals((*matrices->getStorage())[0], mat44()));

    // Counts the outer elements only, whatever the inner arrays hold: sizes 1, 2 and 0 still give
    // 3.
    EXPECT_EQ(eval<int32_t>(new ExpVecLength<IntArray>(konst(std::vector<IntArray>{{1}, {2, 3}, {}}))), 3);
}

class ScriptAttributes : public ScriptFactoryTest {
protected:
    // Looks the accessor up under "Lamp" whatever object the node will use, which lets a test pair
    // a lamp's accessor with a stone.
    AttribAccessorBase* attribute(const char* name) { return factory.getAttribute("Lamp", name); }

    template <class T>
    ExpLValueAttribute<T>* node(const ObjectRef& object, const char* name) {
        // T is the caller's choice and is not compared with the accessor here, so a node of the
        // wrong type can be built on purpose.
        return new ExpLValueAttribute<T>(konst(object), attribute(name));
    }
};

TEST_F(ScriptAttributes, ReadAndWriteThroughTheAccessors) {
    Lamp* lamp = makeLamp("desk");
    ObjectRef ref(lamp);
    NodeRef<ExpLValueAttribute<int32_t>> power(node<int32_t>(ref, "Power"));
    EXPECT_EQ(power->evaluate(nullptr, nullptr), 1);
    power->store(4);
    EXPECT_EQ(lamp->power, 4);

    NodeRef<ExpLValueAttribute<std::string>> label(node<std::string>(ref, "Label"));
    label->store("bright");
    EXPECT_EQ(label->evaluate(nullptr, nullptr), "bright");

    NodeRef<ExpLValueAttribute<vec3>> color(node<vec3>(ref, "Color"));
    color->store(v3(0, 0.5f, 1));
    EXPECT_TRUE(elementEquals(lamp->color, v3(0, 0.5f, 1)));

    // Object attributes carry the accessor's class name.
    NodeRef<ExpLValueAttribute<ObjectRef>> link(node<ObjectRef>(ref, "Link"));
    EXPECT_EQ(link->getClassName(), "Lamp");
    Lamp* other = makeLamp();
    link->store(ObjectRef(other));
    EXPECT_EQ(lamp->link.get(), other);
    EXPECT_EQ(link->evaluate(nullptr, nullptr).get(), other);

    // A read-only attribute ignores the write.
    NodeRef<ExpLValueAttribute<int32_t>> serial(node<int32_t>(ref, "Serial"));
    // The store raises no error, and the getter's 77 comes back afterwards.
    serial->store(1);
    EXPECT_EQ(serial->evaluate(nullptr, nullptr), 77);
    // The compound form reads, computes and stores once.
    eval<void>(new ExpInplaceAdd<float, int32_t>(node<float>(ref, "Level"), konst(2)));
    // The level starts at 0.5, and adding the int 2 gives 2.5.
    EXPECT_EQ(lamp->level, 2.5f);
}

TEST_F(ScriptAttributes, WrongObjectsAndTypesAreRefused) {
    // Has to exist before the first refused access, since the test counts the messages it
    // collects.
    ScopedLogCapture log;
    ObjectRef stone(makeStone());
    ObjectRef lamp(makeLamp());
    // An object of another class: the accessor refuses, the read yields the
    // default and the write changes nothing.
    NodeRef<ExpLValueAttribute<int32_t>> power(node<int32_t>(stone, "Power"));
    EXPECT_EQ(power->evaluate(nullptr, nullptr), 0);
    power->store(3);
    EXPECT_EQ(log.count("[AttribAccessor::get] Power"), 1);
    EXPECT_EQ(log.count("[AttribAccessor::set] Power"), 1);
    // A null object: the accessor is not called.
    NodeRef<ExpLValueAttribute<std::string>> label(node<std::string>(ObjectRef(), "Label"));
    EXPECT_EQ(label->evaluate(nullptr, nullptr), "");
    label->store("x");
    // Reading and writing report under different prefixes, so each is counted on its own.
    EXPECT_EQ(log.count("[ExpLValueAttribute::evaluate] Label of a null object"), 1);
    EXPECT_EQ(log.count("[ExpLValueAttribute::store] Label of a null object"), 1);
    // A node whose type is not the attribute's: refused before any value
    // crosses the stack.
    NodeRef<ExpLValueAttribute<mat44>> wrong(node<mat44>(lamp, "Label"));
    EXPECT_TRUE(elementEquals(wrong->evaluate(nullptr, nullptr), mat44()));
    wrong->store(mat44());
    EXPECT_EQ(dynamic_cast<Lamp*>(lamp.get())->label, "lamp");
    // One message from the read and one from the write. A value left on the stack by either would
    // also fail the height check in TearDown.
    EXPECT_EQ(log.count("does not hold a mat44"), 2);
}

TEST_F(ScriptAttributes, NewObjectsComeFromTheFactory) {
    ObjectRef made = eval<ObjectRef>(new ExpNewObject("Lamp", konst("hall")));
    // Stops the test here on a null reference, since the next lines look into the object.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getObjectNameText(), "hall");
    // Only made holds the object once the tree is released; the check of the destroyed count at
    // the end relies on this.
    EXPECT_EQ(made->getRefCount(), 1);
    // The name is taken: the factory makes nothing.
    EXPECT_TRUE(eval<ObjectRef>(new ExpNewObject("Lamp", konst("hall"))).isNull());
    // The null second argument means that no name is given.
    EXPECT_TRUE(eval<ObjectRef>(new ExpNewObject("NoSuchClass", nullptr)).isNull());
    ObjectRef anonymous = eval<ObjectRef>(new ExpNewObject("Stone", nullptr));
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->getObjectName(), nullptr);
    made = nullptr;
    // Dropping the last reference destroys the lamp at once. The count is exactly 1 because the
    // second "hall" was never made and a stone has its own destroy function, which does not count.
    EXPECT_EQ(Lamp::destroyed, 1);
}

}  // namespace
