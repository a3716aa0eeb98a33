// Camera path and track files from outside: whatever the text holds, reading
// answers true or false and a camera then follows what was read (forwards,
// looping, relative to a transform node, restoring) without a fault.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/cameras/CameraPath.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Ntransform.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;
using namespace vexel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool registered = [] {
        registerSceneClasses();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    // The first byte chooses the file kind and how the camera follows it.
    const uint8_t mode = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    if (mode & 1) {
        utils::AutoRef<Path> track(kernel::l3Kernel_CreateObject("Path"));
        track->readText(text, length);
        for (int32_t t = -100; t < 5000; t += 777) track->evaluate(t);
        track->shiftKeys(250);
        return 0;
    }
    utils::AutoRef<CameraPath> path(kernel::l3Kernel_CreateObject("CameraPath"));
    path->readText(text, length);
    utils::AutoRef<Ntransform> node(kernel::l3Kernel_CreateObject("Ntransform"));
    math::mat44 m;
    m.MakeRotation(0.5f, 0, 1, 0);
    node->setMatrix(m);
    {
        Camera camera;
        camera.lookAt(vec3(1, 2, 3), vec3(0, 0, 0), vec3(0, 1, 0));
        camera.startPath(path.get(), (mode & 2) ? node.get() : nullptr, vec3(0, 1, 0), (mode & 4) != 0,
                         (mode & 8) ? 300 : 0, (mode & 16) != 0, (mode & 32) ? 100 : 0);
        camera.setLoop((mode & 64) != 0);
        for (int frame = 0; frame < 40 && camera.isFollowingPath(); ++frame) camera.updatePath(0.0f, 97);
        camera.stopPath(true);
        for (int frame = 0; frame < 10; ++frame) camera.updatePath(0.0f, 97);
    }
    return 0;
}
