// The point light end to end on both devices under Mesa, drawn through the
// engine's own submission and drawing: the queue's light list reaches
// the device's hardware lights and lights untextured quads per vertex; objects beyond the range stay dark, a moved node moves
// the light the next frame, and a light whose box lies outside the view is
// not used even for an object at the edge of the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/lights/Npointlight.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"

namespace ferro::test {
namespace {

constexpr int32_t kLightSize = 64;

// A square of n x n quads facing +Z, pushed with its material.
class LitQuad : public Node {
public:
    void build(float half, int n) {
        data.format = glrender::kStreamPosition | glrender::kStreamNormal;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                data.addVertex(-half + 2 * half * float(i) / float(n), -half + 2 * half * float(j) / float(n), 0.0f);
                data.addNormal(0.0f, 0.0f, 1.0f);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                for (uint16_t k : {a, b, d, a, d, c}) data.addIndex(k);
            }
        data.indexed = true;
        data.primitiveCount = 2 * n * n;
        setRefBound(Box{vec3(0, 0, 0), vec3(half, half, 0.01f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, &data, worldMatrix_, queue->getProjection(), this,
                    material, 0);
    }
    RenderDatas data;
    kernel::l3Object* material = nullptr;
};

class PointLightMesaTest : public NodesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        NodesTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = GetParam();
        kernel::l3Kernel_RegisterClass("LitQuad", &createStub<LitQuad>, &destroyStub<LitQuad>,
                                       Node::Node_ScriptInterface::instance());
        // The material classes bring the engine's drawing with them.
        registerMaterialClasses();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kLightSize, kLightSize, 32, 24, 8, 0, "light test", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        litWhite = makeLitMaterial();
        root = make<Group>("Group");
        // 92 degrees wide: at depth 10 the view spans x -10.3 .. 10.3.
        camera.setPerspective(1.6f, 1.0f, 0.1f, 100.0f);
        camera.setViewport(0, 0, kLightSize, kLightSize);
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    }
    void TearDown() override {
        // The queue's items hold the nodes: they go while the device lives.
        camera.clear();
        root.reset();
        litWhite.reset();
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        NodesTest::TearDown();
    }

    // Lit, white, no ambient, no texture, no fog: the pixel is the light's
    // diffuse term alone.
    utils::AutoRef<Skin2> makeLitMaterial() {
        auto skin = make<Skin2>("Skin2");
        Pass2* pass = skin->addNewTech("default")->addPass();
        pass->_bEnableLight = true;
        pass->_bEnableZTest = false;
        pass->_nCullMode = glrender::CULLMODE_NONE;
        pass->_bEnableFog = false;
        // One stage handing the lit diffuse colour on.
        pass->_nStageCount = 1;
        pass->stages[0]._OpColor = {glrender::TEXTUREOP_REPLACE, 0, 1, 2, 1};
        for (int i = 0; i < 3; ++i) pass->_Material._Ambient[i] = 0.0f;
        return skin;
    }

    // A node placed by a transform under the root.
    template <class T>
    utils::AutoRef<Ntransform> place(T* node, const vec3& at) {
        auto transform = make<Ntransform>("Ntransform");
        transform->setTranslationMatrix(at);
        transform->addChild(node);
        root->addChild(transform.get());
        return transform;
    }
    utils::AutoRef<LitQuad> quad(float half) {
        auto q = make<LitQuad>("LitQuad");
        q->build(half, 8);
        q->material = litWhite.get();
        return q;
    }

    // Grey levels (red channel) of a frame, bottom row first.
    std::vector<int> frame(int32_t cullFlags = 0) {
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        camera.resetQueue();
        RenderQueue* queue = camera.getRenderQueue();
        queue->ambient = vec3(0, 0, 0);
        queue->cullFlags = cullFlags;
        camera.cullInto(root.get(), device.get());
        camera.render(device.get());
        const auto rgba = readFrameBottomUp<std::array<uint8_t, 4>>(*device, kLightSize, kLightSize);
        std::vector<int> grey(size_t(kLightSize * kLightSize));
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgba[i][0];
        return grey;
    }
    // The pixel where a point at depth 10 (x, y world) lands.
    static int at(const std::vector<int>& f, float x, float y) {
        const float scale = kLightSize / 2.0f / (10.0f * 1.0296385f);  // tan(0.8)
        const int px = int(kLightSize / 2.0f + x * scale), py = int(kLightSize / 2.0f + y * scale);
        return f[size_t(py * kLightSize + px)];
    }

    // Every pixel of a 6 x 6 quad of 8 x 8 cells centred at (cx, 0, -10),
    // lit by a light at (lx, 0, -7) with attenuation 0.5 + 0.1 d: each
    // corner gets N.L times the attenuation (clamped to 1), and the pixel
    // the corners' values interpolated over the cell's two triangles (split
    // along the diagonal from its lower-left corner). OpenGL lights have no
    // range; Direct3D 9 lights no vertex beyond it (5), so there a cell with
    // such a corner is left open. Pixels within a pixel of the quad's
    // outline are skipped. Returns the number of pixels checked.
    int expectLitQuad(const std::vector<int>& f, float cx, float lx) const {
        const bool ranged = GetParam();
        const double f16 = 1.0 / std::tan(0.8);
        auto lit = [&](double x, double y) {
            const double lxv = lx - x, ly = -y, lz = 3.0;
            const double d = std::sqrt(lxv * lxv + ly * ly + lz * lz);
            if (ranged && d > 5.0) return std::nan("");
            return std::min(1.0, (lz / d) / (0.5 + 0.1 * d)) * 255.0;
        };
        int checked = 0;
        for (int row = 0; row < kLightSize; ++row) {
            for (int px = 0; px < kLightSize; ++px) {
                // The point at depth 10 under the pixel's centre.
                const double x = ((px + 0.5) / (kLightSize / 2.0) - 1.0) * 10.0 / f16;
                const double y = ((row + 0.5) / (kLightSize / 2.0) - 1.0) * 10.0 / f16;
                const double margin = 10.0 / f16 / (kLightSize / 2.0);  // one pixel
                if (std::abs(x - cx) > 3.0 - margin || std::abs(y) > 3.0 - margin) continue;
                const double gx = (x - (cx - 3.0)) / 0.75, gy = (y + 3.0) / 0.75;
                const int i = std::min(int(gx), 7), j = std::min(int(gy), 7);
                const double u = gx - i, v = gy - j;
                auto corner = [&](int di, int dj) { return lit(cx - 3.0 + 0.75 * (i + di), -3.0 + 0.75 * (j + dj)); };
                const double a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
                if (std::isnan(a + b + c + d)) continue;
                const double want = u >= v ? a + u * (b - a) + v * (d - b) : a + u * (d - c) + v * (c - a);
                EXPECT_NEAR(f[size_t(row * kLightSize + px)], want, 3.0) << "pixel " << px << "," << row;
                ++checked;
            }
        }
        return checked;
    }

    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<Group> root;
    utils::AutoRef<Skin2> litWhite;
    Camera camera;
    RenderLogCapture log;
};

TEST_P(PointLightMesaTest, BrighterNearTheLightDarkBeyondItsRangeAndMovedNextFrame) {
    auto left = quad(3.0f), right = quad(3.0f);
    place(left.get(), vec3(-5, 0, -10));
    place(right.get(), vec3(5, 0, -10));
    auto light = make<Npointlight>("Npointlight");
    light->setRange(5.0f);
    light->setAttenuation(vec3(0.5f, 0.1f, 0.0f));
    light->setDiffuse(vec3(1, 1, 1));
    auto lamp = place(light.get(), vec3(-5, 0, -7));

    std::vector<int> f = frame();
    // Under the light: 1 / (0.5 + 0.3) clamps to full; towards the quad's
    // corners the light comes in slanted from farther away.
    EXPECT_EQ(at(f, -5, 0), 255);
    EXPECT_GT(expectLitQuad(f, -5.0f, -5.0f), 200);
    // The right quad is 9.5 from the light, beyond its range of 5: unlit.
    EXPECT_EQ(at(f, 5, 0), 0);
    EXPECT_EQ(at(f, 0, 0), 0);  // between the quads: background

    // Moved over the right quad: the next frame lights that one only.
    lamp->setTranslationMatrix(vec3(5, 0, -7));
    f = frame();
    EXPECT_EQ(at(f, 5, 0), 255);
    EXPECT_GT(expectLitQuad(f, 5.0f, 5.0f), 200);
    EXPECT_EQ(at(f, -5, 0), 0);

    // Hidden: no light at all.
    light->setShow(0);
    f = frame();
    EXPECT_EQ(at(f, 5, 0), 0);
}

TEST_P(PointLightMesaTest, LightOutsideTheViewDoesNotLightAnObjectAtTheEdge) {
    // A wide quad centred left of the view reaches into its left edge; the
    // light sits beside the quad's centre, its box (range 1.5) wholly left
    // of the view.
    auto edge = quad(8.0f);
    place(edge.get(), vec3(-16, 0, -10.5f));
    auto light = make<Npointlight>("Npointlight");
    light->setRange(1.5f);
    light->setAttenuation(vec3(0.1f, 0.0f, 0.0f));
    place(light.get(), vec3(-16, 0, -9.5f));

    // The visible strip of the quad: x from -10.3 to -8 at depth ~10.
    const float x = -9.2f;
    std::vector<int> f = frame();
    EXPECT_EQ(at(f, x, 0), 0);

    // The same scene with frustum culling off publishes the light, and the
    // strip lights up: the light, not the geometry, made it dark.
    f = frame(4);
    EXPECT_GT(at(f, x, 0), 100);
}

INSTANTIATE_TEST_SUITE_P(Devices, PointLightMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Direct3D9" : "OpenGL");
                         });

}  // namespace
}  // namespace ferro::test
