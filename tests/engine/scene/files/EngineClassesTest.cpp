/*
 * Tests the fixed table that ties engine class names to a create function, a destroy function and
 * a script interface, and the accessors that expose plain node members as attributes. Rows are
 * filled by name first; registerEngineClasses then passes them to the kernel's object factory,
 * from which make<> builds objects by name. The accessor test does not go through the factory: it
 * drives the accessors directly over the kernel's argument stack.
 */
#include "engine/scene/files/EngineClasses.h"

#include <string>
#include <vector>

#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/view/View.h"
#include "kernel/objects/Value.h"

namespace ferro::test {
namespace {

class EngineClassTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        fillSceneEngineClasses();
    }
};

// A stand-in for the node library's "Nconstpos": a transform registered
// with its ancestor's interface.
class StandInConstpos : public Ntransform {};

// Pins rows by index as well as by name, so inserting or reordering rows fails here even when
// lookup by name still works.
TEST_F(EngineClassTest, TheTableKeepsItsRowsAndThisLibraryFillsItsOwn) {
    const EngineClassEntry* table = engineClassTable();
    EXPECT_STREQ(table[0].className, "Skin");
    EXPECT_STREQ(table[4].className, "View");
    EXPECT_STREQ(table[75].className, "landscape::Terrain");
    EXPECT_STREQ(table[118].className, "Nsceneloadhelper");
    EXPECT_STREQ(table[kEngineClassCount - 1].className, "PostEffectInvertColor");
    EXPECT_FALSE(setEngineClassRow("NotInTheTable", &createEngineObject<Group>, &destroyEngineObject<Group>,
                                   Group::Group_ScriptInterface::instance()));
    // A row also needs a script interface: passing null must be answered with false.
    EXPECT_FALSE(setEngineClassRow("Nwater", &createEngineObject<Group>, &destroyEngineObject<Group>, nullptr));

    // The check goes one way: each listed name must be absent from the missing rows, while other
    // rows may still be unfilled.
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* filled :
         {"View", "Group", "Ntransform", "Path", "CameraPath", "SceneResource", "Channel", "Ipolf", "Ipol3f", "Ipol4f",
          "Nlevelconfig", "NSpeedUp", "Nworld", "CoreDrawable", "SimpleModel", "KeyframeModel", "CoreDrawableKeyframe",
          "CoreNKeyAni", "Skin", "Skin2", "sndBuffer", "sndSource", "PostEffectGray", "PostEffectEmboss",
          "PostEffectMosaic", "PostEffectSmooth", "PostEffectSharpen", "PostEffectWaterColor", "PostEffectInvertColor"})
        EXPECT_EQ(std::find(missing.begin(), missing.end(), filled), missing.end()) << filled;
}

TEST_F(EngineClassTest, CreateAndDestroyByNameAndAWrongRowNeverDeletes) {
    registerEngineClasses();
    auto view = make<View>("View");
    ASSERT_NE(view.get(), nullptr);
    auto resource = make<SceneResource>("SceneResource");
    ASSERT_NE(resource.get(), nullptr);

    // The group lives on the stack, so a destroy function that deleted without checking the type
    // first would free memory that never came from new.
    Group group;
    destroyEngineObject<Ntransform>(&group);  // not an Ntransform: left alone
    group.setNodeColorRGB(0.5f, 0.5f, 0.5f);  // still a live object (the sanitizer would see a deleted one)
    kernel::l3Object* made = createEngineObject<Ntransform>();
    ASSERT_NE(dynamic_cast<Ntransform*>(made), nullptr);
    destroyEngineObject<Ntransform>(made);
}

TEST_F(EngineClassTest, ASecondRegistrationKeepsTheFirstRecords) {
    registerEngineClasses();
    // The interface pointer identifies the factory's record; comparing it after the second
    // registration shows whether the record was replaced.
    auto* before = server->getFactory()->getScriptInterface("Group");
    setEngineClassRow("Group", &createEngineObject<Ntransform>, &destroyEngineObject<Ntransform>,
                      Ntransform::Ntransform_ScriptInterface::instance());
    registerEngineClasses();
    EXPECT_EQ(server->getFactory()->getScriptInterface("Group"), before);
    // Changing the row must not reach the factory either: the name still builds with the create
    // function registered first.
    auto group = make<Node>("Group");
    EXPECT_EQ(dynamic_cast<Ntransform*>(group.get()), nullptr);
    // The Group row still holds the Ntransform functions, so the library's own rows are put back.
    fillSceneEngineClasses();
}

// An interface lists its own attributes before its ancestor's. Here "matrix" is index 0 and Node's
// 13 follow, which makes 14, so Node's attribute i is found at i + 1 and its last two land at 12
// and 13.
TEST_F(EngineClassTest, ARowWithAnAncestorsInterfaceShowsExactlyTheAncestorsAttributes) {
    ASSERT_TRUE(setEngineClass<StandInConstpos>("Nconstpos", Ntransform::Ntransform_ScriptInterface::instance()));
    registerEngineClasses();
    const uint32_t count = kernel::l3Kernel_GetClassAttributeCount("Nconstpos");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.emplace_back(kernel::l3Kernel_GetClassAttributeName("Nconstpos", i));
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.front(), "matrix");
    EXPECT_EQ(kernel::l3Kernel_GetClassAttributeCount("Node"), 13u);
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_EQ(names[i + 1], kernel::l3Kernel_GetClassAttributeName("Node", i)) << i;
    EXPECT_EQ(names[12], "ClassName");
    EXPECT_EQ(names[13], "ObjectName");
}

struct Tuned : Node {
    int32_t count = 3;
    float weight = 0.5f;
    bool visible = true;
    vec3 offset{1, 2, 3};
    vec4 tint{1, 1, 1, 1};
};

// The caller pushes the address of the input value first and that of the result slot second. set
// reads the former, get writes the latter, and the caller pops both, so the locals must stay alive
// until the pop.
TEST_F(EngineClassTest, MemberEntriesGoThroughTheArgumentStack) {
    NodeMemberAttribAcccessor<Tuned, int32_t> count("count", &Tuned::count, 3);
    NodeMemberAttribAcccessor<Tuned, float> weight("weight", &Tuned::weight, 0.5f);
    NodeMemberAttribAcccessor<Tuned, bool> visible("visible", &Tuned::visible, true);
    NodeMemberAttribAcccessor<Tuned, vec3> offset("offset", &Tuned::offset, vec3(1, 2, 3));
    NodeMemberAttribAcccessor<Tuned, vec4> tint("tint", &Tuned::tint, vec4(1, 1, 1, 1), "color");
    EXPECT_EQ(count.getType(), kernel::VT_INT);
    EXPECT_EQ(weight.getType(), kernel::VT_FLOAT);
    // A bool is exposed as an int, which is why the visible check below uses int32_t slots.
    EXPECT_EQ(visible.getType(), kernel::VT_INT);
    EXPECT_EQ(offset.getType(), kernel::VT_VEC3);
    EXPECT_EQ(tint.getType(), kernel::VT_VEC4);
    EXPECT_EQ(tint.getHint(), "color");
    EXPECT_TRUE(count.getTypeName().empty());
    // The list type is spelled out because the two accessors are different template instances and
    // meet only in their base class.
    for (kernel::AttribAccessorBase* entry : std::initializer_list<kernel::AttribAccessorBase*>{&count, &tint}) {
        EXPECT_FALSE(entry->isReadOnly());
        EXPECT_TRUE(entry->isPersistent());
        EXPECT_TRUE(entry->hasDefault());
    }

    Tuned node;
    int32_t result = 0, value = 42;
    kernel::expStackPush(&value);
    kernel::expStackPush(&result);
    count.set(&node);
    count.get(&node);
    kernel::expStackPop(2);
    EXPECT_EQ(node.count, 42);
    EXPECT_EQ(result, 42);

    vec3 newOffset(7, 8, 9), readOffset(0, 0, 0);
    kernel::expStackPush(&newOffset);
    kernel::expStackPush(&readOffset);
    offset.set(&node);
    offset.get(&node);
    // getDefault writes to the same result slot as get. The slot held 7 from get and now holds the
    // default (1, 2, 3), while the node keeps 9 in its last component.
    EXPECT_TRUE(offset.getDefault());
    kernel::expStackPop(2);
    EXPECT_FLOAT_EQ(node.offset[2], 9.0f);
    EXPECT_FLOAT_EQ(readOffset[0], 1.0f) << "the default overwrote the slot last";

    // readBack starts at 5 so that a get which wrote nothing could not pass for false.
    int32_t off = 0, readBack = 5;
    kernel::expStackPush(&off);
    kernel::expStackPush(&readBack);
    visible.set(&node);
    visible.get(&node);
    kernel::expStackPop(2);
    EXPECT_FALSE(node.visible);
    EXPECT_EQ(readBack, 0);

    Group other;  // not a Tuned: nothing is written
    kernel::expStackPush(&value);
    kernel::expStackPush(&result);
    count.set(&other);
    kernel::expStackPop(2);
}

}  // namespace
}  // namespace ferro::test
