// The water node on a real device: a surface whose depth rises along x,
// drawn with a blended water material over a red floor. Where the water is
// deeper its (white) vertex colour shows more and the floor less. The
// fixed-function stages take no constant colour without a texture, so the
// test's material draws the vertex colour; the water colour's way into the
// material is checked on the recording device.
#include <vector>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/nodes/water/Nwater.h"
#include "engine/nodes/water/WaterNodeClasses.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "engine/scene/view/WaterManager.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

constexpr int32_t kWaterSize = 32;

// A red floor at y = -1, drawn in its vertex colours.
class Floor : public Node {
public:
    Floor() {
        data.format = glrender::kStreamPosition | glrender::kStreamColor0;
        const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
        for (const auto& c : corners) {
            data.addVertex(c[0], -1.0f, c[1]);
            data.addColor(packColor(1, 0, 0, 1));
        }
        // Counter-clockwise seen from above.
        data.addIndices(std::vector<uint16_t>{0, 2, 1, 0, 3, 2}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
        setRefBound(Box{vec3(0, -1, 0), vec3(20, 0.01f, 20)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, &data, worldMatrix_, queue->getProjection(), this,
                    nullptr, 0);
    }
    RenderDatas data;
};

// Unlit and blended by the vertex's depth alpha.
constexpr const char* kWaterMaterials =
    "function createSkin2_Water()\n"
    "  local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
    "  p._bEnableLight = false p._bEnableZTest = false p._nCullMode = CULLMODE_NONE p._bEnableFog = false\n"
    "  p._bEnableAlphaBlend = true p._nSrcBlend = BLENDFUNC_SRCALPHA p._nDestBlend = BLENDFUNC_INV_SRCALPHA\n"
    "  p._nStageCount = 1\n"
    "  local s = p:getStage(0)\n"
    "  s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_DIFFUSE\n"
    "  s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE\n"
    "end\n";

class WaterNodeMesaTest : public EffectNodeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        registerRenderSubmission();
        fillWaterNodeEngineClasses();
        registerEngineClasses();
        kernel::l3Kernel_RegisterClass("Floor", &createStub<Floor>, &destroyStub<Floor>,
                                       Node::Node_ScriptInterface::instance());
        glrender::useDirect3D9 = GetParam();
        ASSERT_TRUE(lua()->DoString(kWaterMaterials));
        display = make<View>("View");
        ASSERT_TRUE(display->initGfx(kWaterSize, kWaterSize, 32, 24, 8, 0, "water", 0, 0));
        display->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        root = make<Group>("Group");
        display->setRootNodePtr(root.get());
        display->setClearColor(vec4(0, 0, 0, 1));
    }
    void TearDown() override {
        lua()->DoString("createSkin2_Water = nil");
        closeMesaView(display, root);
        EffectNodeTest::TearDown();
    }
    // One frame, bottom row first, red first.
    std::vector<uint8_t> frame() {
        display->frameBegin();
        display->frameClear();
        display->cullCameras(nullptr, nullptr);
        display->render(nullptr);
        std::vector<uint8_t> pixels(size_t(kWaterSize * kWaterSize * 4));
        glrender::IRenderDevice* d = display->getDevice();
        if (GetParam()) {
            display->frameEnd();
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kWaterSize, kWaterSize, 4, glrender::READTYPE_UINT8, pixels.data()));
        } else {
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kWaterSize, kWaterSize, 0, glrender::READTYPE_UINT8, pixels.data()));
            display->frameEnd();
        }
        return pixels;
    }
    utils::AutoRef<View> display;
    utils::AutoRef<Group> root;
};

TEST_P(WaterNodeMesaTest, DeeperWaterShowsMoreOfItsColourOverTheFloor) {
    std::string out;
    ASSERT_EQ(runProgram({findProgram("python3"), dataPath("engine/nodes/data/water_fixtures.py").string(),
                          dir.path().string(), "deepening.water"},
                         &out),
              0)
        << out;
    auto water = make<Nwater>("Nwater");
    water->setMesh("/game/deepening.water");
    root->addChild(make<Floor>("Floor").get());
    root->addChild(water.get());
    // Looking straight down on the surface (x 0..6, z 0..2).
    Camera& camera = display->getDefaultCamera();
    camera.lookAt(vec3(3, 10, 1), vec3(3, 0, 1), vec3(0, 0, -1));
    camera.setOrtho(-4, 4, -4, 4, 0.1f, 100.0f);
    // Frames until the file has loaded and the manager has given the
    // water its material (bounded).
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 200 && (!water->getWaterDatas().isBuilt() || !water->getWaterSkin()); ++i) frame();
    ASSERT_TRUE(water->getWaterDatas().isBuilt());
    ASSERT_NE(water->getWaterSkin(), nullptr);
    pixels = frame();
    // Columns of the vertices x = 0, 2, 4, 6 (alpha 0, 64, 128, 255), at
    // z = 1: the middle row.
    const int columns[4] = {4, 12, 20, 27};
    const int alpha[4] = {0, 64, 128, 255};
    for (int k = 0; k < 4; ++k) {
        const uint8_t* p = &pixels[size_t((16 * kWaterSize + columns[k]) * 4)];
        SCOPED_TRACE(k);
        EXPECT_NEAR(int(p[0]), 255, 3);
        EXPECT_NEAR(int(p[1]), alpha[k], 12);
        EXPECT_NEAR(int(p[2]), alpha[k], 12);
    }
    // Outside the water: the floor alone.
    EXPECT_NEAR(int(pixels[size_t((2 * kWaterSize + 16) * 4 + 1)]), 0, 3);
    root->removeAllChildren();
    WaterManager::getInstance().clear();
}

INSTANTIATE_TEST_SUITE_P(Devices, WaterNodeMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
