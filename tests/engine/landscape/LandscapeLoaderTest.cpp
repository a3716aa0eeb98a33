// The landscape node with its loader back end, "OptiTerrain" on when the
// node is made: the back-end choice, the octree made on the first cull and
// the patches culled through it, one collision geometry per patch once every
// patch has its mesh (real ODE rays), and the attribute table reading the
// loaded terrain's values.
#include <ode/ode.h>

#include <set>

#include "LoaderTerrainTestSupport.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/Octree.h"
#include "engine/landscape/TerrainLg.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/RayCastSupport.h"
#include "engine/scene/RecordingRenderDevice.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/ViewSeams.h"
#include "AttributeTestSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using vexel::engine::CollidePropertyTerrain;
using vexel::engine::Nlandscape;

class LandscapeLoaderTest : public LoaderTerrainTest {
protected:
    void SetUp() override {
        LoaderTerrainTest::SetUp();
        vexel::engine::landscape::fillTerrainLgEngineClasses();
        registerEngineClasses();
        fixtures({"hm_bump_129_8.png", "lightmap.png", "alpha_grass.png"});
        write("t.terrain", description("hm_bump_129_8.png", patches(16)));
        camera.setPerspective(1.0f, 1.0f, 0.1f, 2000.0f);
        camera.setViewport(0, 0, 64, 64);
    }
    void TearDown() override {
        root->removeAllChildren();
        vexel::engine::viewSeams().terrainReleaseShared();
        LoaderTerrainTest::TearDown();
    }

    utils::AutoRef<Nlandscape> landscape(const std::string& file, bool opti = true) {
        kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", opti ? 1 : 0);
        auto node = make<Nlandscape>("Nlandscape");
        EXPECT_TRUE(node);
        if (!node) return node;
        root->addChild(node.get());
        TiXmlElement element("node");
        element.SetAttribute("class", "Nlandscape");
        element.SetAttribute("file", file.c_str());
        EXPECT_TRUE(node->loadAttribute(&element));
        return node;
    }
    static LandscapeImpl* loaderOf(Nlandscape* node) { return dynamic_cast<LandscapeImpl*>(node->getLoader()); }

    // One cull of the node from the camera, with the recording device as
    // the view; the queue's items are counted and dropped.
    size_t cull(Nlandscape* node) {
        RenderQueue queue;
        queue.camera = &camera;
        node->cull(&device, &queue);
        size_t items = 0;
        for (auto& layer : queue.layers) {
            items += layer.plainItems.size() + layer.sortedItems.size() + layer.blendedItems.size();
            for (auto& [shader, group] : layer.groupedItems)
                for (auto& [n, list] : group->byNode) items += list.size();
        }
        queue.reset();
        return items;
    }
    static void set(kernel::l3Object* node, const char* name, kernel::Value value) { setAttribute(node, name, value); }
    static double get(kernel::l3Object* node, const char* name) { return numberAttribute(node, name); }

    RecordingRenderDevice device;
    Camera camera;
};

TEST_F(LandscapeLoaderTest, TheSettingAtConstructionMakesTheLoaderButAPagedFileStillWins) {
    auto plain = landscape("/game/t.terrain", false);
    EXPECT_EQ(plain->getLoader(), nullptr);
    auto loader = landscape("/game/t.terrain");
    ASSERT_NE(loaderOf(loader.get()), nullptr);
    EXPECT_EQ(loader->getLoader()->getFile(), "/game/t.terrain");
    EXPECT_EQ(loader->getPagedTerrain(), nullptr);
    // Switching the setting later changes nothing for a node already made.
    kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", 0);
    EXPECT_NE(loader->getLoader(), nullptr);

    // A paged description on such a node: the paged terrain loads, the
    // loader never asks for its terrain.
    std::string out;
    ASSERT_EQ(runProgram({findProgram("python3"), dataPath("engine/landscape/data/patch_fixtures.py").string(),
                          "landscape", (dir.path() / "world").string(), "2", "3", "world", "0", "0", "0", "0"},
                         &out, std::chrono::seconds(120)),
              0)
        << out;
    ScopedLogCapture log;
    auto paged = landscape("/game/world/world.LandscapeLG");
    ASSERT_NE(loaderOf(paged.get()), nullptr);
    ASSERT_NE(paged->getPagedTerrain(), nullptr);
    EXPECT_TRUE(paged->load(&device, nullptr));
    EXPECT_TRUE(paged->getPagedTerrain()->isTerrainLoaded());
    EXPECT_EQ(loaderOf(paged.get())->getTerrain(), nullptr);

    // Without a file the loader takes the path from an object name made by
    // the file reference, and refuses any other name.
    auto named = make<Nlandscape>("Nlandscape", "$N#/game/t.terrain");
    ASSERT_TRUE(named && loaderOf(named.get()));
    EXPECT_TRUE(loaderOf(named.get())->load(&device, named->getObjectName()));
    ASSERT_NE(loaderOf(named.get())->getTerrain(), nullptr);
    EXPECT_TRUE(loaderOf(named.get())->isTerrainLoaded());
    EXPECT_EQ(loaderOf(named.get())->getTerrain()->getPatchCount(), 16u);
    // Once it holds its terrain the loader loads nothing more.
    EXPECT_TRUE(loaderOf(named.get())->load(&device, "ground"));
    auto unnamed = make<Nlandscape>("Nlandscape");
    EXPECT_FALSE(loaderOf(unnamed.get())->load(&device, nullptr));
    EXPECT_FALSE(loaderOf(unnamed.get())->load(&device, "ground"));
    EXPECT_EQ(log.count("objectname is named manually,This is IMPOSSIBLE!"), 1);
    EXPECT_EQ(log.count("objectname is NULL,Please invoke loadAttribute first."), 1);
}

TEST_F(LandscapeLoaderTest, PatchesAreCulledThroughTheOctreeAndEachGetsItsCollisionGeometry) {
    auto node = landscape("/game/t.terrain");
    node->createODESpace();
    dSpaceID space = reinterpret_cast<dSpaceID>(node->getODESpace());
    ASSERT_NE(space, nullptr);
    LandscapeImpl* loader = loaderOf(node.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->getOctree(), nullptr);

    // Looking straight down at the first patch only (256 x 384 terrain of
    // 64 x 96 patches).
    camera.lookAt(vec3(32, 40, 48), vec3(32, 0, 48), vec3(0, 0, 1));
    // The first cull loads (background loading is off here), finishes the
    // terrain through the bound test, makes the octree and culls through it.
    const size_t seen = cull(node.get());
    ASSERT_TRUE(loader->isTerrainLoaded());
    LoaderTerrain* terrain = loader->getTerrain();
    ASSERT_EQ(terrain->getPatchCount(), 16u);
    ASSERT_NE(loader->getOctree(), nullptr);
    EXPECT_EQ(loader->getOctree()->getObjects().size(), 16u);
    // What the octree hands over is what a plain box test keeps.
    std::set<vexel::engine::Node*> expected;
    for (size_t i = 0; i < 16; ++i)
        if (vexel::engine::classifyBox(terrain->getPatch(i)->getBound(), camera.getFrustum()) != 1)
            expected.insert(terrain->getPatch(i));
    const std::set<vexel::engine::Node*> visible(loader->getVisible().begin(), loader->getVisible().end());
    EXPECT_EQ(visible, expected);
    EXPECT_TRUE(visible.count(terrain->getPatch(0)));
    EXPECT_LT(visible.size(), 16u);
    EXPECT_EQ(seen, visible.size());
    // The node's bound is the terrain's box.
    EXPECT_FLOAT_EQ(static_cast<vexel::engine::Node*>(node.get())->getBound().halfExtent.m[0], 128.0f);

    // Only the drawn patches have meshes; the geometries follow them.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(terrain->getPatch(i)->getCollisionMesh() != nullptr, visible.count(terrain->getPatch(i)) != 0) << i;
    cull(node.get());
    EXPECT_EQ(size_t(dSpaceGetNumGeoms(space)), visible.size());
    // Seeing everything gives every patch its mesh, and the next cull its
    // geometry: one per patch, never more.
    camera.lookAt(vec3(128, 900, 192), vec3(128, 0, 192), vec3(0, 0, 1));
    EXPECT_EQ(cull(node.get()), 16u);
    EXPECT_EQ(loader->getVisible().size(), 16u);
    cull(node.get());
    cull(node.get());
    EXPECT_EQ(dSpaceGetNumGeoms(space), 16);

    // Real rays: the bump is 5 high at vertex (16, 16) = (32, 48) and falls
    // to 0 one vertex away; elsewhere the ground is flat at 0.
    node->updateODEGeom();
    struct Ray {
        double x, z, y;
    } rays[] = {{32.0, 48.0, 5.0}, {33.0, 48.0, 2.5}, {32.0, 49.5, 2.5}, {200.0, 300.0, 0.0}, {100.0, 10.0, 0.0}};
    for (const Ray& r : rays) {
        const RayHit hit = castDownInto(space, r.x, r.z);
        ASSERT_TRUE(hit.hit) << r.x << "," << r.z;
        EXPECT_NEAR(hit.y, r.y, 1e-4) << r.x << "," << r.z;
        vexel::engine::CollideProperty* property = vexel::engine::collidePropertyOf(hit.geom);
        ASSERT_EQ(property, CollidePropertyTerrain::instance());
        const float at[3] = {float(r.x), float(r.y), float(r.z)};
        EXPECT_EQ(property->surfaceAt(at), 1);
    }
    EXPECT_FALSE(castDownInto(space, -5.0, 10.0).hit);

    // The node's colour reaches every patch.
    node->setNodeColor(vec4(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(terrain->getPatch(9)->getNodeColor().m[1], 0.25f);
}

TEST_F(LandscapeLoaderTest, TheLoaderColumnOfTheAttributeTableReadsItsTerrain) {
    auto node = landscape("/game/t.terrain");
    // Without its terrain the loader answers fixed values.
    EXPECT_EQ(get(node.get(), "MinPixelError"), 10);
    EXPECT_EQ(get(node.get(), "LOD"), 0);
    set(node.get(), "LOD", kernel::Value(3));
    ASSERT_TRUE(node->load(&device, nullptr));
    LoaderTerrain* terrain = loaderOf(node.get())->getTerrain();
    ASSERT_TRUE(terrain && loaderOf(node.get())->isTerrainLoaded());
    struct Row {
        const char* name;
        kernel::Value value;
        double read;
    } rows[] = {
        {"LOD", kernel::Value(9), 4},           {"LOD", kernel::Value(5), 5},
        {"LOD", kernel::Value(2), 2},           {"forceLOD", kernel::Value(0), 0},
        {"LOD", kernel::Value(0), 0},           {"forceLOD", kernel::Value(7), 1},
        {"MinPixelError", kernel::Value(4.6f), 5}, {"useBasemap", kernel::Value(0), 0},
        {"basemapDistance", kernel::Value(55.0f), 55},
    };
    for (const Row& row : rows) {
        set(node.get(), row.name, row.value);
        EXPECT_NEAR(get(node.get(), row.name), row.read, 1e-5) << row.name;
    }
    EXPECT_EQ(terrain->getSettings().maxPixelError, 5);
    EXPECT_EQ(terrain->getSettings().farSwitch, 0);
    EXPECT_EQ(terrain->getSettings().forcedLevel, 0);
    EXPECT_FLOAT_EQ(terrain->getSettings().farDistance, 55.0f);

    // A forced level reaches the patches at their next cull.
    set(node.get(), "LOD", kernel::Value(3));
    camera.lookAt(vec3(128, 900, 192), vec3(128, 0, 192), vec3(0, 0, 1));
    cull(node.get());
    cull(node.get());
    for (size_t i = 0; i < terrain->getPatchCount(); ++i) EXPECT_EQ(terrain->getPatch(i)->getLevel(), 3) << i;

    // Saved with the loader's own writer.
    TiXmlElement out("node");
    ASSERT_TRUE(node->writeAttribute(&out));
    EXPECT_STREQ(out.Attribute("class"), "Nlandscape");
    EXPECT_STREQ(out.Attribute("file"), "/game/t.terrain");
}

}  // namespace
}  // namespace ferro::test
