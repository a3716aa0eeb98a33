#pragma once
// Small-terrain fixtures: the scene-file fixture ("/game" over a temporary
// folder) with the terrain class registered, the ImageMagick and struct
// generator (data/terrain_fixtures.py) run by the test for just the files
// it names, descriptions written beside them, and terrains loaded through
// the resource loader as the landscape node loads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/landscape/Terrain.h"
#include "engine/scene/SceneFileSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "glrender/window/GLExtensions.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/ResLoader.h"

namespace ferro::test {

using vexel::engine::Terrain;
using vexel::engine::TerrainPatch;

class TerrainTest : public SceneFileTest {
protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        // The recording devices here have no GL context: the extensions an
        // earlier case's real context found (buffer objects) are not theirs.
        vexel::glrender::LoadGLExtensions("");
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        vexel::engine::fillTerrainEngineClasses();
        registerEngineClasses();
        ASSERT_FALSE(findProgram("convert").empty()) << "ImageMagick's convert is not installed";
    }
    void TearDown() override {
        kernel::ResLoader::instance().update();
        SceneFileTest::TearDown();
    }

    void fixtures(const std::vector<std::string>& names) {
        std::vector<std::string> argv = {findProgram("python3"),
                                         dataPath("engine/landscape/data/terrain_fixtures.py").string(), "write",
                                         dir.path().string()};
        argv.insert(argv.end(), names.begin(), names.end());
        std::string out;
        ASSERT_EQ(runProgram(argv, &out, std::chrono::seconds(120)), 0) << out;
    }

    // A description with the usual names; extra goes inside "terrain".
    static std::string description(const std::string& heightmap, const std::string& extra,
                                   const std::string& scale = "2,5,3") {
        return "<terrain><heightmap file=\"/game/" + heightmap + "\"><scale value=\"" + scale +
               "\"/></heightmap><lightmap file=\"/game/lightmap.png\"/>" + extra + "</terrain>";
    }
    static std::string allPatch(const std::string& patches) {
        return "<allpatch count=\"4\">" + patches + "</allpatch>";
    }

    // Writes the text as name and loads it; null when the loader made
    // nothing. The caller's reference keeps the terrain.
    utils::AutoRef<Terrain> loadTerrain(const std::string& name, const std::string& text) {
        write(name, text);
        kernel::l3Resource* resource =
            kernel::l3Kernel_LoadResource("Terrain", ("/game/" + name).c_str(), false, 0, true);
        return utils::AutoRef<Terrain>(resource ? dynamic_cast<Terrain*>(resource) : nullptr);
    }
    static bool loaded(const Terrain* terrain) {
        return terrain && terrain->getState() == vexel::kernel::vxRes::kStateLoaded && !terrain->isLoadFailed();
    }
};

}  // namespace ferro::test
