// A camera's projection on a real device: quads just inside the near and
// far planes are drawn, one beyond the far plane is not, whether the cull
// drops it or the device's clipping does; on both devices (the Direct3D 9
// depth range runs over 0..1 in clip space, OpenGL's over -1..1).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/VertexColourDrawing.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"

namespace {

using namespace vexel;
using namespace vexel::engine;
using namespace vexel::glrender;

constexpr int32_t kSize = 64;

// A square facing the camera, queued with its render data when culled in.
class QuadNode : public Node {
public:
    void place(float x, float z, float half, uint32_t colour) {
        data.format = kStreamPosition | kStreamColor0;
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            data.addVertex(x + c[0] * half, c[1] * half, z);
            data.addColor(colour);
        }
        data.addIndices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}.data(), 6);
        data.indexed = true;
        data.primitiveCount = 2;
        setRefBound(Box{vec3(x, 0, z), vec3(half, half, 0.01f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        queue->push(nullptr, 1, &data, worldMatrix_, queue->getProjection(), this, nullptr, 0);
    }
    RenderDatas data;
};

kernel::l3Object* createQuad() { return new QuadNode; }
void destroyQuad(kernel::l3Object* object) { delete static_cast<QuadNode*>(object); }
kernel::l3Object* createGroup() { return new Group; }
void destroyGroup(kernel::l3Object* object) { delete static_cast<Group*>(object); }

void drawItem(IRenderDevice* device, RenderItem* item, int32_t, RenderQueue*) {
    device->SetTransform(TRANSFORM_WORLD, item->world);
    device->SetTransform(TRANSFORM_PROJECTION, item->projection);
    item->renderData->Render(device);
}

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// false: the OpenGL device; true: Direct3D 9.
class CameraMesaTest : public ferro::test::RenderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        useDirect3D9 = GetParam();
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "camera", false, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ferro::test::setUpFlatDrawing(*device, kSize, kSize);
        shader = ferro::test::makeVertexColourShader(*device, "quad colour");
        ASSERT_NE(shader, nullptr);
        factory.registerClass("Group", &createGroup, &destroyGroup, Group::Group_ScriptInterface::instance());
        factory.registerClass("QuadNode", &createQuad, &destroyQuad, Node::Node_ScriptInterface::instance());
        sceneSettings() = SceneSettings();
        renderQueueHooks() = RenderQueueHooks();
        renderQueueHooks().drawItem = &drawItem;
    }
    void TearDown() override {
        sceneSettings() = SceneSettings();
        renderQueueHooks() = RenderQueueHooks();
        device.reset();
        render.reset();
        RenderTest::TearDown();
    }

    std::vector<Rgba> frame(Camera& camera, Group* root, int32_t cullFlags) {
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        device->SetShader(shader);
        camera.resetQueue();
        camera.getRenderQueue()->cullFlags = cullFlags;
        camera.cullInto(root, device.get());
        queued = camera.getRenderQueue()->layers[1].plainItems.size();
        camera.render(device.get());
        device->SetShader(nullptr);
        return ferro::test::readFrameBottomUp<Rgba>(*device, kSize, kSize);
    }
    static Rgba at(const std::vector<Rgba>& pixels, int x, int y) { return pixels[size_t(y * kSize + x)]; }

    utils::AutoRef<l3RenderGL> render;
    utils::AutoRef<IRenderDevice> device;
    IShader* shader = nullptr;
    size_t queued = 0;
    ferro::test::RenderLogCapture log;
};

TEST_P(CameraMesaTest, QuadsJustInsideNearAndFarAreDrawnAndOneBeyondFarIsNot) {
    utils::AutoRef<Group> root(factory.createObject("Group"));
    // Screen quarters, left to right: just inside near, just inside far,
    // beyond far. Sizes and offsets scale with depth, so each covers the
    // same part of the frame.
    const struct {
        float depth;
        uint32_t colour;
        Rgba expected;
        int pixelX;
    } quads[] = {
        {1.02f, packColor(1, 0, 0, 1), {255, 0, 0, 255}, 8},
        {9.9f, packColor(0, 1, 0, 1), {0, 255, 0, 255}, 24},
        {10.5f, packColor(0, 0, 1, 1), {0, 0, 0, 255}, 40},
    };
    for (size_t i = 0; i < 3; ++i) {
        utils::AutoRef<QuadNode> quad(factory.createObject("QuadNode"));
        const float d = quads[i].depth;
        quad->place((float(i) - 1.5f) * 0.5f * d, -d, 0.18f * d, quads[i].colour);
        root->addChild(quad.get());
    }
    Camera camera;
    camera.setPerspective(1.5707964f, 1.0f, 1.0f, 10.0f);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    camera.setViewport(0, 0, kSize, kSize);

    // Culled against the frustum: the far quad is not even queued.
    std::vector<Rgba> pixels = frame(camera, root.get(), 0);
    EXPECT_EQ(queued, 2u);
    for (const auto& q : quads) EXPECT_EQ(at(pixels, q.pixelX, 32), q.expected) << q.depth;

    // Nothing culled away: the device's depth range clips the far quad.
    pixels = frame(camera, root.get(), 4);
    EXPECT_EQ(queued, 3u);
    for (const auto& q : quads) EXPECT_EQ(at(pixels, q.pixelX, 32), q.expected) << q.depth;
    root->removeAllChildren();
}

INSTANTIATE_TEST_SUITE_P(Devices, CameraMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Direct3D9" : "OpenGL");
                         });

}  // namespace
