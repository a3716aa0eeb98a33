// The main road on a real device: a view whose nodes queue coloured quads,
// drawn by the render submission and read back. The OpenGL device runs on
// Mesa in a headless window.
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/VertexColourDrawing.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/view/ProjectedTextureManager.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/VertexArray.h"
#include "kernel/server/KernelApi.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

// A quad at one depth in one packed colour, queued with its material each
// time it is culled.
class QuadNode : public Node {
public:
    // Without a colour the vertices carry positions only.
    void place(float half, float z, std::optional<uint32_t> colour) {
        data.format = glrender::kStreamPosition | (colour ? glrender::kStreamColor0 : 0);
        const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        for (const auto& c : corners) {
            data.addVertex(c[0], c[1], z);
            if (colour) data.addColor(*colour);
        }
        data.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
        setRefBound(Box{vec3(0, 0, z), vec3(half, half, 0.01f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
        queue->push(device, 1, &data, worldMatrix_, queue->getProjection(), this, skin.get(), kind);
    }
    RenderDatas data;
    utils::AutoRef<Skin2> skin;
    int32_t kind = 0;
};

// 400 quads in clip space appended to one doodad manager at layer 3 each
// time it is culled: the left half 199 red quads and a green one last, the
// right half 200 blue ones.
class DoodadNode : public Node {
public:
    // In front of the camera, so the frustum keeps it.
    DoodadNode() {
        setRefBound(Box{vec3(0, 0, -1), vec3(1, 1, 0.5f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        DoodadRequest request;
        request.name = "Quads";
        request.skin = skin.get();
        request.layer = 3;
        DynamicDoodadsMgr* manager = queue->getDoodadsCollector().getManager(request);
        for (int k = 0; k < 400; ++k) {
            const float x0 = k < 200 ? -1.0f : 0.0f;
            const uint32_t colour = k < 199 ? packColor(1, 0, 0, 1) : k == 199 ? packColor(0, 1, 0, 1)
                                                                               : packColor(0, 0, 1, 1);
            const float corners[6][2] = {{x0, -1}, {x0 + 1, -1}, {x0 + 1, 1}, {x0, -1}, {x0 + 1, 1}, {x0, 1}};
            for (const auto& c : corners) {
                manager->addPosition(c[0], c[1], 0.5f);
                manager->addColor(colour);
            }
            manager->addPrimitives(2);
        }
    }
    utils::AutoRef<Skin> skin;
};

// A quad in clip space (the camera's view is the identity and the item's
// projection too), u running left to right, handed to the queue with an
// old-style skin each time it is culled.
class SkinQuadNode : public Node {
public:
    SkinQuadNode() {
        setRefBound(Box{vec3(0, 0, -1), vec3(1, 1, 0.5f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void place(float x0, float y0, float x1, float y1) {
        data.format = glrender::kStreamPosition | glrender::TexCoordMask(0, 2);
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners) {
            data.addVertex(c[0], c[1], 0.5f);
            data.addTexCoord(0, c[0] == x0 ? 0.0f : 1.0f, c[1] == y0 ? 1.0f : 0.0f);
        }
        data.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
        queue->submit(device, 1, &data, mat44(), mat44(), this, skin.get(), kind);
    }
    RenderDatas data;
    utils::AutoRef<Skin> skin;
    int32_t kind = 0;
};

// Unlit, no depth test, both faces, the vertex colour and alpha as they are.
constexpr const char* kBlendedPass =
    "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
    "p._bEnableLight = false p._bEnableZTest = false p._nCullMode = CULLMODE_NONE p._bEnableFog = false\n"
    "p._bEnableAlphaBlend = true p._nSrcBlend = BLENDFUNC_SRCALPHA p._nDestBlend = BLENDFUNC_INV_SRCALPHA\n"
    "p._nStageCount = 1\n"
    "local s = p:getStage(0)\n"
    "s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_DIFFUSE\n"
    "s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_DIFFUSE\n";

class DrawMesaTest : public SceneTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        // The view's device is the only "$RenderDevice": passes find it by
        // that name.
        registerMaterialClasses();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = GetParam();
        viewSeams() = ViewSeams();
        kernel::l3Kernel_RegisterClass("QuadNode", &createStub<QuadNode>, &destroyStub<QuadNode>,
                                       Node::Node_ScriptInterface::instance());
        view = make<View>("View");
        ASSERT_TRUE(view->initGfx(kSize, kSize, 32, 24, 8, 0, "draw", 0, 0));
        root = make<Group>("Group");
        view->setRootNodePtr(root.get());
        view->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
    }
    void TearDown() override {
        if (view) {
            view->getDefaultCamera().resetQueue();
            view->setRootNodePtr(nullptr);
        }
        if (root) root->removeAllChildren();
        root = nullptr;
        if (view) view->clear();
        view = nullptr;
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }
    utils::AutoRef<QuadNode> quad(Group* parent, float half, float z, std::optional<uint32_t> colour) {
        auto node = make<QuadNode>("QuadNode");
        node->place(half, z, colour);
        parent->addChild(node.get());
        return node;
    }
    utils::AutoRef<Skin2> blendedSkin() {
        utils::AutoRef<Skin2> skin;
        Skin2::CreateSkin2(skin, kBlendedPass, 0, nullptr, nullptr);
        return skin;
    }
    // One frame over the clear colour; the centre pixel.
    Rgba frame(const vec4& clear) {
        view->setClearColor(clear);
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        return endFrame()[size_t(kSize / 2 * kSize + kSize / 2)];
    }
    // Ends the frame and reads it back, bottom row first: the Direct3D 9
    // device reads the presented screen after presenting, top row first,
    // the OpenGL one its back buffer before.
    std::vector<Rgba> endFrame() {
        std::vector<Rgba> pixels(size_t(kSize * kSize));
        glrender::IRenderDevice* d = view->getDevice();
        if (GetParam()) {
            view->frameEnd();
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 4, glrender::READTYPE_UINT8, pixels.data()));
            for (int32_t row = 0; row < kSize / 2; ++row) {
                std::swap_ranges(pixels.begin() + row * kSize, pixels.begin() + (row + 1) * kSize,
                                 pixels.begin() + (kSize - 1 - row) * kSize);
            }
        } else {
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 0, glrender::READTYPE_UINT8, pixels.data()));
            view->frameEnd();
        }
        return pixels;
    }
    void expectNear(const Rgba& got, int r, int g, int b) {
        EXPECT_NEAR(got.r, r, 2) << got;
        EXPECT_NEAR(got.g, g, 2) << got;
        EXPECT_NEAR(got.b, b, 2) << got;
    }

    utils::AutoRef<View> view;
    utils::AutoRef<Group> root;
};

// One quad, first without material (the default pass in its vertex
// colours), then with a blended scripted pass over the background.
TEST_P(DrawMesaTest, DefaultPathDrawsVertexColoursAndABlendedSkin2PassMixesOverTheBackground) {
    auto node = quad(root.get(), 3.0f, -1.0f, packColor(1.0f, 0.5f, 0.0f, 0.5f));
    expectNear(frame(vec4(0, 0, 1, 1)), 255, 128, 0);
    node->skin = blendedSkin();
    node->kind = 1;
    expectNear(frame(vec4(0, 0, 1, 1)), 128, 64, 127);
}

// "nodecolor" lights the unlit blended pass under white ambient with the
// material scaled by the node colour. Lit geometry takes its diffuse colour,
// and with it the lit alpha, from the vertex colour when the vertex has one
// and from the material otherwise; ambient and emission always come from
// the material. No light is on, so the lit colour is
// white ambient x material ambient, and its alpha the diffuse alpha.
TEST_P(DrawMesaTest, NodeColorFadesThroughTheMaterialDiffuseAlpha) {
    struct Case {
        const char* name;
        std::optional<uint32_t> vertex;
        Rgba expected;
    };
    // Material ambient red and diffuse (1, 0, 0, 1), node colour
    // (1, 1, 1, 0.5), over blue: red x 0.5 + blue x 0.5.
    const Case cases[] = {
        {"no vertex colour: the material's faded alpha", std::nullopt, {128, 0, 127, 0}},
        // The vertex's opaque green feeds the diffuse, so the alpha stays 1
        // and the colour is the ambient term alone.
        {"vertex colour: the vertex's alpha", packColor(0.0f, 1.0f, 0.0f, 1.0f), {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = quad(root.get(), 3.0f, -1.0f, c.vertex);
        node->skin = blendedSkin();
        node->kind = 1;
        Pass2* pass = node->skin->getTech("default")->getPass(0);
        ASSERT_NE(pass, nullptr);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::copy(red, red + 4, pass->_Material._Diffuse);
        std::copy(red, red + 4, pass->_Material._Ambient);
        node->setNodeColor(vec4(1, 1, 1, 0.5f));
        ASSERT_EQ(node->findRenderCallback("nodecolor"), getNodeColorCallback());
        expectNear(frame(vec4(0, 0, 1, 1)), c.expected.r, c.expected.g, c.expected.b);
        // The pass is as the script left it.
        EXPECT_FALSE(pass->_bEnableLight);
        EXPECT_FLOAT_EQ(pass->_Material._Diffuse[3], 1.0f);
        root->removeAllChildren();
    }
}

// An old-style skin: a "!!L3CS" shader whose one stage shows its texture,
// and a texture map whose texture is a PNG in two halves. Drawn on its own
// (the shader path) and with a second node of the same skin (a grouped
// bucket, whose second item reuses the first one's texture-map groups).
TEST_P(DrawMesaTest, OldStyleSkinShowsItsTextureOnTheQuadsRectangle) {
    basic::RegisterMediaClasses();
    basic::InstallTextureImageCodecs();
    kernel::l3Kernel_RegisterClass("SkinQuadNode", &createStub<SkinQuadNode>, &destroyStub<SkinQuadNode>,
                                   Node::Node_ScriptInterface::instance());
    TempDir host;
    const std::string convert = findProgram("convert");
    ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
    // Left half (200, 100, 50), right half (50, 100, 200).
    ASSERT_EQ(runProgram({convert, "-size", "4x4", "xc:rgb(200,100,50)", "-size", "4x4", "xc:rgb(50,100,200)",
                          "+append", "PNG32:" + (host.path() / "halves.png").string()}),
              0);
    host.write("halves.texture",
               "!!L3TEX\nTexture \"halves\" {\n\ttype = TEX2D\n\tfile = \"halves.png\"\n\tflags = (NOMIPMAP)\n}");
    // Nearest texels, no mipmaps and no anisotropy (Mesa filters an
    // anisotropic texture linearly whatever the filter asks).
    host.write("halves.texmap",
               "!!L3TM\nTexMap \"halves\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
               "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
               "{\ntype = NORMAL\ntexture = \"halves\"\n}\n}\n");
    host.write("quad.skin", "!!L3SKIN Skin { shader = \"textured\" textures = ((\"halves\")) }");
    // The tree outlives the case: the folder may be left by an earlier one,
    // and the mount goes with the case.
    ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/skinquad") || kernel::l3Kernel_Exists("/skinquad"));
    ASSERT_TRUE(kernel::l3Kernel_Mount("/skinquad", kernel::kMountHostFolder, host.path().string().c_str()));
    struct Unmount {
        ~Unmount() { kernel::l3Kernel_Unmount("/skinquad"); }
    } unmount;

    glrender::IRenderDevice* d = view->getDevice();
    int32_t line = 0;
    ASSERT_NE(d->LoadShader("!!L3CS\nShader \"textured\" { StreamStatic = (POSITION, UV0) Pass \"\" {\n"
                            "StreamMask = (POSITION, UV0)\n"
                            "States { lighting = FALSE ztest = FALSE cull = NONE }\n"
                            "Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) "
                            "alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }\n} }",
                            &line),
              nullptr)
        << "line " << line;
    utils::AutoRef<Skin> skin;
    loadSkinFile(skin, nullptr, "/skinquad", "quad.skin", 0, 0, 0);
    ASSERT_TRUE(skin);
    ASSERT_TRUE(skin->waitLoaded(10000));
    // The texture map and its texture arrive in the background, the
    // texture's pixels over a few frames.
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        if (!skin->ensureLoaded()) return false;
        glrender::ITexMap* map = skin->getTexMapGroup(0)->GetLayer(0);
        glrender::ITexture* texture = map ? map->GetTexture() : nullptr;
        return texture && texture->ensureLoaded();
    }, std::chrono::seconds(10)));

    // Clip x and y from -0.5 to 0.5: pixels 8 to 23 of 32 on both axes.
    auto first = make<SkinQuadNode>("SkinQuadNode");
    first->place(-0.5f, -0.5f, 0.5f, 0.5f);
    first->skin = skin;
    root->addChild(first.get());
    // A second quad of the same skin below the first, only in the grouped
    // case: clip y from -1 to -0.75, pixels 0 to 3.
    auto second = make<SkinQuadNode>("SkinQuadNode");
    second->place(-0.5f, -1.0f, 0.5f, -0.75f);
    second->skin = skin;
    const Rgba left{200, 100, 50, 0}, right{50, 100, 200, 0}, clear{0, 0, 0, 0};
    struct Probe {
        int x, y;  // y from the bottom row
        Rgba expected;
    };
    const Probe onFirst[] = {{9, 16, left},  {14, 9, left},  {14, 22, left}, {17, 9, right}, {22, 16, right},
                             {17, 22, right}, {6, 16, clear}, {25, 16, clear}, {16, 6, clear}, {16, 25, clear}};
    for (int32_t kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "shader path" : "grouped bucket");
        first->kind = kind;
        if (kind == 1) {
            second->kind = kind;
            root->addChild(second.get());
        }
        view->setClearColor(vec4(0, 0, 0, 1));
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        RenderLayer& layer = view->getDefaultCamera().getRenderQueue()->layers[1];
        if (kind == 0) {
            EXPECT_EQ(layer.plainItems.size(), 1u);
        } else {
            // Both items in one group of the textured shader.
            ASSERT_EQ(layer.groupedItems.size(), 1u);
            EXPECT_EQ(layer.groupedItems.begin()->second->byNode.size(), 2u);
        }
        view->render(nullptr);
        const std::vector<Rgba> pixels = endFrame();
        for (const Probe& p : onFirst) {
            SCOPED_TRACE(::testing::Message() << "pixel " << p.x << "," << p.y);
            expectNear(pixels[size_t(p.y * kSize + p.x)], p.expected.r, p.expected.g, p.expected.b);
        }
        if (kind == 1) {
            expectNear(pixels[size_t(1 * kSize + 10)], left.r, left.g, left.b);
            expectNear(pixels[size_t(1 * kSize + 21)], right.r, right.g, right.b);
        }
    }
    root->removeAllChildren();
}

// A projection drawn over the ground by the view after the camera: an
// orthographic projector two units in front of the ground maps its square
// (-0.5 .. 0.5 on x and y) onto the texture, so the texture's opaque
// middle (columns 2 and 3 red, 4 and 5 blue, rows 2 to 5 of 8) lands on
// pixels 12 to 19 of the 32-pixel frame and its transparent border leaves
// the ground as it was.
TEST_P(DrawMesaTest, AProjectedTextureLandsOnTheGroundWhereTheProjectorMapsIt) {
    basic::RegisterMediaClasses();
    basic::InstallTextureImageCodecs();
    kernel::l3Kernel_RegisterClass("SkinQuadNode", &createStub<SkinQuadNode>, &destroyStub<SkinQuadNode>,
                                   Node::Node_ScriptInterface::instance());
    TempDir host;
    const std::string convert = findProgram("convert");
    ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
    ASSERT_EQ(runProgram({convert, "-size", "4x4", "xc:rgb(100,100,100)", "PNG32:" + (host.path() / "ground.png").string()}),
              0);
    ASSERT_EQ(runProgram({convert, "-size", "8x8", "xc:none", "-fill", "rgb(220,40,40)", "-draw", "rectangle 2,2 3,5",
                          "-fill", "rgb(40,40,220)", "-draw", "rectangle 4,2 5,5",
                          "PNG32:" + (host.path() / "mark.png").string()}),
              0);
    for (const char* name : {"ground", "mark"}) {
        const std::string n = name;
        host.write(n + ".texture", "!!L3TEX\nTexture \"" + n + "\" {\n\ttype = TEX2D\n\tfile = \"" + n +
                                       ".png\"\n\tflags = (NOMIPMAP)\n}");
        host.write(n + ".texmap", "!!L3TM\nTexMap \"" + n +
                                      "\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
                                      "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
                                      "{\ntype = NORMAL\ntexture = \"" + n + "\"\n}\n}\n");
    }
    host.write("ground.skin", "!!L3SKIN Skin { shader = \"textured\" textures = ((\"ground\")) }");
    host.write("mark.skin", "!!L3SKIN Skin { shader = \"projected\" textures = ((\"mark\")) }");
    ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/projected") || kernel::l3Kernel_Exists("/projected"));
    ASSERT_TRUE(kernel::l3Kernel_Mount("/projected", kernel::kMountHostFolder, host.path().string().c_str()));
    struct Cleanup {
        ~Cleanup() {
            ProjectedTextureManager::getInstance().clear();
            kernel::l3Kernel_Unmount("/projected");
        }
    } cleanup;

    glrender::IRenderDevice* d = view->getDevice();
    const char* const shaders[2] = {
        "!!L3CS\nShader \"textured\" { StreamStatic = (POSITION, UV0) Pass \"\" {\n"
        "StreamMask = (POSITION, UV0)\n"
        "States { lighting = FALSE ztest = FALSE cull = NONE }\n"
        "Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }\n"
        "} }",
        "!!L3CS\nShader \"projected\" { StreamStatic = (POSITION, UV0) Pass \"\" {\n"
        "StreamMask = (POSITION, UV0)\n"
        "States { lighting = FALSE ztest = FALSE cull = NONE alphablend = TRUE blendsrc = SRCALPHA "
        "blenddst = INVSRCALPHA }\n"
        "Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }\n"
        "} }"};
    for (const char* text : shaders) {
        int32_t line = 0;
        ASSERT_NE(d->LoadShader(text, &line), nullptr) << "line " << line;
    }
    utils::AutoRef<Skin> ground, mark;
    loadSkinFile(ground, nullptr, "/projected", "ground.skin", 0, 0, 0);
    loadSkinFile(mark, nullptr, "/projected", "mark.skin", 0, 0, 0);
    ASSERT_TRUE(ground && mark);
    for (Skin* skin : {ground.get(), mark.get()}) {
        ASSERT_TRUE(skin->waitLoaded(10000));
        ASSERT_TRUE(eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            if (!skin->ensureLoaded()) return false;
            glrender::ITexMap* map = skin->getTexMapGroup(0)->GetLayer(0);
            glrender::ITexture* texture = map ? map->GetTexture() : nullptr;
            return texture && texture->ensureLoaded();
        }, std::chrono::seconds(10)));
    }

    // The ground: clip -0.75 .. 0.75, pixels 4 to 27; culled by projectors.
    auto quad = make<SkinQuadNode>("SkinQuadNode");
    quad->place(-0.75f, -0.75f, 0.75f, 0.75f);
    quad->skin = ground;
    quad->setReflection(ProjectedTextureManager::kItemFlags);
    root->addChild(quad.get());
    // The projector at z = 2 looking down -z; the ground (z = 0.5) lies
    // 1.5 in front of it, between the near and far planes.
    mat44 pose;
    pose.setIdentity();
    pose.m[14] = 2.0f;
    // An orthographic projector and a perspective one whose frustum is as
    // wide at the ground: the same square either way, the second only when
    // the coordinates are divided by their fourth.
    mat44 projections[2];
    projections[0].setOrtho(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, 3.0f);
    projections[1].setFrustum(-1.0f / 3.0f, 1.0f / 3.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f, 3.0f);
    const Rgba red{220, 40, 40, 0}, blue{40, 40, 220, 0}, grey{100, 100, 100, 0}, clear{0, 0, 0, 0};
    auto expected = [&](int x, int y) {
        if (x < 4 || x > 27 || y < 4 || y > 27) return clear;
        if (y < 12 || y > 19 || x < 12 || x > 19) return grey;
        return x < 16 ? red : blue;
    };
    for (const mat44& projection : projections) {
        SCOPED_TRACE(&projection == &projections[0] ? "orthographic" : "perspective");
        ProjectedTextureManager::getInstance().clear();
        ProjectedTextureManager::getInstance().add(pose, projection, mark.get(), false);
        view->setClearColor(vec4(0, 0, 0, 1));
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        const std::vector<Rgba> pixels = endFrame();
        int wrong = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const Rgba want = expected(x, y);
                const Rgba& got = pixels[size_t(y * kSize + x)];
                if (std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2)
                    continue;
                if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " is " << got << " not " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    root->removeAllChildren();
}

TEST_P(DrawMesaTest, BlendedQuadsAreDrawnFarToNear) {
    // Each quad under a transform of its own, so each has its own depth key;
    // the far one is listed first and would be drawn last if the order
    // were the list's.
    auto farPlace = make<Ntransform>("Ntransform");
    auto nearPlace = make<Ntransform>("Ntransform");
    farPlace->setLocalMatrix(translation(0, 0, -5));
    nearPlace->setLocalMatrix(translation(0, 0, -1));
    root->addChild(nearPlace.get());
    root->addChild(farPlace.get());
    auto nearQuad = quad(nearPlace.get(), 3.0f, 0.0f, packColor(1.0f, 0.0f, 0.0f, 0.5f));
    auto farQuad = quad(farPlace.get(), 10.0f, 0.0f, packColor(0.0f, 1.0f, 0.0f, 0.5f));
    for (QuadNode* q : {nearQuad.get(), farQuad.get()}) {
        q->skin = blendedSkin();
        q->kind = 1;
    }
    // Far green over black, then near red over that.
    expectNear(frame(vec4(0, 0, 0, 1)), 128, 64, 0);
    nearPlace->removeAllChildren();
    farPlace->removeAllChildren();
}

using DoodadDrawMesaTest = DrawMesaTest;

TEST_P(DoodadDrawMesaTest, FourHundredDoodadQuadsGoOutInOneDrawAtLayerThree) {
    glrender::IRenderDevice* d = view->getDevice();
    ASSERT_NE(makeVertexColourShader(*d, "doodad colour"), nullptr);
    kernel::l3Kernel_RegisterClass("DoodadNode", &createStub<DoodadNode>, &destroyStub<DoodadNode>,
                                   Node::Node_ScriptInterface::instance());
    auto node = make<DoodadNode>("DoodadNode");
    node->skin = make<Skin>("Skin");
    node->skin->setShaderName("doodad colour");
    root->addChild(node.get());
    const int32_t drawsBefore = d->GetDrawCount();
    view->setClearColor(vec4(0, 0, 0, 1));
    view->frameBegin();
    view->frameClear();
    view->cullCameras(nullptr, nullptr);
    view->render(nullptr);
    EXPECT_EQ(d->GetDrawCount() - drawsBefore, 1);
    const std::vector<Rgba> pixels = endFrame();
    expectNear(pixels[size_t(16 * kSize + 8)], 0, 255, 0);
    expectNear(pixels[size_t(16 * kSize + 24)], 0, 0, 255);
    DynamicDoodadsMgr* manager = view->getDefaultCamera().getRenderQueue()->getDoodadsCollector().getManager(
        DoodadRequest{"Quads", node->skin.get(), 3});
    EXPECT_EQ(manager->getStreamCapacity(), 3072);
}

INSTANTIATE_TEST_SUITE_P(Devices, DrawMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

INSTANTIATE_TEST_SUITE_P(Devices, DoodadDrawMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
