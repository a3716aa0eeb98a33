// The shadow manager on a recording device: cascade ratios, the light
// cameras' placement, the shadow material chosen for each kind of item, the
// maps and materials it builds and releases, and the view's calls into it.
#include <gtest/gtest.h>

#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "glrender/material/IShader.h"
#include "kernel/LogCapture.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {
namespace {

using ferro::test::DrawTest;

// Each shadow material marks its pass by a cull mode of its own.
constexpr const char* kShadowConstructors =
    "function createSkin2_ProjectShadowOpacity() vexel_load.skin2:addNewTech('default'):addPass()._nCullMode = 10 end\n"
    "function createSkin2_ProjectShadowCharacterGPU() vexel_load.skin2:addNewTech('default'):addPass()._nCullMode = 11 end\n"
    "function createSkin2_ProjectShadowAlphaTest() vexel_load.skin2:addNewTech('default'):addPass()._nCullMode = 12 end\n"
    "function createSkin2_ProjectShadowBBWindGrass() vexel_load.skin2:addNewTech('default'):addPass()._nCullMode = 13 end\n";

// Fixture for the shadow manager tests. Each test relies on Lua globals that build a shadow
// material whose first pass carries a cull mode from 10 to 13. The manager calls them during
// Initialize, and mark() reads the number back, so a test can tell which material was chosen
// without comparing pointers.
class Shadows : public DrawTest {
protected:
    // The constructors must exist before a test calls Initialize or the first enabled update,
    // because the manager looks them up by their global names at that moment.
    void SetUp() override {
        DrawTest::SetUp();
        ASSERT_TRUE(lua(kShadowConstructors));
    }
    // Sets all four globals to nil, including those a test has replaced, so that none is left
    // behind in the Lua state for a later test.
    void TearDown() override {
        lua("createSkin2_ProjectShadowOpacity = nil createSkin2_ProjectShadowCharacterGPU = nil "
            "createSkin2_ProjectShadowAlphaTest = nil createSkin2_ProjectShadowBBWindGrass = nil");
        DrawTest::TearDown();
    }
    static bool lua(const char* text) { return kernel::l3Kernel_GetLuaManager()->DoString(text); }
    // The cull mode that marks a shadow material, -1 for none, 0 for an
    // empty one.
    static int32_t mark(Skin2* skin) {
        if (skin == nullptr) return -1;
        // A skin without an active technique and one whose technique has no pass both end up as 0,
        // so 0 means the material exists but holds nothing to draw with.
        Technique2* technique = skin->activeTechnique;
        Pass2* pass = technique ? technique->getPass(0) : nullptr;
        return pass ? pass->_nCullMode : 0;
    }
    // Builds an item material of the given type and loads it before handing it out, since the
    // callers go straight to its activeTechnique. The caller must keep the returned reference for
    // as long as it uses the raw pointer.
    utils::AutoRef<Skin2> ready(const char* script, int32_t type) {
        utils::AutoRef<Skin2> skin = skin2(script, type);
        skin->loadAsync(nullptr);
        return skin;
    }
};

// With splits s0, s1 and s2 the expected values fit (s1 - s0) / (2 * s0), s0 / s1, (s2 - s0) / (2
// * s0) and s0 / s2. The defaults 15, 80 and 300 give 65 / 30 = 2.1667, 15 / 80 = 0.1875, 285 / 30
// = 9.5 and 15 / 300 = 0.05.
TEST_F(Shadows, CascadeRatiosFollowTheSplits) {
    ShadowManager manager;
    // The pointer is fetched once and read again after the splits change, so the manager has to
    // update the ratios in place and keep their storage where it is.
    const float* r = manager.getRatios();
    EXPECT_FLOAT_EQ(r[0], 2.1666667f);
    EXPECT_FLOAT_EQ(r[1], 0.1875f);
    EXPECT_FLOAT_EQ(r[2], 9.5f);
    EXPECT_FLOAT_EQ(r[3], 0.05f);
    // setSplit hands back the index it was given, even one out of range. With s0 = 20 and s2 = 420
    // the ratios become 60 / 40 = 1.5, 20 / 80 = 0.25, 400 / 40 = 10 and 20 / 420.
    EXPECT_EQ(manager.setSplit(0, 20.0f), 0);
    EXPECT_EQ(manager.setSplit(2, 420.0f), 2);
    EXPECT_EQ(manager.setSplit(3, 1.0f), 3);  // outside: nothing changes
    EXPECT_FLOAT_EQ(r[0], 1.5f);
    EXPECT_FLOAT_EQ(r[1], 0.25f);
    EXPECT_FLOAT_EQ(r[2], 10.0f);
    EXPECT_FLOAT_EQ(r[3], 20.0f / 420.0f);
    EXPECT_FLOAT_EQ(manager.getSplit(1), 80.0f);
}

TEST_F(Shadows, MaterialChoiceFollowsTheItemsMaterial) {
    ShadowManager manager;
    manager.Initialize(device.get());
    // Stops here if the constructors did not run, because the loop below dereferences the
    // technique and pass of all four materials. Index 3 is the wind grass material.
    ASSERT_EQ(mark(manager.getMaterial(3)), 13);

    auto program = make<ferro::test::StandInProgram>("StandInProgram");
    glrender::ITexture* cutOut = device->addTexture("leaf.dds");
    auto character = ready("vexel_load.skin2:addNewTech('default'):addPass()", 6);
    character->activeTechnique->getPass(0)->vertexProgram = program.get();
    // Has the same alpha test flag as the fence below but type 6, which shows that the flag alone
    // does not select the alpha test material: this one gets 10, the fence 12.
    auto plainCharacter = ready("vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaTest = true", 6);
    auto grass = ready("vexel_load.skin2:addNewTech('default'):addPass()", 10);
    grass->activeTechnique->getPass(0)->textures[0] = cutOut;
    auto fence = ready("vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaTest = true", 3);
    fence->activeTechnique->getPass(0)->textures[0] = cutOut;
    auto wall = ready("vexel_load.skin2:addNewTech('default'):addPass()", 3);
    // Type 10 would normally select 13, but there is no pass to take a texture from, so the choice
    // falls back to the opacity material.
    auto passless = ready("vexel_load.skin2:addNewTech('default')", 10);

    const struct {
        const char* what;
        Skin2* skin;
        int32_t expected;
        bool handsTexture;
    } cases[] = {
        {"no material", nullptr, 10, false},
        {"type 6 with a vertex program", character.get(), 11, false},
        {"type 6 alpha-tested, no program", plainCharacter.get(), 10, false},
        {"type 10", grass.get(), 13, true},
        {"other type, alpha-tested", fence.get(), 12, true},
        {"other type", wall.get(), 10, false},
        {"a technique without passes", passless.get(), 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The four shadow materials are shared by all cases, so a texture handed over earlier
        // would still sit in its pass. Clearing slot 0 first means that whatever is found there
        // afterwards came from this case.
        for (int32_t i = 0; i < 4; ++i) manager.getMaterial(i)->activeTechnique->getPass(0)->textures[0] = nullptr;
        Skin2* chosen = manager.getShadowSkin(c.skin);
        EXPECT_EQ(mark(chosen), c.expected);
        EXPECT_EQ(chosen->activeTechnique->getPass(0)->textures[0].get(), c.handsTexture ? cutOut : nullptr);
    }
}

// The alpha test material needs both an alpha-tested shader pass and a first layer map to cut out
// with. If either is absent the result is the opacity material, 10.
TEST_F(Shadows, OldStyleItemsUseTheAlphaTestMaterialOnlyWithACutOutLayer) {
    ShadowManager manager;
    manager.Initialize(device.get());
    glrender::IShader plain("plain", device.get());
    glrender::IShader tested("tested", device.get());
    plain.AddPass();
    tested.AddPass()->desc.SetAlphaTestEnable(true);
    glrender::ITexMap* map = device->AllocTexMap(0, "leafmap");
    ASSERT_NE(map, nullptr);
    glrender::TexMapGroup group;
    group.SetlayerCount(1);
    group.SetLayerMap(0, map);
    // Two different ways of having no layer: none is a vector without elements, while empty has
    // one element that is a null group and must not be dereferenced.
    const std::vector<glrender::TexMapGroup*> groups{&group}, none, empty{nullptr};
    EXPECT_EQ(mark(manager.getShadowSkinForShader(nullptr, groups)), 10);
    EXPECT_EQ(mark(manager.getShadowSkinForShader(&plain, groups)), 10);
    EXPECT_EQ(mark(manager.getShadowSkinForShader(&tested, none)), 10);
    EXPECT_EQ(mark(manager.getShadowSkinForShader(&tested, empty)), 10);
    Skin2* chosen = manager.getShadowSkinForShader(&tested, groups);
    EXPECT_EQ(mark(chosen), 12);
    // The old-style map wraps a texture, and it is that inner texture which goes into slot 0 of
    // the shadow pass.
    EXPECT_EQ(chosen->activeTechnique->getPass(0)->textures[0].get(), map->GetTexture());
}

TEST_F(Shadows, MapsAndMaterialsAreBuiltWithLoadingOffAndReleasedByClear) {
    // Runs with the setting on and off, so that the check after Initialize proves the previous
    // value is restored and not just forced to one of the two.
    for (bool async : {true, false}) {
        SCOPED_TRACE(async);
        kernel::l3Kernel_SetAsyncLoading(async);
        // Two kinds of bad constructor: one raises an error when called, the other does not exist.
        // Neither may stop Initialize from building the maps and the remaining materials.
        lua("createSkin2_ProjectShadowAlphaTest = function() error('broken') end "
            "createSkin2_ProjectShadowBBWindGrass = nil");
        ShadowManager manager;
        // The map size has to be set before Initialize, which creates the maps with it; the width
        // of 64 below comes from here.
        manager.mapSize = 64;
        ferro::test::ScopedLogCapture log;
        // Forgets textures made earlier, so that the count of 3 covers just the maps, one for each
        // cascade.
        device->made.clear();
        manager.Initialize(device.get());
        EXPECT_EQ(kernel::l3Kernel_IsAsyncLoading(), async);
        // Although two constructors are bad, this message is expected only once.
        EXPECT_EQ(log.count("[LUA]error occurred when call ShadowManager::Initialize."), 1);
        ASSERT_EQ(device->made.size(), 3u);
        for (const auto& made : device->made) {
            EXPECT_EQ(made.width, 64);
            EXPECT_EQ(made.format, 27);
            EXPECT_EQ(made.flags, 129u);
        }
        EXPECT_EQ(manager.getCamera(1).getItemFlags(), 4);
        EXPECT_EQ(manager.getCamera(1).getPassMask(), 4);
        // The failing and the missing constructor leave empty materials.
        EXPECT_EQ(mark(manager.getMaterial(2)), 0);
        EXPECT_EQ(mark(manager.getMaterial(3)), 0);
        EXPECT_EQ(manager.getMaterial(4), nullptr);

        const int releasedBefore = device->released;
        manager.setEnabled(true);
        manager.clear();
        EXPECT_FALSE(manager.isEnabled());
        EXPECT_EQ(device->released - releasedBefore, 3);
        EXPECT_EQ(manager.getMap(0), nullptr);
        EXPECT_EQ(manager.getMaterial(0), nullptr);
        // A null item normally gets the opacity material, but after clear there is none left to
        // give, so callers must be ready for null.
        EXPECT_EQ(manager.getShadowSkin(nullptr), nullptr);
        ASSERT_TRUE(lua(kShadowConstructors));
    }
    kernel::l3Kernel_SetAsyncLoading(false);
}

// A texture the factory made, so that its references are really counted
// (the device's own textures are not the factory's).
class CountedTexture : public ferro::test::NamedTexture {
public:
    CountedTexture() : NamedTexture("leaf.dds") {}
};

// A cut-out texture handed to a shadow or fogged material is held by the
// item's pass and by the material's pass: each holds one reference and
// hands it back once, so the count returns to where it started and the
// texture outlives whichever holder goes first.
TEST_F(Shadows, AHandedOverTextureIsCountedOncePerHolder) {
    ASSERT_TRUE(lua("function createSkin2_FoggedAlphaTest() vexel_load.skin2:addNewTech('default'):addPass() end"));
    kernel::l3Kernel_RegisterClass("CountedTexture", &ferro::test::createStub<CountedTexture>,
                                   &ferro::test::destroyStub<CountedTexture>,
                                   kernel::l3Object_ScriptInterface::instance());
    for (bool fogged : {false, true}) {
        SCOPED_TRACE(fogged);
        ShadowManager manager;
        manager.mapSize = 4;
        manager.Initialize(device.get());
        // The fogged variants live in a single shared instance, so any left from earlier are
        // dropped before references are counted.
        FoggedOptimize::getInstance().clear();
        auto held = make<glrender::ITexture>("CountedTexture");
        glrender::ITexture* leaf = held.get();
        // This baseline already includes the reference in held. The item's pass and the variant's
        // pass then add one each, which makes before + 2.
        const int32_t before = leaf->getRefCount();
        auto fence = ready("vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaTest = true", 3);
        fence->activeTechnique->getPass(0)->textures[0] = leaf;
        Skin2* variant = fogged ? FoggedOptimize::getInstance().getFoggedSkin(fence.get())
                                : manager.getShadowSkin(fence.get());
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->activeTechnique->getPass(0)->textures[0].get(), leaf);
        EXPECT_EQ(leaf->getRefCount(), before + 2);
        // Choosing again for the same item takes no further reference.
        if (fogged) FoggedOptimize::getInstance().getFoggedSkin(fence.get());
        else manager.getShadowSkin(fence.get());
        EXPECT_EQ(leaf->getRefCount(), before + 2);

        const int releasedBefore = device->released;
        // Dropping the item first leaves the variant as the only holder besides held; its texture
        // pointer must still be valid.
        fence = nullptr;
        EXPECT_EQ(leaf->getRefCount(), before + 1);
        EXPECT_EQ(variant->activeTechnique->getPass(0)->textures[0].get(), leaf);
        if (fogged) FoggedOptimize::getInstance().clear();
        else manager.clear();
        EXPECT_EQ(leaf->getRefCount(), before);
        // Each holder handed it back once; the map releases of the manager
        // come on top.
        EXPECT_EQ(device->released - releasedBefore, fogged ? 2 : 2 + 3);
        // In the fogged round this is the manager's first clear and releases its maps. In the
        // other round it is a second clear on an already emptied manager, which must do no harm.
        manager.clear();
    }
    lua("createSkin2_FoggedAlphaTest = nil");
}

// Adds nothing to View; it is registered below under a name of its own so that make can build it
// through the factory.
class ShadowView : public View {};

TEST_F(Shadows, LightCamerasFollowTheFirstDirectionalLight) {
    kernel::l3Kernel_RegisterClass("ShadowView", &ferro::test::createStub<ShadowView>,
                                   &ferro::test::destroyStub<ShadowView>, View::View_ScriptInterface::instance());
    auto view = make<ShadowView>("ShadowView");
    view->attach(device.get(), nullptr);
    ShadowManager manager;
    manager.mapSize = 16;
    glrender::LightDesc sun;
    sun.type = 3;
    sun.direction[0] = 0.0f, sun.direction[1] = -1.0f, sun.direction[2] = 0.0f;
    const int32_t handle = device->AddLight(&sun);
    ASSERT_EQ(handle, 1);

    // The maps are built by the first update that finds the manager enabled, not by setEnabled, so
    // an update while it is off must leave them null.
    manager.update(view.get(), nullptr);  // off: nothing happens
    EXPECT_EQ(manager.getMap(0), nullptr);

    manager.setEnabled(true);
    sceneSettings().eye = vec3(10.0f, 0.0f, 5.0f);
    manager.update(view.get(), nullptr);
    ASSERT_NE(manager.getMap(0), nullptr);
    // A reference into the manager's camera, not a copy. The translation sits in elements 12 to
    // 14: the focus (10, 0, 5) moved 200 against the light direction (0, -1, 0) gives (10, 200,
    // 5).
    const mat44& w = manager.getCamera(0).getMatrix();
    // Straight down: up is -x, the camera sits 200 above the focus.
    EXPECT_FLOAT_EQ(w.m[4], -1.0f);
    EXPECT_NEAR(w.m[5], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(w.m[12], 10.0f);
    EXPECT_FLOAT_EQ(w.m[13], 200.0f);
    EXPECT_FLOAT_EQ(w.m[14], 5.0f);
    // The focus lands in the middle of every cascade, a point one split
    // along the camera's first axis on its right edge.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The split is the half width of the cascade's box, so with the default 15 a point 15
        // units from the focus along the first axis must reach clip x = 1.
        const float s = manager.getSplit(i);
        const mat44& m = manager.getShadowMatrix(i);
        auto clip = [&](float x, float y, float z, int axis) {
            return x * m.m[axis] + y * m.m[4 + axis] + z * m.m[8 + axis] + m.m[12 + axis];
        };
        EXPECT_NEAR(clip(10.0f, 0.0f, 5.0f, 0), 0.0f, 1e-5f);
        EXPECT_NEAR(clip(10.0f, 0.0f, 5.0f, 1), 0.0f, 1e-5f);
        const float rx = w.m[0], ry = w.m[1], rz = w.m[2];
        EXPECT_NEAR(clip(10.0f + s * rx, s * ry, 5.0f + s * rz, 0), 1.0f, 1e-4f);
        // Side plane 0 passes through that edge, plane 1 through the other.
        const Plane* p = manager.getPlanes(i);
        // The edge point is taken at the camera's height; the side planes run along the light
        // direction, so the height makes no difference to them.
        const float ex = 10.0f + s * rx, ey = 200.0f + s * ry, ez = 5.0f + s * rz;
        EXPECT_NEAR(p[0].a * ex + p[0].b * ey + p[0].c * ez + p[0].d, 0.0f, 1e-3f);
        // Mirrors the edge point about the focus: 20 - ex is 10 - s * rx and 10 - ez is 5 - s *
        // rz. The height needs no mirroring, as the first axis is horizontal for a light pointing
        // straight down.
        EXPECT_NEAR(p[1].a * (20.0f - ex) + p[1].b * ey + p[1].c * (10.0f - ez) + p[1].d, 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(manager.getCamera(i).getRight(), s);
        EXPECT_FLOAT_EQ(manager.getCamera(i).getFar(), 700.0f);
    }

    // A light from the side keeps +y as up; a non-directional first light
    // leaves the last placement.
    sun.direction[0] = 1.0f, sun.direction[1] = 0.0f;
    device->SetLight(handle, &sun);
    manager.update(view.get(), nullptr);
    EXPECT_FLOAT_EQ(manager.getCamera(2).getMatrix().m[5], 1.0f);
    // This has to be a copy, because getMatrix returns a reference and the comparison after the
    // next update would otherwise compare the matrix with itself.
    const mat44 kept = manager.getCamera(2).getMatrix();
    sun.type = 1;
    device->SetLight(handle, &sun);
    sceneSettings().eye = vec3(99.0f, 0.0f, 0.0f);
    manager.update(view.get(), nullptr);
    EXPECT_EQ(manager.getCamera(2).getMatrix().m[12], kept.m[12]);
    // The focus follows the eye even when the light is not directional; only the camera placement
    // stays behind.
    EXPECT_FLOAT_EQ(manager.getFocus().m[0], 99.0f);
    manager.clear();
    EXPECT_EQ(manager.getMap(0), nullptr);
    // Enabled again, the next update builds maps and materials anew.
    const size_t madeBefore = device->made.size();
    // clear also switched the manager off, so without this call the update would build nothing.
    manager.setEnabled(true);
    manager.update(view.get(), nullptr);
    EXPECT_EQ(device->made.size(), madeBefore + 3);
    EXPECT_NE(manager.getMap(2), nullptr);
    EXPECT_EQ(mark(manager.getMaterial(3)), 13);
    manager.clear();
    view->attach(nullptr, nullptr);
}

}  // namespace
}  // namespace vexel::engine
