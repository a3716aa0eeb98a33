// Player character files from outside: any text read as the description of
// a player kind. Group names in any letter case, ids that are not numbers,
// inline back items, failed actions and missing sections are taken, skipped
// or reported; nothing crashes, and the lookups answer for any kind and id.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/animation/CoreCharacterPlayer.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
    (void)server;
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::CoreCharacterPlayer player;
    player.setBaseDir("/cc/");
    player.setPath("fuzz.xml");
    if (player.parse(text.data(), static_cast<uint32_t>(text.size()), nullptr)) {
        for (int32_t kind = -1; kind <= engine::CoreCharacterPlayer::kComponentKinds; ++kind) {
            for (const auto& [id, info] : player.getComponentInfoMap(kind)) (void)info.mesh.size();
            (void)player.getComponentInfo(kind, 0);
        }
        for (const auto& [group, actions] : player.getActionGroups())
            for (const auto& [id, action] : actions) (void)action.animation.size();
        for (const auto& [id, item] : player.getBackInfoMap()) (void)item.mesh.size();
    }
    return 0;
}
