// Screen-effect texts (the effect element that scripts hand to "Add" and
// "AddTransform", from game data and servers): the effect is loaded with
// every engine class known, placed, played for a few frames while culled,
// and expires. Whatever the text holds, the manager gives an effect or
// nothing, and clearing it leaves nothing behind.
#include "tests/fuzz/EngineFuzzClasses.h"
#include "tests/fuzz/FuzzLua.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/FuzzRenderDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/graph/Group.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::engineFuzzServer();
    // Node scripts run while the tree plays.
    fuzzing::resetLuaBudget();
    // Effects load with the render device as their view.
    static fuzzing::FuzzRenderDevice* const device =
        (engine::SEMgr::getInstance(), fuzzing::keepLiveObjects(), fuzzing::fuzzRenderDevice());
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
    for (int frame = 0; frame < 6; ++frame) {
        manager->update(0.1f);
        root->cull(device, fuzzing::cullQueue(camera, math::vec3(0, 2, 10), math::vec3(0, 0, 0)));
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
