// The view on the OpenGL device of a headless test window.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/VertexColourDrawing.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexMap.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/Time.h"
#include "kernel/objects/Value.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "glrender/device/VertexArray.h"

namespace ferro::test {
namespace {

struct ViewRgba {
    uint8_t r, g, b, a;
    bool operator==(const ViewRgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ViewRgba& c) {
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

class ViewMesaTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        viewSeams() = ViewSeams();
        view = make<View>("View");
    }
    void TearDown() override {
        if (view) view->clear();
        view.reset();
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }
    utils::AutoRef<View> view;
};

TEST_F(ViewMesaTest, InitGfxOpensTheDisplayAndSetsUpTheDefaultCamera) {
    ASSERT_TRUE(view->initGfx(64, 48, 32, 24, 8, 0, "view", 0, 0));
    ASSERT_NE(view->getDevice(), nullptr);
    ASSERT_NE(view->getWindow(), nullptr);
    EXPECT_EQ(view->getWidth(), 64);
    EXPECT_EQ(view->getHeight(), 48);
    int32_t viewport[4];
    view->getDefaultCamera().getViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    EXPECT_EQ(std::vector<int32_t>(viewport, viewport + 4), (std::vector<int32_t>{0, 0, 64, 48}));
    Camera expected;
    expected.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    expected.setPerspective(1.0472f, 64.0f / 48.0f, 0.05f, 500.0f);
    EXPECT_EQ(std::memcmp(&expected.getMatrix(), &view->getDefaultCamera().getMatrix(), sizeof(mat44)), 0);
    EXPECT_EQ(std::memcmp(&expected.getProjectionMatrix(), &view->getDefaultCamera().getProjectionMatrix(),
                          sizeof(mat44)),
              0);

    // "clearcolor" through the kernel's attribute access, then read back.
    kernel::Value colour(vec4(1.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(view.get(), "clearcolor", colour));
    const vec4 stored = view->getClearColor();
    EXPECT_FLOAT_EQ(stored[0], 1.0f);
    EXPECT_FLOAT_EQ(stored[1], 0.0f);
    view->frameBegin();
    view->frameClear();
    std::vector<ViewRgba> pixels(64 * 48);
    ASSERT_TRUE(view->getDevice()->ReadColorBuffer(0, 0, 64, 48, 0, glrender::READTYPE_UINT8, pixels.data()));
    view->frameEnd();
    EXPECT_EQ(pixels[0], (ViewRgba{255, 0, 255, 255}));
    EXPECT_EQ(pixels[64 * 48 - 1], (ViewRgba{255, 0, 255, 255}));

    ScopedLogCapture log;
    view->clear();
    EXPECT_EQ(view->getDevice(), nullptr);
    EXPECT_EQ(log.count("[View::clear] End"), 1);
    // Without device and window the commands do nothing.
    auto bare = make<View>("View");
    bare->frame();
    bare->setClearColor(vec4(1, 1, 1, 1));
    EXPECT_EQ(bare->mainLoop(), 1);
    EXPECT_EQ(bare->pumpMessages(), 0);
    EXPECT_FALSE(bare->isKeyDown(118));
    EXPECT_EQ(bare->getWidth(), 0);
}

// The game goes back to its login screen and builds its world again: a
// second view in the same process must find a display of its own, not the
// first one's device under the names every part looks up.
TEST_F(ViewMesaTest, ASecondViewInTheProcessStartsClean) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    ASSERT_TRUE(view->initGfx(32, 32, 32, 24, 8, 0, "first", 0, 0));
    glrender::IRenderDevice* first = view->getDevice();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(factory->findObject("$RenderDevice"), first);
    // A texture map holds its device, and the device's map table holds the
    // map; a holder from outside (an effect, a pass) keeps the device too.
    ASSERT_NE(first->AllocTexMap(glrender::TEXMAP_NORMAL, "grass"), nullptr);
    utils::AutoRef<glrender::IRenderDevice> stale(first);
    view->clear();
    view.reset();
    EXPECT_EQ(factory->findObject("$RenderDevice"), nullptr);
    EXPECT_EQ(factory->findObject("render window"), nullptr);
    stale.reset();
    EXPECT_FALSE(factory->isAlive(first));

    view = make<View>("View");
    ASSERT_TRUE(view->initGfx(32, 32, 32, 24, 8, 0, "second", 0, 0));
    glrender::IRenderDevice* second = view->getDevice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(factory->findObject("$RenderDevice"), second);
    EXPECT_EQ(factory->findObject("render window"), view->getWindow());
    EXPECT_EQ(second->LookupTexMap("grass"), nullptr);
    view->setClearColor(vec4(0.0f, 1.0f, 0.0f, 1.0f));
    view->frameBegin();
    view->frameClear();
    std::vector<ViewRgba> pixels(32 * 32);
    ASSERT_TRUE(second->ReadColorBuffer(0, 0, 32, 32, 0, glrender::READTYPE_UINT8, pixels.data()));
    view->frameEnd();
    EXPECT_EQ(pixels[0], (ViewRgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels[32 * 32 - 1], (ViewRgba{0, 255, 0, 255}));
}

TEST_F(ViewMesaTest, CopiedDataSentToTheDirect3D9WindowReachesItsOwnHandler) {
    glrender::useDirect3D9 = true;
    ASSERT_TRUE(view->initGfx(32, 32, 32, 24, 8, 0, "relay", 0, 0));
    const platform::HWND hwnd = view->getWindow()->GetHWND();
    auto send = [&](uintptr_t message, uint32_t w, uint32_t l, uint32_t size) {
        const uint32_t block[2] = {w, l};
        platform::CopyDataStruct data{message, size, block};
        platform::sendMessage(hwnd, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data));
    };
    // A WM_SIZE carried in the block reaches the window's own handler,
    // which takes the new client size.
    send(platform::WM_SIZE, 0, (30u << 16) | 40u, 8);
    EXPECT_EQ(view->getWidth(), 40);
    EXPECT_EQ(view->getHeight(), 30);
    // A short block and a pointer-carrying message are dropped.
    ScopedLogCapture log;
    send(platform::WM_SIZE, 0, (20u << 16) | 20u, 4);
    send(0x000C, 0, 0x1000, 8);
    EXPECT_EQ(view->getWidth(), 40);
    EXPECT_EQ(log.count("holds no message"), 1);
    EXPECT_EQ(log.count("carries pointers"), 1);
}

// A flat rectangle at one depth in one packed colour, queued whole
// whenever it is culled.
class ViewRectNode : public Node {
public:
    void place(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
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
    }
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        queue->push(nullptr, 1, &data, worldMatrix_, queue->getProjection(), this, nullptr, 0);
    }
    RenderDatas data;
};

glrender::IShader* g_vertexColour = nullptr;

void drawRect(glrender::IRenderDevice* device, RenderItem* item, int32_t, RenderQueue*) {
    device->SetShader(g_vertexColour);
    device->SetTransform(glrender::TRANSFORM_WORLD, item->world);
    device->SetTransform(glrender::TRANSFORM_PROJECTION, item->projection);
    item->renderData->Render(device);
    device->SetShader(nullptr);
}

// One stereo frame on a real device, read back. The scene is two
// rectangles one unit in front of the camera, touching at the centre of
// the view: the upper one reaches left from there, the lower one right.
// Each eye sees the shared edge shifted away from itself, so the upper
// rectangle covers more of the left eye's image and the lower one more of
// the right eye's. The left eye goes through the offscreen target (red and
// green), the right eye straight to the frame (green and blue), and the
// quad adds the target on top: the green of the rectangles' colour (a
// quarter) doubles where both eyes see them. The 80 x 48 window sits in a
// 128 x 64 target, so rows taken from the wrong end of the target, or
// flipped, move the upper rectangle down and fail the checks.
class ViewStereoMesaTest : public ViewMesaTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewStereoMesaTest, OneStereoFrameReadBackHasTheLeftEyeInRedAndTheRightEyeInGreenAndBlue) {
    constexpr int32_t kWidth = 80, kHeight = 48;
    glrender::useDirect3D9 = GetParam();
    ASSERT_TRUE(view->initGfx(kWidth, kHeight, 32, 24, 8, 0, "stereo", 0, 0));
    glrender::IRenderDevice* device = view->getDevice();
    g_vertexColour = makeVertexColourShader(*device, "stereo rect colour");
    ASSERT_NE(g_vertexColour, nullptr);
    renderQueueHooks().drawItem = &drawRect;

    auto root = make<Group>("Group");
    const uint32_t colour = packColor(1.0f, 0.25f, 1.0f, 1.0f);
    kernel::l3Kernel_RegisterClass("StereoRect", &createStub<ViewRectNode>, &destroyStub<ViewRectNode>,
                                   Node::Node_ScriptInterface::instance());
    auto upper = make<ViewRectNode>("StereoRect");
    upper->place(-3.0f, 0.0f, 0.0f, 3.0f, -1.0f, colour);
    auto lower = make<ViewRectNode>("StereoRect");
    lower->place(0.0f, -3.0f, 3.0f, 0.0f, -1.0f, colour);
    root->addChild(upper.get());
    root->addChild(lower.get());
    view->setRootNodePtr(root.get());

    view->setClearColor(vec4(0.0f, 0.0f, 0.0f, 1.0f));
    view->setStereo(true);
    view->frameBegin();
    view->frameClear();
    view->cullCameras(nullptr, nullptr);
    view->render(nullptr);
    // The frame top row first: the Direct3D 9 device reads the shown frame
    // that way, the OpenGL device the drawn one bottom row first.
    std::vector<ViewRgba> pixels(size_t(kWidth * kHeight));
    if (GetParam()) {
        view->frameEnd();
        ASSERT_TRUE(device->ReadColorBuffer(0, 0, kWidth, kHeight, 4, glrender::READTYPE_UINT8, pixels.data()));
    } else {
        std::vector<ViewRgba> bottomUp(pixels.size());
        ASSERT_TRUE(device->ReadColorBuffer(0, 0, kWidth, kHeight, 0, glrender::READTYPE_UINT8, bottomUp.data()));
        view->frameEnd();
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&bottomUp[size_t((kHeight - 1 - y) * kWidth)], kWidth, &pixels[size_t(y * kWidth)]);
    }
    ASSERT_NE(view->getStereoTarget(), nullptr);
    EXPECT_FLOAT_EQ(view->getStereoU(), 80.0f / 128.0f);
    EXPECT_FLOAT_EQ(view->getStereoV(), 0.25f);

    // The shared edge falls near column 58 for the left eye and column 22
    // for the right one; rows count from the top.
    const ViewRgba both{255, 128, 255, 0}, leftOnly{255, 64, 0, 0}, rightOnly{0, 64, 255, 0}, none{0, 0, 0, 0};
    const struct {
        int x, y;
        ViewRgba expected;
        const char* what;
    } samples[] = {
        {8, 11, both, "upper rectangle, both eyes"},
        {40, 11, leftOnly, "upper rectangle, left eye only"},
        {70, 11, none, "above, right of the upper rectangle"},
        {8, 35, none, "below, left of the lower rectangle"},
        {40, 35, rightOnly, "lower rectangle, right eye only"},
        {70, 35, both, "lower rectangle, both eyes"},
    };
    for (const auto& s : samples) {
        const ViewRgba got = pixels[size_t(s.y * kWidth + s.x)];
        EXPECT_NEAR(got.r, s.expected.r, 2) << s.what << ": " << got;
        EXPECT_NEAR(got.g, s.expected.g, 2) << s.what << ": " << got;
        EXPECT_NEAR(got.b, s.expected.b, 2) << s.what << ": " << got;
    }
    view->getDefaultCamera().resetQueue();
    view->setRootNodePtr(nullptr);
    root->removeAllChildren();
}

uint64_t g_stereoNowMs = 0;
uint64_t stereoClock() { return g_stereoNowMs; }

// A stereo target the view gives up when the window outgrows it is freed
// while the game runs, at the end of the first frame that closes more than
// its delay after the resize; the new target stays.
TEST_P(ViewStereoMesaTest, AnOutgrownStereoTargetIsFreedAtTheEndOfAFrameAfterItsDelay) {
    glrender::useDirect3D9 = GetParam();
    g_stereoNowMs = 80000;
    l3Kernel_SetTimeSourceForTesting(&stereoClock);
    const std::unique_ptr<void, void (*)(void*)> realClock(
        &g_stereoNowMs, [](void*) { l3Kernel_SetTimeSourceForTesting(nullptr); });
    ASSERT_TRUE(view->initGfx(80, 48, 32, 24, 8, 0, "stereo release", 0, 0));
    glrender::IRenderDevice* device = view->getDevice();
    view->setStereo(true);
    const auto frame = [&] {
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        view->frameEnd();
    };
    frame();
    ASSERT_NE(view->getStereoTarget(), nullptr);
    const std::string outgrown = view->getStereoTarget()->GetName();
    const float delay = view->getStereoTarget()->GetReleaseTimeout();
    view->OnResize(200, 100);
    ASSERT_NE(view->getStereoTarget(), nullptr);
    const std::string current = view->getStereoTarget()->GetName();
    ASSERT_NE(current, outgrown);

    g_stereoNowMs = 80000 + uint64_t(delay * 1000.0f);  // exactly the delay: kept
    frame();
    EXPECT_NE(device->LookupTexture(outgrown.c_str()), nullptr);
    g_stereoNowMs += 1;
    frame();
    EXPECT_EQ(device->LookupTexture(outgrown.c_str()), nullptr);
    EXPECT_EQ(device->LookupTexture(current.c_str()), view->getStereoTarget());
}

INSTANTIATE_TEST_SUITE_P(Devices, ViewStereoMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
