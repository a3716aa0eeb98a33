// Terrain folders from outside (game data, downloads), read past their
// descriptions: the input is the folder "/fuzzterrain", the description
// "terrain.xml" first, then the files it names (height map, light map,
// alpha and detail maps, base maps, visibility file), each after a line
// "#file <name>" (FuzzFiles.h). The folder is loaded both as the small
// terrain and as the loader's terrain, as the landscape node loads them;
// a loaded small terrain builds its patches and answers a pick. Whatever
// the files hold, each load ends in a terrain or a logged refusal.
#include "tests/fuzz/EngineFuzzClasses.h"
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>

#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/Terrain.h"
#include "kernel/math/LineBox.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        fuzzing::engineFuzzServer();
        fuzzing::fuzzHostFolder("/fuzzterrain");
        fuzzing::keepLiveObjects();
        return true;
    }();
    (void)ready;
    fuzzing::writeFuzzFolder("/fuzzterrain", "terrain.xml", data, size);
    {
        utils::AutoRef<kernel::l3Resource> small(
            kernel::l3Kernel_LoadResource("Terrain", "/fuzzterrain/terrain.xml", false, 0, true));
        auto* terrain = dynamic_cast<engine::Terrain*>(small.get());
        if (terrain && !terrain->isLoadFailed() && terrain->GetPatchCount() > 0) {
            terrain->BuildRenderData();
            math::LineSegment ray;
            ray.start = math::vec3(0.5f, 1000.0f, 0.5f);
            ray.direction = math::vec3(0.01f, -1.0f, 0.02f);
            ray.length = 5000.0f;
            terrain->Pick(ray);
        }
    }
    fuzzing::destroyObjectsOfThisInput();
    {
        utils::AutoRef<kernel::l3Resource> loader(
            kernel::l3Kernel_LoadResource("landscape::Terrain", "/fuzzterrain/terrain.xml", false, 0, true));
        if (loader && !loader->isLoadFailed()) loader->ensureLoaded();
    }
    fuzzing::destroyObjectsOfThisInput();
    return 0;
}
