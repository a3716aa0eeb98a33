// Screen nodes drawn by both devices on Mesa and read back: a background
// picture filling the lower-right quarter and a half-faded full-screen
// quad over a full-screen picture.
#include "ScreenMesaSupport.h"
#include "engine/nodes/ScreenEffectNodes.h"

namespace ferro::test {
namespace {

using ScreenNodesMesaTest = ScreenMesaTest;

TEST_P(ScreenNodesMesaTest, BackgroundPictureFillsTheLowerRightQuarter) {
    auto image = picture(math::vec4(400, 300, 400, 300));
    root->addChild(image.get());
    const std::vector<Rgb> pixels = frame(0.1f);
    const Rgb black{0, 0, 0};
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
    const std::vector<Rgb> clear = frame(0.5f);  // the colour of t = 500 ms is written by this update
    EXPECT_TRUE(near(at(clear, 32, 24), Rgb{100, 50, 25})) << at(clear, 32, 24);
    fade->setBeforeGUI(1);
    const std::vector<Rgb> dark = frame(0.25f);  // 1000 ms: fully covered, before the GUI too
    EXPECT_TRUE(near(at(dark, 5, 5), Rgb{0, 0, 0})) << at(dark, 5, 5);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenNodesMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
