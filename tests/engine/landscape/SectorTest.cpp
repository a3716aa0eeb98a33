// Portal sectors: frustum narrowing against hand-computed planes and, for
// random portals, never wider than before; the walk over real nodes with a
// recording cull; the collision model loaded in the background through the
// resource loader.
#include "engine/landscape/Sector.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>

#include "engine/scene/ModelTestSupport.h"
#include "engine/scene/SceneFileSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/DrawableGroups.h"
#include "engine/scene/render/RenderDatas.h"
#include "vfs/FileStream.h"

namespace ferro::test {
namespace {

using Frustum = std::array<Plane, 6>;

Plane planeOf(float a, float b, float c, float d) {
    const float length = std::sqrt(a * a + b * b + c * c);
    Plane p;
    p.set(a / length, b / length, c / length, d / length);
    return p;
}

// The frustum of an eye at the origin looking down -z with a 90 degree
// field of view, near 1 and far 100, in the camera's plane order.
Frustum straightAhead() {
    return {planeOf(-1, 0, -1, 0), planeOf(1, 0, -1, 0), planeOf(0, 1, -1, 0),
            planeOf(0, -1, -1, 0), planeOf(0, 0, 1, 100), planeOf(0, 0, -1, -1)};
}

// A quad at depth z spanning x0..x1 and y0..y1, corners counter-clockwise
// from the lower left.
std::array<vec3, 4> quad(float x0, float x1, float y0, float y1, float z) {
    return {vec3(x0, y0, z), vec3(x1, y0, z), vec3(x1, y1, z), vec3(x0, y1, z)};
}

void expectPlane(const Plane& p, const Plane& expected, const char* what) {
    EXPECT_NEAR(p.a, expected.a, 1e-5f) << what;
    EXPECT_NEAR(p.b, expected.b, 1e-5f) << what;
    EXPECT_NEAR(p.c, expected.c, 1e-5f) << what;
    EXPECT_NEAR(p.d, expected.d, 1e-4f) << what;
}

bool insideAll(const Plane* planes, const vec3& p, float margin) {
    for (int i = 0; i < 6; ++i)
        if (!(planes[i].distance(p.m[0], p.m[1], p.m[2]) > margin)) return false;
    return true;
}

TEST(SectorNarrowingTest, TheCameraFrustumHasTheOrderTheNarrowingExpects) {
    Camera camera;
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    camera.setPerspective(float(M_PI) / 2.0f, 1.0f, 1.0f, 100.0f);
    const Plane* planes = camera.getFrustum();
    const Frustum hand = straightAhead();
    const char* names[6] = {"right", "left", "bottom", "top", "far", "near"};
    // The side planes pass through the eye; only the order and the facing
    // of far and near matter here.
    for (int i = 0; i < 6; ++i) {
        Plane normalOnly = planes[i];
        if (i >= 4) normalOnly.set(planes[i].a, planes[i].b, planes[i].c, hand[i].d);
        expectPlane(normalOnly, hand[i], names[i]);
    }
}

TEST(SectorNarrowingTest, PortalsNarrowTheSidePlanesToTheirEdges) {
    const Frustum in = straightAhead();
    const Plane top = planeOf(0, -10, -1, 0), bottom = planeOf(0, 10, -1, 0);
    const struct {
        const char* name;
        std::array<vec3, 4> corners;
        vec3 normal;
        bool visible;
        // Expected planes 0 to 3; nullopt: as before.
        std::optional<Plane> planes[4];
    } cases[] = {
        {"square straight ahead", quad(-1, 1, -1, 1, -10), vec3(0, 0, -1), true,
         {planeOf(-10, 0, -1, 0), planeOf(10, 0, -1, 0), bottom, top}},
        {"off to the right", quad(2, 4, -1, 1, -10), vec3(0, 0, -1), true,
         {planeOf(-10, 0, -4, 0), planeOf(10, 0, 2, 0), bottom, top}},
        // The far right edge lies outside the right plane: only the left
        // one moves in.
        {"partly inside", quad(5, 20, -1, 1, -10), vec3(0, 0, -1), true,
         {std::nullopt, planeOf(10, 0, 5, 0), bottom, top}},
        // The outline seen from the eye decides, not the portal's slant.
        {"tilted normal", quad(-1, 1, -1, 1, -10), vec3(0.3f, 0.2f, -1), true,
         {planeOf(-10, 0, -1, 0), planeOf(10, 0, -1, 0), bottom, top}},
        {"facing away", quad(-1, 1, -1, 1, -10), vec3(0, 0, 1), false, {}},
        {"edge-on", quad(-1, 1, -1, 1, -10), vec3(1, 0, 0), false, {}},
        {"outside the right plane", quad(15, 20, -1, 1, -10), vec3(0, 0, -1), false, {}},
        {"beyond the far plane", quad(-1, 1, -1, 1, -150), vec3(0, 0, -1), false, {}},
        // Each side plane has a corner in front of it, but nothing lies
        // ahead of the eye.
        {"behind the eye", quad(-50, 50, -50, 50, 1), vec3(0, 0, 1), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frustum out;
        for (auto& p : out) p.set(9, 9, 9, 9);
        EXPECT_EQ(Sector::narrowFrustum(in.data(), out.data(), c.corners.data(), c.normal, vec3(0, 0, 0)), c.visible);
        // Far and near are always kept; a portal that is not visible leaves
        // the copy untouched.
        expectPlane(out[4], in[4], "far");
        expectPlane(out[5], in[5], "near");
        if (!c.visible) {
            for (int i = 0; i < 4; ++i) expectPlane(out[i], in[i], "kept");
            continue;
        }
        for (int i = 0; i < 4; ++i) expectPlane(out[i], c.planes[i] ? *c.planes[i] : in[i], std::to_string(i).c_str());
    }
}

TEST(SectorNarrowingTest, RandomPortalsNeverWidenTheFrustum) {
    std::mt19937 random(68);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.0f, 1.0f);
    auto randomDirection = [&] {
        for (;;) {
            vec3 d(unit(random), unit(random), unit(random));
            const float l = d.lengthSquared3();
            if (l > 0.01f && l <= 1.0f) return d.scaled3(1.0f / std::sqrt(l));
        }
    };
    int visibleCount = 0, narrowedCount = 0;
    size_t checkedPoints = 0;
    for (int round = 0; round < 400; ++round) {
        Camera camera;
        const vec3 eye(unit(random) * 50.0f, unit(random) * 50.0f, unit(random) * 50.0f);
        const vec3 look = randomDirection();
        camera.lookAt(eye, eye.add3(look), std::fabs(look.m[1]) > 0.95f ? vec3(1, 0, 0) : vec3(0, 1, 0));
        camera.setPerspective(0.3f + positive(random) * 1.4f, 0.5f + positive(random) * 1.5f, 0.5f, 200.0f);
        const Plane* in = camera.getFrustum();

        // A quad roughly in view, its normal turned away from the eye.
        const vec3 centre = eye.add3(look.scaled3(5.0f + positive(random) * 60.0f))
                                .add3(randomDirection().scaled3(positive(random) * 30.0f));
        vec3 normal = randomDirection();
        if (centre.sub3(eye).dot3(normal) < 0.0f) normal = normal.scaled3(-1.0f);
        vec3 s = vec3::Cross(normal, randomDirection());
        s = s.scaled3(1.0f / std::sqrt(s.lengthSquared3()));
        const vec3 t = vec3::Cross(normal, s);
        const float hs = 0.5f + positive(random) * 15.0f, ht = 0.5f + positive(random) * 15.0f;
        const vec3 corners[4] = {centre.add3(s.scaled3(-hs)).add3(t.scaled3(-ht)),
                                 centre.add3(s.scaled3(hs)).add3(t.scaled3(-ht)),
                                 centre.add3(s.scaled3(hs)).add3(t.scaled3(ht)),
                                 centre.add3(s.scaled3(-hs)).add3(t.scaled3(ht))};
        Plane out[6];
        if (!Sector::narrowFrustum(in, out, corners, normal, eye)) continue;
        ++visibleCount;
        bool changed = false;
        for (int i = 0; i < 4; ++i) changed |= out[i].a != in[i].a || out[i].d != in[i].d;
        narrowedCount += changed;
        // Points along rays from the eye through the portal and beyond, and
        // points anywhere near the view.
        for (int k = 0; k < 400; ++k) {
            vec3 p;
            if (k % 2 == 0) {
                const float u = positive(random), v = positive(random);
                const vec3 onPortal = corners[0].add3(s.scaled3(2 * hs * u)).add3(t.scaled3(2 * ht * v));
                p = eye.add3(onPortal.sub3(eye).scaled3(0.05f + positive(random) * 3.0f));
            } else {
                p = eye.add3(randomDirection().scaled3(positive(random) * 150.0f));
            }
            if (!insideAll(out, p, 0.0f)) continue;
            ++checkedPoints;
            ASSERT_TRUE(insideAll(in, p, -1e-3f)) << "round " << round << ", point " << k;
        }
    }
    EXPECT_GT(visibleCount, 50);
    EXPECT_GT(narrowedCount, 25);
    EXPECT_GT(checkedPoints, 5000u);
}

// Brute force against the narrowing: a point is seen through the portal
// when it lies in the incoming frustum and the segment from the eye to it
// crosses the portal's quad before reaching it. Every such point must stay
// inside the narrowed frustum (nothing seen through a portal is culled),
// and a portal with a point seen through it is never refused. Upright
// cameras looking through upright, square-on portals get a frustum that is
// tight too: what lies beyond the portal but outside its outline is culled.
TEST(SectorNarrowingTest, NothingSeenThroughAPortalIsCulledAndSquareOnPortalsCullTheRest) {
    std::mt19937 random(90);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.0f, 1.0f);
    auto randomDirection = [&] {
        for (;;) {
            vec3 d(unit(random), unit(random), unit(random));
            const float l = d.lengthSquared3();
            if (l > 0.01f && l <= 1.0f) return d.scaled3(1.0f / std::sqrt(l));
        }
    };
    // Where the segment eye -> p crosses the portal's plane, when it does
    // before p, and whether that crossing lies inside the quad (s, t its
    // half-axes about the centre).
    auto seenThrough = [](const vec3& eye, const vec3& p, const vec3& centre, const vec3& normal, const vec3& s,
                          float hs, const vec3& t, float ht) {
        const vec3 d = p.sub3(eye);
        const float denominator = d.dot3(normal);
        if (std::fabs(denominator) < 1e-6f) return false;
        const float k = centre.sub3(eye).dot3(normal) / denominator;
        if (k <= 0.0f || k >= 1.0f) return false;
        const vec3 hit = eye.add3(d.scaled3(k)).sub3(centre);
        return std::fabs(hit.dot3(s)) < hs && std::fabs(hit.dot3(t)) < ht;
    };
    int portalsSeen = 0, squareOn = 0;
    size_t seenPoints = 0, hiddenPoints = 0;
    for (int round = 0; round < 400; ++round) {
        // Every fourth round: an upright camera and an upright portal
        // facing it square on.
        const bool upright = round % 4 == 0;
        Camera camera;
        const vec3 eye(unit(random) * 50.0f, unit(random) * 50.0f, unit(random) * 50.0f);
        vec3 look = randomDirection();
        if (upright) look = vec3(look.m[0], 0.0f, look.m[2]).scaled3(1.0f / std::hypot(look.m[0], look.m[2]));
        camera.lookAt(eye, eye.add3(look), std::fabs(look.m[1]) > 0.95f ? vec3(1, 0, 0) : vec3(0, 1, 0));
        camera.setPerspective(0.3f + positive(random) * 1.4f, 0.5f + positive(random) * 1.5f, 0.5f, 200.0f);
        const Plane* in = camera.getFrustum();

        const vec3 centre = eye.add3(look.scaled3(5.0f + positive(random) * 60.0f))
                                .add3(randomDirection().scaled3(positive(random) * (upright ? 10.0f : 30.0f)));
        vec3 normal = upright ? look : randomDirection();
        if (centre.sub3(eye).dot3(normal) < 0.0f) normal = normal.scaled3(-1.0f);
        vec3 s = upright ? vec3::Cross(vec3(0, 1, 0), normal) : vec3::Cross(normal, randomDirection());
        s = s.scaled3(1.0f / std::sqrt(s.lengthSquared3()));
        const vec3 t = vec3::Cross(normal, s);
        const float hs = 0.5f + positive(random) * 15.0f, ht = 0.5f + positive(random) * 15.0f;
        const vec3 corners[4] = {centre.add3(s.scaled3(-hs)).add3(t.scaled3(-ht)),
                                 centre.add3(s.scaled3(hs)).add3(t.scaled3(-ht)),
                                 centre.add3(s.scaled3(hs)).add3(t.scaled3(ht)),
                                 centre.add3(s.scaled3(-hs)).add3(t.scaled3(ht))};
        Plane out[6];
        const bool visible = Sector::narrowFrustum(in, out, corners, normal, eye);
        bool anySeen = false;
        for (int k = 0; k < 600; ++k) {
            // Beyond the portal, through it or just beside its outline.
            const float u = unit(random) * 1.3f, v = unit(random) * 1.3f;
            const vec3 onPlane = centre.add3(s.scaled3(hs * u)).add3(t.scaled3(ht * v));
            const vec3 p = eye.add3(onPlane.sub3(eye).scaled3(1.05f + positive(random) * 3.0f));
            const float reach = std::sqrt(p.sub3(eye).lengthSquared3());
            if (seenThrough(eye, p, centre, normal, s, hs, t, ht)) {
                if (!insideAll(in, p, 1e-3f)) continue;
                anySeen = true;
                ++seenPoints;
                ASSERT_TRUE(visible) << "round " << round << ": a portal with a point seen through it is refused";
                ASSERT_TRUE(insideAll(out, p, -1e-4f * reach))
                    << "round " << round << ", point " << k << " is seen through the portal but culled";
            } else if (upright && visible && std::fabs(u) > 1.02f + 1e-3f && std::fabs(v) > 1.02f) {
                // Off the outline on both axes of a square-on portal.
                ++hiddenPoints;
                EXPECT_FALSE(insideAll(out, p, 0.0f)) << "round " << round << ", point " << k << " is kept";
            }
        }
        portalsSeen += anySeen;
        squareOn += upright && visible;
    }
    EXPECT_GT(portalsSeen, 150);
    EXPECT_GT(squareOn, 40);
    EXPECT_GT(seenPoints, 20000u);
    EXPECT_GT(hiddenPoints, 2000u);
}

// ---------------------------------------------------------------- the walk

struct CullRecord {
    int32_t sector;
    int32_t flags;
    Frustum planes;
};
std::vector<CullRecord>* g_culls = nullptr;

// A node whose cull records the context as it was when the node passed the
// frustum test.
class RecordingNode : public Node {
public:
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        if (!g_culls) return;
        CullRecord record{sector, queue->cullFlags, {}};
        for (int i = 0; i < 6; ++i) record.planes[i] = queue->planes[i];
        g_culls->push_back(record);
    }
    int32_t sector = -1;
};

class World : public ISectorWorld {
public:
    Sector* getSector(int32_t index) override {
        return index >= 0 && index < int32_t(sectors.size()) ? sectors[size_t(index)].get() : nullptr;
    }
    std::vector<std::unique_ptr<Sector>> sectors;
};

class SectorWalkTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        kernel::l3Kernel_RegisterClass("SectorRecordingNode", &createStub<RecordingNode>,
                                       &destroyStub<RecordingNode>, Node::Node_ScriptInterface::instance());
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
        camera.setPerspective(float(M_PI) / 2.0f, 1.0f, 1.0f, 100.0f);
        queue.camera = &camera;
        g_culls = &culls;
    }
    void TearDown() override {
        g_culls = nullptr;
        world.sectors.clear();
        SceneTest::TearDown();
    }

    // Sectors whose nodes sit straight ahead of the eye at depth 20.
    void addSectors(int count) {
        for (int i = 0; i < count; ++i) {
            auto node = make<RecordingNode>("SectorRecordingNode");
            node->sector = i;
            node->setCullDistance(-1.0f);
            Box box;
            box.centre = vec3(0, 0, -20);
            box.halfExtent = vec3(0.2f, 0.2f, 0.2f);
            node->setRefBound(box);
            auto sector = std::make_unique<Sector>();
            sector->init(("sector" + std::to_string(i)).c_str(), node.get(), &world, i);
            world.sectors.push_back(std::move(sector));
        }
    }
    void connect(int from, int to, bool open, std::array<vec3, 4> corners = quad(-1, 1, -1, 1, -10),
                 vec3 normal = vec3(0, 0, -1)) {
        auto portal = std::make_unique<Portal>();
        portal->init(corners.data(), normal, open, to);
        ASSERT_TRUE(world.sectors[size_t(from)]->addPortal(std::move(portal)));
    }
    void walk() { world.sectors[0]->visit(nullptr, &queue, camera.getFrustum(), -1, 0); }
    std::vector<int32_t> culledSectors() const {
        std::vector<int32_t> out;
        for (const auto& c : culls) out.push_back(c.sector);
        return out;
    }

    Camera camera;
    RenderQueue queue;
    World world;
    std::vector<CullRecord> culls;
};

TEST_F(SectorWalkTest, AChainOfTwelveCullsTheFirstTenAndNeverStepsBack) {
    addSectors(12);
    for (int i = 0; i < 12; ++i) {
        if (i > 0) connect(i, i - 1, true);  // the way back comes first
        if (i < 11) connect(i, i + 1, true);
        if (i == 3) connect(i, 99, true);  // no such sector
    }
    walk();
    EXPECT_EQ(culledSectors(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_FALSE(culls.empty());
    EXPECT_EQ(culls[0].flags & Sector::kOwnPlanesFlag, 0) << "the first visit uses the camera's own planes";
    const Plane* cameraPlanes = camera.getFrustum();
    for (size_t i = 1; i < culls.size(); ++i) {
        EXPECT_NE(culls[i].flags & Sector::kOwnPlanesFlag, 0) << i;
        // Open portals hand the frustum on unchanged.
        for (int p = 0; p < 6; ++p) expectPlane(culls[i].planes[p], cameraPlanes[p], "open portal");
    }
}

TEST_F(SectorWalkTest, ClosedPortalsNarrowOrStopTheWalkAndOpenOnesAreAlwaysPassed) {
    addSectors(5);
    // 0 -> 1 closed, in view; 0 -> 2 closed, facing away; 0 -> 3 open,
    // facing away; 1 -> 4 closed, outside the frustum narrowed at 0 -> 1.
    connect(0, 1, false);
    connect(0, 2, false, quad(-1, 1, -1, 1, -10), vec3(0, 0, 1));
    connect(0, 3, true, quad(-1, 1, -1, 1, -10), vec3(0, 0, 1));
    connect(1, 4, false, quad(3, 4, -1, 1, -12));
    walk();
    EXPECT_EQ(culledSectors(), (std::vector<int32_t>{0, 1, 3}));
    ASSERT_EQ(culls.size(), 3u);
    Plane narrowed[6];
    const auto corners = quad(-1, 1, -1, 1, -10);
    ASSERT_TRUE(Sector::narrowFrustum(camera.getFrustum(), narrowed, corners.data(), vec3(0, 0, -1), vec3(0, 0, 0)));
    for (int p = 0; p < 6; ++p) expectPlane(culls[1].planes[p], narrowed[p], "sector 1 culled through the portal");
    for (int p = 0; p < 6; ++p) expectPlane(culls[2].planes[p], camera.getFrustum()[p], "sector 3 through an open one");
}

TEST_F(SectorWalkTest, NodesOutsideTheNarrowedFrustumAreCulledAway) {
    addSectors(3);
    // Sector 2's node lies left of the portal of 0 -> 2, inside the camera's
    // frustum but outside the one narrowed to the portal.
    Box off;
    off.centre = vec3(-8, 0, -20);
    off.halfExtent = vec3(0.2f, 0.2f, 0.2f);
    world.sectors[2]->getNode()->setRefBound(off);
    world.sectors[2]->getNode()->invalidateBound(true);
    connect(0, 1, false);
    connect(0, 2, false);
    walk();
    EXPECT_EQ(culledSectors(), (std::vector<int32_t>{0, 1}));
}

TEST(SectorTest, ConstructionInitAndPortalOwnership) {
    Sector sector;
    EXPECT_EQ(sector.getIndex(), -1);
    EXPECT_EQ(sector.getWorld(), nullptr);
    EXPECT_EQ(sector.getNode(), nullptr);
    EXPECT_EQ(sector.getCollideModel(), nullptr);
    EXPECT_TRUE(sector.getTransform().equals44(mat44()));
    EXPECT_FALSE(sector.isCollideModelLoaded());
    EXPECT_EQ(sector.getCollideMesh(), nullptr);
    EXPECT_FALSE(sector.addPortal(nullptr));
    EXPECT_EQ(sector.getPortalCount(), 0);

    Portal fresh;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fresh.getCorner(i).m[0], 1.0f);
    EXPECT_EQ(fresh.getNormal().m[0], 1.0f);
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_EQ(fresh.getTarget(), 0);

    World world;
    sector.init("hall", nullptr, &world, 4);
    EXPECT_EQ(sector.getName(), "hall");
    EXPECT_EQ(sector.getWorld(), &world);
    EXPECT_EQ(sector.getIndex(), 4);
    ASSERT_TRUE(sector.addPortal(std::make_unique<Portal>()));
    EXPECT_EQ(sector.getPortalCount(), 1);
    EXPECT_NE(sector.getPortal(0), nullptr);
    EXPECT_EQ(sector.getPortal(1), nullptr);
    EXPECT_EQ(sector.getPortal(-1), nullptr);
}

// ---------------------------------------------------------------- collision model

// The real drawable resource, registered as "CoreDrawable", whose read step
// first waits at a gate the test opens, so that the test sees the model
// before it has loaded. The model files come from the model fixture
// generator.
class GatedDrawable : public CoreDrawable {
public:
    static std::mutex gateLock;
    static std::condition_variable gateChanged;
    static bool gateOpen;
    static void openGate() {
        std::lock_guard<std::mutex> lock(gateLock);
        gateOpen = true;
        gateChanged.notify_all();
    }

    bool read() override {
        {
            std::unique_lock<std::mutex> lock(gateLock);
            if (!gateChanged.wait_for(lock, std::chrono::seconds(20), [] { return gateOpen; })) return false;
        }
        return CoreDrawable::read();
    }
};
std::mutex GatedDrawable::gateLock;
std::condition_variable GatedDrawable::gateChanged;
bool GatedDrawable::gateOpen = false;

// The scene-file fixture (a temporary folder at "/game") with the gated
// drawable registered as "CoreDrawable" and background loading on.
class SectorModelTest : public SceneFileTest {
protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(GatedDrawable::gateLock);
            GatedDrawable::gateOpen = false;
        }
        replaceClass("CoreDrawable", &createStub<GatedDrawable>, &destroyStub<GatedDrawable>,
                     kernel::l3Resource_ScriptInterface::instance());
        kernel::vxRes::resetFrameBudget();
        kernel::l3Kernel_SetAsyncLoading(true);
    }
    void TearDown() override {
        GatedDrawable::openGate();  // a failed case must not leave a worker waiting
        SceneFileTest::TearDown();
    }
};

TEST_F(SectorModelTest, TheModelLoadsInTheBackgroundAndThenGivesItsFirstGroup) {
    writeModelFixtures(dir.path(), {"two_group.model"});
    Sector sector;
    ScopedLogCapture log;
    sector.loadCollideModel("/game/two_group.model");
    auto* model = dynamic_cast<GatedDrawable*>(sector.getCollideModel());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(sector.isCollideModelLoaded());
    EXPECT_EQ(sector.getCollideMesh(), nullptr);

    // A second load, or an empty name, keeps the model held.
    sector.loadCollideModel("/game/other.mdl");
    sector.loadCollideModel("");
    EXPECT_EQ(sector.getCollideModel(), model);

    GatedDrawable::openGate();
    ASSERT_TRUE(eventually([&] { return sector.isCollideModelLoaded(); }));
    ASSERT_EQ(model->getGroupCount(), 2);
    RenderDatas* mesh = sector.getCollideMesh();
    EXPECT_EQ(mesh, model->getGroupRenderDatas(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions.size(), 4u);  // the floor quad of the fixture
    EXPECT_EQ(mesh->indices.size(), 6u);
    EXPECT_EQ(log.count("faild"), 0);
}

TEST_F(SectorModelTest, MissingEmptyAndForeignModels) {
    GatedDrawable::openGate();
    ScopedLogCapture log;
    {
        Sector sector;
        sector.loadCollideModel("/game/missing.mdl");
        EXPECT_EQ(log.count("[Sector::loadCollideModel]load collide model file /game/missing.mdl faild.\r\n."), 1);
        EXPECT_EQ(sector.getCollideModel(), nullptr);
        EXPECT_FALSE(sector.isCollideModelLoaded());
        EXPECT_EQ(sector.getCollideMesh(), nullptr);
        sector.loadCollideModel(nullptr);
        sector.loadCollideModel("");
        EXPECT_EQ(log.count("faild"), 1);
    }
    {
        // A file whose read fails (neither form) ends the wait with no mesh.
        write("empty.mdl", "0 0 0  1 0 0  0 0 1");
        Sector sector;
        sector.loadCollideModel("/game/empty.mdl");
        ASSERT_NE(sector.getCollideModel(), nullptr);
        ASSERT_TRUE(eventually([&] { return sector.isCollideModelLoaded(); }));
        EXPECT_EQ(sector.getCollideMesh(), nullptr);
    }
    {
        // An object of that name that is no model is not taken.
        write("scene.3sg", "<node class=\"Group\"/>");
        kernel::l3Kernel_SetAsyncLoading(false);
        utils::AutoRef<kernel::l3Resource> scene(
            kernel::l3Kernel_LoadResource("SceneResource", "/game/scene.3sg", false, 0, true));
        ASSERT_TRUE(scene);
        Sector sector;
        sector.loadCollideModel("/game/scene.3sg");
        EXPECT_EQ(sector.getCollideModel(), nullptr);
        EXPECT_EQ(log.count("[Sector::loadCollideModel]load collide model file /game/scene.3sg faild.\r\n."), 1);
    }
}

}  // namespace
}  // namespace ferro::test
