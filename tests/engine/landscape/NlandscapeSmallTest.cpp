// The landscape node's small-terrain back end without a device: a 129 x 129
// terrain of hills made in memory (4 x 4 patches of 64 x 96) with a visible
// set in which patch 5 cannot see patch 9 from slab 2, culled through a
// render queue with recording objects as children. Also the pick through
// the node's transform.
#include <cmath>
#include <set>

#include "TerrainTestSupport.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/Quadtree.h"
#include "engine/landscape/SmallTerrainBackEnd.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/RayCastSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

constexpr float kSmallSx = 2.0f, kSmallSy = 5.0f, kSmallSz = 3.0f;

// A child with a fixed bound in the landscape's space that writes down the
// context flags of every cull it gets.
class CullRecorder : public Node {
public:
    void cull(kernel::l3Object*, RenderQueue* queue) override {
        flags.push_back(queue->cullFlags);
        // A cull that takes children out of the landscape under its walk.
        if (auto* landscape = dynamic_cast<Nlandscape*>(getParent())) {
            for (Node* victim : removes) landscape->removeChild(victim);
            if (removesAll) landscape->removeAllChildren();
        }
    }
    void computeBound() override {
        bound_ = box;
        invalidateBound(false);
    }
    void place(const vec3& centre, float half = 1.0f) {
        box = Box{centre, vec3(half, half, half)};
        invalidateBound(true);
    }
    Box box;
    std::vector<int32_t> flags;
    std::vector<Node*> removes;
    bool removesAll = false;
};

class NlandscapeSmallTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        kernel::l3Kernel_RegisterClass("CullRecorder", &createStub<CullRecorder>, &destroyStub<CullRecorder>,
                                       Node::Node_ScriptInterface::instance());
        fixtures({"pvs"});
        terrain = utils::AutoRef<Terrain>(kernel::l3Kernel_CreateObject("Terrain"));
        ASSERT_TRUE(terrain);
        std::vector<uint8_t> samples(129 * 129);
        for (int r = 0; r < 129; ++r)
            for (int c = 0; c < 129; ++c)
                samples[size_t(r * 129 + c)] = uint8_t(128 + 100 * std::sin(c * 0.3) * std::cos(r * 0.25));
        terrain->Init(128, samples.data(), kSmallSx, kSmallSy, kSmallSz, true);
        terrain->LoadPvs("/game/pvs_ok.pvs");
        ASSERT_EQ(terrain->GetSlabCount(), 4);
        terrain->BuildRenderData();
        ASSERT_TRUE(terrain->GetQuadtree());
        node = make<Nlandscape>("Nlandscape");
        ASSERT_TRUE(node);
        node->setTerrain(terrain.get());
        // The eye's slab: the height range split in four.
        const Box& box = *terrain->GetBoundingBox();
        h0 = box.centre.m[1] - box.halfExtent.m[1];
        h1 = box.centre.m[1] + box.halfExtent.m[1];
    }
    void TearDown() override {
        queue.reset();
        node = nullptr;
        terrain = nullptr;
        TerrainTest::TearDown();
    }
    utils::AutoRef<CullRecorder> object(const vec3& at) {
        utils::AutoRef<CullRecorder> o(kernel::l3Kernel_CreateObject("CullRecorder"));
        o->place(at);
        node->addChild(o.get());
        return o;
    }
    static void aim(Camera& camera, const vec3& eye, const vec3& target, const vec3& up, float fov = 1.0f) {
        camera.setPerspective(fov, 1.0f, 0.5f, 2000.0f);
        camera.lookAt(eye, target, up);
    }
    void cull() {
        queue.reset();
        node->cull(nullptr, &queue);
    }
    std::set<int32_t> framePatches() const {
        std::set<int32_t> out;
        for (const auto* item : node->getSmallTerrain().getFrameItems()) out.insert(item->patch->index);
        return out;
    }
    float slabHeight(int slab) const { return h0 + (float(slab) + 0.5f) * (h1 - h0) / 4; }

    utils::AutoRef<Terrain> terrain;
    utils::AutoRef<Nlandscape> node;
    RenderQueue queue;
    Camera main, second;
    float h0 = 0, h1 = 0;
};

TEST_F(NlandscapeSmallTest, VisiblePatchesByVisibleSetFrustumAndSecondCamera) {
    // From patch 5 at slab 2, looking along +z over patches 9 and 13.
    const vec3 eye(96, slabHeight(2), 150);
    const vec3 up(0, 1, 0);
    aim(main, eye, eye.add3(vec3(0, 0, 1)), up);
    aim(second, eye, eye.add3(vec3(0, 0, 1)), up);
    auto on9 = object(vec3(96, 2, 240));

    struct Case {
        const char* name;
        vec3 mainForward;
        bool secondCamera;
        std::vector<int32_t> in, out;
    } cases[] = {
        // The set hides patch 9 but not 13 behind it; nothing behind the eye.
        {"main", {0, 0, 1}, false, {5, 13}, {9, 1}},
        // Under flag 1 the second camera's frustum decides and the set is
        // not consulted, whatever the main camera sees.
        {"second", {0, 0, -1}, true, {5, 9, 13}, {1}},
        // The main camera looking back sees 1 and 5, not 9 or 13.
        {"back", {0, 0, -1}, false, {1, 5}, {9, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aim(main, eye, eye.add3(c.mainForward), up);
        queue.camera = &main;
        queue.alternateCamera = c.secondCamera ? &second : nullptr;
        queue.cullFlags = c.secondCamera ? 1 : 0;
        on9->flags.clear();
        for (int32_t i = 0; i < terrain->GetPatchCount(); ++i) terrain->GetPatch(i)->chosenLevel = 7;
        cull();
        const std::set<int32_t> seen = framePatches();
        for (int32_t p : c.in) EXPECT_TRUE(seen.count(p)) << p;
        for (int32_t p : c.out) EXPECT_FALSE(seen.count(p)) << p;
        // Hidden patches get no level.
        for (int32_t p : c.out) EXPECT_EQ(terrain->GetPatch(p)->chosenLevel, 7u) << p;
        // The node's data is queued once, without a material.
        EXPECT_EQ(queue.layers[1].sortedItems.size(), 1u);
        EXPECT_EQ(queue.layers[1].sortedItems.front()->renderData, static_cast<RenderDatas*>(node.get()));
        EXPECT_EQ(queue.cullFlags, c.secondCamera ? 1 : 0);
    }
    // The object on the hidden patch 9 was culled in the first case all the
    // same: visible sets hide terrain, not objects.
    aim(main, eye, eye.add3(vec3(0, 0, 1)), up);
    queue.alternateCamera = nullptr;
    queue.cullFlags = 0;
    on9->flags.clear();
    cull();
    EXPECT_FALSE(framePatches().count(9));
    EXPECT_EQ(on9->flags.size(), 1u);
}

TEST_F(NlandscapeSmallTest, LevelsSeamsAndOrderOfTheFrameItems) {
    // High above the near corner, looking over the whole terrain.
    const vec3 eye(20, 60, -30);
    aim(main, eye, vec3(128, 0, 192), vec3(0, 1, 0), 1.4f);
    queue.camera = &main;
    node->setMinPixelError(0.5f);
    cull();
    const auto& items = node->getSmallTerrain().getFrameItems();
    ASSERT_EQ(items.size(), 16u);
    std::set<uint32_t> levels;
    int positive = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto* item = items[i];
        levels.insert(item->level);
        EXPECT_EQ(item->level, item->patch->chosenLevel);
        EXPECT_LT(item->level, 4u) << "the last level is never chosen";
        const vec3 d = item->patch->centre.sub3(eye);
        EXPECT_NEAR(item->distance2, d.dot3(d), 1e-2f);
        if (i) {
            EXPECT_LE(items[i - 1]->distance2, item->distance2) << "nearest first";
        }
        for (int e = 0; e < 4; ++e) {
            const TerrainPatch* nb = item->patch->neighbours[size_t(e)];
            const int32_t seam = item->seams[size_t(e)];
            if (!nb || nb->chosenLevel <= item->level) {
                EXPECT_EQ(seam, 0) << "patch " << item->patch->index << " edge " << e;
            } else {
                EXPECT_EQ(seam, int32_t(nb->chosenLevel - item->level)) << "patch " << item->patch->index;
                ++positive;
            }
        }
    }
    // The view spans several levels, so some seams close cracks.
    EXPECT_GE(levels.size(), 2u);
    EXPECT_GT(positive, 0);
    // A larger pixel error coarsens every level.
    std::vector<uint32_t> before;
    for (const auto* item : items) before.push_back(item->level);
    node->setMinPixelError(50.0f);
    cull();
    uint32_t sumBefore = 0, sumAfter = 0;
    for (uint32_t l : before) sumBefore += l;
    for (const auto* item : items) sumAfter += item->level;
    EXPECT_GT(sumAfter, sumBefore);
}

TEST_F(NlandscapeSmallTest, ObjectsAreListedPerPatchAndRelistedOnceWhenTheyMove) {
    aim(main, vec3(128, 400, 192), vec3(128, 0, 192), vec3(0, 0, 1));
    queue.camera = &main;
    auto a = object(vec3(30, 3, 40));     // patch 0
    auto b = object(vec3(200, 3, 300));   // patch 15
    const auto& lists = node->getSmallTerrain().getPatchObjects();
    ASSERT_EQ(lists.size(), 16u);
    EXPECT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[15].size(), 1u);
    cull();
    // The patch box grows with its objects: one standing high above.
    b->place(vec3(200, 50, 300));
    a->place(vec3(100, 3, 40));           // across the border into patch 1
    {
        ScopedLogCapture log;
        cull();
        EXPECT_EQ(log.count("object moved from patch (0) to patch (1).\n"), 1);
        EXPECT_EQ(log.count("object moved"), 1);
        cull();
        EXPECT_EQ(log.count("object moved"), 1) << "logged once";
    }
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].object, a.get());
    EXPECT_EQ(lists[1][0].patch, 1);
    EXPECT_TRUE(lists[0].empty());
    const Box* grown = node->getSmallTerrain().getPatchBox(15);
    ASSERT_TRUE(grown);
    EXPECT_NEAR(grown->centre.m[1] + grown->halfExtent.m[1], 51.0f, 1e-4f);
    const Box* plain = node->getSmallTerrain().getPatchBox(14);
    EXPECT_LT(plain->centre.m[1] + plain->halfExtent.m[1], kSmallSy + 0.01f);
    EXPECT_EQ(a->flags.size(), 3u);
    // Removing a child takes it off its patch; a deferred addition joins
    // its patch at the next cull; removing every child empties the lists
    // and keeps the terrain's bound.
    ASSERT_TRUE(node->removeChild(a.get()));
    EXPECT_TRUE(lists[1].empty());
    node->appendDeferred(a.get());
    EXPECT_TRUE(lists[1].empty());
    cull();
    EXPECT_EQ(lists[1].size(), 1u);
    node->removeAllChildren();
    for (const auto& list : lists) EXPECT_TRUE(list.empty());
    const Box& bound = static_cast<Node*>(node.get())->getBound();
    EXPECT_FLOAT_EQ(bound.halfExtent.m[0], terrain->GetBoundingBox()->halfExtent.m[0]);
    cull();  // nothing left to cull, nothing dangling
    // Children added before the terrain are listed when it comes.
    auto early = make<Nlandscape>("Nlandscape");
    auto c = utils::AutoRef<CullRecorder>(kernel::l3Kernel_CreateObject("CullRecorder"));
    c->place(vec3(200, 3, 40));           // patch 3
    early->addChild(c.get());
    early->setTerrain(terrain.get());
    ASSERT_EQ(early->getSmallTerrain().getPatchObjects().size(), 16u);
    EXPECT_EQ(early->getSmallTerrain().getPatchObjects()[3].size(), 1u);
}

TEST_F(NlandscapeSmallTest, ChildrenRemovedByACullAreNeitherCulledNorFreedUnderTheWalk) {
    aim(main, vec3(128, 400, 192), vec3(128, 0, 192), vec3(0, 0, 1));
    queue.camera = &main;
    // Only the node holds these: a removal drops their last reference.
    CullRecorder* killer = object(vec3(30, 3, 40)).get();
    CullRecorder* victim = object(vec3(31, 3, 41)).get();
    CullRecorder* later = object(vec3(200, 3, 300)).get();
    killer->removes = {victim, killer};
    cull();
    EXPECT_EQ(node->getChildCount(), 1u);
    EXPECT_TRUE(node->getSmallTerrain().getPatchObjects()[0].empty());
    ASSERT_EQ(node->getChild(0), later);
    EXPECT_EQ(later->flags.size(), 1u);
    later->removesAll = true;
    cull();
    EXPECT_EQ(node->getChildCount(), 0u);
}

TEST_F(NlandscapeSmallTest, SkipFrustumFlagOnlyWhileAWhollyInsidePatchsObjectsAreCulled) {
    // Straight down over patch 10's corner: patch 10 wholly in view, patch
    // 5 cut by the frustum's edge, patch 0 outside it.
    aim(main, vec3(160, 400, 250), vec3(160, 0, 250), vec3(0, 0, 1), 0.6f);
    queue.camera = &main;
    auto inside = object(vec3(160, 2, 240));
    auto cut = object(vec3(96, 2, 144));
    auto outside = object(vec3(30, 2, 40));
    cull();
    ASSERT_EQ(inside->flags.size(), 1u);
    ASSERT_EQ(cut->flags.size(), 1u);
    EXPECT_TRUE(outside->flags.empty());
    EXPECT_EQ(inside->flags[0] & 4, 4);
    EXPECT_EQ(cut->flags[0] & 4, 0);
    EXPECT_EQ(queue.cullFlags, 0) << "restored after the patch";
}

TEST_F(NlandscapeSmallTest, PickAddsTheTerrainHitThroughTheNodesTransform) {
    mat44 m;
    m.setIdentity();
    m.m[12] = 1000.0f;
    node->setLocalMatrix(m);
    const float x = 96, z = 150;  // world x 1096 is local 96
    // (96, 150) is the vertex at column 48, row 50.
    const float height = terrain->GetHeight(48.0f, 50.0f);
    PickQuery query;
    query.origin = vec3(1000 + x, 80, z);
    query.direction = vec3(0, -1, 0);
    node->pick(query);
    int ours = 0;
    bool terrainHit = false;
    for (const PickHit& hit : query.hits) {
        if (hit.node.get() != node.get()) continue;
        ++ours;
        if (std::fabs(hit.distance - (80 - height)) < 1e-3f) terrainHit = true;
    }
    EXPECT_TRUE(terrainHit);
    EXPECT_EQ(ours, 2) << "the terrain's hit, then the node's bound";
    // Beside the terrain nothing is hit.
    PickQuery beside;
    beside.origin = vec3(x, 80, z);  // local -904
    beside.direction = vec3(0, -1, 0);
    node->pick(beside);
    EXPECT_TRUE(beside.hits.empty());
}

TEST_F(NlandscapeSmallTest, LoadsItsTerrainOnceWithItsBoundAndCollisionOrKeepsAZeroBound) {
    fixtures({"hm_ramp_65_8.png", "lightmap.png"});
    write("ramp.xml", description("hm_ramp_65_8.png", allPatch("")));
    auto loaded = make<Nlandscape>("Nlandscape");
    loaded->setFile("/game/ramp.xml");
    loaded->createODESpace();
    // Until it has loaded nothing may cull it away.
    EXPECT_GT(static_cast<Node*>(loaded.get())->getBound().halfExtent.m[0], 1e6f);
    ASSERT_TRUE(loaded->load(nullptr, nullptr));
    Terrain* small = loaded->getTerrain();
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->GetQuadtree());
    const Box& bound = static_cast<Node*>(loaded.get())->getBound();
    EXPECT_FLOAT_EQ(bound.centre.m[2], small->GetBoundingBox()->centre.m[2]);
    EXPECT_FLOAT_EQ(bound.halfExtent.m[0], small->GetBoundingBox()->halfExtent.m[0]);
    // One geometry for the whole mesh, the terrain's surface property, in
    // the node's space and placed with it.
    dSpaceID space = reinterpret_cast<dSpaceID>(loaded->getODESpace());
    ASSERT_NE(space, nullptr);
    for (const double dx : {0.0, 300.0}) {
        if (dx != 0.0) {
            mat44 m;
            m.setIdentity();
            m.m[12] = float(dx);
            loaded->setLocalMatrix(m);
            loaded->updateODEGeom();
        }
        const RayHit hit = castDownInto(space, 40.0 + dx, 90.0);
        ASSERT_TRUE(hit.hit) << dx;
        EXPECT_NEAR(hit.y, 5.0 * 90.0 / (64 * 3), 0.05) << dx;
        EXPECT_EQ(collidePropertyOf(hit.geom), CollidePropertyTerrain::instance());
    }

    // A description that does not load: a zero bound, and no second try.
    auto missing = make<Nlandscape>("Nlandscape");
    missing->setFile("/game/none.xml");
    ScopedLogCapture log;
    main.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
    main.lookAt(vec3(0, 10, -10), vec3(0, 0, 0), vec3(0, 1, 0));
    queue.camera = &main;
    missing->cull(nullptr, &queue);
    missing->cull(nullptr, &queue);
    EXPECT_TRUE(missing->isLoadRun());
    EXPECT_EQ(missing->getTerrain(), nullptr);
    EXPECT_EQ(log.count("did not load"), 1);
    const Box& zero = static_cast<Node*>(missing.get())->getBound();
    EXPECT_EQ(zero.halfExtent.m[0], 0.0f);
    EXPECT_FALSE(missing->BeginRender(nullptr));
}

}  // namespace
}  // namespace ferro::test
