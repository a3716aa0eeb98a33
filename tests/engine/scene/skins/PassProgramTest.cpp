// The parameters a pass hands a GPU program, recorded by a stand-in program:
// each semantic code's value, node attribute lists with missing entries,
// and codes the pass does not know left alone.
#include "engine/scene/MaterialTestSupport.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/ScriptInterface.h"

namespace ferro::test {
namespace {

// Checks the values a pass computes for a program's constants, without compiling or drawing
// anything. Each test registers constants that pair a name with a semantic code, sets up the
// device, node or shadow manager the value comes from, and calls bindProgramParameters. The
// overridden setters store what arrives as floats under the constant's name, where the test
// compares it. A name the pass never sets gets no entry. Binding again replaces the earlier
// values, so one program can serve several steps of a test.
class RecordingProgram : public glrender::GPUProgram2 {
public:
    void add(const std::string& name, int32_t code, const std::string& extra = "", int32_t count = 0) {
        addConstantDef(name.c_str(), code, extra.c_str(), count, 0);
    }
    // Stored as a single float, so integer and float constants are compared through the same map.
    void SetInt(const char* name, int32_t value) override { floats[name] = {static_cast<float>(value)}; }
    // The count is in floats, not vectors: five vec4 entries arrive as 20.
    void SetFloatArray(const char* name, const float* values, uint32_t count) override {
        floats[name].assign(values, values + count);
    }
    void SetMatrix(const char* name, const float* matrix) override { floats[name].assign(matrix, matrix + 16); }
    // Here the count is in matrices, of 16 floats each.
    void SetMatrixArray(const char* name, const float* m, uint32_t count) override {
        floats[name].assign(m, m + 16 * count);
    }
    std::map<std::string, std::vector<float>> floats;
};

// A node with a list attribute.
class ListNode : public Node {
public:
    kernel::Vec4Array getList() const { return list; }
    void setList(const kernel::Vec4Array& value) { list = value; }
    kernel::Vec4Array list;
};

class ListNodeInterface : public kernel::ClassScriptInterface {
public:
    // Node's own interface is the parent, so the list attribute adds to the attributes of Node.
    ListNodeInterface() : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
        // This attribute name is what a constant's extra string has to match for the pass to find
        // the list.
        addAttribute(new kernel::PersistentAttribAccessor<ListNode, kernel::Vec4Array, const kernel::Vec4Array&>(
            "offsets", &ListNode::setList, &ListNode::getList, kernel::Vec4Array()));
    }
};

class PassProgramTest : public MaterialTest {};

TEST_F(PassProgramTest, EveryCodeGetsItsValue) {
    // Static because the registration is given its address, which must stay valid after this test
    // returns.
    static ListNodeInterface listInterface;
    kernel::l3Kernel_RegisterClass("ListNode", &createStub<ListNode>, &destroyStub<ListNode>, &listInterface);
    auto node = make<ListNode>("ListNode");
    ASSERT_TRUE(node);
    math::vec4 a, b, c;
    // The three vectors hold 1 to 4, 5 to 8 and 9 to 12, so a misplaced entry shows up in the
    // expected list.
    for (int i = 0; i < 4; ++i) a.m[i] = 1.0f + i, b.m[i] = 5.0f + i, c.m[i] = 9.0f + i;
    node->list = {a, b, c};

    Pass2 pass;
    pass.device = device.get();
    pass._Material._fShiness = 7.0f;
    pass._Material._Diffuse[0] = 0.25f;
    glrender::LightDesc point;
    point.type = 1;
    // The index matters: the light is replaced through GetLight(1) further down.
    ASSERT_EQ(device->AddLight(&point), 1);

    RecordingProgram program;
    program.add("world", 0);
    program.add("shine", 33);
    program.add("diffuse", 30);
    program.add("lightDir", 42);
    // Asks for five vectors although the node's list has three, to show how the rest are filled.
    program.add("offsets", 69, "offsets", 5);
    program.add("missing", 69, "nothing", 5);
    program.add("time", 70);
    program.add("unknown", 999);
    RenderItem item;
    const mat44 world = translation(1, 2, 3);
    item.world = &world;
    item.node.reset(node.get());
    pass.bindProgramParameters(program, item);

    EXPECT_EQ(program.floats["world"], std::vector<float>(world.m, world.m + 16));
    EXPECT_EQ(program.floats["shine"], std::vector<float>{7.0f});
    EXPECT_EQ(program.floats["diffuse"], (std::vector<float>{0.25f, 1, 1, 1}));
    // A light of type 1 gives a fixed direction here, whose y changes sign with the front face.
    const float y = device->GetFrontFace() == 0 ? -0.2f : 0.2f;
    EXPECT_EQ(program.floats["lightDir"], (std::vector<float>{0.0f, y, 0.0f}));
    // The three list entries give 12 floats, and the two missing ones are filled with (1, 0, 0, 0)
    // each, making 20.
    EXPECT_EQ(program.floats["offsets"],
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 0, 0, 0, 1, 0, 0, 0}));
    // Looked up with count(), since operator[] would itself create the entry.
    EXPECT_EQ(program.floats.count("missing"), 0u);
    EXPECT_EQ(program.floats.count("unknown"), 0u);
    // Only the size is checked, because the value depends on the clock.
    EXPECT_EQ(program.floats["time"].size(), 1u);

    // A directional light gives its reversed direction.
    glrender::LightDesc sun;
    sun.type = 3;
    sun.direction[0] = 0.0f, sun.direction[1] = -1.0f, sun.direction[2] = 0.0f;
    ASSERT_NE(device->GetLight(1), nullptr);
    *device->GetLight(1) = sun;
    pass.bindProgramParameters(program, item);
    // The direction (0, -1, 0) reversed is (0, 1, 0); front face 0 then turns its y to -1.
    EXPECT_EQ(program.floats["lightDir"], (std::vector<float>{0.0f, device->GetFrontFace() == 0 ? -1.0f : 1.0f, 0.0f}));
}

// The user clip plane reaches the program in view space, normalised; zero
// while the plane is off.
TEST_F(PassProgramTest, ClipPlaneInViewSpace) {
    Pass2 pass;
    pass.device = device.get();
    math::mat44 view;
    device->GetTransform(7, view);
    // With an identity view the plane is the same in view space, so the expected numbers show the
    // normalising alone.
    ASSERT_EQ(std::vector<float>(view.m, view.m + 16), std::vector<float>(math::mat44::identity44().m, math::mat44::identity44().m + 16));
    RecordingProgram program;
    program.add("clip", 108);
    RenderItem item;
    device->clip[0] = 0.0f, device->clip[1] = 2.0f, device->clip[2] = 0.0f, device->clip[3] = -4.0f;
    pass.bindProgramParameters(program, item);
    // The plane is already set but not enabled, so zeros must arrive instead of its values.
    EXPECT_EQ(program.floats["clip"], (std::vector<float>{0, 0, 0, 0}));
    device->clipEnabled = true;
    pass.bindProgramParameters(program, item);
    // The normal (0, 2, 0) has length 2, and all four numbers are divided by it: -4 becomes -2.
    EXPECT_EQ(program.floats["clip"], (std::vector<float>{0, 1, 0, -2}));
}

// The device's wind (as a level configuration's queue leaves it) reaches
// programs as direction x, strength, direction z, frequency.
TEST_F(PassProgramTest, WindFromTheDevice) {
    Pass2 pass;
    pass.device = device.get();
    RecordingProgram program;
    program.add("wind", 109);
    const float frequency = device->GetWindFrequency(), strength = device->GetWindStrength();
    const float* was = device->GetWindDirection();
    // Copied by value, because the pointer may lead to the device's own storage, which the next
    // call changes.
    const math::vec3 direction(was[0], was[1], was[2]);
    device->SetWindDirection(math::vec3(0.6f, -0.3f, 0.8f));
    device->SetWindStrength(0.25f);
    device->SetWindFrequency(1.5f);
    RenderItem item;
    pass.bindProgramParameters(program, item);
    // The wind's y of -0.3 is not passed on; the strength takes its place.
    EXPECT_EQ(program.floats["wind"], (std::vector<float>{0.6f, 0.25f, 0.8f, 1.5f}));
    device->SetWindDirection(direction);
    device->SetWindStrength(strength);
    device->SetWindFrequency(frequency);
}

// Receivers get the first cascade's light matrix after their own world
// matrix, its y turned over with the winding, and the cascade ratios.
TEST_F(PassProgramTest, ShadowMatrixAndCascadeRatios) {
    Pass2 pass;
    pass.device = device.get();
    RecordingProgram program;
    program.add("light", 110);
    program.add("ratios", 111);
    RenderItem item;
    const mat44 world = translation(1, 2, 3);
    item.world = &world;
    ShadowManager& shadows = ShadowManager::getInstance();
    // The shadow manager is shared with other tests, so its splits are kept here and put back at
    // the end.
    const float splits[3] = {shadows.getSplit(0), shadows.getSplit(1), shadows.getSplit(2)};
    // Each comparison is 1 for a single index, which gives the splits 15, 80 and 300.
    for (int32_t i = 0; i < 3; ++i) shadows.setSplit(i, 15.0f * (i == 0) + 80.0f * (i == 1) + 300.0f * (i == 2));
    for (int32_t face : {0, 1}) {
        SCOPED_TRACE(face);
        device->SetFrontFace(face);
        pass.bindProgramParameters(program, item);
        // Whatever the manager's cameras last made of it: the world matrix
        // times the light matrix (row vectors), the light's second row
        // negated for face 0.
        math::mat44 light = shadows.getShadowMatrix(0);
        if (face == 0) {
            // Elements 4 to 6 are the first three of the second row; the fourth, element 7, keeps
            // its sign.
            for (int i = 4; i < 7; ++i) light.m[i] = -light.m[i];
        }
        std::vector<float> expected(16, 0.0f);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k) expected[size_t(r * 4 + c)] += world.m[r * 4 + k] * light.m[k * 4 + c];
        ASSERT_EQ(program.floats["light"].size(), 16u);
        // Compared with a tolerance, since the pass may round its sums differently from this loop.
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(program.floats["light"][i], expected[i], 1e-5f) << i;
        ASSERT_EQ(program.floats["ratios"].size(), 4u);
        // With splits 15, 80 and 300 these equal (80/15 - 1)/2, 15/80, (300/15 - 1)/2 and 15/300.
        // They do not depend on the front face.
        const float ratios[4] = {2.1666667f, 0.1875f, 9.5f, 0.05f};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(program.floats["ratios"][size_t(i)], ratios[i]);
    }
    for (int32_t i = 0; i < 3; ++i) shadows.setSplit(i, splits[i]);
}

}  // namespace
}  // namespace ferro::test
