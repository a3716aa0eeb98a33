// The loader terrain on the real devices (Mesa): the light map counted done
// only once its texture has loaded, the base map taken only from its "512"
// file, and a frame in which neighbouring patches draw at different levels
// with their seams closed: no background inside the terrain and the light
// map's colour everywhere (the test skins draw the light map alone).
#include "LoaderTerrainTestSupport.h"
#include "PagedMesaSupport.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/TerrainLg.h"
#include "glrender/texture/ITexture.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/AttributeAccess.h"

#include <array>

namespace ferro::test {
namespace {

using vexel::engine::Nlandscape;

class LoaderTerrainMesaTest : public PagedMesaFixture<LoaderTerrainTest> {
protected:
    void SetUp() override {
        PagedMesaFixture<LoaderTerrainTest>::SetUp();
        vexel::engine::landscape::fillTerrainLgEngineClasses();
        registerEngineClasses();
        fixtures({"hm_bump_129_8.png", "lightmap.png", "alpha_grass.png", "base512", "base0"});
    }
};

TEST_P(LoaderTerrainMesaTest, LightMapIsDoneOnlyOnceItsTextureHasLoadedAndTheBaseMapIsThe512One) {
    kernel::l3Kernel_SetAsyncLoading(true);
    struct Case {
        const char* base;
        bool found;
    } cases[] = {{"/game/base512/ground.dds", true}, {"/game/base0/ground.dds", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        ScopedLogCapture log;
        auto terrain = request("t.terrain", description("hm_bump_129_8.png",
                                                        std::string("<basemap file=\"") + c.base + "\"/>" +
                                                            patches(16)));
        ASSERT_TRUE(terrain);
        ASSERT_TRUE(eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            kernel::ResLoader::instance().update();
            const bool complete = terrain->ensureLoaded();
            vexel::glrender::ITexture* light = terrain->getLightMap();
            if (light && light->getState() != vexel::kernel::vxRes::kStateLoaded) {
                EXPECT_FALSE(terrain->isLightMapDone());
                EXPECT_FALSE(complete);
            }
            return complete;
        }));
        ASSERT_NE(terrain->getLightMap(), nullptr);
        EXPECT_EQ(terrain->getLightMap()->getState(), vexel::kernel::vxRes::kStateLoaded);
        EXPECT_TRUE(terrain->isLightMapDone());
        if (c.found) {
            ASSERT_NE(terrain->getBaseMap(), nullptr);
            terrain->getBaseMap()->waitLoaded();
            EXPECT_EQ(terrain->getBaseMap()->GetWidth(), 512u);
        } else {
            EXPECT_EQ(terrain->getBaseMap(), nullptr);
            EXPECT_EQ(log.count("ground512"), 0);
        }
        EXPECT_EQ(terrain->getPatchCount(), 16u);
        terrain.reset();
        kernel::ResLoader::instance().update();
    }
}

TEST_P(LoaderTerrainMesaTest, NeighboursAtDifferentLevelsLeaveNoGapInTheLightMappedTerrain) {
    write("t.terrain", description("hm_bump_129_8.png", patches(16)));
    kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", 1);
    auto node = make<Nlandscape>("Nlandscape");
    ASSERT_TRUE(node && node->getLoader());
    TiXmlElement element("node");
    element.SetAttribute("file", "/game/t.terrain");
    ASSERT_TRUE(node->loadAttribute(&element));
    tree->addChild(node.get());

    // Straight down onto the corner of patches 0, 1, 4 and 5 (64, 96), 55
    // above it: the 33 x 33 frame sees terrain only. With one pixel of
    // error allowed, patch 0 (which holds the bump) stays fine, its flat
    // neighbours go to the coarsest level.
    Camera& camera = scene->getDefaultCamera();
    camera.setPerspective(1.0f, 1.0f, 0.5f, 1000.0f);
    camera.lookAt(vec3(64, 60, 96), vec3(64, 0, 96), vec3(0, 0, 1));

    LandscapeImpl* loader = dynamic_cast<LandscapeImpl*>(node->getLoader());
    ASSERT_NE(loader, nullptr);
    auto isBackground = [](const Rgba& c) { return c.r + c.g + c.b < 10; };
    std::vector<Rgba> pixels;
    bool errorSet = false;
    EXPECT_TRUE(eventually([&] {
        pixels = drawFrameTopFirst();
        if (!errorSet && loader->getTerrain() && loader->isTerrainLoaded()) {
            kernel::Value error(1.0f);
            EXPECT_TRUE(kernel::l3Kernel_SetObjectAttribute(node.get(), "MinPixelError", error));
            errorSet = true;
            return false;
        }
        if (!errorSet) return false;
        for (const Rgba& c : pixels)
            if (isBackground(c)) return false;
        return true;
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(errorSet);
    LoaderTerrain* terrain = loader->getTerrain();
    const int32_t fine = terrain->getPatch(0)->getLevel();
    EXPECT_LT(fine, terrain->getPatch(1)->getLevel());
    EXPECT_LT(fine, terrain->getPatch(4)->getLevel());
    EXPECT_NE(terrain->getPatch(0)->seamMask(), 0u);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgba& c = pixels[i];
        EXPECT_TRUE(std::abs(c.r - 200) <= 3 && std::abs(c.g - 120) <= 3 && std::abs(c.b - 40) <= 3)
            << i % kSize << "," << i / kSize << ": " << c;
        if (HasFailure()) break;
    }
    tree->removeAllChildren();
}

// Over ridges, one patch drawn three and then two levels finer than its
// four neighbours: seen at a slant, a seam that is not stitched opens where
// the fine border dips below the neighbour's straight coarse one and shows
// the background. Stitched, no background shows anywhere; unlinked from its
// neighbours (no stitching), it does.
TEST_P(LoaderTerrainMesaTest, StitchedSeamsOverRidgesCloseWhereUnstitchedOnesOpen) {
    fixtures({"hm_waves_129_8.png"});
    write("t.terrain", description("hm_waves_129_8.png", patches(16), "2,24,3"));
    kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", 1);
    auto node = make<Nlandscape>("Nlandscape");
    ASSERT_TRUE(node && node->getLoader());
    TiXmlElement element("node");
    element.SetAttribute("file", "/game/t.terrain");
    ASSERT_TRUE(node->loadAttribute(&element));
    tree->addChild(node.get());
    // Down at a slant onto the corner of patch 5 (x 64..128, z 96..192)
    // with patches 6 and 9.
    Camera& camera = scene->getDefaultCamera();
    camera.setPerspective(0.8f, 1.0f, 0.5f, 1000.0f);
    camera.lookAt(vec3(96, 80, 140), vec3(128, 12, 192), vec3(0, 1, 0));
    LandscapeImpl* loader = dynamic_cast<LandscapeImpl*>(node->getLoader());
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(eventually([&] {
        drawFrame();
        return loader->getTerrain() && loader->isTerrainLoaded();
    }, std::chrono::seconds(30)));
    LoaderTerrain* terrain = loader->getTerrain();
    ASSERT_EQ(terrain->getPatchCount(), 16u);

    auto background = [](const std::vector<Rgba>& pixels) {
        int n = 0;
        for (const Rgba& c : pixels) n += c.r + c.g + c.b < 10;
        return n;
    };
    // Every patch at `others`, patch 5 at `fine`.
    auto levels = [&](int32_t fine, int32_t others) {
        return [=] {
            for (uint32_t i = 0; i < terrain->getPatchCount(); ++i)
                terrain->getPatch(i)->setLevel(i == 5 ? fine : others);
        };
    };
    // One level everywhere: no seams to stitch, and the frame is terrain
    // only (the patches' first draws are done).
    std::vector<Rgba> pixels;
    ASSERT_TRUE(eventually([&] {
        pixels = drawFrameTopFirst(levels(3, 3));
        return background(pixels) == 0;
    }, std::chrono::seconds(30)));

    Patch* fine = terrain->getPatch(5);
    std::array<Patch*, 4> neighbours{};
    for (int32_t side = 0; side < 4; ++side) neighbours[size_t(side)] = fine->getNeighbour(Patch::Side(side));
    for (Patch* n : neighbours) ASSERT_NE(n, nullptr);
    for (const int32_t coarse : {3, 2}) {
        SCOPED_TRACE("neighbours at level " + std::to_string(coarse));
        pixels = drawFrameTopFirst(levels(0, coarse));
        EXPECT_EQ(fine->seamMask() & 0x80808080u, 0x80808080u) << "every side stitched";
        EXPECT_EQ(background(pixels), 0);
        // The same levels without stitching: the fine patch forgets its
        // neighbours for this frame, and the seams open.
        pixels = drawFrameTopFirst([&, set = levels(0, coarse)] {
            set();
            for (int32_t side = 0; side < 4; ++side) fine->setNeighbour(Patch::Side(side), nullptr);
        });
        for (int32_t side = 0; side < 4; ++side) fine->setNeighbour(Patch::Side(side), neighbours[size_t(side)]);
        EXPECT_GT(background(pixels), 0) << "cracks a frame without stitching shows";
    }
    tree->removeAllChildren();
}

INSTANTIATE_TEST_SUITE_P(Devices, LoaderTerrainMesaTest, ::testing::Values(false, true), deviceName);

}  // namespace
}  // namespace ferro::test
