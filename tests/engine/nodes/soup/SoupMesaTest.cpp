// The polygon soup and the billboard grass drawn by both devices on Mesa and
// read back. The soup's quad (x and z 0..1 at y = 0), seen from above
// through an orthographic camera, fills the middle of the screen: with its
// own skin in the texture's two halves, with a scripted Skin2 in one flat
// colour. A grass quad becomes one billboard whose corners a tiny vertex
// program expands from texture set 1, so it faces the camera however the
// quad was modelled.
#include <cmath>
#include <vector>

#include "SoupTestSupport.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/nodes/HalvesTexture.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/SkinFiles.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

constexpr int32_t kSoupSize = 32;

class SoupMesaTest : public SoupTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SoupTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        registerRenderSubmission();
        glrender::useDirect3D9 = GetParam();
        display = make<View>("View");
        ASSERT_TRUE(display->initGfx(kSoupSize, kSoupSize, 32, 24, 8, 0, "soups", 0, 0));
        display->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        scene = make<Group>("Group");
        display->setRootNodePtr(scene.get());
        display->setClearColor(vec4(0, 0, 0, 1));
        // Straight down on x and z from -0.5 to 1.5, -z up on the screen.
        Camera& eye = display->getDefaultCamera();
        eye.lookAt(vec3(0.5f, 10, 0.5f), vec3(0.5f, 0, 0.5f), vec3(0, 0, -1));
        eye.setOrtho(-1, 1, -1, 1, 0.1f, 100.0f);
    }
    void TearDown() override {
        closeMesaView(display, scene);
        SoupTest::TearDown();
    }

    // "floor.skin" becomes the texture in two halves, left (200, 100, 50)
    // and right (50, 100, 200), on a shader that shows it as it is.
    void writeTexturedFloor() { writeHalvesSkin(dir.path(), "floor.skin", "textured", *display->getDevice()); }

    std::vector<FrameRgb> frame() { return renderAndReadBack(*display, GetParam(), kSoupSize, kSoupSize); }

    utils::AutoRef<View> display;
    utils::AutoRef<Group> scene;
};

// Pixels inside the square [from, to) of columns and rows (one pixel of
// margin kept on both sides) must match inner(x); those outside it by more
// than a pixel must be the black background.
template <class Inner>
void expectSquare(const std::vector<FrameRgb>& pixels, int from, int to, Inner inner) {
    int inside = 0, outside = 0;
    for (int y = 0; y < kSoupSize; ++y) {
        for (int x = 0; x < kSoupSize; ++x) {
            const FrameRgb c = pixels[size_t(y * kSoupSize + x)];
            if (x > from && x < to - 1 && y > from && y < to - 1) {
                const FrameRgb want = inner(x);
                EXPECT_TRUE(std::abs(c.r - want.r) < 3 && std::abs(c.g - want.g) < 3 && std::abs(c.b - want.b) < 3)
                    << x << "," << y << ": " << c.r << "," << c.g << "," << c.b;
                ++inside;
            } else if (x < from - 1 || x > to || y < from - 1 || y > to) {
                EXPECT_TRUE(c.r < 3 && c.g < 3 && c.b < 3) << x << "," << y;
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 150);
    EXPECT_GT(outside, 400);
}

TEST_P(SoupMesaTest, TheSoupShowsItsOwnSkinThenItsScriptedSkin2InTheQuadsScreenSquare) {
    ASSERT_NO_FATAL_FAILURE(writeTexturedFloor());
    auto soup = make<Npolygonsoup>("Npolygonsoup");
    soup->setFile("/game/soup_two.model");
    soup->setCollision(0);
    soup->setCullDistance(-1.0f);
    scene->addChild(soup.get());
    // The quad covers x and z 0..1: columns and rows 8 to 23 of 32. Frames
    // until the skin's texture has arrived (bounded).
    const FrameRgb left{200, 100, 50}, right{50, 100, 200};
    std::vector<FrameRgb> pixels;
    ASSERT_TRUE(eventually(
        [&] {
            kernel::l3Kernel_UpdateFrame();
            pixels = frame();
            const FrameRgb c = pixels[size_t(12 * kSoupSize + 10)];
            return c.r == left.r && c.g == left.g && c.b == left.b;
        },
        std::chrono::seconds(20)));
    // u runs along x: the texture's left half on the left.
    expectSquare(pixels, 8, 24, [&](int x) { return x < 16 ? left : right; });

    // An unlit pass that takes the diffuse colour: the model has no vertex
    // colours, so both devices draw it white.
    soup->setSkin2Names({"local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
                         "p._bEnableLight = false p._bEnableZTest = false p._nCullMode = CULLMODE_NONE\n"
                         "p._bEnableFog = false p._nStageCount = 1\n"
                         "local s = p:getStage(0)\n"
                         "s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_DIFFUSE\n"
                         "s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE\n"});
    pixels = frame();
    ASSERT_EQ(soup->getSkin2s().size(), 2u);
    expectSquare(pixels, 8, 24, [](int) { return FrameRgb{255, 255, 255}; });
}

// Moves each billboard vertex by its corner offset (texture set 1, x and y)
// in view space, so the quad faces the camera.
constexpr const char* kBillboardProgram = R"(
local p = vexel_load.gpuprogram2
p._nType = 0
p._sSyntaxCode = "hlsl"
p._sProfile = "vs_2_0"
p._sEntry = "VSMain"
p:addConstant("mWorldView", 18)
p:addConstant("mProjection", 10)
p._sSource = [[
float4x4 mWorldView;
float4x4 mProjection;
struct VOut { float4 pos : POSITION; float4 col : COLOR0; };
VOut VSMain(float3 pos : POSITION, float3 corner : TEXCOORD1) {
    VOut o;
    float4 v = mul(float4(pos, 1.0), mWorldView);
    v.xy += corner.xy;
    o.pos = mul(v, mProjection);
    o.col = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}
]]
)";

TEST_P(SoupMesaTest, ABillboardGrassQuadFacesTheCameraThroughItsVertexProgram) {
    write("billboard.lua", kBillboardProgram);
    // The blade stands in the x-y plane: seen from above it is edge-on.
    auto place = make<Ntransform>("Ntransform");
    mat44 at;
    at.setIdentity();
    at.m[12] = 0.5f;
    at.m[14] = 1.0f;
    place->setMatrix(at);
    scene->addChild(place.get());
    auto grass = make<Nbbgrass>("Nbbgrass");
    grass->setFile("/game/grass_mesa.model");
    grass->setCullDistance(-1.0f);
    grass->setRefBound(Box{vec3(0, 0.5f, 0), vec3(1, 1, 1)});
    grass->setSkin2Names({"local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
                          "p._bEnableLight = false p._bEnableZTest = false p._nCullMode = CULLMODE_NONE\n"
                          "p._bEnableFog = false p._nStageCount = 1\n"
                          "p._sGPUProgram2VS = '/game/billboard.lua'\n"
                          "local s = p:getStage(0)\n"
                          "s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_DIFFUSE\n"
                          "s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE\n"});
    place->addChild(grass.get());
    std::vector<FrameRgb> pixels;
    if (!GetParam()) {
        // The OpenGL device runs no programs: the corners stay collapsed on
        // the blade's foot and nothing shows.
        for (int i = 0; i < 5; ++i) {
            kernel::l3Kernel_UpdateFrame();
            pixels = frame();
        }
        ASSERT_TRUE(grass->areBillboardsBuilt());
        for (const FrameRgb& c : pixels) EXPECT_TRUE(c.r < 3 && c.g < 3 && c.b < 3);
        return;
    }
    // Frames until the program has arrived (bounded).
    ASSERT_TRUE(eventually(
        [&] {
            kernel::l3Kernel_UpdateFrame();
            pixels = frame();
            return pixels[size_t(16 * kSoupSize + 16)].r > 250;
        },
        std::chrono::seconds(20)));
    // The square centred on the blade's foot, one unit wide and high.
    expectSquare(pixels, 8, 24, [](int) { return FrameRgb{255, 255, 255}; });
}

INSTANTIATE_TEST_SUITE_P(Devices, SoupMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
