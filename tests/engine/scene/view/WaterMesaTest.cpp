// The water images on a real device: a scene with a quad above the water
// plane and one below it, drawn into the two 512 x 512 targets and read
// back. The refraction keeps only what lies below the plane; the
// reflection shows the upper quad mirrored exactly onto the place of the
// lower one, and nothing of the lower one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "engine/scene/view/WaterManager.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexture.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

// An upright quad in the x-y plane at depth z, in one colour, seen by the
// reflection and refraction passes.
class UprightQuad : public Node {
public:
    void place(float y0, float y1, float z, uint32_t colour, float x0 = -1, float x1 = 1) {
        data.format = glrender::kStreamPosition | glrender::kStreamColor0;
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners) {
            data.addVertex(c[0], c[1], z);
            data.addColor(colour);
        }
        data.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
        setRefBound(Box{vec3((x0 + x1) / 2, (y0 + y1) / 2, z), vec3((x1 - x0) / 2, (y1 - y0) / 2, 0.01f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
        setReflection(1);
        setRefraction(1);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, &data, worldMatrix_, queue->getProjection(), this,
                    nullptr, 0);
    }
    RenderDatas data;
};

// The water surface y = level (0 unless moved), registered while the main
// camera culls it.
class FlatWater : public Node, public IWaterSurface {
public:
    FlatWater() { setLevel(0.0f); }
    void setLevel(float y) {
        level = y;
        setRefBound(Box{vec3(0, y, -10), vec3(20, 0, 10)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        const float plane[4] = {0, 1, 0, -level};
        if (queue->cullMask == 0) WaterManager::getInstance().registerWater(plane, this);
    }
    float level = 0.0f;
    vec4 getWaterColour() const override { return vec4(0, 0.5f, 1, 1); }
    void setWaterSkin(Skin2*) override {}
    float getWaterDepth() const override { return 1.0f; }
};

struct WaterRgba {
    uint8_t r, g, b, a;
};

class WaterMesaTest : public SceneTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        registerRenderSubmission();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = GetParam();
        viewSeams() = ViewSeams();
        for (const char* name : {"UprightQuad", "FlatWater"})
            kernel::l3Kernel_RegisterClass(name,
                                           name[0] == 'U' ? &createStub<UprightQuad> : &createStub<FlatWater>,
                                           name[0] == 'U' ? &destroyStub<UprightQuad> : &destroyStub<FlatWater>,
                                           Node::Node_ScriptInterface::instance());
        view = make<View>("View");
        // The OpenGL device draws a target in the frame and copies it out:
        // the window holds a whole image.
        ASSERT_TRUE(view->initGfx(WaterManager::kImageSize, WaterManager::kImageSize, 32, 24, 8, 0, "water", 0, 0));
        root = make<Group>("Group");
        view->setRootNodePtr(root.get());
        view->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        Skin2Config::getInstance().SetTechName(WaterManager::kWaterType, "refl_refr");
    }
    void TearDown() override {
        Skin2Config::getInstance().SetTechName(WaterManager::kWaterType, "default");
        if (root) root->removeAllChildren();
        if (view) {
            view->getDefaultCamera().resetQueue();
            view->setRootNodePtr(nullptr);
            view->clear();
        }
        root = nullptr;
        view = nullptr;
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }
    // The target's pixels, red first.
    static std::vector<WaterRgba> readBack(glrender::ITexture* target) {
        std::vector<WaterRgba> pixels(size_t(WaterManager::kImageSize) * WaterManager::kImageSize);
        EXPECT_TRUE(target->GetTexImage(0, pixels.data(), 0));
        return pixels;
    }
    static bool isRed(const WaterRgba& p) { return p.r > 200 && p.g < 50 && p.b < 50; }
    static bool isBlue(const WaterRgba& p) { return p.b > 200 && p.r < 50 && p.g < 50; }

    utils::AutoRef<View> view;
    utils::AutoRef<Group> root;
};

TEST_P(WaterMesaTest, RefractionIsClippedAtThePlaneAndTheReflectionIsMirrored) {
    Camera& camera = view->getDefaultCamera();
    camera.lookAt(vec3(0, 2, 0), vec3(0, 0, -10), vec3(0, 1, 0));
    camera.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
    auto above = make<UprightQuad>("UprightQuad");
    auto below = make<UprightQuad>("UprightQuad");
    above->place(1.0f, 3.0f, -10.0f, packColor(1, 0, 0, 1));
    below->place(-3.0f, -1.0f, -10.0f, packColor(0, 0, 1, 1));
    root->addChild(make<FlatWater>("FlatWater").get());
    root->addChild(above.get());
    root->addChild(below.get());

    // The first cull makes the context; its cameras clear to black.
    view->cullCameras(nullptr, nullptr);
    WaterManager& manager = WaterManager::getInstance();
    ASSERT_EQ(manager.getContextsInUse(), 1);
    auto& context = manager.getContext(0);
    for (Camera* pass : {&context.refractionCamera, &context.reflectionCamera})
        pass->setClearColour(true, vec4(0, 0, 0, 1));
    view->frameBegin();
    view->render(nullptr);
    view->frameEnd();

    const std::vector<WaterRgba> refraction = readBack(context.refraction.get());
    const std::vector<WaterRgba> reflection = readBack(context.reflection.get());
    size_t blueRefracted = 0, redRefracted = 0, redReflected = 0, blueReflected = 0, both = 0;
    for (size_t i = 0; i < refraction.size(); ++i) {
        blueRefracted += isBlue(refraction[i]);
        redRefracted += isRed(refraction[i]);
        redReflected += isRed(reflection[i]);
        blueReflected += isBlue(reflection[i]);
        both += isBlue(refraction[i]) && isRed(reflection[i]);
    }
    EXPECT_GT(blueRefracted, 2000u);
    EXPECT_EQ(redRefracted, 0u);  // above the plane: clipped
    EXPECT_EQ(blueReflected, 0u);  // mirrored above the plane: clipped
    // The mirrored upper quad covers the lower quad's pixels.
    EXPECT_NEAR(double(redReflected), double(blueRefracted), blueRefracted * 0.03);
    EXPECT_NEAR(double(both), double(blueRefracted), blueRefracted * 0.03);
}

// The reflection image against the places worked out from the scene: the
// surface y = -0.5 mirrors y to -1 - y, and the camera at height 1 looking
// straight down -z puts a point (x, y, -10) at (f x / 10, f (y - 1) / 10)
// on the screen, f = 1 / tan(1/2). A red quad under the root and a green
// one under a moved transform are mirrored there; a blue one that does
// not take part in reflections is missing. Pixels within 1.5 of an edge
// are left out.
TEST_P(WaterMesaTest, TheReflectionShowsTheMirroredSceneWhereTheMirrorPutsIt) {
    Camera& camera = view->getDefaultCamera();
    camera.lookAt(vec3(0, 1, 0), vec3(0, 1, -10), vec3(0, 1, 0));
    camera.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
    auto surface = make<FlatWater>("FlatWater");
    surface->setLevel(-0.5f);
    auto red = make<UprightQuad>("UprightQuad");
    red->place(1.0f, 3.0f, -10.0f, packColor(1, 0, 0, 1));
    // (-0.5 .. 0.5, 0 .. 1) moved by (-2.5, 1): x -3 .. -2, y 1 .. 2.
    auto green = make<UprightQuad>("UprightQuad");
    green->place(0.0f, 1.0f, -10.0f, packColor(0, 1, 0, 1), -0.5f, 0.5f);
    auto moved = make<Ntransform>("Ntransform");
    math::mat44 m;
    m.setIdentity();
    m.m[12] = -2.5f, m.m[13] = 1.0f;
    moved->setLocalMatrix(m);
    moved->addChild(green.get());
    auto blue = make<UprightQuad>("UprightQuad");
    blue->place(1.0f, 2.0f, -10.0f, packColor(0, 0, 1, 1), 2.0f, 3.0f);
    blue->setReflection(0);
    root->addChild(surface.get());
    root->addChild(red.get());
    root->addChild(moved.get());
    root->addChild(blue.get());

    view->cullCameras(nullptr, nullptr);
    WaterManager& manager = WaterManager::getInstance();
    ASSERT_EQ(manager.getContextsInUse(), 1);
    auto& context = manager.getContext(0);
    context.reflectionCamera.setClearColour(true, vec4(0, 0, 0, 1));
    view->frameBegin();
    view->render(nullptr);
    view->frameEnd();
    const std::vector<WaterRgba> reflection = readBack(context.reflection.get());

    const float f = 1.0f / std::tan(0.5f);
    struct Expected {
        const char* what;
        float x0, x1, y0, y1;  // the mirrored quad in the world
        bool (*is)(const WaterRgba&);
    };
    auto isGreen = [](const WaterRgba& p) { return p.g > 200 && p.r < 50 && p.b < 50; };
    const Expected expected[] = {{"red", -1.0f, 1.0f, -4.0f, -2.0f, &isRed},
                                 {"green", -3.0f, -2.0f, -3.0f, -2.0f, isGreen}};
    const int size = WaterManager::kImageSize;
    const float margin = 1.5f;
    size_t bluePixels = 0;
    for (const WaterRgba& p : reflection) bluePixels += isBlue(p);
    EXPECT_EQ(bluePixels, 0u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.what);
        // The quad's pixel rectangle, rows from the image's bottom: the
        // OpenGL target reads back bottom row first, the Direct3D 9 one top
        // row first.
        const float left = (f * e.x0 / 10.0f + 1.0f) * size / 2.0f, right = (f * e.x1 / 10.0f + 1.0f) * size / 2.0f;
        const float bottom = (f * (e.y0 - 1.0f) / 10.0f + 1.0f) * size / 2.0f;
        const float top = (f * (e.y1 - 1.0f) / 10.0f + 1.0f) * size / 2.0f;
        size_t inside = 0, wrongInside = 0, wrongOutside = 0;
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                const float x = float(column) + 0.5f, y = float(row) + 0.5f;
                const bool surelyIn = x > left + margin && x < right - margin && y > bottom + margin && y < top - margin;
                const bool surelyOut = x < left - margin || x > right + margin || y < bottom - margin || y > top + margin;
                const int stored = GetParam() ? size - 1 - row : row;
                const bool coloured = e.is(reflection[size_t(stored * size + column)]);
                if (surelyIn) ++inside, wrongInside += !coloured;
                if (surelyOut) wrongOutside += coloured;
            }
        }
        EXPECT_GT(inside, 500u);
        EXPECT_EQ(wrongInside, 0u);
        EXPECT_EQ(wrongOutside, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, WaterMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
