// One posed character drawn by the Direct3D 9 device on Mesa twice: skinned
// on the CPU through the fixed pipeline, and skinned on the GPU by a small
// HLSL program that reads the render data's interleaved vertices and its
// "mPalette". The two frames must agree within 2 per channel.
#include <gtest/gtest.h>

#include <cmath>

#include "CoreCharacterFixtures.h"
#include "engine/animation/CharRenderDatas.h"
#include "engine/scene/ShownFrame.h"
#include "engine/scene/VertexColourDrawing.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using vexel::engine::CharRenderDatas;
using vexel::engine::CharRenderOwner;

constexpr int32_t kSkinSize = 48;

// Palette entry k fills registers 3k..3k+2: twelve floats, x, y and z
// coefficient triples, then the translation.
constexpr const char* kSkinningProgram = R"(
local p = vexel_load.gpuprogram2
p._nType = 0
p._sSyntaxCode = "hlsl"
p._sProfile = "vs_2_0"
p._sEntry = "VSMain"
p._sSource = [[
float4 mPalette[231];
struct VOut { float4 pos : POSITION; float4 col : COLOR0; };
float3 moved(float3 p, int k) {
    float4 a = mPalette[k * 3];
    float4 b = mPalette[k * 3 + 1];
    float4 c = mPalette[k * 3 + 2];
    return p.x * a.xyz + p.y * float3(a.w, b.x, b.y) + p.z * float3(b.z, b.w, c.x) + c.yzw;
}
VOut VSMain(float3 pos : POSITION, float3 w : BLENDWEIGHT, float4 idx : BLENDINDICES) {
    VOut o;
    float3 s = moved(pos, (int)idx.x) * w.x + moved(pos, (int)idx.y) * w.y + moved(pos, (int)idx.z) * w.z +
               moved(pos, (int)idx.w) * (1.0 - w.x - w.y - w.z);
    o.pos = float4(s, 1.0);
    o.col = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}
]]
)";

// A fan of triangles in the model's x-z plane around the root, spread over
// "hip", "hand" and "weapon", turned about the model's y axis (which keeps
// it in the plane): in engine axes (x, z, -y) its depth stays 0 and x, y
// land inside the clip square.
RefHandle<SkCoreMesh> makeFan() {
    std::vector<charfix::Vertex> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    vertices.push_back({{0.05f, 0.0f, 0.0f}, {{1, 1.0f}}});
    const int kRim = 10;
    for (int i = 0; i < kRim; ++i) {
        const float a = 0.55f * static_cast<float>(i);
        const float r = 0.5f + 0.04f * static_cast<float>(i);
        std::vector<SkCoreMeshPart::Influence> influences;
        if (i % 3 == 0) influences = {{1, 1.0f}};
        if (i % 3 == 1) influences = {{2, 0.6f}, {1, 0.4f}};
        if (i % 3 == 2) influences = {{3, 0.5f}, {2, 0.3f}, {1, 0.2f}};
        vertices.push_back({{r * std::cos(a), 0.0f, r * std::sin(a)}, influences});
        if (i > 0) faces.push_back({0, uint16_t(i), uint16_t(i + 1)});
    }
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(charfix::makePart(vertices, faces));
    return mesh;
}

// Bones at the origin, each turned a little more about the model's y.
struct FanRig : CharRenderOwner {
    SkCoreLibrary core{"fan"};
    std::unique_ptr<SkModel> model;
    FanRig() {
        RefHandle<SkCoreSkeleton> skeleton = charfix::makeSkeleton();
        for (int32_t i = 0; i < 4; ++i) {
            skeleton->coreBone(i)->setTranslation(SkVec3());
            skeleton->coreBone(i)->setBoneSpaceTranslation(SkVec3());
        }
        skeleton->computeState();
        core.setSkeletonCore(skeleton.get());
        core.addMesh(makeFan().get());
        model = std::make_unique<SkModel>(&core);
        EXPECT_TRUE(model->addMeshInstance(0));
        SkModelSkeleton* s = model->skeleton();
        for (int32_t i = 0; i < 4; ++i) {
            const float half = 0.15f * static_cast<float>(i);
            s->bone(i)->setTranslation(SkVec3(i == 1 ? 0.1f : 0.0f, 0.0f, 0.0f));
            s->bone(i)->setRotation(SkQuat(0.0f, std::sin(half), 0.0f, std::cos(half)));
        }
        s->computeState();
    }
    SkModel* getSkModel() override { return model.get(); }
    vexel::engine::Node* getRenderNode() override { return nullptr; }
};

class SkinningMesaTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        glrender::useDirect3D9 = true;
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSkinSize, kSkinSize, 32, 24, 8, 0, "skinning test", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ASSERT_STREQ(device->getClassName(), "ID3D9Device");
        host.write("shaders/skin.lua", kSkinningProgram);
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data"));
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));
    }
    void TearDown() override {
        device.reset();
        render.reset();
        // The tree is process-wide: the next case makes "/data" again.
        kernel::l3Kernel_Unmount("/data");
        kernel::l3Kernel_Remove("/data");
        SceneTest::TearDown();
    }

    // One frame: the render data drawn with the pass.
    std::vector<uint8_t> draw(CharRenderDatas& data, Pass2* pass) {
        setUpFlatDrawing(*device, kSkinSize, kSkinSize);
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        RenderItem item;
        EXPECT_TRUE(pass->apply(item));
        EXPECT_TRUE(data.BeginRender(device.get()));
        data.RenderRaw(device.get(), pass);
        data.EndRender(device.get());
        device->UnbindGPUProgram(0);
        return shownFrame(*device, kSkinSize, true);
    }

    TempDir host;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
};

TEST_F(SkinningMesaTest, GpuSkinningProgramDrawsWhatCpuSkinningDraws) {
    auto makePass = [](const char* program) {
        utils::AutoRef<Skin2> skin;
        std::string script =
            "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
            "p._bEnableLight = false p._bEnableZTest = false p._bEnableZWrite = false\n"
            "p._bEnableFog = false p._nCullMode = CULLMODE_NONE\n";
        if (program != nullptr) script += std::string("p._sGPUProgram2VS = '") + program + "'\n";
        Skin2::CreateSkin2(skin, script.c_str(), 0, nullptr, "/data/");
        return skin;
    };
    utils::AutoRef<Skin2> plain = makePass(nullptr);
    utils::AutoRef<Skin2> skinned = makePass("/data/shaders/skin.lua");
    ASSERT_TRUE(plain && skinned);
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        return plain->loadAsync(nullptr) && skinned->loadAsync(nullptr);
    }, std::chrono::seconds(10)));
    Pass2* cpuPass = plain->getTech("default")->getPass(0);
    Pass2* gpuPass = skinned->getTech("default")->getPass(0);
    ASSERT_TRUE(cpuPass && gpuPass);
    ASSERT_TRUE(gpuPass->vertexProgram);
    ASSERT_FALSE(cpuPass->vertexProgram);

    FanRig rig;
    CharRenderDatas cpuData, gpuData;
    for (CharRenderDatas* data : {&cpuData, &gpuData}) {
        data->attach(&rig, false);
        data->addSubmesh(0, 0);
    }
    const std::vector<uint8_t> cpuFrame = draw(cpuData, cpuPass);
    const std::vector<uint8_t> gpuFrame = draw(gpuData, gpuPass);
    EXPECT_TRUE(cpuData.format & 1u);
    EXPECT_TRUE(gpuData.format & 32u);

    // The program's clip-space output lands on the pixels the
    // fixed-function draw covers: every pixel matches, edges included.
    int covered = 0, different = 0;
    for (int y = 0; y < kSkinSize; ++y) {
        for (int x = 0; x < kSkinSize; ++x) {
            const Rgb a = pixelAt(cpuFrame, kSkinSize, x, y), b = pixelAt(gpuFrame, kSkinSize, x, y);
            if (a.r > 128) ++covered;
            if (!near(a, b)) {
                if (different < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": cpu " << a << " gpu " << b;
                ++different;
            }
        }
    }
    EXPECT_EQ(different, 0);
    // The fan covers a good part of the frame, not nothing and not all.
    EXPECT_GT(covered, kSkinSize * kSkinSize / 8);
    EXPECT_LT(covered, kSkinSize * kSkinSize * 3 / 4);
}

}  // namespace
}  // namespace ferro::test
