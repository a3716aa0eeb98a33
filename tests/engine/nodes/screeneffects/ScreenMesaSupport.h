/*
 * Each test opens a fresh 64 by 48 view, hangs its nodes under a shared root group and asks for
 * frames, which come back as a flat array of pixels to compare with a small tolerance. Setup has
 * to finish in order: backend and classes first, then the device choice, the view, the root and
 * last the skin, which needs the view's device for its shader.
 */
#pragma once
// Fixture of the screen nodes' and post effects' Mesa tests: a headless
// view on the device the parameter picks (true: Direct3D 9), this family's
// class rows, and "/game/picture.skin", a flat picture of kPicture shown
// as it is, with helpers to place it and read frames back.
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/nodes/screeneffects/PolygonNodes.h"
#include "engine/nodes/screeneffects/ScreenNodeClasses.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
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

inline std::ostream& operator<<(std::ostream& out, const FrameRgb& c) { return out << c.r << "," << c.g << "," << c.b; }

inline constexpr int32_t kWidth = 64, kHeight = 48;
// Must stay equal to the rgb(200,100,50) that writeSkin hands to convert, since tests compare
// rendered pixels with this value.
inline constexpr FrameRgb kPicture{200, 100, 50};

// Each channel is judged on its own and the limit is inclusive: with tolerance 3, a red of 197 to
// 203 matches 200. The slack absorbs rounding in blending and read-back.
inline bool near(const FrameRgb& got, const FrameRgb& want, int tolerance = 3) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

// Parameter: true for the Direct3D 9 device.
class ScreenMesaTest : public EffectNodeTest, public ::testing::WithParamInterface<bool> {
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
        // A global switch, so it is written for every test, and before initGfx creates the device.
        glrender::useDirect3D9 = GetParam();
        display = make<View>("View");
        ASSERT_TRUE(display->initGfx(kWidth, kHeight, 32, 24, 8, 0, "screen nodes", 0, 0));
        display->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        root = make<Group>("Group");
        display->setRootNodePtr(root.get());
        display->setClearColor(vec4(0, 0, 0, 1));
        writeSkin();
    }
    // The skin reference goes before the view is closed, and the base fixture is torn down last.
    void TearDown() override {
        pictureSkin.reset();
        closeMesaView(display, root);
        EffectNodeTest::TearDown();
    }

    // "/game/picture.skin": a 4 x 4 texture of kPicture shown as it is,
    // without fog (a render-to-texture queue brings no fog settings of its
    // own, so the device's last ones would apply).
    void writeSkin() {
        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        ASSERT_EQ(runProgram({convert, "-size", "4x4", "xc:rgb(200,100,50)",
                              "PNG32:" + (dir.path() / "picture.png").string()}),
                  0);
        // The files chain by name: skin to texture map to texture to picture.png. Nearest
        // filtering without mipmaps keeps the texels' exact colour.
        write("picture.texture",
              "!!L3TEX\nTexture \"picture\" {\n\ttype = TEX2D\n\tfile = \"picture.png\"\n\tflags = (NOMIPMAP)\n}");
        write("picture.texmap",
              "!!L3TM\nTexMap \"picture\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
              "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
              "{\ntype = NORMAL\ntexture = \"picture\"\n}\n}\n");
        write("picture.skin", "!!L3SKIN Skin { shader = \"picture\" textures = ((\"picture\")) }");
        // Receives the line of a parse error for the failure message. The shader replaces colour
        // and alpha with the texture's and skips the depth test, so draw order decides what ends
        // up on top.
        int32_t line = 0;
        ASSERT_NE(display->getDevice()->LoadShader(
                      "!!L3CS\nShader \"picture\" { StreamStatic = (POSITION, UV0) Pass \"\" {\n"
                      "StreamMask = (POSITION, UV0)\n"
                      "States { lighting = FALSE ztest = FALSE cull = NONE nofog = TRUE }\n"
                      "Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) "
                      "alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }\n} }",
                      &line),
                  nullptr)
            << "line " << line;
        utils::AutoRef<Skin> skin;
        loadShownSkin(skin, "/game", "picture.skin");
        // A fatal assertion inside loadShownSkin only leaves that helper, so it has to be checked
        // here before the skin is kept.
        if (HasFatalFailure()) return;
        pictureSkin = skin;
    }
    // A rect of all zeros fills the screen, while (400, 300, 400, 300) covers the lower-right
    // quarter. The caller still has to add the node to the tree.
    utils::AutoRef<NBGImage> picture(const math::vec4& rect) {
        auto image = make<NBGImage>("NBGImage");
        image->setCullDistance(-1.0f);
        image->setBoundCentre(vec3(0, 0, -5));
        image->setRect(rect);
        image->setSkinPath("/game/picture.skin");
        return image;
    }
    // Updating before rendering makes colours and states set by this step, in seconds, visible in
    // the returned pixels.
    std::vector<FrameRgb> frame(float dt) {
        root->update(0, dt);
        return renderAndReadBack(*display, GetParam(), kWidth, kHeight);
    }
    // Rows are stored one after another, so (40, 30) is index 30 * 64 + 40 = 1960. Keep x within 0
    // to 63 and y within 0 to 47, as nothing checks them.
    static FrameRgb at(const std::vector<FrameRgb>& pixels, int x, int y) { return pixels[size_t(y * kWidth + x)]; }

    utils::AutoRef<View> display;
    utils::AutoRef<Group> root;
    utils::AutoRef<Skin> pictureSkin;
};

}  // namespace ferro::test
