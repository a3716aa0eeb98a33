// A patch drawn by the real devices on Mesa and read back: the view culls
// it through a node, the patch queues itself with its splatting skin (test
// constructors that use only the light map) and draws its index list; the
// pixel at the projected patch centre has the light map's colour. Also the
// GPU constants a spy program receives when the patch draws with it.
#include <map>
#include <vector>

#include "PagedMesaSupport.h"
#include "engine/scene/skins/Pass2.h"
#include "glrender/d3d9/GPUProgram2.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

// The terrain's stand-in in the tree: culling it culls the patch.
class PatchNode : public Node {
public:
    void place(const PatchLg& patch) {
        const auto& b = patch.getBox();
        setRefBound(Box{vec3(b[0], b[1], b[2]), vec3(b[3], b[4], b[5])});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        if (patch) patch->cull(view, queue);
    }
    PatchLg* patch = nullptr;
};

// A child object that counts the culls it gets.
class CountingNode : public Node {
public:
    void standAt(const vec3& centre) {
        setRefBound(Box{centre, vec3(1, 1, 1)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object*, RenderQueue*) override { ++culled; }
    int culled = 0;
};

class LgSpyProgram : public glrender::GPUProgram2 {
public:
    void SetFloatArray(const char* name, const float* values, uint32_t count) override {
        constants[name] = std::vector<float>(values, values + count);
    }
    std::map<std::string, std::vector<float>> constants;
};

class PatchMesaTest : public PagedMesaFixture<PatchTest> {
protected:
    void SetUp() override {
        PagedMesaFixture<PatchTest>::SetUp();
        kernel::l3Kernel_RegisterClass("CountingNode", &createStub<CountingNode>, &destroyStub<CountingNode>,
                                       Node::Node_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("PatchNode", &createStub<PatchNode>, &destroyStub<PatchNode>,
                                       Node::Node_ScriptInterface::instance());
    }
    // One frame; the pixel at the centre.
    Rgba frame() { return drawFrame()[size_t(kSize / 2 * kSize + kSize / 2)]; }
};

TEST_P(PatchMesaTest, PatchCentreShowsTheLightMapAtFullAndCoarsestLevelWithItsObjectsCulled) {
    utils::AutoRef<PatchLg> patch = load(0, 0);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    ASSERT_NE(patch->getLightMap(), nullptr);
    auto node = make<PatchNode>("PatchNode");
    node->patch = patch.get();
    node->place(*patch);
    tree->addChild(node.get());
    // An object standing on the patch is culled with it.
    auto object = make<CountingNode>("CountingNode");
    object->standAt(vec3(32, 12.8f, 48));
    patch->getChildren()->addChild(object.get());
    // Looking straight down on the patch centre (32, 12.8, 48).
    scene->getDefaultCamera().lookAt(vec3(32, 100, 48), vec3(32, 12.8f, 48), vec3(0, 0, -1));

    // The light map and the skin may take a few frames.
    Rgba centre{};
    EXPECT_TRUE(eventually([&] {
        centre = frame();
        return near(centre, 200, 120, 40);
    }, std::chrono::seconds(20))) << centre;
    EXPECT_EQ(patch->getLevel(), 0);
    EXPECT_GT(object->culled, 0);
    int32_t count = 0;
    EXPECT_NE(patch->indexBuffer(scene->getDevice(), &count), nullptr);
    EXPECT_EQ(count, 6144);

    // Forced to level 5 the patch is two triangles, still covering its
    // centre.
    terrain.forced = 5;
    centre = frame();
    EXPECT_TRUE(near(centre, 200, 120, 40)) << centre;
    EXPECT_EQ(patch->getLevel(), 5);
    EXPECT_NE(patch->indexBuffer(scene->getDevice(), &count), nullptr);
    EXPECT_EQ(count, 6);

    // Turned away, the patch is culled: the clear colour.
    scene->getDefaultCamera().lookAt(vec3(32, 100, 48), vec3(32, 200, 48), vec3(0, 0, -1));
    const int culledBefore = object->culled;
    EXPECT_TRUE(near(frame(), 0, 0, 0));
    EXPECT_EQ(object->culled, culledBefore);
    patch->getChildren()->removeAllChildren();
    tree->removeAllChildren();
}

TEST_P(PatchMesaTest, ProgramOfThePassReceivesThePatchConstants) {
    utils::AutoRef<PatchLg> patch = load(-1, 0);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    LgSpyProgram spy;
    {
        Pass2 pass;
        pass.vertexProgram.reset(&spy);
        glrender::IRenderDevice* d = scene->getDevice();
        ASSERT_TRUE(d->BeginScene());
        patch->RenderRaw(d, &pass);
        d->EndScene();
        // A pass without a program draws without them.
        Pass2 plain;
        spy.constants.clear();
        ASSERT_TRUE(d->BeginScene());
        patch->RenderRaw(d, &plain);
        d->EndScene();
        EXPECT_TRUE(spy.constants.empty());
        patch->RenderRaw(d, &pass);
    }
    using V = std::vector<float>;
    const float sx = 1.0f / (32 * kScaleX), sz = 1.0f / (32 * kScaleZ);
    // Tiles 4, 8, 6 and 6 (inherited); patch x = -1 puts 1 in M[12].
    const std::map<std::string, V> expected = {
        {"vPosLeftTop", {-32 * kScaleX, 0, 0, 0}},
        {"vAlpha_Scale", {sx, sz}},
        {"vDetail0_Scale", {4 * sx, 4 * sz}},
        {"vDetail0_Offset", {0, 0}},
        {"vDetail1_Scale", {8 * sx, 8 * sz}},
        {"vDetail1_Offset", {8, 0}},
        {"vDetail2_Scale", {6 * sx, 6 * sz}},
        {"vDetail2_Offset", {6, 0}},
        {"vDetail3_Scale", {6 * sx, 6 * sz}},
        {"vDetail3_Offset", {6, 0}},
    };
    ASSERT_EQ(spy.constants.size(), expected.size());
    for (const auto& [name, values] : expected) {
        ASSERT_EQ(spy.constants.count(name), 1u) << name;
        const V& got = spy.constants.at(name);
        ASSERT_EQ(got.size(), values.size()) << name;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], values[i]) << name << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, PatchMesaTest, ::testing::Values(false, true), deviceName);

}  // namespace
}  // namespace ferro::test
