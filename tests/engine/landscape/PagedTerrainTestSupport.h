#pragma once
// Paged-terrain fixtures: the patch fixture plus whole terrains written by
// the generator (a ".landscapelg" with its patch folders), landscape nodes
// made from a "file" as a scene file names it, the paging radius set
// through "PreloadDistance", and the linked keys of a terrain.
#include <tinyxml.h>

#include <set>
#include <utility>

#include "PatchTestSupport.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/TerrainLg.h"
#include "kernel/runtime/CoreConfig.h"

namespace ferro::test {

using vexel::engine::Nlandscape;
using vexel::engine::landscape::TerrainLg;
using Keys = std::set<std::pair<int32_t, int32_t>>;

// The patch width along x of the fixture terrains (32 cells of kScaleX).
constexpr float kPatchWidth = 32.0f * kScaleX;

// The terrain material script of the cases that queue patches: one pass of
// the patch's first texture, unlit. Whoever defines it removes it again
// ("createSkin2_TerrainD1 = nil"), so later cases do not get it.
constexpr const char* kTerrainD1MaterialScript = R"(
function createSkin2_TerrainD1(names, ...)
  local p = vexel_load.skin2:addNewTech('default'):addPass()
  p._bEnableLight = false p._nStageCount = 1
  p:getTextureDef(0):addFile(names[1])
end)";

class PagedTerrainTest : public PatchTest {
protected:
    void SetUp() override {
        PatchTest::SetUp();
        vexel::engine::landscape::fillTerrainLgEngineClasses();
        registerEngineClasses();
    }
    void TearDown() override {
        kernel::l3Kernel_GetCoreConfig().setFloatVar("PreloadDistance", 40.0f);
        kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", 0);
        vexel::engine::setLandscapeLoaderMaker(nullptr);
        PatchTest::TearDown();
    }

    // "<folder>/<name>.landscapelg" over patches x0..x1 by z0..z1.
    void writeLandscape(const std::string& folder, const std::string& name, int x0, int x1, int z0, int z1,
                        const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {findProgram("python3"),
                                         dataPath("engine/landscape/data/patch_fixtures.py").string(),
                                         "landscape",
                                         (dir.path() / folder).string(),
                                         std::to_string(kScaleX),
                                         std::to_string(kScaleZ),
                                         name,
                                         std::to_string(x0),
                                         std::to_string(x1),
                                         std::to_string(z0),
                                         std::to_string(z1)};
        argv.insert(argv.end(), options.begin(), options.end());
        std::string out;
        ASSERT_EQ(runProgram(argv, &out, std::chrono::seconds(120)), 0) << out;
    }

    // The paging radius r for an extra distance: PreloadDistance set so
    // that trunc((preload + extra) / width) is r.
    static void setRadius(int32_t r, float extra) {
        kernel::l3Kernel_GetCoreConfig().setFloatVar("PreloadDistance", float(r) * kPatchWidth + 1.0f - extra);
    }

    // A landscape node read from a scene element naming the file.
    utils::AutoRef<Nlandscape> landscape(const std::string& file, Group* parent = nullptr,
                                         const mat44* placed = nullptr) {
        auto node = make<Nlandscape>("Nlandscape");
        EXPECT_TRUE(node);
        if (!node) return node;
        if (parent) parent->addChild(node.get());
        TiXmlElement element("node");
        element.SetAttribute("class", "Nlandscape");
        element.SetAttribute("file", file.c_str());
        EXPECT_TRUE(node->loadAttribute(&element));
        if (placed) node->setLocalMatrix(*placed);
        return node;
    }

    static Keys linkedKeys(TerrainLg* terrain) {
        Keys keys;
        if (terrain && terrain->getResource())
            for (uint32_t key : terrain->getResource()->linkedSet())
                keys.insert({vexel::engine::landscape::patchKeyX(key), vexel::engine::landscape::patchKeyZ(key)});
        return keys;
    }
};

}  // namespace ferro::test
