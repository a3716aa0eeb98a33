// The water render data and the water node: ".water" files written by the
// fixture script (data/water_fixtures.py) read through the file system,
// malformed files refused, the flat grid, the spindrift, and the node's
// queueing, collision and save/reload.
#include <gtest/gtest.h>
#include <ode/ode.h>
#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/water/Nwater.h"
#include "engine/nodes/water/WaterNodeClasses.h"
#include "engine/nodes/water/WaterRenderDatas.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/CollideProperty.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Value.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

// Tests water data built from generated files or a flat grid, then the node that draws and
// collides with it. Fixture files go into the temporary directory and are read back under
// "/game/". At data level, request() starts a build and prepare() is polled until it finishes. At
// node level, a cull loads the data and registers the water, the manager's prepare() gives it a
// material, and a later cull queues it. The spindrift switch, the manager and the Lua material
// functions outlive a single node, so the teardowns put them back.
class WaterTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        registerMaterialClasses();
        // The water classes are filled in before registerEngineClasses() runs, the order the other
        // fixtures keep too.
        fillWaterNodeEngineClasses();
        registerEngineClasses();
    }
    void TearDown() override {
        // The switch is shared by all waters, and the last case of the spindrift queueing test
        // leaves it off. Without this line later tests would start with it off.
        showSpindrift() = true;
        EffectNodeTest::TearDown();
    }
    // Runs the Python script with the output directory first and the wanted names after it, so a
    // test writes just the files it reads. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    void fixtures(const std::vector<std::string>& names) {
        std::vector<std::string> argv = {findProgram("python3"),
                                         dataPath("engine/nodes/data/water_fixtures.py").string(),
                                         dir.path().string()};
        argv.insert(argv.end(), names.begin(), names.end());
        std::string out;
        ASSERT_EQ(runProgram(argv, &out, std::chrono::seconds(60)), 0) << out;
    }
    // Requests the file and waits (bounded) until the data is built.
    static void load(WaterRenderDatas& data, const std::string& file, int32_t width = 4, int32_t height = 4) {
        // An empty file name asks for the flat grid, and then width and height set its sides.
        data.request(file, width, height);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // prepare() is called again and again because loading takes time. The deadline turns a
        // load that never ends into a failure rather than a hang.
        while (!data.prepare()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << file << " never finished loading";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Built means finished, not drawable: refused files pass this check too, with no
        // primitives. Callers must look at primitiveCount to tell the two apart.
        ASSERT_TRUE(data.isBuilt());
    }
    // Alpha is the top byte of a packed colour: 0x66FFFFFF gives 0x66, which is 102.
    static uint32_t alphaOf(uint32_t colour) { return colour >> 24; }
};

TEST_F(WaterTest, WaterFilesGiveRowsCellsDepthAlphaAndCollision) {
    fixtures({"two_rows.water", "CAPS.WATER", "one_row.water", "negative_depth.water"});
    for (const char* name : {"/game/two_rows.water", "/game/CAPS.WATER"}) {
        SCOPED_TRACE(name);
        WaterRenderDatas data;
        load(data, name);
        // Two rows of four vertices, stored row by row, so row 1, column 3 is index 1 * 4 + 3 = 7.
        // Three cells lie between the rows, and two triangles for each make the 6 primitives.
        ASSERT_EQ(data.positions.size(), 8u);
        EXPECT_EQ(data.primitiveCount, 6);
        EXPECT_EQ(data.primitiveType, 2);
        // Row 1 at z = s; column 3 at x = 3s (s = 2).
        EXPECT_FLOAT_EQ(data.positions[7].m[0], 6.0f);
        EXPECT_FLOAT_EQ(data.positions[7].m[2], 2.0f);
        // Depths 0, 4.99, 5.0 and 7.
        EXPECT_EQ(alphaOf(data.colors[0]), 0u);
        // 4.99 already gives full alpha, and the depth of 7 stays at 255 instead of wrapping round
        // in the byte.
        EXPECT_EQ(alphaOf(data.colors[1]), 255u);
        EXPECT_EQ(alphaOf(data.colors[2]), 255u);
        EXPECT_EQ(alphaOf(data.colors[3]), 255u);
        // The colour itself stays white; the depth goes into the alpha byte alone.
        EXPECT_EQ(data.colors[4] & 0xFFFFFFu, 0xFFFFFFu);
        // The first cell: (0, 4, 5) and (0, 5, 1).
        EXPECT_EQ(std::vector<uint16_t>(data.indices.begin(), data.indices.begin() + 6),
                  (std::vector<uint16_t>{0, 4, 5, 0, 5, 1}));
        // The surface spans x 0..6 and z 0..2, hence a centre x of 3 and a half extent of 1 along
        // z.
        vec3 centre, half;
        data.getBound(centre, half);
        EXPECT_FLOAT_EQ(centre.m[0], 3.0f);
        EXPECT_FLOAT_EQ(half.m[2], 1.0f);
        ASSERT_NE(data.getCollision(), nullptr);
        // A surface from a file collides as a triangle mesh, while the flat grid further down uses
        // a box.
        EXPECT_EQ(dGeomGetClass(data.getCollision()->getGeom()), dTriMeshClass);
    }
    WaterRenderDatas single;
    // One row has no second row to form cells with, so its two vertices stay but there are no
    // triangles and no collision.
    load(single, "/game/one_row.water");
    EXPECT_EQ(single.positions.size(), 2u);
    EXPECT_EQ(single.primitiveCount, 0);
    EXPECT_EQ(single.getCollision(), nullptr);
    WaterRenderDatas negative;
    load(negative, "/game/negative_depth.water");
    EXPECT_EQ(alphaOf(negative.colors[0]), 0u);  // a negative depth counts as none
    EXPECT_EQ(alphaOf(negative.colors[1]), 102u);
}

TEST_F(WaterTest, ShoreLinesBecomeSpindriftAlongTheirLength) {
    fixtures({"shore1.water", "shore_length3.water", "closing4.water", "closing3.water", "two_lines.water"});
    const struct {
        const char* file;
        size_t particles;
    } cases[] = {{"/game/shore1.water", 1},      {"/game/shore_length3.water", 4}, {"/game/closing4.water", 5},
                 {"/game/closing3.water", 3},    {"/game/two_lines.water", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WaterRenderDatas data;
        load(data, c.file);
        // The shore lines add particles only; the surface keeps its 6 triangles whatever their
        // number.
        EXPECT_EQ(data.primitiveCount, 6);
        EXPECT_EQ(data.getParticleCount(), c.particles);
    }
    // One point: the particle stands at its cell's centre and faces -z.
    WaterRenderDatas one;
    load(one, "/game/shore1.water");
    const SpindriftParticle& p = one.getParticles()[0];
    EXPECT_FLOAT_EQ(p.baseX, 2.5f);
    EXPECT_FLOAT_EQ(p.baseZ, 3.5f);
    EXPECT_FLOAT_EQ(p.forwardZ, -1.0f);
    EXPECT_FLOAT_EQ(p.sideX, -1.0f);
    // Width and period are checked as ranges, not exact values, so a test that needs a certain
    // period must set it itself.
    EXPECT_GE(p.halfWidth, 1.0f);
    EXPECT_LE(p.halfWidth, 2.0f);
    EXPECT_GE(p.period, 3.0f);
    EXPECT_LE(p.period, 5.0f);
}

TEST_F(WaterTest, SpindriftFadesInAndOutOverItsPeriod) {
    fixtures({"shore1.water"});
    WaterRenderDatas data;
    load(data, "/game/shore1.water");
    // A reference into the data's own list: writing the period or phase here changes what the next
    // updateSpindrift() builds.
    SpindriftParticle& p = data.getParticles()[0];
    p.period = 4.0f;
    const struct {
        float phase;
        uint32_t alpha;
    } cases[] = {{0.0f, 0u}, {2.0f, 255u}, {1.0f, 128u}, {4.0f, 0u}};
    for (const auto& c : cases) {
        p.phase = c.phase;
        // A step of zero rebuilds the quad at the phase just set without advancing it. With a
        // period of 4, the middle (2) is opaque, a quarter of the way (1) is half opaque, and both
        // ends are invisible.
        data.updateSpindrift(0.0f);
        RenderDatas& quads = data.getSpindriftData();
        ASSERT_EQ(quads.primitiveCount, 2);
        ASSERT_EQ(quads.colors.size(), 4u);
        EXPECT_EQ(alphaOf(quads.colors[0]), c.alpha) << c.phase;
        // The two triangles share the diagonal 0-3. Vertex 0 lies on the back edge and vertex 2 on
        // the front edge, which the length check below relies on.
        EXPECT_EQ(quads.indices, (std::vector<uint16_t>{0, 2, 3, 0, 3, 1}));
    }
    // The quad: front edge ahead of the back edge by the travel difference.
    p.phase = 2.0f;
    data.updateSpindrift(0.0f);
    const auto& v = data.getSpindriftData().positions;
    EXPECT_FLOAT_EQ(v[0].m[1], 0.02f);
    // Each edge has travelled its own speed times the phase, less the start offset. The offset
    // cancels in front - back, so the quad is 2 * halfLength plus the speed difference times 2
    // long. The sign is negative because this particle faces -z.
    const float back = p.backSpeed * 2.0f - p.startOffset, front = p.frontSpeed * 2.0f - p.startOffset;
    EXPECT_NEAR(v[2].m[2] - v[0].m[2], -(2.0f * p.halfLength + front - back), 1e-4f);
    // Past the period the cycle starts again.
    data.updateSpindrift(2.5f);
    // 2.0 + 2.5 = 4.5 is past the period of 4, and the remaining 0.5 carries over instead of the
    // phase restarting at 0.
    EXPECT_NEAR(p.phase, 0.5f, 1e-5f);
}

TEST_F(WaterTest, MalformedFilesFailCleanlyWithALogLine) {
    const std::vector<std::string> names = {"bad_magic.water",       "short_header.water",  "truncated_rows.water",
                                            "negative_rows.water",   "negative_vertices.water",
                                            "negative_cells.water",  "cells_outside.water", "next_row_short.water",
                                            "too_many_vertices.water"};
    fixtures(names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WaterRenderDatas data;
        // A fresh capture for each file, made before the load, so the count of exactly one line
        // belongs to this file alone.
        ScopedLogCapture log;
        load(data, "/game/" + name);
        EXPECT_EQ(data.primitiveCount, 0);
        EXPECT_TRUE(data.indices.empty());
        EXPECT_EQ(data.getCollision(), nullptr);
        EXPECT_EQ(log.count("[WaterRenderDatas::loadRenderDatasFromWater]"), 1);
        if (name == "bad_magic.water") {
            EXPECT_EQ(log.count("/game/bad_magic.water magic error."), 1);
        }
    }
    // Bad shore lines keep the surface and its collision.
    fixtures({"huge_shore.water", "negative_shore.water", "negative_lines.water", "huge_cell_shore.water"});
    for (const char* name : {"/game/huge_shore.water", "/game/negative_shore.water", "/game/negative_lines.water",
                             "/game/huge_cell_shore.water"}) {
        SCOPED_TRACE(name);
        WaterRenderDatas data;
        ScopedLogCapture log;
        load(data, name);
        // The negative line count is the exception: it logs no "shore line" message and leaves no
        // surface, while the other three log one and keep their 6 triangles. The std::string makes
        // this compare text rather than pointers.
        EXPECT_EQ(log.count("shore line"), name == std::string("/game/negative_lines.water") ? 0 : 1);
        EXPECT_EQ(data.primitiveCount, name == std::string("/game/negative_lines.water") ? 0 : 6);
        EXPECT_EQ(data.getParticleCount(), 0u);
    }
}

TEST_F(WaterTest, TheFlatGridIsOneSerpentineStripWithSidesKeptFromTwoTo256) {
    // The four indices give the triangles 0,2,1 and 2,1,3: a strip has two more indices than
    // triangles.
    uint16_t strip[4];
    buildGridStripIndices(strip, 2, 2);
    EXPECT_EQ(std::vector<uint16_t>(strip, strip + 4), (std::vector<uint16_t>{0, 2, 1, 3}));
    EXPECT_EQ(gridStripIndexCount(2, 2), 4);  // indices: two triangles
    const struct {
        // side is the width expected after clamping, written out by hand as a check on the clamp
        // below; 0 skips that check.
        int32_t width, height, side;
    } cases[] = {{2, 2, 2}, {0, 1, 2}, {300, 3, 256}, {5, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        WaterRenderDatas data;
        load(data, "", c.width, c.height);
        // At the upper limit 256 * 256 = 65536 vertices, so the last index, 65535, still just fits
        // the 16-bit indices.
        const int32_t w = std::clamp(c.width, 2, 256), h = std::clamp(c.height, 2, 256);
        ASSERT_EQ(data.positions.size(), size_t(w * h));
        EXPECT_EQ(data.primitiveType, 3);
        // The first term counts the triangles of the rows, the rest two extra ones at each of the
        // h - 2 turns between rows. For 5 x 4 that is 8 * 3 + 4 = 28 triangles and 30 indices, or
        // 2 * w for each of the three bands.
        EXPECT_EQ(data.primitiveCount, (2 * w - 2) * (h - 1) + 2 * h - 4);
        EXPECT_EQ(data.indices.size(), size_t(data.primitiveCount + 2));
        for (uint16_t index : data.indices) ASSERT_LT(index, data.positions.size());
        if (c.side) {
            EXPECT_EQ(w, c.side);
        }
        ASSERT_NE(data.getCollision(), nullptr);
        EXPECT_EQ(dGeomGetClass(data.getCollision()->getGeom()), dBoxClass);
    }
    // Every strip triangle of a 5 x 4 grid joins grid neighbours.
    WaterRenderDatas grid;
    load(grid, "", 5, 4);
    for (size_t i = 0; i + 2 < grid.indices.size(); ++i) {
        // Compares index i with i + 1 and i + 1 with i + 2, adding the x and z distances, so a
        // diagonal step counts both.
        for (size_t k = 0; k < 2; ++k) {
            const vec3& a = grid.positions[grid.indices[i + k]];
            const vec3& b = grid.positions[grid.indices[i + k + 1]];
            EXPECT_LE(std::fabs(a.m[0] - b.m[0]) + std::fabs(a.m[2] - b.m[2]), 4.0f) << i;
        }
    }
}

TEST_F(WaterTest, ShoreDirectionsFollowTheFlagsOfTwoPoints) {
    const struct {
        // Each point's flags are bits: 1 is -z, 2 is -x, 4 is +z and 8 is +x. Two different
        // directions give the diagonal between them, a zero adds nothing, and two zeros fall back
        // to +x. 3 and 5 share bit 1 and give plain -z.
        uint8_t previous, current;
        float x, z;
    } cases[] = {{1, 1, 0, -1},         {2, 1, -0.707f, -0.707f}, {8, 1, 0.707f, -0.707f}, {2, 4, -0.707f, 0.707f},
                 {8, 4, 0.707f, 0.707f}, {0, 2, -1, 0},            {0, 8, 1, 0},             {0, 0, 1, 0},
                 {3, 5, 0, -1}};
    for (const auto& c : cases) {
        math::vec2 d;
        spindriftDirection(c.previous, c.current, d);
        // The tolerance is a few float steps, so the diagonal must be the constant 0.707 itself; a
        // computed 0.70710678 would fail.
        EXPECT_FLOAT_EQ(d.m[0], c.x) << int(c.previous) << " " << int(c.current);
        EXPECT_FLOAT_EQ(d.m[1], c.z) << int(c.previous) << " " << int(c.current);
    }
}

// ---- the node ----

class WaterNodeTest : public WaterTest {
protected:
    void SetUp() override {
        WaterTest::SetUp();
        registerRenderSubmission();
        // Minimal materials, one technique with one pass each. They must be defined before the
        // manager's prepare(), or the water would have nothing to be made from.
        ASSERT_TRUE(lua()->DoString(
            "function createSkin2_Water() vexel_load.skin2:addNewTech('default'):addPass() end\n"
            "function createSkin2_Spindrift() vexel_load.skin2:addNewTech('default'):addPass() end"));
        // The eye is about 14.1 units from the origin and looks straight at it, so the small
        // waters placed there are in view.
        camera.lookAt(vec3(0, 10, 10), vec3(0, 0, 0), vec3(0, 1, 0));
        camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    }
    void TearDown() override {
        // The queue and the manager let go of their waters before the base fixture is torn down.
        // Clearing the manager also lets the next test count its waters from zero.
        camera.clear();
        WaterManager::getInstance().clear();
        lua()->DoString("createSkin2_Water = nil createSkin2_Spindrift = nil");
        WaterTest::TearDown();
    }
    // One main-camera cull; the items it queued in layer 1.
    std::vector<RenderItem*> cullOnce(Node* root) {
        // Starting from an empty queue keeps items of an earlier cull out of the result. The
        // returned pointers are the queue's own, so read them before the next call.
        camera.resetQueue();
        RenderQueue* queue = camera.getRenderQueue();
        camera.cullInto(root, nullptr);
        std::vector<RenderItem*> items;
        RenderLayer& l = queue->layers[1];
        // Items grouped by shader are not gathered; a water queued that way would look as if it
        // were not drawn.
        for (auto* list : {&l.plainItems, &l.sortedItems, &l.blendedItems})
            items.insert(items.end(), list->begin(), list->end());
        return items;
    }
    Camera camera;
};

TEST_F(WaterNodeTest, ANewNodeIsDrawnOnlyOnceItHasDataAndAMaterial) {
    auto water = make<Nwater>("Nwater");
    water->setRefBound(Box{vec3(0, 0, 0), vec3(3, 1, 3)});
    water->invalidateBound(true);
    // Before its first load: the reference box, nothing drawn.
    EXPECT_FLOAT_EQ(water->getBound().halfExtent.m[0], 3.0f);
    // A width of 8 gives the half extent of 4 expected after the load, which tells the grid's
    // bound from the reference box's 3.
    water->setGridWidth(8);
    water->setGridHeight(6);
    // This cull also does the loading and the registering that the checks below depend on,
    // although it queues nothing.
    EXPECT_TRUE(cullOnce(water.get()).empty());
    // Loaded (the flat grid) and registered, but no material yet.
    EXPECT_FLOAT_EQ(water->getBound().halfExtent.m[0], 4.0f);
    ASSERT_EQ(WaterManager::getInstance().getWaterCount(), 1u);
    EXPECT_FLOAT_EQ(WaterManager::getInstance().getWater(0).plane[1], 1.0f);
    EXPECT_EQ(water->getWaterSkin(), nullptr);
    // Materials go to registered waters, so this has to follow a cull that has seen the node.
    WaterManager::getInstance().prepare(nullptr, &camera);
    ASSERT_NE(water->getWaterSkin(), nullptr);
    std::vector<RenderItem*> items = cullOnce(water.get());
    ASSERT_EQ(items.size(), 1u);
    // The item points at the node's own data, not at a copy, so the node has to outlive the queued
    // item.
    EXPECT_EQ(items[0]->renderData, &water->getWaterDatas());
    // A new colour drops the material until the manager gives another.
    water->setWaterColor(1, 0, 0, 1);
    EXPECT_EQ(water->getWaterSkin(), nullptr);
    EXPECT_TRUE(cullOnce(water.get()).empty());
    // setGridSize with the current size marks nothing.
    water->setGridSize(8, 6);
    // Neither flag is set, so the next load would not rebuild the same grid.
    EXPECT_FALSE(water->isMeshChanged());
    EXPECT_FALSE(water->getWaterDatas().isReloadRequested());
}

TEST_F(WaterNodeTest, SpindriftIsQueuedOnlyWithItsAttributeAndTheSwitchOn) {
    fixtures({"shore1.water"});
    auto water = make<Nwater>("Nwater");
    water->setMesh("/game/shore1.water");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!water->getWaterDatas().isBuilt() || water->getWaterDatas().isBuildPending()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        // The node's load() has to be called repeatedly, as it both starts the request and picks
        // up the finished result.
        water->load(nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    water->load(nullptr, nullptr);
    water->update(0, 0.1f);
    ASSERT_EQ(water->getWaterDatas().getParticleCount(), 1u);
    // The order matters: the cull registers the water for the frame just begun, and only then can
    // prepare() give it a material.
    WaterManager::getInstance().beginFrame();
    cullOnce(water.get());
    WaterManager::getInstance().prepare(nullptr, &camera);
    // Two items are the surface and its spindrift. Turning off either the attribute or the switch
    // leaves the surface alone.
    const struct {
        int32_t attribute;
        bool globalSwitch;
        size_t items;
    } cases[] = {{1, true, 2}, {0, true, 1}, {1, false, 1}};
    for (const auto& c : cases) {
        water->spindrift = c.attribute;
        showSpindrift() = c.globalSwitch;
        EXPECT_EQ(cullOnce(water.get()).size(), c.items) << c.attribute << c.globalSwitch;
    }
}

TEST_F(WaterNodeTest, ARayOntoTheSurfaceReadsTheWaterCode) {
    // The space is created before the node joins the view, so the collision geometry can be placed
    // in it, as checked below.
    view->createODESpace();
    auto water = make<Nwater>("Nwater");
    view->addChild(water.get());
    water->setGridWidth(10);
    water->setGridHeight(10);
    water->load(nullptr, nullptr);
    ASSERT_NE(water->getCollideGeom(), nullptr);
    // The ray belongs to no space and is tested by hand. It starts at y = 5 and runs 20 down,
    // crossing the surface on the way.
    dGeomID ray = dCreateRay(nullptr, 20.0);
    dGeomRaySet(ray, 1.0, 5.0, 1.0, 0, -1, 0);
    dContactGeom contact[4];
    ASSERT_GT(dCollide(ray, water->getCollideGeom()->getGeom(), 4, contact, sizeof(dContactGeom)), 0);
    // Either side of a contact may be the ray, so the water is whichever one is not.
    dGeomID hit = contact[0].g1 == ray ? contact[0].g2 : contact[0].g1;
    CollideProperty* property = collidePropertyOf(hit);
    ASSERT_NE(property, nullptr);
    // ODE's number type may be float or double depending on its build, so the position is
    // converted for surfaceAt().
    const float at[3] = {float(contact[0].pos[0]), float(contact[0].pos[1]), float(contact[0].pos[2])};
    EXPECT_EQ(property->surfaceAt(at), 9);
    EXPECT_EQ(dGeomGetSpace(water->getCollideGeom()->getGeom()), view->getODESpace());
    // A reload lets go of the old surface before it is destroyed.
    water->setGridWidth(4);
    water->load(nullptr, nullptr);
    // The geometry is fetched again because the reload replaced it; the pointer used before must
    // not be kept. The ray at x = 1 still falls within the narrower grid.
    ASSERT_GT(dCollide(ray, water->getCollideGeom()->getGeom(), 4, contact, sizeof(dContactGeom)), 0);
    // With no space to own it, the ray has to be destroyed here.
    dGeomDestroy(ray);
    view->removeAllChildren();
}

TEST_F(WaterNodeTest, SavedAttributesComeBackAfterAReload) {
    auto changed = make<Nwater>("Nwater");
    // Only the path has to survive the round trip; no such file is written for this test.
    changed->setMesh("/game/lake.water");
    changed->setGridWidth(12);
    changed->setGridHeight(20);
    changed->setWaterColor(0.1f, 0.2f, 0.3f, 0.4f);
    // A new node carries 0.001 here, not the declared default. The value must therefore come back
    // as 0.01 even though it equals that default, while the plain node keeps its 0.001.
    changed->waveInfo = vec4(0.01f, 0.01f, 0.005f, 0.005f);  // the declared default
    changed->depth = 3.5f;
    changed->spindrift = 0;
    auto plain = make<Nwater>("Nwater");
    TiXmlDocument document;
    SceneIO::getInstance().writeNode(changed.get(), &document, false);
    // Both nodes go into one document, and their order there decides which child is which after
    // loading.
    SceneIO::getInstance().writeNode(plain.get(), &document, false);
    ASSERT_TRUE(document.SaveFile((dir.path() / "water.3sg").string().c_str()));
    auto loaded = make<Group>("Group");
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/water.3sg", loaded.get()));
    ASSERT_EQ(loaded->getChildCount(), 2u);
    auto* copy = dynamic_cast<Nwater*>(loaded->getChild(0));
    auto* plainCopy = dynamic_cast<Nwater*>(loaded->getChild(1));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(plainCopy, nullptr);
    EXPECT_EQ(copy->getMesh(), "/game/lake.water");
    EXPECT_EQ(copy->getGridWidth(), 12);
    EXPECT_EQ(copy->getGridHeight(), 20);
    EXPECT_FLOAT_EQ(copy->getColor().m[2], 0.3f);
    EXPECT_FLOAT_EQ(copy->waveInfo.m[0], 0.01f);
    EXPECT_FLOAT_EQ(copy->depth, 3.5f);
    EXPECT_EQ(copy->spindrift, 0);
    EXPECT_FLOAT_EQ(plainCopy->waveInfo.m[0], 0.001f);
    EXPECT_FLOAT_EQ(plainCopy->getColor().m[1], 0.6f);
}

}  // namespace
}  // namespace ferro::test
