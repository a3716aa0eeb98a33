// Cameras and the render queue: projections, frustum, shared queues, kinds
// and buckets, layer order, scene parameters, lights and the camera shake.
#include "engine/scene/SceneTestSupport.h"

namespace ferro::test {
namespace {

using CameraTest = SceneTest;

// Checks three ways to set the projection in turn on one camera: from an angle, from box edges,
// and from a ready matrix. Each setter must replace what the one before left behind.
TEST_F(CameraTest, PerspectiveAndOrthoFollowTheirFormulas) {
    Camera camera;
    // The first argument is the full vertical angle in radians, so the top edge is near *
    // tan(angle / 2) = 0.1 * tan(0.5236) = 0.057735, and the right edge is that times the aspect:
    // 0.057735 * 1.5 = 0.0866025.
    camera.setPerspective(1.0471976f, 1.5f, 0.1f, 500.0f);
    EXPECT_NEAR(camera.getTop(), 0.057735f, 1e-6);
    EXPECT_NEAR(camera.getBottom(), -0.057735f, 1e-6);
    EXPECT_NEAR(camera.getLeft(), -0.0866025f, 1e-6);
    EXPECT_NEAR(camera.getRight(), 0.0866025f, 1e-6);
    const float l = camera.getLeft(), r = camera.getRight(), b = camera.getBottom(), t = camera.getTop();
    const float n = 0.1f, f = 500.0f;
    const mat44& p = camera.getProjectionMatrix();
    // Column by column, with depth running from 0 to 1: a point at z = -n gives clip z 0, and one
    // at z = -f gives clip z f over w f, which is 1. The (r + l) and (t + b) terms vanish here
    // because the edges are symmetric.
    const float expected[16] = {2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l),
                                (t + b) / (t - b), -f / (f - n), -1, 0, 0, -n * f / (f - n), 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], expected[i], 1e-5) << i;

    // The edges are left, right, bottom, top, near, far. They are off centre on purpose, so the
    // translation terms are not zero: x gets 2 / -6 and y gets 2 / -4. Depth again ends at 0 and
    // 1: z = -1 gives 0.1 - 0.1, z = -11 gives 1.1 - 0.1.
    camera.setOrtho(-2, 4, -1, 3, 1, 11);
    const mat44& o = camera.getProjectionMatrix();
    const float ortho[16] = {2.0f / 6, 0, 0, 0, 0, 2.0f / 4, 0, 0, 0, 0, 1.0f / (1 - 11), 0,
                             (4 - 2) / (-2.0f - 4), (3 - 1) / (-1.0f - 3), 1 / (1.0f - 11), 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(o[i], ortho[i], 1e-6) << i;

    mat44 own;
    own.setScale44(3, 3, 3);
    camera.setProjectionMatrix(own);
    EXPECT_TRUE(camera.getProjectionMatrix().equals44(own));
}

TEST_F(CameraTest, FrustumClassifiesPointsTouchingCountsAsInside) {
    Camera camera;
    // With the eye at the origin looking down -z, the visible volume is x and y within 10 of the
    // axis and z from -1 to -100. The cases below step just over or just short of those limits.
    camera.setOrtho(-10, 10, -10, 10, 1, 100);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    const Plane* planes = camera.getFrustum();
    const struct {
        vec3 p;
        int expected;
    } cases[] = {{vec3(0, 0, -50), 0},    {vec3(9.99f, 0, -50), 0}, {vec3(10.01f, 0, -50), 1},
                 {vec3(0, -9.99f, -50), 0}, {vec3(0, 11, -50), 1},   {vec3(0, 0, -99.9f), 0},
                 {vec3(0, 0, -101), 1},     {vec3(-9, 9, -99), 0},   {vec3(0, 0, 200), 1},
                 {vec3(-10.5f, 0, -50), 1}};
    for (const auto& c : cases) {
        // A box is a centre and half sizes. With half sizes of zero it is a single point, so the
        // cases expect only 0 (inside) or 1 (outside).
        Box point{c.p, vec3(0, 0, 0)};
        EXPECT_EQ(classifyBox(point, planes), c.expected) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    // This box spans x from 9 to 11 across the right plane at 10, which is the third answer, 2:
    // partly inside.
    Box straddling{vec3(10, 0, -50), vec3(1, 1, 1)};
    EXPECT_EQ(classifyBox(straddling, planes), 2);

    // Exact planes: a box whose farthest corner lies on a plane is not out.
    Plane keepRight[6];
    keepRight[0].set(1, 0, 0, -10);
    // A zero normal with distance 1 is positive everywhere, so these five planes accept any box
    // and the result depends on plane 0 alone.
    for (int i = 1; i < 6; ++i) keepRight[i].set(0, 0, 0, 1);
    // Plane 0 keeps x >= 10. A centre of 9 reaches exactly 10 and so still counts as crossing; 8.5
    // reaches only 9.5 and is out; 11 has its nearest face exactly at 10 and is fully inside.
    EXPECT_EQ(classifyBox(Box{vec3(9, 0, 0), vec3(1, 1, 1)}, keepRight), 2);
    EXPECT_EQ(classifyBox(Box{vec3(8.5f, 0, 0), vec3(1, 1, 1)}, keepRight), 1);
    EXPECT_EQ(classifyBox(Box{vec3(11, 0, 0), vec3(1, 1, 1)}, keepRight), 0);
}

TEST_F(CameraTest, PlaneSignsRefreshAfterAChange) {
    Plane p;
    p.set(1, 0, -1, 0);
    EXPECT_EQ(p.sign(3), 1);
    EXPECT_EQ(p.sign(4), -1);  // sign(0) is -1
    EXPECT_EQ(p.sign(0), -1);
    // Signs 3 and 4 follow the x and y of the normal. Both components change sign class here, so
    // values kept from the first set would read 1 and -1 and fail.
    p.set(-1, 2, 0, 0);
    EXPECT_EQ(p.sign(3), -1);
    EXPECT_EQ(p.sign(4), 1);
}

// A copied camera shares the render queue of its source, and the queue points back at the camera
// that filled it last. Destroying that camera must clear the back pointer but leave the queue
// alive for the other owner.
TEST_F(CameraTest, ACopyThatFilledTheQueueLastDoesNotTakeItAway) {
    auto original = std::make_unique<Camera>();
    RenderQueue* queue = original->getRenderQueue();
    {
        Camera copy(*original);
        EXPECT_EQ(copy.getRenderQueue(), queue);
        // A null root queues no nodes, yet the call still records the camera in the queue, which
        // is all this test needs.
        copy.cullInto(nullptr, nullptr);
        EXPECT_EQ(queue->camera, &copy);
    }
    // Still the queue the original draws with.
    EXPECT_EQ(original->getRenderQueue(), queue);
    // The copy is gone by now. Had its destructor not reset this pointer, the queue would refer to
    // a dead camera until the next cull.
    EXPECT_EQ(queue->camera, nullptr);
    original->cullInto(nullptr, nullptr);
    EXPECT_EQ(queue->camera, original.get());
}

TEST_F(CameraTest, ViewportNumbersNeverSetAreZero) {
    Camera camera;
    // Left uninitialised, so getViewport has to write all four. A fresh camera reports 1 for x and
    // 0 for the other three.
    int32_t x, y, w, h;
    camera.getViewport(x, y, w, h);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// ------------------------------------------------------------------ queue

struct DrawLog {
    // The log is static because the hooks are static functions with no object to write to. It
    // outlives a single test, so the fixture empties it during set-up.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void item(glrender::IRenderDevice*, RenderItem* item, int32_t, RenderQueue*) {
        // The depth key doubles as the item's name in the log: an item queued at distance 5 reads
        // "item 5". The cast drops fractions, so tests should use whole distances.
        lines().push_back("item " + std::to_string(int(item->depthKey)));
    }
    static void doodads(glrender::IRenderDevice*, RenderQueue*, int32_t pass, int32_t part) {
        lines().push_back("doodads " + std::to_string(pass) + "," + std::to_string(part));
    }
    static void post(glrender::IRenderDevice*, RenderQueue*) { lines().push_back("post"); }
};

// Fixture that routes the queue's draw hooks into DrawLog, so the tests can compare drawing order
// as a list of strings without real geometry.
class QueueTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        DrawLog::lines().clear();
        // Set again before every test, because a test may put its own function in a hook, as the
        // camera callback test does with drawItem.
        renderQueueHooks().drawItem = &DrawLog::item;
        renderQueueHooks().drawDoodads = &DrawLog::doodads;
        renderQueueHooks().drawPostEffects = &DrawLog::post;
    }
    // Queues with the eye on +z at the given distance, so the key is it.
    void queueAt(RenderQueue& q, float key, int32_t layer, int32_t kind, Node* node, bool submit = false) {
        Camera& c = cameras.emplace_back();
        // The item's world matrix is the identity, so it sits at the origin, and an eye at (0, 0,
        // key) is exactly key units away from it.
        c.lookAt(vec3(0, 0, key), vec3(0, 0, key - 1), vec3(0, 1, 0));
        q.camera = &c;
        // The queue drops items whose data is null, so some address has to be given. The hooks of
        // this fixture never read through it; without a node the queue's own address serves.
        auto* data = reinterpret_cast<RenderDatas*>(node ? static_cast<void*>(node) : static_cast<void*>(&q));
        if (submit) {
            q.submit(nullptr, layer, data, mat44(), mat44(), node, nullptr, kind);
        } else {
            q.push(nullptr, layer, data, mat44(), mat44(), node, nullptr, kind);
        }
    }
    static size_t count(RenderLayer& l) {
        size_t grouped = 0;
        // Grouped items are nested two levels deep, by shader and then by node, so they need
        // summing; the other three buckets are flat lists.
        for (auto& [s, g] : l.groupedItems)
            for (auto& [n, items] : g->byNode) grouped += items.size();
        return l.plainItems.size() + l.sortedItems.size() + l.blendedItems.size() + grouped;
    }
    // A deque, because queues keep pointers to these cameras and emplace_back on a deque does not
    // move the elements already there. A vector could reallocate and leave those pointers
    // dangling.
    std::deque<Camera> cameras;
};

TEST_F(QueueTest, PushAndSubmitKindsPickTheirBuckets) {
    auto opaque = make<Node>("Node");
    auto faded = make<Node>("Node");
    // Kind 1 lets the node choose: the same push goes to the sorted bucket at full alpha and to
    // the blended one at 0.5.
    faded->setNodeAlpha(0.5f);
    const struct {
        bool submit;
        int32_t layer, kind;
        Node* node;
        int bucket;  // 0 plain, 3 sorted, 4 blended, -1 none
        int32_t targetLayer;
    } cases[] = {
        {false, 1, 0, opaque.get(), 0, 1},  {false, 1, 1, opaque.get(), 3, 1}, {false, 1, 1, faded.get(), 4, 1},
        {false, 1, 2, opaque.get(), -1, 1}, {false, 1, 3, opaque.get(), 3, 1}, {false, 1, 4, opaque.get(), 4, 1},
        {false, 1, 5, opaque.get(), -1, 1}, {false, 255, 4, opaque.get(), 0, 0},
        // Without a ready material everything submitted is sorted.
        {true, 2, 0, opaque.get(), 3, 2},   {true, 2, 1, faded.get(), 3, 2},   {true, 2, 4, opaque.get(), 3, 2},
    };
    for (const auto& c : cases) {
        // A new queue for each case, so the total can only come from this one item. Counting all
        // buckets also catches an item that lands in two of them.
        RenderQueue q;
        queueAt(q, 1.0f, c.layer, c.kind, c.node, c.submit);
        RenderLayer& l = q.layers[c.targetLayer];
        EXPECT_EQ(count(l), c.bucket < 0 ? 0u : 1u) << c.layer << "/" << c.kind;
        if (c.bucket == 0) {
            EXPECT_EQ(l.plainItems.size(), 1u);
        } else if (c.bucket == 3) {
            EXPECT_EQ(l.sortedItems.size(), 1u);
        } else if (c.bucket == 4) {
            EXPECT_EQ(l.blendedItems.size(), 1u);
        }
    }
    RenderQueue q;
    // Null data makes the push a no-op, even with a valid node and a kind that would otherwise go
    // to the plain bucket.
    q.push(nullptr, 1, nullptr, mat44(), mat44(), opaque.get(), nullptr, 0);
    EXPECT_EQ(count(q.layers[1]), 0u);
}

// Callers hand in matrices that change right after the push (the walk's
// current matrix, locals): every item must still draw with the one it was
// given, over more items than one block of the frame's store holds, and
// again after a reset reuses the store.
TEST_F(QueueTest, ItemsKeepTheMatricesTheyWereGivenUntilTheReset) {
    auto node = make<Node>("Node");
    auto* data = reinterpret_cast<RenderDatas*>(node.get());
    RenderQueue q;
    const mat44 near = translation(0, 0, -1), far = translation(0, 0, -2);
    // The second pass runs on storage the first one used. Its positions are shifted by 1000, so
    // group 3 must read 1003, and a leftover 3 from the first pass would show.
    for (int frame = 0; frame < 2; ++frame) {
        mat44 walk;
        constexpr int kGroups = 150, kSiblings = 5;
        for (int g = 0; g < kGroups; ++g) {
            walk = translation(float(g + frame * 1000), 0, 0);
            // The projection alternates between groups, so an item that wrongly shared its
            // neighbour's projection would read -1 where -2 is expected, or the reverse.
            for (int s = 0; s < kSiblings; ++s) q.push(nullptr, 1, data, walk, g % 2 ? far : near, node.get(), nullptr, 0);
            q.submit(nullptr, 2, data, walk, near, node.get(), nullptr, 0);
        }
        // Overwrites the caller's matrix after queuing. Any item that had kept a pointer to it
        // would now read -7.
        walk = translation(-7, -7, -7);
        ASSERT_EQ(q.layers[1].plainItems.size(), size_t(kGroups * kSiblings));
        ASSERT_EQ(q.layers[2].sortedItems.size(), size_t(kGroups));
        for (int g = 0; g < kGroups; ++g) {
            for (int s = 0; s < kSiblings; ++s) {
                const RenderItem* item = q.layers[1].plainItems[size_t(g * kSiblings + s)];
                EXPECT_EQ(item->world->m[12], float(g + frame * 1000)) << g << "/" << s;
                EXPECT_EQ(item->projection->m[14], g % 2 ? -2.0f : -1.0f) << g << "/" << s;
            }
            EXPECT_EQ(q.layers[2].sortedItems[size_t(g)]->world->m[12], float(g + frame * 1000)) << g;
        }
        // Siblings share their matrices: far fewer kept than items queued.
        EXPECT_LT(q.matrices.size(), size_t(kGroups * (kSiblings + 1) / 2));
        q.reset();
        EXPECT_EQ(q.matrices.size(), 0u);
    }
}

TEST_F(QueueTest, LayersAndBucketsDrawInTheirOrderBetweenDoodadsAndPostEffects) {
    RecordingDevice device;
    RenderQueue q;
    // Distances double as labels here. Within layer 1 the draw order is sorted, plain, blended,
    // whatever order the items were queued in.
    queueAt(q, 5, 1, 0, nullptr);  // plain, in queuing order
    queueAt(q, 3, 1, 0, nullptr);
    queueAt(q, 9, 1, 3, nullptr);  // sorted ascending
    queueAt(q, 7, 1, 3, nullptr);
    queueAt(q, 2, 1, 4, nullptr);  // blended: largest first
    queueAt(q, 8, 1, 4, nullptr);
    // Layers are queued as 0, 3, 2, 4 to show that the number decides. Layer 0 draws before the
    // first doodads, and layers 2 to 4 only after the post effects and the last doodads.
    queueAt(q, 40, 0, 0, nullptr);
    queueAt(q, 30, 3, 0, nullptr);
    queueAt(q, 20, 2, 0, nullptr);
    queueAt(q, 50, 4, 0, nullptr);
    q.render(&device);
    const std::vector<std::string> expected = {"item 40",    "doodads 1,0", "item 7",  "item 9",      "item 5",
                                               "item 3",     "item 8",      "item 2",  "doodads 1,1", "post",
                                               "doodads 3,0", "doodads 3,1", "item 20", "item 30",     "item 50"};
    EXPECT_EQ(DrawLog::lines(), expected);

    // An empty queue still calls the doodad and post effect hooks in the same order, since they do
    // not depend on queued items.
    q.reset();
    DrawLog::lines().clear();
    q.render(&device);
    EXPECT_EQ(DrawLog::lines(), (std::vector<std::string>{"doodads 1,0", "doodads 1,1", "post", "doodads 3,0",
                                                          "doodads 3,1"}));
    EXPECT_TRUE(q.cullMatrix.equals44(mat44::identity44()));
}

TEST_F(QueueTest, SceneParametersReachTheDevice) {
    RecordingDevice device;
    RenderQueue q;
    q.fogStart = 10, q.fogEnd = 90;
    q.fogColour = vec3(0.5f, 0.25f, 1);
    q.ambient = vec3(1, 0, 0.5f);
    q.windStrength = 0.2f;
    q.applySceneParameters(&device);
    EXPECT_EQ(device.fogStart, 10.0f);
    EXPECT_EQ(device.fogEnd, 90.0f);
    EXPECT_EQ(device.fogMode, 2);
    EXPECT_EQ(device.fogColour, (std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}));
    // Red sits in the lowest byte and alpha, always full here, in the highest: (1, 0, 0.5) becomes
    // ff, 00 and 80 from low to high, with 0.5 * 255 = 127.5 rounded up to 128.
    EXPECT_EQ(device.ambient, 0xff8000ffu);
    EXPECT_FLOAT_EQ(device.GetWindStrength(), 0.2f);
}

TEST_F(QueueTest, OverheadViewAndCameraOverrideWrapTheirLayers) {
    RecordingDevice device;
    device.transforms[0] = translation(3, 7, 5);
    // Elements 8 to 10 are the backward axis, so the view starts out level and facing -z.
    device.transforms[0][8] = 0, device.transforms[0][10] = 1;
    RenderQueue q;
    q.overheadView = true;
    q.render(&device);
    const mat44& top = device.transforms[0];
    EXPECT_FLOAT_EQ(top[12], 3.0f);
    // Only the height is replaced, 7 becoming 400; x and z stay, so the view remains above the
    // same spot.
    EXPECT_FLOAT_EQ(top[13], 400.0f);
    EXPECT_FLOAT_EQ(top[14], 5.0f);
    EXPECT_NEAR(top[9], 1.0f, 1e-6);  // looking straight down: backward axis is +y
    q.overheadView = false;
    q.cameraOverride = true;
    q.overrideCamera = translation(1, 2, 3);
    // Drops the calls of the first render, so that front and back below belong to the override
    // pass. Its push must come first and its pop last, enclosing everything in between.
    device.calls.clear();
    q.render(&device);
    EXPECT_EQ(device.calls.front(), "push 0");
    EXPECT_EQ(device.calls[1], "transform 0");
    EXPECT_EQ(device.calls.back(), "pop 0");
}

TEST_F(QueueTest, ShakeStepsFollowTheTableAndLastOneFrame) {
    const vec3 first = RenderQueue::shakeOffset(0, 50);
    // The amount acts as a percentage: 50 turns the table's 0.2 into 0.1. An amount of 1 is the
    // exception and gives the full 0.2, not 0.002.
    EXPECT_NEAR(first[0], -0.1f, 1e-6);
    EXPECT_NEAR(first[1], 0.1f, 1e-6);
    EXPECT_EQ(first[2], 0.0f);
    EXPECT_NEAR(RenderQueue::shakeOffset(0, 1)[1], 0.2f, 1e-6);  // amount 1 is not scaled
    EXPECT_NEAR(RenderQueue::shakeOffset(19, 100)[1], -0.2f, 1e-6);
    EXPECT_NEAR(RenderQueue::shakeOffset(20, 100)[1], -0.2f, 1e-6);

    RecordingDevice device;
    RenderQueue q;
    q.shakeStep = 20;
    // The amount travels as an integer stored in the device's user pointer, not as a real address.
    // Rendering consumes it, resetting both the pointer and the step.
    device.SetUserPointer(reinterpret_cast<void*>(intptr_t(50)));
    q.render(&device);
    EXPECT_EQ(q.shakeStep, 0);
    EXPECT_EQ(device.GetUserPointer(), nullptr);
    // Element 13 is the y translation of the matrix multiplied onto the view: -0.2 at 50 percent,
    // so -0.1.
    EXPECT_FLOAT_EQ(device.lastPost[13], RenderQueue::shakeOffset(20, 50)[1]);
    device.calls.clear();
    q.render(&device);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "post 0"), 0);
}

TEST_F(QueueTest, SelectLightsTakesTheNearestEightAndSwitchesTheRestOff) {
    RecordingDevice device;
    RenderQueue q;
    // Ten point lights along x, one out of range, one directional.
    for (int i = 0; i < 10; ++i) {
        glrender::LightDesc& light = q.nextLight();
        light.type = 1;
        // Positions run from 10 down to 1, the reverse of the order in which they should be
        // chosen, so taking lights as they come would fail.
        light.position[0] = float(10 - i);
        light.range = 100;
    }
    // The comma operator runs left to right, so back() is the light nextLight has just added. At
    // distance 3 with range 0.5 it cannot reach the origin and must be skipped; otherwise slot 8
    // would hold the light at 6.
    q.nextLight().range = 0.5f, q.lights.back().type = 1, q.lights.back().position[0] = 3;
    q.nextLight().type = 3;
    q.selectLights(&device, vec3(0, 0, 0));
    ASSERT_NE(device.GetLight(1), nullptr);
    EXPECT_EQ(device.GetLight(1)->type, 3);  // distance 0
    EXPECT_EQ(device.GetLight(2)->position[0], 1.0f);
    // Device slots start at 1. The directional light takes slot 1, leaving seven for the point
    // lights at 1 to 7; those at 8, 9 and 10 do not fit.
    EXPECT_EQ(device.GetLight(8)->position[0], 7.0f);
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(device.IsLightEnabled(k)) << k;
    EXPECT_EQ(device.GetLight(9), nullptr);

    q.reset();
    glrender::LightDesc& far = q.nextLight();
    far.type = 1;
    far.position[0] = 1000;
    q.selectLights(&device, vec3(0, 0, 0));
    // These slots were switched on by the first selection. The only light now is too far away to
    // be picked, so selectLights has to turn them off itself.
    for (int k = 1; k <= 7; ++k) EXPECT_FALSE(device.IsLightEnabled(k)) << k;
}

TEST_F(QueueTest, CameraRenderAppliesItselfAndRestoresTheDevice) {
    RecordingDevice device;
    // Differs from the camera's own viewport, so the final width tells whether the device was
    // restored: 640 if so, 300 if not.
    device.SetViewport(0, 0, 640, 480);
    Camera camera;
    camera.setViewport(10, 20, 300, 200);
    camera.setClearColour(true, vec4(1, 0, 0, 1));
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.render(&device);
    EXPECT_TRUE(device.calls.empty());  // no queue yet: nothing
    // Called for its side effect: asking for the queue creates it, while render never does.
    camera.getRenderQueue();
    camera.render(&device);
    const std::vector<std::string> head = {"push 0", "push 2", "transform 0", "transform 2"};
    // Both transforms are saved before either is replaced, so the two pops at the end can bring
    // back what the caller had.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), device.calls.begin()));
    EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), "clear cd-"), device.calls.end());
    EXPECT_EQ(device.calls[device.calls.size() - 2], "pop 0");
    EXPECT_EQ(device.calls.back(), "pop 2");
    int32_t x, y, w, h;
    device.GetViewport(x, y, w, h);
    EXPECT_EQ(w, 640);
}

TEST_F(QueueTest, CullMaskFourTakesOnlyShadowCasters) {
    auto root = make<Group>("Group");
    auto caster = make<QueuingNode>("QueuingNode");
    auto plain = make<QueuingNode>("QueuingNode");
    // The only difference between the two nodes. Both sit in the same place with the same cull
    // distance, so the mask alone explains why one is skipped.
    caster->setCastShadow(1);
    caster->setCullDistance(-1);
    plain->setCullDistance(-1);
    root->addChild(caster.get());
    root->addChild(plain.get());
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.setItemFlags(4);
    camera.cullInto(root.get(), nullptr);
    EXPECT_EQ(caster->culled, 1);
    EXPECT_EQ(plain->culled, 0);
}

TEST_F(QueueTest, RegionTestDropsNodesOutsideTheRectangle) {
    auto inside = make<QueuingNode>("QueuingNode");
    auto outside = make<QueuingNode>("QueuingNode");
    inside->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
    outside->setRefBound(Box{vec3(30, 0, 0), vec3(1, 1, 1)});
    inside->invalidateBound(true);
    outside->invalidateBound(true);
    sceneSettings().runMode = 1;
    sceneSettings().regionEnabled = true;
    const float region[4] = {0, 0, 10, 10};
    // The box at the origin overlaps this rectangle, while the other spans x from 29 to 31, well
    // past 10.
    std::copy(region, region + 4, sceneSettings().region);
    Camera camera;
    camera.setPerspective(1.5f, 1.0f, 0.1f, 1000.0f);
    // From 60 units away, a half angle of 0.75 shows about 60 * tan(0.75) = 56 units to each side.
    // The box at 30 is therefore in view, and only the region test can drop it.
    camera.lookAt(vec3(0, 0, 60), vec3(0, 0, 0), vec3(0, 1, 0));
    inside->setCullDistance(-1);
    outside->setCullDistance(-1);
    camera.cullInto(inside.get(), nullptr);
    camera.cullInto(outside.get(), nullptr);
    EXPECT_EQ(inside->culled, 1);
    EXPECT_EQ(outside->culled, 0);
}

}  // namespace
}  // namespace ferro::test

#include "engine/scene/cameras/RenderCallbackCamera.h"

namespace ferro::test {
namespace {

TEST_F(QueueTest, CameraCallbackRendersItsPrivateSceneAndRestoresTheDevice) {
    RecordingDevice device;
    device.SetViewport(0, 0, 640, 480);
    // An unusual value, so it is easy to recognise when it returns as the last entry of the
    // ambient history.
    device.SetAmbientColor(0x11223344u, true);
    RenderCallbackCamera callback;
    EXPECT_STREQ(callback.getName(), "camera");
    ASSERT_NE(callback.getRoot(), nullptr);
    auto node = make<QueuingNode>("QueuingNode");
    node->setCullDistance(-1);
    callback.getRoot()->addChild(node.get());
    Camera& camera = callback.getCamera();
    camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.setViewport(10, 10, 100, 100);
    uint32_t ambientWhileDrawing = 0;
    // The hook's lambda captures nothing, and static locals can be used without a capture. They
    // point at locals of this test, so they are only valid until it returns.
    static RecordingDevice* current = nullptr;
    static uint32_t* seen = nullptr;
    current = &device;
    seen = &ambientWhileDrawing;
    renderQueueHooks().drawItem = [](glrender::IRenderDevice*, RenderItem*, int32_t, RenderQueue*) {
        *seen = current->ambient;
    };
    callback.afterShaderDraw(nullptr, &device, nullptr);
    EXPECT_EQ(node->culled, 1);
    // Dimmed for the private scene, whose queue then sends its own ambient.
    EXPECT_EQ(device.ambientHistory, (std::vector<uint32_t>{0x11223344u, 0xddddddddu, 0xffffffffu, 0x11223344u}));
    EXPECT_EQ(ambientWhileDrawing, 0xffffffffu);
    int32_t x, y, w, h;
    device.GetViewport(x, y, w, h);
    EXPECT_EQ(w, 640);
    // Searching backwards from position 0 can match only at the start, so rfind works as a "begins
    // with" test. Equal counts mean that no transform is left on the device's stack.
    const auto pushes = std::count_if(device.calls.begin(), device.calls.end(),
                                      [](const std::string& c) { return c.rfind("push", 0) == 0; });
    const auto pops = std::count_if(device.calls.begin(), device.calls.end(),
                                    [](const std::string& c) { return c.rfind("pop", 0) == 0; });
    EXPECT_EQ(pushes, 4);
    EXPECT_EQ(pops, 4);
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

struct FakeMaterials {
    // Made-up addresses that serve as identities: the tests compare them and use them as map keys,
    // but must never dereference them.
    static inline glrender::IShader* const opaqueShader = reinterpret_cast<glrender::IShader*>(0x1000);
    static inline glrender::IShader* const blendShader = reinterpret_cast<glrender::IShader*>(0x2000);
    static inline glrender::TexMapGroup* const group = reinterpret_cast<glrender::TexMapGroup*>(0x3000);
    // Materials named "blend..." blend, "wait..." are not loaded yet.
    static bool resolve(glrender::IRenderDevice*, kernel::l3Object* skin, glrender::IShader*& shader,
                        std::vector<glrender::TexMapGroup*>& groups, bool& blended) {
        // The name can be null, and building a std::string from a null pointer is undefined, so an
        // unnamed object counts as an empty name and thus as opaque.
        const std::string name = skin->getObjectName() ? skin->getObjectName() : "";
        // Returns before touching the outputs, so the caller keeps whatever shader and groups it
        // passed in.
        if (name.rfind("wait", 0) == 0) return false;
        blended = name.rfind("blend", 0) == 0;
        shader = blended ? blendShader : opaqueShader;
        groups.assign(1, group);
        return true;
    }
    // Reports three states in one number: -1 not ready, 0 opaque, 1 blending.
    static int32_t skin2(kernel::l3Object* skin2, Node*) {
        const std::string name = skin2->getObjectName() ? skin2->getObjectName() : "";
        if (name.rfind("wait", 0) == 0) return -1;
        return name.rfind("blend", 0) == 0 ? 1 : 0;
    }
};

TEST_F(QueueTest, MaterialsDecideKindsAndGroupItemsByShaderAndNode) {
    renderQueueHooks().resolveSkin = &FakeMaterials::resolve;
    renderQueueHooks().skin2State = &FakeMaterials::skin2;
    auto opaque = make<Node>("Node");
    auto other = make<Node>("Node");
    auto solid = make<Node>("Node", "solid");
    auto blend = make<Node>("Node", "blend");
    auto wait = make<Node>("Node", "wait");
    RenderQueue q;
    auto* data = reinterpret_cast<RenderDatas*>(&q);
    // Three of these items share one shader and so form a single group, split by node into two and
    // one. Blending outranks kind 1, and a material that is not loaded outranks any kind.
    q.submit(nullptr, 1, data, mat44(), mat44(), opaque.get(), solid.get(), 1);  // grouped
    q.submit(nullptr, 1, data, mat44(), mat44(), other.get(), solid.get(), 2);   // grouped, second node
    q.submit(nullptr, 1, data, mat44(), mat44(), opaque.get(), solid.get(), 2);  // grouped, same node
    q.submit(nullptr, 1, data, mat44(), mat44(), opaque.get(), blend.get(), 1);  // blended
    q.submit(nullptr, 1, data, mat44(), mat44(), opaque.get(), wait.get(), 0);   // not loaded: sorted
    q.submit(nullptr, 1, data, mat44(), mat44(), opaque.get(), solid.get(), 0);  // plain
    RenderLayer& l = q.layers[1];
    ASSERT_EQ(l.groupedItems.size(), 1u);
    ShaderGroup* g = l.groupedItems.at(FakeMaterials::opaqueShader);
    EXPECT_EQ(g->byNode.at(opaque.get()).size(), 2u);
    EXPECT_EQ(g->byNode.at(other.get()).size(), 1u);
    EXPECT_EQ(l.blendedItems.size(), 1u);
    EXPECT_EQ(l.sortedItems.size(), 1u);
    // An item without a loaded material is still queued, but with no shader set.
    EXPECT_EQ(l.sortedItems[0]->shader, nullptr);
    ASSERT_EQ(l.plainItems.size(), 1u);
    EXPECT_EQ(l.plainItems[0]->texMapGroups, (std::vector<glrender::TexMapGroup*>{FakeMaterials::group}));

    // The skin override replaces every submitted material.
    q.reset();
    q.skinOverride = true;
    q.overrideSkin.reset(blend.get());
    // Kind 1 with the solid material was grouped above. Landing in the blended bucket shows that
    // the override was used instead.
    q.submit(nullptr, 1, data, mat44(), mat44(), opaque.get(), solid.get(), 1);
    EXPECT_EQ(q.layers[1].blendedItems.size(), 1u);
    q.overrideSkin = nullptr;

    // Scripted materials: not ready queues nothing, a blending first pass
    // makes "choose" blended, the projection override applies.
    q.reset();
    q.projectionOverride = true;
    // The pushes below pass an identity projection, whose element 14 is 0, so reading 9 proves
    // that the override replaced it.
    q.overrideProjection = translation(0, 0, 9);
    q.push(nullptr, 1, data, mat44(), mat44(), opaque.get(), wait.get(), 0);
    q.push(nullptr, 1, data, mat44(), mat44(), opaque.get(), blend.get(), 1);
    q.push(nullptr, 1, data, mat44(), mat44(), opaque.get(), solid.get(), 1);
    // Three pushes, two items: push drops a material that is not ready, where submit would have
    // put it in the sorted bucket.
    EXPECT_EQ(count(q.layers[1]), 2u);
    ASSERT_EQ(q.layers[1].blendedItems.size(), 1u);
    EXPECT_EQ(q.layers[1].blendedItems[0]->skin2.get(), blend.get());
    EXPECT_FLOAT_EQ(q.layers[1].blendedItems[0]->projection->m[14], 9.0f);
    EXPECT_EQ(q.layers[1].sortedItems.size(), 1u);
}

}  // namespace
}  // namespace ferro::test
