// The paged terrain's frame against what each linked patch's own data says
// it must do: a patch whose box is not outside the camera's planes is
// queued and gets the level its squared eye distance (or the terrain's
// forced level) gives; one outside is not queued. Checked across what
// changes a patch between frames: the eye moving (patches released and
// requested), a level set from outside, a forced level, a patch loaded
// again with another box, objects put on a patch or taken off, the terrain
// removed and loaded again, and the linked set changed by a patch's objects
// while the frame walks the patches.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "PagedTerrainTestSupport.h"
#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;
using Cell = std::pair<int32_t, int32_t>;

const char* kPlain = "/game/plain/plain.landscapelg";

// Queues itself as any object on a patch would, and runs `onCull` first.
class HookNode : public QueuingNode {
public:
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        if (onCull) onCull();
        QueuingNode::cullChildren(view, queue);
    }
    std::function<void()> onCull;
};

// A frame's outcome: the patches queued and the level of each.
struct Frame {
    std::vector<Cell> queued;
    std::map<Cell, int32_t> levels;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
    out << "queued";
    for (const auto& [x, z] : frame.queued) out << " (" << x << "," << z << ")";
    out << "; levels";
    for (const auto& [cell, level] : frame.levels) out << " (" << cell.first << "," << cell.second << ")=" << level;
    return out;
}

// Above the middle of the paging cell (cx, cz) (the paging measures z in
// patch widths along x), `height` up.
vec3 above(float cx, float cz, float height) { return vec3((cx + 0.5f) * kPatchWidth, height, (cz + 0.5f) * kPatchWidth); }

class TerrainLgFrameTest : public PagedTerrainTest {
protected:
    void SetUp() override {
        PagedTerrainTest::SetUp();
        registerMaterialClasses();
        lua = kernel::l3Kernel_GetLuaManager();
        ASSERT_TRUE(lua->DoString(kTerrainD1MaterialScript));
        replaceClass("TestRenderDevice", &createStub<MaterialDevice>, &destroyStub<MaterialDevice>,
                     kernel::l3Object_ScriptInterface::instance());
        replaceClass("HookNode", &createStub<HookNode>, &destroyStub<HookNode>, Node::Node_ScriptInterface::instance());
        device.reset(dynamic_cast<MaterialDevice*>(kernel::l3Kernel_CreateObject("TestRenderDevice", "$RenderDevice")));
        ASSERT_TRUE(device);
        // Patches 0..4 both ways: (0, 0) carries a bump (the one patch whose
        // level thresholds are not all zero), three details and an object;
        // the others are plain, of one detail each.
        writeLandscape("plain", "plain", 0, 4, 0, 4);
        camera.setPerspective(1.2f, 1.0f, 0.5f, 1000.0f);
        queue.camera = &camera;
    }
    void TearDown() override {
        kernel::l3Kernel_SetAsyncLoading(false);
        queue.reset();
        node = nullptr;
        // Released patches wait in the resource cache; they hand their
        // device objects back while the device still exists.
        const int32_t limit = kernel::l3Resource_getCacheLimit();
        kernel::l3Resource_clearCache();
        kernel::l3Resource_setCacheLimit(limit);
        if (device) device->Close();
        device = nullptr;
        // Later cases in the process must not get this material.
        if (lua) lua->DoString("createSkin2_TerrainD1 = nil");
        PagedTerrainTest::TearDown();
    }

    // Everything within `radius` patches of the eye linked at load.
    TerrainLg* loadPlain(int32_t radius, const vec3& eye) {
        setRadius(radius, 300.0f);
        sceneSettings().eye = eye;
        node = landscape(kPlain);
        EXPECT_TRUE(node && node->load(view.get(), nullptr));
        TerrainLg* terrain = node ? node->getPagedTerrain() : nullptr;
        EXPECT_TRUE(terrain && terrain->isTerrainLoaded());
        // Culls page with the camera's far distance added: the same radius.
        setRadius(radius, camera.getFar());
        return terrain;
    }

    void look(const vec3& eye, const vec3& at) { camera.lookAt(eye, at, vec3(0, 1, 0)); }
    // The plain terrain with the camera 300 above patch (2, 2), looking along
    // +z: several patches in view, some out of it.
    TerrainLg* loadLookingOverTheMiddle() {
        TerrainLg* terrain = loadPlain(8, above(2, 2, 0));
        const vec3 eye = above(2, 2, 300.0f);
        look(eye, vec3(eye.m[0], 0.0f, eye.m[2] + 1.0f));
        return terrain;
    }

    // The patches in view by their own boxes, and the level each must get
    // from its thresholds and the eye (or the terrain's forced level).
    std::map<Cell, int32_t> expectedLevels(TerrainLg* terrain) {
        std::map<Cell, int32_t> levels;
        const float* e = camera.getMatrix().m;
        const int32_t forced = terrain->getSettings().forcedLevel;
        for (uint32_t key : terrain->getResource()->linkedSet()) {
            PatchLg* patch = terrain->findPatch(patchKeyX(key), patchKeyZ(key));
            if (!patch || !patch->isPatchLoaded()) continue;
            const auto& b = patch->getBox();
            if (classifyBox(Box{vec3(b[0], b[1], b[2]), vec3(b[3], b[4], b[5])}, camera.getFrustum()) == 1) continue;
            const float dx = e[12] - b[0], dy = e[13] - b[1], dz = e[14] - b[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            int32_t level = 0;
            for (int32_t i = 5; i > 0; --i)
                if (d2 >= patch->getThresholds()[size_t(i)]) {
                    level = i;
                    break;
                }
            levels[{patch->getX(), patch->getZ()}] = forced >= 0 ? std::min(forced, 5) : level;
        }
        return levels;
    }

    // What a frame must do: every patch in view gets its level, and those
    // of one detail layer (a material this device can build) are queued.
    Frame expected(TerrainLg* terrain) {
        Frame frame;
        frame.levels = expectedLevels(terrain);
        for (const auto& [cell, level] : frame.levels)
            if (terrain->findPatch(cell.first, cell.second)->getLayers().size() == 1) frame.queued.push_back(cell);
        return frame;
    }

    // One frame of the terrain: what it queued, and the levels of the
    // patches that must have been given one.
    Frame cull(TerrainLg* terrain) {
        queue.reset();
        terrain->cullPatches(view.get(), &queue);
        Frame frame;
        for (const RenderLayer& layer : queue.layers)
            for (const auto* items : {&layer.plainItems, &layer.sortedItems, &layer.blendedItems})
                for (const RenderItem* item : *items)
                    if (auto* patch = dynamic_cast<PatchLg*>(item->renderData))
                        frame.queued.emplace_back(patch->getX(), patch->getZ());
        std::sort(frame.queued.begin(), frame.queued.end());
        for (const auto& [cell, level] : expectedLevels(terrain))
            frame.levels[cell] = terrain->findPatch(cell.first, cell.second)->getLevel();
        return frame;
    }

    kernel::LuaManager* lua = nullptr;
    utils::AutoRef<MaterialDevice> device;
    utils::AutoRef<Nlandscape> node;
    Camera camera;
    RenderQueue queue;
};

// A point on the ground a little ahead of that eye, along +x and +z.
vec3 ahead(const vec3& eye) { return vec3(eye.m[0] + 20.0f, 0.0f, eye.m[2] + 20.0f); }

TEST_F(TerrainLgFrameTest, LevelsFollowTheEyeAndALevelOrForcedLevelSetBetweenFramesIsReplaced) {
    TerrainLg* terrain = loadPlain(8, above(2, 2, 0));
    ASSERT_EQ(linkedKeys(terrain).size(), 25u);
    // Close above the bumped patch, then higher and higher: its level goes
    // from the finest to the coarsest (its bump leaves the levels between
    // with one threshold) and back.
    std::set<int32_t> seen;
    size_t queued = 0;
    for (float height : {2.0f, 40.0f, 140.0f, 400.0f, 800.0f, 10.0f}) {
        const vec3 eye = above(0.1f, 0.1f, height);
        look(eye, ahead(eye));
        const Frame want = expected(terrain);
        ASSERT_TRUE(want.levels.count({0, 0})) << height;
        EXPECT_EQ(cull(terrain), want) << height;
        EXPECT_EQ(cull(terrain), want) << height << ", again";
        seen.insert(want.levels.at({0, 0}));
        queued += want.queued.size();
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 5}));
    EXPECT_GT(queued, 0u);

    // A level set from outside between frames is chosen again.
    look(above(0.1f, 0.1f, 40.0f), ahead(above(0.1f, 0.1f, 40.0f)));
    const Frame want = expected(terrain);
    ASSERT_EQ(cull(terrain), want);
    for (const auto& [cell, level] : want.levels) terrain->findPatch(cell.first, cell.second)->setLevel(level == 5 ? 0 : 5);
    EXPECT_EQ(cull(terrain), want);

    // A forced level, then distance again.
    terrain->getSettings().forcedLevel = 2;
    const Frame forced = expected(terrain);
    for (const auto& [cell, level] : forced.levels) EXPECT_EQ(level, 2);
    EXPECT_EQ(cull(terrain), forced);
    terrain->getSettings().forcedLevel = -1;
    EXPECT_EQ(cull(terrain), want);
}

TEST_F(TerrainLgFrameTest, PatchesReleasedAndRequestedAsTheEyeMovesAreCulledByTheirOwnData) {
    // Nothing near the eye at load; then paged in the background by culls.
    TerrainLg* terrain = loadPlain(1, vec3(9000.0f, 0.0f, 9000.0f));
    ASSERT_TRUE(linkedKeys(terrain).empty());
    kernel::l3Kernel_SetAsyncLoading(true);
    struct Step {
        float cx, cz;
        Keys linked;
    } steps[] = {
        {2, 2, {{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}},
        // From (4, 2), released at r + 2 = 3: (1, 2) goes.
        {4, 2, {{2, 1}, {2, 2}, {3, 2}, {2, 3}, {4, 1}, {4, 2}, {4, 3}}},
        {2, 2, {{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}, {4, 1}, {4, 2}, {4, 3}}},
    };
    for (const Step& step : steps) {
        const vec3 eye = above(step.cx, step.cz, 300.0f);
        look(eye, vec3(eye.m[0], 0.0f, eye.m[2] + 1.0f));
        Frame frame;
        ASSERT_TRUE(eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            kernel::ResLoader::instance().update();
            frame = cull(terrain);
            return linkedKeys(terrain) == step.linked && terrain->getResource()->loadingSet().empty() &&
                   frame == expected(terrain);
        })) << step.cx << "," << step.cz << ": " << frame << " against " << expected(terrain);
        EXPECT_FALSE(frame.queued.empty());
    }
}

TEST_F(TerrainLgFrameTest, APatchLoadedAgainWithAnotherBoxIsCulledByTheNewBox) {
    TerrainLg* terrain = loadLookingOverTheMiddle();
    const Frame before = cull(terrain);
    ASSERT_EQ(before, expected(terrain));
    ASSERT_FALSE(before.queued.empty());
    const Cell cell = before.queued.back();
    PatchLg* patch = terrain->findPatch(cell.first, cell.second);

    // The box is the last six floats of "patch.hm": lifted far above the
    // camera, then put back.
    const std::filesystem::path heights = dir.path() / "plain" /
                                          ("patch." + std::to_string(cell.first) + "." + std::to_string(cell.second)) /
                                          "patch.hm";
    auto setBoxY = [&](float y) {
        std::fstream file(heights, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-5 * 4, std::ios::end);
        file.write(reinterpret_cast<const char*>(&y), 4);
    };
    const float y = patch->getBox()[1];
    setBoxY(y + 5000.0f);
    ASSERT_TRUE(kernel::ResLoader::instance().reload(patch));
    ASSERT_FLOAT_EQ(patch->getBox()[1], y + 5000.0f);
    const Frame lifted = cull(terrain);
    EXPECT_EQ(lifted, expected(terrain));
    EXPECT_FALSE(std::count(lifted.queued.begin(), lifted.queued.end(), cell));

    setBoxY(y);
    ASSERT_TRUE(kernel::ResLoader::instance().reload(patch));
    EXPECT_EQ(cull(terrain), before);
}

TEST_F(TerrainLgFrameTest, ObjectsPutOnAPatchOrTakenOffAfterItsFirstFrameAreCulledAsTheyAre) {
    TerrainLg* terrain = loadLookingOverTheMiddle();
    const Frame want = cull(terrain);
    ASSERT_EQ(want, expected(terrain));
    ASSERT_FALSE(want.queued.empty());
    PatchLg* patch = terrain->findPatch(want.queued.back().first, want.queued.back().second);
    ASSERT_TRUE(patch->getChildren() && patch->getChildren()->getChildCount() == 0);

    // Standing on the patch, in view.
    auto object = make<QueuingNode>("QueuingNode");
    ASSERT_TRUE(object);
    const auto& b = patch->getBox();
    object->setRefBound(Box{vec3(b[0], b[1], b[2]), vec3(b[3], b[4], b[5])});
    object->invalidateBound(true);
    patch->getChildren()->addChild(object.get());
    EXPECT_EQ(cull(terrain), want);
    EXPECT_EQ(object->culled, 1);
    cull(terrain);
    EXPECT_EQ(object->culled, 2);
    patch->getChildren()->removeChild(object.get());
    EXPECT_EQ(cull(terrain), want);
    EXPECT_EQ(object->culled, 2);
    patch->getChildren()->addChild(object.get());
    cull(terrain);
    EXPECT_EQ(object->culled, 3);
    patch->getChildren()->removeAllChildren();
    cull(terrain);
    EXPECT_EQ(object->culled, 3);
}

TEST_F(TerrainLgFrameTest, ATerrainRemovedAndLoadedAgainCullsItsNewPatches) {
    const vec3 eye = above(2, 2, 300.0f);
    look(eye, vec3(eye.m[0], 0.0f, eye.m[2] + 1.0f));
    TerrainLg* terrain = loadPlain(1, above(2, 2, 0));
    const Frame first = cull(terrain);
    ASSERT_EQ(first, expected(terrain));
    ASSERT_FALSE(first.queued.empty());

    // Gone with its patches; a new node of the same file pages afresh, and
    // this time with a wider radius.
    queue.reset();
    node = nullptr;
    terrain = loadPlain(2, above(2, 2, 0));
    ASSERT_EQ(linkedKeys(terrain).size(), 13u);
    const Frame again = cull(terrain);
    EXPECT_EQ(again, expected(terrain));
    EXPECT_GT(again.queued.size(), first.queued.size());
}

// A patch's objects release every patch while the frame walks them: the
// patches walked before are queued, none of the rest is.
TEST_F(TerrainLgFrameTest, PatchesReleasedByAPatchsObjectsDuringTheWalkAreNotCulled) {
    TerrainLg* terrain = loadLookingOverTheMiddle();
    const Frame all = cull(terrain);
    ASSERT_EQ(all, expected(terrain));
    ASSERT_GE(all.queued.size(), 3u);
    // The object stands on the second patch queued; the walk goes in key
    // order (x, then z, here), as the list is sorted.
    const Cell carrierCell = all.queued[1];
    PatchLg* carrier = terrain->findPatch(carrierCell.first, carrierCell.second);
    auto object = make<HookNode>("HookNode");
    ASSERT_TRUE(object);
    const auto& b = carrier->getBox();
    object->setRefBound(Box{vec3(b[0], b[1], b[2]), vec3(b[3], b[4], b[5])});
    object->invalidateBound(true);
    object->onCull = [&] {
        // Paging far off in the background releases everything linked.
        kernel::l3Kernel_SetAsyncLoading(true);
        terrain->updatePaging(vec3(9000.0f, 0.0f, 9000.0f), 0.0f);
        kernel::l3Kernel_SetAsyncLoading(false);
    };
    carrier->getChildren()->addChild(object.get());
    // The queue does not hold what it draws: the released patches stay
    // alive until it is read.
    std::vector<utils::AutoRef<PatchLg>> keep;
    for (uint32_t key : terrain->getResource()->linkedSet())
        keep.emplace_back(terrain->findPatch(patchKeyX(key), patchKeyZ(key)));
    const Frame frame = cull(terrain);
    EXPECT_EQ(frame.queued, std::vector<Cell>(all.queued.begin(), all.queued.begin() + 2));
    EXPECT_EQ(object->culled, 1);
    EXPECT_TRUE(linkedKeys(terrain).empty());
    carrier->getChildren()->removeAllChildren();
}

}  // namespace
}  // namespace ferro::test
