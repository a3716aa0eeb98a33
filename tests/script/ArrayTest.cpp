/*
 * Checks array literals, element reads and resizing by building expression nodes by hand and
 * evaluating them, without compiling script text. Nodes that write their name into a journal let a
 * test compare the order of evaluation as well as the value. A node that several evaluations share
 * is held in a NodeRef, so that it outlives the first of them. The object case runs on the factory
 * fixture and counts destroyed lamps.
 */
#include <gtest/gtest.h>

#include "tests/script/ScriptTestSupport.h"

using namespace ferro::test;

namespace {

TEST(ScriptArrays, LiteralsEvaluateTheirElementsInOrder) {
    std::vector<std::string> journal;
    auto* literal = new ExpArray<int32_t>;
    literal->addElement(new Probe<int32_t>(&journal, "a", 1));
    literal->addElement(new Probe<int32_t>(&journal, "b", 2));
    EXPECT_EQ(literal->getElements().size(), 2u);
    EXPECT_EQ(eval<IntArray>(literal), (IntArray{1, 2}));
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));

    // 1, 2.5 as the compiler builds it: the int converted to float.
    auto* floats = new ExpArray<float>;
    floats->addElement(new ExpTypeCast<float, int32_t>(konst(1)));
    floats->addElement(konst(2.5f));
    EXPECT_EQ(eval<FloatArray>(floats), (FloatArray{1.0f, 2.5f}));

    EXPECT_TRUE(eval<StringArray>(new ExpArray<std::string>).empty());
}

TEST(ScriptArrays, NestedLiteralsAndTheirConversions) {
    auto* nested = new ExpArray<IntArray>;
    auto* first = new ExpArray<int32_t>;
    for (int v : {1, 2, 3}) first->addElement(konst(v));
    nested->addElement(first);
    nested->addElement(konst(IntArray{4, 5, 6, 7}));
    // Two evaluations share this literal. Without the extra reference, releasing the length node
    // would take the literal with it.
    NodeRef<ExpArray<IntArray>> hold(nested);
    EXPECT_EQ(eval<int32_t>(new ExpVecLength<IntArray>(nested)), 2);
    // A vec3 takes three numbers, so the row 4, 5, 6, 7 becomes (4, 5, 6) and the 7 is dropped.
    const Vec3Array vectors = eval<Vec3Array>(new ExpTypeCast<Vec3Array, std::vector<IntArray>>(nested));
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_TRUE(elementEquals(vectors[1], v3(4, 5, 6)));
}

TEST(ScriptArrays, ElementReadsCopyAndIndexFollowsTheArray) {
    std::vector<std::string> journal;
    // Builds a new array on each evaluation, so the element read works on a temporary and has to
    // hand back a copy.
    class ArrayProbe : public Expression<StringArray> {
    public:
        explicit ArrayProbe(std::vector<std::string>* journal) : journal_(journal) {}
        StringArray evaluate(ExpLoop*, bool*) override {
            journal_->push_back("array");
            return {"zero", "one"};
        }

    private:
        std::vector<std::string>* journal_;
    };
    EXPECT_EQ(eval<std::string>(new ExpArrayElement<std::string>(new ArrayProbe(&journal),
                                                                 new Probe<int32_t>(&journal, "index", 1))),
              "one");
    // Exactly two entries: a second evaluation of either side would add another one.
    EXPECT_EQ(journal, (std::vector<std::string>{"array", "index"}));
}

class ScriptObjectArrays : public ScriptFactoryTest {};

TEST_F(ScriptObjectArrays, ObjectArraysCarryClassAndReferences) {
    auto* literal = new ExpArray<ObjectRef>("Lamp");
    literal->addElement(konst(ObjectRef(makeLamp("a"))));
    literal->addElement(konst(ObjectRef()));
    NodeRef<ExpLValue<ObjectArray>> lamps(new ExpLValue<ObjectArray>("Lamp"));
    eval<void>(new ExpAssignment<ObjectArray, ObjectArray>(lamps.get(), literal));
    ASSERT_EQ(lamps->getStorage()->size(), 2u);
    EXPECT_EQ((*lamps->getStorage())[0]->getObjectNameText(), "a");

    auto* element = new ExpArrayElement<ObjectRef>(lamps.get(), konst(0));
    // The element node is given no class of its own, so "Lamp" has to come from the array variable
    // it reads.
    EXPECT_EQ(element->getClassName(), "Lamp");
    EXPECT_TRUE(eval<ObjectRef>(element));
    // Shrinking drops the reference the array held: the literal was released
    // with the assignment, so the lamp goes.
    eval<void>(new ExpVecResize<ObjectRef>(lamps.get(), konst(0)));
    // One lamp was made and the second element is null, so emptying the array destroys exactly
    // one.
    EXPECT_EQ(Lamp::destroyed, 1);
}

}  // namespace
