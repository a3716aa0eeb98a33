// The frame passes on a real device, read back: image filters of the
// post-effect queue over a known frame, and the shadow manager's maps of a
// caster seen by the light cameras. Both devices run on Mesa in a headless
// window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/scene/MaterialTestSupport.h"
#include "basic/image/ImageCodec.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/view/PostEffect.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/view/View.h"
#include "engine/scene/skins/Pass2.h"
#include "support/TestSupport.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexture.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// Coloured rectangles in the node's own space, queued without a material
// each time the node is culled: the default path draws their vertex
// colours, a shadow pass the shadow material.
class RectNode : public Node {
public:
    // A rectangle in the plane z (or, flat, the plane y) from (x0, a0) to
    // (x1, a1).
    void add(float x0, float a0, float x1, float a1, float level, uint32_t colour, bool flat = false) {
        data.format = glrender::kStreamPosition | glrender::kStreamColor0;
        const uint16_t first = uint16_t(data.getVertexCount());
        const float corners[4][2] = {{x0, a0}, {x1, a0}, {x1, a1}, {x0, a1}};
        for (const auto& c : corners) {
            if (flat) data.addVertex(c[0], level, c[1]);
            else data.addVertex(c[0], c[1], level);
            data.addColor(colour);
        }
        const uint16_t indices[6] = {first, uint16_t(first + 1), uint16_t(first + 2), first, uint16_t(first + 2),
                                     uint16_t(first + 3)};
        data.addIndices(indices, 6);
        data.indexed = true;
        data.primitiveCount += 2;
        setRefBound(Box{vec3(0, 0, 0), vec3(50, 50, 50)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
        queue->push(device, 1, &data, worldMatrix_, queue->getProjection(), this, nullptr, 0);
    }
    RenderDatas data;
};

class FramePassesMesaTest : public SceneTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = GetParam();
        viewSeams() = ViewSeams();
        kernel::l3Kernel_RegisterClass("RectNode", &createStub<RectNode>, &destroyStub<RectNode>,
                                       Node::Node_ScriptInterface::instance());
        view = make<View>("View");
        ASSERT_TRUE(view->initGfx(kSize, kSize, 32, 24, 8, 0, "passes", 0, 0));
        root = make<Group>("Group");
        view->setRootNodePtr(root.get());
        view->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
    }
    void TearDown() override {
        if (view) {
            if (PostEffectQueue* effects = view->getDefaultCamera().getRenderQueue()->findPostEffectQueue())
                effects->clear();
            view->getDefaultCamera().resetQueue();
            view->setRootNodePtr(nullptr);
        }
        if (root) root->removeAllChildren();
        root = nullptr;
        if (view) view->clear();
        view = nullptr;
        kernel::l3Kernel_GetLuaManager()->DoString(
            "createSkin2_PostEffectCommon = nil createSkin2_ProjectShadowOpacity = nil invertByArgument = nil "
            "shadowRuns = nil");
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }
    utils::AutoRef<RectNode> node() {
        auto made = make<RectNode>("RectNode");
        root->addChild(made.get());
        return made;
    }
    // One frame through the view over a black background, read back top
    // row first.
    std::vector<Rgba> frame(int32_t kSize = FramePassesMesaTest::kSize) {
        view->setClearColor(vec4(0, 0, 0, 1));
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        std::vector<Rgba> pixels(size_t(kSize * kSize));
        glrender::IRenderDevice* d = view->getDevice();
        // The Direct3D 9 device reads the frame it presented top row first,
        // the OpenGL one its back buffer bottom row first, before presenting.
        if (GetParam()) {
            view->frameEnd();
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 4, glrender::READTYPE_UINT8, pixels.data()));
            return pixels;
        }
        EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 0, glrender::READTYPE_UINT8, pixels.data()));
        view->frameEnd();
        std::vector<Rgba> topDown(pixels.size());
        for (int32_t y = 0; y < kSize; ++y)
            std::copy_n(&pixels[size_t((kSize - 1 - y) * kSize)], kSize, &topDown[size_t(y * kSize)]);
        return topDown;
    }
    static void expectNear(const Rgba& got, int r, int g, int b) {
        EXPECT_NEAR(got.r, r, 2) << got;
        EXPECT_NEAR(got.g, g, 2) << got;
        EXPECT_NEAR(got.b, b, 2) << got;
    }
    PostEffectQueue& effects() { return view->getDefaultCamera().getRenderQueue()->getPostEffectQueue(); }

    utils::AutoRef<View> view;
    utils::AutoRef<Group> root;
};

// The filters' material: "invert_color" gives one minus the frame,
// "gray" the frame's dot product with itself, 4 ((r - 1/2)^2 + (g - 1/2)^2 +
// (b - 1/2)^2) in all three channels, and "emboss" has no pass. Unlit, no
// depth test or fog, both faces. Each device inverts by its own means: the
// OpenGL device has the inverting argument but no subtraction, the
// Direct3D 9 device subtracts from the white of a quad without colours but
// ignores argument modifiers.
constexpr const char* kFilterMaterial =
    "function createSkin2_PostEffectCommon()\n"
    "  local s = vexel_load.skin2\n"
    "  local function pass(name, op, arg1, arg2)\n"
    "    local p = s:addNewTech(name):addPass()\n"
    "    p._bEnableLight = false p._bEnableZTest = false p._bEnableZWrite = false\n"
    "    p._nCullMode = CULLMODE_NONE p._bEnableFog = false p._nStageCount = 1\n"
    "    local st = p:getStage(0)\n"
    "    st._OpColor._nOperate = op st._OpColor._nArg1 = arg1 st._OpColor._nArg2 = arg2\n"
    "    st._OpAlpha._nOperate = TEXTUREOP_REPLACE st._OpAlpha._nArg1 = TEXTUREARG_TEXTURE\n"
    "  end\n"
    "  if invertByArgument then\n"
    "    pass('invert_color', TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE + TEXTUREARGMOD_INVERT, TEXTUREARG_NONE)\n"
    "  else\n"
    "    pass('invert_color', TEXTUREOP_SUB, TEXTUREARG_DIFFUSE, TEXTUREARG_TEXTURE)\n"
    "  end\n"
    "  pass('gray', TEXTUREOP_DOT3, TEXTUREARG_TEXTURE, TEXTUREARG_TEXTURE)\n"
    "  s:addNewTech('emboss')\n"
    "end\n";

// The top half of the frame (191, 128, 64), the bottom half (64, 128, 128):
// a filter that turned the frame over would swap them. Rows from the top.
constexpr int kTopRow = 5, kBottomRow = 26, kColumn = 16;

// A filter reads neighbouring texels of the copied frame: along the frame's
// edges it reads the edge again, never the opposite edge nor the unused part
// of the power-of-two copy (a 30-pixel frame leaves two columns and rows).
TEST_P(FramePassesMesaTest, FiltersReadTheFramesOwnEdgeAlongItsEdges) {
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(GetParam() ? "invertByArgument = false"
                                                                       : "invertByArgument = true"));
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kFilterMaterial));
    for (const int32_t size : {kSize, kSize - 2}) {
        SCOPED_TRACE(size);
        // The nodes' streams belong to the device of the view that drew them.
        root->removeAllChildren();
        if (size != kSize) {
            view->setRootNodePtr(nullptr);
            view->clear();
            view = make<View>("View");
            ASSERT_TRUE(view->initGfx(size, size, 32, 24, 8, 0, "passes", 0, 0));
            view->setRootNodePtr(root.get());
            view->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        }
        auto split = node();
        split->add(-3, 0, 3, 3, -1, packColor(191 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1));
        split->add(-3, -3, 3, 0, -1, packColor(64 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
        effects().addPostEffect("PostEffectInvertColor");
        const std::vector<Rgba> inverted = frame(size);
        auto at = [&](int32_t column, int32_t row) { return inverted[size_t(row * size + column)]; };
        for (int32_t i = 0; i < size; ++i) {
            SCOPED_TRACE(i);
            // The top half inverted above, the bottom half below, on every
            // edge pixel (the first and last column, the first and last row).
            const bool top = i < size / 2;
            const int tr = top ? 64 : 191, tg = 127, tb = top ? 191 : 127;
            if (i != size / 2 - 1 && i != size / 2) {  // the split itself may blend
                expectNear(at(0, i), tr, tg, tb);
                expectNear(at(size - 1, i), tr, tg, tb);
            }
            expectNear(at(i, 0), 64, 127, 191);
            expectNear(at(i, size - 1), 191, 127, 127);
        }
        effects().clear();
    }
}

TEST_P(FramePassesMesaTest, FiltersDrawOverTheCopiedFrameInOrder) {
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(GetParam() ? "invertByArgument = false"
                                                                       : "invertByArgument = true"));
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kFilterMaterial));
    auto split = node();
    split->add(-3, 0, 3, 3, -1, packColor(191 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1));
    split->add(-3, -3, 3, 0, -1, packColor(64 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
    auto at = [](const std::vector<Rgba>& pixels, int row) { return pixels[size_t(row * kSize + kColumn)]; };

    std::vector<Rgba> plain = frame();
    expectNear(at(plain, kTopRow), 191, 128, 64);
    expectNear(at(plain, kBottomRow), 64, 128, 128);

    // A technique without a pass draws nothing.
    effects().addPostEffect("PostEffectEmboss");
    std::vector<Rgba> same = frame();
    expectNear(at(same, kTopRow), 191, 128, 64);
    expectNear(at(same, kBottomRow), 64, 128, 128);

    effects().addPostEffect("PostEffectInvertColor");
    std::vector<Rgba> inverted = frame();
    expectNear(at(inverted, kTopRow), 64, 127, 191);
    expectNear(at(inverted, kBottomRow), 191, 127, 127);
    // The whole viewport is filtered, up to a texel from its edges.
    expectNear(inverted[size_t(kSize + 1)], 64, 127, 191);
    expectNear(inverted[size_t(kSize * kSize - kSize - 2)], 191, 127, 127);

    // Grey: 4 (0.249^2 + 0.002^2 + 0.249^2) = 0.496 over the top and
    // 4 (0.249^2 + 0.002^2 + 0.002^2) = 0.248 over the bottom, inverted
    // afterwards whichever was added first.
    effects().removePostEffect("PostEffectInvertColor");
    effects().addPostEffect("PostEffectGray");
    std::vector<Rgba> grey = frame();
    for (int row : {kTopRow, kBottomRow}) {
        const Rgba c = at(grey, row);
        EXPECT_NEAR(c.r, c.g, 2) << c;
        EXPECT_NEAR(c.g, c.b, 2) << c;
    }
    expectNear(at(grey, kTopRow), 126, 126, 126);
    expectNear(at(grey, kBottomRow), 63, 63, 63);
    effects().addPostEffect("PostEffectInvertColor");
    std::vector<Rgba> greyInverted = frame();
    expectNear(at(greyInverted, kTopRow), 129, 129, 129);
    expectNear(at(greyInverted, kBottomRow), 192, 192, 192);
}

// Each shadow material writes the caster's known value, a quarter, into
// the red channel of the float map.
constexpr const char* kShadowMaterial =
    "function createSkin2_ProjectShadowOpacity()\n"
    "  shadowRuns = (shadowRuns or 0) + 1\n"
    "  local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
    "  p._bEnableLight = false p._nCullMode = CULLMODE_NONE p._bEnableFog = false p._nStageCount = 1\n"
    "  local st = p:getStage(0)\n"
    "  st._OpColor._nOperate = TEXTUREOP_REPLACE st._OpColor._nArg1 = TEXTUREARG_DIFFUSE\n"
    "  st._OpAlpha._nOperate = TEXTUREOP_REPLACE st._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE\n"
    "end\n";

TEST_P(FramePassesMesaTest, ShadowMapsHoldTheCasterAndTheClearValueElsewhere) {
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kShadowMaterial));
    glrender::IRenderDevice* d = view->getDevice();
    // The sun straight down on a 10 x 10 caster one unit above the focus,
    // and a ground that casts nothing.
    glrender::LightDesc sun;
    sun.type = 3;
    sun.direction[0] = 0.0f, sun.direction[1] = -1.0f, sun.direction[2] = 0.0f;
    if (d->IsLightValid(1)) ASSERT_TRUE(d->SetLight(1, &sun));
    else ASSERT_EQ(d->AddLight(&sun), 1);
    auto caster = node();
    caster->add(-5, -5, 5, 5, 1.0f, packColor(0.25f, 0.25f, 0.25f, 1), true);
    caster->setCastShadow(1);
    auto ground = node();
    ground->add(-40, -40, 40, 40, 0.0f, packColor(1, 1, 1, 1), true);
    sceneSettings().eye = vec3(0, 0, 0);

    // The drawing reaches the shadow materials through the one manager.
    ShadowManager& shadows = ShadowManager::getInstance();
    // The float maps are read back through the image library's converter.
    basic::InstallTextureImageCodecs();
    shadows.clear();
    shadows.mapSize = 64;
    shadows.setEnabled(true);
    view->setClearColor(vec4(0, 0, 0, 1));
    view->frameBegin();
    view->frameClear();
    shadows.update(view.get(), nullptr);
    shadows.renderMaps(view.get());
    if (!GetParam()) {
        // This device has no float textures: no maps, and the light
        // cameras draw nothing into the frame either.
        EXPECT_EQ(shadows.getMap(0), nullptr);
        // Nor are the materials built again each frame.
        shadows.update(view.get(), nullptr);
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        lua_getglobal(L, "shadowRuns");
        EXPECT_EQ(lua_tointeger(L, -1), 1);
        lua_pop(L, 1);
        // Drawn into the frame, each cascade would clear it first, and the
        // last one would leave the caster on the middle texels of its
        // 64-texel viewport: the frame's corner pixel (31, 31) is one.
        Rgba covered{};
        EXPECT_TRUE(d->ReadColorBuffer(31, 31, 1, 1, 0, glrender::READTYPE_UINT8, &covered));
        expectNear(covered, 0, 0, 0);
        view->frameEnd();
        shadows.clear();
        shadows.mapSize = 2048;
        return;
    }
    view->frameEnd();
    for (int32_t i = 0; i < ShadowManager::kCascades; ++i) {
        SCOPED_TRACE(i);
        glrender::ITexture* map = shadows.getMap(i);
        ASSERT_NE(map, nullptr);
        std::vector<float> texels(64 * 64, -1.0f);
        ASSERT_TRUE(map->GetTexImage(ShadowManager::kMapFormat, texels.data(), 0));
        // The caster spans 10 of the cascade's 2 x split units around the
        // middle; the ground is no caster and leaves the clear value.
        // A quarter, within one step of the 8-bit vertex colour.
        constexpr float kQuarter = 0.25f, kColourStep = 1.5f / 255.0f;
        const float half = 64.0f * 5.0f / (2.0f * shadows.getSplit(i));
        EXPECT_NEAR(texels[32 * 64 + 32], kQuarter, kColourStep);
        EXPECT_EQ(texels[0], 0.0f);
        EXPECT_EQ(texels[64 * 64 - 1], 0.0f);
        if (half >= 4.0f) {
            const int inner = 32 + int(half) - 2, outer = 32 + int(half) + 2;
            EXPECT_NEAR(texels[32 * 64 + inner], kQuarter, kColourStep);
            EXPECT_EQ(texels[32 * 64 + outer], 0.0f);
            EXPECT_NEAR(texels[size_t(inner * 64 + 32)], kQuarter, kColourStep);
            EXPECT_EQ(texels[size_t(outer * 64 + 32)], 0.0f);
        }
    }
    shadows.clear();
    shadows.mapSize = 2048;
}

// A receiver of the caster's shadow: its vertex program takes the ground
// (y = 0, x and z within 40) to the whole frame, moved a quarter of a pixel
// right and down, and to the first cascade's light clip space through the
// shadow matrix; its pixel program reads the
// map there and gives red 1 - 2 x map value (a quarter under the caster:
// half as bright as the lit ground beside it) and the second cascade ratio
// as green.
constexpr const char* kReceiverVertex = R"(
local p = vexel_load.gpuprogram2
p._nType = 0
p._sSyntaxCode = "hlsl"
p._sProfile = "vs_2_0"
p._sEntry = "VSMain"
p:addConstant("lightMatrix", 110)
p._sSource = "float4x4 lightMatrix; struct VOut { float4 pos : POSITION; float4 light : TEXCOORD0; };\n" ..
  "VOut VSMain(float3 p : POSITION) { VOut o; o.pos = float4(p.x / 40.0 + 1.0 / 64.0, p.z / 40.0 - 1.0 / 64.0, 0.5, 1);" ..
  " o.light = mul(float4(p, 1), lightMatrix); return o; }"
)";
constexpr const char* kReceiverPixel = R"(
local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "hlsl"
p._sProfile = "ps_2_0"
p._sEntry = "PSMain"
p:addConstant("ratios", 111)
p._sSource = "sampler2D shadowMap; float4 ratios;\n" ..
  "float4 PSMain(float4 light : TEXCOORD0) : COLOR { float2 uv = light.xy / light.w * float2(0.5, -0.5) + 0.5;" ..
  " float s = tex2D(shadowMap, uv).r; return float4(1.0 - 2.0 * s, ratios.y, 0, 1); }"
)";

TEST_P(FramePassesMesaTest, AReceiverUnderTheCasterIsDarkerThanItsLitNeighbours) {
    ferro::test::TempDir host;
    host.write("shaders/receiver_vs.lua", kReceiverVertex);
    host.write("shaders/receiver_ps.lua", kReceiverPixel);
    ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data") || kernel::l3Kernel_Exists("/data"));
    ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));
    struct Unmount {
        ~Unmount() { kernel::l3Kernel_Unmount("/data"); }
    } unmount;
    utils::AutoRef<Skin2> skin;
    Skin2::CreateSkin2(skin,
                       "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
                       "p._bEnableLight = false p._bEnableZTest = false p._bEnableFog = false\n"
                       "p._nCullMode = CULLMODE_NONE p._nStageCount = 1\n"
                       "p._sGPUProgram2VS = '/data/shaders/receiver_vs.lua'\n"
                       "p._sGPUProgram2PS = '/data/shaders/receiver_ps.lua'\n",
                       0, nullptr, "/data/");
    ASSERT_TRUE(skin);
    Pass2* receiver = skin->getTech("default")->getPass(0);
    ASSERT_NE(receiver, nullptr);
    if (!GetParam()) {
        // The shadow maps are float textures and receivers need programs:
        // this device has neither, and the pass never becomes ready.
        for (int frame = 0; frame < 3; ++frame) {
            kernel::l3Kernel_UpdateFrame();
            EXPECT_FALSE(skin->loadAsync(nullptr));
        }
        return;
    }
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        return skin->loadAsync(nullptr);
    }, std::chrono::seconds(10)));

    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kShadowMaterial));
    glrender::IRenderDevice* d = view->getDevice();
    glrender::LightDesc sun;
    sun.type = 3;
    sun.direction[0] = 0.0f, sun.direction[1] = -1.0f, sun.direction[2] = 0.0f;
    if (d->IsLightValid(1)) ASSERT_TRUE(d->SetLight(1, &sun));
    else ASSERT_EQ(d->AddLight(&sun), 1);
    auto caster = node();
    caster->add(-5, -5, 5, 5, 1.0f, packColor(0.25f, 0.25f, 0.25f, 1), true);
    caster->setCastShadow(1);
    sceneSettings().eye = vec3(0, 0, 0);
    ShadowManager& shadows = ShadowManager::getInstance();
    basic::InstallTextureImageCodecs();
    shadows.clear();
    shadows.mapSize = 64;
    // The first two splits set the ratio the receiver shows as green.
    const float splits[3] = {shadows.getSplit(0), shadows.getSplit(1), shadows.getSplit(2)};
    shadows.setSplit(0, 15.0f);
    shadows.setSplit(1, 80.0f);
    shadows.setSplit(2, 300.0f);
    struct RestoreSplits {
        ShadowManager& shadows;
        const float* splits;
        ~RestoreSplits() {
            for (int32_t i = 0; i < 3; ++i) shadows.setSplit(i, splits[i]);
        }
    } restoreSplits{shadows, splits};
    shadows.setEnabled(true);
    view->setClearColor(vec4(0, 0, 0, 1));
    view->frameBegin();
    view->frameClear();
    shadows.update(view.get(), nullptr);
    shadows.renderMaps(view.get());
    ASSERT_NE(shadows.getMap(0), nullptr);

    // The ground drawn straight into the frame with the receiver.
    for (int32_t kind : {glrender::TRANSFORM_CAMERA, glrender::TRANSFORM_WORLD, glrender::TRANSFORM_PROJECTION})
        d->LoadIdentity(kind);
    d->SetViewport(0, 0, kSize, kSize);
    d->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    d->Clear(true, true, false);
    receiver->textures[0] = shadows.getMap(0);
    RenderDatas ground;
    ground.format = glrender::kStreamPosition;
    for (auto [x, z] : {std::pair{-40.0f, -40.0f}, {40.0f, -40.0f}, {40.0f, 40.0f}, {-40.0f, 40.0f}})
        ground.addVertex(x, 0.0f, z);
    ground.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
    ground.indexed = true;
    ground.primitiveCount = 2;
    RenderItem item;
    ASSERT_TRUE(receiver->apply(item));
    ground.RenderRaw(d, receiver);
    d->UnbindGPUProgram(0);
    d->UnbindGPUProgram(1);
    receiver->textures[0] = nullptr;
    view->frameEnd();
    std::vector<Rgba> f(size_t(kSize * kSize));
    ASSERT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 4, glrender::READTYPE_UINT8, f.data()));
    auto at = [&](int x, int y) { return f[size_t(y * kSize + x)]; };

    // 2.5 world units a pixel: the 10 x 10 caster spans pixel edges 14 and
    // 18, moved a quarter of a pixel right and down by the program. The map
    // is read at a coarse level of its mipmaps here, which blurs the edge
    // over about a pixel, evenly about it: the edge columns and rows 14 and
    // 18 then lie mostly in and mostly out of the shadow. A program whose
    // output kept the device's half-pixel shift would move the edges to
    // three quarters and turn both around. Pixels 10 and 21 lie on lit
    // ground inside the first cascade (15 units either side). The map holds
    // the caster's 8-bit grey.
    const double grey = double(packColor(0.25f, 0.25f, 0.25f, 1) & 0xFF) / 255.0;
    const int lit = 255, shadowed = int(std::lround(255.0 * (1.0 - 2.0 * grey))),
              green = int(std::lround(255.0 * 15.0 / 80.0));
    for (auto [x, y] : {std::pair{15, 15}, {16, 16}, {15, 16}, {16, 15}}) expectNear(at(x, y), shadowed, green, 0);
    for (auto [x, y] : {std::pair{10, 15}, {21, 15}, {15, 10}, {15, 21}, {10, 10}, {12, 15}, {20, 16}, {15, 12},
                        {16, 20}})
        expectNear(at(x, y), lit, green, 0);
    // How far into the shadow a pixel lies: 0 lit, 1 under the caster.
    auto shade = [&](int x, int y) { return double(lit - at(x, y).r) / double(lit - shadowed); };
    for (int across : {15, 16}) {
        SCOPED_TRACE(::testing::Message() << "row and column " << across);
        EXPECT_GT(shade(14, across), 0.6) << "left edge column";
        EXPECT_LT(shade(18, across), 0.4) << "right edge column";
        EXPECT_GT(shade(across, 14), 0.6) << "top edge row";
        EXPECT_LT(shade(across, 18), 0.4) << "bottom edge row";
        EXPECT_LT(shade(13, across), 0.1);
        EXPECT_LT(shade(across, 13), 0.1);
    }
    shadows.clear();
    shadows.mapSize = 2048;
}

INSTANTIATE_TEST_SUITE_P(Devices, FramePassesMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
