// "equiplook.xml" from outside: any text read as the equipment-look table.
// Entries without ids, repeated ids, numbers that do not parse and one-sided
// shoulders are taken or skipped; nothing crashes, and every entry keeps an
// element the scene loader can be handed.
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/animation/EquipLook.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
    (void)server;
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::EquipLook looks;
    if (looks.parse(text.data(), static_cast<uint32_t>(text.size()), nullptr)) {
        for (const auto& [id, weapon] : looks.getWeapons()) {
            if (weapon.node == nullptr) __builtin_trap();
            (void)weapon.effectSize.m[2];
        }
        for (const auto& [id, shoulder] : looks.getShoulders())
            if (shoulder.node == nullptr || shoulder.leftNode == nullptr) __builtin_trap();
        for (const auto& [id, effect] : looks.getEffects())
            if (effect.node == nullptr || effect.node->Value() == nullptr) __builtin_trap();
    }
    return 0;
}
