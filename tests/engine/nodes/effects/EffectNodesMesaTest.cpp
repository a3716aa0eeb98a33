// A tape and a trail drawn by both devices on Mesa through the engine's own
// submission and drawing, and read back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/nodes/effects/Ndynatape.h"
#include "engine/nodes/effects/Ntape.h"
#include "engine/nodes/portals/PortalNodes.h"
#include "engine/nodes/portals/PortalNodeClasses.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/RenderGL.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48;

class EffectNodesMesaTest : public EffectNodeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = GetParam();
        display = make<View>("View");
        ASSERT_TRUE(display->initGfx(kWidth, kHeight, 32, 24, 8, 0, "effects", 0, 0));
        // The engine's drawing: items without a material (both tapes here)
        // draw in their vertex colours.
        registerRenderSubmission();
        root = make<Group>("Group");
        display->setRootNodePtr(root.get());
        display->setClearColor(vec4(0, 0, 0, 1));
    }
    void TearDown() override {
        closeMesaView(display, root);
        EffectNodeTest::TearDown();
    }

    // One frame at that time, read back with the top row first.
    std::vector<FrameRgb> frame(uint32_t milliseconds, float dt) {
        root->update(milliseconds, dt);
        return renderAndReadBack(*display, GetParam(), kWidth, kHeight);
    }
    static FrameRgb at(const std::vector<FrameRgb>& pixels, int x, int y) { return pixels[size_t(y * kWidth + x)]; }
    static void project(const vec3& p, float& column, float& row) {
        projectDefaultCamera(p, kWidth, kHeight, column, row);
    }

    utils::AutoRef<View> display;
    utils::AutoRef<Group> root;
};

TEST_P(EffectNodesMesaTest, ATapeCoversTheBandBetweenItsTwoPoints) {
    auto holder = make<Ntransform>("Ntransform");
    holder->setMatrix(translation(-2.0f, 0.0f, -5.0f));
    auto tape = make<Ntape>("Ntape");
    tape->setCullDistance(-1.0f);
    tape->setStripCount(4);
    tape->setFaceDir(1);  // a ribbon across y faces the camera
    tape->setTapeWidth(0.5f);
    tape->setDestPoint(vec3(2.0f, 0.0f, -5.0f));
    tape->setWorldDestPoint(1);
    tape->setColor(vec4(1.0f, 0.0f, 0.0f, 1.0f));
    holder->addChild(tape.get());
    root->addChild(holder.get());

    const std::vector<FrameRgb> pixels = frame(1000, 0.05f);
    float left, top, right, bottom;
    project(vec3(-2.0f, 0.5f, -5.0f), left, top);
    project(vec3(2.0f, -0.5f, -5.0f), right, bottom);
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const FrameRgb c = at(pixels, x, y);
            // One pixel of slack at the edges of the band.
            if (cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1) {
                EXPECT_TRUE(c.r > 250 && c.g < 5 && c.b < 5) << x << "," << y;
                ++inside;
            } else if (cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1) {
                EXPECT_TRUE(c.r < 5 && c.g < 5 && c.b < 5) << x << "," << y;
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 1000);
}

TEST_P(EffectNodesMesaTest, ATrailCoversThePathOfANodeMovingAcrossTheScreen) {
    auto carrier = make<Ntransform>("Ntransform");
    auto trail = make<Ndynatape>("Ndynatape");
    trail->setCullDistance(-1.0f);
    trail->setTapeWidth(1.0f);
    // The sampled segment stands upright, its first point below: moving to
    // the right, the strip then faces the camera. Without a material the
    // trail draws with the default pass, which culls back faces.
    trail->setTapeAngle(-1.5707964f);
    trail->setLife(1.0f);
    trail->setColor(vec4(0.0f, 1.0f, 0.0f, 1.0f));
    carrier->addChild(trail.get());
    root->addChild(carrier.get());

    // From x = -3 to x = 2 at depth 5, 0.25 a frame, 40 ms apart: a sample
    // (with two sub-samples) every frame, none older than its life.
    std::vector<FrameRgb> pixels;
    for (int k = 0; k <= 20; ++k) {
        carrier->setMatrix(translation(-3.0f + 0.25f * float(k), 0.0f, -5.0f));
        pixels = frame(uint32_t(1000 + 40 * k), 0.04f);
    }
    ASSERT_GT(trail->getSamples().size(), 30u);
    float left, top, right, bottom;
    project(vec3(-3.0f, 0.5f, -5.0f), left, top);
    project(vec3(2.0f, -0.5f, -5.0f), right, bottom);
    const int middleRow = kHeight / 2;
    int covered = 0;
    for (int x = int(left) + 2; x < int(right) - 1; ++x) {
        const FrameRgb c = at(pixels, x, middleRow);
        EXPECT_TRUE(c.g > 250 && c.r < 5 && c.b < 5) << "path column " << x << ": " << c.r << "," << c.g << "," << c.b;
        ++covered;
    }
    EXPECT_GT(covered, 20);
    for (int x : {int(left) - 3, int(right) + 3}) {
        const FrameRgb c = at(pixels, x, middleRow);
        EXPECT_TRUE(c.g < 5) << "beyond the path, column " << x;
    }
    for (int y : {int(top) - 3, int(bottom) + 3}) {
        const FrameRgb c = at(pixels, (int(left) + int(right)) / 2, y);
        EXPECT_TRUE(c.g < 5) << "off the path, row " << y;
    }
}

// The portal gizmos share one material, which takes the device the first
// time it is drawn: the view's teardown lets it go, so the device goes with
// its view, and the next view draws the gizmos again on its own device.
TEST_P(EffectNodesMesaTest, TheSharedGizmoMaterialLetsTheDeviceGoWithItsView) {
    fillPortalNodeEngineClasses();
    registerEngineClasses();
    sceneSettings().runMode = 1;
    for (int view = 0; view < 2; ++view) {
        if (view == 1) {
            glrender::useDirect3D9 = GetParam();
            display = make<View>("View");
            ASSERT_TRUE(display->initGfx(kWidth, kHeight, 32, 24, 8, 0, "effects", 0, 0));
            root = make<Group>("Group");
            display->setRootNodePtr(root.get());
            display->setClearColor(vec4(0, 0, 0, 1));
        }
        kernel::l3Object* device = kernel::l3Kernel_FindObject("$RenderDevice");
        ASSERT_EQ(device, display->getDevice());
        auto holder = make<Ntransform>("Ntransform");
        holder->setMatrix(translation(0.0f, 0.0f, -5.0f));
        auto portal = make<Neditportal>("Neditportal");
        holder->addChild(portal.get());
        root->addChild(holder.get());
        frame(1000, 0.05f);
        ASSERT_NE(portal->getGizmo(false), nullptr) << "view " << view;

        holder = nullptr;
        portal = nullptr;
        closeMesaView(display, root);
        EXPECT_EQ(kernel::l3Kernel_FindObject("$RenderDevice"), nullptr) << "view " << view;
    }
    sceneSettings().runMode = 0;
}

INSTANTIATE_TEST_SUITE_P(Devices, EffectNodesMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
