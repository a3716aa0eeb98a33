// A skeletal character drawn by both devices on Mesa through its per-slot
// renderer: a quad skinned to two bones wears a skin file whose texture map
// holds a red image; the game's texture-map constructor (a small one here)
// turns the skin into the slot's material. The red area read back must lie
// where the hand-computed projection of the posed quad falls, and follow it
// when the pose changes.
#include <optional>

#include "CharacterNodeSupport.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/scene/ViewSeamsScope.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

constexpr int32_t kSize = 32;

// Draws the first layer of the texture map it is given, unlit and without
// depth; records the names it was given.
constexpr const char* kTexmapConstructor = R"(
texmapNames = {}
function createSkin2_CharacterTexmap(t, name)
    texmapNames[#texmapNames + 1] = name
    local p = t.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false p._bEnableZTest = false p._bEnableZWrite = false
    p._bEnableFog = false p._nCullMode = CULLMODE_NONE
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE s._OpColor._nScaler = 1
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE s._OpAlpha._nScaler = 1
    p:getTextureDef(0):copyFromTexmap(name)
end
)";

// "base" at the origin, "tip" one unit up the model's z; the quad spans x
// -1..1 with its lower edge on "base" and its upper edge on "tip".
void writeQuadCharacter(TempDir& dir) {
    RefHandle<SkCoreSkeleton> skeleton = makeChain({"base", "tip"});
    ASSERT_TRUE(SkFileWriter::saveSkeleton((dir.path() / "quad.csf").string(), skeleton.get()));
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(charfix::makePart(
        {{{-1, 0, 0}, {{0, 1.0f}}}, {{1, 0, 0}, {{0, 1.0f}}}, {{1, 0, 1}, {{1, 1.0f}}}, {{-1, 0, 1}, {{1, 1.0f}}}},
        {{0, 1, 2}, {0, 2, 3}}));
    ASSERT_TRUE(SkFileWriter::saveMesh((dir.path() / "quad.cmf").string(), mesh.get()));
    dir.write("quad.xml", R"(<character csf="quad.csf">
  <show id="0" skinslot="1"><skin index="0" skin="redquad.skin"/><mesh file="quad.cmf"/></show>
  <show id="1" skinslot="1"><skin index="0" tex0="red.png"/><mesh file="quad.cmf"/></show>
</character>)");
}

class CharacterMesaTest : public CharacterNodeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CharacterNodeTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = GetParam();
        seamsScope.emplace();
        viewSeams() = ViewSeams();
        view3d = make<View>("View");
        ASSERT_TRUE(view3d->initGfx(kSize, kSize, 32, 24, 8, 0, "character", 0, 0));
        scene = make<Group>("Group");
        view3d->setRootNodePtr(scene.get());
        view3d->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        place = make<Ntransform>("Ntransform");
        math::mat44 m;
        m.MakeTranslation(0.0f, -0.5f, -4.0f);
        place->setLocalMatrix(m);
        scene->addChild(place.get());

        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        ASSERT_EQ(runProgram({convert, "-size", "4x4", "xc:rgb(255,0,0)", "PNG32:" + (dir.path() / "red.png").string()}),
                  0);
        write("red.texture", "!!L3TEX\nTexture \"red\" {\n\ttype = TEX2D\n\tfile = \"red.png\"\n\tflags = (NOMIPMAP)\n}");
        write("red.texmap",
              "!!L3TM\nTexMap \"red\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
              "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
              "{\ntype = NORMAL\ntexture = \"red\"\n}\n}\n");
        write("redquad.skin", "!!L3SKIN Skin { shader = \"plain\" textures = ((\"red\")) }");
        writeQuadCharacter(dir);
        ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kTexmapConstructor));
    }
    void TearDown() override {
        kernel::l3Kernel_GetLuaManager()->DoString("createSkin2_CharacterTexmap = nil texmapNames = nil");
        vexel::engine::releaseCharacterShared();  // the seams were reset for this view
        if (place) place->removeAllChildren();
        if (view3d) {
            view3d->getDefaultCamera().resetQueue();
            view3d->setRootNodePtr(nullptr);
        }
        if (scene) scene->removeAllChildren();
        place = nullptr;
        scene = nullptr;
        hero = nullptr;
        if (view3d) view3d->clear();
        view3d = nullptr;
        glrender::useDirect3D9 = true;
        CharacterNodeTest::TearDown();
    }

    std::vector<FrameRgb> frame() {
        hero->updateChildren(++stamp, 0.0f);
        return renderAndReadBack(*view3d, GetParam(), kSize, kSize);
    }

    // Every pixel more than a pixel inside the projected rectangle (engine
    // x0..x1, y0..y1 at depth z) is red, every pixel more than a pixel
    // outside it is the black clear colour.
    void expectRedRectangle(const std::vector<FrameRgb>& pixels, float x0, float y0, float x1, float y1, float z) {
        float left, top, right, bottom;
        projectDefaultCamera(math::vec3(x0, y1, z), kSize, kSize, left, top);
        projectDefaultCamera(math::vec3(x1, y0, z), kSize, kSize, right, bottom);
        int red = 0, wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int column = 0; column < kSize; ++column) {
                const float cx = float(column) + 0.5f, cy = float(row) + 0.5f;
                const bool inside = cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1;
                const bool outside = cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1;
                const FrameRgb& p = pixels[size_t(row * kSize + column)];
                const bool isRed = p.r > 200 && p.g < 40 && p.b < 40;
                const bool isClear = p.r < 40 && p.g < 40 && p.b < 40;
                if (inside) red += isRed;
                if ((inside && !isRed) || (outside && !isClear)) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel " << column << "," << row << " = " << p.r << "," << p.g << ","
                                      << p.b << (inside ? " inside" : " outside");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(red, 20);
    }

    std::optional<ViewSeamsScope> seamsScope;
    utils::AutoRef<View> view3d;
    utils::AutoRef<Group> scene;
    utils::AutoRef<Ntransform> place;
    utils::AutoRef<Ncharsimple> hero;
    uint32_t stamp = 0;
};

TEST_P(CharacterMesaTest, RedSkinShowsWhereThePosedQuadProjects) {
    hero = make<Ncharsimple>("Ncharsimple");
    hero->setFile("/cc/quad.xml");
    hero->setCullDistance(-1.0f);
    place->addChild(hero.get());
    // The skin, its texture map and the image arrive over a few frames.
    std::vector<FrameRgb> pixels;
    auto redAtCentre = [&] {
        kernel::l3Kernel_UpdateFrame();
        pixels = frame();
        const FrameRgb& c = pixels[size_t(kSize / 2 * kSize + kSize / 2)];
        return c.r > 200 && c.g < 40 && c.b < 40;
    };
    ASSERT_TRUE(eventually(redAtCentre, std::chrono::seconds(10)));
    luabind::object names = luabind::globals(kernel::l3Kernel_GetLuaManager()->state())["texmapNames"];
    EXPECT_EQ(luabind::object_cast<std::string>(names[1]), "red");

    // At rest: x -1..1, y 0..1, moved by (0, -0.5, -4).
    expectRedRectangle(pixels, -1.0f, -0.5f, 1.0f, 0.5f, -4.0f);

    // "tip" one more unit up (engine axes): the upper edge rises to y 1.5.
    ASSERT_TRUE(hero->setBoneTranslation("tip", 0.0f, 1.0f, 0.0f));
    pixels = frame();
    expectRedRectangle(pixels, -1.0f, -0.5f, 1.0f, 1.5f, -4.0f);

    // A slot of plain textures looks them up, loading what the device lacks.
    hero->setCurShow(1);
    pixels = frame();
    ASSERT_EQ(hero->getAppliedShow(), 1);
    auto& slot = hero->getSkinSlots().at(0);
    EXPECT_FALSE(slot.skin);
    if (GetParam()) {
        ASSERT_TRUE(slot.texture0);
        EXPECT_EQ(view3d->getDevice()->LookupTexture("/cc/red.png"), slot.texture0.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, CharacterMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
