// Lua model scripts (a model's behaviour from game data): the input is the
// file an "Nluamodel" names, run with the node's table as "model" once the
// node is culled; its create, update and animation functions are then
// called as the game calls them, and the node goes. A budget of
// instructions bounds each run; whatever the script does ends in a Lua
// error or a working model, never a crash.
#include "tests/fuzz/EngineFuzzClasses.h"
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzLua.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>

#include "engine/animation/Nluamodel.h"
#include "platform/Thread.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready =
        (fuzzing::engineFuzzLua(), fuzzing::fuzzHostFolder("/fuzzmodel"), fuzzing::keepLiveObjects(), true);
    (void)ready;
    fuzzing::resetLuaBudget();
    const std::string path = fuzzing::writeFuzzFile("/fuzzmodel", "model.lua", data, size);
    {
        utils::AutoRef<engine::Nluamodel> model(
            dynamic_cast<engine::Nluamodel*>(kernel::l3Kernel_CreateObject("Nluamodel")));
        model->setFile(path);
        engine::Camera camera;
        // The script runs from the cull pass once its file has been read
        // in the background; the file is local, so that takes a moment.
        for (int i = 0; i < 2000 && !model->getModelTable().is_valid(); ++i) {
            model->cullChildren(nullptr, fuzzing::cullQueue(camera, math::vec3(0, 2, 10), math::vec3(0, 0, 0)));
            if (!model->getModelTable().is_valid()) platform::sleepMs(1);
        }
        camera.resetQueue();
        for (int frame = 0; frame < 3; ++frame) model->updateChildren(33, 0.033f);
        engine::ICharacter::ActionHandle action = model->findAction(1);
        model->imDoCycle(action, 1.0f, 0.1f);
        model->imDoAction(action, 0.1f, 0.1f, false);
        model->imRemoveAction(action);
        model->imClearCycle(action, 0.0f);
        model->imClearAllCycle(0.0f);
        model->imRemoveAllAction();
    }
    fuzzing::destroyObjectsOfThisInput();
    lua_settop(fuzzing::engineFuzzLua(), 0);
    return 0;
}
