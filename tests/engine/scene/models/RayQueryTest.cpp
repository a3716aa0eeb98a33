// Ray queries with real collision: meshes wired into a tree's space the way
// drawables wire theirs, rays cast through several of their surfaces.
#include "engine/scene/models/RayQuery.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <memory>
#include <vector>

#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/CollideProperty.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace ferro::test {
namespace {

using namespace vexel;
using namespace vexel::engine;

// One upward-facing triangle per height, each covering (x, z) = (0.3, 0.2)
// and nothing else on a vertical line through it, so a ray straight down
// there hits each layer exactly once.
struct Layers {
    Layers(std::initializer_list<float> heights, CollideProperty* property, dSpaceID space) {
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        for (float y : heights) {
            const uint32_t v = uint32_t(positions.size() / 3);
            positions.insert(positions.end(), {0, y, 0, 0, y, 1, 1, y, 0});
            indices.insert(indices.end(), {v, v + 1, v + 2});
        }
        mesh = CollideTriMesh::build(positions.data(), uint32_t(positions.size() / 3), indices.data(),
                                     uint32_t(indices.size()));
        if (mesh) transform = wrapCollideMesh(mesh->getGeom(), property, space, mat44());
    }
    // The transform first: it must not outlive the mesh it wraps.
    ~Layers() { transform.reset(); }
    std::unique_ptr<CollideTriMesh> mesh;
    std::unique_ptr<CollideGeom> transform;
};

class RayQueryTest : public ::testing::Test {
protected:
    // The kernel clock the slow-query log reads: it stands still unless a
    // case moves it.
    static inline uint64_t now_ = 0;
    static uint64_t clock() { return now_; }

    void SetUp() override {
        factory_ = kernel::l3Kernel_GetServer()->getFactory();
        kernel::l3ObjectFactory::install(factory_);
        liveBefore_ = factory_->getLiveObjectCount();
        now_ = 100000;
        l3Kernel_SetTimeSourceForTesting(&RayQueryTest::clock);
        registerSceneClasses();
        root_ = dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group", "root"));
        leaf_ = dynamic_cast<Node*>(kernel::l3Kernel_CreateObject("Node", "leaf"));
        ASSERT_TRUE(root_ && leaf_);
        root_->createODESpace();
        root_->addChild(leaf_.get());
        // Hits at distances 5, 1 and 3 from the origin below, in that mesh
        // order, split over two geometries with different surfaces.
        far_ = std::make_unique<Layers>(std::initializer_list<float>{-5.0f, -1.0f}, CollidePropertyTerrain::instance(),
                                        root_->getODESpace());
        middle_ = std::make_unique<Layers>(std::initializer_list<float>{-3.0f}, CollidePropertyWater::instance(),
                                           root_->getODESpace());
        ASSERT_TRUE(far_->transform && middle_->transform);
    }
    void TearDown() override {
        far_.reset();
        middle_.reset();
        leaf_ = nullptr;
        root_ = nullptr;
        l3Kernel_SetTimeSourceForTesting(nullptr);
        EXPECT_EQ(factory_->getLiveObjectCount() - liveBefore_, 0u) << "objects outlived the test";
    }

    static RayDesc down(float length = 20.0f) { return RayDesc{0.3f, 0.0f, 0.2f, 0.0f, -1.0f, 0.0f, length}; }

    kernel::l3ObjectFactory* factory_ = nullptr;
    size_t liveBefore_ = 0;
    utils::AutoRef<Group> root_;
    utils::AutoRef<Node> leaf_;
    std::unique_ptr<Layers> far_;
    std::unique_ptr<Layers> middle_;
};

constexpr float kUntouched = 777.0f;

TEST_F(RayQueryTest, NearestHitsFirstCutToMaxCount) {
    void* terrain = CollidePropertyTerrain::instance();
    void* water = CollidePropertyWater::instance();
    const struct {
        int maxCount;
        int expected;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {32, 3}};
    const float heights[] = {-1.0f, -3.0f, -5.0f};
    void* const surfaces[] = {terrain, water, terrain};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxCount);
        std::vector<float> positions(size_t(c.maxCount) * 3 + 3, kUntouched);
        std::vector<float> normals(size_t(c.maxCount) * 3 + 3, kUntouched);
        std::vector<void*> data(size_t(c.maxCount) + 1, nullptr);
        // Through a node without a space of its own: its parent's counts.
        ASSERT_EQ(collideRay(down(), leaf_.get(), positions.data(), normals.data(), data.data(), c.maxCount),
                  c.expected);
        for (int i = 0; i < c.expected; ++i) {
            EXPECT_NEAR(positions[i * 3 + 0], 0.3f, 1e-5);
            EXPECT_NEAR(positions[i * 3 + 1], heights[i], 1e-5);
            EXPECT_NEAR(positions[i * 3 + 2], 0.2f, 1e-5);
            EXPECT_NEAR(std::abs(normals[i * 3 + 1]), 1.0f, 1e-5);
            EXPECT_EQ(data[size_t(i)], surfaces[i]) << i;
        }
        // Nothing past the count is written.
        EXPECT_EQ(positions[size_t(c.expected) * 3], kUntouched);
        EXPECT_EQ(normals[size_t(c.expected) * 3], kUntouched);
        EXPECT_EQ(data[size_t(c.expected)], nullptr);
    }
}

TEST_F(RayQueryTest, EachOutputArrayIsOptional) {
    float positions[6] = {};
    float normals[6] = {};
    void* data[2] = {};
    EXPECT_EQ(collideRay(down(), root_.get(), nullptr, nullptr, nullptr, 2), 2);
    EXPECT_EQ(collideRay(down(), root_.get(), positions, nullptr, nullptr, 2), 2);
    EXPECT_NEAR(positions[4], -3.0f, 1e-5);
    EXPECT_EQ(collideRay(down(), root_.get(), nullptr, normals, nullptr, 2), 2);
    EXPECT_NEAR(std::abs(normals[4]), 1.0f, 1e-5);
    EXPECT_EQ(collideRay(down(), root_.get(), nullptr, nullptr, data, 2), 2);
    EXPECT_EQ(data[1], CollidePropertyWater::instance());
}

TEST_F(RayQueryTest, MissesAndObjectsWithoutCollisionLeaveTheArraysAlone) {
    float positions[3] = {kUntouched, kUntouched, kUntouched};
    float normals[3] = {kUntouched, kUntouched, kUntouched};
    void* data[1] = {this};
    RayDesc beside = down();
    beside.x = 5.0f;  // past every triangle
    EXPECT_EQ(collideRay(beside, root_.get(), positions, normals, data, 1), 0);
    // Too short to reach the nearest layer.
    EXPECT_EQ(collideRay(down(0.5f), root_.get(), positions, normals, data, 1), 0);
    // A node in no tree with a space.
    utils::AutoRef<Node> loose(kernel::l3Kernel_CreateObject("Node", "loose"));
    EXPECT_EQ(collideRay(down(), loose.get(), positions, normals, data, 1), 0);
    EXPECT_EQ(collideRay(down(), nullptr, positions, normals, data, 1), 0);
    EXPECT_EQ(collideRay(down(), root_.get(), positions, normals, data, 0), 0);
    EXPECT_EQ(positions[0], kUntouched);
    EXPECT_EQ(normals[1], kUntouched);
    EXPECT_EQ(data[0], this);
}

TEST_F(RayQueryTest, BadRaysAreRefusedWithALogLine) {
    ScopedLogCapture log;
    float positions[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(collideRay(down(), root_.get(), positions, nullptr, nullptr, -1), 0);
    EXPECT_EQ(collideRay(down(-1.0f), root_.get(), positions, nullptr, nullptr, 1), 0);
    RayDesc nan = down();
    nan.y = std::nanf("");
    EXPECT_EQ(collideRay(nan, root_.get(), positions, nullptr, nullptr, 1), 0);
    RayDesc still = down();
    still.dy = 0.0f;
    EXPECT_EQ(collideRay(still, root_.get(), positions, nullptr, nullptr, 1), 0);
    EXPECT_EQ(positions[0], kUntouched);
    EXPECT_EQ(log.count("[collideRay]"), 4);
}

TEST_F(RayQueryTest, DirectionGivesTheLength) {
    const float origin[3] = {0.3f, 0.0f, 0.2f};
    float positions[9] = {};
    const struct {
        float direction[3];
        int expected;
    } cases[] = {
        {{0, -10, 0}, 3},  // 10 units down: all three layers
        {{0, -4, 0}, 2},   // 4 units: the layers at 1 and 3
        {{0, -0.5f, 0}, 0},
        {{0, 10, 0}, 0},  // up: nothing above
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction[1]);
        EXPECT_EQ(collideRayDir(root_.get(), origin, c.direction, positions, nullptr, nullptr, 3), c.expected);
    }
    // The ray starts at the origin: from 6 up, 10 units reach the layers at
    // 1 and 3 below zero only, nearest first.
    const float above[3] = {0.3f, 6.0f, 0.2f};
    const float down10[3] = {0, -10, 0};
    ASSERT_EQ(collideRayDir(root_.get(), above, down10, positions, nullptr, nullptr, 3), 2);
    EXPECT_NEAR(positions[1], -1.0f, 1e-5);
    EXPECT_NEAR(positions[4], -3.0f, 1e-5);
}

TEST_F(RayQueryTest, SpacesInsideTheSpaceAreSearchedAndHitsStopAt32) {
    // 40 more layers below the three, in a space nested in the tree's.
    dSpaceID inner = dSimpleSpaceCreate(root_->getODESpace());
    dSpaceSetCleanup(inner, 0);
    std::vector<std::unique_ptr<Layers>> deep;
    for (int i = 0; i < 40; ++i)
        deep.push_back(std::make_unique<Layers>(std::initializer_list<float>{-10.0f - float(i)},
                                                CollidePropertyTerrain::instance(), inner));
    std::vector<float> positions(64 * 3, kUntouched);
    const int count = collideRay(down(100.0f), root_.get(), positions.data(), nullptr, nullptr, 64);
    EXPECT_EQ(count, 32);
    // Whatever the library visited first, what is reported is nearest first.
    for (int i = 1; i < count; ++i) EXPECT_LT(positions[size_t(i) * 3 + 1], positions[size_t(i - 1) * 3 + 1]) << i;
    EXPECT_EQ(positions[32 * 3], kUntouched);
    // Only the nested layers: a ray starting below the three.
    RayDesc low = down(100.0f);
    low.y = -9.5f;
    EXPECT_EQ(collideRay(low, root_.get(), nullptr, nullptr, nullptr, 64), 32);
    low.length = 1.0f;  // reaches the first nested layer only
    std::vector<void*> data(1, nullptr);
    EXPECT_EQ(collideRay(low, root_.get(), nullptr, nullptr, data.data(), 64), 1);
    EXPECT_EQ(data[0], CollidePropertyTerrain::instance());
    deep.clear();
    dSpaceDestroy(inner);
}

TEST_F(RayQueryTest, SlowQueriesAreLogged) {
    ScopedLogCapture log;
    // Each clock read moves on by step milliseconds: the ray is made after
    // one step and the collision done after two.
    static uint64_t step = 0;
    l3Kernel_SetTimeSourceForTesting([]() -> uint64_t { return now_ += step; });
    step = 2;  // 2 and 4 ms: not slow
    EXPECT_EQ(collideRay(down(), root_.get(), nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(log.count("ticks ="), 0);
    step = 5;
    EXPECT_EQ(collideRay(down(), root_.get(), nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(log.count("create ray ticks = 5.\r\n"), 1);
    EXPECT_EQ(log.count("dCollide ray ticks = 10.\r\n"), 1);
}

}  // namespace
}  // namespace ferro::test
