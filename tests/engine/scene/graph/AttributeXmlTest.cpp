// Every value type (codes 2 to 21) on a node class of its own survives a
// save and a load through the node's persistence, chained after the Node
// and kernel object entries.
#include <tinyxml.h>

#include "engine/scene/SceneTestSupport.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

using namespace vexel::kernel;

// Has one member for each of the 20 value types: ten single values and ten arrays of them. The
// short member names double as the attribute names in the XML.
class TypedNode : public Node {
public:
    int32_t i = 0;
    float f = 0;
    std::string s;
    vec2 v2{0, 0};
    vec3 v3{0, 0, 0};
    vec4 v4{0, 0, 0, 0};
    mat22 m2;
    mat33 m3;
    mat44 m4;
    ObjectRef o;
    IntArray ai;
    FloatArray af;
    StringArray as;
    Vec2Array av2;
    Vec3Array av3;
    Vec4Array av4;
    Mat22Array am2;
    Mat33Array am3;
    Mat44Array am4;
    ObjectArray ao;

// The attribute accessors work through member function pointers, so each member needs a getter and
// setter pair with matching const reference types.
#define ACCESSORS(Type, name)                       \
    const Type& get_##name() const { return name; } \
    void set_##name(const Type& value) { name = value; }
    ACCESSORS(int32_t, i)
    ACCESSORS(float, f)
    ACCESSORS(std::string, s)
    ACCESSORS(vec2, v2)
    ACCESSORS(vec3, v3)
    ACCESSORS(vec4, v4)
    ACCESSORS(mat22, m2)
    ACCESSORS(mat33, m3)
    ACCESSORS(mat44, m4)
    ACCESSORS(ObjectRef, o)
    ACCESSORS(IntArray, ai)
    ACCESSORS(FloatArray, af)
    ACCESSORS(StringArray, as)
    ACCESSORS(Vec2Array, av2)
    ACCESSORS(Vec3Array, av3)
    ACCESSORS(Vec4Array, av4)
    ACCESSORS(Mat22Array, am2)
    ACCESSORS(Mat33Array, am3)
    ACCESSORS(Mat44Array, am4)
    ACCESSORS(ObjectArray, ao)
#undef ACCESSORS
};

class TypedNodeInterface : public ClassScriptInterface {
public:
    // Chains to Node's interface, so the attributes added here take indices 0 to 19 in the order
    // of the calls, and the inherited ones follow. Moving a line shifts the indices.
    TypedNodeInterface() : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
#define ATTR(Type, name)                                                                                        \
    addAttribute(new PersistentAttribAccessor<TypedNode, const Type&>(#name, &TypedNode::set_##name,          \
                                                                      &TypedNode::get_##name, defaultElement<Type>()))
        ATTR(int32_t, i);
        ATTR(float, f);
        ATTR(std::string, s);
        ATTR(vec2, v2);
        ATTR(vec3, v3);
        ATTR(vec4, v4);
        ATTR(mat22, m2);
        ATTR(mat33, m3);
        ATTR(mat44, m4);
        ATTR(ObjectRef, o);
        ATTR(IntArray, ai);
        ATTR(FloatArray, af);
        ATTR(StringArray, as);
        ATTR(Vec2Array, av2);
        ATTR(Vec3Array, av3);
        ATTR(Vec4Array, av4);
        ATTR(Mat22Array, am2);
        ATTR(Mat33Array, am3);
        ATTR(Mat44Array, am4);
        ATTR(ObjectArray, ao);
#undef ATTR
    }
};

class AttributeXmlTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Static, so that the interface outlives the single test: the registration is given its
        // address, not a copy.
        static TypedNodeInterface typedInterface;
        l3Kernel_RegisterClass("TypedNode", &createStub<TypedNode>, &destroyStub<TypedNode>, &typedInterface);
    }
};

TEST_F(AttributeXmlTest, EveryValueTypeRoundTripsOnANodeClass) {
    utils::AutoRef<TypedNode> node(l3Kernel_CreateObject("TypedNode"));
    ASSERT_TRUE(node);
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    // Twenty attributes from this class, eleven from Node and two from the kernel object make 33.
    // The kernel's pair therefore starts at index 31 with "ClassName".
    EXPECT_EQ(factory->getAttributeCount("TypedNode"), 20u + 11u + 2u);
    EXPECT_EQ(factory->getAttribute("TypedNode", 31u)->getName(), "ClassName");
    EXPECT_EQ(factory->getAttribute("TypedNode", "o")->getTypeName(), "l3Object");

    node->i = -7;
    node->f = 0.25f;
    // The angle brackets, the ampersand and the quotes all have a meaning in XML, so this text
    // survives only if it is stored and read back unchanged.
    node->s = "text with <xml> & \"quotes\"";
    node->v2 = vec2(1.5f, -2);
    node->v3 = vec3(1, 2, 3);
    node->v4 = vec4(1, 0.5f, 0.5f, 1);
    node->m2[1] = 4;
    node->m3[5] = -1;
    node->m4[12] = 100;
    node->m4[3] = 0.125f;
    utils::AutoRef<Ntransform> inner(l3Kernel_CreateObject("Ntransform"));
    inner->setPriority(5);
    node->o = ObjectRef(inner.get());
    node->ai = {1, -2, 3};
    node->af = {0.5f, 2};
    // The empty string in the middle must come back as an element of its own, or the array would
    // shrink from three to two.
    node->as = {"a", "", "c"};
    node->av2 = {vec2(1, 2)};
    node->av3 = {vec3(1, 2, 3), vec3(4, 5, 6)};
    node->av4 = {vec4(1, 2, 3, 4)};
    node->am2 = {mat22()};
    node->am3 = {mat33(), mat33()};
    node->am4 = {node->m4};
    node->ao = {ObjectRef(l3Kernel_CreateObject("Node")), ObjectRef(l3Kernel_CreateObject("Group"))};
    // Sets an inherited attribute too, so that the chain to Node's entries is tested with a value
    // that was assigned.
    node->setNodeColor(vec4(1, 0.5f, 0.5f, 1));

    TiXmlElement element("node");
    node->writeAttribute(&element);
    utils::AutoRef<TypedNode> back(l3Kernel_CreateObject("TypedNode"));
    back->loadAttribute(&element);

    const uint32_t count = factory->getAttributeCount("TypedNode");
    for (uint32_t index = 0; index < count; ++index) {
        AttribAccessorBase* accessor = factory->getAttribute("TypedNode", index);
        // Attributes that are not persistent are not expected in the element. Object values are
        // skipped because loading creates new objects, so the two references differ even when the
        // contents agree; those are checked by content after the loop.
        if (!accessor->isPersistent() || accessor->getType() == VT_OBJECT || accessor->getType() == VT_OBJECT_ARRAY)
            continue;
        Value a, b;
        ASSERT_TRUE(l3Kernel_GetObjectAttribute(node.get(), accessor->getName().c_str(), a));
        ASSERT_TRUE(l3Kernel_GetObjectAttribute(back.get(), accessor->getName().c_str(), b));
        EXPECT_TRUE(a.equals(b)) << accessor->getName();
    }
    // Class and priority together show that the inner object was rebuilt with its own attributes,
    // not just created empty.
    auto* loadedInner = dynamic_cast<Ntransform*>(back->o.get());
    ASSERT_NE(loadedInner, nullptr);
    EXPECT_EQ(loadedInner->getPriority(), 5);
    ASSERT_EQ(back->ao.size(), 2u);
    // Checks the second entry, so the order of the array matters as well as its size.
    EXPECT_STREQ(back->ao[1]->getClassName(), "Group");
    // Pins the written form: six decimals, with a comma and a space between components.
    EXPECT_STREQ(element.Attribute("v4"), "1.000000, 0.500000, 0.500000, 1.000000");
}

}  // namespace
}  // namespace ferro::test
