// Lua-built passes drawn by the real devices on Mesa and read back: a quad
// textured from a PNG made by ImageMagick at test time, modulated with the
// vertex colour, on the OpenGL device and on the Direct3D 9 device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/ShownFrame.h"
#include "engine/scene/VertexColourDrawing.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "kernel/server/KernelApi.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

constexpr int32_t kSize = 32;

// Texture halves and the vertex colour; the expected pixels are their
// products.
constexpr Rgb kLeft{200, 100, 50}, kRight{50, 100, 200}, kVertex{128, 255, 64};

Rgb modulated(const Rgb& texel) {
    auto times = [](int a, int b) { return (a * b + 127) / 255; };
    return {times(texel.r, kVertex.r), times(texel.g, kVertex.g), times(texel.b, kVertex.b)};
}

// The pass: unlit, no depth, no culling, no fog; its one stage multiplies
// the texture by the vertex colour.
constexpr const char* kPassScript =
    "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
    "p._bEnableLight = false p._bEnableZTest = false p._bEnableZWrite = false\n"
    "p._bEnableFog = false p._nCullMode = CULLMODE_NONE\n"
    "p._nStageCount = 1\n"
    "local s = p:getStage(0)\n"
    "s._OpColor._nOperate = TEXTUREOP_MODULATE s._OpColor._nArg1 = TEXTUREARG_TEXTURE\n"
    "s._OpColor._nArg2 = TEXTUREARG_DIFFUSE s._OpColor._nScaler = 1\n"
    "s._OpAlpha._nOperate = TEXTUREOP_MODULATE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE\n"
    "s._OpAlpha._nArg2 = TEXTUREARG_DIFFUSE s._OpAlpha._nScaler = 1\n"
    "local d = p:getTextureDef(0) d:addFile('halves.png') d._bMipmap = false\n";

// Parameter: true for the Direct3D 9 device.
class PassMesaTest : public SceneTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        glrender::useDirect3D9 = GetParam();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "pass test", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ASSERT_STREQ(device->getClassName(), GetParam() ? "ID3D9Device" : "IGLDevice");

        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        auto colour = [](const Rgb& c) {
            return "xc:rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
        };
        ASSERT_EQ(runProgram({convert, "-size", "4x8", colour(kLeft), "-size", "4x8", colour(kRight), "+append",
                              "PNG32:" + (host.path() / "halves.png").string()}),
                  0);
        // The tree outlives the case: the folder may be left by an earlier one.
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data") || kernel::l3Kernel_Exists("/data"));
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));
    }
    void TearDown() override {
        kernel::l3Kernel_Unmount("/data");
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }

    // A screen-filling quad, u running left to right, in the vertex colour
    // packed in the device's order.
    void fillQuad(RenderDatas& data) {
        const uint32_t colour = packColor(kVertex.r / 255.0f, kVertex.g / 255.0f, kVertex.b / 255.0f, 1.0f);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        data.format = glrender::kStreamPosition | glrender::kStreamColor0 | glrender::TexCoordMask(0, 2);
        for (const auto& c : corners) {
            data.addVertex(c[0], c[1], 0.0f);
            data.addColor(colour);
            data.addTexCoord(0, (c[0] + 1.0f) / 2.0f, (1.0f - c[1]) / 2.0f);
        }
        data.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
    }
    std::vector<uint8_t> frame() { return shownFrame(*device, kSize, GetParam()); }
    static Rgb at(const std::vector<uint8_t>& f, int x, int y) { return pixelAt(f, kSize, x, y); }

    TempDir host;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
};

TEST_P(PassMesaTest, TexturedQuadModulatedByTheVertexColour) {
    utils::AutoRef<Skin2> skin;
    Skin2::CreateSkin2(skin, kPassScript, 0, nullptr, "/data/");
    ASSERT_TRUE(skin);
    // The texture may arrive over a few frames.
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        return skin->loadAsync(nullptr);
    }, std::chrono::seconds(10)));
    Technique2* technique = skin->getActiveTechnique();
    ASSERT_NE(technique, nullptr);
    Pass2* pass = technique->getPass(0);
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->textures[0]);

    setUpFlatDrawing(*device, kSize, kSize);
    ASSERT_TRUE(device->BeginScene());
    device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->Clear(true, true, false);
    RenderItem item;
    // The stages the pass leaves unused are switched off without an error.
    RenderLogCapture log;
    ASSERT_TRUE(pass->apply(item));
    RenderDatas data;
    fillQuad(data);
    data.RenderRaw(device.get(), pass);
    const std::vector<uint8_t> f = frame();
    EXPECT_EQ(log.count("BindTexture"), 0) << (log.lines.empty() ? "" : log.lines.front());

    for (int y : {4, kSize / 2, kSize - 5}) {
        const Rgb left = at(f, kSize / 4, y), right = at(f, 3 * kSize / 4, y);
        EXPECT_TRUE(near(left, modulated(kLeft))) << "left " << left << " at row " << y;
        EXPECT_TRUE(near(right, modulated(kRight))) << "right " << right << " at row " << y;
    }
}

// A pass with a pixel program, which multiplies the vertex colour by the
// fog colour the pass hands it by its semantic code. The Direct3D 9 device
// draws with it; the OpenGL device has no programs, so the pass never
// becomes ready there and the default pass is drawn instead.
TEST_P(PassMesaTest, PixelProgramPassGetsItsParameters) {
    host.write("shaders/tint.lua", R"(
local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "hlsl"
p._sProfile = "ps_2_0"
p._sEntry = "PSMain"
p:addConstant("fogTint", 27)
p._sSource = "float4 fogTint; float4 PSMain(float4 col : COLOR0) : COLOR { return col * fogTint; }"
)");
    utils::AutoRef<Skin2> skin;
    Skin2::CreateSkin2(skin,
                       "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
                       "p._bEnableZTest = false p._nCullMode = CULLMODE_NONE\n"
                       "p._sGPUProgram2PS = '/data/shaders/tint.lua'\n",
                       0, nullptr, "/data/");
    ASSERT_TRUE(skin);
    Pass2* pass = skin->getTech("default")->getPass(0);
    ASSERT_NE(pass, nullptr);
    if (!GetParam()) {
        for (int frame = 0; frame < 3; ++frame) {
            kernel::l3Kernel_UpdateFrame();
            EXPECT_FALSE(skin->loadAsync(nullptr));
        }
        // The OpenGL device hands out a program whose finishing step fails:
        // it never becomes ready, so the pass never does either.
        EXPECT_TRUE(!pass->pixelProgram || !pass->pixelProgram->isReady());
        return;
    }
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        return skin->loadAsync(nullptr);
    }, std::chrono::seconds(10)));
    ASSERT_TRUE(pass->pixelProgram);

    setUpFlatDrawing(*device, kSize, kSize);
    device->SetFogColor(0.5f, 1.0f, 0.25f, 1.0f, false);
    ASSERT_TRUE(device->BeginScene());
    device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->Clear(true, true, false);
    RenderItem item;
    ASSERT_TRUE(pass->apply(item));
    RenderDatas data;
    fillQuad(data);
    data.RenderRaw(device.get(), pass);
    device->UnbindGPUProgram(1);
    const std::vector<uint8_t> f = frame();
    const Rgb expected{64, 255, 16};
    for (auto [x, y] : {std::pair{4, 4}, {kSize / 2, kSize / 2}, {kSize - 5, kSize - 5}}) {
        const Rgb got = at(f, x, y);
        EXPECT_TRUE(near(got, expected)) << got << " at " << x << "," << y;
    }
}

// A quad over the whole clip space covers every pixel of the frame, its
// first and last rows and columns included: on the Direct3D 9 device
// through a vertex program that hands its positions on as they are, on the
// OpenGL device (which has no programs) through the fixed function with
// every transform the identity.
TEST_P(PassMesaTest, AQuadOverTheWholeClipSpaceCoversEveryPixel) {
    host.write("shaders/clip.lua", R"(
local p = vexel_load.gpuprogram2
p._nType = 0
p._sSyntaxCode = "hlsl"
p._sProfile = "vs_2_0"
p._sEntry = "VSMain"
p._sSource = "struct VOut { float4 pos : POSITION; float4 col : COLOR0; };\n" ..
  "VOut VSMain(float3 pos : POSITION, float4 col : COLOR0) { VOut o; o.pos = float4(pos, 1); o.col = col; return o; }"
)");
    std::string script =
        "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
        "p._bEnableLight = false p._bEnableZTest = false p._bEnableFog = false p._nCullMode = CULLMODE_NONE\n"
        "p._nStageCount = 1\n"
        "local s = p:getStage(0)\n"
        "s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_DIFFUSE s._OpColor._nScaler = 1\n"
        "s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE s._OpAlpha._nScaler = 1\n";
    if (GetParam()) script += "p._sGPUProgram2VS = '/data/shaders/clip.lua'\n";
    utils::AutoRef<Skin2> skin;
    Skin2::CreateSkin2(skin, script.c_str(), 0, nullptr, "/data/");
    ASSERT_TRUE(skin);
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        return skin->loadAsync(nullptr);
    }, std::chrono::seconds(10)));
    Pass2* pass = skin->getTech("default")->getPass(0);
    ASSERT_NE(pass, nullptr);
    ASSERT_EQ(bool(pass->vertexProgram), GetParam());

    setUpFlatDrawing(*device, kSize, kSize);
    ASSERT_TRUE(device->BeginScene());
    device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->Clear(true, true, false);
    RenderItem item;
    ASSERT_TRUE(pass->apply(item));
    RenderDatas data;
    fillQuad(data);
    data.RenderRaw(device.get(), pass);
    device->UnbindGPUProgram(0);
    const std::vector<uint8_t> f = frame();
    std::vector<std::pair<int, int>> missed;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (!near(at(f, x, y), kVertex)) missed.emplace_back(x, y);
        }
    }
    EXPECT_EQ(missed, (std::vector<std::pair<int, int>>{}));
}

INSTANTIATE_TEST_SUITE_P(Devices, PassMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
