// A patch drawn by the real devices on Mesa and read back: the view culls
// it through a node, the patch queues itself with its splatting skin (test
// constructors that use only the light map) and draws its index list; the
// pixel at the projected patch centre has the light map's colour. Also the
// GPU constants a spy program receives when the patch draws with it.
#include <map>
#include <vector>

#include "PatchTestSupport.h"
#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/Pass2.h"
#include "engine/scene/View.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

struct Rgba {
    uint8_t r, g, b, a;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// Every layer count builds one unlit pass showing the light map (the last
// texture name).
constexpr const char* kLightMapOnly = R"(
for _, kind in ipairs({'D1', 'D2', 'D3', 'D4'}) do
  _G['createSkin2_Terrain' .. kind] = function(names, ...)
    local p = vexel_load.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false p._bEnableFog = false p._nCullMode = CULLMODE_NONE
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE
    local d = p:getTextureDef(0) d:addFile(names[#names]) d._bMipmap = false
  end
end
)";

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

class SpyProgram : public glrender::GPUProgram2 {
public:
    void SetFloatArray(const char* name, const float* values, uint32_t count) override {
        constants[name] = std::vector<float>(values, values + count);
    }
    std::map<std::string, std::vector<float>> constants;
};

// Parameter: true for the Direct3D 9 device.
class PatchMesaTest : public PatchTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        PatchTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = GetParam();
        kernel::l3Kernel_RegisterClass("CountingNode", &createStub<CountingNode>, &destroyStub<CountingNode>,
                                       Node::Node_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("PatchNode", &createStub<PatchNode>, &destroyStub<PatchNode>,
                                       Node::Node_ScriptInterface::instance());
        ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kLightMapOnly));
        scene = make<View>("View");
        ASSERT_TRUE(scene->initGfx(kSize, kSize, 32, 24, 8, 0, "patch", 0, 0));
        tree = make<Group>("Group");
        scene->setRootNodePtr(tree.get());
    }
    void TearDown() override {
        if (scene) {
            scene->getDefaultCamera().resetQueue();
            scene->setRootNodePtr(nullptr);
        }
        if (tree) tree->removeAllChildren();
        tree = nullptr;
        // The view's teardown frees the shared index arrays with the device.
        if (scene) scene->clear();
        EXPECT_EQ(PatchIndexCache::instance().size(), 0u);
        scene = nullptr;
        glrender::useDirect3D9 = true;
        PatchTest::TearDown();
    }
    // One frame; the pixel at the centre. The Direct3D 9 device reads its
    // back buffer after presenting, the OpenGL one before.
    Rgba frame() {
        std::vector<Rgba> pixels(size_t(kSize * kSize));
        glrender::IRenderDevice* d = scene->getDevice();
        kernel::l3Kernel_UpdateFrame();
        scene->setClearColor(vec4(0, 0, 0, 1));
        scene->frameBegin();
        scene->frameClear();
        scene->cullCameras(nullptr, nullptr);
        scene->render(nullptr);
        if (GetParam()) {
            scene->frameEnd();
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 4, glrender::READTYPE_UINT8, pixels.data()));
        } else {
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 0, glrender::READTYPE_UINT8, pixels.data()));
            scene->frameEnd();
        }
        return pixels[size_t(kSize / 2 * kSize + kSize / 2)];
    }
    static bool near(const Rgba& c, int r, int g, int b) {
        return std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2;
    }

    utils::AutoRef<View> scene;
    utils::AutoRef<Group> tree;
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
    SpyProgram spy;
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

INSTANTIATE_TEST_SUITE_P(Devices, PatchMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
