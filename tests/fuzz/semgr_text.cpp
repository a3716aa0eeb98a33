// Screen-effect texts (the effect element that scripts hand to "Add" and
// "AddTransform", from game data and servers): the effect is loaded with
// every engine class known, placed, played for a few frames while culled,
// and expires. Whatever the text holds, the manager gives an effect or
// nothing, and clearing it leaves nothing behind.
#include "EngineFuzzClasses.h"
#include "FuzzLua.h"
#include "FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/scene/Camera.h"
#include "engine/scene/Group.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SEMgr.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::engineFuzzServer();
    // Node scripts run while the tree plays.
    fuzzing::resetLuaBudget();
    // Effects load with the render device as their view; any object of
    // that name serves.
    static utils::AutoRef<engine::Group> device = [] {
        utils::AutoRef<engine::Group> made(
            dynamic_cast<engine::Group*>(kernel::l3Kernel_CreateObject("Group", "$RenderDevice")));
        engine::SEMgr::getInstance();
        fuzzing::keepLiveObjects();
        return made;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::SEMgr* manager = engine::SEMgr::getInstance();
    utils::AutoRef<engine::Group> root(dynamic_cast<engine::Group*>(kernel::l3Kernel_CreateObject("Group")));
    manager->setRoot(root.get());
    manager->addFromText(text.c_str(), math::vec3(1, 2, 3), 1.5f, 0.35f, nullptr);
    math::mat44 placed;
    placed.setIdentity();
    placed.m[12] = -4.0f;
    manager->addTransformFromText(text.c_str(), placed, 0.0f, nullptr);

    engine::Camera camera;
    camera.lookAt(math::vec3(0, 2, 10), math::vec3(0, 0, 0), math::vec3(0, 1, 0));
    camera.setPerspective(1.5f, 1.0f, 0.1f, 1000.0f);
    for (int frame = 0; frame < 6; ++frame) {
        manager->update(0.1f);
        camera.resetQueue();
        engine::RenderQueue* queue = camera.getRenderQueue();
        queue->cullMatrix.setIdentity();
        queue->camera = &camera;
        queue->localCamera = nullptr;
        queue->cullMask = camera.getItemFlags();
        root->cull(device.get(), queue);
    }
    camera.resetQueue();
    // The timed effect has expired; the endless one stays until cleared.
    if (manager->getEffects().size() > 1) std::abort();
    manager->clear();
    manager->setRoot(nullptr);
    if (root->getChildCount() != 0) std::abort();
    root = nullptr;
    fuzzing::destroyObjectsOfThisInput();
    return 0;
}
