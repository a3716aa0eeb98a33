// A billboard emitter drawn by both devices on Mesa and read back: one
// textured particle at a known world point gives a camera-facing square at
// the projected rectangle, its texture's left half on the left.
#include <cmath>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/nodes/EmitterTestSupport.h"
#include "engine/nodes/HalvesTexture.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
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

// The frame has 64 * 48 = 3072 pixels; the pixel counts required at the end of the test are chosen
// against that total.
constexpr int32_t kEmitterWidth = 64, kEmitterHeight = 48;

// The parameter is the value for glrender::useDirect3D9: false runs a test on the OpenGL device,
// true on the Direct3D 9 one.
class EmitterMesaTest : public EmitterTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        // The headless backend has to be selected before initGfx below opens the view.
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        // Set before initGfx, so that the view starts on the device the parameter asks for.
        glrender::useDirect3D9 = GetParam();
        display = make<View>("View");
        ASSERT_TRUE(display->initGfx(kEmitterWidth, kEmitterHeight, 32, 24, 8, 0, "emitters", 0, 0));
        root = make<Group>("Group");
        display->setRootNodePtr(root.get());
        display->setClearColor(vec4(0, 0, 0, 1));
    }
    void TearDown() override {
        // The skin was loaded while the view's device was up, so it is released before the view is
        // closed.
        skin.reset();
        closeMesaView(display, root);
        EmitterTest::TearDown();
    }

    // A texture in two halves, left (200, 100, 50) and right (50, 100,
    // 200), on a shader that shows it as it is; "/game/particle.skin".
    void writeSkin() {
        // A fatal assertion inside a helper returns only from that helper, so each call is
        // followed by a check that stops the loading here.
        writeHalvesSkin(dir.path(), "particle.skin", "particle", *display->getDevice());
        if (HasFatalFailure()) return;
        loadShownSkin(skin, "/game", "particle.skin");
        if (HasFatalFailure()) return;
    }

    // One frame at that time, read back with the top row first.
    std::vector<FrameRgb> frame(float dt) {
        // The update comes first, so the frame shows the particles as they stand after dt.
        root->update(0, dt);
        return renderAndReadBack(*display, GetParam(), kEmitterWidth, kEmitterHeight);
    }
    static void project(const vec3& p, float& column, float& row) {
        projectDefaultCamera(p, kEmitterWidth, kEmitterHeight, column, row);
    }

    utils::AutoRef<View> display;
    utils::AutoRef<Group> root;
    utils::AutoRef<Skin> skin;
};

TEST_P(EmitterMesaTest, OneTexturedParticleIsACameraFacingSquareAtItsProjectedRectangle) {
    writeSkin();
    const vec3 point(0.5f, 0.25f, -5.0f);
    auto s = make<Nparticlesys>("Nparticlesys");
    s->setCullDistance(-1.0f);
    s->setBoundCentre(point);
    s->setBoundWidth(vec3(4, 4, 4));
    s->setLoadPath("/game");
    s->setSkinPath("particle.skin");
    // Equal limits leave the random range no width: the particle starts exactly at the point, and
    // zero speed keeps it there.
    s->setEmitRangeMinVec(point);
    s->setEmitRangeMaxVec(point);
    s->setEmitSpeedMin(0.0f);
    s->setEmitSpeedMax(0.0f);
    // The size is the half edge, so the square runs from x = -0.5 to 1.5 and from y = -0.75 to
    // 1.25.
    s->setEmitSizeMin(1.0f);
    s->setEmitSizeMax(1.0f);
    // A rate of 100 over 0.1 s would give ten particles; the limit of one leaves a single quad to
    // measure.
    s->setCountMax(1);
    s->setEmitRate(100.0f);
    root->addChild(s.get());

    frame(0.1f);  // emits after the first visit sized the arrays
    const std::vector<FrameRgb> pixels = frame(0.1f);
    ASSERT_EQ(s->getParticles().size(), 1u);
    float left, top, right, bottom, middle, unused;
    // Rows count downwards, so the corner with the larger y gives the top. All corners share one
    // depth, so two opposite ones fix the whole rectangle.
    project(vec3(point.m[0] - 1.0f, point.m[1] + 1.0f, point.m[2]), left, top);
    project(vec3(point.m[0] + 1.0f, point.m[1] - 1.0f, point.m[2]), right, bottom);
    project(point, middle, unused);
    int leftHalf = 0, rightHalf = 0, outside = 0;
    for (int y = 0; y < kEmitterHeight; ++y) {
        for (int x = 0; x < kEmitterWidth; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const FrameRgb c = pixels[size_t(y * kEmitterWidth + x)];
            // A pixel of slack on both sides of each edge leaves border pixels unchecked. With
            // left = 20, centre 18.5 is beyond, 19.5 and 20.5 are neither, and 21.5 is inside.
            const bool inside = cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1;
            const bool beyond = cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1;
            // Columns within a pixel of the middle are skipped, since filtering may mix the two
            // halves there.
            if (inside && cx < middle - 1) {
                EXPECT_TRUE(std::abs(c.r - 200) < 3 && std::abs(c.g - 100) < 3 && std::abs(c.b - 50) < 3)
                    << x << "," << y << ": " << c.r << "," << c.g << "," << c.b;
                ++leftHalf;
            } else if (inside && cx > middle + 1) {
                EXPECT_TRUE(std::abs(c.r - 50) < 3 && std::abs(c.g - 100) < 3 && std::abs(c.b - 200) < 3)
                    << x << "," << y << ": " << c.r << "," << c.g << "," << c.b;
                ++rightHalf;
            } else if (beyond) {
                EXPECT_TRUE(c.r < 3 && c.g < 3 && c.b < 3) << x << "," << y;
                ++outside;
            }
        }
    }
    // Without these minimums the test would pass with no pixel compared, for instance if the
    // rectangle were projected outside the frame.
    EXPECT_GT(leftHalf, 50);
    EXPECT_GT(rightHalf, 50);
    EXPECT_GT(outside, 1500);
}

INSTANTIATE_TEST_SUITE_P(Devices, EmitterMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
