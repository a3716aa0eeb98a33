// Skin texts from outside: whatever the text holds, the parse ends with an
// answer (never the process), and a failed parse leaves the next one as it
// would be on a fresh start.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/SkinParser.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/FuzzRenderDevice.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::FuzzRenderDevice* fuzzDevice = fuzzing::fuzzRenderDevice();
    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::AutoRef<engine::Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
    int32_t line = 0;
    if (!engine::parseSkinText(skin.get(), text.c_str(), &line, "/fuzz/") && line < 1) std::abort();
    // The next parse starts fresh whatever the last one did.
    utils::AutoRef<engine::Skin> next(kernel::l3Kernel_CreateObject("Skin"));
    if (!engine::parseSkinText(next.get(), "!!L3SKIN Skin { shader = \"s\" }", nullptr, "")) std::abort();
    fuzzDevice->forgetMaps();
    return 0;
}
