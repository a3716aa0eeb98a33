// Lua skin scripts (materials from game data and downloads): the input is
// the script's text, run as CreateSkin2 runs it with "vexel_load".skin2
// bound to a new material, with the engine's Lua classes bound and no
// render device. The first byte (taken modulo 8) is the material's type;
// the technique is then chosen and prepared. A budget of instructions
// bounds each run; whatever the script does ends in a Lua error or a
// material, never a crash.
#include "tests/fuzz/EngineFuzzClasses.h"
#include "tests/fuzz/FuzzLua.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/skins/Skin2.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = (fuzzing::engineFuzzLua(), fuzzing::keepLiveObjects(), true);
    (void)ready;
    fuzzing::resetLuaBudget();
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        utils::AutoRef<engine::Skin2> skin;
        engine::Skin2::CreateSkin2(skin, text.c_str(), data[0] % 8, nullptr, "/fuzzskin");
        if (skin) {
            skin->loadAsync(nullptr);
            (void)skin->getActiveTechnique();
        }
    }
    fuzzing::destroyObjectsOfThisInput();
    lua_settop(fuzzing::engineFuzzLua(), 0);
    return 0;
}
