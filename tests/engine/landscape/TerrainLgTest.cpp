// The paged terrain over a 5 x 5 terrain written by the generator: the
// description reader and the key order, paging with background loading off
// and on (request order and rate, links, release at r + 2), the eye taken
// in the terrain's own space, sharing a sibling's table, and the patches'
// draws queued once a render device exists.
#include <algorithm>
#include <vector>

#include "PagedTerrainTestSupport.h"
#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

const char* kWorld = "/game/world/world.landscapelg";

TEST_F(PatchTest, KeysSplitBackAndSortAsUnsignedValues) {
    struct Case {
        int32_t x, z;
        uint32_t key;
    } cases[] = {{0, 0, 0u},        {3, -1, 3u * 65536u + 65535u}, {-1, 0, 0xFFFF0000u},
                 {-2, -2, 0xFFFEFFFEu}, {32767, -32768, 0x7FFF8000u}, {-32768, 32767, 0x80007FFFu}};
    for (const Case& c : cases) {
        EXPECT_EQ(patchKey(c.x, c.z), c.key) << c.x << "," << c.z;
        EXPECT_EQ(patchKeyX(c.key), c.x);
        EXPECT_EQ(patchKeyZ(c.key), c.z);
    }
    // (3, -1) after every key with 0 <= x <= 3 and z >= 0; negative x after
    // every non-negative x.
    for (int32_t x = 0; x <= 3; ++x)
        for (int32_t z : {0, 1, 100, 32767}) EXPECT_LT(patchKey(x, z), patchKey(3, -1)) << x << "," << z;
    for (int32_t x : {0, 5, 32767})
        for (int32_t z : {-32768, -1, 0, 32767}) EXPECT_LT(patchKey(x, z), patchKey(-1, 0)) << x << "," << z;
}

TEST_F(PatchTest, DescriptionReaderTakesPatchesWithBoxesAndReportsMissingParts) {
    struct Case {
        const char* text;
        bool ok;
        const char* logged;
    } failing[] = {
        {"", false, "terrain node not found"},
        {"<other/>", false, "terrain node not found"},
        {"<terrain><allpatch/></terrain>", false, "no height map"},
        // Cells across too small to page, too large, or no number.
        {"<terrain><heightmap scale='0.001,1,1'/></terrain>", false, "scale 0.001, 1: cells across must measure"},
        {"<terrain><heightmap scale='1,1,-0.0003'/></terrain>", false, "scale 1, -0.0003: cells across"},
        {"<terrain><heightmap scale='1e9,1,1'/></terrain>", false, "cells across must measure 0.01 to 100000"},
        {"<terrain><heightmap scale='nan,1,1'/></terrain>", false, "cells across must measure"},
        {"<terrain><heightmap scale='1,1,inf'/></terrain>", false, "cells across must measure"},
    };
    for (const Case& c : failing) {
        ScopedLogCapture log;
        TerrainLgDescription description;
        EXPECT_EQ(readTerrainLgDescription(c.text, std::strlen(c.text), description), c.ok) << c.text;
        EXPECT_EQ(log.count(c.logged), 1) << c.text;
    }

    const std::string text =
        "<?xml version=\"1.0\"?><terrain><heightmap size=\"16\" scale=\" 2.5, 1.25,-4\"/>"
        "<basemap file=\"maps/ground.dds\"/><allpatch>"
        "<patch key=\"65535\" aabb=\"1,2,3,4,5,6\"/><patch key=\"7\"/><patch aabb=\"0,0,0,1,1,1\"/>"
        "</allpatch></terrain>";
    TerrainLgDescription d;
    ASSERT_TRUE(readTerrainLgDescription(text.data(), text.size(), d));
    EXPECT_EQ(d.size, 16);
    EXPECT_FLOAT_EQ(d.scaleX, 2.5f);
    EXPECT_FLOAT_EQ(d.scaleY, 1.25f);
    EXPECT_FLOAT_EQ(d.scaleZ, -4.0f);
    EXPECT_FLOAT_EQ(d.inversePatchWidth, 1.0f / 80.0f);
    EXPECT_EQ(d.basemap, "maps/ground.dds");
    // The patch without "aabb" is not part of the terrain; no "key" is 0.
    ASSERT_EQ(d.patches.size(), 2u);
    EXPECT_EQ(d.patches[0].first, 65535u);
    EXPECT_FLOAT_EQ(d.patches[0].second[5], 6.0f);
    EXPECT_EQ(d.patches[1].first, 0u);

    // Without "scale": scale 1 and no patch width, so all of space is (0, 0).
    const std::string plain = "<terrain><heightmap/></terrain>";
    ASSERT_TRUE(readTerrainLgDescription(plain.data(), plain.size(), d));
    EXPECT_EQ(d.inversePatchWidth, 0.0f);
    EXPECT_EQ(d.scaleX, 1.0f);
}

class TerrainLgTest : public PagedTerrainTest {
protected:
    void SetUp() override {
        PagedTerrainTest::SetUp();
        writeLandscape("world", "world", -2, 2, -2, 2, {"noaabb=2,2"});
    }
};

TEST_F(TerrainLgTest, DescriptionWithoutScaleLoadsOnlyTheOriginPatch) {
    writeLandscape("flat", "flat", -1, 1, -1, 1, {"noscale"});
    sceneSettings().eye = vec3(500.0f, 0.0f, -700.0f);
    auto node = landscape("/game/flat/flat.landscapelg");
    ASSERT_TRUE(node && node->getPagedTerrain());
    EXPECT_TRUE(node->load(view.get(), nullptr));
    TerrainLg* terrain = node->getPagedTerrain();
    ASSERT_TRUE(terrain->isTerrainLoaded());
    EXPECT_EQ(linkedKeys(terrain), (Keys{{0, 0}}));
    terrain->updatePaging(vec3(-900.0f, 0.0f, 900.0f), 5000.0f);
    EXPECT_EQ(linkedKeys(terrain), (Keys{{0, 0}}));
}

TEST_F(TerrainLgTest, WithBackgroundLoadingOffEverythingWithinTheRadiusLinksAtOnceAndStays) {
    setRadius(1, 300.0f);
    sceneSettings().eye = vec3(10.0f, 0.0f, 10.0f);
    auto node = landscape(kWorld);
    ASSERT_TRUE(node && node->getPagedTerrain());
    TerrainLg* terrain = node->getPagedTerrain();
    ASSERT_TRUE(node->load(view.get(), nullptr));
    ASSERT_TRUE(terrain->isTerrainLoaded());
    EXPECT_EQ(terrain->getSettings().size, 25);
    EXPECT_EQ(terrain->getSettings().patchesPerSide, 5);
    // r = 1 around (0, 0): the circle, the squared distance 1 included.
    EXPECT_EQ(linkedKeys(terrain), (Keys{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
    EXPECT_TRUE(terrain->getResource()->loadingSet().empty());
    PatchLg* centre = terrain->findPatch(0, 0);
    ASSERT_TRUE(centre && centre->isPatchLoaded());
    const std::pair<int, std::pair<int, int>> around[] = {{0, {0, -1}}, {1, {0, 1}}, {2, {1, 0}}, {3, {-1, 0}}};
    for (const auto& [index, at] : around) {
        PatchLg* n = terrain->findPatch(at.first, at.second);
        ASSERT_NE(n, nullptr) << index;
        EXPECT_EQ(centre->getNeighbour(index), n) << index;
        EXPECT_EQ(n->getNeighbour(index ^ 1), centre) << index;
    }
    // The base map: only the "512" copy is looked for.
    EXPECT_EQ(terrain->getResource()->getBasemapFile(), "base.dds");

    // Moving on: (2, 2) is listed without "aabb" and has no slot; nothing
    // is released with background loading off.
    setRadius(1, 0.0f);
    terrain->updatePaging(vec3(2 * kPatchWidth + 1, 0, 2 * kPatchWidth + 1), 0.0f);
    EXPECT_EQ(terrain->findSlot(2, 2), nullptr);
    EXPECT_EQ(linkedKeys(terrain), (Keys{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 2}}));
    EXPECT_NE(terrain->findPatch(-1, 0), nullptr);
}

TEST_F(TerrainLgTest, WithBackgroundLoadingOnOneRequestEveryFourthFrameOneLinkPerStepAndReleaseAtRPlusTwo) {
    // Loaded with nothing near the eye, then paged in the background.
    setRadius(1, 300.0f);
    sceneSettings().eye = vec3(9000.0f, 0.0f, 9000.0f);
    auto node = landscape(kWorld);
    ASSERT_TRUE(node && node->getPagedTerrain());
    TerrainLg* terrain = node->getPagedTerrain();
    ASSERT_TRUE(node->load(view.get(), nullptr));
    ASSERT_TRUE(linkedKeys(terrain).empty());
    kernel::l3Kernel_SetAsyncLoading(true);
    setRadius(1, 0.0f);
    TerrainLgRes* resource = terrain->getResource();

    auto requested = [&] {
        std::vector<std::pair<int32_t, int32_t>> keys;
        for (auto& [key, slot] : resource->table())
            if (slot.patch) keys.emplace_back(slot.x, slot.z);
        return keys;
    };
    std::vector<std::pair<int32_t, int32_t>> order;
    auto step = [&](const vec3& at) {
        kernel::l3Kernel_UpdateFrame();
        kernel::ResLoader::instance().update();
        const auto before = requested();
        const size_t linkedBefore = resource->linkedSet().size();
        terrain->updatePaging(at, 0.0f);
        const auto after = requested();
        for (const auto& key : after)
            if (std::find(before.begin(), before.end(), key) == before.end()) order.push_back(key);
        EXPECT_LE(after.size(), before.size() + 1);
        if (after.size() > before.size()) {
            EXPECT_EQ(kernel::l3Kernel_GetFrameCount() % 4, 0u);
        }
        EXPECT_LE(resource->linkedSet().size(), linkedBefore + 1);
    };
    ASSERT_TRUE(eventually([&] {
        step(vec3(1, 0, 1));
        return resource->linkedSet().size() == 5;
    }));
    // z outer, x inner, inside the circle.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
    EXPECT_EQ(order, expected);
    PatchLg* centre = terrain->findPatch(0, 0);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->getNeighbour(3), terrain->findPatch(-1, 0));
    EXPECT_EQ(terrain->findPatch(-1, 0)->getNeighbour(2), centre);

    // From (2, 0), R = 3: (-1, 0) at squared distance 9 goes; (0, +-1) at 5
    // and (0, 0) at 4 stay.
    step(vec3(2 * kPatchWidth + 1, 0, 1));
    EXPECT_EQ(terrain->findPatch(-1, 0), nullptr);
    const Keys linked = linkedKeys(terrain);
    EXPECT_EQ(linked.count({-1, 0}), 0u);
    for (auto kept : {std::pair{0, 0}, {0, 1}, {0, -1}, {1, 0}}) EXPECT_EQ(linked.count(kept), 1u);
    EXPECT_EQ(centre->getNeighbour(3), nullptr);

    // Back at the origin the released patch is requested and linked again.
    ASSERT_TRUE(eventually([&] {
        step(vec3(1, 0, 1));
        return linkedKeys(terrain).count({-1, 0}) == 1;
    }));
    EXPECT_EQ(centre->getNeighbour(3), terrain->findPatch(-1, 0));
    kernel::l3Kernel_SetAsyncLoading(false);
}

// A radius whose circle holds far more cells than the table has slots (a
// tiny patch width, or a far clip plane): paging walks the slots, with the
// requests of the cell scan in its order.
TEST_F(TerrainLgTest, ARadiusFarBeyondTheTablePagesLikeTheScanAtTheTablesCost) {
    setRadius(100000, 300.0f);
    sceneSettings().eye = vec3(1.0f, 0.0f, 1.0f);
    auto atOnce = landscape(kWorld);
    ASSERT_TRUE(atOnce && atOnce->load(view.get(), nullptr));
    EXPECT_EQ(linkedKeys(atOnce->getPagedTerrain()).size(), 24u);  // 5 x 5 but (2, 2)
    atOnce.reset();

    writeLandscape("far", "far", -2, 2, -2, 2, {});
    setRadius(1, 300.0f);
    sceneSettings().eye = vec3(9000.0f, 0.0f, 9000.0f);
    auto node = landscape("/game/far/far.landscapelg");
    ASSERT_TRUE(node && node->load(view.get(), nullptr));
    TerrainLg* terrain = node->getPagedTerrain();
    ASSERT_TRUE(linkedKeys(terrain).empty());
    kernel::l3Kernel_SetAsyncLoading(true);
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int frame = 0; frame < 40 && order.size() < 6; ++frame) {
        kernel::l3Kernel_UpdateFrame();
        terrain->updatePaging(vec3(1, 0, 1), 1.0e30f);
        for (auto& [key, slot] : terrain->getResource()->table())
            if (slot.patch && std::find(order.begin(), order.end(), std::pair(slot.x, slot.z)) == order.end())
                order.emplace_back(slot.x, slot.z);
    }
    kernel::l3Kernel_SetAsyncLoading(false);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1}};
    EXPECT_EQ(order, expected);
}

// The same paging seen from a node moved by two patches along x and from
// an unmoved one with the eye moved back as far, through the load and the
// cull.
TEST_F(TerrainLgTest, TranslatedNodePagesAroundTheEyeInTerrainSpace) {
    writeLandscape("moved", "moved", -2, 2, -2, 2, {"noaabb=2,2"});
    const float shift = 2 * kPatchWidth;
    const mat44 moved = translation(shift, 0, 0);
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 300.0f);
    setRadius(1, 300.0f);

    struct Run {
        const char* file;
        const mat44* placed;
        float eyeX;
    } runs[] = {{kWorld, nullptr, -60.0f}, {"/game/moved/moved.landscapelg", &moved, -60.0f + shift}};
    Keys atLoad[2], atCull[2];
    for (int i = 0; i < 2; ++i) {
        auto node = landscape(runs[i].file, root.get(), runs[i].placed);
        ASSERT_TRUE(node && node->getPagedTerrain());
        sceneSettings().eye = vec3(runs[i].eyeX, 0, 0);
        ASSERT_TRUE(node->load(view.get(), nullptr));
        atLoad[i] = linkedKeys(node->getPagedTerrain());

        camera.lookAt(vec3(runs[i].eyeX, 20, 2 * kPatchWidth + 1), vec3(runs[i].eyeX, 0, 0), vec3(0, 1, 0));
        RenderQueue queue;
        queue.camera = &camera;
        node->getPagedTerrain()->cullPatches(view.get(), &queue);
        atCull[i] = linkedKeys(node->getPagedTerrain());
        root->removeChild(node.get());
    }
    EXPECT_EQ(atLoad[0], (Keys{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(atLoad[1], atLoad[0]);
    EXPECT_TRUE(atCull[0].count({0, 2}) && atCull[0].count({1, 2}));
    EXPECT_EQ(atCull[1], atCull[0]);
}

// A terrain culled before the render device exists makes its materials but
// cannot prepare their textures, so nothing is queued however often it is
// culled; the device named later is found by the next cull, and every patch
// in view is queued from then on.
TEST_F(TerrainLgTest, PatchesAreQueuedFromTheFirstCullAfterTheRenderDeviceAppears) {
    registerMaterialClasses();
    auto* lua = kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString(kTerrainD1MaterialScript));
    // Later cases in the process must not get this material.
    struct Forget {
        kernel::LuaManager* lua;
        ~Forget() { lua->DoString("createSkin2_TerrainD1 = nil"); }
    } forget{lua};
    auto* factory = kernel::l3ObjectFactory::installed();
    factory->registerClass("TestRenderDevice", [] { return static_cast<kernel::l3Object*>(new MaterialDevice); },
                           [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());

    // Four plain patches, one detail each, all linked and all in view.
    writeLandscape("plain", "plain", 1, 2, 1, 2);
    setRadius(3, 300.0f);
    sceneSettings().eye = vec3(2 * kPatchWidth, 0, 2 * kPatchWidth);
    auto node = landscape("/game/plain/plain.landscapelg");
    ASSERT_TRUE(node && node->getPagedTerrain());
    ASSERT_TRUE(node->load(view.get(), nullptr));
    TerrainLg* terrain = node->getPagedTerrain();
    ASSERT_EQ(linkedKeys(terrain), (Keys{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    Camera camera;
    camera.setPerspective(1.5f, 1.0f, 0.5f, 1000.0f);
    camera.lookAt(vec3(2 * kPatchWidth, 200, 2 * kPatchWidth - 1), vec3(2 * kPatchWidth, 0, 2 * kPatchWidth),
                  vec3(0, 1, 0));

    RenderQueue queue;
    queue.camera = &camera;
    auto culled = [&] {
        queue.reset();
        terrain->cullPatches(view.get(), &queue);
        std::vector<std::pair<int32_t, int32_t>> queued;
        for (const RenderLayer& layer : queue.layers)
            for (const auto* items : {&layer.plainItems, &layer.sortedItems, &layer.blendedItems})
                for (const RenderItem* item : *items)
                    if (auto* patch = dynamic_cast<PatchLg*>(item->renderData))
                        queued.emplace_back(patch->getX(), patch->getZ());
        std::sort(queued.begin(), queued.end());
        return queued;
    };
    const std::vector<std::pair<int32_t, int32_t>> none, all = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    EXPECT_EQ(culled(), none);
    EXPECT_EQ(culled(), none);
    // A named object of another name changes nothing.
    auto other = make<Group>("Group", "$NotTheDevice");
    EXPECT_EQ(culled(), none);

    utils::AutoRef<MaterialDevice> device(
        dynamic_cast<MaterialDevice*>(kernel::l3Kernel_CreateObject("TestRenderDevice", "$RenderDevice")));
    ASSERT_TRUE(device);
    EXPECT_EQ(culled(), all);
    EXPECT_EQ(culled(), all);
    queue.reset();
    node = nullptr;
    // Released patches wait in the resource cache; they hand their device
    // objects back while the device still exists.
    const int32_t limit = kernel::l3Resource_getCacheLimit();
    kernel::l3Resource_clearCache();
    kernel::l3Resource_setCacheLimit(limit);
    device->Close();
    device = nullptr;
    factory->unregisterClass("TestRenderDevice");
}

TEST_F(TerrainLgTest, SiblingOnTheSameGridSharesItsSlotsWithTheFirstWhichPagesThem) {
    writeLandscape("world2", "world2", 1, 2, 0, 0);
    setRadius(2, 300.0f);
    sceneSettings().eye = vec3(9000.0f, 0.0f, 9000.0f);
    auto first = landscape(kWorld, root.get());
    ASSERT_TRUE(first && first->load(view.get(), nullptr));
    TerrainLg* one = first->getPagedTerrain();
    ASSERT_TRUE(one && one->isTerrainLoaded() && linkedKeys(one).empty());

    const mat44 placed = translation(2 * kPatchWidth, 0, 0);
    sceneSettings().eye = vec3(3 * kPatchWidth + 1, 0, 1);
    auto second = landscape("/game/world2/world2.landscapelg", root.get(), &placed);
    ASSERT_TRUE(second && second->load(view.get(), nullptr));
    TerrainLg* two = second->getPagedTerrain();
    ASSERT_TRUE(two && two->isTerrainLoaded());
    EXPECT_EQ(two->getSource(), one);
    EXPECT_EQ(two->getOffsetX(), 2);
    EXPECT_EQ(two->getOffsetZ(), 0);

    // The second's (1, 0) and (2, 0) are the first's (3, 0) and (4, 0); the
    // first requested and linked them around the eye at column 3.
    ASSERT_NE(one->findSlot(3, 0), nullptr);
    EXPECT_EQ(two->findSlot(1, 0), one->findSlot(3, 0));
    EXPECT_EQ(two->findSlot(2, 0), one->findSlot(4, 0));
    PatchLg* shared = one->findPatch(3, 0);
    ASSERT_TRUE(shared && shared->isPatchLoaded());
    EXPECT_EQ(shared->getFolder(), "/game/world2/patch.1.0/");
    EXPECT_EQ(shared->getTerrain(), two);
    const Keys linked = linkedKeys(one);
    EXPECT_TRUE(linked.count({3, 0}) && linked.count({4, 0}) && linked.count({2, 0}));
    EXPECT_TRUE(linkedKeys(two).empty());
    EXPECT_EQ(one->findPatch(2, 0)->getNeighbour(2), shared);
    EXPECT_EQ(shared->getNeighbour(3), one->findPatch(2, 0));
    // The first's bound reaches over the second's patches.
    const Box& bound = one->getTerrainBound();
    EXPECT_NEAR(bound.centre.m[0] + bound.halfExtent.m[0], 5 * kPatchWidth, 1e-3);

    // Culled by the first, the shared patch is seen in the second's frame:
    // an eye 11 units above its centre chooses the finest level (seen from
    // the first's frame it would be 128 units off, past every threshold).
    const auto& box = shared->getBox();
    const float worldX = box[0] + 2 * kPatchWidth;
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 300.0f);
    camera.lookAt(vec3(worldX, box[1] + 11, box[2]), vec3(worldX, box[1], box[2]), vec3(0, 0, 1));
    shared->setLevel(3);
    RenderQueue queue;
    queue.camera = &camera;
    one->cullPatches(view.get(), &queue);
    EXPECT_EQ(shared->getLevel(), 0);

    // A later step of the second pages nothing of its own.
    two->updatePaging(vec3(1, 0, 1), 0.0f);
    EXPECT_TRUE(linkedKeys(two).empty());
    root->removeAllChildren();
}

}  // namespace
}  // namespace ferro::test
