// Lens flares drawn by the real devices on Mesa through the engine's own
// submission and drawing, and read back: additive
// flares over a known background, placed along the line through the
// centre, hidden by a quad in front of the light, through an occlusion
// query (one frame late) and, on the OpenGL device with the query
// extensions trimmed from its extension string, through the depth
// read-back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/nodes/SharedDrawing.h"
#include "engine/nodes/lensflare/LensFlareNodeClasses.h"
#include "engine/nodes/lensflare/Nlensflare.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexture.h"
#include "kernel/server/KernelApi.h"
#include "platform/GLContext.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

constexpr int32_t kFlareSize = 32;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// A red square in front of the light, written into the depth buffer: pushed
// without a material, it draws in its vertex colours with the depth test
// and writes on.
class Occluder : public Node {
public:
    Occluder() {
        data.format = glrender::kStreamPosition | glrender::kStreamColor0;
        const uint32_t red = packColor(1.0f, 0.0f, 0.0f, 1.0f);
        // NDC -0.1 to 1.1 in x and y: the upper right quarter and more,
        // over the whole box whichever pixel-centre rule the device has.
        for (const auto& c : {std::pair{-5.0f, -5.0f}, {55.0f, -5.0f}, {55.0f, 55.0f}, {-5.0f, 55.0f}}) {
            data.addVertex(c.first, c.second, -50.0f);
            data.addColor(red);
        }
        data.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
    }
    void cull(kernel::l3Object* view, RenderQueue* queue) override {
        queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, &data, queue->cullMatrix, queue->getProjection(),
                    this, nullptr, 0);
    }
    RenderDatas data;
};

struct Param {
    bool direct3D;
    bool query;
};

class LensFlareMesaTest : public SceneTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        fillLensFlareNodeEngineClasses();
        registerEngineClasses();
        server->registerClass("Occluder", &createStub<Occluder>, &destroyStub<Occluder>,
                              Node::Node_ScriptInterface::instance());
        const Param p = GetParam();
        // Hidden by name, the OpenGL device makes no query and measures by
        // reading the depth back.
        if (!p.query) platform::setExtensionTrimForTesting({"GL_ARB_occlusion_query", "GL_ARB_occlusion_query2",
                                                            "GL_NV_occlusion_query"});
        glrender::useDirect3D9 = p.direct3D;
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kFlareSize, kFlareSize, 32, 24, 8, 0, "lens flare", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ASSERT_STREQ(device->getClassName(), p.direct3D ? "ID3D9Device" : "IGLDevice");
        ASSERT_EQ(glrender::GetDeviceCaps().occlusionQuery, p.query);

        const std::vector<uint8_t> white(4 * 4 * 4, 255);
        ASSERT_NE(device->AllocateTexture("/data/white.tga", white.data(), 4, 4, 1, 0,
                                          glrender::TEXFLAG_TEX2D | glrender::TEXFLAG_NOMIPMAP),
                  nullptr);
        std::ofstream(host.path() / "sun.lensflare")
            << "<lensflare>"
               "<flare texture=\"/data/white.tga\" dis=\"0\" trans=\"1\" size=\"0.25\"/>"
               "<flare texture=\"/data/white.tga\" dis=\"1\" trans=\"0.5\" size=\"0.25\"/>"
               "</lensflare>";
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data"));
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));

        camera.setPerspective(1.5707964f, 1.0f, 1.0f, 1000.0f);
        camera.setViewport(0, 0, kFlareSize, kFlareSize);
        camera.setClearColour(true, vec4(0.2f, 0.2f, 0.2f, 1.0f));
        root = make<Group>("Group");
        flare = make<Nlensflare>("Nlensflare");
        flare->setFile("/data/sun.lensflare");
        ASSERT_TRUE(flare->load(device.get(), nullptr));
        // NDC (0.5, 0.5): pixel (24, 24) of 32; the mirror flare at (8, 8).
        flare->setLightPosition(vec3(50, 50, -100));
        root->addChild(flare.get());
    }
    void TearDown() override {
        root.reset();
        flare.reset();
        occluder.reset();
        camera.clear();
        renderQueueHooks() = RenderQueueHooks();
        // As the view's teardown does: the shared quad goes with its device.
        releaseNodesShared();
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        platform::setExtensionTrimForTesting({});
        kernel::l3Kernel_Unmount("/data");
        kernel::l3Kernel_Remove("/data");
        SceneTest::TearDown();
    }

    void addOccluder() {
        occluder = make<Occluder>("Occluder");
        root->addChild(occluder.get());
    }
    // One frame: cull, draw, read back (rows from the bottom).
    std::vector<uint8_t> frame() {
        EXPECT_TRUE(device->BeginScene());
        camera.resetQueue();
        // The group's bound (at the eye) would fail the frustum test.
        camera.getRenderQueue()->cullFlags = 4;
        camera.cullInto(root.get(), device.get());
        camera.render(device.get());
        EXPECT_TRUE(device->EndScene());
        if (GetParam().direct3D) device->SwapBuffers();
        std::vector<uint8_t> out(size_t(kFlareSize * kFlareSize * 4));
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, kFlareSize, kFlareSize, GetParam().direct3D ? 4 : 0,
                                            glrender::READTYPE_UINT8, out.data()));
        return out;
    }
    // The pixel x, y counted from the lower left.
    Rgb at(const std::vector<uint8_t>& f, int x, int y) const {
        const int row = GetParam().direct3D ? kFlareSize - 1 - y : y;
        const uint8_t* p = &f[size_t(row * kFlareSize + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // Background 0.2 plus the flare's added brightness.
    static int brightness(float added) { return static_cast<int>(std::lround((0.2f + added) * 255.0f)); }
    static bool near(const Rgb& c, int v) {
        return std::abs(c.r - v) <= 3 && std::abs(c.g - v) <= 3 && std::abs(c.b - v) <= 3;
    }

    TempDir host;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    Camera camera;
    utils::AutoRef<Group> root;
    utils::AutoRef<Nlensflare> flare;
    utils::AutoRef<Occluder> occluder;
};

TEST_P(LensFlareMesaTest, AdditiveFlaresAlongTheLineAndHiddenBehindAnOccluder) {
    const Param p = GetParam();
    // Intensity 0.75 at NDC (0.5, 0.5). The box around pixel (24, 24) has
    // half sizes 7 and 7: 49 / 100 (read-back) or 49 / 150 (query); nothing
    // covers it.
    const float intensity = 0.75f * (p.query ? 49.0f / 150.0f : 49.0f / 100.0f);
    std::vector<uint8_t> f = frame();
    if (p.query) f = frame();  // the first frame's query is read in the second
    EXPECT_PRED2(near, at(f, 24, 24), brightness(1.0f * intensity)) << at(f, 24, 24);
    EXPECT_PRED2(near, at(f, 8, 8), brightness(0.5f * intensity)) << at(f, 8, 8);
    EXPECT_EQ(at(f, 16, 16), (Rgb{51, 51, 51})) << "nothing at the centre";
    EXPECT_EQ(at(f, 24, 8), (Rgb{51, 51, 51}));

    addOccluder();
    f = frame();
    if (p.query) {
        // This frame still draws with the measurement of the last one: the
        // flare adds its brightness to the red.
        EXPECT_NEAR(at(f, 24, 24).g, brightness(intensity) - 51, 3) << at(f, 24, 24);
        f = frame();
    }
    EXPECT_EQ(at(f, 24, 24), (Rgb{255, 0, 0})) << "the flare on the light is hidden";
    EXPECT_EQ(at(f, 8, 8), (Rgb{51, 51, 51})) << "and so is its mirror";

    root->removeChild(occluder.get());
    f = frame();
    if (p.query) f = frame();
    EXPECT_PRED2(near, at(f, 24, 24), brightness(1.0f * intensity)) << at(f, 24, 24);

    // The view's teardown lets the shared occlusion quad go while its
    // device still lives.
    const int32_t live = RenderDatas::liveCount();
    releaseNodesShared();
    EXPECT_EQ(RenderDatas::liveCount(), live - (p.query ? 1 : 0));
}

// Two lens flares on screen, the first one's light behind the occluder and
// the second one's clear: each measures its own light.
TEST_P(LensFlareMesaTest, TwoFlaresEachMeasureTheirOwnLight) {
    const Param p = GetParam();
    auto second = make<Nlensflare>("Nlensflare");
    second->setFile("/data/sun.lensflare");
    ASSERT_TRUE(second->load(device.get(), nullptr));
    // NDC (-0.72, 0.5): pixel (4, 24); its box, 4 by 7 pixels each side of
    // the light, is left of the occluder. Its mirror flare sits at NDC
    // (0.72, -0.5), pixel (27, 8), below the occluder.
    second->setLightPosition(vec3(-72, 50, -100));
    root->addChild(second.get());
    addOccluder();
    const float x = -0.72f, y = 0.5f;
    const float base = 0.5f + 0.5f * (1.0f - std::sqrt((x * x + y * y) * 0.5f));
    const float intensity = base * (4.0f * 7.0f) / (p.query ? 150.0f : 100.0f);
    std::vector<uint8_t> f = frame();
    // The queries are read one frame late: the second and third frames
    // draw with them.
    for (int i = 0; i < (p.query ? 2 : 1); ++i) {
        if (p.query) f = frame();
        SCOPED_TRACE(i);
        EXPECT_EQ(at(f, 24, 24), (Rgb{255, 0, 0})) << "the flare on the hidden light is hidden";
        EXPECT_EQ(at(f, 8, 8), (Rgb{51, 51, 51})) << "and so is its mirror";
        EXPECT_PRED2(near, at(f, 4, 24), brightness(1.0f * intensity)) << at(f, 4, 24);
        EXPECT_PRED2(near, at(f, 27, 8), brightness(0.5f * intensity)) << at(f, 27, 8);
    }
    root->removeChild(second.get());
}

TEST_P(LensFlareMesaTest, ALightOnTheEdgeOrOffTheScreenDrawsNothing) {
    for (const vec3& light : {vec3(100, 0, -100), vec3(0, 0, 100), vec3(150, 0, -100)}) {
        flare->setLightPosition(light);
        std::vector<uint8_t> f = frame();
        if (GetParam().query) f = frame();
        for (int x = 0; x < kFlareSize; x += 3)
            for (int y = 0; y < kFlareSize; y += 3) ASSERT_EQ(at(f, x, y), (Rgb{51, 51, 51})) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, LensFlareMesaTest,
                         ::testing::Values(Param{false, true}, Param{false, false}, Param{true, true}),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.direct3D ? "Direct3D9" : "OpenGL") +
                                    (info.param.query ? "Query" : "DepthReadBack");
                         });

}  // namespace
}  // namespace ferro::test
