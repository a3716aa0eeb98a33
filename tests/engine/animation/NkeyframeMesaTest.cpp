// The key-frame node drawn by a real device (on Mesa, headless): the pose a
// change of animation fades from is the one the device streams hold, read
// back through their locks, not the node's arrays.
#include <optional>

#include "KeyframeNodeSupport.h"
#include "engine/scene/ViewSeamsScope.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

// Draws a key-frame node through a real view and device, once per graphics backend, and checks
// where a fade takes its starting pose from. SetUp builds the view and hangs a transform below its
// root; the test adds the node there and calls frame to update and draw it. The node's arrays are
// then overwritten, so that only the device streams still hold the pose last shown. Changing the
// action must copy that pose, and the following frames must blend from it.
class KeyframeMesaTest : public KeyframeNodeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KeyframeNodeTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        // The backend flag has to be set before initGfx brings up the view's device.
        glrender::useDirect3D9 = GetParam();
        seamsScope.emplace();
        viewSeams() = ViewSeams();
        view3d = make<View>("View");
        ASSERT_TRUE(view3d->initGfx(32, 32, 32, 24, 8, 0, "keyframe", 0, 0));
        scene = make<Group>("Group");
        view3d->setRootNodePtr(scene.get());
        view3d->getDevice()->SetCullMode(glrender::CULLMODE_NONE, false);
        place = make<Ntransform>("Ntransform");
        math::mat44 m;
        m.MakeTranslation(-1.5f, -2.0f, -12.0f);
        place->setLocalMatrix(m);
        scene->addChild(place.get());
    }
    void TearDown() override {
        // The guards matter because TearDown also runs after an ASSERT stopped SetUp halfway. The
        // camera queue and root are released first, then the nodes, and the view last.
        if (place) place->removeAllChildren();
        if (view3d) {
            view3d->getDefaultCamera().resetQueue();
            view3d->setRootNodePtr(nullptr);
        }
        if (scene) scene->removeAllChildren();
        place = nullptr;
        scene = nullptr;
        if (view3d) view3d->clear();
        view3d = nullptr;
        // The flag is global, so it goes back to true for either parameter; otherwise the OpenGL
        // run would decide the backend of later tests.
        glrender::useDirect3D9 = true;
        KeyframeNodeTest::TearDown();
    }
    // One update of the node, then a whole frame drawn.
    void frame(Nkeyframe& node, float seconds) {
        // Unlike step in the base fixture, this does not call animate; posing the node is left to
        // the drawing of the frame. The time given here shows one frame later, which is why the
        // test follows a timed frame with one of zero seconds.
        node.updateChildren(++stamp, seconds);
        view3d->frameBegin();
        view3d->frameClear();
        view3d->cullCameras(nullptr, nullptr);
        view3d->render(nullptr);
        view3d->frameEnd();
    }

    std::optional<ViewSeamsScope> seamsScope;
    utils::AutoRef<View> view3d;
    utils::AutoRef<Group> scene;
    utils::AutoRef<Ntransform> place;
};

TEST_P(KeyframeMesaTest, TheFadeStartsFromThePoseTheDeviceStreamsHold) {
    auto node = make<Nkeyframe>("Nkeyframe");
    node->setFile(kNodeModel);
    node->setCullDistance(-1.0f);
    place->addChild(node.get());
    // The device is passed in here, and load is polled until it reports that the node is ready.
    ASSERT_TRUE(eventually([&] { return node->load(view3d->getDevice(), nullptr); }));
    frame(*node, 0.0f);   // plays the cycle list: walk
    frame(*node, 0.15f);
    frame(*node, 0.0f);   // walk at 0.15 s, drawn
    ASSERT_EQ(node->getCycleName(), "walk");
    std::vector<std::vector<math::vec3>> shown;
    for (size_t g = 0; g < node->getGroupCount(); ++g) {
        RenderDatas* data = node->getGroup(g);
        ASSERT_NE(data->positionStream, nullptr) << "group " << g << " was never drawn";
        ASSERT_NE(data->normalStream, nullptr);
        EXPECT_NEAR(data->positions.at(0).m[1], 0.5f, 1e-5f);
        // The copy has to be taken before the loops below overwrite the arrays, as it is the
        // reference for the snapshot.
        shown.push_back(data->positions);
        // The arrays now differ from the streams; the streams are what the
        // screen shows.
        for (auto& p : data->positions) p = math::vec3(9.0f, 9.0f, 9.0f);
        for (auto& n : data->normals) n = math::vec3(1.0f, 0.0f, 0.0f);
    }

    // The snapshot is taken inside this call, before another frame is drawn, with one pose per
    // group.
    node->setActionName("jump");
    ASSERT_EQ(node->getSnapshot().size(), shown.size());
    for (size_t g = 0; g < shown.size(); ++g) {
        const Nkeyframe::Pose& pose = node->getSnapshot()[g];
        ASSERT_EQ(pose.positions.size(), shown[g].size());
        for (size_t i = 0; i < shown[g].size(); ++i) {
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(pose.positions[i].m[c], shown[g][i].m[c]) << g << "," << i;
            // The streams hold the normal (0, 1, 0). A snapshot made from the overwritten arrays
            // would give (1, 0, 0) and fail here.
            EXPECT_FLOAT_EQ(pose.normals.at(i).m[0], 0.0f);
            EXPECT_FLOAT_EQ(pose.normals.at(i).m[1], 1.0f);
        }
    }
    // f = 0.15: exactly the pose read back, normals included.
    frame(*node, 0.075f);
    EXPECT_FLOAT_EQ(node->getGroup(0)->positions[0].m[0], 0.0f);
    EXPECT_NEAR(node->getGroup(0)->positions[0].m[1], 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(node->getGroup(1)->normals[0].m[0], 0.0f);
    EXPECT_FLOAT_EQ(node->getGroup(1)->normals[0].m[1], 1.0f);
    // f = 0.075: halfway to jump at 0.075 s (y 5.375).
    frame(*node, 0.0f);
    // The remaining 0.075 of a 0.15 second fade gives weight 0.5: 5.375 + (0.5 - 5.375) * 0.5 =
    // 2.9375. Starting from the overwritten height of 9 would give 7.1875 instead.
    EXPECT_NEAR(node->getGroup(0)->positions[0].m[1], 5.375f + (0.5f - 5.375f) * 0.5f, 1e-5f);
    EXPECT_NEAR(node->getGroup(1)->positions[2].m[1], 5.375f + (0.5f - 5.375f) * 0.5f, 1e-5f);
}

// The parameter feeds useDirect3D9, and the name function turns it into a readable test suffix.
INSTANTIATE_TEST_SUITE_P(Devices, KeyframeMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Direct3D9" : "OpenGL";
                         });

}  // namespace
}  // namespace ferro::test
