/*
 * Registers a test class with attributes of many value types, then checks that they can be looked
 * up, read, written, saved to XML and loaded again. Data goes from a field through its getter into
 * an accessor, from there into a Value or an XML element, and back through the setter. The
 * accessors live in one static interface object, which the fixture registers with the factory
 * before every test. Attribute indexes follow the order in which that interface adds them, with
 * the base class's entries last. Objects are reference counted, so the tests keep each Everything
 * in an ObjectRef while they use it.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/LastError.h"
#include "support/TestSupport.h"
#include "tests/kernel/LogCapture.h"
#include "tests/kernel/ObjectFixture.h"

using namespace vexel::kernel;
using ferro::test::FactoryTest;
using ferro::test::ScopedLogCapture;
using ferro::test::TestObject;

namespace {

// One persistent attribute of every value type, plus a read-only one and
// one without a default.
class Everything : public l3Object {
public:
    static l3Object* create() { return new Everything; }
    static void destroy(l3Object* object) { delete object; }
    static const char* scriptClassName() { return "Everything"; }

// Makes a value-initialised field with a getter and a setter whose signatures fit the member
// pointers that ATTR passes on: the getter returns a copy, the setter takes a const reference.
// FIELD(int32_t, i) gives i, get_i and set_i, with i starting at 0.
#define FIELD(Type, name)                                   \
    Type name{};                                            \
    Type get_##name() const { return name; }                \
    void set_##name(const Type& value) { name = value; }
    FIELD(int32_t, i)
    FIELD(int32_t, plain)
    FIELD(float, f)
    FIELD(std::string, s)
    FIELD(vec2, v2)
    FIELD(vec3, v3)
    FIELD(vec4, v4)
    FIELD(mat22, m2)
    FIELD(mat33, m3)
    FIELD(mat44, m4)
    FIELD(ObjectRef, o)
    FIELD(IntArray, ai)
    FIELD(FloatArray, af)
    FIELD(StringArray, as)
    FIELD(Vec2Array, av2)
    FIELD(Vec3Array, av3)
    FIELD(Vec4Array, av4)
    FIELD(Mat22Array, am2)
    FIELD(Mat33Array, am3)
    FIELD(Mat44Array, am4)
    FIELD(ObjectArray, ao)
#undef FIELD
    int32_t readOnly() const { return 77; }

    // Chains to the l3Object interface, which supplies the inherited attributes. The order of the
    // addAttribute calls fixes the indexes: i is 0, ao is 19, plain is 20 and readOnly is 21.
    class Interface : public ClassScriptInterface {
    public:
        Interface() : ClassScriptInterface(l3Object_ScriptInterface::instance()) {
#define ATTR(Type, name, def) \
    addAttribute(new PersistentAttribAccessor<Everything, Type, const Type&>(#name, &Everything::set_##name, &Everything::get_##name, def))
            // These three defaults differ from the field initialisers (0, 0 and an empty string),
            // so a test has to set the fields to see them left out of a save.
            ATTR(int32_t, i, 7);
            ATTR(float, f, 0.5f);
            ATTR(std::string, s, "dflt");
            ATTR(vec2, v2, vec2());
            ATTR(vec3, v3, vec3());
            ATTR(vec4, v4, vec4());
            ATTR(mat22, m2, mat22());
            ATTR(mat33, m3, mat33());
            ATTR(mat44, m4, mat44());
            ATTR(ObjectRef, o, ObjectRef());
            ATTR(IntArray, ai, IntArray());
            ATTR(FloatArray, af, FloatArray());
            ATTR(StringArray, as, StringArray());
            ATTR(Vec2Array, av2, Vec2Array());
            ATTR(Vec3Array, av3, Vec3Array());
            ATTR(Vec4Array, av4, Vec4Array());
            ATTR(Mat22Array, am2, Mat22Array());
            ATTR(Mat33Array, am3, Mat33Array());
            ATTR(Mat44Array, am4, Mat44Array());
            ATTR(ObjectArray, ao, ObjectArray());
#undef ATTR
            // An AttribAccessor carries no default and is not persistent, so save passes this
            // attribute by.
            addAttribute(new AttribAccessor<Everything, int32_t, const int32_t&>("plain", &Everything::set_plain,
                                                                                 &Everything::get_plain));
            // The null setter is what makes this attribute read-only.
            addAttribute(new AttribAccessor<Everything, int32_t>("readOnly", nullptr, &Everything::readOnly));
        }
    };
    static Interface* instance() {
        // Built on the first call and shared by all later ones, so its address stays valid for
        // each factory it is registered with.
        static Interface interface;
        return &interface;
    }
};

// Writes the list into the value's floats in storage order. Floats past the end of the list keep
// what T's default constructor gave them. The list must not hold more numbers than T has floats,
// as no bound is checked here.
template <class T>
T floats(std::initializer_list<float> values) {
    T value;
    size_t i = 0;
    for (float v : values) floatsOf(value)[i++] = v;
    return value;
}

}  // namespace

class ReflectionTest : public FactoryTest {
protected:
    // The base set-up comes first, then Everything joins the same factory, with a create and
    // destroy pair that matches new with delete.
    void SetUp() override {
        FactoryTest::SetUp();
        factory.registerClass("Everything", &Everything::create, &Everything::destroy, Everything::instance());
    }
    // Gives null if the factory makes no object or one of another class. The bare pointer holds no
    // reference, so callers put it in an ObjectRef.
    Everything* makeEverything() { return dynamic_cast<Everything*>(factory.createObject("Everything")); }

    // Fills every attribute with a value other than its default.
    void fill(Everything& e) {
        e.i = -12;
        e.plain = 0;
        e.f = 1.25f;
        // The markup characters make the golden file show how text is escaped. The load in that
        // test reads the element in memory and would not show it.
        e.s = "text & <markup>";
        e.v2 = floats<vec2>({1, 2});
        e.v3 = floats<vec3>({1, 2, 3});
        e.v4 = floats<vec4>({1, 2, 3, 4});
        // Each cell has its own number, so a swap of rows and columns changes the saved text.
        e.m2 = floats<mat22>({1, 2, 3, 4});
        e.m3 = floats<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 9});
        e.m4 = floats<mat44>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16});
        TestObject* child = make();
        child->setObjectName(nullptr);
        e.o = ObjectRef(child);
        e.ai = {1, -2};
        e.af = {0.25f};
        // The empty second string must survive the round trip as an entry of its own.
        e.as = {"a", ""};
        e.av2 = {floats<vec2>({5, 6})};
        e.av3 = {floats<vec3>({7, 8, 9})};
        e.av4 = {floats<vec4>({1, 0, 0, 1})};
        // A default matrix inside an array still counts: dropping it would bring back an empty
        // array.
        e.am2 = {mat22()};
        e.am3 = {floats<mat33>({9, 8, 7, 6, 5, 4, 3, 2, 1})};
        e.am4 = {mat44()};
        // The null second entry does not come back from a load, which is why the copy ends up with
        // one object.
        e.ao = {ObjectRef(make()), ObjectRef()};
    }
};

TEST_F(ReflectionTest, AttributesListOwnEntriesBeforeTheBaseAndOwnNamesHideBaseNames) {
    ScriptInterfaceBase* si = factory.getScriptInterface("Everything");
    ASSERT_NE(si, nullptr);
    // 20 attributes from ATTR plus plain and readOnly make 22. The two from the base follow at
    // indexes 22 and 23, so 24 is the first index without an attribute.
    EXPECT_EQ(factory.getAttributeCount("Everything"), 22u + 2u);
    EXPECT_EQ(factory.getAttribute("Everything", 22u)->getName(), "ClassName");
    EXPECT_EQ(factory.getAttribute("Everything", 23u)->getName(), "ObjectName");
    EXPECT_EQ(factory.getAttribute("Everything", 24u), nullptr);
    EXPECT_EQ(factory.getAttribute("Everything", 0u)->getName(), "i");
    EXPECT_EQ(factory.getAttribute("Unknown", 0u), nullptr);
    EXPECT_EQ(factory.getAttributeCount("Unknown"), 0u);
    // An inherited attribute is the same accessor object in both classes, not a copy, so the
    // pointers match.
    EXPECT_EQ(factory.getAttribute("Everything", "ObjectName"), factory.getAttribute("TestObject", "ObjectName"));
    EXPECT_EQ(factory.getAttribute("Everything", "objectname"), nullptr);
    EXPECT_EQ(factory.getAttribute("Everything", nullptr), nullptr);
    EXPECT_EQ(factory.getCommandCount("Everything"), 0u);
    // The resource interfaces add nothing to the root's two attributes.
    ScriptInterfaceBase* resource = l3Resource_ScriptInterface::instance();
    EXPECT_EQ(resource->getAttributeCount(), 2u);
    EXPECT_EQ(resource->getAttributeByIndex(1)->getName(), "ObjectName");
    EXPECT_EQ(resource->getAttributeByName("ClassName"), l3Object_ScriptInterface::instance()->getAttributeByIndex(0));

    // An array has a type code of its own but reports the type name of its elements: as is 14 and
    // ao is 21, yet their names are string and l3Object.
    const struct {
        const char* name;
        int32_t type;
        const char* typeName;
    } types[] = {{"i", 2, "int"},         {"f", 3, "float"},   {"s", 4, "string"},     {"v3", 6, "vec3"},
                 {"m4", 10, "mat44"},     {"o", 11, "l3Object"}, {"as", 14, "string"}, {"av4", 17, "vec4"},
                 {"ao", 21, "l3Object"}, {"ClassName", 4, "string"}};
    for (const auto& t : types) {
        AttribAccessorBase* a = factory.getAttribute("Everything", t.name);
        ASSERT_NE(a, nullptr) << t.name;
        EXPECT_EQ(a->getType(), t.type) << t.name;
        EXPECT_EQ(a->getTypeName(), t.typeName) << t.name;
    }
    AttribAccessorBase* readOnly = factory.getAttribute("Everything", "readOnly");
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_FALSE(readOnly->isPersistent());
    EXPECT_FALSE(readOnly->hasDefault());
    EXPECT_TRUE(factory.getAttribute("Everything", "i")->hasDefault());
}

TEST_F(ReflectionTest, AttributesByNameReadAndWriteThroughValuesAndRefuseOtherTypes) {
    Everything* e = makeEverything();
    ObjectRef hold(e);
    // The argument stack must be back at this depth at the end, after the refused calls as well as
    // the good ones.
    const size_t depth = expStackSize();
    Value v;
    ASSERT_TRUE(l3Kernel_GetObjectAttribute(e, "ClassName", v));
    EXPECT_EQ(*v.get<std::string>(), "Everything");
    EXPECT_FALSE(l3Kernel_GetObjectAttribute(e, "nope", v));

    Value three(int32_t(3));
    EXPECT_TRUE(l3Kernel_SetObjectAttribute(e, "i", three));
    EXPECT_EQ(e->i, 3);
    Value asFloat(3.5f);
    // A float is not converted to an int: the call by name and the call by accessor both fail, and
    // i keeps its 3.
    EXPECT_FALSE(l3Kernel_SetObjectAttribute(e, "i", asFloat));
    EXPECT_FALSE(l3Kernel_SetAttribute(e, factory.getAttribute("Everything", "i"), asFloat));
    EXPECT_EQ(e->i, 3);
    // A read-only attribute ignores the set.
    Value other(int32_t(1));
    EXPECT_TRUE(l3Kernel_SetObjectAttribute(e, "readOnly", other));
    ASSERT_TRUE(l3Kernel_GetObjectAttribute(e, "readOnly", v));
    EXPECT_EQ(*v.get<int32_t>(), 77);

    // An object attribute refuses an object of another class than its own.
    AttribAccessorBase* onTest = factory.getAttribute("Everything", "i");
    ScopedLogCapture capture;
    TestObject* stranger = make();
    // The int fits the attribute's type, so it is the object's class that causes the refusal. The
    // call still returns true; the refusal shows in the log.
    EXPECT_TRUE(l3Kernel_SetAttribute(stranger, onTest, three));
    EXPECT_EQ(capture.count("[AttribAccessor::set] i: refused"), 1);

    Value def;
    EXPECT_TRUE(l3Kernel_GetClassAttributeDefault("Everything", "s", def));
    EXPECT_EQ(*def.get<std::string>(), "dflt");
    // False both for an attribute without a default and for a class that is not registered.
    EXPECT_FALSE(l3Kernel_GetClassAttributeDefault("Everything", "plain", def));
    EXPECT_FALSE(l3Kernel_GetClassAttributeDefault("Unknown", "s", def));
    EXPECT_EQ(expStackSize(), depth);
}

TEST_F(ReflectionTest, ObjectNameRenamesThroughTheFactory) {
    TestObject* a = make("a");
    make("b");
    Value name("b");
    // The second object already has this name. The set still returns true, so the caller has to
    // read the last error to learn that the rename failed: 1 here, and 0 again after the rename to
    // c.
    EXPECT_TRUE(l3Kernel_SetObjectAttribute(a, "ObjectName", name));
    EXPECT_EQ(l3Kernel_GetLastError(), 1);
    EXPECT_STREQ(a->getObjectName(), "a");
    name = Value("c");
    EXPECT_TRUE(l3Kernel_SetObjectAttribute(a, "ObjectName", name));
    EXPECT_EQ(l3Kernel_GetLastError(), 0);
    EXPECT_EQ(factory.findObject("c"), a);
}

TEST_F(ReflectionTest, SavingMatchesTheGoldenFileAndLoadsBack) {
    Everything* e = makeEverything();
    ObjectRef hold(e);
    fill(*e);
    TiXmlElement saved("node");
    ASSERT_TRUE(e->save(&saved));
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    saved.Accept(&printer);

    std::string golden;
    {
        // The golden file is parsed and printed with the same settings as the saved element, so
        // its own line breaks and indents do not count. Starting at the root also leaves out an
        // XML declaration.
        TiXmlDocument document;
        ASSERT_TRUE(document.LoadFile(ferro::test::dataPath("kernel/data/everything.xml").string().c_str()));
        TiXmlPrinter goldenPrinter;
        goldenPrinter.SetIndent("  ");
        document.RootElement()->Accept(&goldenPrinter);
        golden = goldenPrinter.Str();
    }
    EXPECT_EQ(printer.Str(), golden);

    Everything* copy = makeEverything();
    ObjectRef holdCopy(copy);
    ASSERT_TRUE(copy->load(&saved));
    Value a, b;
    for (uint32_t i = 0; i < factory.getAttributeCount("Everything"); ++i) {
        const std::string name = factory.getAttribute("Everything", i)->getName();
        // Objects compare by identity and come back as new ones, so o and ao cannot match; plain
        // is not saved at all.
        if (name == "o" || name == "ao" || name == "plain") continue;
        ASSERT_TRUE(l3Kernel_GetObjectAttribute(e, name.c_str(), a));
        ASSERT_TRUE(l3Kernel_GetObjectAttribute(copy, name.c_str(), b));
        EXPECT_TRUE(a.equals(b)) << name;
    }
    // Objects come back as new objects of the saved class.
    ASSERT_TRUE(copy->o);
    EXPECT_NE(copy->o.get(), e->o.get());
    EXPECT_STREQ(copy->o->getClassName(), "TestObject");
    ASSERT_EQ(copy->ao.size(), 1u);
}

TEST_F(ReflectionTest, ScalarsEqualToTheirDefaultsAreLeftOut) {
    Everything* e = makeEverything();
    ObjectRef hold(e);
    // With these three set, each persistent attribute of the class equals its default, and nothing
    // but the class name is written.
    e->i = 7;
    e->f = 0.5f;
    e->s = "dflt";
    TiXmlElement saved("node");
    e->save(&saved);
    TiXmlPrinter printer;
    saved.Accept(&printer);
    EXPECT_EQ(std::string(printer.CStr()), "<node class=\"Everything\" />\n");

    e->i = 8;
    e->setObjectName("n");
    TiXmlElement changed("node");
    e->save(&changed);
    TiXmlPrinter again;
    changed.Accept(&again);
    // The object's name appears twice: as name, next to the class, and as the ObjectName
    // attribute, which comes last because base attributes follow the class's own.
    EXPECT_EQ(std::string(again.CStr()), "<node class=\"Everything\" name=\"n\" i=\"8\" ObjectName=\"n\" />\n");
}

TEST_F(ReflectionTest, LoadingTakesWhatTheTextHoldsAndSkipsWhatItCannotRead) {
    Everything* e = makeEverything();
    ObjectRef hold(e);
    TiXmlDocument document;
    // A number is read up to the first character that does not belong to it, so 12abc gives 12. In
    // the int array an element without a value repeats the number before it, giving 3, 3, 5, while
    // the string, vec3 and object arrays drop such an element. A class that is not registered
    // leaves o null.
    document.Parse(R"(<node i="12abc" v3="4.5" m3="1, 2,3,4,5,6,7,8,9"
        m4="0000803F0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        v4=" 1 ,2">
      <o class="NotRegistered"/>
      <ai value="3"/><ai/><ai value="5"/>
      <as/><as value="x"/>
      <av3 value="1,2,3"/><av3/>
      <ao/><ao class="TestObject"/>
    </node>)");
    ASSERT_FALSE(document.Error());
    // Set beforehand so that a matrix left alone can be told from one that was overwritten.
    e->m4 = floats<mat44>({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2});
    e->load(document.RootElement());
    EXPECT_EQ(e->i, 12);
    EXPECT_EQ(floatsOf(e->v3)[0], 4.5f);
    // Text and storage order are transposed: the number at row r, column c of the text ends at
    // index 3 * c + r. The 4 is at row 1, column 0 and so lands at index 1.
    EXPECT_TRUE(elementEquals(e->m3, floats<mat33>({1, 4, 7, 2, 5, 8, 3, 6, 9})));
    // Upper-case hex digits are not read: the matrix stays as it was.
    EXPECT_EQ(floatsOf(e->m4)[0], 2.0f);
    // A blank before the comma stops the numbers after the first.
    EXPECT_EQ(floatsOf(e->v4)[0], 1.0f);
    EXPECT_FALSE(e->o);
    EXPECT_EQ(e->ai, (IntArray{3, 3, 5}));
    EXPECT_EQ(e->as, (StringArray{"x"}));
    EXPECT_EQ(e->av3.size(), 1u);
    ASSERT_EQ(e->ao.size(), 1u);
    EXPECT_STREQ(e->ao[0]->getClassName(), "TestObject");
}

TEST_F(ReflectionTest, CyclesAndEndlessNestingStopAtAFixedDepth) {
    Everything* a = makeEverything();
    Everything* b = makeEverything();
    ObjectRef hold(a);
    // Each object now holds a reference to the other, so a save that followed the links without a
    // limit would never end.
    a->o = ObjectRef(b);
    b->o = ObjectRef(a);
    ScopedLogCapture capture;
    TiXmlElement saved("node");
    a->save(&saved);
    EXPECT_EQ(capture.count("[l3Object::save] objects nested deeper than 64 levels are left out."), 1);
    b->o = nullptr;  // break the cycle so both can go

    // The saved chain loads back as it was written.
    Everything* loaded = makeEverything();
    ObjectRef holdLoaded(loaded);
    loaded->load(&saved);
    int depth = 0;
    // Counts the links down from the top object. Each step reaches a separate object, since
    // loading rebuilds a chain and not the cycle.
    for (Everything* e = loaded; e && e->o; e = dynamic_cast<Everything*>(e->o.get())) ++depth;
    EXPECT_EQ(depth, 63);  // the top object and 63 nested ones were written
}
