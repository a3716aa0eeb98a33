// Screen nodes drawn by both devices on Mesa and read back: a background
// picture filling the lower-right quarter and a half-faded full-screen
// quad over a full-screen picture.
#include <vector>

#include "EffectNodeSupport.h"
#include "MesaFrame.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/nodes/PolygonNodes.h"
#include "engine/nodes/ScreenEffectNodes.h"
#include "engine/nodes/ScreenNodeClasses.h"
#include "engine/scene/Skin.h"
#include "engine/scene/Skin2.h"
#include "engine/scene/View.h"
#include "engine/scene/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"

namespace ferro::test {

// Found by argument-dependent lookup, so outside the unnamed namespace.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr Rgb kPicture{200, 100, 50};

bool near(const Rgb& got, const Rgb& want, int tolerance = 3) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

// Parameter: true for the Direct3D 9 device.
class ScreenNodesMesaTest : public EffectNodeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        fillScreenNodeEngineClasses();
        registerEngineClasses();
        glrender::useDirect3D9 = GetParam();
        viewSeams() = ViewSeams();
        display = make<View>("View");
        ASSERT_TRUE(display->initGfx(kWidth, kHeight, 32, 24, 8, 0, "screen nodes", 0, 0));
        display->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        root = make<Group>("Group");
        display->setRootNodePtr(root.get());
        display->setClearColor(vec4(0, 0, 0, 1));
        writeSkin();
    }
    void TearDown() override {
        pictureSkin.reset();
        if (display) {
            display->getDefaultCamera().resetQueue();
            display->setRootNodePtr(nullptr);
        }
        if (root) root->removeAllChildren();
        root.reset();
        if (display) display->clear();
        display.reset();
        glrender::useDirect3D9 = true;
        EffectNodeTest::TearDown();
    }

    // "/game/picture.skin": a 4 x 4 texture of kPicture shown as it is.
    void writeSkin() {
        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        ASSERT_EQ(runProgram({convert, "-size", "4x4", "xc:rgb(200,100,50)",
                              "PNG32:" + (dir.path() / "picture.png").string()}),
                  0);
        write("picture.texture",
              "!!L3TEX\nTexture \"picture\" {\n\ttype = TEX2D\n\tfile = \"picture.png\"\n\tflags = (NOMIPMAP)\n}");
        write("picture.texmap",
              "!!L3TM\nTexMap \"picture\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
              "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
              "{\ntype = NORMAL\ntexture = \"picture\"\n}\n}\n");
        write("picture.skin", "!!L3SKIN Skin { shader = \"picture\" textures = ((\"picture\")) }");
        int32_t line = 0;
        ASSERT_NE(display->getDevice()->LoadShader(
                      "!!L3CS\nShader \"picture\" { StreamStatic = (POSITION, UV0) Pass \"\" {\n"
                      "StreamMask = (POSITION, UV0)\n"
                      "States { lighting = FALSE ztest = FALSE cull = NONE }\n"
                      "Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) "
                      "alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }\n} }",
                      &line),
                  nullptr)
            << "line " << line;
        utils::AutoRef<Skin> skin;
        loadSkinFile(skin, nullptr, "/game", "picture.skin", 0, 0, 0);
        ASSERT_TRUE(skin);
        ASSERT_TRUE(skin->waitLoaded(10000));
        ASSERT_TRUE(eventually(
            [&] {
                kernel::l3Kernel_UpdateFrame();
                if (!skin->ensureLoaded()) return false;
                glrender::ITexMap* map = skin->getTexMapGroup(0)->GetLayer(0);
                glrender::ITexture* texture = map ? map->GetTexture() : nullptr;
                return texture && texture->ensureLoaded();
            },
            std::chrono::seconds(10)));
        pictureSkin = skin;
    }
    utils::AutoRef<NBGImage> picture(const math::vec4& rect) {
        auto image = make<NBGImage>("NBGImage");
        image->setCullDistance(-1.0f);
        image->setBoundCentre(vec3(0, 0, -5));
        image->setRect(rect);
        image->setSkinPath("/game/picture.skin");
        return image;
    }
    std::vector<Rgb> frame(float dt) {
        root->update(0, dt);
        return renderAndReadBack(*display, GetParam(), kWidth, kHeight);
    }
    static Rgb at(const std::vector<Rgb>& pixels, int x, int y) { return pixels[size_t(y * kWidth + x)]; }

    utils::AutoRef<View> display;
    utils::AutoRef<Group> root;
    utils::AutoRef<Skin> pictureSkin;
};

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
