// Projected textures: slot reuse and removal, "once" projections, the
// frustum of the cameras' own projection matrices, and the pass the view
// runs after a main camera: what the scene is culled with, the clip plane
// in world space, the depth bias, and everything restored afterwards.
#include "engine/scene/view/ProjectedTextureManager.h"

#include <array>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/view/View.h"
#include "glrender/texture/TexMapGroup.h"

namespace ferro::test {
namespace {

// The device's clip plane and polygon offset as plain recorded state.
class ProjectionDevice : public MaterialDevice {
public:
    bool SetClipPlane(int32_t index, float a, float b, float c, float d) override {
        note("clip " + std::to_string(index));
        if (index != 0) return false;
        clip[0] = a, clip[1] = b, clip[2] = c, clip[3] = d;
        planes.push_back({a, b, c, d});
        if (planes.size() == 1) {  // the matrices the first plane went in with
            planeMatrices[0] = transforms[0];
            planeMatrices[1] = transforms[1];
        }
        return true;
    }
    void EnableClipPlane(int32_t index, bool on) override {
        note("clip " + std::to_string(index) + (on ? " on" : " off"));
        if (index == 0) clipEnabled = on;
    }
    void EnablePolygonOffset(bool on) override {
        note(std::string("offset ") + (on ? "on" : "off"));
        offsetEnabled = on;
    }
    void SetPolygonOffset(float factor) override {
        note("offset factor " + std::to_string(static_cast<int>(factor)));
        offsetFactor = factor;
    }
    // Only the calls this pass is judged by.
    std::vector<std::string> passCalls() const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("clip", 0) == 0 || call.rfind("offset", 0) == 0 || call.rfind("push", 0) == 0 ||
                call.rfind("pop", 0) == 0 || call.rfind("transform 0", 0) == 0 || call.rfind("transform 1", 0) == 0)
                out.push_back(call);
        return out;
    }
    math::mat44 planeMatrices[2];
    std::vector<std::array<float, 4>> planes;  // every plane set, in order
    bool offsetEnabled = false;
    float offsetFactor = 0.0f;
};

class NullWindow : public glrender::IRenderWindow {
public:
    bool Open(const char*, glrender::DisplayParams&, bool, const platform::HWND*) override { return true; }
    bool Reset(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    void Close() override {}
    bool PumpMessages() override { return false; }
    int32_t MainLoop() override { return 0; }
    void Quit(int32_t) override {}
    void SwapBuffers() override {}
    void GetCursorPos(int32_t& x, int32_t& y) override { x = y = 0; }
    void SetCursorPos(int32_t, int32_t) override {}
    bool IsMouseButtonDown(int32_t) override { return false; }
    bool IsKeyDown(int32_t) override { return false; }
    platform::HWND GetHWND() override { return 0; }
    platform::LRESULT HandleMessage(uint32_t, platform::WPARAM, platform::LPARAM) override { return 1; }
};

// A scene root that writes down what each cull was asked to do.
class CullRecorder : public Group {
public:
    struct Seen {
        int32_t cullFlags;
        int32_t cullMask;
        bool alternate;
        kernel::l3Object* overrideSkin;
    };
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        seen.push_back({queue->cullFlags, queue->cullMask, queue->alternateCamera != nullptr,
                        queue->skinOverride ? queue->overrideSkin.get() : nullptr});
    }
    std::vector<Seen> seen;
};

// A projector's pose (camera to world) looking from eye to centre.
math::mat44 poseLookingAt(const math::vec3& eye, const math::vec3& centre, const math::vec3& up) {
    Camera placed;
    placed.lookAt(eye, centre, up);
    return placed.getMatrix();
}

class Projections : public DeviceTest<ProjectionDevice> {
protected:
    void SetUp() override {
        DeviceTest<ProjectionDevice>::SetUp();
        kernel::l3Kernel_RegisterClass("ProjectionView", &createStub<View>, &destroyStub<View>,
                                       View::View_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("NullWindow", &createStub<NullWindow>, &destroyStub<NullWindow>,
                                       kernel::l3Object_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("CullRecorder", &createStub<CullRecorder>, &destroyStub<CullRecorder>,
                                       Group::Group_ScriptInterface::instance());
        manager().clear();
    }
    void TearDown() override {
        manager().clear();
        if (view) {
            view->setRootNodePtr(nullptr);
            view->attach(nullptr, nullptr);
        }
        view.reset();
        DeviceTest<ProjectionDevice>::TearDown();
    }
    static ProjectedTextureManager& manager() { return ProjectedTextureManager::getInstance(); }

    // A view over the device with a recording root; its default camera
    // looks down -z from (0, 0, 10).
    void makeView() {
        view = make<View>("ProjectionView");
        window = make<NullWindow>("NullWindow");
        view->attach(device.get(), window.get());
        root = make<CullRecorder>("CullRecorder");
        root->setReflection(1);  // the pass culls nodes of item flag 1
        view->setRootNodePtr(root.get());
        view->getDefaultCamera().lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
        view->getDefaultCamera().setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
    }
    // A skin with one group whose layer names the device's map "mark".
    utils::AutoRef<Skin> markSkin() {
        device->AllocTexMap(0, "mark");
        auto skin = make<Skin>("Skin");
        skin->setTexMapGroupCount(1);
        skin->getTexMapGroup(0)->SetlayerCount(1);
        skin->getTexMapGroup(0)->Setlayer(0, "mark");
        return skin;
    }

    utils::AutoRef<View> view;
    utils::AutoRef<NullWindow> window;
    utils::AutoRef<CullRecorder> root;
};

TEST_F(Projections, SlotsAreReusedFromTheFirstFreeAndOutOfRangeRemovesDoNothing) {
    auto skin = make<Skin>("Skin");
    math::mat44 pose, projection;
    pose.setIdentity();
    projection.setOrtho(-1, 1, -1, 1, 0, 10);
    EXPECT_EQ(manager().add(pose, projection, skin.get(), false), 1);
    EXPECT_EQ(manager().add(pose, projection, skin.get(), false), 2);
    EXPECT_EQ(manager().add(pose, projection, skin.get(), false), 3);
    const int32_t refs = skin->getRefCount();
    manager().remove(2);
    EXPECT_EQ(skin->getRefCount(), refs - 1);  // the material goes with the slot
    EXPECT_FALSE(manager().getSlot(2)->active);
    manager().remove(2);
    manager().remove(0);
    manager().remove(4);
    manager().remove(-1);
    EXPECT_EQ(skin->getRefCount(), refs - 1);
    EXPECT_EQ(manager().add(pose, projection, skin.get(), true), 2);
    EXPECT_EQ(manager().getSlotCount(), 3);
    EXPECT_TRUE(manager().getSlot(2)->once);
    EXPECT_EQ(manager().getSlot(4), nullptr);
}

TEST(ProjectionFrustum, CameraMatricesGiveBackTheFrustumTheyWereMadeFrom) {
    struct Case {
        bool perspective;
        float l, r, b, t, n, f;
    };
    const Case cases[] = {{true, -1, 1, -0.75f, 0.75f, 0.5f, 100},
                          {true, -0.2f, 0.6f, -0.1f, 0.3f, 2, 50},
                          {false, -5, 5, -5, 5, 1, 20},
                          {false, -3, 7, 2, 4, -10, 10}};
    for (const Case& c : cases) {
        math::mat44 m;
        if (c.perspective)
            m.setFrustum(c.l, c.r, c.b, c.t, c.n, c.f);
        else
            m.setOrtho(c.l, c.r, c.b, c.t, c.n, c.f);
        const auto f = ProjectedTextureManager::frustumOf(m);
        const float eps = 1e-3f * std::max(1.0f, std::fabs(c.f));
        EXPECT_EQ(f.perspective, c.perspective);
        EXPECT_NEAR(f.left, c.l, 1e-4f) << c.l;
        EXPECT_NEAR(f.right, c.r, 1e-4f) << c.r;
        EXPECT_NEAR(f.bottom, c.b, 1e-4f) << c.b;
        EXPECT_NEAR(f.top, c.t, 1e-4f) << c.t;
        EXPECT_NEAR(f.nearZ, c.n, 1e-4f) << c.n;
        EXPECT_NEAR(f.farZ, c.f, eps) << c.f;
    }
}

TEST_F(Projections, PassCullsThroughTheProjectorClipsInWorldSpaceAndRestoresEverything) {
    makeView();
    auto skin = markSkin();
    // A projector above (0, 5, -1) looking down and a little towards -z;
    // the root (at the origin) is inside its box.
    const math::mat44 pose = poseLookingAt({0, 5, -1}, {0, 0, -1.5f}, {0, 0, -1});
    math::mat44 projection;
    projection.setOrtho(-2, 2, -2, 2, 0.1f, 20);
    EXPECT_EQ(manager().add(pose, projection, skin.get(), true), 1);

    Camera& camera = view->getDefaultCamera();
    camera.setItemFlags(0);
    view->cullCameras(nullptr, nullptr);
    device->calls.clear();
    view->render(nullptr);

    // Culled again for the projection, through the projector, with its
    // material in place of the items' own.
    ASSERT_EQ(root->seen.size(), 2u);
    EXPECT_EQ(root->seen[0].cullFlags & 1, 0);
    EXPECT_EQ(root->seen[0].overrideSkin, nullptr);
    EXPECT_EQ(root->seen[1].cullFlags & 1, 1);
    EXPECT_EQ(root->seen[1].cullMask, ProjectedTextureManager::kItemFlags);
    EXPECT_TRUE(root->seen[1].alternate);
    EXPECT_EQ(root->seen[1].overrideSkin, skin.get());

    const std::vector<std::string> expected = {
        // the camera's own draw
        "push 0", "push 2", "transform 0", "pop 0", "pop 2",
        // the clip plane, set with world = identity and view = the camera
        "push 1", "push 0", "transform 1", "transform 0", "clip 0", "clip 0 on", "pop 0", "pop 1",
        // the projection's draw, pulled forward
        "offset factor -5", "offset on", "push 0", "push 2", "transform 0", "pop 0", "pop 2", "offset off",
        // restored
        "clip 0", "clip 0 off"};
    EXPECT_EQ(device->passCalls(), expected);
    EXPECT_FALSE(device->offsetEnabled);
    EXPECT_FALSE(device->clipEnabled);
    EXPECT_FLOAT_EQ(device->offsetFactor, -5.0f);

    // The plane went in while view = the camera and world = identity.
    math::mat44 identity;
    identity.setIdentity();
    EXPECT_EQ(std::memcmp(device->planeMatrices[1].m, identity.m, sizeof identity.m), 0);
    EXPECT_EQ(std::memcmp(device->planeMatrices[0].m, camera.getMatrix().m, sizeof identity.m), 0);

    // The camera and its queue are as they were; the "once" projection is
    // gone after this camera.
    EXPECT_EQ(camera.getPassMask(), 0);
    EXPECT_EQ(camera.getItemFlags(), 0);
    EXPECT_FALSE(camera.skinOverride);
    EXPECT_TRUE(camera.clearDepth);
    EXPECT_EQ(camera.getRenderQueue()->alternateCamera, nullptr);
    EXPECT_EQ(camera.getRenderQueue()->cullFlags & 1, 0);
    EXPECT_FALSE(manager().getSlot(1)->active);

    // The map received the world -> projector clip matrix.
    glrender::ITexMap* map = device->LookupTexMap("mark");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->projective, 1);
    math::mat44 expectedMatrix = pose;
    expectedMatrix.invert44();
    expectedMatrix.postMultiply(projection);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(map->projectorMatrix[i], expectedMatrix.m[i], 1e-5f) << i;

    // The next frame draws only the camera.
    view->cullCameras(nullptr, nullptr);
    device->calls.clear();
    view->render(nullptr);
    EXPECT_EQ(device->passCalls(), (std::vector<std::string>{"push 0", "push 2", "transform 0", "pop 0", "pop 2"}));
}

TEST_F(Projections, ClipPlaneFacesTheProjectorsFlattenedForwardAndAMaterialWithoutMapsStillDraws) {
    makeView();
    auto plain = make<Skin>("Skin");
    // Projector at (-4, 3, 0) looking along world +x and down a little,
    // towards the root at the origin.
    const math::mat44 pose = poseLookingAt({-4, 3, 0}, {-2, 2, 0}, {0, 1, 0});
    math::mat44 projection;
    projection.setFrustum(-1, 1, -1, 1, 1, 30);
    manager().add(pose, projection, plain.get(), false);
    view->render(nullptr);
    ASSERT_EQ(root->seen.size(), 1u);
    EXPECT_EQ(root->seen[0].overrideSkin, plain.get());
    // n = normalised (-pose8, 0, -pose10) = forward flattened = (1, 0, 0);
    // d puts the projector's position on the plane.
    ASSERT_EQ(device->planes.size(), 2u);  // the projector's, then the one it replaced
    EXPECT_NEAR(device->planes[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(device->planes[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(device->planes[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(device->planes[0][3], 4.0f, 1e-4f);
    EXPECT_EQ(device->planes[1], (std::array<float, 4>{0, 0, 0, 0}));
    // Kept: drawn again with the next frame, until the view's teardown.
    view->render(nullptr);
    EXPECT_EQ(root->seen.size(), 2u);
    EXPECT_TRUE(manager().getSlot(1)->active);
    view->clear();
    EXPECT_EQ(manager().getSlotCount(), 0);
}

}  // namespace
}  // namespace ferro::test
