// Screen nodes drawn by both devices on Mesa and read back: a background
// picture filling the lower-right quarter and a half-faded full-screen
// quad over a full-screen picture; and, on the OpenGL device, a group
// rendered into a named texture, read back from the texture.
#include "ScreenMesaSupport.h"
#include "engine/nodes/screeneffects/GroupHelperNodes.h"
#include "engine/nodes/screeneffects/ScreenEffectNodes.h"
#include "engine/scene/level/Nlevelconfig.h"

namespace ferro::test {
namespace {

using ScreenNodesMesaTest = ScreenMesaTest;

TEST_P(ScreenNodesMesaTest, BackgroundPictureFillsTheLowerRightQuarter) {
    auto image = picture(math::vec4(400, 300, 400, 300));
    root->addChild(image.get());
    const std::vector<FrameRgb> pixels = frame(0.1f);
    const FrameRgb black{0, 0, 0};
    // Away from the quarter's edges (the picture sits one reference row
    // lower than an exact quarter).
    for (auto [x, y] : {std::pair{40, 30}, {60, 44}, {34, 27}})
        EXPECT_TRUE(near(at(pixels, x, y), kPicture)) << x << "," << y << ": " << at(pixels, x, y);
    for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {10, 40}, {28, 20}})
        EXPECT_TRUE(near(at(pixels, x, y), black)) << x << "," << y << ": " << at(pixels, x, y);
}

// A black fade keyed 0 at 0 s and 1 at 1 s, half a second after its start,
// halves the picture beneath it.
TEST_P(ScreenNodesMesaTest, FadeHalfWayHalvesThePictureBeneath) {
    auto image = picture(math::vec4(0, 0, 0, 0));
    root->addChild(image.get());
    auto fade = make<Nfade>("Nfade");
    fade->setCullDistance(-1.0f);
    fade->setBoundCentre(vec3(0, 0, -5));
    fade->setBoundWidth(vec3(4, 4, 4));
    fade->setTimes({0.0f, 1.0f});
    fade->setColors({vec4(0, 0, 0, 0), vec4(0, 0, 0, 1)});
    root->addChild(fade.get());
    frame(0.5f);  // t = 0: transparent
    const std::vector<FrameRgb> clear = frame(0.5f);  // the colour of t = 500 ms is written by this update
    EXPECT_TRUE(near(at(clear, 32, 24), FrameRgb{100, 50, 25})) << at(clear, 32, 24);
    fade->setBeforeGUI(1);
    const std::vector<FrameRgb> dark = frame(0.25f);  // 1000 ms: fully covered, before the GUI too
    EXPECT_TRUE(near(at(dark, 5, 5), FrameRgb{0, 0, 0})) << at(dark, 5, 5);
}

// A running black background culled before the level hides the level's
// picture; shown off, the picture is back.
TEST_P(ScreenNodesMesaTest, BlackBackgroundHidesTheLevelOnScreen) {
    auto black = make<BlackBackGround>("BlackBackGround");
    auto level = make<Nlevelconfig>("Nlevelconfig");
    ASSERT_TRUE(black && level);
    level->setCullDistance(-1.0f);
    level->addChild(picture(math::vec4(0, 0, 0, 0)).get());
    root->addChild(black.get());
    root->addChild(level.get());
    std::vector<FrameRgb> pixels = frame(0.1f);
    EXPECT_TRUE(near(at(pixels, 32, 24), FrameRgb{0, 0, 0})) << at(pixels, 32, 24);
    black->setShow(0);
    pixels = frame(0.1f);
    EXPECT_TRUE(near(at(pixels, 32, 24), kPicture)) << at(pixels, 32, 24);
    setBlackBackground(false);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenNodesMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });


// The OpenGL device draws a render target in the back buffer and copies it
// into the texture when the target is switched off, so the target must fit
// the window; its textures read back through GetTexImage. (The Direct3D 9
// device has no read-back of a render-target texture through the device.)
using RenderToTextureMesaTest = ScreenMesaTest;

TEST_P(RenderToTextureMesaTest, ChildrenLandInTheNamedTextureAndAnotherSizeIsLeftAlone) {
    auto target = make<Nrendertotexture>("Nrendertotexture");
    target->setCullDistance(-1.0f);
    target->setTextureName("rtt");
    target->setSize(32, 32);
    target->setFormat(0);
    target->setFlags(129);
    target->addChild(picture(math::vec4(0, 0, 0, 0)).get());
    root->addChild(target.get());
    // An unset group beside it makes nothing.
    auto unset = make<Nrendertotexture>("Nrendertotexture");
    unset->setCullDistance(-1.0f);
    unset->addChild(picture(math::vec4(0, 0, 0, 0)).get());
    root->addChild(unset.get());
    frame(0.1f);

    glrender::IRenderDevice* device = display->getDevice();
    glrender::ITexture* texture = device->LookupTexture("rtt");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 32u);
    std::vector<uint8_t> texels(32 * 32 * 4);
    ASSERT_TRUE(texture->GetTexImage(0, texels.data(), 0));
    for (int i : {0, 16 * 32 + 16, 32 * 32 - 1}) {
        const FrameRgb texel{texels[size_t(4 * i)], texels[size_t(4 * i + 1)], texels[size_t(4 * i + 2)]};
        EXPECT_TRUE(near(texel, kPicture)) << i << ": " << texel;
    }

    // A texture of that name at another size: the group draws nothing into
    // it and leaves its texels as they were.
    glrender::ITexture* other = device->AllocateTexture("other", nullptr, 16, 16, 1, 0, 129);
    ASSERT_NE(other, nullptr);
    std::vector<uint8_t> before(16 * 16 * 4), after(16 * 16 * 4);
    ASSERT_TRUE(other->GetTexImage(0, before.data(), 0));
    target->setTextureName("other");
    frame(0.1f);
    ASSERT_TRUE(other->GetTexImage(0, after.data(), 0));
    EXPECT_EQ(before, after);
    device->ReleaseTexture(other);
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderToTextureMesaTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("OpenGL"); });

}  // namespace
}  // namespace ferro::test
