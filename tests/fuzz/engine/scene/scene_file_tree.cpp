// Scene files from outside (game data, downloads), loaded through the file
// tree as the game loads a level, then culled for a few frames from a few
// places so that the nodes that load their own files while culling
// (clusters, sectors, portal worlds, landscapes, sky boxes, effects,
// models) read theirs. The input is the folder "/fuzzscene": the scene
// "scene.3sg" first, then any files it names, each after a line
// "#file <name>" (FuzzFiles.h); it may name itself. Every engine class is
// known and images decode. Whatever the files hold, loading and culling
// end in bounded time without a crash or a leak.
#include "tests/fuzz/EngineFuzzClasses.h"
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzLua.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        fuzzing::engineFuzzServer();
        fuzzing::fuzzHostFolder("/fuzzscene");
        fuzzing::keepLiveObjects();
        return true;
    }();
    (void)ready;
    // Node scripts run while the tree plays.
    fuzzing::resetLuaBudget();
    fuzzing::writeFuzzFolder("/fuzzscene", "scene.3sg", data, size);
    const std::string path = "/fuzzscene/scene.3sg";
    {
        utils::AutoRef<engine::Group> view(dynamic_cast<engine::Group*>(kernel::l3Kernel_CreateObject("Group")));
        utils::AutoRef<engine::Group> root(dynamic_cast<engine::Group*>(kernel::l3Kernel_CreateObject("Group")));
        if (engine::SceneIO::getInstance().loadScene(view.get(), path.c_str(), root.get())) {
            engine::Camera camera;
            for (const math::vec3& eye : {math::vec3(0, 0, 0), math::vec3(0.5f, 2, 0.5f), math::vec3(100, 5, -40)})
                root->cull(view.get(),
                           fuzzing::cullQueue(camera, eye, math::vec3(eye.m[0] + 1, eye.m[1], eye.m[2] - 1)));
            camera.resetQueue();
        }
    }
    fuzzing::destroyObjectsOfThisInput();
    return 0;
}
