// The main road on a real device: a view whose nodes queue coloured quads,
// drawn by the render submission and read back. The OpenGL device runs on
// Mesa in a headless window.
#include <algorithm>
#include <optional>
#include <vector>

#include "MaterialTestSupport.h"
#include "VertexColourDrawing.h"
#include "engine/scene/Doodads.h"
#include "engine/scene/Group.h"
#include "engine/scene/Ntransform.h"
#include "engine/scene/PackedColor.h"
#include "engine/scene/Pass2.h"
#include "engine/scene/RenderCallbacks.h"
#include "engine/scene/RenderDatas.h"
#include "engine/scene/View.h"
#include "engine/scene/ViewSeams.h"
#include "glrender/device/VertexArray.h"
#include "platform/Input.h"
#include "platform/Window.h"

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
    // device reads its back buffer after presenting, the OpenGL one before.
    std::vector<Rgba> endFrame() {
        std::vector<Rgba> pixels(size_t(kSize * kSize));
        glrender::IRenderDevice* d = view->getDevice();
        if (GetParam()) {
            view->frameEnd();
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 4, glrender::READTYPE_UINT8, pixels.data()));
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

// On the OpenGL device only: on the Direct3D 9 device the frame matches too,
// but after this draw the leak checker's exit scan crashes in Mesa's threads
// (the scan itself faults, not the test), which fails the process.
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

INSTANTIATE_TEST_SUITE_P(Devices, DoodadDrawMesaTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
