// Scene files from outside (game data, downloads), loaded through the file
// tree as the game loads a level, then culled for a few frames from a few
// places so that the nodes that load their own files while culling
// (clusters, sectors, portal worlds, landscapes, sky boxes, effects,
// models) read theirs. The input is the folder "/fuzzscene": the scene
// "scene.3sg" first, then any files it names, each after a line
// "#file <name>" (FuzzFiles.h); it may name itself. Every engine class is
// known and images decode. Whatever the files hold, loading and culling
// end in bounded time without a crash or a leak.
#include "EngineFuzzClasses.h"
#include "FuzzFiles.h"
#include "FuzzLua.h"
#include "FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/Camera.h"
#include "engine/scene/Group.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneIO.h"

using namespace vexel;

namespace {

void cullFrom(engine::Camera& camera, engine::Node* root, kernel::l3Object* view, const math::vec3& eye) {
    camera.lookAt(eye, math::vec3(eye.m[0] + 1, eye.m[1], eye.m[2] - 1), math::vec3(0, 1, 0));
    camera.setPerspective(1.5f, 1.0f, 0.1f, 1000.0f);
    camera.resetQueue();
    // As Camera::cullInto, with an object of our own as the view the nodes
    // load their files with.
    engine::RenderQueue* queue = camera.getRenderQueue();
    queue->cullMatrix.setIdentity();
    queue->camera = &camera;
    queue->localCamera = nullptr;
    queue->cullMask = camera.getItemFlags();
    root->cull(view, queue);
}

}  // namespace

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
                cullFrom(camera, root.get(), view.get(), eye);
            camera.resetQueue();
        }
    }
    fuzzing::destroyObjectsOfThisInput();
    return 0;
}
