// Simple character files from outside: any text read as the file of a
// simple character kind. Missing or malformed attributes, skin indexes
// outside their show, repeated ids and huge slot counts are refused or
// skipped; nothing crashes and nothing is written outside its list.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/animation/CoreCharacter.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
    (void)server;
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::CoreCharacterSimple character;
    character.setBaseDir("/cc/");
    character.setPath("fuzz.xml");
    std::string error;
    if (character.parse(text.data(), static_cast<uint32_t>(text.size()), &error)) {
        for (const auto& [id, show] : character.getShows())
            for (const engine::SkinDesc& skin : show.skins) (void)skin.name.size();
        for (int32_t i = -1; i <= engine::CoreCharacter::kBoneCount; ++i) (void)character.getBoneName(i);
    }
    return 0;
}
