#pragma once
// Loader-terrain fixtures: the small terrain's fixture files (ImageMagick
// images made by data/terrain_fixtures.py), descriptions of n patches with
// one or two detail layers each, and terrains loaded the way the landscape
// loader loads them (unnamed, through the resource loader, finished by
// calling ensureLoaded frame after frame).
#include <string>

#include "TerrainTestSupport.h"
#include "engine/landscape/LandscapeImpl.h"
#include "engine/landscape/LoaderTerrain.h"
#include "kernel/runtime/CoreConfig.h"

namespace ferro::test {

using LoaderTerrain = vexel::engine::landscape::Terrain;
using vexel::engine::landscape::LandscapeImpl;
using vexel::engine::landscape::Patch;

class LoaderTerrainTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        vexel::engine::landscape::fillLoaderTerrainEngineClasses();
        registerEngineClasses();
        vexel::engine::landscape::installLandscapeLoader();
    }
    void TearDown() override {
        kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", 0);
        TerrainTest::TearDown();
    }

    // n patches, each with a grass layer and, when twoLayers, a rock layer.
    static std::string patches(int n, bool twoLayers = false, bool count = true) {
        std::string text = count ? "<allpatch count=\"" + std::to_string(n) + "\">" : "<allpatch>";
        for (int i = 0; i < n; ++i) {
            text += "<patch><detail file=\"Grass.png\" collide=\"2\"><detailtile value=\"4\"/>"
                    "<alpha file=\"/game/alpha_grass.png\"/></detail>";
            if (twoLayers)
                text += "<detail file=\"rock.png\"><alpha file=\"/game/alpha_rock.png\"/></detail>";
            text += "</patch>";
        }
        return text + "</allpatch>";
    }

    // Writes the description and starts loading it as the loader does.
    utils::AutoRef<LoaderTerrain> request(const std::string& name, const std::string& text) {
        write(name, text);
        utils::AutoRef<LoaderTerrain> terrain(
            dynamic_cast<LoaderTerrain*>(kernel::l3Kernel_CreateObject("landscape::Terrain")));
        EXPECT_TRUE(terrain);
        if (!terrain) return terrain;
        terrain->setPath(("/game/" + name).c_str());
        terrain->setPriority(0x3000);
        kernel::ResLoader::instance().reload(terrain.get());
        return terrain;
    }
    // Frames until the read step has ended (loaded or failed).
    static bool readDone(LoaderTerrain* terrain) {
        return eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            kernel::ResLoader::instance().update();
            terrain->ensureLoaded();
            return terrain->getState() == vexel::kernel::vxRes::kStateLoaded || terrain->isLoadFailed();
        });
    }
    // Frames until the terrain reports itself complete.
    static bool finished(LoaderTerrain* terrain) {
        return eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            kernel::ResLoader::instance().update();
            return terrain->ensureLoaded();
        });
    }
};

}  // namespace ferro::test
