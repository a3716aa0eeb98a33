// Post effects with program passes, drawn by the Direct3D 9 device on Mesa
// and read back: grey and inversion filters from tiny Lua constructors whose
// HLSL pixel programs compute the expected values, in either order of
// adding, and the bloom's blur spreading a bright square's light evenly.
// The OpenGL device runs no programs, so program techniques are never ready
// there (its fixed-function filters are read back by the scene tests).
#include <algorithm>
#include <cmath>

#include "ScreenMesaSupport.h"
#include "engine/nodes/screeneffects/PostEffectKinds.h"
#include "engine/scene/view/PostEffect.h"

namespace ferro::test {
namespace {

// Technique name -> pixel program file; each pass unlit, without depth,
// culling or fog.
constexpr const char* kConstructors = R"(
local function build(techniques)
  local s = vexel_load.skin2
  for name, program in pairs(techniques) do
    local p = s:addNewTech(name):addPass()
    p._bEnableLight = false p._bEnableZTest = false p._bEnableZWrite = false
    p._nCullMode = CULLMODE_NONE p._bEnableFog = false
    p._sGPUProgram2PS = '/game/fx_' .. program .. '.lua'
  end
end
function createSkin2_PostEffectCommon()
  build({gray = 'gray', invert_color = 'invert'})
end
function createSkin2_PostEffectBloom()
  build({bloom_exposure = 'copy', bloom_blur_x = 'blurx', bloom_blur_y = 'blury'})
end
)";

std::string program(const std::string& source) {
    return "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = \"hlsl\"\np._sProfile = \"ps_3_0\"\n"
           "p._sEntry = \"PSMain\"\np._sSource = [[" +
           source + "]]\n";
}

// The 15 blur taps; `shift` places the tap's offset vOffset[i].
std::string taps(const std::string& shift) {
    return "  for (int i = 0; i < 15; ++i) s += tex2D(src, uv + " + shift + ") * vWeight[i];\n";
}

// The luminance the grey program computes, on 0..255.
int luminance(const FrameRgb& c) { return int(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

class PostEffectsMesaTest : public ScreenMesaTest {
protected:
    void SetUp() override {
        ScreenMesaTest::SetUp();
        write("fx_gray.lua", program("sampler2D frame : register(s0);\n"
                                     "float4 PSMain(float2 uv : TEXCOORD0) : COLOR {\n"
                                     "  float l = dot(tex2D(frame, uv).rgb, float3(0.299, 0.587, 0.114));\n"
                                     "  return float4(l, l, l, 1); }\n"));
        write("fx_invert.lua", program("sampler2D frame : register(s0);\n"
                                       "float4 PSMain(float2 uv : TEXCOORD0) : COLOR {\n"
                                       "  return float4(1 - tex2D(frame, uv).rgb, 1); }\n"));
        write("fx_copy.lua", program("sampler2D frame : register(s0);\n"
                                     "float4 PSMain(float2 uv : TEXCOORD0) : COLOR { return tex2D(frame, uv); }\n"));
        const std::string blur = "float vWeight[15];\nfloat vOffset[15];\nsampler2D src : register(s0);\n";
        write("fx_blurx.lua", program(blur + "float4 PSMain(float2 uv : TEXCOORD0) : COLOR {\n  float4 s = 0;\n" +
                                      taps("float2(vOffset[i], 0)") + "  return s; }\n"));
        write("fx_blury.lua", program(blur + "sampler2D scene : register(s1);\n"
                                             "float4 PSMain(float2 uv : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR {\n"
                                             "  float4 s = 0;\n" +
                                      taps("float2(0, vOffset[i])") + "  return float4(s.rgb + tex2D(scene, uv1).rgb, 1); }\n"));
        ASSERT_TRUE(lua()->DoString(kConstructors));
    }
    void TearDown() override {
        if (display)
            if (PostEffectQueue* effects = display->getDefaultCamera().getRenderQueue()->findPostEffectQueue())
                effects->clear();
        lua()->DoString("createSkin2_PostEffectCommon = nil createSkin2_PostEffectBloom = nil");
        ScreenMesaTest::TearDown();
    }
    PostEffectQueue& effects() { return display->getDefaultCamera().getRenderQueue()->getPostEffectQueue(); }
    // Frames until the centre pixel is what the effects should give (the
    // programs finish loading on the main thread), bounded.
    std::vector<FrameRgb> frameShowing(const FrameRgb& want) {
        std::vector<FrameRgb> pixels;
        for (int i = 0; i < 20; ++i) {
            kernel::l3Kernel_UpdateFrame();
            pixels = frame(0.0f);
            if (near(at(pixels, kWidth / 2, kHeight / 2), want, 2)) break;
        }
        return pixels;
    }
};

TEST_P(PostEffectsMesaTest, GreyAndInversionFromProgramPassesInEitherOrder) {
    root->addChild(picture(math::vec4(0, 0, 0, 0)).get());
    const int l = luminance(kPicture);
    const FrameRgb grey{l, l, l}, inverted{255 - kPicture.r, 255 - kPicture.g, 255 - kPicture.b};
    const FrameRgb greyInverted{255 - l, 255 - l, 255 - l};

    effects().addPostEffect("PostEffectGray");
    std::vector<FrameRgb> pixels = frameShowing(grey);
    for (auto [x, y] : {std::pair{32, 24}, {3, 3}, {60, 44}}) {
        const FrameRgb c = at(pixels, x, y);
        EXPECT_TRUE(near(c, grey, 2)) << x << "," << y << ": " << c << " want " << l;
    }

    effects().clear();
    effects().addPostEffect("PostEffectInvertColor");
    pixels = frameShowing(inverted);
    EXPECT_TRUE(near(at(pixels, 32, 24), inverted, 1)) << at(pixels, 32, 24);

    // Inversion runs last whichever was added first.
    for (const char* first : {"PostEffectGray", "PostEffectInvertColor"}) {
        effects().clear();
        effects().addPostEffect(first);
        effects().addPostEffect(first[10] == 'G' ? "PostEffectInvertColor" : "PostEffectGray");
        pixels = frameShowing(greyInverted);
        EXPECT_TRUE(near(at(pixels, 32, 24), greyInverted, 2)) << first << ": " << at(pixels, 32, 24);
    }
}

// A bright square on black: the blur spreads its light past every edge of
// the square, and nothing reaches the far corners. (Exact left/right
// symmetry is not asserted: the queue places its quads a quarter pixel up
// and left, which alone, with the taps' offsets at zero, leaves about four
// times more light outside the left and top edges than outside the right
// and bottom ones at this size.)
TEST_P(PostEffectsMesaTest, BloomSpreadsABrightSquaresLightPastEachEdge) {
    // 200 x 150 reference pixels in the middle: columns 24..39, rows 18..29.
    root->addChild(picture(math::vec4(300, 225, 200, 150)).get());
    const std::vector<FrameRgb> plain = frame(0.0f);
    const FrameRgb black{0, 0, 0};
    ASSERT_TRUE(near(at(plain, 20, 24), black)) << at(plain, 20, 24);
    ASSERT_TRUE(near(at(plain, 32, 24), kPicture)) << at(plain, 32, 24);

    effects().addPostEffect("PostEffectBloom");
    std::vector<FrameRgb> pixels;
    for (int i = 0; i < 20; ++i) {
        kernel::l3Kernel_UpdateFrame();
        pixels = frame(0.0f);
        if (at(pixels, 22, 24).r > 10) break;
    }
    auto* bloom = dynamic_cast<PostEffectBloom*>(effects().find("PostEffectBloom"));
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(bloom->getTargetA()->GetWidth(), 256u);
    // Find the square's edges in the plain frame, then compare the light
    // one pixel outside each edge.
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int x = 0; x < kWidth; ++x)
        if (near(at(plain, x, 24), kPicture)) {
            if (!left) left = x;
            right = x;
        }
    for (int y = 0; y < kHeight; ++y)
        if (near(at(plain, 32, y), kPicture)) {
            if (!top) top = y;
            bottom = y;
        }
    const int middleRow = (top + bottom) / 2, middleColumn = (left + right) / 2;
    const FrameRgb outLeft = at(pixels, left - 1, middleRow), outRight = at(pixels, right + 1, middleRow);
    const FrameRgb outTop = at(pixels, middleColumn, top - 1), outBottom = at(pixels, middleColumn, bottom + 1);
    for (const FrameRgb& outside : {outLeft, outRight, outTop, outBottom}) {
        EXPECT_GT(outside.r, 10) << outside;
        EXPECT_LT(outside.r, kPicture.r) << outside;
        // The light keeps the picture's hue.
        EXPECT_NEAR(outside.g * 2, outside.r, 4) << outside;
    }
    // Far from the square nothing arrives.
    EXPECT_TRUE(near(at(pixels, 2, 2), black)) << at(pixels, 2, 2);
    EXPECT_GE(at(pixels, middleColumn, middleRow).r, kPicture.r - 2);
}

INSTANTIATE_TEST_SUITE_P(Devices, PostEffectsMesaTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Direct3D9"); });

}  // namespace
}  // namespace ferro::test
